/*
 * Gives the tile layers of a landscape's patches a state, straight or crossed, that stays
 * consistent along runs of matching tiles across patch borders. build clears one word per tile,
 * marks the tiles on edges that lie on the zone grid, then spreads those states to neighbours of
 * the same tile set and orientation. A second sweep starts from the layers still unset, as
 * straight. Marking must be complete before spreading, because a run can enter other patches. Sets
 * with _NoRotation are marked by a rule of their own.
 */
#include "kiv/3d/landscape/zone_symmetrisation.h"

#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

#include <cmath>
#include <optional>

namespace KV3D
{

namespace
{

constexpr const char *InvalidTileMessage = "CZoneSymmetrisation::propagateTileState: Invalid tile index";

/// The set of a tile, or nothing for a tile the bank does not hold or that no set lists.
std::optional<sint> tileSetOf(const CTerrainTileBank &bank, uint16 tile)
{
	if (tile >= bank.getTileCount())
		return std::nullopt;
	const sint set = bank._TileXRef[tile].TileSet;
	// A set number outside the set list counts as no set, so callers can index _TileSetVector with
	// the result.
	if (set < 0 || set >= bank.getTileSetCount())
		return std::nullopt;
	return set;
}

/// The tiles along an edge of a patch, from the edge's first corner.
template <class F>
void forTilesAlongEdge(const CPatchDesc &desc, uint edge, F &&visit)
{
	const uint os = desc.OrderS, ot = desc.OrderT;
	// Edge 0 is s = 0, edge 1 the last t, edge 2 the last s and edge 3 is t = 0. The loop variable
	// rises on edges 2 and 3 too, which is enough for marking, as the tiles of an edge get the
	// same state.
	switch (edge)
	{
	case 0:
		for (uint t = 0; t < ot; ++t)
			visit(0u, t);
		break;
	case 1:
		for (uint s = 0; s < os; ++s)
			visit(s, ot - 1);
		break;
	case 2:
		for (uint t = 0; t < ot; ++t)
			visit(os - 1, t);
		break;
	default:
		for (uint s = 0; s < os; ++s)
			visit(s, 0u);
		break;
	}
}

enum class TEdgeClass
{
	None,
	X,
	Y
};

/// Classifies the four edges of a patch against the world grid of zones: an x edge has both corners on one grid
/// line of constant x, a y edge on one of constant y. False for an edge that is both.
bool classifyEdges(const CPatchDesc &desc, float snapCell, float weldThreshold, const CMatrix &toOriginalSpace,
                   TEdgeClass classes[4])
{
	std::optional<sint> gridX[4], gridY[4];
	for (uint i = 0; i < 4; ++i)
	{
		const CVector p = toOriginalSpace * desc.Patch.Vertices[i];
		// A grid line's index is floor((c + 0.5) / snapCell), so -snapCell and 0 lie on different lines.
		const auto index = [&](float c) -> std::optional<sint>
		{
			if (!CZoneSymmetrisation::snapToGrid(c, snapCell, weldThreshold))
				return std::nullopt;
			// c is a copy, so the patch's vertex stays unsnapped. The added half also absorbs
			// rounding: with a cell of 160, 319.9999 gives floor(320.4999 / 160) = 2, not 1.
			return sint(std::floor((c + 0.5f) / snapCell));
		};
		gridX[i] = index(p.x);
		gridY[i] = index(p.y);
	}
	for (uint i = 0; i < 4; ++i)
	{
		classes[i] = TEdgeClass::None;
		const uint j = (i + 1) & 3;
		// Without its first corner on a grid line, the edge can be of neither class.
		if (!gridX[i] && !gridY[i])
			continue;
		const bool xEdge = gridX[i] && gridX[j] && *gridX[i] == *gridX[j];
		const bool yEdge = gridY[i] && gridY[j] && *gridY[i] == *gridY[j];
		// Both at once means that the two corners fell on the same grid crossing, which leaves the
		// edge no direction.
		if (xEdge && yEdge)
			return false;
		classes[i] = xEdge ? TEdgeClass::X : yEdge ? TEdgeClass::Y : TEdgeClass::None;
	}
	return true;
}

CZoneSymmetrisation::TState flipped(sint state)
{
	return state == CZoneSymmetrisation::StateStraight ? CZoneSymmetrisation::StateCrossed
	                                                   : CZoneSymmetrisation::StateStraight;
}

/// One step of a run.
struct CPropagationNode
{
	// Tile coordinates and patch numbers are kept in 16 bits, so they must stay below 65536.
	uint16 S = 0;
	uint16 T = 0;
	uint16 Patch = 0;
	/// The next edge to explore.
	uint8 Edge = 0;
	/// The orientation the run's tiles have in this patch.
	uint8 Rotate = 0;
	// Relative to the axes of Patch, so it can change when the run enters another patch.
	sint State = 0;
};

} // namespace

// A slot is two bits wide and starts at bit 2 * layer, so layer 2 is read from bits 4 and 5. The
// border marks have slots of their own in the same word.
CZoneSymmetrisation::TState CZoneSymmetrisation::readTileState(uint patch, uint tile, uint layer) const
{
	kvassertAs(layer < 5, "layer<5");
	return TState((_TilesLayers[patch][tile] >> (2 * (layer % SlotCount))) & 3);
}

void CZoneSymmetrisation::writeTileState(uint patch, uint tile, uint layer, TState state)
{
	kvassertAs(layer < 5, "layer<5");
	uint16 &word = _TilesLayers[patch][tile];
	const uint shift = 2 * (layer % SlotCount);
	// The two bits are cleared first, and the other slots and the corner flag keep their values.
	// For layer 1 the shift is 2 and the cleared mask is 0xC.
	word = static_cast<uint16>((word & ~(3u << shift)) | ((uint(state) & 3) << shift));
}

// Bit 10 lies just above the five two-bit slots, so writing a slot leaves it alone.
bool CZoneSymmetrisation::isOrientedCorner(uint patch, uint tile) const
{
	return (_TilesLayers[patch][tile] >> 10) & 1;
}

void CZoneSymmetrisation::setOrientedCorner(uint patch, uint tile, bool corner)
{
	uint16 &word = _TilesLayers[patch][tile];
	word = static_cast<uint16>(corner ? (word | 0x400u) : (word & ~0x400u));
}

// Moves value onto a grid line within weldThreshold, or returns false and leaves it as it is.
// snapCell must be above zero. With a cell of 160 and a threshold of 1, 159.5 has floor 0 and
// remainder 159.5; it misses the lower test, passes the upper one and becomes 160.
bool CZoneSymmetrisation::snapToGrid(float &value, float snapCell, float weldThreshold)
{
	const float _floor = snapCell * std::floor(value / snapCell);
	kvassertAs(_floor <= value, "_floor<=value");
	const float d = value - _floor;
	if (d <= weldThreshold)
	{
		value = _floor;
		return true;
	}
	if (snapCell - d <= weldThreshold)
	{
		value = _floor + snapCell;
		return true;
	}
	return false;
}

// Finds one state for the patch's grid edges and writes it to their tiles. On false, no tile has
// been written and state is untouched. True with StateUnset means that no edge lies on the grid.
bool CZoneSymmetrisation::markBorderState(const CPatchDesc &patchDesc, uint patch, float snapCell, float weldThreshold,
                                          TState &state, const CMatrix &toOriginalSpace, const CTerrainTileBank &bank)
{
	TEdgeClass classes[4];
	if (!classifyEdges(patchDesc, snapCell, weldThreshold, toOriginalSpace, classes))
		return false;
	TState edgeStates[4] = {};
	bool straight = false, crossed = false;
	for (uint i = 0; i < 4; ++i)
	{
		if (classes[i] == TEdgeClass::None)
			continue;
		const bool even = (i & 1) == 0;
		// An x edge with an even number or a y edge with an odd one is straight; the other
		// pairings are crossed. Edge 0 on x and edge 1 on y agree on straight, but with both on x
		// they give one of each and the patch fails.
		edgeStates[i] = (classes[i] == TEdgeClass::X) == even ? StateStraight : StateCrossed;
		(edgeStates[i] == StateStraight ? straight : crossed) = true;
	}
	if (straight && crossed)
		return false;
	state = straight ? StateStraight : crossed ? StateCrossed : StateUnset;
	if (state == StateUnset)
		return true;

	for (uint i = 0; i < 4; ++i)
	{
		if (classes[i] == TEdgeClass::None)
			continue;
		forTilesAlongEdge(patchDesc, i,
		                  [&](uint s, uint t)
		                  {
			                  const uint tile = s + t * patchDesc.OrderS;
			                  writeTileState(patch, tile, BorderSlot, state);
			                  for (uint l = 0; l < 3; ++l)
			                  {
				                  const uint16 id = patchDesc.Tiles[tile].TilesId[l];
				                  const std::optional<sint> set = tileSetOf(bank, id);
				                  // Layers of _NoRotation sets are left to
				                  // markOrientedBorderState, so the two functions never write the
				                  // same layer slot.
				                  if (id != CPatchTileCell::NoTile && set && !bank._TileSetVector[*set]._NoRotation)
					                  writeTileState(patch, tile, l, state);
			                  }
		                  });
	}
	return true;
}

// For _NoRotation sets the state follows the edge number alone: straight on even edges, crossed on
// odd ones, whether they lie on x or y. A patch that markBorderState rejects for mixed states can
// therefore pass here.
bool CZoneSymmetrisation::markOrientedBorderState(const CPatchDesc &patchDesc, uint patch, float snapCell,
                                                  float weldThreshold, const CMatrix &toOriginalSpace,
                                                  const CTerrainTileBank &bank)
{
	TEdgeClass classes[4];
	if (!classifyEdges(patchDesc, snapCell, weldThreshold, toOriginalSpace, classes))
		return false;
	for (uint i = 0; i < 4; ++i)
	{
		if (classes[i] == TEdgeClass::None)
			continue;
		const TState state = (i & 1) == 0 ? StateStraight : StateCrossed;
		forTilesAlongEdge(patchDesc, i,
		                  [&](uint s, uint t)
		                  {
			                  const uint tile = s + t * patchDesc.OrderS;
			                  writeTileState(patch, tile, OrientedBorderSlot, state);
			                  for (uint l = 0; l < 3; ++l)
			                  {
				                  const uint16 id = patchDesc.Tiles[tile].TilesId[l];
				                  const std::optional<sint> set = tileSetOf(bank, id);
				                  if (id != CPatchTileCell::NoTile && set && bank._TileSetVector[*set]._NoRotation)
					                  writeTileState(patch, tile, l, state);
			                  }
		                  });
	}
	const uint os = patchDesc.OrderS, ot = patchDesc.OrderT;
	// Entry j is the tile shared by edges j and j + 1. If both are marked, it received both states
	// and kept the later one, so the flag tells propagation not to rely on it. In a 4 by 4 patch
	// the entries are 12, 15, 3 and 0.
	const uint cornerTiles[4] = {(ot - 1) * os, (os - 1) + (ot - 1) * os, os - 1, 0};
	for (uint j = 0; j < 4; ++j)
		if (classes[j] != TEdgeClass::None && classes[(j + 1) & 3] != TEdgeClass::None)
			setOrientedCorner(patch, cornerTiles[j], true);
	return true;
}

// Flood fills from the layers of one tile: from those that have a state or, with forceStraight,
// from unset ones, which become straight first. A step goes only onto an unset layer and sets it
// at once, so rings of tiles come to an end. When a tile without a set makes it return false, the
// states written so far remain.
bool CZoneSymmetrisation::propagateTileState(uint patch, uint s, uint t, const std::vector<CPatchDesc> &patchInfo,
                                             const CTerrainTileBank &bank, bool forceStraight)
{
	const CPatchDesc &start = patchInfo[patch];
	const uint startTile = s + t * start.OrderS;
	for (uint layer = 0; layer < 3; ++layer)
	{
		const uint16 id = start.Tiles[startTile].TilesId[layer];
		if (id == CPatchTileCell::NoTile)
			continue;
		const std::optional<sint> referenceSet = tileSetOf(bank, id);
		if (!referenceSet)
		{
			kvwarning("%s", InvalidTileMessage);
			return false;
		}
		const bool oriented = bank._TileSetVector[*referenceSet]._NoRotation;
		// A flagged corner has no single state for an oriented set, so a run neither starts there
		// nor, further down, passes through it.
		if (oriented && isOrientedCorner(patch, startTile))
			continue;

		sint state = readTileState(patch, startTile, layer);
		if (forceStraight)
		{
			if (state != StateUnset)
				continue;
			writeTileState(patch, startTile, layer, StateStraight);
			state = StateStraight;
		}
		else if (state == StateUnset)
			continue;

		// Depth first with an explicit stack: runs may cross many patches.
		std::vector<CPropagationNode> stack;
		stack.push_back(
		    {uint16(s), uint16(t), uint16(patch), 0, start.Tiles[startTile].getLayerOrientation(layer), state});
		while (!stack.empty())
		{
			CPropagationNode currentNode = stack.back();
			stack.pop_back();
			while (currentNode.Edge < 4)
			{
				const CPatchDesc &here = patchInfo[currentNode.Patch];
				CPropagationNode neighborNode = currentNode;
				neighborNode.Edge = 0;
				sint ns = currentNode.S, nt = currentNode.T;
				switch (currentNode.Edge)
				{
				case 0: --ns; break;
				case 1: ++nt; break;
				case 2: ++ns; break;
				default: --nt; break;
				}

				bool givenUp = false;
				if (ns < 0 || nt < 0 || ns >= here.OrderS || nt >= here.OrderT)
				{
					const uint edge = currentNode.Edge;
					// The position counts from the edge's first corner, and edges 2 and 3 run
					// against t and s. With OrderS 4, a tile at S 1 on edge 3 has position 4 - 1 -
					// 1 = 2.
					const sint position = edge == 0   ? currentNode.T
					                      : edge == 1 ? currentNode.S
					                      : edge == 2 ? here.OrderT - currentNode.T - 1
					                                  : here.OrderS - currentNode.S - 1;
					uint patchOut = 0;
					sint sOut = 0, tOut = 0;
					givenUp =
					    !CPatchDesc::tileAcrossEdge(currentNode.Patch, edge, position, patchOut, sOut, tOut, patchInfo);
					if (!givenUp)
					{
						neighborNode.Patch = uint16(patchOut);
						kvassertAs(patchOut != currentNode.Patch, "patchOut != currentNode.Patch");
						kvassertAs(sOut >= 0, "sOut >= 0");
						kvassertAs(tOut >= 0, "tOut >= 0");
						kvassertAs(sOut < patchInfo[neighborNode.Patch].OrderS,
						           "sOut < patchInfo[neighborNode.Patch].OrderS");
						kvassertAs(tOut < patchInfo[neighborNode.Patch].OrderT,
						           "tOut < patchInfo[neighborNode.Patch].OrderT");
						givenUp = patchOut == currentNode.Patch;
					}
					if (!givenUp)
					{
						const CPatchEdgeBind &neighborBindInfo = here.BindEdges[edge];
						uint edgePatch = 0;
						// An edge can be bound to several patches; the index of the one reached
						// tells which of its edges meets this one.
						while (edgePatch < 4 && neighborBindInfo.Next[edgePatch] != patchOut)
							++edgePatch;
						kvassertAs(edgePatch < (uint)neighborBindInfo.NPatchs,
						           "edgePatch<(uint)neighborBindInfo.NPatchs");
						givenUp = edgePatch >= 4 || edgePatch >= neighborBindInfo.NPatchs;
						if (!givenUp)
						{
							neighborNode.Patch = uint16(patchOut);
							ns = sOut, nt = tOut;
							// Turns the orientation by the angle between the two patches, modulo
							// 4. Edge 2 meeting edge 0 gives 0 + Rotate - 2 - 2, which is no turn;
							// edge 2 meeting edge 1 gives Rotate + 1.
							neighborNode.Rotate = static_cast<uint8>(
							    (neighborBindInfo.Edge[edgePatch] + currentNode.Rotate - edge - 2) & 3);
							// An odd number of quarter turns swaps the s and t directions, so
							// straight here is crossed there.
							if ((neighborNode.Rotate ^ currentNode.Rotate) & 1)
								neighborNode.State = flipped(neighborNode.State);
						}
					}
				}

				sint continuation = -1;
				if (!givenUp)
				{
					neighborNode.S = uint16(ns);
					neighborNode.T = uint16(nt);
					const CPatchDesc &there = patchInfo[neighborNode.Patch];
					const uint tile = uint(ns) + uint(nt) * there.OrderS;
					for (uint l = 0; l < 3 && continuation < 0; ++l)
					{
						const uint16 other = there.Tiles[tile].TilesId[l];
						if (other == CPatchTileCell::NoTile)
							continue;
						const std::optional<sint> set = tileSetOf(bank, other);
						if (!set)
						{
							kvwarning("%s", InvalidTileMessage);
							return false;
						}
						if (*set == *referenceSet && there.Tiles[tile].getLayerOrientation(l) == neighborNode.Rotate)
							continuation = sint(l);
					}
					if (oriented && isOrientedCorner(neighborNode.Patch, tile))
						continuation = -1;
					if (continuation >= 0)
					{
						const sint existing = readTileState(neighborNode.Patch, tile, uint(continuation));
						if (existing != StateUnset)
						{
							// A conflict is only logged: the earlier state stays, the run does not
							// go on there, and the call can still return true.
							if (existing != neighborNode.State)
								kvwarning("CZoneSymmetrisation::propagateTileState: error, find same iso surfaces "
								          "with different state.");
						}
						else
						{
							writeTileState(neighborNode.Patch, tile, uint(continuation), TState(neighborNode.State));
							if (currentNode.Edge < 3)
							{
								// Keeps this tile with its next edge for later, before going
								// deeper. After edge 3 there is nothing to come back for.
								CPropagationNode resume = currentNode;
								++resume.Edge;
								stack.push_back(resume);
							}
							currentNode = neighborNode;
							continue;
						}
					}
				}
				++currentNode.Edge;
			}
		}
	}
	return true;
}

// Returns true only with an empty report. An invalid patch is reported without stopping the work,
// while a failed propagation ends it at once.
bool CZoneSymmetrisation::build(const std::vector<CPatchDesc> &patchInfo, float snapCell, float weldThreshold,
                                const CTerrainTileBank &bank, std::vector<std::string> &errorReport,
                                const CMatrix &toOriginalSpace)
{
	errorReport.clear();
	_TilesLayers.assign(patchInfo.size(), {});
	for (size_t i = 0; i < patchInfo.size(); ++i)
		_TilesLayers[i].assign(size_t(patchInfo[i].OrderS) * patchInfo[i].OrderT, 0);

	for (uint i = 0; i < patchInfo.size(); ++i)
	{
		TState state = StateUnset;
		const bool border = markBorderState(patchInfo[i], i, snapCell, weldThreshold, state, toOriginalSpace, bank);
		const bool oriented = markOrientedBorderState(patchInfo[i], i, snapCell, weldThreshold, toOriginalSpace, bank);
		// The degree sign of the Latin-1 code page, as the report has always shown it.
		const std::string line = "Patch n\xB0" + std::to_string(i) + " is invalid";
		// An edge that classifyEdges rejects fails both markings, so the line appears twice; mixed
		// states fail only the first.
		if (!border)
			errorReport.push_back(line);
		if (!oriented)
			errorReport.push_back(line);
	}

	// Border states spread first, as far as they reach. If unset tiles were made straight earlier,
	// a border run could meet them with the other state.
	for (const bool forceStraight : {false, true})
		for (uint i = 0; i < patchInfo.size(); ++i)
			for (uint t = 0; t < patchInfo[i].OrderT; ++t)
				for (uint s = 0; s < patchInfo[i].OrderS; ++s)
					if (!propagateTileState(i, s, t, patchInfo, bank, forceStraight))
					{
						errorReport.push_back("Error during propagation. Topology invalid.");
						return false;
					}
	return errorReport.empty();
}

} // namespace KV3D
