/// Painting tiles: the put of one tile (or 2 x 2 large tile) of a tile set with the transitions around it, its
/// rollback and the fallback that rebuilds the tile from its neighbours, the erase and the displacement write, the
/// brush that covers every tile within a radius in the tile graph, and the strokes of tile and displacement mode.
///
/// `PaintTilePainter` works on what a stroke carries from one event to the next (`PaintStrokeState`): the painting
/// rotation that follows the surface from tile to tile, the counter of the cycling variant choice and the previous
/// tile. The command mode's mouse procedure owns that state, so that it lasts from one paint run to the next while
/// the modifier is edited; a painter given none keeps its own. It reads the run's tile tables, which it does not
/// own, and the painter's module-wide settings (brush size, group, lock, Vimble).
#pragma once

#include "kiv/misc/types.h"
#include "tools/3d/plugin_max/kiv_patch_lib/ui_patch.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"

#include <vector>

namespace KV3D
{

class CTerrain;
class CTerrainTileBank;
class ModifiedPatchSet;
struct PaintedObject;
struct PaintTileRollback;

/// The tile sets the overlay offers: those of land landIndex when it is one, else every set, by increasing index.
[[nodiscard]] std::vector<sint> listTileSets(sint landIndex, const CTerrainTileBank &bank);

/// The positions, in a tile set's 128 (or 256) tile list, of its tiles of group 1..12 that have a diffuse bitmap.
[[nodiscard]] std::vector<sint> groupTilePositions(const CTerrainTileBank &bank, sint tileSet, bool large, sint group);

/// A variant of a tile set: the tile at position r of its 128 (or 256) list, or of the group's positions when group
/// is 1..12; r is variantCounter (then incremented) when sequential, else rand(). -1 when the list is empty.
[[nodiscard]] sint chooseTile(sint tileSet, bool sequential, bool large, sint group, const CTerrainTileBank &bank,
                              uint32 &variantCounter);

/// Fills a descriptor: layerCount layers from layer0..layer2 {tile, rotation}, the case and the displacement.
void setDescriptor(CPatchTileDesc &desc, sint layerCount, sint tileCase, sint displacement,
                   const CPatchTileDesc::CLayer &layer0 = {}, const CPatchTileDesc::CLayer &layer1 = {},
                   const CPatchTileDesc::CLayer &layer2 = {});

/// What a tile stroke carries from one event to the next, and from one run to the next.
struct PaintStrokeState
{
	/// 0..3: the painting rotation of the stroke under way.
	sint32 strokeRotation = 0;
	/// Counts the sequential variant choices.
	uint32 variantCounter = 0;
	/// The previous tile of the tile stroke, -1 before the first click.
	sint32 previousObject = -1;
	sint32 previousTile = -1;
};

class PaintTilePainter
{
public:
	/// Over the run's tile tables, one per painted object, and the stroke state, which outlives the painter; without
	/// one the painter keeps its own.
	explicit PaintTilePainter(std::vector<TPaintTileTable> *tables = nullptr, PaintStrokeState *stroke = nullptr)
	    : _Tables(tables), _Stroke(stroke ? stroke : &_OwnStroke)
	{
	}
	PaintTilePainter(const PaintTilePainter &) = delete;
	PaintTilePainter &operator=(const PaintTilePainter &) = delete;

	void setTables(std::vector<TPaintTileTable> *tables) { _Tables = tables; }
	/// The tile of an object, null for an index outside its table or a slot outside its patch's tiles.
	[[nodiscard]] EPM_PaintTile *tileAt(sint objectIndex, sint tileIndex) const;

	[[nodiscard]] sint chooseTile(sint tileSet, bool sequential, bool large, sint group, const CTerrainTileBank &bank)
	{
		return KV3D::chooseTile(tileSet, sequential, large, group, bank, _Stroke->variantCounter);
	}

	/// Puts a variant of tileSet (-1 erases) at tile with the transitions around it. On failure every tile written
	/// is restored, and a small tile that was not part of a large tile is rebuilt to fit its neighbours instead.
	bool putTile(EPM_PaintTile &tile, sint tileSet, sint rotation, const CTerrainTileBank &bank, bool sequential,
	             TPaintTileVisited &visited, std::vector<PaintedObject> &objects, CTerrain *landscape,
	             ModifiedPatchSet *changeSet, bool large);

	/// Empties a tile, or with large (or for a member of a large tile unless single) its whole 2 x 2 group, each
	/// keeping its displacement. False when a tile is locked or a group member is missing.
	bool clearTile(EPM_PaintTile &tile, std::vector<PaintedObject> &objects, CTerrain *landscape,
	               ModifiedPatchSet *changeSet, bool large, bool single);

	/// Writes currentDisplace into a tile whose lowest layer is a tile of the bank.
	void setDisplacement(EPM_PaintTile &tile, const CTerrainTileBank &bank, std::vector<PaintedObject> &objects,
	                     CTerrain *landscape, ModifiedPatchSet *changeSet);

	/// Puts tileSet (or, in displace mode, the displacement) at tile and at every tile within radius graph steps.
	void applyBrush(EPM_PaintTile &tile, const CTerrainTileBank &bank, sint tileSet,
	                std::vector<PaintedObject> &objects, CTerrain *landscape, sint radius,
	                TPaintTileVisited &brushVisited, bool sequential, sint rotation, ModifiedPatchSet *changeSet,
	                bool large, bool displace = false);

	/// One event of a tile stroke: isFirst on the button press (the clicked tile's rotation starts the stroke, and
	/// repeated clicks cycle the variants), false on the moves that follow.
	bool paintTileStroke(sint tileIndex, sint objectIndex, bool isFirst, const CTerrainTileBank &bank, sint tileSet,
	                     std::vector<PaintedObject> &objects, CTerrain *landscape, ModifiedPatchSet *changeSet,
	                     bool large);

	/// One event of a displacement stroke.
	bool paintDisplaceStroke(sint tileIndex, sint objectIndex, const CTerrainTileBank &bank,
	                         std::vector<PaintedObject> &objects, CTerrain *landscape, ModifiedPatchSet *changeSet);

	[[nodiscard]] PaintStrokeState &stroke() const { return *_Stroke; }

private:
	std::vector<TPaintTileTable> *_Tables = nullptr;
	PaintStrokeState _OwnStroke;
	PaintStrokeState *_Stroke = nullptr;
};

} // namespace KV3D
