#include "kiv/3d/landscape/collision_grid.h"

#include "kiv/3d/landscape/patch_block.h"
#include "kiv/3d/landscape/visual_collision.h"

#include <gtest/gtest.h>

#include <limits>

using namespace KV3D;

namespace
{

/// A block of one tile whose corners span [x0, x1] by [y0, y1].
CPatchVertexBlock oneTile(float x0, float x1, float y0, float y1)
{
	CPatchVertexBlock block;
	block.PatchBlockId.S0 = 0, block.PatchBlockId.S1 = 1, block.PatchBlockId.T0 = 0, block.PatchBlockId.T1 = 1;
	const uint s = CPatchVertexBlock::Stride;
	block.Vertices[0] = CVector(x0, y0, 0.f);
	block.Vertices[1] = CVector(x1, y0, 0.f);
	block.Vertices[s] = CVector(x0, y1, 0.f);
	block.Vertices[s + 1] = CVector(x1, y1, 0.f);
	return block;
}

/// The columns of row 0 whose cell lists the tile.
std::vector<uint> filledColumns(const CTerrainCollisionGrid &grid)
{
	std::vector<uint> columns;
	for (uint cx = 0; cx < 32; ++cx)
		for (const CTileDescNode *n = grid.cellAt(CVector(2.f * float(cx) + 0.5f, 0.5f, 0.f)); n; n = n->Next)
			columns.push_back(cx);
	return columns;
}

} // namespace

TEST(CollisionGrid, ATileFillsTheCellsItsCornersSpanWrappedEvery64Units)
{
	const struct
	{
		float x0, x1;
		std::vector<uint> columns;
	} cases[] = {
	    {10.f, 13.f, {5, 6}},
	    {60.f, 66.f, {0, 1, 30, 31}},
	    {0.5f, 1.5f, {0}},
	    {3.f, 100.f, {}},
	    // A damaged zone's far-off or missing coordinates still make a defined, full range.
	    {0.f, 3e9f, {}},
	    {0.f, std::numeric_limits<float>::infinity(), {}},
	};
	CVisualCollisionManager manager;
	for (const auto &c : cases)
	{
		CTerrainCollisionGrid grid(&manager);
		CPatchVertexBlock block = oneTile(c.x0, c.x1, 0.f, 1.f);
		grid.fillFromBlocks({&block}, CVector::Null);
		std::vector<uint> expected = c.columns;
		if (expected.empty())
			for (uint cx = 0; cx < 32; ++cx)
				expected.push_back(cx);
		std::vector<uint> got = filledColumns(grid);
		std::sort(got.begin(), got.end());
		EXPECT_EQ(got, expected) << c.x0 << " " << c.x1;
	}
}

TEST(CollisionGrid, AVertexAHairLeftOfAUnitFloorsToTheUnitBefore)
{
	// 6 - 2^-60 floors to 5, though its nearest double is 6: the tile spans units 5 to 6, columns 2 and 3.
	CVisualCollisionManager manager;
	CTerrainCollisionGrid grid(&manager);
	CPatchVertexBlock block = oneTile(6.f, 7.f, 0.f, 1.f);
	grid.fillFromBlocks({&block}, CVector(-0x1p-60f, 0.f, 0.f));
	std::vector<uint> got = filledColumns(grid);
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, (std::vector<uint>{2, 3}));
}

TEST(CollisionGrid, CellsAreOffsetAndWrapAndGiveTheirNodesBack)
{
	CVisualCollisionManager manager;
	CTerrainCollisionGrid grid(&manager);
	// With the offset, the tile at (-7.5 .. -6.5, 2.5 .. 3.5) lands on whole units 2 .. 3 and 12 .. 13.
	CPatchVertexBlock block = oneTile(-7.5f, -6.5f, 2.5f, 3.5f);
	CPatchVertexBlock other = oneTile(100.f, 101.f, 100.f, 101.f);
	grid.fillFromBlocks({&other, &block}, CVector(10.f, 10.f, 0.f));
	const CTileDescNode *node = grid.cellAt(CVector(-7.f, 3.f, 0.f));
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->QuadBlockId, 1);
	EXPECT_EQ(node->QuadId, 0);
	EXPECT_EQ(grid.cellAt(CVector(-7.f + 64.f, 3.f + 64.f, 0.f)), node);
	EXPECT_EQ(grid.cellAt(CVector(-7.f, 3.f - 64.f, 0.f)), node);

	// Filling again or emptying gives every node back; the manager's pool would report one left out.
	grid.fillFromBlocks({&block}, CVector(10.f, 10.f, 0.f));
	grid.emptyCells();
	EXPECT_EQ(grid.cellAt(CVector(-7.f, 3.f, 0.f)), nullptr);
}

TEST(CollisionGrid, NumbersTheTilesOfABlockByColumnAndRowOfFour)
{
	// A block of tiles 1..2 by 2..3: vertex (c, r) at (10 + 4c, 20 + 4r). Tile (col, row) spans cell columns
	// 5 + 2 col .. 7 + 2 col and rows 10 + 2 row .. 12 + 2 row.
	CPatchVertexBlock block;
	block.PatchBlockId.S0 = 1, block.PatchBlockId.S1 = 3, block.PatchBlockId.T0 = 2, block.PatchBlockId.T1 = 4;
	for (uint r = 0; r < 3; ++r)
		for (uint c = 0; c < 3; ++c)
			block.Vertices[r * CPatchVertexBlock::Stride + c] = CVector(10.f + 4.f * c, 20.f + 4.f * r, 0.f);
	CVisualCollisionManager manager;
	CTerrainCollisionGrid grid(&manager);
	grid.fillFromBlocks({&block}, CVector::Null);
	const auto tilesAt = [&](float x, float y)
	{
		std::vector<uint> tiles;
		for (const CTileDescNode *n = grid.cellAt(CVector(x, y, 0.f)); n; n = n->Next)
			tiles.push_back(n->QuadId);
		return tiles;
	};
	// Cell (9, 14) lies under tile (1, 1) alone; cell (7, 12) under all four, the last added first.
	EXPECT_EQ(tilesAt(19.f, 29.f), (std::vector<uint>{5}));
	EXPECT_EQ(tilesAt(15.f, 25.f), (std::vector<uint>{5, 4, 1, 0}));
	EXPECT_EQ(tilesAt(11.f, 29.f), (std::vector<uint>{4}));
	EXPECT_TRUE(tilesAt(21.f, 25.f).empty());
}
