#include "kiv/collision/chain.h"
#include "kiv/collision/chain_grid.h"
#include "kiv/collision/exterior_mesh.h"

#include <gtest/gtest.h>

using namespace KVCOLL;

namespace
{

/// Sub-chains made from polylines in metres, cut as a chain would cut them.
std::vector<CSubChain> subChainsOf(const std::vector<std::vector<CVector>> &lines)
{
	std::vector<CSubChain> packed;
	std::vector<CFullSubChain> full;
	for (size_t i = 0; i < lines.size(); ++i)
	{
		CChain chain;
		chain.make(lines[i], 0, -1, packed, static_cast<uint16>(i), full);
	}
	return packed;
}

using TRecord = std::tuple<uint16, uint16, uint16>;

std::vector<TRecord> records(const CChainGrid &grid, sint32 x, sint32 y)
{
	std::vector<TRecord> all;
	for (const auto &r : grid.cellRecords(x, y))
		all.emplace_back(r.SubChain, r.First, r.End);
	return all;
}

} // namespace

TEST(ChainGrid, FilesEachSubChainWithTheSegmentsInsideEachCell)
{
	// A sub-chain from (1, 1) across three cells to (11, 1), and a vertical one on x = 6.
	CChainGrid grid;
	grid.build(subChainsOf({{{1, 1, 0}, {5, 1, 0}, {9, 1, 0}, {11, 1, 0}}, {{6, 2, 0}, {6, 7, 0}}}));
	EXPECT_EQ(grid.getOriginX(), 0);
	EXPECT_EQ(grid.getOriginY(), 0);
	EXPECT_EQ(grid.getWidth(), 3);
	EXPECT_EQ(grid.getHeight(), 2);
	EXPECT_EQ(records(grid, 0, 0), (std::vector<TRecord>{{0, 0, 1}}));
	EXPECT_EQ(records(grid, 1, 0), (std::vector<TRecord>{{0, 0, 2}, {1, 0, 1}}));
	EXPECT_EQ(records(grid, 2, 0), (std::vector<TRecord>{{0, 1, 3}}));
	EXPECT_EQ(records(grid, 1, 1), (std::vector<TRecord>{{1, 0, 1}}));
	EXPECT_TRUE(records(grid, 0, 1).empty());
	EXPECT_EQ(grid.cell(0, 1), nullptr);
	// Three cells of one record, one of two: a count and three values per record.
	EXPECT_EQ(grid.getBlockBytes(), 2 * (3 * 4 + 7));

	const CChainGrid copy = grid;
	EXPECT_NE(copy.cell(1, 0), grid.cell(1, 0));
	EXPECT_EQ(records(copy, 1, 0), records(grid, 1, 0));
}

TEST(ChainGrid, AVerticalSegmentOnACellLineIsFiledOnBothSides)
{
	CChainGrid grid;
	grid.build(subChainsOf({{{4, 1, 0}, {4, 3, 0}}, {{0, 0, 0}, {8, 4, 0}}}));
	EXPECT_EQ(records(grid, 0, 0).front(), (TRecord{0, 0, 1}));
	EXPECT_EQ(records(grid, 1, 0).front(), (TRecord{0, 0, 1}));
}

TEST(ChainGrid, CellRangesGrowWhenEmptyAndStayInsideTheGrid)
{
	CChainGrid grid;
	grid.build(subChainsOf({{{0, 0, 0}, {16, 16, 0}}}));
	const struct
	{
		CVector min, max;
		sint32 x0, y0, x1, y1;
	} cases[] = {
	    {{8, 8, 0}, {8, 8, 0}, 1, 1, 3, 3},          // a point on a cell corner: the cells around it
	    {{0, 0, 0}, {0, 0, 0}, 0, 0, 1, 1},          // ... clamped at the border
	    {{5, 5, 0}, {6, 6, 0}, 1, 1, 2, 2},          // strictly inside one cell
	    {{-9, 1, 0}, {30, 2, 0}, 0, 0, 4, 1},        // wider than the grid
	    {{-1e12f, 1, 0}, {1e12f, 2, 0}, 0, 0, 4, 1}, // ... with cells past the integers
	};
	for (const auto &c : cases)
	{
		const auto r = grid.getCellRange(c.min, c.max);
		EXPECT_EQ(std::make_tuple(r.X0, r.Y0, r.X1, r.Y1), std::make_tuple(c.x0, c.y0, c.x1, c.y1)) << c.min.x;
	}
	CChainGrid empty;
	empty.build({});
	EXPECT_EQ(empty.getWidth(), 0);
	EXPECT_EQ(empty.cell(0, 0), nullptr);
}

TEST(ExteriorEdgeMesh, CutsTheOutlineIntoRunsThatShareTheirEnds)
{
	const auto runsOf = [](const std::vector<CVector> &points)
	{
		std::vector<CExteriorEdge> edges;
		for (const CVector &p : points)
			edges.push_back({p, -1});
		CExteriorEdgeMesh mesh;
		mesh.assignEdges(edges);
		std::vector<std::tuple<uint32, uint32, bool>> runs;
		for (const auto &r : mesh._EdgeRuns)
			runs.emplace_back(r.Start, r.End, r.Forward);
		return runs;
	};
	using TRuns = std::vector<std::tuple<uint32, uint32, bool>>;
	EXPECT_EQ(runsOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}), (TRuns{{0, 2, true}, {2, 3, false}}));
	// Two equal start points make a run of their own, and the cut goes on.
	EXPECT_EQ(runsOf({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}}), (TRuns{{0, 1, true}, {1, 2, true}, {2, 3, true}}));
	EXPECT_TRUE(runsOf({{0, 0, 0}}).empty());
}
