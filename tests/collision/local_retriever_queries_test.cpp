#include "kiv/collision/collision_workspace.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/collision/vector_2.h"
#include "log_capture.h"
#include "mesh_fixtures.h"
#include "tests/support/assertion_check.h"
#include "world_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KVCOLL;
using KVTEST::CLogCapture;

namespace
{

/// A landscape piece by hand: surface 0 left of (above) the polyline, nothing right of it.
CLocalRetriever landscape(const std::vector<CVector> &chain)
{
	CLocalRetriever r;
	CSurfaceQuad quad;
	quad.setup(4.f, 1, CVector(0, 0, 0), 20.f);
	quad.addPoint(CVector(1, 1, 2));
	quad.addPoint(CVector(-1, -1, 4));
	r.addSurface(0, 0, 3, 0, 0, false, 0.f, CVector(), quad);
	r.addChain(chain, 0, -1);
	r.buildChainGrid();
	return r;
}

/// A 4 m square room, local coordinates [-2, 2] squared.
CLocalRetriever room()
{
	KVTEST::CTestWorld w;
	w.add(KVTEST::shiftedRoom(4, 4, 0, 0, {}));
	return w.Bank[0];
}

float snapped(float v)
{
	return std::floor(v * 1024) / 1024;
}

} // namespace

TEST(LocalRetrieverQueries, APositionNearTheBorderIsMovedInsideAndSnappedToTheGrid)
{
	const CLocalRetriever r = room();
	const struct
	{
		float y, expected;
		bool moved;
	} cases[] = {
	    {-1.99f, snapped(-2.f + 0.022f), true}, // 0.01 m inside the south wall
	    {-1.97f, snapped(-1.97f), false},       // 0.03 m inside: only snapped
	    {1.995f, snapped(2.f - 0.022f), true},  // 0.005 m inside the north wall
	};
	for (const auto &c : cases)
	{
		CLocalSpot spot{0, CVector(0.3f, c.y, 1.5f)};
		EXPECT_EQ(r.insurePosition(spot), c.moved) << c.y;
		EXPECT_FLOAT_EQ(spot.Position.y, c.expected) << c.y;
		EXPECT_FLOAT_EQ(spot.Position.x, snapped(0.3f)) << c.y;
		EXPECT_FLOAT_EQ(spot.Position.z, 1.5f);
	}
	CLogCapture log;
	CLocalSpot nowhere{4, CVector(0.3f, 0.3f, 0)};
	EXPECT_FALSE(r.insurePosition(nowhere));
	EXPECT_EQ(nowhere.Position, CVector(0.3f, 0.3f, 0));
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "Collision: can't insure position to inexistant surface 4"));

	EXPECT_NEAR(r.distanceToChains({0, CVector(0.5f, -1.2f, 0)}), 0.8f, 1e-5);
	EXPECT_FLOAT_EQ(CLocalRetriever().distanceToChains({0, CVector()}), 1e10f);
}

TEST(LocalRetrieverQueries, TheVerticalThroughAPointCountsTheCrossingsOfEachSurface)
{
	// Rising from (0, 0) to (4, 2): at x = 1 it passes y = 0.5.
	const CLocalRetriever r = landscape({{0, 0, 0}, {4, 2, 0}});
	auto ws = std::make_unique<CCollisionWorkspace>();
	const struct
	{
		CVector point;
		sint8 count;
		uint8 onChain;
		sint32 outside;
	} cases[] = {
	    {{1, 1, 0}, 1, 0, -1},    // above the chain: its left side
	    {{1, -1, 0}, -1, 0, 1},   // below it
	    {{1, 0.51f, 0}, 1, 1, 1}, // 0.01 m above: on it, for both sides
	    {{4, 3, 0}, 0, 0, 0},     // on the vertical through its highest x: left to the next sub-chain
	    {{5, 1, 0}, 0, 0, 0},     // beyond it
	    {{0, 1, 0}, 1, 0, -1},    // on the vertical through its lowest x: counted
	};
	for (const auto &c : cases)
	{
		r.retrieveLandscapePosition(c.point, *ws);
		EXPECT_EQ(ws->SurfaceCounters[0].Count, c.count) << c.point.x << "," << c.point.y;
		EXPECT_EQ(ws->SurfaceCounters[0].OnChain, c.onChain) << c.point.x << "," << c.point.y;
		EXPECT_EQ(ws->OutsideCounter, c.outside) << c.point.x << "," << c.point.y;
		EXPECT_EQ(ws->TouchedSurfaces, c.count || c.onChain ? std::vector<uint16>{0} : std::vector<uint16>{});
		ws->SurfaceCounters[0] = CSurfaceCounter();
		ws->OutsideCounter = 0;
	}
}

TEST(LocalRetrieverQueries, HeightsComeFromTheFloorUnderThePointOrTheLeafOfTheSurface)
{
	const CLocalRetriever r = room();
	const struct
	{
		float z;
		bool snapped;
		float height;
	} cases[] = {{10.f, true, 0.f}, {-30.f, true, 0.f}, {60.f, false, 60.f}};
	for (const auto &c : cases)
	{
		CLocalSpot spot{0, CVector(0.5f, 0.5f, c.z)};
		bool snappedIt = !c.snapped;
		r.snapToIndoorGround(spot, snappedIt);
		EXPECT_EQ(snappedIt, c.snapped) << c.z;
		EXPECT_FLOAT_EQ(spot.Position.z, c.height) << c.z;
		EXPECT_FLOAT_EQ(r.getHeight({0, CVector(0.5f, 0.5f, c.z)}), c.height) << c.z;
	}
	// Another surface's floor does not count.
	CLocalSpot other{1, CVector(0.5f, 0.5f, 3)};
	bool snappedOther = true;
	r.snapToIndoorGround(other, snappedOther);
	EXPECT_FALSE(snappedOther);

	// A landscape surface whose only leaf spans heights 2 to 4 answers 3; outside its square, the spot's own.
	const CLocalRetriever land = landscape({{0, 0, 0}, {4, 0, 0}});
	EXPECT_FLOAT_EQ(land.getHeight({0, CVector(1, 1, 7)}), 3.f);
	EXPECT_FLOAT_EQ(land.getHeight({0, CVector(30, 1, 7)}), 7.f);
}

TEST(LocalRetrieverQueries, SurfaceBoxesHoldTheirFaces)
{
	KVTEST::CTestWorld w;
	w.add(KVTEST::roomWithIslandAndDoor());
	std::vector<CAxisBox> boxes;
	w.Bank[0].computeIndoorSurfaceBoxes(boxes);
	ASSERT_EQ(boxes.size(), 2u);
	// The room spans [-3, 3] locally, the island [-1, 1].
	EXPECT_EQ(boxes[0].getMin(), CVector(-3, -3, 0));
	EXPECT_EQ(boxes[0].getMax(), CVector(3, 3, 0));
	EXPECT_EQ(boxes[1].getMin(), CVector(-1, -1, 0));
	EXPECT_EQ(boxes[1].getMax(), CVector(1, 1, 0));

	// A face naming a surface the retriever does not have fails the assertion and is left out.
	auto &faces = const_cast<std::vector<CIndoorFace> &>(w.Bank[0].getIndoorFaces());
	const auto firstIsland =
	    std::find_if(faces.begin(), faces.end(), [](const CIndoorFace &f) { return f.Surface == 1; });
	ASSERT_NE(firstIsland, faces.end());
	firstIsland->Surface = 2;
	auto &asserts = KVTEST::linesShown(KVMISC::AssertLog);
	asserts.Lines.clear();
	w.Bank[0].computeIndoorSurfaceBoxes(boxes);
	KVTEST::expectAssertions(1);
	EXPECT_TRUE(CLogCapture::holds(asserts.texts(), "\"intFace.Surface<_Surfaces.size()\""));
	EXPECT_EQ(boxes[0].getMax(), CVector(3, 3, 0));
	EXPECT_EQ(boxes[1].getMax(), CVector(1, 1, 0));
}

TEST(LocalRetrieverQueries, ChainsInABoxBecomeCollisionEdgesMovedByTheOffset)
{
	// A chain of unit segments from (0, 1) to (11, 1): three cells of the chain grid.
	std::vector<CVector> points;
	for (int x = 0; x <= 11; ++x)
		points.push_back(CVector(float(x), 1, 0));
	const CLocalRetriever r = landscape(points);
	auto ws = std::make_unique<CCollisionWorkspace>();

	// The whole chain: one selection record, the union of its three cells' ranges.
	ASSERT_EQ(r.getChainGrid().select(CAxisBox(CVector(6, 1, 0), CVector(6, 1, 0)), *ws), 1u);
	EXPECT_EQ(ws->ChainSelection[0].First, 0);
	EXPECT_EQ(ws->ChainSelection[0].End, 11);

	// The first cell only, x in [0, 4]: its four segments, as edges moved by (10, 20) and linked from the chain
	// entry.
	r.collectCollisionEdges(*ws, CAxisBox(CVector(2, 1, 0), CVector(0.5f, 0.5f, 0)), CVector2(10, 20));
	ASSERT_EQ(ws->CollisionChains.size(), 1u);
	const CCollisionChainEntry &chain = ws->CollisionChains[0];
	EXPECT_EQ(chain.LeftSurface.SurfaceId, 0);
	EXPECT_EQ(chain.RightSurface.SurfaceId, -1);
	EXPECT_EQ(chain.RightSurface.RetrieverInstanceId, -1);
	std::vector<float> starts;
	for (sint32 e = chain.FirstEdge; e >= 0; e = ws->getEdgeNode(uint32(e)).Next)
	{
		const CCollisionEdge &edge = ws->getEdgeNode(uint32(e));
		EXPECT_FLOAT_EQ(edge.Start.y, 21.f);
		EXPECT_FLOAT_EQ(edge.End.x - edge.Start.x, 1.f);
		starts.push_back(edge.Start.x);
	}
	// Linked in front: the last segment first.
	EXPECT_EQ(starts, (std::vector<float>{13, 12, 11, 10}));
	EXPECT_TRUE(std::all_of(ws->LookUp.begin(), ws->LookUp.end(), [](uint16 v) { return v == 0xFFFF; }));

	// A second gathering adds edges to a new entry for the same chain: each call merges only its own records.
	r.collectCollisionEdges(*ws, CAxisBox(CVector(10, 1, 0), CVector(0.5f, 0.5f, 0)), CVector2());
	EXPECT_EQ(ws->CollisionChains.size(), 2u);
}

TEST(LocalRetrieverQueries, ThePositionSearchFindsTheSegmentAndInterpolatesInWholeUnits)
{
	auto ws = std::make_unique<CCollisionWorkspace>();
	const struct
	{
		std::vector<CVector> chain;
		CVector point;
		sint8 count;
		uint8 onChain;
	} cases[] = {
	    // One forward sub-chain of three segments: the search picks the segment under the point.
	    {{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}, {2.5f, 0.5f, 0}, -1, 0},
	    {{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}, {2.5f, 1.5f, 0}, 1, 0},
	    {{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}, {0.5f, -0.01f, 0}, -1, 0},
	    // On an inner vertex, 1.28 units above: (1, 0) begins the segment, which passes y 0 there.
	    {{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}, {1, 0.01f, 0}, 1, 1},
	    // From (0, 0) to (5, -13) units: at x 1 the integer height is -13 / 5 = -2, 2 units under the point, so the
	    // point lies on the chain (a rounded -2.6 would leave it above).
	    {{{0, 0, 0}, {5 / 128.f, -13 / 128.f, 0}}, {1.5f / 128, 0, 0}, 1, 1},
	};
	for (const auto &c : cases)
	{
		const CLocalRetriever r = landscape(c.chain);
		r.retrieveLandscapePosition(c.point, *ws);
		EXPECT_EQ(ws->SurfaceCounters[0].Count, c.count) << c.point.x << "," << c.point.y;
		EXPECT_EQ(ws->SurfaceCounters[0].OnChain, c.onChain) << c.point.x << "," << c.point.y;
		// Nothing lies right of the chain: the outside is counted as its right side.
		EXPECT_EQ(ws->OutsideCounter, c.onChain ? 1 : -c.count) << c.point.x << "," << c.point.y;
		ws->SurfaceCounters[0] = CSurfaceCounter();
		ws->OutsideCounter = 0;
	}
}

TEST(LocalRetrieverQueries, InsuringPushesTowardTheSideOfTheSpotsSurface)
{
	// From (4, 0) to (0, 0): one backward sub-chain with surface 0 on its left, at y < 0, and surface 1 on its right.
	CLocalRetriever r;
	r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), CSurfaceQuad());
	r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), CSurfaceQuad());
	r.addChain({{4, 0, 0}, {0, 0, 0}}, 0, 1);
	const struct
	{
		sint32 surface;
		float y, expected;
	} cases[] = {
	    {0, -0.01f, -23 / 1024.f}, // moved to -0.022, floor(-22.528) = -23
	    {1, 0.01f, 22 / 1024.f},   // moved to 0.022, floor(22.528) = 22
	};
	for (const auto &c : cases)
	{
		CLocalSpot spot{c.surface, CVector(1, c.y, 0)};
		EXPECT_TRUE(r.insurePosition(spot)) << c.surface;
		EXPECT_EQ(spot.Position.y, c.expected) << c.surface;
		EXPECT_EQ(spot.Position.x, 1.f);
	}
}

TEST(LocalRetrieverQueries, APointOnAWallBetweenTwoSurfacesBelongsToTheSurfaceEastOfIt)
{
	// A over [0, 4] x [0, 2] and B over [4, 8] x [0, 2], with the wall x = 4 between them. Columns are taken
	// half-open, so the wall's column belongs to what lies east of it: B is crossed twice, A not at all.
	CLocalRetriever r;
	const sint32 a = r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), CSurfaceQuad());
	const sint32 b = r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), CSurfaceQuad());
	r.addChain({{4, 0, 0}, {4, 2, 0}}, a, b);
	r.addChain({{4, 2, 0}, {0, 2, 0}, {0, 0, 0}, {4, 0, 0}}, a, -1);
	r.addChain({{4, 0, 0}, {8, 0, 0}, {8, 2, 0}, {4, 2, 0}}, b, -1);
	r.buildChainGrid();
	auto ws = std::make_unique<CCollisionWorkspace>();
	r.retrieveLandscapePosition({4, 1, 0}, *ws);
	EXPECT_EQ(ws->TouchedSurfaces, std::vector<uint16>{uint16(b)});
	EXPECT_EQ(ws->SurfaceCounters[static_cast<size_t>(a)].Count, 0);
	EXPECT_EQ(ws->SurfaceCounters[static_cast<size_t>(b)].Count, 2);
	EXPECT_EQ(ws->SurfaceCounters[static_cast<size_t>(b)].OnChain, 0);
	EXPECT_EQ(ws->OutsideCounter, -2);
}
