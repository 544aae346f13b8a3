// The last step of the progressive mesh builder: the final mesh becomes the shared vertex buffer (geomorph slots
// first), the skin weights, one LOD record per LOD with its render passes and skinning lists, and one morph target
// per blend shape holding only the vertices that the shape really moves.

#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <algorithm>
#include <unordered_set>

namespace KV3D
{

namespace
{

constexpr uint32 NumTexSets = CBuildCorner::MaxTexCoordSets;
/// Below these a blend-shape difference is no difference: lengths for positions, normals and tangents, squared
/// lengths for texture coordinates and colours (in 0..1 units).
constexpr float MinMorphLength = 0.001f;
constexpr float MinMorphSquare = 0.0001f;
constexpr uint32 NoVertex = ~0u;

bool hasTexSet(uint32 flags, uint32 k)
{
	return (flags & (uint32(CVertexBuffer::TexCoord0Flag) << k)) != 0;
}

CVector xyz(const CMRMAttribute &a)
{
	return {a.x, a.y, a.z};
}

/// Position and value layout: the flag word's own when every texture set has two coordinates, else declared value by
/// value with each set as wide as its coordinates.
void declareLayout(CVertexBuffer &vb, uint32 flags, const CMeshBuildData &mesh)
{
	bool allTwo = true;
	for (uint32 k = 0; k < NumTexSets; ++k)
		if (hasTexSet(flags, k) && mesh.CoordCounts[k] != 2)
			allTwo = false;
	if (allTwo)
	{
		vb.setVertexFormat(flags);
		return;
	}
	vb.clearValues();
	vb.addValue(CVertexBuffer::Position, CVertexBuffer::Float3);
	if (flags & CVertexBuffer::NormalFlag)
		vb.addValue(CVertexBuffer::Normal, CVertexBuffer::Float3);
	if (flags & CVertexBuffer::PrimaryColorFlag)
		vb.addValue(CVertexBuffer::PrimaryColor, CVertexBuffer::UChar4);
	if (flags & CVertexBuffer::SecondaryColorFlag)
		vb.addValue(CVertexBuffer::SecondaryColor, CVertexBuffer::UChar4);
	for (uint32 k = 0; k < NumTexSets; ++k)
	{
		if (!hasTexSet(flags, k))
			continue;
		if (mesh.CoordCounts[k] == 2)
			vb.addValue(uint8(CVertexBuffer::TexCoord0 + k), CVertexBuffer::Float2);
		else if (mesh.CoordCounts[k] == 3)
			vb.addValue(uint8(CVertexBuffer::TexCoord0 + k), CVertexBuffer::Float3);
		else
			kvassert(0);
	}
	vb.finishValueLayout();
}

void writeVertex(CVertexBuffer &vb, uint32 j, const CMRMFinalWedge &wedge, uint32 flags, const CMeshBuildData &mesh)
{
	vb.setPosition(j, wedge.Vertex);
	uint32 channel = 0;
	if (flags & CVertexBuffer::NormalFlag)
		vb.setNormal(j, xyz(wedge.Attributes[channel++]));
	if (flags & CVertexBuffer::PrimaryColorFlag)
		vb.setPrimaryColor(j, CMRMGenerator::toRGBA(wedge.Attributes[channel++]));
	if (flags & CVertexBuffer::SecondaryColorFlag)
		vb.setSecondaryColor(j, CMRMGenerator::toRGBA(wedge.Attributes[channel++]));
	for (uint32 k = 0; k < NumTexSets; ++k)
	{
		if (!hasTexSet(flags, k))
			continue;
		const CMRMAttribute &uvw = wedge.Attributes[channel++];
		if (mesh.CoordCounts[k] == 2)
			vb.setUV(j, uint8(k), uvw.x, uvw.y);
		else if (mesh.CoordCounts[k] == 3)
			vb.setValueFloat(uint8(CVertexBuffer::TexCoord0 + k), j, uvw.x, uvw.y, uvw.z);
	}
}

/// Render passes in ascending material order, each keeping the LOD's face order.
void makeRenderPasses(CMRMLod &lod, const CMRMFinalLod &src, uint32 nbMats)
{
	std::vector<uint32> counts(nbMats, 0);
	for (const CMRMFinalFace &face : src.Faces)
	{
		const sint32 matId = face.MaterialId;
		kvassertAs(matId >= 0, "matId>=0");
		kvassertAs(matId < (sint)nbMats, "matId<(sint)nbMats");
		// The pass table has one entry per material: an id beyond it has nowhere to go.
		if (matId < 0 || matId >= (sint)nbMats)
			throw Exception("A face of the progressive mesh uses material %d of %u", matId, nbMats);
		++counts[matId];
	}
	std::vector<sint32> passOf(nbMats, -1);
	for (uint32 m = 0; m < nbMats; ++m)
		if (counts[m])
		{
			passOf[m] = sint32(lod.RenderPasses.size());
			lod.RenderPasses.emplace_back();
			lod.RenderPasses.back().MaterialId = m;
			lod.RenderPasses.back().Primitives.reserveTriangles(counts[m]);
		}
	for (const CMRMFinalFace &face : src.Faces)
		lod.RenderPasses[passOf[face.MaterialId]].Primitives.addTriangle(
		    uint32(face.WedgeId[0]), uint32(face.WedgeId[1]), uint32(face.WedgeId[2]));
}

/// The LOD's vertices grouped by their number of bone influences, and the bones they use. A corner on a geomorph
/// slot stands for the two vertices the slot blends.
void makeSkinLists(CMRMLod &lod, const CMRMFinalLod &src, const CMRMFinalMesh &finalMesh, std::vector<uint32> &seen,
                   uint32 stamp)
{
	for (auto &list : lod.VerticesByMatrixCount)
		list.clear();
	lod.MatrixInfluences.clear();

	const auto add = [&](uint32 v)
	{
		if (seen[v] == stamp)
			return;
		seen[v] = stamp;
		const sint32 count = finalMesh.Wedges[v].InfluenceCount;
		kvassert(count >= 1 && count <= sint32(KV3D_MESH_SKINNING_MAX_MATRIX));
		if (count >= 1 && count <= sint32(KV3D_MESH_SKINNING_MAX_MATRIX))
			lod.VerticesByMatrixCount[count - 1].push_back(v);
	};
	for (const CMRMFinalFace &face : src.Faces)
		for (sint32 id : face.WedgeId)
			if (id < finalMesh.GeomorphSlots)
			{
				add(src.Geomorphs[id].FineVertex);
				add(src.Geomorphs[id].CoarseVertex);
			}
			else
				add(uint32(id));

	std::unordered_set<uint32> bones;
	for (uint32 l = 0; l < 4; ++l)
	{
		std::vector<uint32> &list = lod.VerticesByMatrixCount[l];
		std::sort(list.begin(), list.end());
		for (uint32 v : list)
		{
			const CVertexSkinWeight &skin = finalMesh.Wedges[v].Skin;
			for (uint32 s = 0; s < 4; ++s)
			{
				const float matWeight = skin.Weights[s];
				if (s <= l)
					kvassertAs(matWeight > 0, "matWeight>0");
				else
					kvassertAs(matWeight == 0, "matWeight==0");
				if (matWeight > 0 && bones.insert(skin.MatrixId[s]).second)
					lod.MatrixInfluences.push_back(skin.MatrixId[s]);
			}
		}
	}
}

/// The deltas of one blend shape against the shared wedges, keeping only the wedges it moves.
CMorphTarget makeMorphTarget(const std::vector<CMRMFinalWedge> &blend, const std::vector<CMRMFinalWedge> &wedges,
                             uint32 flags, bool tangentSpace)
{
	const size_t n = wedges.size();
	CMorphTarget target;
	// Every list starts at zero, so an entry kept for one kind of delta holds no stale value of another.
	target.PositionDeltas.assign(n, CVector());
	target.NormalDeltas.assign(n, CVector());
	target.UVDeltas.assign(n, CMorphUV());
	target.ColorDeltas.assign(n, CMorphColor());
	if (tangentSpace)
		target.TangentDeltas.assign(n, CVector());
	target.VertexIndices.assign(n, NoVertex);

	bool anyPos = false, anyNormal = false, anyUV = false, anyColor = false, anyTangent = false;
	for (size_t j = 0; j < n; ++j)
	{
		const CMRMFinalWedge &b = blend[j];
		const CMRMFinalWedge &w = wedges[j];
		const auto keep = [&](bool &any)
		{
			any = true;
			target.VertexIndices[j] = uint32(j);
		};
		uint32 channel = 0;

		const CVector dp = b.Vertex - w.Vertex;
		if (dp.norm() > MinMorphLength)
		{
			target.PositionDeltas[j] = dp;
			keep(anyPos);
		}
		if (flags & CVertexBuffer::NormalFlag)
		{
			const CVector dn = xyz(b.Attributes[channel]) - xyz(w.Attributes[channel]);
			if (dn.norm() > MinMorphLength)
			{
				target.NormalDeltas[j] = dn;
				keep(anyNormal);
			}
			++channel;
		}
		if (flags & CVertexBuffer::PrimaryColorFlag)
		{
			const CMRMAttribute &bc = b.Attributes[channel], &wc = w.Attributes[channel];
			const CMRMAttribute delta((bc.x - wc.x) / 255.f, (bc.y - wc.y) / 255.f, (bc.z - wc.z) / 255.f,
			                          (bc.w - wc.w) / 255.f);
			if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z + delta.w * delta.w > MinMorphSquare)
			{
				target.ColorDeltas[j] = {delta.x, delta.y, delta.z, delta.w};
				keep(anyColor);
			}
			++channel;
		}
		// Secondary colours have no delta.
		if (flags & CVertexBuffer::SecondaryColorFlag)
			++channel;
		if (hasTexSet(flags, 0))
		{
			const float du = b.Attributes[channel].x - w.Attributes[channel].x;
			const float dv = b.Attributes[channel].y - w.Attributes[channel].y;
			if (du * du + dv * dv > MinMorphSquare)
			{
				target.UVDeltas[j] = {du, dv};
				keep(anyUV);
			}
			++channel;
		}
		// Tangents live in the texture set that follows set 0.
		if (tangentSpace && channel < KV3D_MRM_MAX_ATTRIB)
		{
			const CVector dt = xyz(b.Attributes[channel]) - xyz(w.Attributes[channel]);
			if (dt.norm() > MinMorphLength)
			{
				target.TangentDeltas[j] = dt;
				keep(anyTangent);
			}
		}
	}

	size_t kept = 0;
	for (size_t j = 0; j < n; ++j)
	{
		if (target.VertexIndices[j] == NoVertex)
			continue;
		target.VertexIndices[kept] = target.VertexIndices[j];
		target.PositionDeltas[kept] = target.PositionDeltas[j];
		target.NormalDeltas[kept] = target.NormalDeltas[j];
		target.UVDeltas[kept] = target.UVDeltas[j];
		target.ColorDeltas[kept] = target.ColorDeltas[j];
		if (tangentSpace)
			target.TangentDeltas[kept] = target.TangentDeltas[j];
		++kept;
	}
	target.VertexIndices.resize(kept);
	target.PositionDeltas.resize(anyPos ? kept : 0);
	target.NormalDeltas.resize(anyNormal ? kept : 0);
	target.UVDeltas.resize(anyUV ? kept : 0);
	target.ColorDeltas.resize(anyColor ? kept : 0);
	target.TangentDeltas.resize(anyTangent ? kept : 0);
	return target;
}

} // namespace

CRGBA CMRMGenerator::toRGBA(const CMRMAttribute &a)
{
	const auto byte = [](float f) { return uint8(std::clamp(f, 0.f, 255.f)); };
	return CRGBA(byte(a.x), byte(a.y), byte(a.z), byte(a.w));
}

void CMRMGenerator::emitGeometry(const CMRMFinalMesh &finalMesh, CMeshMRMBuildResult &result, uint32 flags,
                                 uint32 numMaxMaterial, const CMeshBuildData &mesh)
{
	result.SkinWeights.clear();
	result.VBuffer = CVertexBuffer();
	result.Lods.clear();
	result.BlendShapes.clear();

	CVertexBuffer &vb = result.VBuffer;
	declareLayout(vb, flags, mesh);
	const uint32 numWedges = uint32(finalMesh.Wedges.size());
	vb.setNumVertices(numWedges);
	if (_Skinned)
		result.SkinWeights.resize(numWedges);
	for (uint32 j = 0; j < numWedges; ++j)
	{
		writeVertex(vb, j, finalMesh.Wedges[j], flags, mesh);
		if (_Skinned)
			result.SkinWeights[j] = finalMesh.Wedges[j].Skin;
	}

	std::vector<uint32> seen(_Skinned ? numWedges : 0, 0);
	result.Lods.resize(finalMesh.Lods.size());
	for (size_t i = 0; i < finalMesh.Lods.size(); ++i)
	{
		const CMRMFinalLod &src = finalMesh.Lods[i];
		CMRMLod &lod = result.Lods[i];
		lod.NumVertices = uint32(src.WedgeCount);
		lod.Geomorphs = src.Geomorphs;
		makeRenderPasses(lod, src, numMaxMaterial);
		if (_Skinned)
			makeSkinLists(lod, src, finalMesh, seen, uint32(i + 1));
	}
	result.Skinned = _Skinned;

	const bool tangentSpace = mesh.VertexProgram && mesh.VertexProgram->requiresTangentSpace();
	for (const std::vector<CMRMFinalWedge> &blend : finalMesh.BlendShapeWedges)
		result.BlendShapes.push_back(makeMorphTarget(blend, finalMesh.Wedges, flags, tangentSpace));
}

} // namespace KV3D
