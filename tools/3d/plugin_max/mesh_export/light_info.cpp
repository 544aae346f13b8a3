/*
 * Turns host scene lights into `CLightInfo` records and fits the list to one mesh.
 * `buildLightList` walks the node tree, converts the lights it finds and appends one ambient
 * light. `removeUnreachableLights` compacts that list in place, and `groupLightsByName` stores
 * indices into it, so grouping has to come after removal. `lightmapOrigin` is shared state:
 * conversion subtracts it from light positions and the box code from mesh vertices, so it must
 * keep one value from conversion to the reach test.
 */
#include "light_info.h"

#include "export_options.h"
#include "node_app_data.h"
#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/aabbox.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr float Pi = 3.14159265358979323846f;
// Serves as both start and end for a light without attenuation: `distanceAttenuation` then gives 1
// up to 10 units and 0 beyond, and the reach box extends 10 units each way.
constexpr float NoAttenuationDistance = 10.f;

// The defaults are written as a text stream writes the float, and read back as text.
std::string defaultText(float value)
{
	std::ostringstream text;
	text << value;
	return text.str();
}

float readAppDataNumber(INode &node, uint32 id, float defaultValue)
{
	const std::string text = CSceneExporter::readAppDataString(&node, id, defaultText(defaultValue));
	return float(std::atof(text.c_str()));
}

GenLight *evaluatedLight(INode &node, TimeValue t)
{
	Object *object = node.EvalWorldState(t).obj;
	if (!object || object->SuperClassID() != LIGHT_CLASS_ID)
		return nullptr;
	auto *light = static_cast<LightObject *>(object);
	LightState state;
	Interval valid = FOREVER;
	if (light->EvalLightState(t, valid, &state) != REF_SUCCEED)
		return nullptr;
	return dynamic_cast<GenLight *>(light);
}

CRGBA colorToOpaqueRGBA(const Point3 &color)
{
	return CRGBAFloat(color.x, color.y, color.z, 1.f).toRGBA();
}

CVector translationOf(INode &node, TimeValue t)
{
	CVector position;
	CSceneExporter::pointToVector(position, node.GetObjTMAfterWSM(t).GetTrans());
	return position;
}

CMatrix engineTransform(INode &node, TimeValue t)
{
	CMatrix out;
	CSceneExporter::maxToEngineMatrix(out, node.GetObjTMAfterWSM(t));
	return out;
}

void readProjector(CLightInfo &info, GenLight &light, INode &node, TimeValue t)
{
	// Set before the early returns, so the matrix is filled in even without an image; the bitmap
	// is then left as it was, empty in a fresh record.
	info.ProjectorMatrix = engineTransform(node, t);
	Texmap *map = light.GetProjMap();
	if (!map || !CSceneExporter::isClassIdCompatible(map, Class_ID(BMTEX_CLASS_ID, 0)))
		return;
	Bitmap *bitmap = static_cast<BitmapTex *>(map)->GetBitmap(t);
	if (!bitmap)
		return;
	const uint32 width = uint32(std::max(bitmap->Width(), 0));
	const uint32 height = uint32(std::max(bitmap->Height(), 0));
	info.ProjectorBitmap.resizeBuffer(width, height, CBitmap::RGBA);
	std::vector<uint8> &pixels = info.ProjectorBitmap.getPixels(0);
	std::vector<BMM_Color_64> row(width);
	for (uint32 y = 0; y < height; ++y)
	{
		if (width)
			bitmap->GetPixels(0, int(y), int(width), row.data());
		for (uint32 x = 0; x < width; ++x)
		{
			uint8 *pixel = &pixels[(std::size_t(y) * width + x) * 4];
			// The host's 16-bit channels are cut to their high byte: 65535 becomes 255 and 32768
			// becomes 128.
			pixel[0] = uint8(row[x].r >> 8);
			pixel[1] = uint8(row[x].g >> 8);
			pixel[2] = uint8(row[x].b >> 8);
			pixel[3] = uint8(row[x].a >> 8);
		}
	}
	info.ProjectorBitmap.generateMipMaps();
}

} // namespace

CVector &lightmapOrigin()
{
	static CVector origin;
	return origin;
}

ExportOptions &lightmapOptions()
{
	static ExportOptions options;
	return options;
}

CLightInfo::CLightInfo()
{
	ProjectorBitmap.resizeBuffer(0, 0, CBitmap::RGBA);
}

bool CLightInfo::isLightNode(INode &node, TimeValue t)
{
	return evaluatedLight(node, t) != nullptr;
}

void CLightInfo::convertFromMaxLight(INode &node, TimeValue t)
{
	GenLight *light = evaluatedLight(node, t);
	if (!light)
		return;

	Group = CSceneExporter::resolveLightGroup(&node);
	switch (light->Type())
	{
	case OMNI_LIGHT: Kind = KindPoint; break;
	case TSPOT_LIGHT:
	case FSPOT_LIGHT: Kind = KindSpot; break;
	case TDIR_LIGHT:
	case DIR_LIGHT: Kind = KindDirectional; break;
	default: break;
	}

	const CRGBA color = colorToOpaqueRGBA(light->GetRGBColor(t));
	AmbientColor = DiffuseColor = SpecularColor = CRGBA(0, 0, 0, 255);
	AmbientOnly = light->GetAmbientOnly() != 0;
	if (AmbientOnly)
		AmbientColor = color;
	else
	{
		if (light->GetAffectDiffuse())
			DiffuseColor = color;
		if (light->GetAffectSpecular())
			SpecularColor = color;
	}

	const CVector position = translationOf(node, t);
	// The direction below is a difference of two world points, so it uses the local `position` and
	// not this member, which is already relative to the origin.
	Position = position - lightmapOrigin();
	if (INode *target = node.GetTarget())
		Direction = translationOf(*target, t) - position;
	else
		Direction = -engineTransform(node, t).getAxisK();
	Direction.normalize();

	// The host gives full cone angles in degrees; Pi / 360 halves and converts them in one step,
	// so 90 degrees becomes 0.785, a half-angle of 45 degrees.
	HotspotAngle = light->GetHotspot(t) * Pi * (1.f / 360.f);
	FalloffAngle = light->GetFallsize(t) * Pi * (1.f / 360.f);
	if (light->GetUseAtten())
	{
		AttenuationStart = light->GetAtten(t, 2);
		AttenuationEnd = light->GetAtten(t, 3);
	}
	else
		AttenuationStart = AttenuationEnd = NoAttenuationDistance;

	CastShadows = light->GetShadow() != 0;
	Multiplier = light->GetIntensity(t);
	if (light->GetProjector())
		readProjector(*this, *light, node, t);

	SoftShadowRadius = readAppDataNumber(node, AppDataSoftShadowRadius, 1.4f);
	SoftShadowConeLength = readAppDataNumber(node, AppDataSoftShadowConeLength, 15.f);
}

void collectLightNodes(std::vector<INode *> &out, TimeValue t, Interface &ip, INode *from)
{
	INode *node = from ? from : ip.GetRootNode();
	if (!node)
		return;
	// A node without the stored value counts as 1 and takes part. A rejected node still has its
	// children visited.
	if (CLightInfo::isLightNode(*node, t) && CSceneExporter::readAppDataInt(node, AppDataLightmapLight, 1) == 1)
		out.push_back(node);
	for (int i = 0; i < node->NumberOfChildren(); ++i)
		collectLightNodes(out, t, ip, node->GetChildNode(i));
}

void buildLightList(TLightList &lights, TimeValue t, Interface &ip)
{
	std::vector<INode *> nodes;
	collectLightNodes(nodes, t, ip);
	// Clearing first makes `resize` build fresh records. Conversion does not set each field on
	// each path, so reused records could keep an old kind or projector image.
	lights.clear();
	lights.resize(nodes.size());
	for (std::size_t i = 0; i < nodes.size(); ++i)
		lights[i].convertFromMaxLight(*nodes[i], t);

	CLightInfo ambient;
	ambient.Kind = KindAmbient;
	Interval whole = FOREVER;
	const Color sceneAmbient = ip.GetAmbient(t, whole);
	ambient.AmbientColor = colorToOpaqueRGBA(Point3(sceneAmbient.r, sceneAmbient.g, sceneAmbient.b));
	lights.push_back(ambient);
}

CMatrix makeNodeMatrix(const CMeshBuildData &, const CMeshBaseBuildData &base)
{
	CMatrix m;
	// Read from the last call up: a vertex is taken relative to the pivot, scaled, rotated, then
	// moved. A vertex at the pivot thus lands at position plus pivot, whatever the rotation and
	// scale.
	m.translate(base.DefaultPosition + base.DefaultPivotPoint);
	m.rotateQuat(base.DefaultRotation);
	m.scaleAxes(base.DefaultScaling);
	m.translate(-base.DefaultPivotPoint);
	return m;
}

CAxisBox meshBoundingBox(const CMeshBuildData &mesh, const CMeshBaseBuildData &base, bool inLightmapSpace)
{
	CMatrix toLightmap = makeNodeMatrix(mesh, base);
	toLightmap.addTranslation(-lightmapOrigin());
	CAxisBox box;
	for (std::size_t i = 0; i < mesh.Vertices.size(); ++i)
	{
		const CVector p = inLightmapSpace ? toLightmap.transformPoint(mesh.Vertices[i]) : mesh.Vertices[i];
		// The first vertex starts a box of zero size, so the default box does not widen the
		// result; a mesh without vertices returns the default box.
		if (i == 0)
			box = CAxisBox(p, CVector(0.f, 0.f, 0.f));
		else
			box.extend(p);
	}
	return box;
}

bool lightReachesMesh(CLightInfo &light, const CMeshBuildData &mesh, const CMeshBaseBuildData &base)
{
	if (light.Kind == KindAmbient)
		return true;
	const CAxisBox meshBox = meshBoundingBox(mesh, base, true);
	switch (light.Kind)
	{
	case KindDirectional:
		// Besides answering, this rewrites the light for the mesh at hand: half sizes (3, 4, 0)
		// give a radius of 5. A later test with another mesh overwrites both fields.
		light.Position = meshBox.Center;
		light.DirectionalRadius = meshBox.HalfSize.norm();
		return true;
	case KindPoint:
	case KindSpot:
	{
		const float reach = light.AttenuationEnd;
		// This is a cube around the light, so a mesh near its corner can pass although it lies
		// beyond the reach; distance attenuation then takes its light to 0.
		const CAxisBox lightBox(light.Position, CVector(reach, reach, reach));
		return lightBox.intersect(meshBox) || meshBox.include(lightBox.Center) || lightBox.include(meshBox.Center);
	}
	default: return false;
	}
}

void removeUnreachableLights(TLightList &lights, const CMeshBuildData &mesh, const CMeshBaseBuildData &base)
{
	std::size_t kept = 0;
	for (std::size_t i = 0; i < lights.size(); ++i)
		if (lightReachesMesh(lights[i], mesh, base))
		{
			if (kept != i)
				lights[kept] = lights[i];
			++kept;
		}
	lights.resize(kept);
}

void groupLightsByName(const CMeshBuildData &mesh, const CMeshBaseBuildData &base, TLightList &lights,
                       TLightLayers &layers)
{
	for (uint32 i = 0; i < lights.size(); ++i)
	{
		if (!lightReachesMesh(lights[i], mesh, base))
			continue;
		// Each layer is created with one index, so `front` exists and can stand for the layer's
		// group. Groups A, B, A give the layers {0, 2} and {1}.
		auto layer =
		    std::find_if(layers.begin(), layers.end(),
		                 [&](const std::vector<uint32> &l) { return lights[l.front()].Group == lights[i].Group; });
		if (layer != layers.end())
			layer->push_back(i);
		else
			layers.push_back({i});
	}
}
