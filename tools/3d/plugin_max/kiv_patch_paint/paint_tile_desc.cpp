// Reading and writing tile descriptors between an object's own frame and the painting frame, the tile states and
// the border locks.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include "kiv/3d/landscape/patch_tile_cell.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

namespace KV3D
{

namespace
{

/// The place of a tile in its patch's descriptor array, and its patch.
bool tileSlot(const PaintedObject &object, sint tileIndex, uint &patch, uint &slot)
{
	if (!object.tpatch || tileIndex < 0 || uint(tileIndex / 256) >= object.tpatch->getUIPatchSize())
		return false;
	patch = uint(tileIndex / 256);
	const uint u = uint(tileIndex) & 15, v = (uint(tileIndex) >> 4) & 15;
	slot = u + v * (1u << object.tpatch->getUIPatch(sint(patch)).NbTilesUExp);
	return true;
}

/// Whether the layer's picture lies across the mirror: the object's border state of the tile (the oriented one for a
/// set that is never turned), else the layer's own state. A tile the states were not built for reads as unset.
bool crossedState(const PaintedObject &object, uint patch, uint slot, uint layer, bool oriented)
{
	const CZoneSymmetrisation &states = object.symmetrisation;
	if (!states.holdsTile(patch, slot))
		return false;
	CZoneSymmetrisation::TState state =
	    oriented ? states.getOrientedBorderState(patch, slot) : states.getBorderState(patch, slot);
	if (state == CZoneSymmetrisation::StateUnset)
		state = states.readTileState(patch, slot, layer);
	return state == CZoneSymmetrisation::StateCrossed;
}

/// W(symmetry, rotation): the conversion that undoes reading with (symmetry, rotation).
void convertForWrite(CPatchTileDesc &desc, bool symmetry, sint rotation, sint objectIndex, sint tileIndex,
                     const std::vector<PaintedObject> &objects, const CTerrainTileBank &bank)
{
	convertTileDesc(desc, false, 4 - rotation, objectIndex, tileIndex, objects, bank);
	convertTileDesc(desc, symmetry, 0, objectIndex, tileIndex, objects, bank);
}

/// Without a landscape there is no bank to turn tiles through: they are left as they are.
const CTerrainTileBank &bankOf(const CTerrain *landscape)
{
	static const CTerrainTileBank empty;
	return landscape ? landscape->getTileBank() : empty;
}

/// Writes a descriptor of the object's own zone frame into the engine cell, as the zone conversion fills it.
void fillCell(const CPatchTileDesc &desc, CPatchTileCell &cell)
{
	const sint layerCount = std::min<sint>(desc.LayerCount, 3);
	for (sint l = 0; l < 3; l++)
	{
		cell.TilesId[l] = l < layerCount ? desc.Layers[l].Tile : CPatchTileCell::NoTile;
		cell.setLayerOrientation(l, l < layerCount ? uint8(desc.Layers[l].Rotate & 3) : 0);
	}
	const bool large = desc.getCase() != 0 && layerCount > 0;
	cell.setLargeTileInfo(large, large ? uint8(desc.getCase() - 1) : 0);
	cell.setNoiseSubIndex(uint8(desc.getDisplaceIndex()));
}

/// Shows a descriptor written by the writer in the preview zone of every instance of its record.
void showTile(sint objectIndex, sint tileIndex, const CPatchTileDesc &written,
              const std::vector<PaintedObject> &objects, const CTerrainTileBank &bank, ModifiedPatchSet &changeSet)
{
	const PaintedObject &writer = objects[size_t(objectIndex)];
	const sint patch = tileIndex / 256;
	const CUIPatch &uiPatch = writer.tpatch->getUIPatch(patch);
	const sint countU = 1 << uiPatch.NbTilesUExp;
	const sint u = tileIndex & 15, v = (tileIndex >> 4) & 15;
	for (size_t j = 0; j < objects.size(); j++)
	{
		const PaintedObject &object = objects[j];
		if (object.tpatch != writer.tpatch)
			continue;
		// The tile goes through the writer's mirror once more than the record does, so a mirrored writer's preview
		// shows its export mirrored again; painting on an unmirrored instance shows every instance as exported.
		CPatchTileDesc shown = written;
		convertForWrite(shown, writer.zoneSymmetry, 0, objectIndex, tileIndex, objects, bank);
		convertForWrite(shown, writer.zoneSymmetry, 4 - writer.zoneRotation, objectIndex, tileIndex, objects, bank);
		convertTileDesc(shown, object.zoneSymmetry, 4 - object.zoneRotation, sint(j), tileIndex, objects, bank);
		// An instance whose zone failed to build has no preview.
		std::vector<CPatchTileCell> *cells = changeSet.getTiles(uint16(j), patch);
		if (!cells)
			continue;
		const size_t cell = size_t((object.zoneSymmetry ? countU - 1 - u : u) + v * countU);
		if (cell < cells->size())
			fillCell(shown, (*cells)[cell]);
	}
}

/// Any member of the large-tile group of the tile has a locked edge: the group's top-left is the tile's neighbour
/// towards lower u when u is odd, then towards lower v when v is odd.
bool groupLocked(const EPM_PaintTile &tile)
{
	const EPM_PaintTile *topLeft = &tile;
	// The direction of lower v, in the frame of the tile reached so far.
	sint lowerV = 3;
	if (tile.u & 1)
	{
		lowerV = (3 + tile.voisinRotation[0]) & 3;
		topLeft = tile.voisins[0];
	}
	if ((tile.v & 1) && topLeft)
		topLeft = topLeft->voisins[lowerV];
	if (!topLeft)
		return tile.lockedEdges != 0;
	uint8 rotation = 0;
	const EPM_PaintTile *members[4] = {topLeft, topLeft->voisins[2], topLeft->voisins[1],
	                                   topLeft->getBottomRight256(0, rotation)};
	for (const EPM_PaintTile *member : members)
		if (member && member->lockedEdges != 0)
			return true;
	return false;
}

} // namespace

void convertTileDesc(CPatchTileDesc &desc, bool symmetry, sint rotation, sint objectIndex, sint tileIndex,
                     const std::vector<PaintedObject> &objects, const CTerrainTileBank &bank)
{
	// A full turn is no turn: an unturned object reads with rotation 4.
	const uint turn = uint(rotation) & 3;
	if (!symmetry && turn == 0)
		return;
	if (objectIndex < 0 || size_t(objectIndex) >= objects.size())
		return;
	const PaintedObject &object = objects[size_t(objectIndex)];
	uint patch = 0, slot = 0;
	const bool placed = tileSlot(object, tileIndex, patch, slot);
	auto crossed = [&](uint layer, sint set)
	{ return placed && crossedState(object, patch, slot, layer, bank._TileSetVector[size_t(set)]._NoRotation); };
	const uint layerCount = std::min<uint>(desc.LayerCount, 3);

	if (desc.getCase() != 0 && layerCount > 0)
	{
		const uint16 tile = desc.Layers[0].Tile;
		bool canMirror = false, canTurn = false;
		if (bank.getTileSymmetryRotate(tile, canMirror, canTurn))
		{
			const uint8 quarter = CTerrainTileBank::getSymmetricalRotatedQuarter(
			    uint8(desc.getCase() - 1), desc.Layers[0].Rotate, symmetry && canMirror, canTurn ? turn : 0,
			    crossed(0, bank.getTileSetOf(tile)));
			desc.setCase(quarter + 1);
		}
	}
	for (uint l = 0; l < layerCount; l++)
	{
		CPatchTileDesc::CLayer &layer = desc.Layers[l];
		bool canMirror = false, canTurn = false;
		if (!bank.getTileSymmetryRotate(layer.Tile, canMirror, canTurn))
			continue;
		uint16 tile = layer.Tile;
		uint8 orient = uint8(layer.Rotate & 3);
		if (bank.getSymmetricalRotatedTile(tile, orient, symmetry && canMirror, canTurn ? turn : 0,
		                                   crossed(l, bank.getTileSetOf(tile))))
		{
			layer.Tile = tile;
			layer.Rotate = orient;
		}
	}
}

void getTileDesc(sint objectIndex, sint tileIndex, CPatchTileDesc &desc, const std::vector<PaintedObject> &objects,
                 CTerrain *landscape)
{
	if (!landscape || objectIndex < 0 || size_t(objectIndex) >= objects.size())
		return;
	const PaintedObject &object = objects[size_t(objectIndex)];
	uint patch = 0, slot = 0;
	if (!tileSlot(object, tileIndex, patch, slot))
		return;
	desc = object.tpatch->tileDescAt(tileIndex);
	convertTileDesc(desc, object.zoneSymmetry, 4 - object.zoneRotation, objectIndex, tileIndex, objects,
	                landscape->getTileBank());
}

sint getTileState(sint objectIndex, sint tileIndex, const std::vector<PaintedObject> &objects)
{
	if (objectIndex < 0 || size_t(objectIndex) >= objects.size())
		return 0;
	const PaintedObject &object = objects[size_t(objectIndex)];
	if (object.zoneRotation == 0 && !object.zoneSymmetry)
		return 0;
	uint patch = 0, slot = 0;
	if (!tileSlot(object, tileIndex, patch, slot) || !object.symmetrisation.holdsTile(patch, slot))
		return 0;
	return sint(object.symmetrisation.readTileState(patch, slot, 0));
}

void setTile(sint objectIndex, sint tileIndex, const CPatchTileDesc &desc, std::vector<PaintedObject> &objects,
             CTerrain *landscape, ModifiedPatchSet *changeSet, TPaintRollbackList *rollbackList, bool recordUndo,
             bool replaceDisplacement)
{
	if (objectIndex < 0 || size_t(objectIndex) >= objects.size())
		return;
	PaintedObject &writer = objects[size_t(objectIndex)];
	uint patch = 0, slot = 0;
	if (!tileSlot(writer, tileIndex, patch, slot))
		return;
	CPatchTileDesc current;
	getTileDesc(objectIndex, tileIndex, current, objects, landscape);
	if (rollbackList)
		rollbackList->push_back({current, objectIndex, tileIndex});
	CPatchTileDesc written = desc;
	if (!replaceDisplacement)
		written.setDisplaceIndex(current.getDisplaceIndex());

	const CTerrainTileBank &bank = bankOf(landscape);
	CPatchTileDesc stored = written;
	convertForWrite(stored, writer.zoneSymmetry, 4 - writer.zoneRotation, objectIndex, tileIndex, objects, bank);
	writer.tpatch->setTileDescAt(tileIndex, stored);

	if (landscape && changeSet)
		showTile(objectIndex, tileIndex, written, objects, bank, *changeSet);

	// One record, for the writer: undoing writes the old descriptor back through the writer's own frame.
	if (recordUndo)
	{
		PaintChangeRecord record;
		record.Kind = PaintChangeRecord::TileChange;
		record.Object = objectIndex;
		record.Element = tileIndex;
		record.OldTile = current;
		record.NewTile = written;
		recordPaintChange(record);
	}
}

bool isEdgeLocked(const EPM_PaintTile &tile, uint8 mask)
{
	return lockBorders && (tile.lockedEdges & mask) != 0;
}

bool isTileLocked(const EPM_PaintTile &tile, const std::vector<PaintedObject> &objects)
{
	if (!lockBorders)
		return false;
	CTiledPatchMesh *record =
	    tile.Mesh >= 0 && size_t(tile.Mesh) < objects.size() ? objects[size_t(tile.Mesh)].tpatch : nullptr;
	if (record && record->tileDescAt(tile.tileIndex).getCase() == 0)
		return tile.lockedEdges != 0;
	return groupLocked(tile);
}

bool isGroupLocked(const EPM_PaintTile &tile)
{
	return lockBorders && groupLocked(tile);
}

} // namespace KV3D
