/*
 * Files the segments of sub-chains in a flat grid of square cells, so that a box query finds the
 * nearby sub-chains and the part of them to test. build first gathers a list per cell, then
 * flattens the lists into one block of 16-bit values; _Cells points into that block, with null for
 * an empty cell. select merges the records of the cells under a box into the workspace, relying on
 * a LookUp table that is all Free on entry and is put back so on exit.
 */
#include "kiv/collision/chain_grid.h"

#include "kiv/collision/chain.h"
#include "kiv/collision/collision_workspace.h"
#include "kiv/misc/aabbox.h"

#include <algorithm>
#include <cmath>

namespace KVCOLL
{

namespace
{

constexpr float Widening = 0.001f;

/// A cell coordinate held within +-1e9 before the cast, so that a box past the integers still spans the grid.
sint32 toCell(float cells)
{
	constexpr float Limit = 1e9f;
	// NaN has to be caught first, since clamp would pass it on to the cast. The limit also leaves
	// room for subtracting an origin: 1e9 - (-1e9) still fits in 32 bits.
	return cells != cells ? 0 : static_cast<sint32>(std::clamp(cells, -Limit, Limit));
}

sint32 floorCell(float metres)
{
	return toCell(std::floor(metres / CChainGrid::CellSize));
}

sint32 ceilCell(float metres)
{
	return toCell(std::ceil(metres / CChainGrid::CellSize));
}

} // namespace

CChainGrid::CChainGrid(const CChainGrid &other)
{
	copyFrom(other);
}

CChainGrid &CChainGrid::operator=(const CChainGrid &other)
{
	// Copying onto itself would replace the block before its values were read.
	if (this != &other)
		copyFrom(other);
	return *this;
}

void CChainGrid::copyFrom(const CChainGrid &other)
{
	_Width = other._Width;
	_Height = other._Height;
	_OriginX = other._OriginX;
	_OriginY = other._OriginY;
	_BlockBytes = other._BlockBytes;
	const size_t values = static_cast<size_t>(_BlockBytes) / sizeof(uint16);
	_Block = values ? std::make_unique<uint16[]>(values) : nullptr;
	std::copy_n(other._Block.get(), values, _Block.get());
	_Cells.assign(other._Cells.size(), nullptr);
	// The cell pointers aim into the other grid's block, so they are carried over as offsets into
	// the new one.
	for (size_t c = 0; c < _Cells.size(); ++c)
		if (other._Cells[c])
			_Cells[c] = _Block.get() + (other._Cells[c] - other._Block.get());
}

// The range is relative to the grid origin and half-open: X1 and Y1 are one past the last cell.
CChainGrid::CRange CChainGrid::getCellRange(const CVector &min, const CVector &max) const
{
	CRange r{floorCell(min.x) - _OriginX, floorCell(min.y) - _OriginY, ceilCell(max.x) - _OriginX,
	         ceilCell(max.y) - _OriginY};
	// A box lying on a cell line has equal floor and ceiling, which would select nothing. It takes
	// the cells on both sides instead: 4 to 4 becomes 3 to 5.
	if (r.X0 == r.X1)
		--r.X0, ++r.X1;
	if (r.Y0 == r.Y1)
		--r.Y0, ++r.Y1;
	// Clamping comes last. A box beyond the grid ends up with its low bound at or above its high
	// bound, and loops over it do nothing.
	r.X0 = std::max(r.X0, 0);
	r.Y0 = std::max(r.Y0, 0);
	r.X1 = std::min(r.X1, _Width);
	r.Y1 = std::min(r.Y1, _Height);
	return r;
}

void CChainGrid::build(const std::vector<CSubChain> &subChains)
{
	_Cells.clear();
	_Block.reset();
	_BlockBytes = 0;
	_Width = _Height = _OriginX = _OriginY = 0;

	const auto first =
	    std::find_if(subChains.begin(), subChains.end(), [](const CSubChain &s) { return !s._Points.empty(); });
	if (first == subChains.end())
		return;
	// Seeded with a real point, so that the box does not stretch to the world origin.
	CAxisBox box(first->_Points.front().unpack(), CVector());
	for (const CSubChain &sub : subChains)
		for (const CPackedPoint &p : sub._Points)
			box.extend(p.unpack());

	const CVector lo = box.getMin(), hi = box.getMax();
	_OriginX = floorCell(lo.x);
	_OriginY = floorCell(lo.y);
	// Chains that all lie on one cell line still get a row (or a column) of cells to be filed in.
	_Width = std::max(ceilCell(hi.x) - _OriginX, 1);
	_Height = std::max(ceilCell(hi.y) - _OriginY, 1);
	const size_t cellCount = static_cast<size_t>(_Width) * static_cast<size_t>(_Height);
	_Cells.assign(cellCount, nullptr);
	std::vector<std::vector<CRecord>> lists(cellCount);

	for (size_t i = 0; i < subChains.size(); ++i)
	{
		const auto &points = subChains[i]._Points;
		for (size_t j = 0; j + 1 < points.size(); ++j)
		{
			const CVector a = points[j].unpack(), b = points[j + 1].unpack();
			CVector segMin(std::min(a.x, b.x), std::min(a.y, b.y), 0.f);
			CVector segMax(std::max(a.x, b.x), std::max(a.y, b.y), 0.f);
			// A segment along an axis still lies in the cells on both sides of its line.
			if (segMin.x == segMax.x)
				segMin.x -= Widening, segMax.x += Widening;
			if (segMin.y == segMax.y)
				segMin.y -= Widening, segMax.y += Widening;
			const CRange r = getCellRange(segMin, segMax);
			for (sint32 y = r.Y0; y < r.Y1; ++y)
				for (sint32 x = r.X0; x < r.X1; ++x)
				{
					auto &list = lists[static_cast<size_t>(x + y * _Width)];
					auto found =
					    std::find_if(list.begin(), list.end(),
					                 [i](const CRecord &rec) { return rec.SubChain == static_cast<uint16>(i); });
					// A sub-chain has one record per cell, spanning all its segments there.
					// Segments 3 and 7 in one cell give First 3 and End 8, so 4 to 6 are covered
					// too, even if they run outside the cell.
					if (found != list.end())
					{
						found->First = std::min<uint16>(found->First, static_cast<uint16>(j));
						found->End = std::max<uint16>(found->End, static_cast<uint16>(j + 1));
					}
					else
						list.push_back({static_cast<uint16>(i), static_cast<uint16>(j), static_cast<uint16>(j + 1)});
				}
		}
	}

	// A used cell takes its record count followed by three values per record: two records need 7
	// values.
	size_t values = 0;
	for (const auto &list : lists)
		if (!list.empty())
			values += 1 + 3 * list.size();
	_BlockBytes = static_cast<sint32>(values * sizeof(uint16));
	_Block = values ? std::make_unique<uint16[]>(values) : nullptr;
	uint16 *place = _Block.get();
	for (size_t c = 0; c < cellCount; ++c)
	{
		if (lists[c].empty())
			continue;
		_Cells[c] = place;
		*place++ = static_cast<uint16>(lists[c].size());
		for (const CRecord &rec : lists[c])
		{
			*place++ = rec.SubChain;
			*place++ = rec.First;
			*place++ = rec.End;
		}
	}
}

uint32 CChainGrid::select(const CAxisBox &box, CCollisionWorkspace &workspace) const
{
	auto &selection = workspace.ChainSelection;
	auto &lookUp = workspace.LookUp;
	selection.clear();
	const CRange r = getCellRange(box.getMin(), box.getMax());
	for (sint32 y = r.Y0; y < r.Y1; ++y)
		for (sint32 x = r.X0; x < r.X1; ++x)
		{
			const uint16 *list = _Cells[static_cast<size_t>(x + y * _Width)];
			if (!list)
				continue;
			for (const uint16 *rec = list + 1, *end = list + 1 + 3 * list[0]; rec != end; rec += 3)
			{
				// While the query runs, the slot holds the sub-chain's position in the selection,
				// so a second cell widens the entry instead of adding one: 2 to 4 and 6 to 9
				// become 2 to 9.
				uint16 &slot = lookUp[rec[0]];
				if (slot == CCollisionWorkspace::Free)
				{
					slot = static_cast<uint16>(selection.size());
					selection.push_back({rec[0], rec[1], rec[2]});
				}
				else
				{
					CChainSelection &sel = selection[slot];
					sel.First = std::min(sel.First, rec[1]);
					sel.End = std::max(sel.End, rec[2]);
				}
			}
		}
	// Resets just the slots that were used, which is cheaper than clearing the table. The next
	// query depends on it.
	for (const CChainSelection &sel : selection)
		lookUp[sel.SubChain] = CCollisionWorkspace::Free;
	return static_cast<uint32>(selection.size());
}

std::vector<CChainGrid::CRecord> CChainGrid::cellRecords(sint32 x, sint32 y) const
{
	std::vector<CRecord> records;
	const uint16 *list = cell(x, y);
	if (!list)
		return records;
	for (uint16 k = 0; k < list[0]; ++k)
		records.push_back({list[1 + 3 * k], list[2 + 3 * k], list[3 + 3 * k]});
	return records;
}

} // namespace KVCOLL
