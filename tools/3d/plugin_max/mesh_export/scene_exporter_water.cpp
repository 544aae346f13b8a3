// A node whose material is marked as water becomes a water surface: the outline of its mesh seen from above, two
// environment maps, two moving height maps and an optional colour map laid over it. A wave-maker object becomes the
// emitter that disturbs the water pool it names.

#include "material_routing.h"
#include "node_guards.h"
#include "scene_exporter.h"

#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/material/texture_blend.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/polygon.h"
#include "platform/max/inode.h"
#include "platform/max/matrix3.h"
#include "platform/max/mtl.h"
#include "platform/max/param_block.h"
#include "platform/max/scripted_class.h"

#include <memory>
#include <string>
#include <vector>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// The material's slots.
constexpr int EnvironmentSlot = 1;
constexpr int RefractionSlot = 2;
constexpr int SpecularSlot = 3;
constexpr int OpacitySlot = 4;
constexpr int BumpSlot = 5;
constexpr int DisplacementSlot = 6;
constexpr int DiffuseSlot = 7;

/// The water parameters are read as they stand at the start of the animation.
constexpr TimeValue ParameterTime = 0;
const Class_ID BitmapClassId(0x240, 0);
/// Parameter type of a texture map.
constexpr int TexmapParam = 15;

Texmap *slotMap(Mtl &material, int slot)
{
	Texmap *map = nullptr;
	CSceneExporter::getParamByName(&material, ("tTexture_" + std::to_string(slot)).c_str(), TexmapParam, &map,
	                               ParameterTime);
	return map;
}

bool slotEnabled(Mtl &material, int slot)
{
	int on = 0;
	CSceneExporter::getParamByNameBool(&material, ("bEnableSlot_" + std::to_string(slot)).c_str(), TYPE_BOOL, &on,
	                                   ParameterTime);
	return on != 0;
}

bool isBitmap(Texmap *map)
{
	return map && map->ClassID() == BitmapClassId;
}

float floatParam(INode *node, const char *name, float fallback)
{
	float value = fallback;
	CSceneExporter::getParamByName(node, name, TYPE_FLOAT, &value, ParameterTime);
	return value;
}

/// Logs a failure of the build, the node's name taking the "%s" of the text.
void logFailure(const char *format, INode *node)
{
	InfoLog->displayLine(format, CSceneExporter::nodeNameString(node).c_str());
}

/// The material checks, in order; the text of the first that fails, null when the material will do.
const char *materialFailure(Mtl *material)
{
	if (!material || material->ClassID() != kivMaterialClassID)
		return "ERROR : BuildWaterShape : must have a Kiv material : %s)";
	Mtl &m = *material;
	if (!slotEnabled(m, EnvironmentSlot) || !slotEnabled(m, BumpSlot) || !slotEnabled(m, DisplacementSlot))
		return "ERROR : BuildWaterShape : didn't found all required map when exporting water node %s , see "
		       "material.txt for help";
	if (!isBitmap(slotMap(m, DisplacementSlot)))
		return "ERROR : BuildWaterShape : displace map is not a valid bitmap (when exporting water node : %s)";
	if (!isBitmap(slotMap(m, BumpSlot)))
		return "ERROR : BuildWaterShape : bump map is not a valid bitmap (when exporting water node : %s)";
	if (!isBitmap(slotMap(m, EnvironmentSlot)))
		return "ERROR : BuildWaterShape : env map is not a valid bitmap (when exporting water node : %s)";
	const struct
	{
		int Slot;
		const char *Text;
	} optional[] = {
	    {DiffuseSlot, "ERROR : BuildWaterShape : diffuse map is not a valid bitmap (when exporting water node : %s)"},
	    {RefractionSlot,
	     "ERROR : BuildWaterShape : refraction map is not a valid bitmap (when exporting water node : %s)"},
	    {SpecularSlot, "ERROR : BuildWaterShape : spcular map is not a valid bitmap (when exporting water node : %s)"},
	    {OpacitySlot, "ERROR : BuildWaterShape : opacity map is not a valid bitmap (when exporting water node : %s)"},
	};
	for (const auto &o : optional)
		if (slotEnabled(m, o.Slot) && !isBitmap(slotMap(m, o.Slot)))
			return o.Text;
	return nullptr;
}

/// The texture of each vertex: taken through the texture face of the first face that uses the vertex, since the
/// texture vertices need not follow the geometric ones. -1 for a vertex that no mapped face uses.
std::vector<int> textureVertexOfEachVertex(Mesh &mesh)
{
	std::vector<int> textureVertex(size_t(mesh.getNumVerts()), -1);
	const TVFace *textureFaces = mesh.mapFaces(1);
	if (!textureFaces)
		return textureVertex;
	for (int f = 0; f < mesh.getNumFaces(); ++f)
		for (int c = 0; c < 3; ++c)
		{
			int &slot = textureVertex[size_t(mesh.faces[f].v[c])];
			if (slot < 0)
				slot = int(textureFaces[f].t[c]);
		}
	return textureVertex;
}

/// The 3 x 3 inverse of the matrix whose columns are (x, y, 1) of the three points; false when they are aligned.
bool invertPointColumns(const CVector (&p)[3], float (&inverse)[3][3])
{
	const float a[3][3] = {{p[0].x, p[1].x, p[2].x}, {p[0].y, p[1].y, p[2].y}, {1.f, 1.f, 1.f}};
	const float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
	                  a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
	                  a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
	if (det == 0.f)
		return false;
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
		{
			// The cofactor of (c, r), over the determinant.
			const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
			inverse[r][c] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
		}
	return true;
}

} // namespace

IShape *CSceneExporter::makeWaterShape(INode *node, TimeValue time)
{
	kvassertAs(isWaterNode(node, time), "hasWaterMaterial(node, time)");
	// Water problems are information lines, not message boxes.
	createDebugLoggers();
	Object *object = node->EvalWorldState(time).obj;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return nullptr;
	const CTriMeshOf tri(object, ParameterTime);
	if (!tri.get())
		return nullptr;
	Mesh &mesh = tri.get()->GetMesh();

	// The outline, in the node's pivot space seen from above.
	const Matrix3 toPivot = node->GetObjectTM(time) * Inverse(node->GetNodeTM(time));
	CPolygonXY projected;
	projected.Vertices.reserve(size_t(mesh.getNumVerts()));
	for (int v = 0; v < mesh.getNumVerts(); ++v)
	{
		const Point3 p = mesh.getVert(v) * toPivot;
		projected.Vertices.emplace_back(p.x, p.y);
	}
	CPolygonXY outline;
	projected.buildConvexHull(outline);

	auto water = std::make_unique<CWaterShape>();

	Mtl *material = node->GetMtl();
	kvassertAs(!material || material->NumSubMtls() == 0, "pNodeMat->NumSubMtls() == 0");
	if (const char *failure = materialFailure(material))
	{
		logFailure(failure, node);
		return nullptr;
	}
	Mtl &m = *material;

	CMaxRemapChannel remap;
	const auto textureOf = [&](int slot) -> ITexture *
	{
		Texmap *map = slotMap(m, slot);
		return map ? makeTexture(*map, remap, ParameterTime, false) : nullptr;
	};
	CCountedPtr<ITexture> bump = textureOf(BumpSlot);
	CCountedPtr<ITexture> displacement = textureOf(DisplacementSlot);
	if (bump && displacement && bump->supportSharing() && displacement->supportSharing() &&
	    bump->makeShareName() == displacement->makeShareName())
	{
		InfoLog->displayLine("Water shape : bump map and displacement map should not be the same");
		return nullptr;
	}
	CCountedPtr<ITexture> diffuse = slotMap(m, DiffuseSlot) ? textureOf(DiffuseSlot) : nullptr;

	// Each environment map is its first slot's texture, blended with the second's when that slot holds a map.
	const auto environment = [&](int first, int second) -> ITexture *
	{
		if (!slotMap(m, first))
			return nullptr;
		ITexture *base = textureOf(first);
		if (!slotMap(m, second))
			return base;
		auto *blend = new CTextureBlend;
		blend->setSource(0, base);
		blend->setSource(1, textureOf(second));
		return blend;
	};
	CCountedPtr<ITexture> environment0 = environment(EnvironmentSlot, RefractionSlot);
	CCountedPtr<ITexture> environment1 = environment(SpecularSlot, OpacitySlot);
	InfoLog->displayLine("buildWaterShape : Texture have been built");
	water->setEnvMap(0, environment0);
	water->setEnvMap(1, environment1);
	water->setHeightMap(0, displacement);
	water->setHeightMap(1, bump);
	water->setHeightMapScale(
	    0, CVectorXY(floatParam(node, "fDisplaceMapUScale", 1.f), floatParam(node, "fDisplaceMapVScale", 1.f)));
	water->setHeightMapScale(1, CVectorXY(floatParam(node, "fBumpUScale", 1.f), floatParam(node, "fBumpVScale", 1.f)));
	water->setHeightMapSpeed(
	    0, CVectorXY(floatParam(node, "fDisplaceMapUSpeed", 0.f), floatParam(node, "fDisplaceMapVSpeed", 0.f)));
	water->setHeightMapSpeed(1, CVectorXY(floatParam(node, "fBumpUSpeed", 0.f), floatParam(node, "fBumpVSpeed", 0.f)));

	if (diffuse)
	{
		const std::vector<int> textureVertex = textureVertexOfEachVertex(mesh);
		if (mesh.getNumMapVerts(1) == 0)
		{
			logFailure("ERROR : BuildWaterShape : diffuse map found, but no mapping has been applied (when exporting "
			           "water node : %s)",
			           node);
			return nullptr;
		}
		water->setColorMap(diffuse);
		uint i[3] = {0, 0, 0};
		projected.findWidestTriangle(i[0], i[1], i[2]);
		InfoLog->displayLine("i0 = %d, i1 =  %d, i2 = %d", int(i[0]), int(i[1]), int(i[2]));
		// The colour map sends each vertex's world (x, y) to its (u, 1 - v).
		const Matrix3 toWorld = node->GetNodeTM(ParameterTime);
		CVector world[3];
		CVector uv[3];
		for (int k = 0; k < 3; ++k)
		{
			pointToVector(world[k], mesh.getVert(int(i[k])) * toWorld);
			const int t = textureVertex[i[k]];
			const UVVert tv = t >= 0 && t < mesh.getNumMapVerts(1) ? mesh.mapVerts(1)[t] : UVVert(0, 0, 0);
			uv[k] = CVector(tv.x, 1.f - tv.y, 1.f);
		}
		float inverse[3][3];
		if (invertPointColumns(world, inverse))
		{
			float map[2][3];
			for (int r = 0; r < 2; ++r)
				for (int c = 0; c < 3; ++c)
					map[r][c] = (r == 0 ? uv[0].x : uv[0].y) * inverse[0][c] +
					            (r == 0 ? uv[1].x : uv[1].y) * inverse[1][c] +
					            (r == 0 ? uv[2].x : uv[2].y) * inverse[2][c];
			water->setColorMapMat(CVectorXY(map[0][0], map[1][0]), CVectorXY(map[0][1], map[1][1]),
			                      CVectorXY(map[0][2], map[1][2]));
		}
	}

	water->setShape(outline);
	water->setHeightFactor(floatParam(node, "fWaterHeightFactor", 1.f));
	int pool = 0;
	getParamByName(node, "iWaterPoolID", TYPE_INT, &pool, ParameterTime);
	water->setWaterPoolId(uint32(pool));

	Matrix3 local;
	nodeLocalMatrix(local, node, time);
	CVector scale, position;
	CQuat rotation;
	splitMatrix(scale, rotation, position, local);
	water->getDefaultScale().setDefaultValue(scale);
	water->getDefaultRotQuat().setDefaultValue(rotation);
	water->getDefaultPos().setDefaultValue(position);
	InfoLog->displayLine("WaterShape : build succesful");
	return water.release();
}

IShape *CSceneExporter::makeWaveMakerShape(INode *node, TimeValue time)
{
	auto maker = std::make_unique<CWaveMakerShape>();
	float period = 1.f, intensity = 1.f, radius = 3.f;
	// A maker without the switch keeps the engine's impulsion mode.
	int pool = 0, impulsion = maker->getImpulsionMode() ? 1 : 0;
	getParamByName(node, "period", TYPE_FLOAT, &period, time);
	getParamByName(node, "intensity", TYPE_FLOAT, &intensity, time);
	getParamByName(node, "radius", TYPE_FLOAT, &radius, time);
	getParamByName(node, "poolID", TYPE_INT, &pool, time);
	getParamByNameBool(node, "impulsionMode", TYPE_BOOL, &impulsion, time);
	maker->setPeriod(period);
	maker->setIntensity(intensity);
	maker->setRadius(radius);
	maker->setWaterPoolId(uint32(pool));
	maker->setImpulsionMode(impulsion != 0);
	Matrix3 local;
	nodeLocalMatrix(local, node, time);
	CVector position;
	pointToVector(position, local.GetTrans());
	maker->getDefaultPos().setDefaultValue(position);
	return maker.release();
}
