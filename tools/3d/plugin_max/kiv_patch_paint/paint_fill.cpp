/*
 * Fills one patch of an object by walking its grid of tiles or colour vertices. Each fill first
 * looks up the patch's tile counts and gives up if the object, its record or the patch is missing.
 * The edits then go through the tile painter or the colour painter, which write the object's
 * records, while one change set collects the preview changes and applies them after the loops.
 * Only the tile fill looks at neighbours: it decides for each block whether to leave it, clear it
 * or write it.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_fill.h"

#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/debug.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"

namespace KV3D
{

namespace
{

/// The tile counts of a patch of an object; false when the object or the patch does not exist.
bool patchCounts(const std::vector<PaintedObject> &objects, sint objectIndex, sint patch, sint &countU, sint &countV)
{
	if (objectIndex < 0 || size_t(objectIndex) >= objects.size() || !objects[size_t(objectIndex)].tpatch)
		return false;
	CTiledPatchMesh &record = *objects[size_t(objectIndex)].tpatch;
	// The sign is tested before the cast, which would turn a negative number into a huge index.
	if (patch < 0 || uint(patch) >= record.getUIPatchSize())
		return false;
	// The record stores the counts as exponents of two, so 3 means 8 tiles. Both outputs are
	// written only on success.
	countU = 1 << record.getUIPatch(patch).NbTilesUExp;
	countV = 1 << record.getUIPatch(patch).NbTilesVExp;
	return true;
}

sint tileNumber(sint patch, sint u, sint v)
{
	// Each patch has 256 numbers in rows of 16, whatever its real size. Patch 2, u 3, v 1 gives
	// 512 + 16 + 3 = 531.
	return patch * 256 + v * 16 + u;
}

} // namespace

void PatchFiller::fillTile(sint objectIndex, sint patch, std::vector<PaintedObject> &objects, sint tileSet,
                           sint rotation, sint group, bool large, const CTerrainTileBank &bank)
{
	sint countU = 0, countV = 0;
	if (!_Landscape || !_Painter || !patchCounts(objects, objectIndex, patch, countU, countV))
		return;
	// Brings the rotation into 0..3 in quarter turns: 5 becomes 1 and -1 becomes 3.
	rotation &= 3;
	const bool erase = tileSet == -1;
	const sint step = large ? 2 : 1;
	ModifiedPatchSet changeSet(_Landscape);
	for (sint v = 0; v < countV; v += step)
		for (sint u = 0; u < countU; u += step)
		{
			sint chosen = -1;
			if (!erase)
			{
				chosen = _Painter->chooseTile(tileSet, false, large, group, bank);
				// The set has no tile in that list: nothing is written and the preview is left alone.
				if (chosen < 0)
					return;
			}
			// Block corners 0 (u, v), 1 (u, v + 1), 2 (u + 1, v + 1), 3 (u + 1, v). A large block of a patch one
			// tile wide or high would reach slots that hold no tile: it is left as it is.
			if (large && (u + 1 >= countU || v + 1 >= countV))
				continue;
			EPM_PaintTile *block[4] = {};
			const sint members = large ? 4 : 1;
			const sint offsets[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
			bool whole = true;
			for (sint c = 0; c < members; c++)
			{
				// For a large block at (4, 2), corner 2 is tile (5, 3). One corner without a tile
				// is enough to skip the block.
				block[c] = _Painter->tileAt(objectIndex, tileNumber(patch, u + offsets[c][0], v + offsets[c][1]));
				kvassertAs(block[c] && block[c]->Mesh == objectIndex, "pTile->Mesh==mesh");
				kvassertAs(block[c] && block[c]->patch == patch, "pTile->patch==patch");
				whole = whole && block[c];
			}
			if (!whole)
				continue;

			// Large blocks are judged by the group test and small ones by the single tile test,
			// for the block and its neighbours alike.
			auto locked = [&](const EPM_PaintTile &tile)
			{ return large ? isGroupLocked(tile) : isTileLocked(tile, objects); };
			bool blockLocked = false, nextToLocked = false;
			// The two results differ in effect: a block with a locked member is left untouched,
			// while one that only borders a locked tile is cleared below, even when erasing.
			for (sint c = 0; c < members; c++)
			{
				blockLocked = blockLocked || locked(*block[c]);
				for (const EPM_PaintTile *neighbor : block[c]->voisins)
					nextToLocked = nextToLocked || (neighbor && locked(*neighbor));
			}
			if (blockLocked)
				continue;
			bool clash = nextToLocked;
			// A neighbouring patch painted otherwise would need transitions, which a fill does not build.
			if (!erase && !clash)
				for (sint c = 0; c < members && !clash; c++)
				{
					const EPM_PaintTile &tile = *block[c];
					for (sint e = 0; e < 4 && !clash; e++)
					{
						const EPM_PaintTile *neighbor = tile.voisins[e];
						// Neighbours within the patch are skipped, since this same fill gives them
						// the same set and rotation.
						if (!neighbor || (neighbor->Mesh == tile.Mesh && neighbor->patch == tile.patch))
							continue;
						CPatchTileDesc desc;
						// Zeroed beforehand, so a neighbour whose descriptor is not filled in
						// counts as empty, and an empty neighbour cannot clash.
						desc.LayerCount = 0;
						getTileDesc(neighbor->Mesh, neighbor->tileIndex, desc, objects, _Landscape);
						if (desc.LayerCount == 0)
							continue;
						// A match needs one layer, the same set and the rotation as seen across
						// the edge: rotation 3 with an edge turn of 2 must find 5 & 3 = 1. The
						// tile number is checked before it indexes the cross reference.
						clash = desc.LayerCount != 1 ||
						        desc.Layers[0].Rotate != ((rotation + tile.voisinRotation[e]) & 3) ||
						        !isBankTile(bank, desc.Layers[0].Tile) ||
						        bank._TileXRef[desc.Layers[0].Tile].TileSet != tileSet;
					}
				}
			if (clash)
			{
				for (sint c = 0; c < members; c++)
					_Painter->clearTile(*block[c], objects, _Landscape, &changeSet, large, !large);
				continue;
			}
			for (sint c = 0; c < members; c++)
			{
				CPatchTileDesc desc;
				// Erasing writes a descriptor without layers. For a large tile the corner's case
				// 1..4 turns with the rotation: at rotation 1, corner 0 gets (-1 & 3) + 1 = 4 and
				// corner 1 gets 1. Small tiles use case 0.
				if (erase)
					setDescriptor(desc, 0, 0, 0);
				else
					setDescriptor(desc, 1, large ? ((c - rotation) & 3) + 1 : 0, 0, {uint16(chosen), uint8(rotation)});
				setTile(objectIndex, block[c]->tileIndex, desc, objects, _Landscape, &changeSet, nullptr, true, false);
			}
		}
	changeSet.applyChanges();
}

void PatchFiller::fillColor(sint objectIndex, sint patch, std::vector<PaintedObject> &objects, CRGBA color, sint factor,
                            VertexColorPainter &colorPainter)
{
	sint countU = 0, countV = 0;
	if (!_Landscape || !patchCounts(objects, objectIndex, patch, countU, countV))
		return;
	ModifiedPatchSet changeSet(_Landscape);
	// Both bounds are inclusive because vertices lie on the tile corners: 8 by 4 tiles have 9 by 5
	// vertices.
	for (sint t = 0; t <= countV; t++)
		for (sint s = 0; s <= countU; s++)
			colorPainter.setVertexColor(objectIndex, patch, s, t, color, factor, objects, changeSet, true);
	changeSet.applyChanges();
}

void PatchFiller::fillDisplace(sint objectIndex, sint patch, std::vector<PaintedObject> &objects,
                               const CTerrainTileBank &bank)
{
	sint countU = 0, countV = 0;
	if (!_Landscape || !_Painter || !patchCounts(objects, objectIndex, patch, countU, countV))
		return;
	ModifiedPatchSet changeSet(_Landscape);
	for (sint v = 0; v < countV; v++)
		for (sint u = 0; u < countU; u++)
			if (EPM_PaintTile *tile = _Painter->tileAt(objectIndex, tileNumber(patch, u, v)))
				_Painter->setDisplacement(*tile, bank, objects, _Landscape, &changeSet);
	changeSet.applyChanges();
}

} // namespace KV3D
