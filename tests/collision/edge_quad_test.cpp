#include "kiv/collision/edge_quad.h"
#include "kiv/collision/global_retriever.h"
#include "log_capture.h"
#include "world_fixtures.h"

#include <gtest/gtest.h>

using namespace KVCOLL;
using KVTEST::CLogCapture;

namespace
{

/// A world of one interior, a floor over [-15, 25] squared whose surface 0 lies west of x = 10 and surface 1 east
/// of it. Its origin is (5, 5): outlines given to the quads below are local to it, so that x = 5 is the border.
struct CFlatWorld
{
	CFlatWorld()
	{
		auto mesh = KVTEST::gridMesh(40, 40, [](int x, int) { return x < 25 ? 0 : 1; });
		for (auto &v : mesh.Vertices)
			v.x -= 15, v.y -= 15;
		w.add(std::move(mesh));
		w.place();
	}
	CGlobalRetriever &world() { return *w.World; }
	CCollisionWorkspace &workspace() { return w.World->getWorkspace(); }

	KVTEST::CTestWorld w;
};

CExteriorEdgeMesh outlineOf(const std::vector<CVector> &points, const std::vector<sint32> &links = {})
{
	std::vector<CExteriorEdge> edges;
	for (size_t i = 0; i < points.size(); ++i)
		edges.push_back({points[i], i < links.size() ? links[i] : -1});
	edges.push_back({points.front(), -1});
	CExteriorEdgeMesh mesh;
	mesh.assignEdges(edges);
	return mesh;
}

using TEntry = std::tuple<uint16, sint32, sint32>;

std::vector<TEntry> outside(const CEdgeQuad &quad)
{
	std::vector<TEntry> all;
	for (const auto &e : quad.getEntries())
		all.emplace_back(e.ExtEdge, e.ExtInst, e.ExtSurf);
	return all;
}

} // namespace

TEST(EdgeQuad, FilesEveryPieceOfTheOutlineUnderTheWorldSurfaceOutsideIt)
{
	CFlatWorld flat;
	CEdgeQuad quad;
	quad.build(outlineOf({{1, 1, 0}, {11, 1, 0}, {11, 7, 0}, {1, 7, 0}}), flat.world(), flat.workspace(), 0);

	// A box of 10 m by 6 m from (1, 1): three cells by two from cell (0, 0).
	EXPECT_EQ(quad.getCellX0(), 0);
	EXPECT_EQ(quad.getCellY0(), 0);
	EXPECT_EQ(quad.getCellsWide(), 3);
	EXPECT_EQ(quad.getCellsHigh(), 2);
	// The south and north walls cross from one world surface to the other; walls are walked backward, so each
	// meets first the surface at the far end of its first step.
	EXPECT_EQ(outside(quad), (std::vector<TEntry>{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {2, 0, 0}, {3, 0, 0}}));
	for (const auto &e : quad.getEntries())
	{
		EXPECT_EQ(e.IntInst, -1);
		EXPECT_EQ(e.IntChain, 0xFFFF);
	}
	const struct
	{
		sint32 x, y;
		std::vector<uint16> ids;
	} cells[] = {
	    {0, 0, {0, 5}}, {1, 0, {0, 1}}, {2, 0, {1, 2}}, {0, 1, {4, 5}}, {1, 1, {3, 4}}, {2, 1, {2, 3}},
	};
	for (const auto &c : cells)
		EXPECT_EQ(quad.cellEntries(c.x, c.y), c.ids) << c.x << "," << c.y;
	EXPECT_EQ(quad.getCellDataBytes(), 6 * 2 * 3);

	// A box inside cell (1, 1) selects its two entries; one over the east column selects each entry there once.
	CCollisionWorkspace &ws = flat.workspace();
	EXPECT_EQ(quad.select(CAxisBox({6, 6, 0}, {0.5f, 0.5f, 0}), ws), 2u);
	EXPECT_EQ(ws.EdgeEntrySelection, (std::vector<uint16>{3, 4}));
	EXPECT_EQ(quad.select(CAxisBox({10, 4, 0}, {1, 3.5f, 0}), ws), 3u);
	EXPECT_EQ(ws.EdgeEntrySelection, (std::vector<uint16>{1, 2, 3}));
	// A box whose cells lie past the integers covers the whole grid, cell by cell in rows.
	EXPECT_EQ(quad.select(CAxisBox({0, 0, 0}, {1e12f, 1e12f, 0}), ws), 6u);
	EXPECT_EQ(ws.EdgeEntrySelection, (std::vector<uint16>{0, 5, 1, 2, 4, 3}));
	EXPECT_TRUE(std::all_of(ws.LookUp.begin(), ws.LookUp.end(), [](uint16 v) { return v == 0xFFFF; }));

	const CEdgeQuad copy = quad;
	EXPECT_NE(copy.cell(1, 1), quad.cell(1, 1));
	EXPECT_EQ(copy.cellEntries(1, 1), quad.cellEntries(1, 1));

	quad.unlinkInstance(0);
	for (const auto &e : quad.getEntries())
		EXPECT_EQ(std::make_pair(e.ExtInst, e.ExtSurf), std::make_pair(-1, -1));
}

TEST(EdgeQuad, StepsAreAboutATenthOfAMetre)
{
	const struct
	{
		float length;
		sint32 steps;
	} cases[] = {{0.05f, 1}, {2.05f, 21}};
	for (const auto &[length, steps] : cases)
	{
		CFlatWorld flat;
		CEdgeQuad quad;
		// An outline there and back; the probe of the last step walks a step's length.
		quad.build(outlineOf({{0, 0, 0}, {length, 0, 0}}), flat.world(), flat.workspace(), 0);
		ASSERT_TRUE(flat.workspace().MoveValid);
		EXPECT_NEAR(flat.workspace().MoveDelta.norm(), length / float(steps), 1e-5) << length;
	}
}

TEST(EdgeQuad, ADoorLeadsFromTheWorldSurfaceToTheInteriorChainBehindIt)
{
	CFlatWorld flat;
	CExteriorEdgeMesh mesh = outlineOf({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}, {-1, 0});
	mesh._DoorLinks = {{0, 7, 2}};
	CLogCapture log;
	CEdgeQuad quad;
	quad.build(mesh, flat.world(), flat.workspace(), 0);
	const auto &entries = quad.getEntries();
	ASSERT_EQ(entries.size(), 4u);
	EXPECT_EQ(entries[1].ExtEdge, 1);
	EXPECT_EQ(entries[1].IntInst, 0);
	EXPECT_EQ(entries[1].IntSurf, 2);
	EXPECT_EQ(entries[1].IntChain, 7);
	EXPECT_EQ(entries[1].ExtSurf, 0);
	EXPECT_TRUE(CLogCapture::holds(log.infos(), "Inst=0 ExtEdge=1 IntInst=0 IntSurf=2 IntChain=7 ExtInst=0 ExtSurf=0"));
}

TEST(EdgeQuad, AnOutlineWithNothingOutsideOrNoEdgeGivesNoEntry)
{
	CFlatWorld flat;
	// Far beyond the world's floor.
	CExteriorEdgeMesh mesh = outlineOf({{100, 100, 0}, {102, 100, 0}, {102, 102, 0}}, {0});
	mesh._DoorLinks = {{0, 7, 2}};
	CLogCapture log;
	CEdgeQuad quad;
	quad.build(mesh, flat.world(), flat.workspace(), 0);
	EXPECT_TRUE(quad.getEntries().empty());
	EXPECT_EQ(quad.getCellDataBytes(), 0);
	EXPECT_FALSE(CLogCapture::holds(log.warnings(), "corrupted"));

	quad.build(CExteriorEdgeMesh(), flat.world(), flat.workspace(), 0);
	EXPECT_EQ(quad.getCellsWide(), 0);
	EXPECT_TRUE(quad.cellEntries(0, 0).empty());
}
