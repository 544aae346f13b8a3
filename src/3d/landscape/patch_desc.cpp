// Mirroring and turning the patch descriptions of a zone, and the walk across their bound edges.
#include "kiv/3d/landscape/patch_desc.h"

#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

#include <string>
#include <utility>

namespace KV3D
{

namespace
{

// Edges 0 and 2 run along T, edges 1 and 3 along S.
uint edgeLength(const CPatchDesc &desc, uint edge)
{
	return (edge & 1) ? desc.OrderS : desc.OrderT;
}

/// The set of a tile, or -1 for a tile the bank does not hold or that no set lists.
sint tileSetOf(const CTerrainTileBank &bank, uint16 tile)
{
	return bank.getTileSetOf(tile);
}

// Mirrors the surface in S. Edges 0 and 2 trade places, so their tangents swap crosswise, while
// edges 1 and 3 stay and only have their own two tangents reversed.
void mirrorControlPoints(CCubicPatch &p)
{
	std::swap(p.Vertices[0], p.Vertices[3]);
	std::swap(p.Vertices[1], p.Vertices[2]);
	std::swap(p.Tangents[0], p.Tangents[5]);
	std::swap(p.Tangents[1], p.Tangents[4]);
	std::swap(p.Tangents[2], p.Tangents[3]);
	std::swap(p.Tangents[6], p.Tangents[7]);
	std::swap(p.Interiors[0], p.Interiors[3]);
	std::swap(p.Interiors[1], p.Interiors[2]);
}

void mirrorDescription(CPatchDesc &desc)
{
	mirrorControlPoints(desc.Patch);
	// Colours sit on the tile corners, so a row has one more entry than OrderS. With OrderS 4 the
	// swaps are 0 with 4 and 1 with 3, and 2 with itself.
	const uint row = desc.OrderS + 1u;
	for (uint t = 0; t <= desc.OrderT; ++t)
		for (uint i = 0; i <= desc.OrderS / 2u; ++i)
			std::swap(desc.TileColors[t * row + i], desc.TileColors[t * row + desc.OrderS - i]);
	// Bits 0 and 2 belong to the edges that trade places: flags 1 become 4, and the other bits
	// stay.
	const uint8 edge0 = desc.Flags & 1, edge2 = (desc.Flags >> 2) & 1;
	desc.Flags = static_cast<uint8>((desc.Flags & ~0x5u) | (edge2 << 0) | (edge0 << 2));
}

// Every patch of the zone has to be mirrored alike, because the edge numbers stored here refer to
// the neighbours' edges after their own mirroring.
void mirrorBindings(CPatchDesc &desc)
{
	std::swap(desc.BindEdges[0], desc.BindEdges[2]);
	std::swap(desc.BaseVertices[0], desc.BaseVertices[3]);
	std::swap(desc.BaseVertices[1], desc.BaseVertices[2]);
	for (CPatchEdgeBind &bind : desc.BindEdges)
	{
		// Mirroring reverses the direction along an edge, so the smaller neighbours on it are
		// listed in the opposite order.
		if (bind.NPatchs == CPatchEdgeBind::TwoSmaller || bind.NPatchs == CPatchEdgeBind::FourSmaller)
			for (uint i = 0; i < bind.NPatchs / 2u; ++i)
			{
				std::swap(bind.Next[i], bind.Next[bind.NPatchs - 1 - i]);
				std::swap(bind.Edge[i], bind.Edge[bind.NPatchs - 1 - i]);
			}
		// The neighbour's edges 0 and 2 have swapped as well: 0 becomes (0 - 2) & 3 = 2, and 2
		// becomes 0. Odd edges keep their number.
		for (uint i = 0; i < bind.usedSlots(); ++i)
			if ((bind.Edge[i] & 1) == 0)
				bind.Edge[i] = static_cast<uint8>((bind.Edge[i] - 2) & 3);
	}
}

// Rewrites tile ids, orientations and large tile quarters; cells change place only for the
// mirroring. On false the patches before the failing one are already rewritten.
bool transformTiles(std::vector<CPatchDesc> &patches, const CZoneSymmetrisation &zoneSymmetry,
                    const CTerrainTileBank &bank, bool symmetry, uint rotate)
{
	for (uint i = 0; i < patches.size(); ++i)
	{
		CPatchDesc &desc = patches[i];
		const uint os = desc.OrderS;
		// Results go to a copy, since a mirrored cell reads its source from the other end of the
		// row, which must still be unchanged.
		std::vector<CPatchTileCell> tiles = desc.Tiles;
		for (uint t = 0; t < desc.OrderT; ++t)
			for (uint s = 0; s < os; ++s)
			{
				// With four columns, column 0 reads from column 3. The tile states are looked up
				// by this source cell too.
				const uint srcS = symmetry ? os - 1 - s : s;
				const uint source = srcS + t * os;
				const CPatchTileCell &old = desc.Tiles[source];
				CPatchTileCell &cell = tiles[s + t * os];
				cell = old;
				for (uint l = 0; l < 3; ++l)
				{
					uint16 tile = cell.TilesId[l];
					if (tile == CPatchTileCell::NoTile)
						continue;
					uint8 orient = cell.getLayerOrientation(sint(l));
					const bool crossed =
					    symmetry && zoneSymmetry.readTileState(i, source, l) == CZoneSymmetrisation::StateCrossed;
					const sint set = tileSetOf(bank, tile);
					// Sets marked _NoRotation keep their tiles unturned. Otherwise the turn is
					// applied the opposite way: rotate 1 is passed on as 3.
					const uint r = set >= 0 && bank._TileSetVector[size_t(set)]._NoRotation ? 0 : rotate;
					if (set < 0 || !bank.getSymmetricalRotatedTile(tile, orient, symmetry, (0u - r) & 3, crossed))
					{
						kvwarning("Error getting symmetrical / rotated zone tile.");
						return false;
					}
					cell.TilesId[l] = tile;
					cell.setLayerOrientation(sint(l), orient);
				}

				bool is256 = false;
				uint8 quarter = 0;
				cell.getLargeTileInfo(is256, quarter);
				if (cell.TilesId[0] != CPatchTileCell::NoTile && is256)
				{
					const sint set = tileSetOf(bank, cell.TilesId[0]);
					const uint r2 = set >= 0 && bank._TileSetVector[size_t(set)]._NoRotation ? 0 : rotate;
					const bool crossed2 =
					    symmetry && zoneSymmetry.readTileState(i, source, 0) == CZoneSymmetrisation::StateCrossed;
					// Uses the orientation of the old cell, because that of layer 0 in the new
					// cell was already overwritten above.
					quarter = CTerrainTileBank::getSymmetricalRotatedQuarter(quarter, old.getLayerOrientation(0),
					                                                         symmetry, (0u - r2) & 3, crossed2);
					cell.setLargeTileInfo(true, quarter);
				}
			}
		desc.Tiles = std::move(tiles);
	}
	return true;
}

} // namespace

void CPatchDesc::setCornerSmoothFlag(uint corner, bool smooth)
{
	kvassertAs(corner <= 3, "corner<=3");
	const uint8 bit = static_cast<uint8>(1u << (corner & 3));
	CornerSmoothFlags = smooth ? (CornerSmoothFlags | bit) : (CornerSmoothFlags & ~bit);
}

// Finds the tile that touches the given one across a bound edge. It returns false for an edge
// without a usable binding or when lengths and bindings disagree; patchOut may have been written
// even then.
bool CPatchDesc::tileAcrossEdge(uint patch, uint edge, sint position, uint &patchOut, sint &sOut, sint &tOut,
                                const std::vector<CPatchDesc> &patchInfo)
{
	kvassertAs(edge < 4, "edge<4");
	if (edge >= 4 || patch >= patchInfo.size())
		return false;
	const CPatchDesc &desc = patchInfo[patch];
	const uint length = edgeLength(desc, edge);
	kvassertAs((uint)position < length, "(uint)position<length");
	if (position < 0 || uint(position) >= length)
		return false;
	const CPatchEdgeBind &bind = desc.BindEdges[edge];

	uint neighborEdge = 0;
	sint l = 0;
	if (bind.NPatchs == 1 || bind.NPatchs == 2 || bind.NPatchs == 4)
	{
		const uint seg = length / bind.NPatchs;
		if (seg == 0)
			return false;
		const uint k = uint(position) / seg;
		patchOut = bind.Next[k];
		neighborEdge = bind.Edge[k];
		// Two patches run along their shared edge in opposite directions, so the position is
		// counted from the far end. With length 8 and two neighbours, position 5 falls on
		// neighbour 1 at 4 - 1 - 1 = 2.
		l = sint(seg - uint(position) % seg - 1);
		if (neighborEdge > 3 || patchOut >= patchInfo.size() || edgeLength(patchInfo[patchOut], neighborEdge) != seg)
			return false;
	}
	else if (bind.NPatchs == CPatchEdgeBind::PartOfBigger)
	{
		patchOut = bind.Next[0];
		neighborEdge = bind.Edge[0];
		if (neighborEdge > 3 || patchOut >= patchInfo.size())
			return false;
		const CPatchEdgeBind &bigger = patchInfo[patchOut].BindEdges[neighborEdge];
		const uint neighborEdgeCount = bigger.NPatchs;
		if (neighborEdgeCount != 2 && neighborEdgeCount != 4)
			return false;
		const uint seg = edgeLength(patchInfo[patchOut], neighborEdge) / neighborEdgeCount;
		if (seg != length)
			return false;
		// The binding of the bigger edge is searched for this patch, as its slot there tells which
		// stretch of the edge it covers.
		uint neighborPosition = 0;
		while (neighborPosition < neighborEdgeCount && bigger.Next[neighborPosition] != patch)
			++neighborPosition;
		kvassertAs(neighborPosition != neighborEdgeCount, "neighborPosition!=neighborEdgeCount");
		if (neighborPosition == neighborEdgeCount)
			return false;
		// The same reversal within the slot: for segments of 4, slot 1 and position 1 give 8 - 1 -
		// 1 = 6.
		l = sint((neighborPosition + 1) * seg) - position - 1;
	}
	else
		return false;

	const CPatchDesc &neighbor = patchInfo[patchOut];
	// Turns the position along the edge into a tile. The edges go round the patch, so T rises on
	// edge 0 and falls on edge 2, and S rises on edge 1 and falls on edge 3.
	switch (neighborEdge)
	{
	case 0: sOut = 0, tOut = l; break;
	case 1: sOut = l, tOut = neighbor.OrderT - 1; break;
	case 2: sOut = neighbor.OrderS - 1, tOut = neighbor.OrderT - l - 1; break;
	default: sOut = neighbor.OrderS - l - 1, tOut = 0; break;
	}
	return true;
}

// Rotate counts quarter turns and affects only the tiles here, not the control points. After false
// the patches may be mirrored or partly rewritten, so they should not be used further.
bool CPatchDesc::applySymmetryRotation(std::vector<CPatchDesc> &patches, CZoneSymmetrisation &zoneSymmetry,
                                       const CTerrainTileBank &bank, bool symmetry, uint rotate, float snapCell,
                                       float weldThreshold, const CMatrix &toOriginalSpace)
{
	std::vector<std::string> errors;
	// Comes before the mirroring, because transformTiles looks up the tile states by the cells'
	// original positions.
	if (!zoneSymmetry.build(patches, snapCell, weldThreshold, bank, errors, toOriginalSpace))
		return false;
	if (symmetry)
	{
		for (CPatchDesc &desc : patches)
			mirrorDescription(desc);
		for (CPatchDesc &desc : patches)
			mirrorBindings(desc);
	}
	return transformTiles(patches, zoneSymmetry, bank, symmetry, rotate & 3);
}

} // namespace KV3D
