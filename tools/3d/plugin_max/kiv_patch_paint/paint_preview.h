/// The live view's side of painting: the engine patches that one painting operation changes, and the scene's
/// lights added to the view as point lights.
///
/// A painting operation takes working copies of the tile and tile-colour arrays of the engine patches it touches
/// from a `ModifiedPatchSet`, changes them, and calls `applyChanges` once, which puts the copies into the engine
/// patches and refreshes them and their neighbours, each once. Zone ids are painted-object numbers.
#pragma once

#include "kiv/3d/landscape/patch_tile_cell.h"
#include "kiv/misc/types.h"
#include "platform/max/interval.h"
#include "tools/3d/plugin_max/mesh_export/light_info.h"

#include <map>
#include <utility>
#include <vector>

class INode;
class Interface;

namespace KV3D
{

using namespace KVMISC;

class CScene;
class CTerrain;

/// Working copies of one engine patch's arrays; a flag tells whether its array was taken.
struct ModifiedPatch
{
	std::vector<CPatchTileCell> Tiles;
	bool HasTiles = false;
	std::vector<uint16> Colors;
	bool HasColors = false;
};

class ModifiedPatchSet
{
public:
	/// Ordered by zone id, then patch index.
	using TPatchKey = std::pair<uint16, sint32>;

	explicit ModifiedPatchSet(CTerrain *terrain);

	/// The working tile array of a patch, copied from the engine patch on first use. Null, and no entry made, when
	/// the terrain holds no such zone or patch (an object whose zone failed to build).
	[[nodiscard]] std::vector<CPatchTileCell> *getTiles(uint16 zoneId, sint32 patch);
	/// The same for the tile colours (5-6-5).
	[[nodiscard]] std::vector<uint16> *getColors(uint16 zoneId, sint32 patch);
	/// Puts every taken array into its engine patch and refreshes the geometry of the changed patches and of their
	/// neighbours across their edges, each once.
	void applyChanges();
	void clear();

	[[nodiscard]] const std::map<TPatchKey, ModifiedPatch> &patches() const { return _Patches; }

private:
	CTerrain *_Terrain = nullptr;
	std::map<TPatchKey, ModifiedPatch> _Patches;
};

/// The scene's lights that light the live view: every light node below node (the scene root when null, and then
/// lights is emptied first) whose app data 0x54D2363C is 1 (the default), except directional lights.
void collectLights(std::vector<CLightInfo> &lights, Interface &ip, TimeValue time, INode *node = nullptr);

/// Sets the terrain's dynamic-lighting distance and turns the scene's lighting on, then adds one point-light model
/// per light to the scene.
void addPreviewLights(const std::vector<CLightInfo> &lights, CTerrain &terrain, CScene &scene);

} // namespace KV3D
