/// Transitions between tile sets: when a tile of one set is painted beside tiles of other sets, the tiles around it
/// are rebuilt with up to three layers, a full tile of the lowest set below and transition tiles of the sets above,
/// so that the sets blend at the tile corners they share. The rebuild spreads from tile to tile through the painter's
/// tile graph until the corners agree; it either succeeds for the whole put or fails, and the put then rolls back.
///
/// Everything here works in the painting frame. Writes go through `setTile` into the records and the preview, each
/// with an undo record and an entry in the put's rollback list.
#pragma once

#include "kiv/misc/types.h"
#include "tools/3d/plugin_max/kiv_patch_lib/ui_patch.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"

#include <unordered_set>
#include <vector>

namespace KV3D
{

class CTerrain;
class CTerrainTileBank;
class ModifiedPatchSet;
struct PaintedObject;
struct PaintTileRollback;

/// The tile set that covers one corner of a tile, and the rotation of the layer that covers it in that tile's frame.
struct CornerTileSet
{
	sint32 TileSet = -1;
	sint32 Rotation = 0;

	/// Layers are ordered by tile set; within one set the value a quarter turn behind lies below.
	[[nodiscard]] bool operator<(const CornerTileSet &other) const;
	[[nodiscard]] bool operator==(const CornerTileSet &other) const = default;
};

/// Border codes of one tile edge, read from its first corner to its second: 1 where the layer's set shows.
enum TPaintBorder : sint
{
	_1111 = 0,
	_0111 = 1,
	_1110 = 2,
	_0001 = 3,
	_1000 = 4,
	_0000 = 5,
};

/// The same edge seen from the tile on the other side.
[[nodiscard]] sint complementBorder(sint border);

/// The tiles a put has handled.
using TPaintTileVisited = std::unordered_set<const EPM_PaintTile *>;

/// The object is at patch selection level and the patch is not selected: painting does not enter it.
[[nodiscard]] bool isOutsidePatchSelection(const std::vector<PaintedObject> &objects, sint objectIndex, sint patch);

/// The tile belongs to a set of the bank.
[[nodiscard]] bool isBankTile(const CTerrainTileBank &bank, sint tile);

/// The corner tile sets of a tile's descriptor and the border code of each edge and layer. False, after the bank
/// message where the bank is at fault, for an empty tile, a tile the bank does not hold or a lowest layer that is
/// not a full tile.
bool getCornerTileSets(const EPM_PaintTile &tile, CornerTileSet corners[4], sint borders[4][3], CPatchTileDesc &desc,
                       const CTerrainTileBank &bank, const std::vector<PaintedObject> &objects, CTerrain *landscape);

/// The first transition of a tile set whose bank borders match four painter-edge borders under a layer rotation;
/// -1 when none does.
[[nodiscard]] sint lookupTransition(sint tileSet, sint rotation, const sint borders[4], const CTerrainTileBank &bank);

/// The last layer of the neighbour across edge with that tile set and, in this tile's frame, that rotation; -1 when
/// there is none or no neighbour.
[[nodiscard]] sint findLayer(const EPM_PaintTile &tile, sint edge, sint tileSet, sint rotation,
                             const CTerrainTileBank &bank, const std::vector<PaintedObject> &objects,
                             CTerrain *landscape);

/// Rebuilds tile from the corners of its visited neighbours and spreads on to the neighbours it changed. force is
/// set for the calls of the put itself. False when the transitions cannot be drawn.
bool propagateTile(EPM_PaintTile &tile, sint rotation, sint tileSet, TPaintTileVisited &visited,
                   const CTerrainTileBank &bank, std::vector<PaintedObject> &objects, CTerrain *landscape,
                   ModifiedPatchSet *changeSet, std::vector<PaintTileRollback> &rollbackList, bool force);

} // namespace KV3D
