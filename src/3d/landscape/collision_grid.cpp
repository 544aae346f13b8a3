// The visual collision entities' grid of tiles: which tile of which cached patch block lies over each 2 x 2-unit
// cell of a 64-unit square that wraps around.
#include "kiv/3d/landscape/collision_grid.h"

#include "kiv/3d/landscape/patch_block.h"
#include "kiv/3d/landscape/visual_collision.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <cmath>

namespace KV3D
{

namespace
{

constexpr uint32 CellMask = KV_COLGRID_SIZE - 1;

/// floor(x) as an integer, clamped first so that a position far off (or not a number, from a damaged zone) still
/// converts to a defined value.
sint32 floorToInt(double x)
{
	const double f = std::floor(x);
	if (!(f >= -2147483648.0))
		return f != f ? 0 : -2147483647 - 1;
	return f > 2147483647.0 ? 2147483647 : sint32(f);
}

/// The cells from first to last inclusive, wrapped; every cell once when the range is as wide as the grid.
void wrappedRange(sint32 first, sint32 last, sint32 &start, sint32 &end)
{
	if (sint64(last) - sint64(first) + 1 >= sint64(KV_COLGRID_SIZE))
	{
		start = 0;
		end = KV_COLGRID_SIZE - 1;
		return;
	}
	start = first & sint32(CellMask);
	end = last & sint32(CellMask);
	if (end < start)
		end += KV_COLGRID_SIZE;
}

} // namespace

CTerrainCollisionGrid::~CTerrainCollisionGrid()
{
	emptyCells();
}

void CTerrainCollisionGrid::emptyCells()
{
	if (_IsEmpty)
		return;
	for (CTileDescNode *&cell : _Cells)
	{
		while (CTileDescNode *node = cell)
		{
			cell = node->Next;
			_Owner->freeTileDescNode(node);
		}
	}
	_IsEmpty = true;
}

void CTerrainCollisionGrid::fillFromBlocks(const std::vector<CPatchVertexBlock *> &quadBlocks, const CVector &delta)
{
	static_assert((KV_COLGRID_SIZE & (KV_COLGRID_SIZE - 1)) == 0, "isPowerOf2(KV_COLGRID_SIZE)");
	emptyCells();
	_IsEmpty = false;
	_Offset = delta;

	for (size_t i = 0; i < quadBlocks.size(); ++i)
	{
		const CPatchVertexBlock &block = *quadBlocks[i];
		const CPatchBlockKey &key = block.PatchBlockId;
		const uint cols = uint(key.S1 - key.S0), rows = uint(key.T1 - key.T0);
		// The integer cell coordinates of the block's vertices.
		sint32 X[CPatchVertexBlock::Stride * CPatchVertexBlock::Stride];
		sint32 Y[CPatchVertexBlock::Stride * CPatchVertexBlock::Stride];
		for (uint r = 0; r <= rows && r < CPatchVertexBlock::Stride; ++r)
			for (uint c = 0; c <= cols && c < CPatchVertexBlock::Stride; ++c)
			{
				const uint v = r * CPatchVertexBlock::Stride + c;
				// The sum rounded down, as the grid's rounding mode takes it: a vertex a hair left of a unit stays
				// in the unit before.
				X[v] = floorToInt(KVMISC::sumDown(block.Vertices[v].x, delta.x));
				Y[v] = floorToInt(KVMISC::sumDown(block.Vertices[v].y, delta.y));
			}

		for (uint row = 0; row < rows && row + 1 < CPatchVertexBlock::Stride; ++row)
			for (uint col = 0; col < cols && col + 1 < CPatchVertexBlock::Stride; ++col)
			{
				const uint corners[4] = {
				    row * CPatchVertexBlock::Stride + col, row * CPatchVertexBlock::Stride + col + 1,
				    (row + 1) * CPatchVertexBlock::Stride + col, (row + 1) * CPatchVertexBlock::Stride + col + 1};
				sint32 x0 = X[corners[0]], x1 = x0, y0 = Y[corners[0]], y1 = y0;
				for (const uint v : corners)
				{
					x0 = std::min(x0, X[v]), x1 = std::max(x1, X[v]);
					y0 = std::min(y0, Y[v]), y1 = std::max(y1, Y[v]);
				}
				addNode(uint16(i), uint16(col + 4 * row), x0, x1, y0, y1);
			}
	}
}

void CTerrainCollisionGrid::addNode(uint16 blockIndex, uint16 tileIndex, sint32 x0, sint32 x1, sint32 y0, sint32 y1)
{
	kvassertAs(x0 >= 0 && x1 >= x0, "x0>=0 && x1>=x0");
	kvassertAs(y0 >= 0 && y1 >= y0, "y0>=0 && y1>=y0");
	sint32 cx0, cx1, cy0, cy1;
	wrappedRange(x0 >> 1, x1 >> 1, cx0, cx1);
	wrappedRange(y0 >> 1, y1 >> 1, cy0, cy1);
	for (sint32 cy = cy0; cy <= cy1; ++cy)
		for (sint32 cx = cx0; cx <= cx1; ++cx)
		{
			CTileDescNode *node = _Owner->allocTileDescNode();
			node->QuadBlockId = blockIndex;
			node->QuadId = tileIndex;
			CTileDescNode *&cell = _Cells[((uint32(cy) & CellMask) << _CellShift) + (uint32(cx) & CellMask)];
			node->Next = cell;
			cell = node;
		}
}

CTileDescNode *CTerrainCollisionGrid::cellAt(const CVector &pos) const
{
	const sint32 cx = floorToInt((pos.x + _Offset.x) * 0.5f) & sint32(CellMask);
	const sint32 cy = floorToInt((pos.y + _Offset.y) * 0.5f) & sint32(CellMask);
	return _Cells[(uint32(cy) << _CellShift) + uint32(cx)];
}

} // namespace KV3D
