/*
 * Checks which elements a quad grid selects for a box, in what order, and how erasing acts on a
 * running selection. Elements go in with a box, a select call marks those in the cells its own box
 * touches, and iteration from begin to end then walks that selection, not the whole grid. Cells
 * repeat with the grid's width, so several cases use positions outside it.
 */
#include "kiv/collision/quad_grid.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KVCOLL;

namespace
{

// Keeps the order of iteration, which the tests compare too.
std::vector<uint32> selected(const CQuadGrid<uint32> &grid)
{
	std::vector<uint32> all;
	for (auto it = grid.begin(); it != grid.end(); ++it)
		all.push_back(*it);
	return all;
}

} // namespace

TEST(CollisionQuadGrid, SelectsEveryElementOfTheCoveredCellsOnce)
{
	CQuadGrid<uint32> grid;
	grid.create(4, 1.f);
	grid.insert({0.2f, 0.2f, 0}, {2.5f, 0.5f, 0}, 1); // cells 0..2 of row 0
	grid.insert({1.5f, 1.5f, 0}, {1.5f, 1.5f, 0}, 2); // a box of zero size still covers a cell
	grid.insert({3.2f, 3.2f, 0}, {3.4f, 3.4f, 0}, 3);

	// Element 1 lies in three of the cells covered but comes out once. Element 3 sits in row 3,
	// beyond the box.
	grid.select({0, 0, 0}, {3, 2, 0});
	// The selection runs from the element pushed last.
	EXPECT_EQ(selected(grid), (std::vector<uint32>{2, 1}));
	grid.select({3.1f, 3.1f, 0}, {3.2f, 3.2f, 0});
	EXPECT_EQ(selected(grid), (std::vector<uint32>{3}));
	// Positions a grid's width apart share their cells.
	grid.select({7.3f, -0.7f, 0}, {7.3f, -0.7f, 0});
	// With four cells of 1 m, column 7 wraps to 3 and row -1 also wraps to 3, the cell of element
	// 3.
	EXPECT_EQ(selected(grid), (std::vector<uint32>{3}));
	grid.selectAll();
	EXPECT_EQ(selected(grid).size(), 3u);
	grid.clearSelection();
	EXPECT_TRUE(selected(grid).empty());
}

TEST(CollisionQuadGrid, BoxesWrapAcrossTheGridBorder)
{
	CQuadGrid<uint32> grid;
	grid.create(4, 1.f);
	// The box runs over columns 3 and 4, and column 4 wraps to 0. The two queries below find it
	// from either side, while element 8 in column 1 stays out.
	grid.insert({3.5f, 0.5f, 0}, {4.5f, 0.5f, 0}, 7); // columns 3 and 0
	grid.insert({1.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, 8);
	grid.select({0.1f, 0.1f, 0}, {0.2f, 0.2f, 0});
	EXPECT_EQ(selected(grid), (std::vector<uint32>{7}));
	grid.select({3.1f, 0.1f, 0}, {3.2f, 0.2f, 0});
	EXPECT_EQ(selected(grid), (std::vector<uint32>{7}));
	// Wider than the grid: every column once.
	grid.insert({-10, 2.5f, 0}, {10, 2.5f, 0}, 9);
	// Row 2 holds nothing but element 9. Its box spans about 20 columns on a grid of 4, yet no
	// query may return it twice.
	for (float x : {0.5f, 1.5f, 2.5f, 3.5f})
	{
		grid.select({x, 2.5f, 0}, {x, 2.5f, 0});
		EXPECT_EQ(selected(grid), (std::vector<uint32>{9})) << x;
	}
}

TEST(CollisionQuadGrid, EraseAnswersTheNextSelectedElement)
{
	CQuadGrid<uint32> grid;
	grid.create(8, 2.f);
	auto a = grid.insert({1, 1, 0}, {1, 1, 0}, 1);
	grid.insert({1, 1, 0}, {3, 1, 0}, 2);
	auto c = grid.insert({5, 5, 0}, {5, 5, 0}, 3);
	// Not selected: nothing follows it.
	EXPECT_EQ(grid.erase(c), grid.end());
	grid.select({0, 0, 0}, {4, 4, 0});
	ASSERT_EQ(selected(grid), (std::vector<uint32>{2, 1}));
	// The selection starts with element 2, the later insert, so erasing it answers the iterator of
	// element 1, which stays selected.
	auto next = grid.erase(grid.begin());
	ASSERT_NE(next, grid.end());
	EXPECT_EQ(*next, 1u);
	EXPECT_EQ(selected(grid), (std::vector<uint32>{1}));
	// The iterator from insert still works after a selection and the erasure of a neighbour.
	// Element 1 was the last one selected, so the end comes back.
	EXPECT_EQ(grid.erase(a), grid.end());
	grid.selectAll();
	EXPECT_TRUE(selected(grid).empty());
	EXPECT_EQ(grid.erase(grid.end()), grid.end());
}

TEST(CollisionQuadGrid, CreateRoundsABadSizeUpAfterItsReport)
{
	CQuadGrid<uint32> grid;
	// A grid can be used before create is called: it starts with size 16 and takes the insert
	// below.
	EXPECT_EQ(grid.getSize(), 16u);
	grid.insert({0, 0, 0}, {1, 1, 0}, 1);
	// Size 6 is reported by one assertion and then becomes 8.
	grid.create(6, 1.f);
	KVTEST::expectAssertions(1);
	EXPECT_EQ(grid.getSize(), 8u);
	// Creating empties the grid.
	grid.selectAll();
	EXPECT_TRUE(selected(grid).empty());
}
