// A node's triangle mesh becomes the engine's two build records: the base build (default transform, materials,
// blend-shape names) and the geometry build (vertices, faces with per-corner normals, texture coordinates and
// colours, skin weights, vertex program). The corner loop runs once per corner: every matrix, material property
// and parameter is looked up before it.

#include "material_routing.h"
#include "radial_normals.h"
#include "scene_exporter.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_vp_per_pixel_light.h"
#include "kiv/3d/mesh/mesh_vp_wind_tree.h"
#include "kiv/3d/mesh/tangent_space.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"
#include "platform/max/box3.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/object.h"
#include "platform/windows/message_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr KVMISC::uint32 MorpherClassIdA = 0x17BB6854;
constexpr KVMISC::uint32 MorpherClassIdB = 0xA5CBA2A3;
constexpr int MorpherChannels = 100;
// Target channel i is reference 101 + i of the modifier, so the 100 channels take references 101
// to 200.
constexpr int MorpherFirstTargetRef = 101;
constexpr int MaxMapChannels = 100;

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

/// n transformed as the plane (n, 0) by inverse: the inverse transpose of the vertex matrix, without forming it.
CVector transformNormal(const CMatrix &inverse, const CVector &n)
{
	return CVector(n * inverse.getAxisI(), n * inverse.getAxisJ(), n * inverse.getAxisK());
}

uint8 colorByte(float component)
{
	// Adding 0.5 rounds to nearest, and the clamp comes before the cast because converting an
	// out-of-range float to uint8 is undefined. 0.5 gives 128, and 1.0 gives 255.5, which is
	// clamped to 255.
	return uint8(std::clamp(component * 255.f + 0.5f, 0.f, 255.f));
}

/// What every face of one material needs, gathered once per material.
struct CFaceMaterial
{
	// Points into the CMaxMeshBaseBuild, which must outlive this record unchanged. It stays null
	// for a material that has no MaterialInfo entry.
	const CMaxMaterialInfo *Info = nullptr;
	bool Lit = false;
	CRGBA Color;
	uint8 DiffuseAlpha = 255;
	/// Per remap entry: the channel to read (after the fallback to AltChannel) or -1, and its UV matrix.
	std::vector<int> Channels;
	// Parallel to Channels: index k means the same set here, in Info->RemapChannel and in a
	// corner's TexCoords.
	std::vector<Matrix3> UVMatrices;
	// Whether the mesh has the channel named by AlphaVertexChannel; it is looked up only when the
	// material asks for vertex alpha.
	bool AlphaChannelUsed = false;
};

/// The wind-tree program of the node's settings.
CMeshVPWindTree *makeWindTreeProgram(INode *node)
{
	CWindTreeAppData settings;
	CSceneExporter::readWindTreeAppData(node, settings);
	auto *program = new CMeshVPWindTree;
	// The sliders run from 0 to 100; the scales stretch frequencies and distances, and a bias of 50 is none.
	for (int level = 0; level < CWindTreeAppData::LevelCount; ++level)
	{
		// A slider at 50 with a FreqScale of 2 gives 50 * 2 * 0.01 = 1.
		program->_Frequency[level] = float(settings.Frequency[level]) * settings.FreqScale * 0.01f;
		program->_FrequencyWindFactor[level] = float(settings.FreqWindDep[level]) * settings.FreqScale * 0.01f;
		program->_PowerXY[level] = float(settings.DistXY[level]) * settings.DistScale * 0.01f;
		program->_PowerZ[level] = float(settings.DistZ[level]) * settings.DistScale * 0.01f;
		// Maps 0..100 onto -2..2: 0 gives -2, 50 gives 0 and 100 gives 2.
		program->_Bias[level] = float(settings.Bias[level]) * 0.04f - 2.f;
	}
	program->_SpecularLighting = settings.SpecularLighting == 1;
	return program;
}

} // namespace

// Must run before makeMeshBuild, which reads the material range, the channel mask and
// NeedVertexColor that are gathered here in maxBaseBuild.
void CSceneExporter::makeBaseMeshBuild(CMeshBaseBuildData &baseBuild, CMaxMeshBaseBuild &maxBaseBuild, INode *node,
                                       TimeValue time, const CMatrix &nodeMatrix)
{
	baseBuild.CastShadows = node->CastShadows() != 0;
	baseBuild.ReceiveShadows = node->RcvShadows() != 0;
	int shader = 0;
	// Local attenuation needs both the node's setting and the absence of a per-pixel lighting
	// material. The shader index is only an output of the query and is not used here.
	baseBuild.UseLocalAttenuation =
	    !hasPerPixelLightingMaterial(node, time, shader) && readAppDataInt(node, AppDataVertexLightAttenuation, 0) == 1;

	makeMaterials(baseBuild.Materials, maxBaseBuild, node, time);
	// Value 1 is the one for which chooseVertexProgram builds the wind-tree program. The request
	// has to be made here, since makeMeshBuild fixes the vertex format from NeedVertexColor before
	// it chooses the program.
	if (readAppDataInt(node, AppDataVertexProgram, 0) == 1)
		maxBaseBuild.NeedVertexColor = true;
	kvassertAs(maxBaseBuild.MaterialInfo.size() == maxBaseBuild.NumMaterials,
	           "maxBaseBuild.MaterialInfo.size()==maxBaseBuild.NumMaterials");

	// splitMatrix works on a host matrix, so the engine matrix is converted back before it is
	// taken apart.
	Matrix3 hostMatrix;
	engineToMaxMatrix(hostMatrix, nodeMatrix);
	CVector scale, position;
	CQuat rotation;
	splitMatrix(scale, rotation, position, hostMatrix);
	baseBuild.DefaultScaling = scale;
	baseBuild.DefaultRotation = rotation;
	baseBuild.DefaultPosition = position;
	// The whole rotation is in the quaternion, so the Euler angles and the pivot stay at zero.
	baseBuild.DefaultEulerRotation = CVector(0.f, 0.f, 0.f);
	baseBuild.DefaultPivotPoint = CVector(0.f, 0.f, 0.f);

	// Empty channels are skipped and both lists grow together, so an index counts set channels,
	// not slots: targets in channels 0 and 3 become entries 0 and 1.
	if (Modifier *morpher = getNodeModifier(node, MorpherClassIdA, MorpherClassIdB))
		for (int i = 0; i < MorpherChannels; ++i)
			if (auto *target = dynamic_cast<INode *>(morpher->GetReference(MorpherFirstTargetRef + i)))
			{
				baseBuild.DefaultMorphFactors.push_back(0.f);
				baseBuild.MorphNames.push_back(nodeNameString(target));
			}
}

// Picks the host's shading normal for one corner, in object space. The mesh's render normals must
// have been built before, as makeMeshBuild does on entry.
Point3 CSceneExporter::getCornerNormal(int face, int corner, Mesh &mesh)
{
	const Face &f = mesh.faces[face];
	const DWORD groups = f.smGroup;
	// A face in no smoothing group is flat: its three corners take the face normal.
	if (groups == 0)
		return mesh.getFaceNormal(face);
	RVertex &rv = mesh.getRVert(int(f.v[corner]));
	const int count = rv.normalCount();
	// A specified normal, or the only one at this vertex, is held in rn itself, so there is
	// nothing to choose between.
	if ((rv.rFlags & SPECIFIED_NORMAL) || count == 1)
		return rv.rn.getNormal();
	// With several normals at a vertex, the first that shares a smoothing bit with the face wins:
	// a face with bits 0110 accepts a normal with bits 0100.
	if (count > 1)
		for (const RNormal &n : rv.ern)
			if (n.getSmGroup() & groups)
				return n.getNormal();
	// Reached when the vertex has no render normal or none shares a group with the face.
	return mesh.getFaceNormal(face);
}

// Fills buildMesh in stages: vertex matrix, vertices, per-material data, faces, skin and
// interfaces, then the vertex program. A non-null boneMap means a skinned build, and pre and post
// are then not applied. baseBuild and maxBaseBuild must already have been filled by
// makeBaseMeshBuild.
void CSceneExporter::makeMeshBuild(TriObject &tri, CMeshBuildData &buildMesh, CMeshBaseBuildData &baseBuild,
                                   const CMaxMeshBaseBuild &maxBaseBuild, INode *node, TimeValue time,
                                   const TBoneIndexMap *boneMap, const CMatrix &pre, const CMatrix &post)
{
	Mesh &mesh = tri.GetMesh();
	// getCornerNormal reads the render vertices, so they have to be current before the face loop.
	mesh.buildRenderNormals();
	buildMesh.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag;

	CMatrix objectMatrix;
	maxToEngineMatrix(objectMatrix, node->GetObjectTM(time));
	CMatrix vertexMatrix;
	if (boneMap)
		// The bones' bind poses are where the skin was bound: so must the vertices be, even if the node moved since.
		maxToEngineMatrix(vertexMatrix, getSkinBindMatrix(node, time));
	else
	{
		CMatrix objectToPivot;
		// Host matrices apply from left to right: object space to world, then world to the node's
		// pivot. What remains is the offset of the object from its pivot.
		maxToEngineMatrix(objectToPivot, node->GetObjectTM(time) * Inverse(node->GetNodeTM(time)));
		vertexMatrix = pre * objectToPivot * post;
	}
	// Inverted once here, because transformNormal needs the inverse for each corner.
	const CMatrix normalMatrix = vertexMatrix.inverted();

	// Map channel 0 holds the vertex colours. They enter the format only if the mesh has them and
	// something asked for them.
	if (mesh.mapSupport(0) && maxBaseBuild.NeedVertexColor)
		buildMesh.FormatFlags |= CVertexBuffer::PrimaryColorFlag;
	// Bit k of the mask becomes format bit k + 2, so a mask of 3 adds 12. The shift has to agree
	// with the flag layout of CVertexBuffer.
	buildMesh.FormatFlags |= maxBaseBuild.MappingChannelMask << 2;
	const bool vertexColors = (buildMesh.FormatFlags & CVertexBuffer::PrimaryColorFlag) != 0;

	const int vertexCount = mesh.getNumVerts();
	buildMesh.Vertices.resize(size_t(vertexCount));
	for (int i = 0; i < vertexCount; ++i)
		buildMesh.Vertices[size_t(i)] = vertexMatrix.transformPoint(toVector(mesh.getVert(i)));

	const int faceCount = mesh.getNumFaces();
	buildMesh.Faces.assign(size_t(faceCount), CBuildFace());

	CRadialVertices radial;
	radial.clear();
	radial.init(node, &mesh, time, _Interface, *this);

	// Everything a face needs of its material, once per material.
	std::vector<CFaceMaterial> faceMaterials(maxBaseBuild.NumMaterials);
	// The second bound keeps the loop inside MaterialInfo if it is shorter than the material
	// count. The materials left over keep a null Info and no channels, which the corner loop
	// tolerates.
	for (uint32 m = 0; m < maxBaseBuild.NumMaterials && m < maxBaseBuild.MaterialInfo.size(); ++m)
	{
		CFaceMaterial &fm = faceMaterials[m];
		// This node's materials start at FirstMaterial in the shared list, whereas MaterialInfo is
		// indexed from zero.
		const CMaterial &material = baseBuild.Materials[maxBaseBuild.FirstMaterial + m];
		fm.Info = &maxBaseBuild.MaterialInfo[m];
		fm.Lit = material.isLighted();
		fm.Color = material.getColor();
		fm.DiffuseAlpha = material.getDiffuse().A;
		// A corner has room for MaxTexCoordSets sets, so further remap entries are dropped.
		const size_t sets = std::min(fm.Info->RemapChannel.size(), size_t(CBuildCorner::MaxTexCoordSets));
		for (size_t k = 0; k < sets; ++k)
		{
			const CMaxRemapChannel &remap = fm.Info->RemapChannel[k];
			int channel = remap.Channel;
			if (channel >= 0 && !mesh.mapSupport(channel))
				channel = remap.AltChannel;
			// With Channel 3 missing from the mesh and AltChannel 1 present, channel is 1 by now.
			// If the alternative is missing too, or out of range, the set is switched off. The
			// range tests come first so that mapSupport is not asked about an invalid channel.
			if (remap.Channel < 0 || channel < 0 || channel >= MaxMapChannels || !mesh.mapSupport(channel))
				channel = -1;
			// Channel 0 carries colours and must not serve as a source of texture coordinates.
			kvassertAs(channel != 0, "nMaxChan>0");
			// A set without a channel is still pushed, as -1, so that later sets keep their index.
			fm.Channels.push_back(channel);
			// remap.UVMatrix is baked into the coordinates only when the material does not have
			// its texture matrix enabled.
			fm.UVMatrices.push_back(fm.Info->TextureMatrixEnabled ? Matrix3() : remap.UVMatrix);
		}
		if (fm.Info->AlphaVertex)
		{
			// Vertex alpha travels in the corner colour, so the format must include that colour.
			kvassertAs(vertexColors, "buildMesh.VertexFlags&CVertexBuffer::PrimaryColorFlag");
			fm.AlphaChannelUsed = mesh.mapSupport(fm.Info->AlphaVertexChannel) != FALSE;
		}
	}

	const UVVert *colorVerts = vertexColors ? mesh.mapVerts(0) : nullptr;
	const TVFace *colorFaces = vertexColors ? mesh.mapFaces(0) : nullptr;
	for (int f = 0; f < faceCount; ++f)
	{
		const Face &hostFace = mesh.faces[f];
		CBuildFace &face = buildMesh.Faces[size_t(f)];
		const bool isRadial = radial.isRadialFace(f);
		// Material IDs beyond the count wrap around: with 3 materials, ID 4 uses material 1. The
		// test for zero avoids a division by zero.
		const uint32 local = maxBaseBuild.NumMaterials ? hostFace.getMatID() % maxBaseBuild.NumMaterials : 0;
		face.MaterialId = sint32(local + maxBaseBuild.FirstMaterial);
		kvassertAs(face.MaterialId >= 0, "buildMesh.Faces[face].MaterialId>=0");
		kvassertAs(face.MaterialId < sint32(maxBaseBuild.FirstMaterial + maxBaseBuild.NumMaterials),
		           "buildMesh.Faces[face].MaterialId<(sint)(maxBaseBuild.FirstMaterial+maxBaseBuild.NumMaterials)");
		face.SmoothingBits = hostFace.smGroup;
		// True only when there are no materials at all, as local is otherwise below the count.
		if (local >= faceMaterials.size())
			continue;
		const CFaceMaterial &fm = faceMaterials[local];

		for (int c = 0; c < 3; ++c)
		{
			CBuildCorner &corner = face.Corners[c];
			corner.VertexIndex = hostFace.v[c];
			// Radial faces take their normals from the radial set; the others follow the smoothing
			// groups.
			const Point3 hostNormal =
			    isRadial ? radial.getRadialNormal(int(hostFace.v[c]), f) : getCornerNormal(f, c, mesh);
			// The inverse transpose changes lengths under scaling, so the normal is made unit
			// length again.
			corner.Normal = transformNormal(normalMatrix, toVector(hostNormal)).normalized();

			for (size_t k = 0; k < fm.Channels.size(); ++k)
			{
				CTexCoord3 &uv = corner.TexCoords[k];
				uv = CTexCoord3();
				const int channel = fm.Channels[k];
				if (channel < 0)
					continue;
				const CMaxRemapChannel &remap = fm.Info->RemapChannel[k];
				// Each map channel has its own face indices, so the corner is looked up through
				// mapFaces and not through the geometry's vertex index.
				const Point3 p = mesh.mapVerts(channel)[mesh.mapFaces(channel)[f].t[c]] * fm.UVMatrices[k];
				uv.U = p.x * remap.ClipW + remap.ClipU;
				// V is flipped before the clip rectangle is applied. With p.y = 0.25, ClipH = 0.5
				// and ClipV = 0.5 the result is 0.75 * 0.5 + 0.5 = 0.875.
				uv.V = (1.f - p.y) * remap.ClipH + remap.ClipV;
			}

			// White is the neutral start: without vertex colours a lit material's own colour comes
			// through.
			CRGBA color(255, 255, 255, 255);
			if (vertexColors)
			{
				const UVVert &v = colorVerts[colorFaces[f].t[c]];
				color = CRGBA(colorByte(v.x), colorByte(v.y), colorByte(v.z), 255);
			}
			// The shift divides by 256 rather than 255, so 255 times 128 gives 127 and 255 times
			// 255 gives 254.
			if (fm.Lit)
				color = CRGBA(uint8((color.R * fm.Color.R) >> 8), uint8((color.G * fm.Color.G) >> 8),
				              uint8((color.B * fm.Color.B) >> 8), uint8((color.A * fm.Color.A) >> 8));
			if (fm.Info && fm.Info->AlphaVertex && fm.AlphaChannelUsed)
			{
				const int channel = fm.Info->AlphaVertexChannel;
				const UVVert &v = mesh.mapVerts(channel)[mesh.mapFaces(channel)[f].t[c]];
				// Alpha is the mean of the three components: (0.2, 0.4, 0.6) gives 51.5 + 102.5 +
				// 153.5 = 307.5, a third of which truncates to 102. A lit material with a diffuse
				// alpha of 128 then brings it to 51.
				const float sum = (v.x * 255.f + 0.5f) + (v.y * 255.f + 0.5f) + (v.z * 255.f + 0.5f);
				uint32 alpha = uint32(std::clamp(sum * 0.33333334f, 0.f, 255.f));
				if (fm.Lit)
					alpha = (alpha * fm.DiffuseAlpha) >> 8;
				// Replaces the alpha computed above, which is why the diffuse alpha is multiplied
				// in separately.
				color.A = uint8(alpha);
			}
			corner.Color = color;
		}
	}

	if (boneMap)
	{
		const TSkinningResult result = makeSkinWeights(buildMesh, *boneMap, node);
		if (result != SkinningOk)
		{
			static const char *const texts[] = {"No error.", "Some vertices of the skin are not assigned.",
			                                    "The skin doesn't use the same skeleton."};
			const std::string name = nodeNameString(node);
			// The clamp keeps a result outside the table from indexing past it.
			const char *reason = texts[std::clamp(int(result), 0, 2)];
			// The 16 spare characters cover " skin: " and the terminating zero.
			std::vector<char> text(name.size() + std::strlen(reason) + 16);
			std::snprintf(text.data(), text.size(), "%s skin: %s", name.c_str(), reason);
			// A skinning failure only warns: the build goes on, but without PaletteSkinFlag.
			MessageBox(nullptr, text.data(), "Kiv export", MB_OK | MB_ICONEXCLAMATION);
		}
		else
			buildMesh.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
		// Skinned builds pass the identity. The other branch passes the way back from build space
		// to world: the inverse vertex matrix returns to object space, then the object matrix
		// applies.
		applyMeshInterfaces(node, buildMesh, CMatrix(), time);
	}
	else
		applyMeshInterfaces(node, buildMesh, objectMatrix * vertexMatrix.inverted(), time);

	// Has to come last: for per-pixel lighting it may replace the whole of buildMesh with a copy
	// that has tangents, so vertices, faces and weights must be complete.
	chooseVertexProgram(buildMesh, node, time);
}

void CSceneExporter::chooseVertexProgram(CMeshBuildData &buildMesh, INode *node, TimeValue time) const
{
	int shader = 0;
	// A per-pixel lighting material takes precedence; the node's own vertex program setting is
	// then not consulted.
	if (hasPerPixelLightingMaterial(node, time, shader))
	{
		// Null when the mesh has no texture coordinates to take the tangents from: it is then drawn without.
		buildMesh.VertexProgram = makePerPixelLightProgram(shader, buildMesh);
		return;
	}
	switch (readAppDataInt(node, AppDataVertexProgram, 0))
	{
	case 0: buildMesh.VertexProgram = nullptr; break;
	case 1: buildMesh.VertexProgram = makeWindTreeProgram(node); break;
	default: kvstop; break;
	}
}

CMeshVPPerPixelLight *CSceneExporter::makePerPixelLightProgram(int shader, CMeshBuildData &buildMesh)
{
	kvassertAs(shader < CMaterial::shaderCount, "shader < CMaterial::shaderCount");
	// Only these two shaders have a per-pixel program.
	if (shader != CMaterial::PixelLit && shader != CMaterial::PixelLitNoSpecular)
		return nullptr;
	// The program reads its tangent frame from texture set 1, which the copy adds.
	CMeshBuildData withTangents;
	// The tangents are written into a separate build, so buildMesh is unchanged when this fails.
	if (!addTangentSpaceChannel(withTangents, buildMesh))
		return nullptr;
	// References to buildMesh stay valid, but pointers into its old vertices or faces do not.
	buildMesh = std::move(withTangents);
	auto *program = new CMeshVPPerPixelLight;
	program->_SpecularLighting = shader == CMaterial::PixelLit;
	return program;
}

// Builds a node without skinning. The returned build and baseBuildOut are both newly allocated,
// never null, and owned by the caller. A null node or one that gives no triangle mesh yields empty
// builds, which the morph code then sees as a vertex count mismatch.
CMeshBuildData *CSceneExporter::makeNodeMeshBuild(INode *node, TimeValue time, CMeshBaseBuildData *&baseBuildOut,
                                                  const CMatrix &post)
{
	auto *build = new CMeshBuildData;
	baseBuildOut = new CMeshBaseBuildData;
	baseBuildOut->Materials.clear();
	Object *object = node ? node->EvalWorldState(time).obj : nullptr;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return build;
	bool copy = false;
	TriObject *tri = GetTriObjectFromObject(object, time, copy);
	if (!tri)
		return build;
	Matrix3 local;
	nodeLocalMatrix(local, node, time);
	CMatrix nodeMatrix;
	maxToEngineMatrix(nodeMatrix, local);
	CMaxMeshBaseBuild maxBaseBuild;
	// Fills maxBaseBuild, which the geometry build on the next line depends on.
	makeBaseMeshBuild(*baseBuildOut, maxBaseBuild, node, time, nodeMatrix);
	makeMeshBuild(*tri, *build, *baseBuildOut, maxBaseBuild, node, time, nullptr, CMatrix(), post);
	// copy tells that tri is a temporary made by the conversion. It may be freed only now that the
	// build has taken its data.
	if (copy)
		tri->DeleteThis();
	return build;
}

// Measures the node's box along the world axes. It returns false and leaves box as it was when the
// node gives no triangle mesh.
bool CSceneExporter::getNodeMeshBox(INode *node, CAxisBox &box, TimeValue time)
{
	Object *object = node ? node->EvalWorldState(time).obj : nullptr;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return false;
	bool copy = false;
	TriObject *tri = GetTriObjectFromObject(object, time, copy);
	if (!tri)
		return false;
	Matrix3 objectMatrix = node->GetObjectTM(time);
	Mesh &mesh = tri->GetMesh();
	// The mesh caches its box, so it is rebuilt before being read.
	mesh.buildBoundingBox();
	const Box3 bounds = mesh.getBoundingBox(&objectMatrix);
	box.setCorners(toVector(bounds.pmin), toVector(bounds.pmax));
	if (copy)
		tri->DeleteThis();
	return true;
}
