/*
 * Paints tiles, 256-tile groups and displacement indices onto the paint tile graph, where each
 * tile knows its four neighbours and the rotation between their frames. The stroke methods find
 * the tile under the cursor and keep the rotation carried from tile to tile; `applyBrush` walks
 * the graph from there and calls `putTile` or `setDisplacement` on each tile reached. `putTile`
 * writes the tile and spreads transitions outward; if they cannot be completed, it undoes its
 * writes and may fit the one tile to its neighbours instead. Directions and rotations are modulo 4
 * and must be converted at each link crossed.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"

#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// The tiles a put wrote, restored in reverse order when it fails. One per module.
TPaintRollbackList RollbackList = []
{
	TPaintRollbackList list;
	list.reserve(300);
	return list;
}();

CPatchTileDesc readDesc(const EPM_PaintTile &tile, const std::vector<PaintedObject> &objects, CTerrain *landscape)
{
	CPatchTileDesc desc;
	desc.LayerCount = 0;
	getTileDesc(tile.Mesh, tile.tileIndex, desc, objects, landscape);
	return desc;
}

bool isLocked(const EPM_PaintTile &tile)
{
	// One locked edge is enough to lock the whole tile, but only while border locking is on.
	return lockBorders && tile.lockedEdges != 0;
}

/// The top-left member of the 2 x 2 group of a tile, null when a step has no neighbour. The direction of lower v
/// is carried across the first link, as every direction is.
EPM_PaintTile *groupTopLeft(EPM_PaintTile &tile)
{
	EPM_PaintTile *top = &tile;
	sint lowerV = 3;
	// Groups start at even u and v. Tile (5, 3) steps across edge 0 to (4, 3), then across edge 3
	// to (4, 2); a tile with both even is its own top-left.
	if (tile.u & 1)
	{
		lowerV = (3 + tile.voisinRotation[0]) & 3;
		top = tile.voisins[0];
	}
	if (top && (tile.v & 1))
		top = top->voisins[lowerV];
	return top;
}

/// The members of a group at its corners 0 (top-left), 1 (across edge 1), 2 (diagonal) and 3 (across edge 2). Only
/// groups inside one patch are painted as large tiles: across a patch edge the members' frames need not agree.
bool groupMembers(EPM_PaintTile &topLeft, EPM_PaintTile *members[4])
{
	uint8 rotation = 0;
	members[0] = &topLeft;
	members[1] = topLeft.voisins[1];
	members[2] = topLeft.getDiagonal256(0, rotation);
	members[3] = topLeft.voisins[2];
	kvassertAs(members[1], "other");
	kvassertAs(members[2], "other");
	kvassertAs(members[3], "other");
	uint8 other = 0;
	kvassertAs(members[2] == topLeft.getBottomRight256(0, other), "other==pTile->getBottomRight256 (0, nRot)");
	for (sint c = 1; c < 4; c++)
		if (!members[c] || members[c]->Mesh != topLeft.Mesh || members[c]->patch != topLeft.patch)
			return false;
	return true;
}

} // namespace

std::vector<sint> listTileSets(sint landIndex, const CTerrainTileBank &bank)
{
	// The result holds indices into the bank's tile sets, in ascending order. A land index out of
	// range, such as -1, lists every set.
	std::vector<sint> list;
	const bool byLand = landIndex >= 0 && landIndex < bank.getLandCount();
	for (sint i = 0; i < bank.getTileSetCount(); i++)
	{
		const CTileSet *tileSet = &bank._TileSetVector[size_t(i)];
		kvassertAs(tileSet, "pTileSet");
		if (!byLand || bank._LandVector[size_t(landIndex)]._TileSets.count(tileSet->_Name))
			list.push_back(i);
	}
	return list;
}

std::vector<sint> groupTilePositions(const CTerrainTileBank &bank, sint tileSet, bool large, sint group)
{
	// Holds positions in the set's own tile list, not bank tile numbers, so a caller must look
	// each one up in that list again. Entries that point outside the bank are skipped.
	std::vector<sint> positions;
	if (tileSet < 0 || tileSet >= bank.getTileSetCount() || group < 1 || group > 12)
		return positions;
	const std::vector<sint32> &tiles =
	    large ? bank._TileSetVector[size_t(tileSet)]._Tile256 : bank._TileSetVector[size_t(tileSet)]._Tile128;
	for (size_t i = 0; i < tiles.size(); i++)
	{
		if (tiles[i] < 0 || tiles[i] >= bank.getTileCount())
			continue;
		const CBankTile &tile = bank._TileVector[size_t(tiles[i])];
		// Groups 1 to 12 are bits 4 to 15 of the flags: group 1 tests 0x10.
		if ((tile._Flags & (1u << (3 + group))) && !(bank._AbsPath + tile._BitmapName[CBankTile::Diffuse]).empty())
			positions.push_back(sint(i));
	}
	return positions;
}

sint chooseTile(sint tileSet, bool sequential, bool large, sint group, const CTerrainTileBank &bank,
                uint32 &variantCounter)
{
	// Drawn before the checks, so a sequential call advances the counter even when it returns -1.
	const uint32 r = sequential ? variantCounter++ : uint32(kvrand());
	if (tileSet < 0 || tileSet >= bank.getTileSetCount())
		return -1;
	const std::vector<sint32> &tiles =
	    large ? bank._TileSetVector[size_t(tileSet)]._Tile256 : bank._TileSetVector[size_t(tileSet)]._Tile128;
	// A group outside 1 to 12 means no filter. With three tiles and a counter at 4, the tile at
	// position 4 % 3 = 1 is taken.
	if (group < 1 || group > 12)
		return tiles.empty() ? -1 : tiles[r % tiles.size()];
	const std::vector<sint> positions = groupTilePositions(bank, tileSet, large, group);
	// A group with no tile in this set gives -1 rather than falling back to the whole set.
	if (positions.empty())
		return -1;
	return tiles[size_t(positions[r % positions.size()])];
}

void setDescriptor(CPatchTileDesc &desc, sint layerCount, sint tileCase, sint displacement,
                   const CPatchTileDesc::CLayer &layer0, const CPatchTileDesc::CLayer &layer1,
                   const CPatchTileDesc::CLayer &layer2)
{
	// Starts from a fresh descriptor, so nothing of the old tile survives. All three layers are
	// stored whatever the count, and readers must go by `LayerCount`.
	desc = CPatchTileDesc();
	desc.LayerCount = uint16(std::clamp<sint>(layerCount, 0, 3));
	desc.Layers[0] = layer0;
	desc.Layers[1] = layer1;
	desc.Layers[2] = layer2;
	desc.setCase(tileCase);
	desc.setDisplaceIndex(displacement);
}

EPM_PaintTile *PaintTilePainter::tileAt(sint objectIndex, sint tileIndex) const
{
	// An entry with a negative `Mesh` counts as no tile, like an index out of range. The pointer
	// returned leads into the table itself.
	if (!_Tables || objectIndex < 0 || size_t(objectIndex) >= _Tables->size())
		return nullptr;
	TPaintTileTable &tiles = (*_Tables)[size_t(objectIndex)];
	if (tileIndex < 0 || size_t(tileIndex) >= tiles.size() || tiles[size_t(tileIndex)].Mesh < 0)
		return nullptr;
	return &tiles[size_t(tileIndex)];
}

namespace
{

/// Rebuilds a small tile to fit what its neighbours' corners demand, the put's own set on the corners nobody claims.
bool fitToNeighbors(EPM_PaintTile &tile, sint tileSet, sint rotation, const CTerrainTileBank &bank,
                    std::vector<PaintedObject> &objects, CTerrain *landscape, ModifiedPatchSet *changeSet,
                    const CPatchTileDesc &current)
{
	// Corner sets are kept in this tile's frame, and edge p joins corners p and p + 1. The tile is
	// written only at the very end, so each refusal leaves it as it was.
	CornerTileSet finalCorner[4];
	bool demanded[4] = {};
	sint neighborBorders[4][4][3] = {};
	bool neighborRead[4] = {};
	for (sint i = 0; i < 4; i++)
	{
		EPM_PaintTile *neighbor = tile.voisins[i];
		if (!neighbor)
			continue;
		CornerTileSet corners[4];
		CPatchTileDesc desc;
		if (!getCornerTileSets(*neighbor, corners, neighborBorders[i], desc, bank, objects, landscape))
			continue;
		neighborRead[i] = true;
		// `m` is the neighbour's edge that faces this tile. The two tiles run along the shared
		// edge in opposite directions, so the corners pair up crosswise: for i = 1 and no
		// rotation, m = 3, and corners 1 and 2 here meet corners 0 and 3 there.
		const sint m = (i + 2 + tile.voisinRotation[i]) & 3;
		const sint mine[2] = {i, (i + 1) & 3};
		const sint theirs[2] = {(m + 1) & 3, m};
		for (sint k = 0; k < 2; k++)
		{
			CornerTileSet demand = corners[theirs[k]];
			// Subtracting the link's rotation brings the neighbour's rotation back into this
			// frame, the reverse of the addition made when painting outward.
			demand.Rotation = (demand.Rotation - tile.voisinRotation[i]) & 3;
			// The corner's set comes from one of the neighbour's layers, which a border is later read from.
			kvassertAs(findLayer(tile, i, demand.TileSet, demand.Rotation, bank, objects, landscape) >= 0, "slot>=0");
			// Two neighbours that want different sets at the same corner cannot both be met.
			if (demanded[mine[k]] && finalCorner[mine[k]] != demand)
				return false;
			finalCorner[mine[k]] = demand;
			demanded[mine[k]] = true;
		}
	}
	std::vector<CornerTileSet> layers;
	for (sint v = 0; v < 4; v++)
	{
		if (!demanded[v])
			finalCorner[v] = {tileSet, rotation};
		kvassertAs(finalCorner[v].TileSet != -1, "finalCorner[v].TileSet!=-1");
		bool listed = false;
		for (const CornerTileSet &layer : layers)
		{
			// The same tile set at two rotations half a turn apart, such as 1 and 3, is refused
			// within one tile.
			if (layer == finalCorner[v])
				listed = true;
			else if (layer.TileSet == finalCorner[v].TileSet && ((layer.Rotation - finalCorner[v].Rotation) & 3) == 2)
				return false;
		}
		if (!listed)
			layers.push_back(finalCorner[v]);
	}
	// A tile descriptor has room for three layers.
	if (layers.size() > 3)
		return false;
	// The lowest set becomes the full tile underneath, and each later one is laid over it as a
	// transition, so the order decides which set covers which.
	std::stable_sort(layers.begin(), layers.end());

	CPatchTileDesc::CLayer written[3];
	uint32 unusedCounter = 0;
	// The choice is random and ungrouped, so the counter is not used.
	const sint full = chooseTile(layers[0].TileSet, false, false, 0, bank, unusedCounter);
	if (full < 0)
		return false;
	written[0] = {uint16(full), uint8(layers[0].Rotation & 3)};
	for (size_t k = 1; k < layers.size(); k++)
	{
		sint borders[4];
		for (sint p = 0; p < 4; p++)
		{
			// A corner is covered by layer k when its own set is that layer or a higher one. With
			// corners A, A, B, B and A below B, layer B covers 0, 0, 1, 1, so edge 0 is `_0000`,
			// edge 2 `_1111`, and edges 1 and 3 cross from one state to the other.
			const bool cover1 = !(finalCorner[p] < layers[k]), cover2 = !(finalCorner[(p + 1) & 3] < layers[k]);
			if (cover1 == cover2)
			{
				borders[p] = cover1 ? _1111 : _0000;
				continue;
			}
			// On a crossing edge the shape must match the transition already drawn next door, so
			// it is the complement of the neighbour's border for this layer. Without one, a
			// default shape is picked by which end is covered: `_0001` for edge 1 above, `_1000`
			// for edge 3.
			const sint l = findLayer(tile, p, layers[k].TileSet, layers[k].Rotation, bank, objects, landscape);
			if (l >= 0 && neighborRead[p])
				borders[p] = complementBorder(neighborBorders[p][(p + 2 + tile.voisinRotation[p]) & 3][l]);
			else
				borders[p] = cover1 ? _1000 : _0001;
		}
		const sint transition = lookupTransition(layers[k].TileSet, layers[k].Rotation, borders, bank);
		if (transition < 0)
			return false;
		written[k] = {uint16(transition), uint8(layers[k].Rotation & 3)};
	}
	CPatchTileDesc desc;
	// The tile keeps its displacement index and becomes a small tile. No rollback entry is needed,
	// since nothing after this write can fail.
	setDescriptor(desc, sint(layers.size()), 0, current.getDisplaceIndex(), written[0], written[1], written[2]);
	setTile(tile.Mesh, tile.tileIndex, desc, objects, landscape, changeSet, nullptr, true, false);
	return true;
}

} // namespace

bool PaintTilePainter::putTile(EPM_PaintTile &start, sint tileSet, sint rotation, const CTerrainTileBank &bank,
                               bool sequential, TPaintTileVisited &visited, std::vector<PaintedObject> &objects,
                               CTerrain *landscape, ModifiedPatchSet *changeSet, bool large)
{
	// Returns true when the tile and its transitions stand, when the fallback fit succeeds, or
	// when a clear succeeds. The checks for frozen, locked and unselected tiles all come before
	// the first write.
	rotation &= 3;
	EPM_PaintTile *tile = &start;
	if (large)
	{
		// A large put may start on any quarter; from here on, `tile` is the group's top-left.
		tile = groupTopLeft(start);
		if (!tile || !tile->isGroup256(0))
			return false;
	}
	if (tile->frozen || isLocked(*tile))
		return false;
	if (isOutsidePatchSelection(objects, tile->Mesh, tile->patch))
		return false;
	// Read before anything is written: the fallback at the end needs the old case and
	// displacement.
	const CPatchTileDesc current = readDesc(*tile, objects, landscape);
	// The list is shared by all puts, so entries left from an earlier one would otherwise be
	// restored if this one fails.
	RollbackList.clear();

	EPM_PaintTile *members[4] = {tile, nullptr, nullptr, nullptr};
	if (large)
	{
		if (!groupMembers(*tile, members))
			return false;
		for (sint c = 1; c < 4; c++)
			if (isLocked(*members[c]))
				return false;
	}
	visited.insert(tile);
	// Tile set -1 is the eraser: it clears and spreads no transitions.
	if (tileSet == -1)
		return clearTile(*tile, objects, landscape, changeSet, large, false);

	const sint chosen = chooseTile(tileSet, sequential, large, tileGroup, bank);
	if (chosen < 0)
		return false;
	CPatchTileDesc desc;
	if (!large)
	{
		setDescriptor(desc, 1, 0, 0, {uint16(chosen), uint8(rotation)});
		setTile(tile->Mesh, tile->tileIndex, desc, objects, landscape, changeSet, &RollbackList, true, false);
	}
	else
		for (sint c = 0; c < 4; c++)
		{
			// The quarter shown at each corner turns with the tile. With rotation 1, corners 0 to
			// 3 get cases 4, 1, 2 and 3.
			setDescriptor(desc, 1, ((c - rotation) & 3) + 1, 0, {uint16(chosen), uint8(rotation)});
			setTile(members[c]->Mesh, members[c]->tileIndex, desc, objects, landscape, changeSet, &RollbackList, true,
			        false);
			visited.insert(members[c]);
		}

	// The transitions spread from the painted tile (or around the painted group), starting on a random side.
	bool ok = true;
	// Adds the link's rotation to carry the painted rotation into the neighbour's frame. A missing
	// neighbour is not a failure, and after the first failure the remaining calls do nothing.
	auto propagate = [&](EPM_PaintTile *from, sint fromRotation, sint edge)
	{
		EPM_PaintTile *neighbor = from ? from->voisins[edge] : nullptr;
		if (ok && neighbor)
			ok = propagateTile(*neighbor, (fromRotation + from->voisinRotation[edge]) & 3, tileSet, visited, bank,
			                   objects, landscape, changeSet, RollbackList, true);
	};
	// Only the starting side is random; all four are still visited in turn. With r = 6 the order
	// is 2, 3, 0, 1.
	const uint32 r = uint32(kvrand());
	for (uint32 i = 0; i < 4 && ok; i++)
	{
		const sint side = sint((r + i) & 3);
		if (!large)
		{
			propagate(tile, rotation, side);
			continue;
		}
		// Each side handles one member and its two outer edges, so the four sides together cover
		// the eight links that leave the group.
		switch (side)
		{
		case 0:
			propagate(members[0], rotation, 3);
			propagate(members[0], rotation, 0);
			break;
		case 1:
			propagate(members[1], rotation, 0);
			propagate(members[1], rotation, 1);
			break;
		case 2:
			propagate(members[2], rotation, 1);
			propagate(members[2], rotation, 2);
			break;
		default:
			propagate(members[3], rotation, 2);
			propagate(members[3], rotation, 3);
			break;
		}
	}
	if (ok)
		return true;

	// Going backwards matters when a tile was written more than once: its oldest descriptor is
	// restored last and stays. The restoring writes pass no list, so the one being walked does not
	// change.
	for (auto entry = RollbackList.rbegin(); entry != RollbackList.rend(); ++entry)
		setTile(entry->objectIndex, entry->tileIndex, entry->desc, objects, landscape, changeSet, nullptr, true, false);
	// The fit rewrites a single small tile. On a quarter of a 256 tile it would leave the other
	// three quarters without their fourth, so it is not tried there.
	if (large || current.getCase() != 0)
		return false;
	return fitToNeighbors(*tile, tileSet, rotation, bank, objects, landscape, changeSet, current);
}

bool PaintTilePainter::clearTile(EPM_PaintTile &tile, std::vector<PaintedObject> &objects, CTerrain *landscape,
                                 ModifiedPatchSet *changeSet, bool large, bool single)
{
	const CPatchTileDesc current = readDesc(tile, objects, landscape);
	CPatchTileDesc empty;
	// A small tile, or one quarter when `single` is set, is cleared alone. Otherwise the whole 2 x
	// 2 group goes, even if only one quarter was named.
	if (!large && (current.getCase() == 0 || single))
	{
		if (isLocked(tile))
			return false;
		setDescriptor(empty, 0, 0, current.getDisplaceIndex());
		setTile(tile.Mesh, tile.tileIndex, empty, objects, landscape, changeSet, nullptr, true, false);
		return true;
	}
	// Holds the top-left, the member across its edge 2, the one across its edge 1, and the
	// diagonal.
	EPM_PaintTile *neighbor[4] = {groupTopLeft(tile), nullptr, nullptr, nullptr};
	if (neighbor[0])
	{
		neighbor[1] = neighbor[0]->voisins[2];
		neighbor[2] = neighbor[0]->voisins[1];
		// Edge 1 of the top-left's frame, in the frame of the member across its edge 2.
		neighbor[3] = neighbor[1] ? neighbor[1]->voisins[(1 + neighbor[0]->voisinRotation[2]) & 3] : nullptr;
	}
	for (sint n = 0; n < 4; n++)
	{
		kvassertAs(neighbor[n], "neighbor[n]");
		if (!neighbor[n])
			return false;
	}
	// All four locks are tested before the first write, so a locked member never leaves the group
	// half cleared.
	for (sint n = 0; n < 4; n++)
		if (isLocked(*neighbor[n]))
			return false;
	for (sint n = 0; n < 4; n++)
	{
		const CPatchTileDesc desc = readDesc(*neighbor[n], objects, landscape);
		// Each member keeps its own displacement index; only layers and case are reset.
		setDescriptor(empty, 0, 0, desc.getDisplaceIndex());
		setTile(neighbor[n]->Mesh, neighbor[n]->tileIndex, empty, objects, landscape, changeSet, nullptr, true, false);
	}
	return true;
}

void PaintTilePainter::setDisplacement(EPM_PaintTile &tile, const CTerrainTileBank &bank,
                                       std::vector<PaintedObject> &objects, CTerrain *landscape,
                                       ModifiedPatchSet *changeSet)
{
	CPatchTileDesc desc = readDesc(tile, objects, landscape);
	// Displacement is set only where the first layer names a tile of the bank; other tiles are
	// left alone.
	if (!isBankTile(bank, desc.Layers[0].Tile))
		return;
	desc.setDisplaceIndex(std::clamp<sint>(currentDisplace, 0, DISPLACE_COUNT - 1));
	setTile(tile.Mesh, tile.tileIndex, desc, objects, landscape, changeSet, nullptr, true, true);
}

void PaintTilePainter::applyBrush(EPM_PaintTile &tile, const CTerrainTileBank &bank, sint tileSet,
                                  std::vector<PaintedObject> &objects, CTerrain *landscape, sint radius,
                                  TPaintTileVisited &brushVisited, bool sequential, sint rotation,
                                  ModifiedPatchSet *changeSet, bool large, bool displace)
{
	// `brushVisited` stops a tile from being painted twice but does not stop the walk. The walk is
	// depth-first, so a tile may first be reached by a roundabout way with little radius left, and
	// must be crossed again when a shorter way arrives with more.
	if (!brushVisited.count(&tile))
	{
		brushVisited.insert(&tile);
		if (displace)
			setDisplacement(tile, bank, objects, landscape, changeSet);
		else
		{
			// Each put gets its own visited set, and its result is ignored, so a refused tile does
			// not stop the brush.
			TPaintTileVisited visited;
			putTile(tile, tileSet, rotation, bank, sequential, visited, objects, landscape, changeSet, large);
		}
	}
	if (radius <= 0)
		return;
	// The brush walks on through tiles it painted already: it covers every tile within radius graph steps.
	for (sint b = 0; b < 4; b++)
	{
		EPM_PaintTile *next = tile.voisins[b];
		if (!next)
			continue;
		sint nextRotation = (rotation + tile.voisinRotation[b]) & 3;
		sint nextRadius = radius - 1;
		if (large)
		{
			// A large brush moves two tiles at a time to land on the next group. The direction is
			// converted across the first link to keep going straight, both links' rotations are
			// added, and the radius drops by two: 3, 1, -1.
			const sint edge = (b + tile.voisinRotation[b]) & 3;
			EPM_PaintTile *far = next->voisins[edge];
			if (!far)
				continue;
			nextRotation = (nextRotation + next->voisinRotation[edge]) & 3;
			nextRadius = radius - 2;
			next = far;
		}
		// Only the tile under the cursor may take the next variant in sequence; the rest of the
		// brush picks at random.
		applyBrush(*next, bank, tileSet, objects, landscape, nextRadius, brushVisited, false, nextRotation, changeSet,
		           large, displace);
	}
}

bool PaintTilePainter::paintTileStroke(sint tileIndex, sint objectIndex, bool isFirst, const CTerrainTileBank &bank,
                                       sint tileSet, std::vector<PaintedObject> &objects, CTerrain *landscape,
                                       ModifiedPatchSet *changeSet, bool large)
{
	EPM_PaintTile *tile = tileAt(objectIndex, tileIndex);
	if (!tile)
		return false;
	if (isFirst)
	{
		// A stroke takes its rotation from the bottom layer of the first tile, or 0 when that tile
		// is empty.
		const CPatchTileDesc desc = readDesc(*tile, objects, landscape);
		_Stroke->strokeRotation = desc.LayerCount ? (desc.Layers[0].Rotate & 3) : 0;
	}
	else
	{
		// The previous tile is looked up again by index at each step. A result of 255 means no
		// rotation could be carried over; the call then returns with the stroke state unchanged,
		// so the next one still measures from the old tile.
		const EPM_PaintTile *previous = tileAt(_Stroke->previousObject, _Stroke->previousTile);
		const uint8 turn = previous ? EPM_PaintTile::relativeRotation(previous, tile, 8) : uint8(255);
		if (turn == 255)
			return false;
		// For example a stroke rotation of 3 and a turn of 2 give 5 & 3 = 1.
		_Stroke->strokeRotation = (_Stroke->strokeRotation + turn) & 3;
	}
	TPaintTileVisited brushVisited;
	applyBrush(*tile, bank, tileSet, objects, landscape, PaintBrushRadius[std::clamp<sint>(brushSize, 0, 2)],
	           brushVisited, isFirst, _Stroke->strokeRotation, changeSet, large);
	// Recorded only once the tile has been accepted, as the starting point for the next step.
	_Stroke->previousObject = objectIndex;
	_Stroke->previousTile = tileIndex;
	return true;
}

bool PaintTilePainter::paintDisplaceStroke(sint tileIndex, sint objectIndex, const CTerrainTileBank &bank,
                                           std::vector<PaintedObject> &objects, CTerrain *landscape,
                                           ModifiedPatchSet *changeSet)
{
	EPM_PaintTile *tile = tileAt(objectIndex, tileIndex);
	if (!tile)
		return false;
	TPaintTileVisited brushVisited;
	// The tile set of -1 is not read, because the last argument selects displacement; on the tile
	// path it would erase. The stroke's rotation and previous tile are left unchanged.
	applyBrush(*tile, bank, -1, objects, landscape, PaintBrushRadius[std::clamp<sint>(brushSize, 0, 2)], brushVisited,
	           true, _Stroke->strokeRotation, changeSet, false, true);
	return true;
}

} // namespace KV3D
