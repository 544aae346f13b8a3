#include "kiv/misc/quad_grid.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace KVMISC;

namespace
{

std::vector<int> selection(const CQuadGrid<int> &grid)
{
	std::vector<int> out;
	for (auto it = grid.begin(); it != grid.end(); ++it)
		out.push_back(*it);
	return out;
}

/// The elements that a point in a given cell selects.
std::vector<int> inCell(CQuadGrid<int> &grid, float x, float y)
{
	grid.select(CVector(x, y, 0), CVector(x, y, 0));
	std::vector<int> out = selection(grid);
	std::sort(out.begin(), out.end());
	return out;
}

} // namespace

TEST(QuadGrid, ANewGridHasSixteenCellsOfSizeOne)
{
	CQuadGrid<int> grid;
	EXPECT_EQ(grid.getSize(), 16u);
	EXPECT_EQ(grid.getEltSize(), 1.f);
	grid.insert(CVector(3.5f, 3.5f, 0), CVector(3.5f, 3.5f, 0), 1);
	EXPECT_EQ(inCell(grid, 19.5f, 3.5f), (std::vector<int>{1})); // 16 cells later: the grid wraps
	EXPECT_TRUE(inCell(grid, 4.5f, 3.5f).empty());
}

TEST(QuadGrid, BoxesCoverTheCellsTheyTouch)
{
	CQuadGrid<int> grid;
	grid.create(16, 1.f);
	grid.insert(CVector(2.5f, 2.5f, 0), CVector(2.5f, 2.5f, 0), 1);     // a point inside cell (2, 2)
	grid.insert(CVector(5, 5, 0), CVector(5, 5, 0), 2);                 // on a border: the cell on the high side
	grid.insert(CVector(15.5f, 0.5f, 0), CVector(16.5f, 0.5f, 0), 3);   // cells 15 and 0 of row 0
	grid.insert(CVector(-40, 8.5f, 0), CVector(40, 8.5f, 0), 4);        // wider than the grid: all of row 8
	grid.insert(CVector(-0.5f, -0.5f, 0), CVector(-0.5f, -0.5f, 0), 5); // below zero: cell (15, 15)
	grid.insert(CVector(3.5f, -1e10f, 0), CVector(3.5f, 1e10f, 0), 6);  // far out both ways: all of column 3

	EXPECT_EQ(inCell(grid, 2.5f, 2.5f), (std::vector<int>{1}));
	EXPECT_TRUE(inCell(grid, 1.5f, 2.5f).empty());
	EXPECT_EQ(inCell(grid, 5.5f, 5.5f), (std::vector<int>{2}));
	EXPECT_TRUE(inCell(grid, 4.5f, 4.5f).empty());
	EXPECT_EQ(inCell(grid, 15.5f, 0.5f), (std::vector<int>{3}));
	EXPECT_EQ(inCell(grid, 0.5f, 0.5f), (std::vector<int>{3}));
	EXPECT_TRUE(inCell(grid, 1.5f, 0.5f).empty());
	for (float x = 0.5f; x < 16; x += 1)
		EXPECT_EQ(inCell(grid, x, 8.5f), x == 3.5f ? (std::vector<int>{4, 6}) : (std::vector<int>{4})) << x;
	EXPECT_EQ(inCell(grid, 15.5f, 15.5f), (std::vector<int>{5}));
	EXPECT_TRUE(inCell(grid, 14.5f, 15.5f).empty());
	for (float y = 0.5f; y < 16; y += 1)
	{
		const std::vector<int> found = inCell(grid, 3.5f, y);
		EXPECT_NE(std::find(found.begin(), found.end(), 6), found.end()) << y;
	}
}

TEST(QuadGrid, SelectionListsEachElementOnceInReverseOrderOfMeeting)
{
	CQuadGrid<int> grid;
	grid.create(8, 2.f);
	grid.insert(CVector(0.5f, 0.5f, 0), CVector(3.5f, 3.5f, 0), 1); // four cells
	grid.insert(CVector(2.5f, 0.5f, 0), CVector(2.5f, 0.5f, 0), 2); // cell (1, 0)
	grid.insert(CVector(0.5f, 2.5f, 0), CVector(0.5f, 2.5f, 0), 3); // cell (0, 1)
	grid.insert(CVector(9, 9, 0), CVector(9, 9, 0), 4);             // elsewhere
	grid.select(CVector(0, 0, 0), CVector(3.9f, 3.9f, 0));
	// Row 0 meets 1 then 2, row 1 meets 3: each put at the front.
	EXPECT_EQ(selection(grid), (std::vector<int>{3, 2, 1}));
	// Each element moved in turn goes to the front of the other list.
	grid.selectAll();
	EXPECT_EQ(selection(grid), (std::vector<int>{4, 3, 2, 1}));
	grid.unselectAll();
	EXPECT_TRUE(selection(grid).empty());
	grid.selectAll();
	EXPECT_EQ(selection(grid), (std::vector<int>{4, 3, 2, 1}));
}

TEST(QuadGrid, BaseMatrixMovesBoxesIntoGridSpace)
{
	CQuadGrid<int> grid;
	grid.create(16, 1.f);
	CMatrix base;
	base.setTranslation(CVector(-100, -200, 0));
	grid.setBaseMatrix(base);
	grid.insert(CVector(103.5f, 205.5f, 7), CVector(103.5f, 205.5f, 7), 1);
	grid.setBaseMatrix(CMatrix::Identity);
	EXPECT_EQ(inCell(grid, 3.5f, 5.5f), (std::vector<int>{1}));
}

TEST(QuadGrid, ErasingWhileWalkingTheSelectionVisitsEachOnce)
{
	CQuadGrid<int> grid;
	grid.create(4, 1.f);
	for (int i = 0; i < 6; ++i)
		grid.insert(CVector(float(i % 4), 0.5f, 0), CVector(float(i % 4) + 1.5f, 2.5f, 0), i);
	grid.insert(CVector(0.5f, 3.5f, 0), CVector(0.5f, 3.5f, 0), 100);
	grid.select(CVector(0, 0, 0), CVector(3.9f, 2.9f, 0));
	std::vector<int> visited;
	for (auto it = grid.begin(); it != grid.end();)
	{
		visited.push_back(*it);
		it = grid.erase(it);
	}
	std::sort(visited.begin(), visited.end());
	EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
	// The erased elements left every cell; the other one stays.
	grid.selectAll();
	EXPECT_EQ(selection(grid), (std::vector<int>{100}));
	EXPECT_EQ(grid.erase(grid.begin()), grid.end());
	EXPECT_EQ(grid.erase(grid.end()), grid.end());
	grid.selectAll();
	EXPECT_TRUE(selection(grid).empty());
}

TEST(QuadGrid, ClearEmptiesAndCreateChecksItsArguments)
{
	CQuadGrid<int> grid;
	grid.insert(CVector(0, 0, 0), CVector(5, 5, 0), 1);
	grid.clear();
	grid.selectAll();
	EXPECT_TRUE(selection(grid).empty());
	grid.insert(CVector(0, 0, 0), CVector(1, 1, 0), 2);
	grid.create(12, 1.f); // not a power of two
	grid.create(8, 0.f);
	KVTEST::expectAssertions(2);
	grid.selectAll();
	EXPECT_TRUE(selection(grid).empty()); // create clears
}
