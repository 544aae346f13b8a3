/*
 * Tests which models the clip traversal reaches and which it culls, through cells and portals,
 * quad-grid clusters and single shapes. Probe models hung under a cell or cluster count the visits
 * they get and record the culling notices sent to them. Some tests run whole frames, which move
 * the models, build the view pyramid and traverse. Others set CamPos and WorldPyramid by hand and
 * call one observer directly, so both must be set before that call. The last tests follow moved
 * shapes into cells, the grid or the root cluster.
 */
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/quad_grid_clip_cluster.h"
#include "kiv/3d/scene/quad_grid_clip_manager.h"
#include "kiv/3d/scene/transform_shape.h"
#include "tests/3d/scene/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

using namespace KV3D;
using KVTEST::CProbeModel;
using KVTEST::SceneFixture;

namespace
{

// All bits are set, so this points at no real group and must not be dereferenced. It serves as a
// marker value for the camera's cluster system.
CInstanceGroup *const AnyClusterSystem = reinterpret_cast<CInstanceGroup *>(intptr_t(-1));

// The six faces of the box, each as two triangles turning counter-clockwise seen from outside.
void makeBoxVolume(CCluster &cluster, const CVector &centre, const CVector &half)
{
	// In each row n is the outward normal, and u and v are ordered so that u x v = n. Swapping u
	// and v would turn that face's triangles inside out.
	const struct
	{
		CVector n, u, v;
	} faces[] = {
	    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
	    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
	};
	const auto scaled = [&](const CVector &p) { return centre + CVector(p.x * half.x, p.y * half.y, p.z * half.z); };
	for (const auto &[n, u, v] : faces)
	{
		// For n = (1, 0, 0) the unit corners are (1, -1, -1), (1, 1, -1), (1, 1, 1) and (1, -1,
		// 1). With centre (0, 10, 0) and half size 5, c0 becomes (5, 5, -5). The two triangles
		// share the diagonal from c0 to c2.
		const CVector c0 = scaled(n - u - v), c1 = scaled(n + u - v), c2 = scaled(n + u + v), c3 = scaled(n - u + v);
		// A failed ASSERT leaves this helper but not its caller, so the calling test goes on with
		// a half-built volume and is reported as failed.
		ASSERT_TRUE(cluster.makeVolume(c0, c1, c2));
		ASSERT_TRUE(cluster.makeVolume(c0, c2, c3));
	}
}

// A shape of a given box and display distance.
struct CPlacedShape : IShape
{
	// A negative distance means no limit; the tests below pass -1 for shapes that must not be
	// culled by distance.
	CPlacedShape(const CAxisBox &box, float maxDistance) : Box(box) { setMaxDistance(maxDistance); }
	std::string getClassName() override { return "CPlacedShape"; }
	void serialize(IStream &) override {}
	void render(IDriver *, CTransformShape *, bool) override {}
	void flushTextures(IDriver &) override {}
	void getAABBox(CAxisBox &box) const override { box = Box; }
	float getNumTriangles(float) override { return 0; }
	CAxisBox Box;
};

// The frustum of a camera at the origin looking along +y, 90 degrees wide and high, from 1 to 100.
std::vector<CPlane> frustum()
{
	const float h = std::sqrt(0.5f);
	// A point is inside when a*x + b*y + c*z + d is not positive for all six planes. (0, 50, 0)
	// gives -49 for near, -50 for far and about -35.4 for each side.
	return {{0, -1, 0, 1}, {0, 1, 0, -100}, {-h, -h, 0, 0}, {0, -h, h, 0}, {h, -h, 0, 0}, {0, -h, -h, 0}};
}

} // namespace

// Fixture for the cell and portal tests. The four pointers stay null until a test calls
// buildTwoCells, which some tests skip to build cells of their own.
class ClipScene : public SceneFixture
{
protected:
	// Cell A holds the camera; cell B lies beyond it along +y, seen through a 4 by 4 portal at y = 5.
	void buildTwoCells()
	{
		CClipTrav *clip = Scene.getClipTrav();
		CInstanceGroup *group = Scene.getGlobalInstanceGroup();
		for (CCluster **cell : {&A, &B})
		{
			*cell = static_cast<CCluster *>(Scene.createModel(ClusterId));
			// A null father detaches the cell from whatever it hangs under, so a later visit must
			// come through a portal or from the camera's own cell.
			clip->unlink(nullptr, *cell);
			(*cell)->Group = group;
			// Cell and group refer to each other, so both sides are set by hand.
			group->_ClusterInstances.push_back(*cell);
		}
		// A covers y from -5 to 5 and B from 5 to 15. They touch at y = 5, where the portal lies.
		makeBoxVolume(*A, {0, 0, 0}, {5, 5, 5});
		makeBoxVolume(*B, {0, 10, 0}, {5, 5, 5});
		group->_Portals.resize(1);
		// This points into the group's vector, so resizing _Portals afterwards would leave it
		// dangling.
		Portal = &group->_Portals[0];
		ASSERT_TRUE(Portal->setPoly({{-2, 5, -2}, {2, 5, -2}, {2, 5, 2}, {-2, 5, 2}}));
		for (CCluster *cell : {A, B})
		{
			// The link is needed both ways: the portal has to know its two cells, and each cell
			// the portal it can be left by.
			Portal->setCluster(cell);
			cell->linkPortal(Portal);
		}
		Probe = createProbe();
		// The probe is moved to B alone, so its visit count rises when the traversal gets into B
		// and not otherwise.
		clip->unlink(nullptr, Probe);
		clip->link(B, Probe);
		Camera->setClusterSystem(AnyClusterSystem);
	}

	CCluster *A = nullptr;
	CCluster *B = nullptr;
	CPortal *Portal = nullptr;
	CProbeModel *Probe = nullptr;
};

TEST_F(SceneFixture, ThePyramidHasItsSixPlanesFacingOutAndFollowsTheCamera)
{
	// The frustum from -1 to 1 on both sides, near 1 and far 100, the camera moved to x = 10. The far plane passes
	// through (l, f, b), (l, f, t) and (r, f, t), the frustum's side values taken as they are. World planes are the
	// camera-space planes of x - (10, 0, 0).
	CMatrix moved;
	moved.setTranslation({10, 0, 0});
	Camera->getHrcObs()->WorldMatrix = moved;
	frame(false);
	const float s = float(std::sqrt(0.5));
	const struct
	{
		// Moving a plane by t turns d into d - n.t. For the left plane n.t is -10 * s, so d goes
		// from 0 to 10 * s, about 7.07. Near and far have no x part and keep their d.
		float A, B, C, D, WorldD;
	} planes[] = {
	    {0, -1, 0, 1, 1},       // near
	    {0, 1, 0, -100, -100},  // far
	    {-s, -s, 0, 0, 10 * s}, // left
	    {0, -s, s, 0, 0},       // top
	    {s, -s, 0, 0, -10 * s}, // right
	    {0, -s, -s, 0, 0},      // bottom
	};
	const CClipTrav &clip = *Scene.getClipTrav();
	ASSERT_EQ(clip.ViewPyramid.size(), 6u);
	ASSERT_EQ(clip.WorldPyramid.size(), 6u);
	for (size_t i = 0; i < 6; ++i)
	{
		const auto &e = planes[i];
		// The camera is moved but not turned, so both pyramids share the same normals and differ
		// in d alone.
		for (const CPlane &p : {clip.ViewPyramid[i], clip.WorldPyramid[i]})
		{
			EXPECT_NEAR(p.a, e.A, 1e-6f) << i;
			EXPECT_NEAR(p.b, e.B, 1e-6f) << i;
			EXPECT_NEAR(p.c, e.C, 1e-6f) << i;
		}
		EXPECT_NEAR(clip.ViewPyramid[i].d, e.D, 1e-5f) << i;
		EXPECT_NEAR(clip.WorldPyramid[i].d, e.WorldD, 1e-5f) << i;
	}
}

TEST_F(ClipScene, ACellWalksThroughPortalsToFathersAndChildrenOnceEach)
{
	// A holds the camera and sees B through a portal at y = 5. C is a child of B that B and C see each other from;
	// C's portal at y = 12 leads to D. Each cell holds a probe.
	CClipTrav *clip = Scene.getClipTrav();
	// Builds the four cells afresh, walks them once from A and returns the visits of the four
	// probes. It returns a value, so the checks inside use EXPECT; ASSERT needs a void function.
	const auto run = [&](bool portalFacesTheCamera)
	{
		std::vector<CCluster *> cells;
		std::vector<CProbeModel *> probes;
		for (int i = 0; i < 4; ++i)
		{
			auto *cell = static_cast<CCluster *>(Scene.createModel(ClusterId));
			clip->unlink(nullptr, cell);
			// The cells stand at y = 0, 10, 20 and 30 and reach 5 each way, so C begins at 15. Its
			// portal at 12 works through its links, not by lying on a wall.
			makeBoxVolume(*cell, {0, 10.f * float(i), 0}, {5, 5, 5});
			CProbeModel *probe = createProbe();
			clip->unlink(nullptr, probe);
			clip->link(cell, probe);
			cells.push_back(cell);
			probes.push_back(probe);
		}
		const auto square = [](float y) {
			// In this corner order the right-handed normal is (0, -1, 0), back towards the camera
			// at the origin. Reversing the corners turns it to +y.
			return std::vector<CVector>{{-2, y, -2}, {2, y, -2}, {2, y, 2}, {-2, y, 2}};
		};
		std::vector<CVector> second = square(12);
		if (!portalFacesTheCamera)
			std::reverse(second.begin(), second.end());
		// Sized once and not grown later, because the cells keep the addresses of these elements.
		std::vector<CPortal> portals(2);
		EXPECT_TRUE(portals[0].setPoly(square(5)));
		EXPECT_TRUE(portals[1].setPoly(second));
		// The first portal joins A and B, the second C and D. None joins B and C, so the walk
		// reaches C through the father link set below.
		const int links[2][2] = {{0, 1}, {2, 3}};
		for (int p = 0; p < 2; ++p)
			for (int c : links[p])
			{
				portals[size_t(p)].setCluster(cells[size_t(c)]);
				cells[size_t(c)]->linkPortal(&portals[size_t(p)]);
			}
		cells[2]->setFatherCluster(cells[1]);
		// Both directions are open, so C could lead back up to B. The expected single visit shows
		// that the walk does not enter B again.
		cells[2]->VisibleFromFather = true;
		cells[2]->FatherVisible = true;

		// No frame runs here, so the camera position and the pyramid are set by hand before A is
		// traversed directly.
		clip->CamPos = CVector(0, 0, 0);
		clip->WorldPyramid = frustum();
		cells[0]->getClipObs()->traverse(nullptr);
		std::vector<uint32> visits;
		for (CProbeModel *probe : probes)
			visits.push_back(probe->clipObs()->Visits);
		EXPECT_EQ(clip->WorldPyramid, frustum()) << "each portal gives the pyramid back";
		// The cells are deleted while the local portals they are linked to still exist.
		for (CCluster *cell : cells)
			Scene.deleteModel(cell);
		for (CProbeModel *probe : probes)
			Scene.deleteModel(probe);
		return visits;
	};
	EXPECT_EQ(run(true), (std::vector<uint32>{1, 1, 1, 1}));
	// Reached from its father, C skips a portal whose back faces the camera.
	EXPECT_EQ(run(false), (std::vector<uint32>{1, 1, 1, 0}));
}

TEST_F(ClipScene, AMovedCellTakesItsVolumePortalsAndGridPlaceAlong)
{
	CClipTrav *clip = Scene.getClipTrav();
	auto *cell = static_cast<CCluster *>(Scene.createModel(ClusterId));
	makeBoxVolume(*cell, {0, 0, 0}, {1, 1, 1});
	CPortal portal;
	ASSERT_TRUE(portal.setPoly({{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}));
	cell->linkPortal(&portal);
	cell->setPos(CVector(100, 0, 0));
	// The new position reaches the volume, the portal and the grid in the frame, not in setPos.
	frame();

	// The cell now covers x from 99 to 101, so 100.9 lies inside.
	EXPECT_TRUE(cell->containsPoint({100.9f, 0, 0}));
	EXPECT_FALSE(cell->containsPoint({0, 0, 0}));
	EXPECT_EQ(cell->getBBox().Center, CVector(100, 0, 0));
	// The third corner (1, 1, 1) moves by 100 in x to (101, 1, 1), while the polygon as it was set
	// stays unchanged.
	EXPECT_EQ(portal.getWorldPoly()[2], CVector(101, 1, 1));
	EXPECT_EQ(portal.getPoly()[2], CVector(1, 1, 1));
	const auto filedAt = [&](const CVector &p)
	{
		// The selection may hold other cells filed near the point, so the loop looks for this one
		// among them.
		clip->Accel.select(p, p);
		for (auto it = clip->Accel.begin(); it != clip->Accel.end(); ++it)
			if (*it == cell)
				return true;
		return false;
	};
	EXPECT_TRUE(filedAt({100, 0, 0}));
	EXPECT_FALSE(filedAt({0, 0, 0}));
	// The cell is linked to a portal on this function's stack, so it is deleted before that portal
	// is destroyed.
	Scene.deleteModel(cell);
}

TEST_F(ClipScene, AClosedPortalHidesWhatLiesBeyondAndAnOpenOneShowsIt)
{
	buildTwoCells();
	frame();
	EXPECT_EQ(Probe->clipObs()->Visits, 1u) << "seen once, though B leads back to A";
	// Visits adds up over frames. It stays at 1 in the frame with the closed portal and reaches 2
	// in the frame after opening.
	Portal->open(false);
	frame();
	EXPECT_EQ(Probe->clipObs()->Visits, 1u);
	Portal->open(true);
	frame();
	EXPECT_EQ(Probe->clipObs()->Visits, 2u);
	EXPECT_EQ(Scene.getClipTrav()->WorldPyramid.size(), 6u) << "the narrowed pyramid is given back";
}

TEST_F(ClipScene, APortalThatLeadsNowhereIsSkipped)
{
	buildTwoCells();
	// Two ways to be unusable: this portal has a polygon but one cell, and the next has two cells
	// but no polygon. The single visit below comes through the regular portal.
	CPortal dangling;
	dangling.setPoly({{-2, -5, -2}, {2, -5, -2}, {2, -5, 2}});
	dangling.setCluster(A);
	CPortal empty;
	empty.setCluster(A);
	empty.setCluster(B);
	A->linkPortal(&dangling);
	A->linkPortal(&empty);
	frame();
	EXPECT_EQ(Probe->clipObs()->Visits, 1u);
	// A outlives these two local portals, so its links to them have to go before the function
	// ends.
	A->resetPortalLinks();
}

TEST_F(ClipScene, TheCameraCellsHangUnderTheClipRootOnlyDuringThePass)
{
	buildTwoCells();
	frame();
	CClipTrav *clip = Scene.getClipTrav();
	// Fathers are counted after the frame, so a link that the pass had made and not taken back
	// would show up here.
	for (CCluster *cell : {A, B, clip->getRootCluster()})
		EXPECT_EQ(clip->getNumFathers(cell), 0);

	std::vector<CCluster *> found;
	EXPECT_TRUE(clip->findClustersContaining(found, Scene.getGlobalInstanceGroup(), {0, 0, 0}));
	EXPECT_EQ(found, (std::vector<CCluster *>{clip->getRootCluster(), A})) << "the empty root cell holds all";
}

TEST_F(ClipScene, AChildGroupThatHoldsThePointHidesItsParentGroup)
{
	buildTwoCells();
	CInstanceGroup child;
	auto *inner = static_cast<CCluster *>(Scene.createModel(ClusterId));
	makeBoxVolume(*inner, {0, 0, 0}, {1, 1, 1});
	inner->Group = &child;
	child._ClusterInstances.push_back(inner);
	// The child group is reached through this father link: A belongs to the global group, its
	// child cell to another one.
	inner->setFatherCluster(A);

	CClipTrav *clip = Scene.getClipTrav();
	std::vector<CCluster *> found;
	EXPECT_TRUE(clip->findClustersContaining(found, Scene.getGlobalInstanceGroup(), {0, 0, 0}));
	// The origin lies in both A and the inner cell, yet the inner one alone is reported; neither A
	// nor the root is added.
	EXPECT_EQ(found, std::vector<CCluster *>{inner});
	found.clear();
	// The inner cell ends at y = 1, so at y = 3 the child group holds nothing and the parent group
	// answers again.
	EXPECT_TRUE(clip->findClustersContaining(found, Scene.getGlobalInstanceGroup(), {0, 3, 0}));
	EXPECT_EQ(found, (std::vector<CCluster *>{clip->getRootCluster(), A}));

	// A child of the same group is searched with it, not entered again.
	auto *sameGroup = static_cast<CCluster *>(Scene.createModel(ClusterId));
	sameGroup->Group = Scene.getGlobalInstanceGroup();
	sameGroup->setFatherCluster(A);
	found.clear();
	EXPECT_TRUE(clip->findClustersContaining(found, Scene.getGlobalInstanceGroup(), {0, 3, 0}));
	Scene.deleteModel(inner);
	EXPECT_TRUE(A->Children == std::vector<CCluster *>{sameGroup}) << "a dying cell leaves its father";
}

// Fixture that runs the clip observer of one quad-grid cluster without a frame. SetUp puts the
// camera at the origin and hangs a probe under the cluster, whose box stays empty until a test
// extends it.
class QuadGridClusterObs : public SceneFixture
{
protected:
	void SetUp() override
	{
		// The base class goes first, because the lines below already use the scene.
		SceneFixture::SetUp();
		Clip = Scene.getClipTrav();
		Clip->WorldPyramid = frustum();
		Clip->CamPos = {0, 0, 0};
		Cluster = static_cast<CQuadGridClipCluster *>(Scene.createModel(QuadGridClipClusterId));
		Probe = createProbe();
		Clip->unlink(nullptr, Probe);
		Clip->link(Cluster, Probe);
	}
	void pass() { Cluster->getObs(ClipTravId)->traverse(nullptr); }

	CClipTrav *Clip = nullptr;
	CQuadGridClipCluster *Cluster = nullptr;
	CProbeModel *Probe = nullptr;
};

TEST_F(QuadGridClusterObs, AnEmptyClusterShowsNothing)
{
	pass();
	EXPECT_EQ(Probe->clipObs()->Visits, 0u);
	// An empty cluster is skipped without counting as culled, so neither flag is set.
	auto *obs = static_cast<CQuadGridClipClusterClipObs *>(Cluster->getObs(ClipTravId));
	EXPECT_FALSE(obs->isClippedByDistance());
	EXPECT_FALSE(obs->isClippedByPyramid());
}

TEST_F(QuadGridClusterObs, ABoxWhollyInsideSwitchesThePyramidTestOffForItsSons)
{
	Cluster->extendBox({{0, 50, 0}, {1, 1, 1}});
	pass();
	EXPECT_EQ(Probe->clipObs()->Visits, 1u);
	EXPECT_TRUE(Probe->clipObs()->SawNoFrustumClip);
	// The waiver holds just while the sons are traversed; left on, it would also switch the test
	// off for models that come later.
	EXPECT_FALSE(Clip->ForceNoFrustumClip);

	// The joined box runs from x = -1 to 61, so its half size is 31 and its radius about 31.03.
	// The corner at x = 61, y = 49 lies beyond the right plane x = y, the one at x = -1 within it.
	Cluster->extendBox({{60, 50, 0}, {1, 1, 1}});
	pass();
	EXPECT_EQ(Probe->clipObs()->Visits, 2u);
	EXPECT_FALSE(Probe->clipObs()->SawNoFrustumClip) << "the box now straddles the right plane";
	EXPECT_FLOAT_EQ(Cluster->getRadius(), std::sqrt(31.f * 31.f + 1 + 1));
}

TEST_F(QuadGridClusterObs, CulledClustersNotifyTheirSonsOncePerChange)
{
	const struct
	{
		CVector centre;
		float maxDist;
		// A notice is true when the cluster was culled by distance and false when it was culled by
		// the pyramid.
		std::vector<bool> notices;
	} cases[] = {
	    {{0, -50, 0}, -1.f, {false}}, // behind the camera
	    {{0, 50, 0}, 10.f, {true}},   // in view, but too far
	    {{0, 50, 0}, -1.f, {}},       // no distance test without a limit, whatever the radius
	    {{0, 50, 0}, 49.f, {}},       // 50 less the radius of about 1.7 is within 49
	};
	for (const auto &c : cases)
	{
		// Each case gets a new cluster and probe, since the culled flags and the notices last from
		// one pass to the next.
		auto *cluster = static_cast<CQuadGridClipCluster *>(Scene.createModel(QuadGridClipClusterId));
		CProbeModel *probe = createProbe();
		Clip->unlink(nullptr, probe);
		Clip->link(cluster, probe);
		cluster->extendBox({c.centre, {1, 1, 1}});
		cluster->setMaxDist(c.maxDist);
		// The second pass meets an unchanged state: a culled cluster must not notify again, while
		// a shown one is visited a second time.
		for (int i = 0; i < 2; ++i)
			cluster->getObs(ClipTravId)->traverse(nullptr);
		EXPECT_EQ(probe->clipObs()->Notices, c.notices) << c.centre.y << " " << c.maxDist;
		EXPECT_EQ(probe->clipObs()->Visits, c.notices.empty() ? 2u : 0u);
	}
}

TEST_F(QuadGridClusterObs, EachEntryIntoACulledStateNotifiesTheSonsAgain)
{
	// Radius 5 exactly, so the camera 25 away is at the limit of 20 and 26 away is beyond it.
	Cluster->extendBox({{0, 50, 0}, {3, 0, 4}});
	Cluster->setMaxDist(20);
	// The box spans y from 47 to 53 at most and z from -4 to 4. The first plane keeps y up to 60,
	// the second y from 60 on, and the third cuts the box at z = 2.
	const std::vector<CPlane> inside = {{0, 1, 0, -60}}, outside = {{0, -1, 0, 60}}, straddled = {{0, 0, 1, -2}};
	const struct
	{
		// The centre is at y = 50, so 25 gives 25 - 5 = 20, just within the limit, and 24 gives 26
		// - 5 = 21, beyond it.
		float camY;
		const std::vector<CPlane> *pyramid;
		// Notices and visits are totals since the first step, because all steps share one probe;
		// the order of the rows matters.
		std::vector<bool> notices;
		KVMISC::uint32 visits;
	} steps[] = {
	    {25, &inside, {}, 1},                           // at exactly the limit: shown
	    {24, &inside, {true}, 1},                       // beyond it
	    {24, &inside, {true}, 1},                       // still beyond: no second notice
	    {25, &inside, {true}, 2},                       // back: nothing said
	    {24, &inside, {true, true}, 2},                 // beyond again: told again
	    {25, &outside, {true, true, false}, 2},         // near, but out of the pyramid
	    {24, &outside, {true, true, false, true}, 2},   // the distance flag was cleared above
	    {25, &outside, {true, true, false, true}, 2},   // the pyramid flag was kept meanwhile
	    {25, &straddled, {true, true, false, true}, 3}, // back in view
	};
	int step = 0;
	for (const auto &[camY, pyramid, notices, visits] : steps)
	{
		// Distance is tested before the pyramid. In a step that is too far the pyramid is not
		// looked at, so its flag keeps the value from an earlier step.
		Clip->CamPos = {0, camY, 0};
		Clip->WorldPyramid = *pyramid;
		pass();
		EXPECT_EQ(Probe->clipObs()->Notices, notices) << step;
		EXPECT_EQ(Probe->clipObs()->Visits, visits) << step;
		++step;
	}
	EXPECT_FALSE(Probe->clipObs()->SawNoFrustumClip) << "a straddled plane leaves the pyramid test on";
	auto *obs = static_cast<CQuadGridClipClusterClipObs *>(Cluster->getObs(ClipTravId));
	EXPECT_FALSE(obs->isClippedByDistance());
	EXPECT_FALSE(obs->isClippedByPyramid());
}

TEST_F(SceneFixture, AShapeInstanceIsCulledByDistanceBeforeThePyramidIsWaived)
{
	// A shape whose pyramid test answers as told and keeps what it was asked with.
	struct CAnsweringShape : CPlacedShape
	{
		CAnsweringShape(float maxDistance, bool answer)
		    : CPlacedShape({{0, 0, 0}, {1, 1, 1}}, maxDistance), Answer(answer)
		{
		}
		// Records the call and returns the preset answer, so the test can tell a pyramid test that
		// passed from one that was never asked.
		bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override
		{
			++Calls;
			AskedPlanes = pyramid.size();
			AskedAt = worldMatrix.getPos();
			return Answer;
		}
		bool Answer;
		int Calls = 0;
		size_t AskedPlanes = 0;
		CVector AskedAt;
	};

	// The model stands 50 from the camera.
	CClipTrav *clip = Scene.getClipTrav();
	clip->WorldPyramid = frustum();
	clip->CamPos = {0, 0, 0};
	const struct
	{
		// The distance runs to the model's position with no radius taken off: at 50 away a limit
		// of 49.9 culls, though the box reaches about 1.7 closer. Waiving the pyramid test does
		// not waive the limit, as the case with 40 shows.
		float maxDistance;
		bool inPyramid, forceNoFrustumClip, shown, clippedByDistance;
		int pyramidCalls;
	} cases[] = {
	    {-1, true, false, true, false, 1}, {-1, false, false, false, false, 1},  {-1, false, true, true, false, 0},
	    {50, true, false, true, false, 1}, {49.9f, true, false, false, true, 0}, {40, true, true, false, true, 0},
	    {60, false, true, true, false, 0},
	};
	for (const auto &c : cases)
	{
		auto *model = static_cast<CTransformShape *>(Scene.createModel(TransformShapeId));
		auto *shape = new CAnsweringShape(c.maxDistance, c.inPyramid);
		model->Shape = shape;
		// No frame runs, so the world matrix is written directly. (0, 30, 40) is exactly 50 from
		// the origin.
		model->getHrcObs()->WorldMatrix.setTranslation(CVector(0, 30, 40));
		clip->ForceNoFrustumClip = c.forceNoFrustumClip;
		auto *obs = static_cast<CTransformShapeClipObs *>(model->getClipObs());
		EXPECT_EQ(obs->clip(nullptr), c.shown) << c.maxDistance << " " << c.inPyramid;
		EXPECT_EQ(obs->ClippedByDistance, c.clippedByDistance) << c.maxDistance << " " << c.inPyramid;
		EXPECT_EQ(shape->Calls, c.pyramidCalls) << c.maxDistance << " " << c.inPyramid;
		// The recorded arguments mean something just when the pyramid test was asked.
		if (shape->Calls)
		{
			EXPECT_EQ(shape->AskedPlanes, 6u);
			EXPECT_EQ(shape->AskedAt, CVector(0, 30, 40));
		}
		Scene.deleteModel(model);
	}
	// The flag belongs to the traversal, not to a model, so the last case would otherwise leave it
	// set.
	clip->ForceNoFrustumClip = false;
}

class QuadGridManager : public SceneFixture
{
protected:
	// The centre goes into the shape's own box while the model stays unmoved, so its place is
	// right without running a frame.
	CTransformShape *shapeAt(const CVector &centre, float maxDistance)
	{
		auto *model = static_cast<CTransformShape *>(Scene.createModel(TransformShapeId));
		model->Shape = new CPlacedShape({centre, {1, 1, 1}}, maxDistance);
		return model;
	}
};

TEST_F(QuadGridManager, TheWindowFollowsTheCameraWithOneCellOfHysteresis)
{
	CQuadGridClipManager &manager = Scene.getQuadGridClipManager();
	CClipTrav *clip = Scene.getClipTrav();
	const size_t before = Scene.getNumModels();

	manager.followCamera(clip, {0, 0, 0});
	// The window reaches 1500 from the camera in cells of 400: floor(-1500 / 400) = -4 and
	// ceil(1500 / 400) = 4, which makes 8 cells a side.
	EXPECT_EQ(std::vector<sint32>({manager.getX(), manager.getY(), manager.getWidth(), manager.getHeight()}),
	          std::vector<sint32>({-4, -4, 8, 8}));
	// Each of the 64 cells has four clusters, one per distance level, and each cluster is a model
	// of the scene.
	EXPECT_EQ(Scene.getNumModels(), before + 64 * 4);
	const std::vector<CQuadGridClipCluster *> *cell = manager.getCaseClusters(0, 0);
	ASSERT_NE(cell, nullptr);
	ASSERT_EQ(cell->size(), 4u);
	EXPECT_EQ((*cell)[1]->getMaxDist(), 400.f);
	EXPECT_EQ((*cell)[3]->getMaxDist(), -1.f);
	EXPECT_EQ(clip->getFirstFather((*cell)[0]), clip->getRootCluster());

	manager.followCamera(clip, {100, 0, 0});
	EXPECT_EQ(manager.getWidth(), 8);
	EXPECT_EQ(manager.getCaseClusters(0, 0), cell) << "nothing was rebuilt";

	// Two cells on: the column at -4 goes, two columns come.
	const CQuadGridClipCluster *kept = (*manager.getCaseClusters(0, 0))[0];
	// The reach is now -700 to 2300, or cells -2 up to 6. One spare column is kept on the low
	// side, so the window starts at -3 and is 9 wide.
	manager.followCamera(clip, {800, 0, 0});
	EXPECT_EQ(std::vector<sint32>({manager.getX(), manager.getY(), manager.getWidth(), manager.getHeight()}),
	          std::vector<sint32>({-3, -4, 9, 8}));
	EXPECT_EQ(Scene.getNumModels(), before + 72 * 4);
	// A cell in both the old and the new window keeps its cluster objects, and with them the
	// models linked there.
	EXPECT_EQ((*manager.getCaseClusters(0, 0))[0], kept);

	// Back past the start: floor(-2300 / 400) = -6 and ceil(700 / 400) = 2, which the hysteresis takes to 3.
	manager.followCamera(clip, {-800, 0, 0});
	EXPECT_EQ(std::vector<sint32>({manager.getX(), manager.getY(), manager.getWidth(), manager.getHeight()}),
	          std::vector<sint32>({-6, -4, 9, 8}));
	EXPECT_EQ(Scene.getNumModels(), before + 72 * 4);
	EXPECT_EQ((*manager.getCaseClusters(0, 0))[0], kept);
	// The window now covers columns -6 to 2, so column 3 has gone.
	EXPECT_EQ(manager.getCaseClusters(3, 0), nullptr);

	manager.reset();
	EXPECT_EQ(Scene.getNumModels(), before);
	EXPECT_EQ(manager.getWidth(), 0);
}

TEST_F(QuadGridManager, PlacesAModelInTheLevelOfItsDistance)
{
	CQuadGridClipManager &manager = Scene.getQuadGridClipManager();
	CClipTrav *clip = Scene.getClipTrav();
	manager.followCamera(clip, {0, 0, 0});
	const struct
	{
		// Limits up to 200 go to level 0, up to 400 to level 1 and up to 600 to level 2. Larger
		// ones, and shapes without a limit, go to level 3.
		float maxDistance;
		size_t level;
	} cases[] = {{100, 0}, {200, 0}, {300, 1}, {600, 2}, {700, 3}, {-1, 3}};
	for (const auto &c : cases)
	{
		CTransformShape *model = shapeAt({100, 500, 0}, c.maxDistance);
		// The model is detached first so that the grid cluster becomes its sole father and
		// getFirstFather cannot return an older one.
		clip->unlink(nullptr, model);
		ASSERT_TRUE(manager.placeModel(model, clip));
		EXPECT_EQ(clip->getFirstFather(model), (*manager.getCaseClusters(0, 1))[c.level]) << c.maxDistance;
	}
	const CQuadGridClipCluster *level0 = (*manager.getCaseClusters(0, 1))[0];
	// The cluster's box grows from the models placed in it. Both models of level 0 have the same
	// box, so its centre is theirs.
	EXPECT_EQ(level0->getBBox().Center, CVector(100, 500, 0));

	CTransformShape *far = shapeAt({5000, 0, 0}, -1);
	EXPECT_FALSE(manager.placeModel(far, clip));

	// The cell of the box centre rounds down, also below zero; the window holds cells -4 to 3.
	const struct
	{
		// Cells are 400 wide: -1 falls in cell -1 and 399.5 in cell 0. -1600 is the first position
		// of cell -4, while 1600 begins cell 4 and -1601 falls in cell -5, both outside the
		// window.
		CVector centre;
		bool placed;
		sint32 x, y;
	} cells[] = {
	    {{-1, 500, 0}, true, -1, 1},   {{399.5f, -0.5f, 0}, true, 0, -1}, {{-1600, 0, 0}, true, -4, 0},
	    {{1599, 1599, 0}, true, 3, 3}, {{1600, 0, 0}, false, 0, 0},       {{-1601, 0, 0}, false, 0, 0},
	};
	for (const auto &c : cells)
	{
		CTransformShape *model = shapeAt(c.centre, -1);
		clip->unlink(nullptr, model);
		ASSERT_EQ(manager.placeModel(model, clip), c.placed) << c.centre.x << " " << c.centre.y;
		if (c.placed)
		{
			EXPECT_EQ(clip->getFirstFather(model), (*manager.getCaseClusters(c.x, c.y))[3]) << c.centre.x;
		}
	}

	// Dropping the cells gives their models back to the root cluster.
	CTransformShape *placed = shapeAt({100, 500, 0}, -1);
	clip->unlink(nullptr, placed);
	manager.placeModel(placed, clip);
	manager.reset();
	// One father means the link to the dropped cluster is gone as well, not merely joined by one
	// to the root.
	EXPECT_EQ(clip->getNumFathers(placed), 1);
	EXPECT_EQ(clip->getFirstFather(placed), clip->getRootCluster());
}

TEST_F(ClipScene, MovedShapesGoIntoTheCellsThatHoldThem)
{
	buildTwoCells();
	CClipTrav *clip = Scene.getClipTrav();
	// Collects the fathers of a model in the clip traversal, since a shape can hang under several
	// cells at once.
	const auto fathers = [&](IModel *model)
	{
		std::vector<IModel *> result;
		for (IModel *father = clip->getFirstFather(model); father; father = clip->getNextFather(model))
			result.push_back(father);
		return result;
	};
	const auto shapeAt = [&](const CVector &pos, float half, CInstanceGroup *system)
	{
		auto *model = static_cast<CTransformShape *>(Scene.createModel(TransformShapeId));
		// Here the box is centred on the shape's origin and setPos moves the model, so its place
		// is known after a frame has run.
		model->Shape = new CPlacedShape({{0, 0, 0}, {half, half, half}}, -1);
		model->setClusterSystem(system);
		model->setPos(pos);
		return model;
	};
	CInstanceGroup *group = Scene.getGlobalInstanceGroup();
	CTransformShape *inB = shapeAt({0, 10, 0}, 1, group);
	// This box runs from y = 4 to 6 and so crosses the wall between A and B at y = 5.
	CTransformShape *onBoth = shapeAt({0, 5, 0}, 1, group);
	// It stands inside B like the first shape, but without a cluster system it is not put into a
	// cell.
	CTransformShape *noSystem = shapeAt({0, 10, 0}, 1, nullptr);
	frame();
	EXPECT_EQ(fathers(inB), std::vector<IModel *>{B});
	const std::vector<IModel *> both = fathers(onBoth);
	// The order of the fathers is left open, so they are compared as sets; the size check below
	// catches a cell linked twice.
	EXPECT_EQ(std::set<IModel *>(both.begin(), both.end()), (std::set<IModel *>{A, B}));
	EXPECT_EQ(both.size(), 2u);
	EXPECT_EQ(fathers(noSystem), std::vector<IModel *>{clip->getRootCluster()});

	// A model that moves leaves every cell it was in before it is placed again.
	onBoth->setPos({0, -3, 0});
	inB->setPos({0, 100, 0});
	frame();
	EXPECT_EQ(fathers(onBoth), std::vector<IModel *>{A});
	EXPECT_EQ(fathers(inB), std::vector<IModel *>{clip->getRootCluster()}) << "outside every cell";
}

namespace
{

constexpr CClassId GridShapeId{0x7E570003, 0x0000C11F};

// A shape that asks for quad-grid clipping.
struct CGridShape : CTransformShape
{
	CGridShape() { setStateFlag(QuadGridClipEnabled, true); }
};

} // namespace

TEST_F(QuadGridManager, MovedShapesOutsideEveryCellGoToTheGridWhenTheyAskForIt)
{
	// This has to come before the scene is asked for a GridShapeId, since the creator given here
	// is what builds the CGridShape.
	CMOT::registerModel(GridShapeId, TransformShapeId, [] { return static_cast<IModel *>(new CGridShape); });
	const auto place = [&](CClassId id, const CVector &pos)
	{
		auto *model = static_cast<CTransformShape *>(Scene.createModel(id));
		// A limit of 300 lies between 200 and 400, so a shape that goes to the grid belongs in
		// level 1.
		model->Shape = new CPlacedShape({{0, 0, 0}, {1, 1, 1}}, 300);
		model->setPos(pos);
		return model;
	};
	CTransformShape *near = place(GridShapeId, {100, 500, 0});
	CTransformShape *far = place(GridShapeId, {5000, 0, 0});
	// Same place and limit as the first shape but without the flag, so a different father can only
	// come from the flag.
	CTransformShape *plain = place(TransformShapeId, {100, 500, 0});
	frame();
	CClipTrav *clip = Scene.getClipTrav();
	// (100, 500) falls in cell (0, 1). The test never calls followCamera itself; the frame has set
	// up the window.
	const std::vector<CQuadGridClipCluster *> *cell = Scene.getQuadGridClipManager().getCaseClusters(0, 1);
	ASSERT_NE(cell, nullptr);
	EXPECT_EQ(clip->getFirstFather(near), (*cell)[1]);
	EXPECT_EQ(clip->getFirstFather(far), clip->getRootCluster()) << "outside the window";
	EXPECT_EQ(clip->getFirstFather(plain), clip->getRootCluster()) << "not flagged";
	EXPECT_EQ((*cell)[1]->getBBox().Center, CVector(100, 500, 0));
}
