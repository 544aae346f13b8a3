#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"
#include "log_capture.h"
#include "mesh_fixtures.h"
#include "world_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace KVCOLL;
using KVTEST::CLogCapture;
using KVTEST::CTestWorld;

namespace
{

/// Whether the 2D point lies in the triangle, edges included.
bool inTriangle(const CVector &p, const CVector &a, const CVector &b, const CVector &c)
{
	const auto side = [&](const CVector &u, const CVector &v)
	{ return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
	const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
	return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

/// The instance and surface whose indoor face holds the world point, found by trying every face; (-1, -1) for none.
CSurfaceRef bruteForceSurface(const CTestWorld &w, const CVector &world)
{
	for (size_t i = 0; i < w.World->getInstances().size(); ++i)
	{
		const CRetrieverInstance &instance = w.World->getInstances()[i];
		const CLocalRetriever &r = w.Bank[static_cast<size_t>(instance.getRetrieverId())];
		const CVector local = world - instance.getOrigin();
		for (const CIndoorFace &f : r.getIndoorFaces())
		{
			const auto &v = r.getIndoorVertices();
			if (f.Surface >= 0 && inTriangle(local, v[f.V[0]], v[f.V[1]], v[f.V[2]]))
				return {static_cast<sint32>(i), f.Surface};
		}
	}
	return {};
}

/// The room with an island and a door on its south side, and a plain room south of it whose north door meets it.
CTestWorld twoRooms()
{
	CTestWorld w;
	w.add(KVTEST::roomWithIslandAndDoor(), "north");
	// Vertices (2, 6) and (3, 6) of the 6 by 6 grid: 44 and 45.
	w.add(KVTEST::shiftedRoom(6, 6, 0, -6, {{44, 45}}), "south");
	w.place();
	return w;
}

std::vector<CCollisionContact> move(CGlobalRetriever &world, const CVector &from, const CVector &delta, float radius)
{
	const CGlobalPosition start = world.locatePosition(from);
	EXPECT_NE(start.InstanceIndex, -1) << from.x << "," << from.y;
	const auto *contacts = world.testMovingCylinder(start, delta, radius, world.getWorkspace());
	return contacts ? *contacts : std::vector<CCollisionContact>();
}

} // namespace

TEST(GlobalRetriever, AnEmptyWorldLocatesNothing)
{
	std::vector<CLocalRetriever> bank;
	CGlobalRetriever world(&bank);
	world.initInstanceGrid();
	world.linkAll();
	const CGlobalPosition p = world.locatePosition(CVector(1, 2, 3));
	EXPECT_EQ(p.InstanceIndex, -1);
	EXPECT_EQ(p.LocalSpot.SurfaceId, -1);
	EXPECT_EQ(p.LocalSpot.Position, CVector(1, 2, 3));
	EXPECT_EQ(world.worldBBox().HalfSize, CVector());
	EXPECT_EQ(world.testMovingCylinder(p, CVector(1, 0, 0), 0.5f, world.getWorkspace()), nullptr);
}

TEST(GlobalRetriever, RandomPointsAreLocatedOnTheSurfaceThatABruteForceTriangleSearchFinds)
{
	CTestWorld w = twoRooms();
	CGlobalRetriever &world = *w.World;
	std::mt19937 random(3);
	std::uniform_real_distribution<float> x(-1.f, 7.f), y(-7.f, 7.f);
	int located = 0;
	for (int i = 0; i < 3000; ++i)
	{
		const CVector p(x(random), y(random), 0.5f);
		// Points within 5 cm of a chain may lie on either side of it.
		const auto nearLine = [](float v) { return std::fabs(v - std::round(v)) < 0.05f; };
		if (nearLine(p.x) || nearLine(p.y))
			continue;
		const CSurfaceRef expected = bruteForceSurface(w, p);
		const CGlobalPosition got = world.locatePosition(p);
		ASSERT_EQ(got.InstanceIndex, expected.RetrieverInstanceId) << p.x << "," << p.y;
		ASSERT_EQ(got.LocalSpot.SurfaceId, expected.SurfaceId) << p.x << "," << p.y;
		if (got.InstanceIndex < 0)
			continue;
		++located;
		// On the floor, at the point itself snapped down to the position grid.
		const CVector back = world.worldPosition(got);
		EXPECT_NEAR(back.x, p.x, 1.f / 1024) << p.x << "," << p.y;
		EXPECT_NEAR(back.y, p.y, 1.f / 1024) << p.x << "," << p.y;
		EXPECT_FLOAT_EQ(back.z, 0.f);
		EXPECT_FLOAT_EQ(world.heightAtPosition(got), 0.f);
		EXPECT_TRUE(world.isInteriorInstance(got));
		EXPECT_EQ(world.retrieverIdentifierOf(got), got.InstanceIndex == 0 ? "north" : "south");
	}
	EXPECT_GT(located, 1500);
	// Just east of the island's east wall and just inside its west wall, where the sub-chains of its loop end and
	// begin on vertical stretches.
	EXPECT_EQ(world.locatePosition(CVector(4.003f, 3.f, 0)).LocalSpot.SurfaceId, 0);
	EXPECT_EQ(world.locatePosition(CVector(2.003f, 3.f, 0)).LocalSpot.SurfaceId, 1);
	// The workspace is at rest again.
	const auto &ws = world.getWorkspace();
	EXPECT_TRUE(std::all_of(ws.LookUp.begin(), ws.LookUp.end(), [](uint16 v) { return v == 0xFFFF; }));
	EXPECT_TRUE(std::all_of(ws.SurfaceCounters.begin(), ws.SurfaceCounters.end(),
	                        [](const CSurfaceCounter &c) { return c.Touched == 0 && c.Count == 0 && c.OnChain == 0; }));
}

TEST(GlobalRetriever, APositionOnAChainIsInsuredInsideItsSurface)
{
	CTestWorld w;
	w.add(KVTEST::roomWithIslandAndDoor());
	CGlobalRetriever &world = w.place();
	// On the south wall: moved 0.022 m inside, then snapped down to the grid.
	CLogCapture log;
	const CGlobalPosition p = world.locatePosition(CVector(1.5f, 0.f, 0.f));
	ASSERT_EQ(p.InstanceIndex, 0);
	const CVector back = world.worldPosition(p);
	EXPECT_FLOAT_EQ(back.y, std::floor(0.022f * 1024) / 1024);
	EXPECT_FLOAT_EQ(back.x, 1.5f);
	EXPECT_TRUE(CLogCapture::holds(log.infos(), "Collision: insured position inside surface (0,0)"));
	EXPECT_NEAR(world.distanceToBorder(p), back.y, 1e-4);
}

TEST(GlobalRetriever, AMovingCylinderStopsAtAWallAndEntersTheSurfacesItCrosses)
{
	CTestWorld w = twoRooms();
	CGlobalRetriever &world = *w.World;
	const sint32 floor = world.locatePosition(CVector(1, 1, 0)).LocalSpot.SurfaceId;
	const sint32 island = world.locatePosition(CVector(3, 3, 0)).LocalSpot.SurfaceId;
	ASSERT_NE(floor, island);

	// West from (1, 1) with radius 0.1: the wall x = 0 stops it after 0.9 of its 3 m.
	auto hits = move(world, CVector(1, 1, 0), CVector(-3, 0, 0), 0.1f);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_NEAR(hits[0].HitTime, 0.3, 1e-5);
	EXPECT_EQ(hits[0].HitSurface, (CSurfaceRef{0, -1}));
	EXPECT_NEAR(hits[0].HitNormal.x, 1.0, 1e-6);
	EXPECT_NEAR(hits[0].HitNormal.y, 0.0, 1e-6);

	// East from (1, 3) onto the island: it walks on.
	hits = move(world, CVector(1, 3, 0), CVector(2, 0, 0), 0.1f);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_NEAR(hits[0].HitTime, 0.45, 1e-5);
	EXPECT_EQ(hits[0].HitSurface, (CSurfaceRef{0, island}));

	// Inside the floor, meeting nothing.
	EXPECT_TRUE(move(world, CVector(0.5f, 0.5f, 0), CVector(1, 0, 0), 0.1f).empty());
	// No movement at all: no contact, but the movement is recorded.
	const CGlobalPosition start = world.locatePosition(CVector(1, 1, 0));
	ASSERT_NE(world.testMovingCylinder(start, CVector(), 0.1f, world.getWorkspace()), nullptr);
	EXPECT_TRUE(world.getWorkspace().CollisionResults.empty());
	EXPECT_TRUE(world.getWorkspace().MoveValid);
	EXPECT_EQ(world.getWorkspace().MoveStartSurface, floor);
}

TEST(GlobalRetriever, AMovingCylinderPassesThroughADoorIntoALinkedInstance)
{
	CTestWorld w = twoRooms();
	CGlobalRetriever &world = *w.World;
	const CGlobalPosition south = world.locatePosition(CVector(2.5f, -2, 0));
	ASSERT_EQ(south.InstanceIndex, 1);

	// South through the door at y = 0, then on to the far wall of the south room at y = -6.
	const auto hits = move(world, CVector(2.5f, 1, 0), CVector(0, -7, 0), 0.1f);
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_NEAR(hits[0].HitTime, 0.9 / 7, 1e-5);
	EXPECT_EQ(hits[0].HitSurface, (CSurfaceRef{1, south.LocalSpot.SurfaceId}));
	EXPECT_NEAR(hits[1].HitTime, 6.9 / 7, 1e-5);
	EXPECT_EQ(hits[1].HitSurface, (CSurfaceRef{1, -1}));

	// Beside the door, the wall holds.
	const auto wall = move(world, CVector(1.f, 1, 0), CVector(0, -3, 0), 0.1f);
	ASSERT_EQ(wall.size(), 1u);
	EXPECT_EQ(wall[0].HitSurface.SurfaceId, -1);
	EXPECT_NEAR(wall[0].HitTime, 0.3, 1e-5);
}

TEST(GlobalRetriever, NeighbouringInstancesLinkTheirBordersBothWaysAndRelinkAlike)
{
	CTestWorld w = twoRooms();
	CGlobalRetriever &world = *w.World;
	const auto links = [&world]()
	{
		std::vector<std::pair<sint32, sint32>> all;
		for (const auto &instance : world.getInstances())
			for (const auto &link : instance.getBorderLinks())
				all.emplace_back(link.Instance, link.SurfaceId);
		return all;
	};
	const CRetrieverInstance &north = world.getInstance(0), &south = world.getInstance(1);
	ASSERT_EQ(north.getBorderLinks().size(), 1u);
	ASSERT_EQ(south.getBorderLinks().size(), 1u);
	EXPECT_EQ(north.getBorderLinks()[0].Instance, 1);
	EXPECT_EQ(south.getBorderLinks()[0].Instance, 0);
	EXPECT_EQ(north.getNeighbours(), std::vector<sint32>{1});
	EXPECT_EQ(south.getNeighbours(), std::vector<sint32>{0});
	const auto before = links();
	// The south room found the north room's floor outside its door when it was placed; relinking keeps that.
	const auto outside = south.getEdgeQuad().getEntries();
	world.linkAll();
	EXPECT_EQ(links(), before);
	// Unlinked neighbours stay as -1 entries.
	const auto lists = [&world](sint32 instance, sint32 neighbour)
	{
		const auto &n = world.getInstance(instance).getNeighbours();
		return std::count(n.begin(), n.end(), neighbour);
	};
	EXPECT_EQ(lists(0, 1), 1);
	EXPECT_EQ(lists(1, 0), 1);
	ASSERT_EQ(world.getInstance(1).getEdgeQuad().getEntries().size(), outside.size());
	for (size_t i = 0; i < outside.size(); ++i)
		EXPECT_EQ(world.getInstance(1).getEdgeQuad().getEntries()[i].ExtInst, outside[i].ExtInst) << i;

	// Removing an instance unlinks it both ways; a second removal finds nothing to do and says nothing.
	CLogCapture log;
	world.removeInstance(1);
	EXPECT_EQ(world.getInstance(0).getBorderLinks()[0].Instance, -1);
	EXPECT_EQ(lists(0, 1), 0);
	EXPECT_EQ(lists(1, 0), 0);
	ASSERT_EQ(world.getInstance(1).getBorderLinks().size(), 1u) << "unlinked, not dropped";
	EXPECT_TRUE(world.getInstance(1).getBorderLinks()[0].isUnlinked());
	world.removeInstance(1);
	EXPECT_TRUE(log.warnings().empty());
	world.removeInstance(2);
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "Can't unlink instance 2, doesn't exist"));
	// Without its link, the door now stops a movement as a wall would not: the door leads nowhere.
	const auto hits = move(world, CVector(2.5f, 1, 0), CVector(0, -3, 0), 0.1f);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].HitSurface, (CSurfaceRef{-1, -1}));
}

TEST(GlobalRetriever, InstancesAreNamedAndAskedByIdentifier)
{
	CTestWorld w;
	w.add(KVTEST::shiftedRoom(4, 4, 0, 0, {}), "hall");
	CGlobalRetriever &world = w.place();
	EXPECT_EQ(world.retrieverIndexOf("hall"), 0);
	EXPECT_EQ(world.retrieverIndexOf("hal"), -1);

	sint32 id = 7;
	EXPECT_FALSE(world.instantiateRetriever("cellar", CDoubleVector(0, 0, 0), id));
	EXPECT_EQ(id, -1);
	ASSERT_TRUE(world.instantiateRetriever("hall", CDoubleVector(w.Origins[0].x + 10, w.Origins[0].y, 0), id));
	EXPECT_EQ(id, 1);
	const CGlobalPosition p = world.locatePosition(CVector(11, 1, 0));
	EXPECT_EQ(p.InstanceIndex, 1);
	EXPECT_EQ(world.surfaceAttributeAt(p), 5) << "the low byte of the faces' material";
	float water = -1.f;
	EXPECT_FALSE(world.isUnderWater(p, water));
	EXPECT_EQ(water, 0.f);

	// Queries on a position outside the instances.
	CGlobalPosition outside;
	outside.InstanceIndex = static_cast<sint32>(world.getInstances().size());
	EXPECT_EQ(world.distanceToBorder(outside), 0.f);
	EXPECT_EQ(world.surfaceAttributeAt(outside), -1);
	EXPECT_FALSE(world.isInteriorInstance(outside));
	EXPECT_EQ(world.retrieverIdentifierOf(CGlobalPosition()), "");
}

TEST(GlobalRetriever, ChainsInABoxAreMovedByTheOriginOnly)
{
	CTestWorld w;
	w.add(KVTEST::shiftedRoom(2, 4, 0, 0, {}));
	w.World = std::make_unique<CGlobalRetriever>(&w.Bank);
	for (const uint8 orientation : {0, 1})
	{
		const sint32 id = w.World->placeInstance(0, orientation, CVector(100, 50, 3)).getInstanceId();
		CGlobalPosition p;
		p.InstanceIndex = id;
		p.LocalSpot = {0, CVector(0, 0, 1)};
		std::vector<UGlobalRetriever::TSegment> segments;
		w.World->collectChainsInBox(p, segments);
		// The room's outline is 12 unit segments around [-1, 1] x [-2, 2] locally, whatever the orientation: a
		// turned instance would have its long side along x.
		ASSERT_EQ(segments.size(), 12u) << int(orientation);
		for (const auto &[a, b] : segments)
		{
			EXPECT_NEAR(std::max(std::fabs(a.x - 100), std::fabs(a.y - 50) / 2), 1.f, 1e-6) << int(orientation);
			EXPECT_FLOAT_EQ(a.z, 4.f);
			EXPECT_NEAR((b - a).norm(), 1.f, 1e-6);
		}
	}
}

TEST(RetrieverInstance, FramesTurnByQuarterTurnsAndOrientationsWrap)
{
	CTestWorld w;
	w.add(KVTEST::shiftedRoom(2, 4, 0, 0, {}));
	const CLocalRetriever &r = w.Bank[0];
	const struct
	{
		uint8 orientation;
		CVector local;
	} cases[] = {{0, {1, 2, 3}}, {1, {2, -1, 3}}, {2, {-1, -2, 3}}, {3, {-2, 1, 3}}};
	for (const auto &[orientation, local] : cases)
	{
		CRetrieverInstance instance;
		instance.make(0, 0, r, orientation, CVector(2, 1, -2));
		const CDoubleVector world(3, 3, 1);
		const CVector got = instance.getLocalPosition(world);
		EXPECT_EQ(got, local) << int(orientation);
		const CVector back = instance.getGlobalPosition(got);
		EXPECT_EQ(back, CVector(3, 3, 1)) << int(orientation);
		EXPECT_EQ(instance.getDoubleGlobalPosition(got), world) << int(orientation);
	}
	CRetrieverInstance turned;
	turned.make(0, 0, r, 5, CVector());
	EXPECT_EQ(turned.getOrientation(), 1);
	EXPECT_FLOAT_EQ(turned.getBBox().HalfSize.x, r.getBBox().HalfSize.y);
	EXPECT_FLOAT_EQ(turned.getBBox().HalfSize.y, r.getBBox().HalfSize.x);

	CLogCapture log;
	turned.make(3, 0, r, 0, CVector());
	EXPECT_TRUE(CLogCapture::holds(log.errors(), "Retriever instance 0 has already been set"));
	EXPECT_EQ(turned.getInstanceId(), 3);
}

TEST(RetrieverInstance, BordersLinkWithinATenthOfAMetreAndNeighboursStayListed)
{
	// Two rooms with facing doors, 0.05 m (linked) and 0.2 m (not linked) apart.
	for (const auto &[gap, linked] : {std::pair{0.025f, true}, std::pair{0.1f, false}})
	{
		CTestWorld w;
		w.add(KVTEST::shiftedRoom(6, 6, 0, 0, {{2, 3}}));
		w.add(KVTEST::shiftedRoom(6, 6, 0, -6 - gap, {{44, 45}}));
		CRetrieverInstance a, b;
		a.make(0, 0, w.Bank[0], 0, w.Origins[0]);
		b.make(1, 1, w.Bank[1], 0, w.Origins[1]);
		EXPECT_EQ(a.link(b, w.Bank), 0);
		EXPECT_EQ(b.link(a, w.Bank), 0) << "known already";
		EXPECT_EQ(a.getBorderLinks()[0].Instance, linked ? 1 : -1) << gap;
		EXPECT_EQ(b.getBorderLinks()[0].Instance, linked ? 0 : -1) << gap;
		EXPECT_EQ(a.getNeighbours(), std::vector<sint32>{1});
		EXPECT_EQ(b.getNeighbours(), std::vector<sint32>{0});
		if (linked)
		{
			EXPECT_EQ(a.getBorderLinks()[0].ChainId, w.Bank[1].getBorderChains()[0]);
		}

		std::vector<CRetrieverInstance> both = {a, b};
		both[0].unlink(both);
		EXPECT_EQ(both[0].getNeighbours(), std::vector<sint32>{-1});
		EXPECT_TRUE(both[1].getNeighbours().empty());
		EXPECT_TRUE(both[1].getBorderLinks()[0].isUnlinked());
		const auto afterFirst = both[1].getNeighbours();
		both[0].unlink(both);
		EXPECT_EQ(both[1].getNeighbours(), afterFirst);
	}
}

TEST(GlobalRetriever, ABorderSeenFromBothOfItsInstancesIsGatheredOnce)
{
	// Two rooms without exterior faces, whose doors meet at y = 0: the border chains keep their links both ways.
	CTestWorld w;
	auto north = KVTEST::gridMesh(6, 6, [](int, int) { return 0; });
	KVTEST::hideEdge(north, 2, 3);
	auto south = KVTEST::gridMesh(6, 6, [](int, int) { return 0; });
	KVTEST::hideEdge(south, 44, 45);
	for (auto &v : south.Vertices)
		v.y -= 6;
	w.add(north);
	w.add(south);
	CGlobalRetriever &world = w.place();
	ASSERT_EQ(world.getInstance(0).getBorderLinks()[0].ChainId, w.Bank[1].getBorderChains()[0]);

	CCollisionWorkspace &ws = world.getWorkspace();
	const CVector origin = world.getInstance(0).getOrigin();
	world.gatherCollisionChains(ws, CAxisBox(CVector(2.5f, 0, 0) - origin, CVector(0.2f, 0.2f, 0)), origin);
	const auto between = [&ws](sint32 a, sint32 b)
	{
		return std::count_if(
		    ws.CollisionChains.begin(), ws.CollisionChains.end(),
		    [&](const CCollisionChainEntry &c)
		    {
			    return (c.LeftSurface.RetrieverInstanceId == a && c.RightSurface.RetrieverInstanceId == b) ||
			           (c.LeftSurface.RetrieverInstanceId == b && c.RightSurface.RetrieverInstanceId == a);
		    });
	};
	EXPECT_EQ(between(0, 1), 1);
	const auto hits = move(world, CVector(2.5f, 1, 0), CVector(0, -2, 0), 0.1f);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].HitSurface.RetrieverInstanceId, 1);
}

TEST(GlobalRetriever, TwoInstancesOfOneRetrieverSideBySideLinkThroughTheirFacingDoors)
{
	// A room with a door in its west wall and one in its east wall, placed twice, 6 m apart.
	CTestWorld w;
	w.add(KVTEST::shiftedRoom(6, 6, 0, 0, {{14, 21}, {20, 27}}));
	w.World = std::make_unique<CGlobalRetriever>(&w.Bank);
	CGlobalRetriever &world = *w.World;
	world.placeInstance(0, 0, w.Origins[0]);
	world.placeInstance(0, 0, w.Origins[0] + CVector(6, 0, 0));
	world.initInstanceGrid();
	world.makeLinks(1);
	const auto linked = [&world](sint32 instance)
	{
		std::vector<sint32> to;
		for (const CBorderLink &link : world.getInstance(instance).getBorderLinks())
			to.push_back(link.Instance);
		std::sort(to.begin(), to.end());
		return to;
	};
	// Each instance has two doors: the one facing the other instance leads there, the far one nowhere.
	EXPECT_EQ(linked(0), (std::vector<sint32>{-1, 1}));
	EXPECT_EQ(linked(1), (std::vector<sint32>{-1, 0}));
	world.linkAll();
	EXPECT_EQ(linked(0), (std::vector<sint32>{-1, 1}));
	EXPECT_EQ(linked(1), (std::vector<sint32>{-1, 0}));

	// East through the door at x = 6 into the second instance.
	const auto hits = move(world, CVector(5, 2.5f, 0), CVector(2, 0, 0), 0.1f);
	ASSERT_FALSE(hits.empty());
	EXPECT_EQ(hits[0].HitSurface.RetrieverInstanceId, 1);
	EXPECT_NEAR(hits[0].HitTime, 0.45, 1e-5);
}

TEST(GlobalRetriever, InstancesThatTouchOnALineOfTheInstanceGridAreNeighbours)
{
	// Rooms over [154, 160] and [160, 166]: they touch on x = 160, the line between two 160 m cells, through an east
	// door and a west door that face each other.
	CTestWorld w;
	w.add(KVTEST::shiftedRoom(6, 6, 154, 0, {{20, 27}}));
	w.add(KVTEST::shiftedRoom(6, 6, 160, 0, {{14, 21}}));
	CGlobalRetriever &world = w.place();
	ASSERT_EQ(world.getInstance(0).getBBox().getMax().x, 160.f);
	ASSERT_EQ(world.getInstance(1).getBBox().getMin().x, 160.f);
	world.instancesInBox(world.getInstance(0).getBBox(), world.getWorkspace());
	EXPECT_EQ(world.getWorkspace().SelectedInstances, (std::vector<sint32>{1, 0}));
	ASSERT_EQ(world.getInstance(0).getBorderLinks().size(), 1u);
	EXPECT_EQ(world.getInstance(0).getBorderLinks()[0].Instance, 1);
	EXPECT_EQ(world.getInstance(1).getBorderLinks()[0].Instance, 0);
}

TEST(GlobalRetriever, RelinkingKeepsTheWorldSurfaceOutsideAnInteriorsDoor)
{
	// A 2 m room with a door from (1, 0) to (2, 0), placed on a floor over [-15, 25] squared whose surface 0 lies
	// west of x = 10. The room's edge quad finds that surface outside the door when the room is placed.
	CTestWorld w;
	auto floor = KVTEST::gridMesh(40, 40, [](int x, int) { return x < 25 ? 0 : 1; });
	for (auto &v : floor.Vertices)
		v.x -= 15, v.y -= 15;
	w.add(std::move(floor));
	w.add(KVTEST::shiftedRoom(2, 2, 0, 0, {{1, 2}}));
	CGlobalRetriever &world = w.place();

	for (int pass = 0; pass < 2; ++pass)
	{
		// The door's border link leads to the floor's surface, and to no chain of it.
		ASSERT_EQ(world.getInstance(1).getBorderLinks().size(), 1u);
		const CBorderLink &door = world.getInstance(1).getBorderLinks()[0];
		EXPECT_EQ(door.Instance, 0) << pass;
		EXPECT_EQ(door.SurfaceId, 0) << pass;
		EXPECT_EQ(door.ChainId, 0xFFFF) << pass;
		EXPECT_EQ(door.BorderIndex, 0xFFFF) << pass;
		world.linkAll();
	}
}

TEST(RetrieverInstance, ALandscapeSurfaceIsFoundAndSnappedAtTheTopOfItsLeaf)
{
	// Surface 0 inside a square drawn counter-clockwise, all within one 4 m cell row; its height quad is one leaf
	// over heights 2 to 4.
	CLocalRetriever r;
	CSurfaceQuad quad;
	quad.setup(4.f, 1, CVector(2, 2, 0), 2.f);
	quad.addPoint({1, 1, 2});
	quad.addPoint({3, 3, 4});
	r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), quad);
	r.addChain({{0.5f, 0.5f, 0}, {3.5f, 0.5f, 0}, {3.5f, 3.5f, 0}, {0.5f, 3.5f, 0}, {0.5f, 0.5f, 0}}, 0, -1);
	r.buildChainGrid();

	CRetrieverInstance instance;
	instance.make(7, 0, r, 0, CVector(100, 200, 10));
	auto ws = std::make_unique<CCollisionWorkspace>();
	// Local (2, 2, 3): crossed twice, the leaf's top 4 is 1 m away.
	instance.findSurfaceAt(CDoubleVector(102, 202, 13), r, *ws);
	ASSERT_EQ(ws->Candidates.size(), 1u);
	EXPECT_EQ(ws->Candidates[0].Surface, 0);
	EXPECT_EQ(ws->Candidates[0].Instance, 7);
	EXPECT_EQ(ws->Candidates[0].Distance, 1.f);
	EXPECT_EQ(ws->Candidates[0].NearChain, 0);
	// The counters are at rest again.
	EXPECT_EQ(ws->SurfaceCounters[0].Count, 0);
	EXPECT_EQ(ws->SurfaceCounters[0].Touched, 0);
	EXPECT_EQ(ws->OutsideCounter, 0);

	CLocalSpot spot{0, CVector(2, 2, 3)};
	instance.snapToGround(spot, r);
	EXPECT_EQ(spot.Position, CVector(2, 2, 4));

	// Off the leaf the height stays, with a warning.
	CLogCapture log;
	CLocalSpot off{0, CVector(5, 2, 3)};
	instance.snapToGround(off, r);
	EXPECT_EQ(off.Position.z, 3.f);
	EXPECT_TRUE(CLogCapture::holds(
	    log.warnings(), "Collision: couldn't snap position (5.000000,2.000000,3.000000) on surface 0 instance 7"));
}
