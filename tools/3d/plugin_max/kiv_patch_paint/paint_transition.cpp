/*
 * Rebuilds the tiles around a painted one so that the sets meeting at each shared corner blend.
 * propagateTile takes the corner sets of the neighbours already visited, sorts the distinct sets
 * into at most three layers, picks a full tile for the lowest and a transition for each one above,
 * writes the result and recurses into neighbours that no longer match. Descriptors are decoded by
 * getCornerTileSets and encoded again by lookupTransition, which must stay inverse to each other.
 * A false result may come after tiles were written, so the caller has to undo them through the
 * rollback list.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"

#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "platform/max/patch_mesh.h"
#include "platform/windows/message_box.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// The bank stores a transition's borders by its own side numbers: painter edge e is bank side BankSide[e].
constexpr sint BankSide[4] = {2, 1, 3, 0};

/// The bank message has been shown in this paint run.
bool IncompatibleBankShown = false;

/// A border whose first corner shows the layer's set.
bool firstCornerCovered(sint border)
{
	// Codes read from the first corner to the second, so these are the three that begin with 1.
	return border == _1111 || border == _1110 || border == _1000;
}

/// What the corners of one tile and the borders of its layers are, read once.
struct CTileCorners
{
	CornerTileSet Corners[4];
	// Indexed by edge, then by layer; edge e runs from corner e to corner (e + 1) & 3. Entries
	// past the descriptor's layer count keep 0, which is also the code _1111, so only index with a
	// layer known to exist.
	sint Borders[4][3] = {};
	CPatchTileDesc Desc;
	bool Ok = false;
};

CTileCorners readCorners(const EPM_PaintTile &tile, const CTerrainTileBank &bank,
                         const std::vector<PaintedObject> &objects, CTerrain *landscape)
{
	CTileCorners read;
	read.Ok = getCornerTileSets(tile, read.Corners, read.Borders, read.Desc, bank, objects, landscape);
	return read;
}

CPatchTileDesc readDesc(const EPM_PaintTile &tile, const std::vector<PaintedObject> &objects, CTerrain *landscape)
{
	CPatchTileDesc desc;
	// getTileDesc returns without touching desc when there is no landscape or the indices are bad.
	// Zeroing the count first makes such a tile read as empty.
	desc.LayerCount = 0;
	getTileDesc(tile.Mesh, tile.tileIndex, desc, objects, landscape);
	return desc;
}

// Looks at the tile's own edges only; for a quarter of a large tile, propagateTile adds the locks
// of the adjoining quarters itself.
bool isLocked(const EPM_PaintTile &tile)
{
	return lockBorders && tile.lockedEdges != 0;
}

/// The working state of one propagation step on a tile.
struct CPropagation
{
	CPropagation(EPM_PaintTile &tile, const CTerrainTileBank &bank, std::vector<PaintedObject> &objects,
	             CTerrain *landscape, ModifiedPatchSet *changeSet, std::vector<PaintTileRollback> &rollback,
	             TPaintTileVisited &visited, bool force)
	    : Tile(tile), Bank(bank), Objects(objects), Landscape(landscape), ChangeSet(changeSet), Rollback(rollback),
	      Visited(visited), Force(force)
	{
	}

	EPM_PaintTile &Tile;
	const CTerrainTileBank &Bank;
	std::vector<PaintedObject> &Objects;
	CTerrain *Landscape;
	ModifiedPatchSet *ChangeSet;
	std::vector<PaintTileRollback> &Rollback;
	TPaintTileVisited &Visited;
	bool Force;

	CornerTileSet Corner[4];
	sint OwnBorders[4][3] = {};
	CPatchTileDesc Desc;
	bool Changed[4] = {};
	/// Disagreements at a corner, and the edge whose neighbour lost the last one.
	sint Disagreements[4] = {};
	sint LosingEdge[4] = {-1, -1, -1, -1};
	// True while the neighbour across the edge is expected to fit without a rebuild. Once it is
	// false, halfBorder stops copying that neighbour's border, and propagateTile visits the
	// neighbour at the end.
	bool Consistent[4] = {true, true, true, true};
	std::vector<CornerTileSet> Layers;

	// A layer also lies under the corners of the sets above it. With sets 1, 4 and 7, layer 4
	// covers the corners of 4 and 7 and leaves the corner of 1 bare.
	[[nodiscard]] bool covered(sint corner, const CornerTileSet &layer) const { return !(Corner[corner] < layer); }
	// The number of the shared edge in the neighbour's frame. Edge 0 meets edge 2 when the frames
	// agree; with a voisinRotation of 1 it meets edge 3.
	[[nodiscard]] sint facingEdge(sint edge) const { return (edge + 2 + Tile.voisinRotation[edge]) & 3; }

	bool threeSetRule(sint edge, const CornerTileSet &layer, sint chosen, sint expected, sint &border);
	bool halfBorder(sint edge, const CornerTileSet &layer, bool firstCovered, sint &border);
	bool layerBorders(const CornerTileSet &layer, sint borders[4]);
};

/// With three sets the middle set's half border is ours to choose; a neighbour that drew the other half variant
/// is redrawn to match.
bool CPropagation::threeSetRule(sint edge, const CornerTileSet &layer, sint chosen, sint expected, sint &border)
{
	// Set before any test, so each early return of true leaves this tile with a usable border.
	border = chosen;
	EPM_PaintTile *neighbor = Tile.voisins[edge];
	if (!neighbor)
		return true;
	CTileCorners other = readCorners(*neighbor, Bank, Objects, Landscape);
	if (!other.Ok)
		return true;
	const sint l = findLayer(Tile, edge, layer.TileSet, layer.Rotation, Bank, Objects, Landscape);
	if (l < 0)
		return true;
	const sint facing = facingEdge(edge);
	// Only a neighbour showing the other variant is redrawn. With chosen _0111 and expected _0001,
	// a neighbour holding _1000 is changed to _1110, the mirror of _0111.
	if (other.Borders[facing][l] != complementBorder(expected))
		return true;
	other.Borders[facing][l] = complementBorder(chosen);
	sint borders[4];
	for (sint e = 0; e < 4; e++)
		borders[e] = other.Borders[e][l];
	// Adding voisinRotation takes the layer's rotation into the neighbour's frame, the reverse of
	// the subtraction in findLayer.
	const sint tile = lookupTransition(layer.TileSet, (Tile.voisinRotation[edge] + layer.Rotation) & 3, borders, Bank);
	if (tile < 0)
	{
		showIncompatibleBank();
		return false;
	}
	if (neighbor->frozen || isLocked(*neighbor))
		return false;
	// Only this layer's tile changes; the neighbour's other layers, rotations and displacement
	// stay. The neighbour is written at once, even if this tile fails later, so the write must go
	// into the rollback list.
	other.Desc.Layers[l].Tile = uint16(tile);
	setTile(neighbor->Mesh, neighbor->tileIndex, other.Desc, Objects, Landscape, ChangeSet, &Rollback, true, false);
	return true;
}

/// A half border on an edge with one covered corner, taken from the neighbour where it already has one.
bool CPropagation::halfBorder(sint edge, const CornerTileSet &layer, bool firstCovered, sint &border)
{
	// The neighbour's side of a border that leaves our first corner bare covers its second corner, and the other way.
	const sint want[2] = {firstCovered ? _0111 : _1110, firstCovered ? _0001 : _1000};
	EPM_PaintTile *neighbor = Tile.voisins[edge];
	const sint facing = facingEdge(edge);
	// A visited neighbour has its final corners for this put, so its border is binding where it
	// has the layer, even under Force.
	if (neighbor && Visited.count(neighbor))
	{
		CTileCorners other = readCorners(*neighbor, Bank, Objects, Landscape);
		kvassertAs(other.Ok, "bOk");
		const sint l = findLayer(Tile, edge, layer.TileSet, layer.Rotation, Bank, Objects, Landscape);
		if (l >= 0)
		{
			const sint got = other.Borders[facing][l];
			if (firstCovered)
				kvassertAs((got == want[0]) || (got == want[1]),
				           "(pBorder[edge][nLayer]==CTileSet::_0111)||(pBorder[edge][nLayer]==CTileSet::_0001)");
			else
				kvassertAs((got == want[0]) || (got == want[1]),
				           "(pBorder[edge][nLayer]==CTileSet::_1110)||(pBorder[edge][nLayer]==CTileSet::_1000)");
			border = complementBorder(got);
			return true;
		}
	}
	else if (!Force && Consistent[edge])
	{
		// An edge without a neighbour had its flag cleared in propagateTile, so neighbor is not
		// null here. The flag is restored only if the neighbour's border can be copied.
		Consistent[edge] = false;
		CTileCorners other = readCorners(*neighbor, Bank, Objects, Landscape);
		if (other.Ok)
		{
			const sint l = findLayer(Tile, edge, layer.TileSet, layer.Rotation, Bank, Objects, Landscape);
			if (l >= 0 && (other.Borders[facing][l] == want[0] || other.Borders[facing][l] == want[1]))
			{
				border = complementBorder(other.Borders[facing][l]);
				Consistent[edge] = true;
				return true;
			}
		}
	}
	// With no border to follow, either variant fits the corners and one is drawn at random. The
	// cleared flag sends propagateTile to the neighbour, which then finds this tile visited and
	// takes the complement.
	Consistent[edge] = false;
	if (firstCovered)
		border = (kvrand() & 1) ? _1000 : _1110;
	else
		border = (kvrand() & 1) ? _0001 : _0111;
	return true;
}

// Fills one border per edge from the corners at its ends: equal cover gives _1111 or _0000, a
// mixed edge needs one of the two half variants. An edge whose neighbour lost a corner dispute
// takes the variant with a single 1, at the covered end.
bool CPropagation::layerBorders(const CornerTileSet &layer, sint borders[4])
{
	for (sint p = 0; p < 4; p++)
	{
		const sint c1 = p, c2 = (p + 1) & 3;
		const bool cover1 = covered(c1, layer), cover2 = covered(c2, layer);
		if (cover1 == cover2)
			borders[p] = cover1 ? _1111 : _0000;
		else if (!cover1)
		{
			if (Disagreements[c2] != 0 && LosingEdge[c2] == p)
				borders[p] = _0001;
			else if (Layers.size() == 3)
			{
				// The bare corner's set lies below this layer.
				if (!threeSetRule(p, layer, _0111, _0001, borders[p]))
					return false;
			}
			else if (!halfBorder(p, layer, false, borders[p]))
				return false;
		}
		else
		{
			if (Disagreements[c1] != 0 && LosingEdge[c1] == p)
				borders[p] = _1000;
			else if (Layers.size() == 3)
			{
				// The first corner is covered, so its set is either this layer's own or a higher
				// one; below marks the higher one, where this is the middle layer.
				const bool below = layer < Corner[c1];
				if (!threeSetRule(p, layer, below ? _1000 : _1110, below ? _1110 : _1000, borders[p]))
					return false;
			}
			else if (!halfBorder(p, layer, true, borders[p]))
				return false;
		}
	}
	return true;
}

} // namespace

bool CornerTileSet::operator<(const CornerTileSet &other) const
{
	if (TileSet != other.TileSet)
		return TileSet < other.TileSet;
	// The order is cyclic: rotation 3 lies below 0, since (0 - 3) & 3 is 1, and 0 lies below 1.
	// Opposite rotations of one set have no order, so callers must reject such pairs before
	// comparing or sorting.
	const sint delta = (other.Rotation - Rotation) & 3;
	if (delta == 2)
		kvassert(0);
	return delta == 1;
}

sint complementBorder(sint border)
{
	// Crossing the edge swaps its ends, so the code is read backwards: _0111 (1) becomes _1110 (2)
	// and _0001 (3) becomes _1000 (4). The two uniform codes map to themselves.
	static constexpr sint complement[6] = {0, 2, 1, 4, 3, 5};
	return (border >= 0 && border < 6) ? complement[border] : border;
}

bool isOutsidePatchSelection(const std::vector<PaintedObject> &objects, sint objectIndex, sint patch)
{
	// An unknown object counts as not outside, whereas at patch level a patch index out of range
	// counts as outside.
	if (objectIndex < 0 || size_t(objectIndex) >= objects.size())
		return false;
	const PatchMesh *mesh = objects[size_t(objectIndex)].mesh;
	if (!mesh || mesh->selLevel != PATCH_PATCH)
		return false;
	return patch < 0 || patch >= mesh->patchSel.GetSize() || !mesh->patchSel[patch];
}

bool isBankTile(const CTerrainTileBank &bank, sint tile)
{
	// Guards later indexing: code here uses _TileXRef and the set number found there only after
	// this test has passed.
	if (tile < 0 || size_t(tile) >= bank._TileXRef.size() || tile >= bank.getTileCount())
		return false;
	const CTileXRef &ref = bank._TileXRef[size_t(tile)];
	return ref.Kind != CTileXRef::Unused && ref.TileSet >= 0 && ref.TileSet < bank.getTileSetCount();
}

// The bank message, which the tile code shows and the run re-arms; defined here with the tile code, whose
// tests and benchmarks link without the settings.

void showIncompatibleBank()
{
	if (IncompatibleBankShown)
		return;
	// Set before the box opens, because MessageBox runs its own message loop and a call arriving
	// meanwhile must not open a second one.
	IncompatibleBankShown = true;
	MessageBox(
	    nullptr,
	    "The tile bank is not compatible with your zone.\nPlease use the good bank or erase and repaint the zone.",
	    "Tile paint", MB_OK | MB_ICONWARNING);
}

void resetIncompatibleBank()
{
	IncompatibleBankShown = false;
}

bool getCornerTileSets(const EPM_PaintTile &tile, CornerTileSet corners[4], sint borders[4][3], CPatchTileDesc &desc,
                       const CTerrainTileBank &bank, const std::vector<PaintedObject> &objects, CTerrain *landscape)
{
	// A count of 0 stands for both an empty and an unreadable tile. On false the corners and
	// borders may be partly filled and must not be used.
	desc = readDesc(tile, objects, landscape);
	if (desc.LayerCount == 0)
		return false;
	for (sint c = 0; c < 4; c++)
		corners[c] = CornerTileSet();
	// Layers run from bottom to top and each overwrites the corners it covers, so a corner ends
	// with its topmost set. The lowest layer must be full, so after success no corner is left at
	// -1.
	for (sint i = 0; i < std::min<sint>(desc.LayerCount, 3); i++)
	{
		const sint t = desc.Layers[i].Tile;
		const sint rotation = desc.Layers[i].Rotate & 3;
		if (!isBankTile(bank, t))
		{
			showIncompatibleBank();
			return false;
		}
		const CTileXRef &ref = bank._TileXRef[size_t(t)];
		for (sint j = 0; j < 4; j++)
		{
			const sint side = BankSide[j];
			const sint border = (ref.Kind == CTileXRef::Transition)
			                        ? sint(CTerrainTileBank::getEdgeBorderKind(
			                              uint(side), CTileSet::TransitionBorders[ref.Number][side]))
			                        : sint(_1111);
			// The lowest layer must be a full tile.
			if (i == 0 && border != _1111)
			{
				showIncompatibleBank();
				return false;
			}
			// Turns the tile's own edge j into the painted edge: with rotation 3, edge 2 lands on
			// (2 + 3) & 3 = 1. The first corner of edge e is corner e, hence the same index for
			// corners.
			const sint e = (j + rotation) & 3;
			if (firstCornerCovered(border))
				corners[e] = {ref.TileSet, rotation};
			borders[e][i] = border;
		}
	}
	return true;
}

sint lookupTransition(sint tileSet, sint rotation, const sint borders[4], const CTerrainTileBank &bank)
{
	if (tileSet < 0 || tileSet >= bank.getTileSetCount())
		return -1;
	sint wanted[4];
	// Undoes the turn made in getCornerTileSets: with rotation 1, painted edge 1 supplies the
	// tile's edge 0, which is bank side 2.
	for (sint i = 0; i < 4; i++)
		wanted[BankSide[i]] = CTerrainTileBank::getEdgeBorderKind(uint(BankSide[i]), borders[(i + rotation) & 3]);
	const CTileSet::TTransition transition =
	    CTerrainTileBank::getTransitionByBorders(wanted[0], wanted[1], wanted[2], wanted[3]);
	if (transition == CTileSet::notfound)
		return -1;
	return bank._TileSetVector[size_t(tileSet)]._TileTransition[transition]._Tile;
}

sint findLayer(const EPM_PaintTile &tile, sint edge, sint tileSet, sint rotation, const CTerrainTileBank &bank,
               const std::vector<PaintedObject> &objects, CTerrain *landscape)
{
	const EPM_PaintTile *neighbor = tile.voisins[edge];
	if (!neighbor)
		return -1;
	const CPatchTileDesc desc = readDesc(*neighbor, objects, landscape);
	sint found = -1;
	for (sint l = 0; l < std::min<sint>(desc.LayerCount, 3); l++)
	{
		const sint t = desc.Layers[l].Tile;
		if (!isBankTile(bank, t))
			continue;
		// Takes the neighbour's rotation into this tile's frame: a layer at 0 across a
		// voisinRotation of 1 reads as 3. The rotation argument is compared unmasked, so it must
		// already lie in 0 to 3.
		if (bank._TileXRef[size_t(t)].TileSet == tileSet &&
		    ((desc.Layers[l].Rotate - tile.voisinRotation[edge]) & 3) == rotation)
			found = l;
	}
	return found;
}

bool propagateTile(EPM_PaintTile &tile, sint rotation, sint tileSet, TPaintTileVisited &visited,
                   const CTerrainTileBank &bank, std::vector<PaintedObject> &objects, CTerrain *landscape,
                   ModifiedPatchSet *changeSet, std::vector<PaintTileRollback> &rollbackList, bool force)
{
	if (visited.count(&tile) || vimble)
		return true;
	// An empty tile has nothing to blend; it ends the spread without failing the put and is not
	// marked visited.
	if (readDesc(tile, objects, landscape).LayerCount == 0)
		return true;
	// Transitions never enter unselected patches.
	if (isOutsidePatchSelection(objects, tile.Mesh, tile.patch))
		return false;
	// Marked before the recursion below, so that neighbours take their corners from this tile and
	// the spread cannot come back to it.
	visited.insert(&tile);

	CPropagation step(tile, bank, objects, landscape, changeSet, rollbackList, visited, force);
	if (!getCornerTileSets(tile, step.Corner, step.OwnBorders, step.Desc, bank, objects, landscape))
	{
		showIncompatibleBank();
		return false;
	}
	bool changed = false;

	// The corners shared with the tiles already handled in this put take their sets.
	bool seen[4] = {};
	for (sint i = 0; i < 4; i++)
	{
		EPM_PaintTile *neighbor = tile.voisins[i];
		if (!neighbor)
			continue;
		const CTileCorners other = readCorners(*neighbor, bank, objects, landscape);
		if (!other.Ok || !visited.count(neighbor))
			continue;
		const sint m = step.facingEdge(i);
		const sint mine[2] = {i, (i + 1) & 3};
		// The shared edge runs the opposite way in the neighbour. With edge 0 and equal frames, m
		// is 2, and this tile's corners 0 and 1 are the neighbour's 3 and 2.
		const sint theirs[2] = {(m + 1) & 3, m};
		for (sint k = 0; k < 2; k++)
		{
			const sint c = mine[k];
			CornerTileSet r = other.Corners[theirs[k]];
			r.Rotation = (r.Rotation - tile.voisinRotation[i]) & 3;
			// The first visited neighbour to reach a corner replaces the tile's own set there. A
			// later one that differs is a dispute, which the higher set wins.
			if (!seen[c])
			{
				if (r != step.Corner[c])
				{
					step.Corner[c] = r;
					step.Changed[c] = true;
					changed = true;
				}
				seen[c] = true;
			}
			else if (r != step.Corner[c])
			{
				// Tested before the comparison below, as operator< asserts on a half turn within
				// one set.
				if (r.Rotation == ((step.Corner[c].Rotation + 2) & 3))
					return false;
				const bool theyWin = step.Corner[c] < r;
				if (theyWin)
					step.Corner[c] = r;
				step.Disagreements[c]++;
				// Corner c joins edges c - 1 and c. At i = 2 and k = 0 the corner is 2: if this
				// neighbour wins, the loser lies across edge 1, otherwise across edge 2.
				if (k == 0)
					step.LosingEdge[c] = theyWin ? ((i - 1) & 3) : i;
				else
					step.LosingEdge[c] = theyWin ? ((i + 1) & 3) : i;
				changed = true;
			}
		}
	}

	bool locked = isLocked(tile);

	// A quarter of a large tile stays as it is only while its group is whole.
	const sint tileCase = step.Desc.getCase();
	const bool inLargeTile = tileCase != 0 && !tile.frozen;
	const sint quarter = tileCase - 1;
	const sint rotation0 = step.Desc.Layers[0].Rotate & 3;
	if (inLargeTile)
	{
		kvassertAs(quarter >= 0, "nCase>=0");
		kvassertAs(quarter < 4, "nCase<4");
		// The two adjoining quarters and the cases they must hold. Quarter 0 at rotation 0 expects
		// case 2 across edge 1 and case 4 across edge 2.
		const sint edges[2] = {(quarter + rotation0 + 1) & 3, (quarter + rotation0 + 2) & 3};
		const sint cases[2] = {((quarter + 1) & 3) + 1, ((quarter - 1) & 3) + 1};
		for (sint k = 0; k < 2; k++)
		{
			const EPM_PaintTile *member = tile.voisins[edges[k]];
			if (!member)
			{
				changed = true;
				continue;
			}
			const CPatchTileDesc desc = readDesc(*member, objects, landscape);
			if (desc.LayerCount == 0 || desc.getCase() != cases[k] || desc.Layers[0].Tile != step.Desc.Layers[0].Tile ||
			    desc.Layers[0].Rotate != step.Desc.Layers[0].Rotate)
				changed = true;
			// Rebuilding this quarter breaks up the large tile and forces the adjoining quarters
			// to be rebuilt too, so a lock on one of them holds this one as well.
			if (isLocked(*member))
				locked = true;
		}
	}

	// Two diagonal corners of one set between two other sets cannot be drawn.
	const CornerTileSet *c = step.Corner;
	// The test also fails when the other two corners are equal, as in 1, 4, 1, 4; three equal
	// corners pass.
	if (c[0] == c[2] && c[2] != c[1] && c[2] != c[3])
		return false;
	if (c[1] == c[3] && c[3] != c[2] && c[3] != c[0])
		return false;

	for (sint e = 0; e < 4; e++)
	{
		const EPM_PaintTile *neighbor = tile.voisins[e];
		if (!neighbor || step.Changed[e] || step.Changed[(e + 1) & 3] ||
		    readDesc(*neighbor, objects, landscape).LayerCount == 0)
			step.Consistent[e] = false;
	}

	// Comes before the lock test, so a locked or frozen tile that already fits does not fail the
	// put. An unchanged tile with several layers goes on and is redrawn.
	if (!changed && step.Desc.LayerCount == 1)
		return true;
	if (tile.frozen || locked)
		return false;

	for (sint v = 0; v < 4; v++)
	{
		kvassertAs(step.Corner[v].TileSet != -1, "nCorner[v].TileSet!=-1");
		bool listed = false;
		for (const CornerTileSet &layer : step.Layers)
		{
			if (layer == step.Corner[v])
				listed = true;
			else if (layer.TileSet == step.Corner[v].TileSet && ((layer.Rotation - step.Corner[v].Rotation) & 3) == 2)
				return false;
		}
		if (!listed)
			step.Layers.push_back(step.Corner[v]);
	}
	// Opposite rotations were rejected above, so one set can appear with at most two rotations, a
	// quarter turn apart. This keeps the cyclic order usable for sorting.
	std::stable_sort(step.Layers.begin(), step.Layers.end());
	if (step.Layers.size() > 3)
		return false;

	// The lowest set is a full tile; a tile of that set keeps its variant group where one yields a tile.
	CPatchTileDesc::CLayer layers[3];
	const CornerTileSet &lowest = step.Layers[0];
	uint32 unusedCounter = 0;
	sint full = -1;
	if (step.Desc.LayerCount == 1 && isBankTile(bank, step.Desc.Layers[0].Tile) &&
	    bank._TileXRef[step.Desc.Layers[0].Tile].TileSet == lowest.TileSet)
	{
		const uint32 flags = bank._TileVector[step.Desc.Layers[0].Tile]._Flags;
		// Group 1 is bit 4 and group 12 is bit 15. The first flagged group that yields a tile
		// wins; otherwise group 0 is tried below.
		for (sint group = 1; group <= 12 && full < 0; group++)
			if (flags & (1u << (3 + group)))
				full = chooseTile(lowest.TileSet, false, false, group, bank, unusedCounter);
	}
	if (full < 0)
		full = chooseTile(lowest.TileSet, false, false, 0, bank, unusedCounter);
	// A set with no small tile has nothing to lay below the transitions.
	if (full < 0)
		return false;
	layers[0] = {uint16(full), uint8(lowest.Rotation)};
	// Each layer here has a corner of its own set, which it covers, and leaves the lowest set's
	// corner bare, so its borders are never uniform all round.
	for (size_t k = 1; k < step.Layers.size(); k++)
	{
		sint borders[4];
		if (!step.layerBorders(step.Layers[k], borders))
			return false;
		const sint transition = lookupTransition(step.Layers[k].TileSet, step.Layers[k].Rotation, borders, bank);
		if (transition < 0)
		{
			showIncompatibleBank();
			return false;
		}
		layers[k] = {uint16(transition), uint8(step.Layers[k].Rotation)};
	}

	CPatchTileDesc written;
	setDescriptor(written, sint(step.Layers.size()), 0, step.Desc.getDisplaceIndex(), layers[0], layers[1], layers[2]);
	// Written before the spread, because the neighbours read this tile's new corners and borders
	// back from its stored descriptor.
	setTile(tile.Mesh, tile.tileIndex, written, objects, landscape, changeSet, &rollbackList, true, false);

	if (inLargeTile)
	{
		// Edges h + 1 and h + 2 lead to the adjoining quarters; quarter 2 at rotation 3 gives h =
		// 1 and edges 2 and 3. This waits until after layerBorders, since halfBorder reads the
		// same flags to decide whether it may copy a border.
		const sint h = (rotation0 + quarter) & 3;
		step.Consistent[(h + 1) & 3] = false;
		step.Consistent[(h + 2) & 3] = false;
	}

	if (changed || force)
		for (sint e = 0; e < 4; e++)
		{
			EPM_PaintTile *neighbor = tile.voisins[e];
			if (!neighbor || visited.count(neighbor))
				continue;
			// Goes on only where a shared corner changed or the border is not known to match. The
			// recursion ends because each tile it rebuilds is visited once per put, so the visited
			// set must start empty for every put.
			if (step.Changed[e] || step.Changed[(e + 1) & 3] || !step.Consistent[e])
				if (!propagateTile(*neighbor, (rotation + tile.voisinRotation[e]) & 3, tileSet, visited, bank, objects,
				                   landscape, changeSet, rollbackList, false))
					return false;
		}
	return true;
}

} // namespace KV3D
