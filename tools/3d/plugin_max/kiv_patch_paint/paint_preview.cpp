// The engine patches one painting operation changes, put back into the live zones at its end.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"

#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/3d/light/point_light_model.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "tools/3d/plugin_max/mesh_export/node_app_data.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <set>

namespace KV3D
{

namespace
{

/// The loaded patch, or null when its zone failed to build (or never was) or the patch is not one of its.
CTerrainPatch *findPatch(CTerrain *terrain, uint16 zoneId, sint32 patch)
{
	CTerrainZone *zone = terrain ? terrain->findZone(zoneId) : nullptr;
	// The index must lie in 0 to count - 1: with 16 patches, 15 is found, while 16 and -1 both
	// give null.
	if (!zone || patch < 0 || patch >= sint32(zone->getNumPatchs()))
		return nullptr;
	return zone->patchAt(patch);
}

} // namespace

// With a null terrain `findPatch` fails for each key, so no entry is ever made and the loops of
// `applyChanges` have nothing to visit. That is why they can use `_Terrain` without testing it.
ModifiedPatchSet::ModifiedPatchSet(CTerrain *terrain) : _Terrain(terrain) {}

std::vector<CPatchTileCell> *ModifiedPatchSet::getTiles(uint16 zoneId, sint32 patch)
{
	CTerrainPatch *source = findPatch(_Terrain, zoneId, patch);
	if (!source)
		return nullptr;
	// A map keeps its nodes in place as others are added, so the returned pointer stays good while
	// further patches are taken. It dies with `clear`.
	ModifiedPatch &entry = _Patches[{zoneId, patch}];
	// The copy is made once per operation. Copying again on a later call would throw away what the
	// operation has already changed in the working array.
	if (!entry.HasTiles)
	{
		entry.Tiles = source->Tiles;
		entry.HasTiles = true;
	}
	return &entry.Tiles;
}

std::vector<uint16> *ModifiedPatchSet::getColors(uint16 zoneId, sint32 patch)
{
	CTerrainPatch *source = findPatch(_Terrain, zoneId, patch);
	if (!source)
		return nullptr;
	ModifiedPatch &entry = _Patches[{zoneId, patch}];
	// Tiles and colours are taken separately: an entry made by `getTiles` still has an empty
	// `Colors` array until this flag is set.
	if (!entry.HasColors)
	{
		entry.Colors = source->TileColors;
		entry.HasColors = true;
	}
	return &entry.Colors;
}

void ModifiedPatchSet::applyChanges()
{
	// Neighbours first: their borders follow the changed patches' tiles once those are refreshed.
	std::set<TPatchKey> neighbours;
	// This pass only collects keys. The set merges duplicates, so a patch bordering two changed
	// ones is refreshed once.
	for (const auto &[key, entry] : _Patches)
	{
		CTerrainZone *zone = _Terrain->findZone(key.first);
		kvassert(zone);
		if (!zone)
			continue;
		const CTerrainPatch *patch = findPatch(_Terrain, key.first, key.second);
		kvassert(patch);
		if (!patch)
			continue;
		for (uint edge = 0; edge < 4; ++edge)
		{
			CEdgeBindInfo bind;
			patch->getEdgeBindInfo(edge, bind);
			// An edge can border several patches, and an entry can be null or have no zone, so
			// each one is tested before its key is taken.
			for (int i = 0; i < bind.NPatchs && i < 4; ++i)
				if (bind.Next[i] && bind.Next[i]->Zone)
					neighbours.insert({bind.Next[i]->Zone->ZoneId, sint32(bind.Next[i]->PatchId)});
		}
	}
	// A neighbour that was itself changed is left out here, because the last loop refreshes it
	// after its arrays are put in.
	for (const TPatchKey &key : neighbours)
		if (!_Patches.contains(key))
			if (CTerrainZone *zone = _Terrain->findZone(key.first))
				zone->refreshPatchGeometry(key.second);
	for (const auto &[key, entry] : _Patches)
	{
		CTerrainZone *zone = _Terrain->findZone(key.first);
		if (!zone)
			continue;
		// Null stands for an array that was not taken. Passing the empty working vector instead
		// would offer zero tiles or colours as if they had been painted.
		zone->changePatchTilesAndColors(key.second, entry.HasTiles ? &entry.Tiles : nullptr,
		                                entry.HasColors ? &entry.Colors : nullptr);
		zone->refreshPatchGeometry(key.second);
	}
}

void ModifiedPatchSet::clear()
{
	_Patches.clear();
}

// ---------------------------------------------------------------------------------------------------------------------
// Lights of the view

void collectLights(std::vector<CLightInfo> &lights, Interface &ip, TimeValue time, INode *node)
{
	// Only the outermost call should pass null. The recursion hands down child nodes, so the list
	// is emptied once and then grows through the whole tree.
	if (!node)
	{
		lights.clear();
		node = ip.GetRootNode();
		if (!node)
			return;
	}
	// A node that fails this test still has its children visited below, so switching one light off
	// does not hide the lights under it.
	if (CLightInfo::isLightNode(*node, time) && CSceneExporter::readAppDataInt(node, AppDataRealTimeLight, 1) == 1)
	{
		CLightInfo light;
		light.convertFromMaxLight(*node, time);
		// The landscape lights itself from one sun; a directional light has no place among point lights.
		if (light.Kind != KindDirectional)
			lights.push_back(light);
	}
	for (int i = 0; i < node->NumberOfChildren(); ++i)
		collectLights(lights, ip, time, node->GetChildNode(i));
}

void addPreviewLights(const std::vector<CLightInfo> &lights, CTerrain &terrain, CScene &scene)
{
	terrain.setDynamicLightingMaxDistance(1000.f);
	scene.setLightingEnabled(true);
	// Each call adds new models and removes none, so calling this twice on one scene would double
	// the lights. A model that cannot be created costs only its own light.
	for (const CLightInfo &light : lights)
	{
		auto *model = static_cast<CPointLightModel *>(scene.createModel(PointLightModelId));
		if (!model)
			continue;
		model->setTransformMode(ITransformable::DirectMatrix);
		CMatrix placement;
		placement.setTranslation(light.Position);
		model->setMatrix(placement);
		CPointLight &point = model->PointLight;
		point.setAttenuation(light.AttenuationStart, light.AttenuationEnd);
		CRGBA ambient = light.AmbientColor;
		ambient.A = 255;
		point.setAmbient(ambient);
		point.setDiffuse(light.DiffuseColor);
		point.setSpecular(light.SpecularColor);
		// `AmbientOnly` is tested before the kind, so a spot with that flag becomes an ambient
		// light and is neither aimed nor given cone angles.
		if (light.AmbientOnly || light.Kind == KindAmbient)
			point.setType(CPointLight::AmbientKind);
		else if (light.Kind == KindPoint)
			point.setType(CPointLight::PointKind);
		else if (light.Kind == KindSpot)
		{
			point.setType(CPointLight::SpotKind);
			// The target is one direction vector away from the light: from (5, 5, 10) with
			// direction (0, 0, -1) it aims at (5, 5, 9).
			model->aimAt(light.Position, light.Position + light.Direction);
			point.setSpotAngle(light.HotspotAngle, light.FalloffAngle);
		}
		else
			kvstop;
	}
}

} // namespace KV3D
