/// A flat grid of 4-metre cells over the sub-chains of a local retriever: each cell lists, for every sub-chain that
/// passes through it, the range of its segments inside. The finished lists lie in one block of 16-bit values, and an
/// empty cell is a null pointer, so a lookup reads one pointer and one short list. The grid owns the block.
#pragma once

#include "kiv/misc/aabbox.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <memory>
#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

class CCollisionWorkspace;
class CSubChain;

class CChainGrid
{
public:
	static constexpr float CellSize = 4.f;

	/// One sub-chain's segments [First, End) in a cell.
	struct CRecord
	{
		uint16 SubChain = 0;
		uint16 First = 0;
		uint16 End = 0;
	};

	/// A cell range, ends excluded.
	struct CRange
	{
		sint32 X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
	};

	CChainGrid() = default;
	CChainGrid(const CChainGrid &other);
	CChainGrid &operator=(const CChainGrid &other);

	/// Rebuilds the grid over the sub-chains; no sub-chain gives an empty grid. The grid has at least one cell each
	/// way.
	void build(const std::vector<CSubChain> &subChains);
	/// The cells a box (metres) covers; an empty range grows by one cell each way. Clamped to the grid.
	CRange getCellRange(const CVector &min, const CVector &max) const;
	/// Replaces the workspace's chain selection by the sub-chains in the box's cells, one record each with the union
	/// of their segment ranges there, and answers the record count. The look-up table is left at rest.
	uint32 select(const CAxisBox &box, CCollisionWorkspace &workspace) const;

	sint32 getWidth() const { return _Width; }
	sint32 getHeight() const { return _Height; }
	sint32 getOriginX() const { return _OriginX; }
	sint32 getOriginY() const { return _OriginY; }
	sint32 getBlockBytes() const { return _BlockBytes; }
	/// The records of cell (x, y), empty outside the grid.
	std::vector<CRecord> cellRecords(sint32 x, sint32 y) const;
	/// The raw cell list: count, then count records of three values; null for an empty cell or outside the grid.
	const uint16 *cell(sint32 x, sint32 y) const
	{
		if (x < 0 || y < 0 || x >= _Width || y >= _Height)
			return nullptr;
		return _Cells[static_cast<size_t>(x + y * _Width)];
	}

private:
	void copyFrom(const CChainGrid &other);

	std::vector<const uint16 *> _Cells;
	sint32 _Width = 0;
	sint32 _Height = 0;
	sint32 _OriginX = 0;
	sint32 _OriginY = 0;
	std::unique_ptr<uint16[]> _Block;
	sint32 _BlockBytes = 0;
};

} // namespace KVCOLL
