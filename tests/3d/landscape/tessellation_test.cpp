#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"

#include "tests/3d/landscape/tessellation_fixture.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace KV3D;
using KVTEST::bindTo;
using KVTEST::CPatchPlan;
using KVTEST::CTestLandscape;

namespace
{

/// Zone 1 holds five patches of 10-unit tiles: P0 and P1 side by side (1:1), the 8 x 4 patch P2 above them (1:2),
/// and P3 and P4 stacked on P1's column (P3 - P4 1:1). Zone 2 holds one 4 x 4 patch of 40-unit tiles whose edge 0
/// runs along x = 80 beside P1, P2, P3 and P4 (1:4).
void buildMixedLandscape(CTestLandscape &t)
{
	CPatchPlan p0{4, 4, {0.f, 0.f, 0.f}, 10.f, {}};
	p0.Binds[1] = bindTo(CPatchEdgeBind::PartOfBigger, 1, {2}, {3});
	p0.Binds[2] = bindTo(CPatchEdgeBind::SameSize, 1, {1}, {0});
	CPatchPlan p1{4, 4, {40.f, 0.f, 0.f}, 10.f, {}};
	p1.Binds[0] = bindTo(CPatchEdgeBind::SameSize, 1, {0}, {2});
	p1.Binds[1] = bindTo(CPatchEdgeBind::PartOfBigger, 1, {2}, {3});
	p1.Binds[2] = bindTo(CPatchEdgeBind::PartOfBigger, 2, {0}, {0});
	CPatchPlan p2{8, 4, {0.f, 40.f, 0.f}, 10.f, {}};
	// Edge 3 runs from x = 80 to x = 0: P1 first, then P0.
	p2.Binds[3] = bindTo(CPatchEdgeBind::TwoSmaller, 1, {1, 0}, {1, 1});
	p2.Binds[2] = bindTo(CPatchEdgeBind::PartOfBigger, 2, {0}, {0});
	CPatchPlan p3{4, 4, {40.f, 80.f, 0.f}, 10.f, {}};
	p3.Binds[1] = bindTo(CPatchEdgeBind::SameSize, 1, {4}, {3});
	p3.Binds[2] = bindTo(CPatchEdgeBind::PartOfBigger, 2, {0}, {0});
	CPatchPlan p4{4, 4, {40.f, 120.f, 0.f}, 10.f, {}};
	p4.Binds[3] = bindTo(CPatchEdgeBind::SameSize, 1, {3}, {1});
	p4.Binds[2] = bindTo(CPatchEdgeBind::PartOfBigger, 2, {0}, {0});
	t.addZone(1, {p0, p1, p2, p3, p4});

	CPatchPlan q{4, 4, {80.f, 0.f, 0.f}, 40.f, {}};
	// Edge 0 runs from y = 0 to y = 160.
	q.Binds[0] = bindTo(CPatchEdgeBind::FourSmaller, 1, {1, 2, 3, 4}, {2, 2, 2, 2});
	t.addZone(2, {q});
	t.compileAndBind();
}

/// The landscape's border and its unbound seams, where an edge has one leaf: the outline, P3's and P4's left side
/// and the seam along y = 80 west of x = 80.
bool onOpenBorder(const CVector &m)
{
	// Control points are packed to 16 bits over the zone's box, so positions are a little off the grid.
	auto at = [](float a, float b) { return std::abs(a - b) < 0.05f; };
	return at(m.x, 0.f) || at(m.y, 0.f) || at(m.x, 240.f) || at(m.y, 160.f) || (at(m.x, 40.f) && m.y > 80.f) ||
	       (at(m.y, 80.f) && m.x < 80.f);
}

/// Every inner edge has exactly two leaves, every border edge one.
void expectWatertight(CTestLandscape &t, const std::string &where)
{
	std::map<std::pair<const CTerrainVertex *, const CTerrainVertex *>, int> edges;
	std::map<std::pair<const CTerrainVertex *, const CTerrainVertex *>, CVector> middles;
	t.forEachLeaf(
	    [&](CTerrainFace *f)
	    {
		    const CTerrainVertex *v[3] = {f->VBase, f->VLeft, f->VRight};
		    for (uint i = 0; i < 3; ++i)
		    {
			    const CTerrainVertex *a = v[i];
			    const CTerrainVertex *b = v[(i + 1) % 3];
			    const auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
			    ++edges[key];
			    middles[key] = (a->EndPos + b->EndPos) * 0.5f;
		    }
	    });
	int bad = 0;
	for (const auto &[key, count] : edges)
	{
		const CVector &m = middles[key];
		const int expected = onOpenBorder(m) ? 1 : 2;
		if (count != expected && bad++ < 5)
			ADD_FAILURE() << where << ": edge at (" << m.x << ", " << m.y << ") has " << count << " leaves";
	}
}

sint32 poolCount(const KVMISC::CBlockPoolBase &pool)
{
	return pool.getNumAllocatedElts();
}

} // namespace

TEST(Tessellation, ARandomCameraWalkKeepsEveryEdgeBetweenTwoLeaves)
{
	KVTEST::publishTestGlobals(0.05f, 1, CVector(0.f, 0.f, 0.f));
	auto t = std::make_unique<CTestLandscape>();
	buildMixedLandscape(*t);
	expectWatertight(*t, "after binding");

	std::mt19937 rng(12345);
	std::uniform_real_distribution<float> step(-25.f, 25.f);
	CVector eye(60.f, 60.f, 5.f);
	size_t maxLeaves = 0;
	size_t minLeaves = ~size_t(0);
	for (int i = 0; i < 150; ++i)
	{
		// Now and then a jump across the landscape, else a walk.
		if (i % 37 == 36)
			eye = CVector(std::uniform_real_distribution<float>(-100.f, 340.f)(rng), 300.f * float(i % 2), 20.f);
		else
			eye += CVector(step(rng), step(rng), 0.f);
		eye.x = std::clamp(eye.x, -150.f, 400.f);
		eye.y = std::clamp(eye.y, -150.f, 300.f);
		t->refine(eye);
		size_t leaves = 0;
		t->forEachLeaf([&](CTerrainFace *) { ++leaves; });
		maxLeaves = std::max(maxLeaves, leaves);
		minLeaves = std::min(minLeaves, leaves);
		expectWatertight(*t, "step " + std::to_string(i));
		if (HasFailure())
			break;
	}
	// The walk both split and merged a good deal.
	EXPECT_GT(maxLeaves, 3 * minLeaves);

	// Releasing the landscape gives every record back to its pool.
	t->releaseAll();
	EXPECT_EQ(poolCount(t->Land._FaceAllocator), 0);
	EXPECT_EQ(poolCount(t->Land._VertexAllocator), 0);
	EXPECT_EQ(poolCount(t->Land._FarVertexAllocator), 0);
	EXPECT_EQ(poolCount(t->Land._NearVertexAllocator), 0);
	EXPECT_EQ(poolCount(t->Land._TileMaterialAllocator), 0);
	EXPECT_EQ(poolCount(t->Land._TileFaceAllocator), 0);
}

TEST(Tessellation, FacesAlongAMultipleBindingStaySplitAndTheirMiddleDoesNotMorph)
{
	KVTEST::publishTestGlobals(0.05f, 0, CVector(0.f, 0.f, 0.f));
	CTestLandscape t;
	buildMixedLandscape(t);
	for (int i = 0; i < 4; ++i)
		t.refine(CVector(20000.f, 20000.f, 10.f));
	auto leavesOf = [](CTerrainPatch &p)
	{
		size_t n = 0;
		std::vector<CTerrainFace *> stack{p.Son0, p.Son1};
		while (!stack.empty())
		{
			CTerrainFace *f = stack.back();
			stack.pop_back();
			if (f->isLeaf())
				++n;
			else
				stack.insert(stack.end(), {f->SonLeft, f->SonRight});
		}
		return n;
	};
	CTerrainZone &a = *t.Zones[0];
	CTerrainZone &b = *t.Zones[1];
	// Far away the 1:1 patches merge back to their roots; the bigger sides of the 1:2 and 1:4 edges cannot.
	EXPECT_EQ(leavesOf(a.Patchs[0]), 2u);
	EXPECT_EQ(leavesOf(a.Patchs[3]), 2u);
	EXPECT_GT(leavesOf(a.Patchs[2]), 2u);
	EXPECT_GT(leavesOf(b.Patchs[0]), 2u);
	// The vertices in the middle of those edges are the smaller patches' corners, drawn where they are.
	size_t fixed = 0;
	t.forEachLeaf(
	    [&](CTerrainFace *f)
	    {
		    for (const CTerrainVertex *v : {f->VBase, f->VLeft, f->VRight})
			    if (std::abs(v->EndPos.x - 80.f) < 0.1f && std::abs(std::fmod(v->EndPos.y, 40.f)) < 0.1f &&
			        v->EndPos.y > 1.f && v->EndPos.y < 159.f)
			    {
				    EXPECT_EQ(v->StartPos, v->EndPos);
				    ++fixed;
			    }
	    });
	EXPECT_GT(fixed, 0u);
	expectWatertight(t, "far away");
}

TEST(Tessellation, UnbindingGivesEachSideItsOwnVerticesAndRebindingClosesTheSeamAgain)
{
	KVTEST::publishTestGlobals(0.05f, 1, CVector(0.f, 0.f, 0.f));
	CTestLandscape t;
	CPatchPlan p0{4, 4, {0.f, 0.f, 0.f}, 10.f, {}};
	p0.Binds[2] = bindTo(CPatchEdgeBind::SameSize, 1, {1}, {0});
	CPatchPlan p1{4, 4, {40.f, 0.f, 0.f}, 10.f, {}};
	p1.Binds[0] = bindTo(CPatchEdgeBind::SameSize, 1, {0}, {2});
	t.addZone(1, {p0, p1});
	t.compileAndBind();
	t.refine(CVector(40.f, 20.f, 2.f));

	auto edgeCounts = [&](std::map<std::pair<const CTerrainVertex *, const CTerrainVertex *>, int> &edges,
	                      std::map<const CTerrainVertex *, std::set<const CTerrainPatch *>> &owners)
	{
		edges.clear();
		owners.clear();
		t.forEachLeaf(
		    [&](CTerrainFace *f)
		    {
			    const CTerrainVertex *v[3] = {f->VBase, f->VLeft, f->VRight};
			    for (uint i = 0; i < 3; ++i)
			    {
				    const CTerrainVertex *a = v[i];
				    const CTerrainVertex *b = v[(i + 1) % 3];
				    ++edges[a < b ? std::make_pair(a, b) : std::make_pair(b, a)];
				    owners[a].insert(f->Patch);
			    }
		    });
	};
	std::map<std::pair<const CTerrainVertex *, const CTerrainVertex *>, int> edges;
	std::map<const CTerrainVertex *, std::set<const CTerrainPatch *>> owners;
	CTerrainPatch &left = t.Zones[0]->Patchs[0];
	CTerrainPatch &right = t.Zones[0]->Patchs[1];
	auto corner = [&](const CTerrainVertex *v)
	{
		for (const CTerrainPatch *p : {&left, &right})
			for (const CTerrainVertex *c : p->CornerVertices)
				if (c == v)
					return true;
		return false;
	};
	auto sharedInner = [&]
	{
		size_t n = 0;
		for (const auto &[v, patches] : owners)
			if (patches.size() > 1 && !corner(v))
				++n;
		return n;
	};
	edgeCounts(edges, owners);
	ASSERT_GT(sharedInner(), 0u);

	// Unbound, the right patch merges back to its roots; the left one keeps its faces with vertices of its own.
	right.unbind();
	edgeCounts(edges, owners);
	EXPECT_EQ(sharedInner(), 0u);
	size_t rightLeaves = 0;
	t.forEachLeaf([&](CTerrainFace *f) { rightLeaves += f->Patch == &right; });
	EXPECT_EQ(rightLeaves, 2u);

	// Bound again, the right patch splits to meet the left one and the seam closes.
	t.rebind(right, t.Zones[0]->PatchLinks[1]);
	edgeCounts(edges, owners);
	EXPECT_GT(sharedInner(), 0u);
	for (const auto &[key, count] : edges)
	{
		const CVector m = (key.first->EndPos + key.second->EndPos) * 0.5f;
		const bool border = std::abs(m.x) < 0.05f || std::abs(m.x - 80.f) < 0.05f || std::abs(m.y) < 0.05f ||
		                    std::abs(m.y - 40.f) < 0.05f;
		EXPECT_EQ(count, border ? 1 : 2) << m.x << ", " << m.y;
	}
	t.refine(CVector(60.f, 30.f, 2.f));
	t.releaseAll();
	EXPECT_EQ(t.Land._FaceAllocator.getNumAllocatedElts(), 0);
	EXPECT_EQ(t.Land._VertexAllocator.getNumAllocatedElts(), 0);
	EXPECT_EQ(t.Land._FarVertexAllocator.getNumAllocatedElts(), 0);
}

// The refine visits only the faces whose priority distance ran out. Those distances must never be too long: after
// every refine of a walk, no leaf that may still split wants to, by the error metric worked out here from scratch.
TEST(Tessellation, AfterEveryRefineNoLeafStillWantsToSplit)
{
	using G = CLandscapeGlobals;
	KVTEST::publishTestGlobals(0.05f, 1, CVector(0.f, 0.f, 0.f));
	CTestLandscape t;
	buildMixedLandscape(t);

	// FaceSize / d^2 at the split centre, raised toward the tile near limit when a corner lies within the tile
	// distances, against the threshold.
	auto wantsSplit = [](const CTerrainFace *f)
	{
		const CVector &c = G::RefineCenter;
		float metric = f->FaceSize / (f->SplitCenter - c).sqrnorm();
		if (sint32(f->Level) < f->Patch->TileLimitLevel)
		{
			const float m2 = std::min({(f->VBase->EndPos - c).sqrnorm(), (f->VLeft->EndPos - c).sqrnorm(),
			                           (f->VRight->EndPos - c).sqrnorm()});
			const float target = std::ldexp(1.f, f->Patch->TileLimitLevel - sint32(f->Level)) * G::RefineThreshold;
			if (m2 < 70.f * 70.f && target > metric)
			{
				if (m2 < 50.f * 50.f)
					metric = target;
				else
					metric += (target - metric) * std::pow((70.f * 70.f - m2) / (70.f * 70.f - 50.f * 50.f), 4.f);
			}
		}
		return metric / G::RefineThreshold;
	};

	std::mt19937 rng(777);
	std::uniform_real_distribution<float> step(-12.f, 12.f);
	CVector eye(-30.f, -30.f, 4.f);
	size_t checked = 0;
	for (int i = 0; i < 120 && !HasFailure(); ++i)
	{
		// Mostly short steps, so that most faces wait in the lists; now and then a long one across a table.
		eye += i % 29 == 28 ? CVector(140.f, 90.f, 0.f) : CVector(step(rng), step(rng), 0.f);
		eye.x = std::clamp(eye.x, -60.f, 300.f);
		eye.y = std::clamp(eye.y, -60.f, 220.f);
		t.refine(eye);
		t.forEachLeaf(
		    [&](CTerrainFace *f)
		    {
			    if (sint32(f->Level) >= f->Patch->TileLimitLevel + G::TileSubdivisionLimit)
				    return;
			    ++checked;
			    const float want = wantsSplit(f);
			    if (want > 1.0001f)
				    ADD_FAILURE() << "step " << i << ": a leaf of level " << int(f->Level) << " at ("
				                  << f->SplitCenter.x << ", " << f->SplitCenter.y << ") wants " << want;
		    });
	}
	EXPECT_GT(checked, 3000u);
}

namespace
{

/// Tile bands whose squares are exact: near 48 (2304), far 4352 = 2304 + 2048, so the band factor is (4352 - d2) /
/// 2048; a threshold of 0.5.
void publishExactBands()
{
	KVTEST::publishTestGlobals(0.5f, 0, CVector(0.f, 0.f, 0.f));
	CLandscapeGlobals::TileDistNear = 48.f;
	CLandscapeGlobals::TileDistFar = 66.f;
	CLandscapeGlobals::TileDistNearSqr = 2304.f;
	CLandscapeGlobals::TileDistFarSqr = 4352.f;
	CLandscapeGlobals::OOTileDistDeltaSqr = 1.f / 2048.f;
}

} // namespace

TEST(Tessellation, ErrorMetricsRiseTowardTheTileNearLimitAcrossTheTileBand)
{
	publishExactBands();
	CTerrainPatch patch;
	patch.TileLimitLevel = 3;
	CTerrainFace face;
	face.Patch = &patch;

	// 2^(TileLimitLevel - Level).
	const struct
	{
		uint8 level;
		float limit;
	} limits[] = {{0, 8.f}, {2, 2.f}, {3, 1.f}, {5, 0.25f}};
	for (const auto &[level, limit] : limits)
	{
		face.Level = level;
		EXPECT_EQ(face.tileNearLimit(), limit) << int(level);
	}

	// At level 1 the target is 4 * 0.5 = 2. The nearest corner decides: beyond the far limit nothing changes, inside
	// the near limit the target is taken, between them the metric moves by f^4 of the way, f = (4352 - d2) / 2048.
	// (48, 16, 16) is at d2 = 2816 exactly, f = 0.75 and f^4 = 0.31640625.
	// (48, 20, 0) is at d2 = 2704: f = 103 / 128, f^2 = 10609 / 2^14 exactly, and f^4 = 112550881 / 2^28 rounds to
	// the float 14068860 / 2^25. From 0.25 the way is 1.75: 1.75 x f^4 = 98482020 / 2^27 rounds (a tie, to even) to
	// 12310252 / 2^24, and 0.25 + that is 16504556 / 2^24 = 4126139 / 2^22 (taking the square twice gives 2^-24
	// more).
	face.Level = 1;
	const struct
	{
		CVector nearest;
		float before, after;
	} metrics[] = {
	    {{70.f, 0.f, 0.f}, 1.f, 1.f},           {{40.f, 0.f, 0.f}, 1.f, 2.f},
	    {{48.f, 32.f, 0.f}, 1.f, 1.0625f},      {{48.f, 32.f, 0.f}, 3.f, 3.f},
	    {{48.f, 16.f, 16.f}, 1.f, 1.31640625f}, {{48.f, 20.f, 0.f}, 0.25f, 4126139.f / 4194304.f},
	};
	CTerrainVertex farCorner, nearest;
	farCorner.EndPos = CVector(0.f, 200.f, 0.f);
	face.VBase = &farCorner;
	face.VLeft = &nearest;
	face.VRight = &farCorner;
	for (const auto &m : metrics)
	{
		nearest.EndPos = m.nearest;
		face.ErrorMetric = m.before;
		face.applyTileErrorMetric();
		EXPECT_EQ(face.ErrorMetric, m.after) << m.nearest.x << " " << m.nearest.y << " " << m.before;
	}

	// The same rule at given distances, scaled by 1 / threshold. FaceSize 64 at 8 units is 1; a corner at 56 has
	// f = 1216 / 2048 = 19 / 32 and f^4 = 130321 / 2^20.
	face.FaceSize = 64.f;
	EXPECT_EQ(face.errorMetricAt(8.f, 70.f, 2.f), 2.f);
	EXPECT_EQ(face.errorMetricAt(8.f, 40.f, 2.f), 4.f);
	EXPECT_EQ(face.errorMetricAt(8.f, 56.f, 2.f), 2.f + 130321.f / 524288.f);
	EXPECT_EQ(face.errorMetricAt(4.f, 40.f, 2.f), 8.f);

	// The whole metric: 625 / 100^2 at the split centre, raised across the band only when the centre lies within
	// the far distance plus the split radius ((66 + 10)^2 < 10000 < (66 + 40)^2), here by the corner at d2 = 3328,
	// f = 0.5: 0.0625 + (2 - 0.0625) / 16. Once per refine date: a second call in the same refine keeps it.
	face.FaceSize = 625.f;
	face.SplitCenter = CVector(100.f, 0.f, 0.f);
	nearest.EndPos = CVector(48.f, 32.f, 0.f);
	const struct
	{
		float radius;
		CVector center;
		bool newDate;
		float metric;
	} refreshes[] = {{10.f, {100.f, 0.f, 0.f}, true, 0.0625f},
	                 {40.f, {100.f, 0.f, 0.f}, true, 0.18359375f},
	                 {40.f, {50.f, 0.f, 0.f}, false, 0.18359375f},
	                 {40.f, {50.f, 0.f, 0.f}, true, 0.25f + 1.75f / 16.f}};
	for (const auto &r : refreshes)
	{
		CLandscapeGlobals::RefinePassDate += r.newDate ? 1 : 0;
		face.SplitRadius = r.radius;
		face.SplitCenter = r.center;
		face.refreshErrorMetric();
		EXPECT_EQ(face.ErrorMetric, r.metric) << r.radius << " " << r.center.x << " " << r.newDate;
	}
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
}

TEST(Tessellation, TheSplitCentreIsTheMiddleOfTheEdgeThatSplits)
{
	// Corners (0, 0), (4, 0) and (0, 2): above the rectangle level the edge VBase-VLeft splits, with the far corner
	// sqrt(8) from its middle (2, 0); below it VLeft-VRight, all three corners sqrt(5) from (2, 1).
	CTerrainPatch patch;
	patch.RectLimitLevel = 1;
	CTerrainVertex base, left, right;
	base.EndPos = CVector(0.f, 0.f, 0.f);
	left.EndPos = CVector(4.f, 0.f, 0.f);
	right.EndPos = CVector(0.f, 2.f, 0.f);
	CTerrainFace face;
	face.Patch = &patch;
	face.VBase = &base, face.VLeft = &left, face.VRight = &right;
	const struct
	{
		uint8 level;
		CVector center;
		float radius;
	} cases[] = {{0, {2.f, 0.f, 0.f}, std::sqrt(8.f)}, {1, {2.f, 1.f, 0.f}, std::sqrt(5.f)}};
	for (const auto &c : cases)
	{
		face.Level = c.level;
		face.updateSplitCenter();
		EXPECT_EQ(face.SplitCenter, c.center) << int(c.level);
		EXPECT_EQ(face.SplitRadius, c.radius) << int(c.level);
	}
}

TEST(Tessellation, TheProcessorGeomorphBlendsByTheVertexsOwnMetric)
{
	publishExactBands();
	// em = MaxSize / d2 * 2, pulled toward MaxNearLimit by f^4 inside the far band; the vertex is at its start
	// position up to em = 1, at its end from em = 2, and in between on the line.
	const struct
	{
		CVector start;
		float maxSize, maxNearLimit, rise;
	} cases[] = {
	    {{100.f, 0.f, 0.f}, 2500.f, 9.f, 0.f},  {{100.f, 0.f, 0.f}, 7500.f, 9.f, 4.f},
	    {{100.f, 0.f, 0.f}, 12500.f, 9.f, 8.f}, {{48.f, 32.f, 0.f}, 1664.f, 9.f, 4.f},
	    {{48.f, 32.f, 0.f}, 1664.f, 17.f, 8.f}, {{48.f, 32.f, 0.f}, 1664.f, 0.5f, 0.f},
	};
	for (const auto &c : cases)
	{
		CTerrainVertex v;
		v.StartPos = c.start;
		v.EndPos = c.start + CVector(0.f, 0.f, 8.f);
		v.MaxSize = c.maxSize;
		v.MaxNearLimit = c.maxNearLimit;
		v.updateGeomorph();
		EXPECT_EQ(v.Pos, c.start + CVector(0.f, 0.f, c.rise)) << c.start.x << " " << c.maxSize << " " << c.maxNearLimit;
	}
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
}

namespace
{

/// How many moves of a hair over one entry (1/16 unit) along +x the refine centre makes before face comes due in
/// list, whose tables are fresh: a face filed in entry k comes back at move k + 1; 0 when it never does.
int movesUntilDue(CTerrainFacePriorityList &list, const CTerrainFace &face)
{
	for (int n = 1; n <= 2048; ++n)
	{
		CTerrainPriorityNode out;
		list.shift(CVector(0.0625f * 1.0001f, 0.f, 0.f), out);
		if (out.isInPriorityList())
			return face.isInPriorityList() ? n : -1;
	}
	return 0;
}

} // namespace

TEST(Tessellation, RefineStepsFileAFaceUnderTheDistanceTheCentreMustTravel)
{
	// Threshold 0.5, so a face of size s reaches it at sqrt(2 s); tile band 50 to 70; the patch's tile level is 2 and
	// faces split two levels below it, so a face at level 0 has the tile near limit 4 and the tile target 2.
	using G = CLandscapeGlobals;
	KVTEST::publishTestGlobals(0.5f, 2, CVector(0.f, 0.f, 0.f));
	const struct
	{
		const char *what;
		bool merge;
		uint8 level;
		CVector center, base, left, right;
		float radius, size;
		int due;
	} cases[] = {
	    // At the tile level, along +x: 20.5 - sqrt(16) = 16.5 in the quadrant of +x, entry 264.
	    {"split along a quadrant", false, 2, {20.5f, 0, 0}, {}, {}, {}, 1, 8, 265},
	    // Along +x only 4.05 - 4 = 0.05 is left, under 0.1: the plain 5.04 - 4 = 1.04 instead, entry 16.
	    {"split too close along the quadrant", false, 2, {4.05f, 0, 3}, {}, {}, {}, 1, 8, 17},
	    // Above the tile level, nearest corner at 85.9 beyond the far band: the least of 90 - 4 along +x and of each
	    // corner's 80.5, 90 and 90 along +x less 70, which is 10.5 (entry 168), not the plain min(86, 15.9).
	    {"split toward the tile band", false, 0, {90, 0, 0}, {80.5f, 0, 30}, {90, 10, 0}, {90, -10, 0}, 10, 8, 169},
	    // Nearest corner at 60 within the band: t from six halvings of [0, 8] toward where the corner at 60 - t
	    // raises the metric to 4 f^4 >= 1, f = (4900 - (60 - t)^2) / 2400: at 4 it is 1.167, 2 gives 0.671, 3 0.896,
	    // 3.5 1.025, 3.25 0.959, 3.375 0.992; so 3.375, entry 54.
	    {"split inside the tile band", false, 0, {100, 0, 0}, {60, 0, 0}, {100, 40, 0}, {100, -40, 0}, 40, 0.01f, 55},
	    // A leaf at the deepest level leaves the lists for good.
	    {"split at the deepest level", false, 4, {20, 0, 0}, {}, {}, {}, 1, 8, 0},
	    // Merges go to the plain table 2 units beyond the distance. At the tile level 4 - 3 = 1, entry 48.
	    {"merge at the tile level", true, 2, {3, 0, 0}, {}, {}, {}, 1, 8, 49},
	    // At the deepest level nothing but the margin: entry 32.
	    {"merge at the deepest level", true, 4, {3, 0, 0}, {}, {}, {}, 1, 8, 33},
	    // Corner at 75: the least of 10 - 2 and 75 - 70, entry 112.
	    {"merge beyond the tile band", true, 0, {2, 0, 0}, {75, 0, 0}, {2, 80, 0}, {2, -80, 0}, 80, 50, 113},
	    // Corner at 55: toward where 55 + t lowers 4 f^4 to 1: 4 gives 0.46, 2 0.896, 1 1.167, 1.5 1.025, 1.75 0.959,
	    // 1.625 0.992; so 1.5, and 3.5 with the margin, entry 56.
	    {"merge inside the tile band", true, 0, {100, 0, 0}, {55, 0, 0}, {100, 45, 0}, {100, -45, 0}, 45, 0.01f, 57},
	    // Corner at 40 within the near distance: 50 - 40, 12 with the margin, entry 192.
	    {"merge near a corner", true, 0, {100, 0, 0}, {40, 0, 0}, {100, 45, 0}, {100, -45, 0}, 45, 0.01f, 193},
	};
	for (const auto &c : cases)
	{
		CTestLandscape t;
		t.addZone(1, {KVTEST::flatPatch(4, 4, CVector())});
		CTerrainPatch &patch = t.Zones[0]->Patchs[0];
		patch.Zone = t.Zones[0].get();
		patch.TileLimitLevel = 2;
		CTerrainVertex base, left, right;
		base.EndPos = c.level < 2 ? c.base : c.center;
		left.EndPos = c.level < 2 ? c.left : c.center;
		right.EndPos = c.level < 2 ? c.right : c.center;
		CTerrainFace face, sonLeft, sonRight;
		face.Patch = &patch;
		face.Level = c.level;
		face.VBase = &base, face.VLeft = &left, face.VRight = &right;
		face.SplitCenter = c.center;
		face.SplitRadius = c.radius;
		face.FaceSize = c.size;
		++G::RefinePassDate;
		// A step runs on a face that the refine has just collected into a list of its own.
		CTerrainPriorityNode collected;
		face.linkAfter(&collected);
		if (c.merge)
		{
			// Split, with leaf sons, and far enough above the threshold to stay split.
			face.SonLeft = &sonLeft, face.SonRight = &sonRight;
			face.refineMergeStep();
			EXPECT_FALSE(face.isLeaf()) << c.what;
			EXPECT_EQ(movesUntilDue(t.Land.getMergePriorityList(), face), c.due) << c.what;
			face.SonLeft = face.SonRight = nullptr;
		}
		else
		{
			face.refineSplitStep();
			EXPECT_TRUE(face.isLeaf()) << c.what;
			EXPECT_EQ(face.isInPriorityList(), c.due != 0) << c.what;
			EXPECT_EQ(movesUntilDue(t.Land.getSplitPriorityList(), face), c.due) << c.what;
		}
		face.unlinkInPriorityList();
	}

	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
}

TEST(Tessellation, AMiddleVertexKeepsTheLargestSizeAndNearLimitOfTheFacesThatShareIt)
{
	// Along the bindings of one edge to two or four smaller ones, faces of different sizes and tile levels share the
	// vertices of the seam; either side's split may come first.
	KVTEST::publishTestGlobals(0.05f, 1, CVector(0.f, 0.f, 0.f));
	CTestLandscape t;
	buildMixedLandscape(t);

	std::set<const CTerrainVertex *> corners;
	for (auto &zone : t.Zones)
		for (CTerrainPatch &patch : zone->Patchs)
			corners.insert(std::begin(patch.CornerVertices), std::end(patch.CornerVertices));

	// Every split face made or reused the vertex in the middle of its split edge, its SonLeft's apex.
	size_t seamVertices = 0;
	auto check = [&](const std::string &where)
	{
		std::map<const CTerrainVertex *, std::pair<float, float>> expected;
		std::map<const CTerrainVertex *, std::set<const CTerrainPatch *>> sides;
		std::vector<CTerrainFace *> stack;
		for (auto &zone : t.Zones)
			for (CTerrainPatch &patch : zone->Patchs)
				stack.insert(stack.end(), {patch.Son0, patch.Son1});
		while (!stack.empty())
		{
			CTerrainFace *f = stack.back();
			stack.pop_back();
			if (f->isLeaf())
				continue;
			auto &[size, limit] = expected.try_emplace(f->SonLeft->VBase, 0.f, 0.f).first->second;
			size = std::max(size, f->FaceSize);
			limit = std::max(limit, std::ldexp(1.f, f->Patch->TileLimitLevel - sint32(f->Level)));
			sides[f->SonLeft->VBase].insert(f->Patch);
			stack.insert(stack.end(), {f->SonLeft, f->SonRight});
		}
		for (const auto &[v, values] : expected)
		{
			// The middle of an edge bound to smaller ones is their corner, which never morphs.
			if (corners.count(v))
				continue;
			EXPECT_EQ(v->MaxSize, values.first) << where;
			EXPECT_EQ(v->MaxNearLimit, values.second) << where;
			seamVertices += sides[v].size() > 1;
		}
	};
	const CVector eyes[] = {
	    {40.f, 20.f, 2.f}, {45.f, 5.f, 1.f}, {30.f, 35.f, 3.f}, {48.f, 20.f, 1.f}, {80.f, 60.f, 5.f}};
	for (const CVector &eye : eyes)
	{
		t.refine(eye);
		check("eye " + std::to_string(eye.x) + ", " + std::to_string(eye.y));
	}
	EXPECT_GT(seamVertices, 4u);
	t.releaseAll();
}

TEST(Tessellation, AFaceMergesOnlyWhenItsPartnerAndTheRectanglesLeftNeighboursHaveLeafSons)
{
	// Face a and its base neighbour b are split, as are a's and b's left neighbours when a case has them. A square
	// merges with its base neighbour; a rectangle half with its base neighbour and both halves' left neighbours.
	enum TNeighbour
	{
		None,
		Split,
		SplitSon,
		NoMerge
	};
	const struct
	{
		bool rect;
		TNeighbour base, left, baseLeft;
		bool ownSonSplit, merges;
	} cases[] = {
	    {false, None, None, None, false, true},          {false, Split, None, None, false, true},
	    {false, SplitSon, None, None, false, false},     {false, NoMerge, None, None, false, false},
	    {false, Split, SplitSon, SplitSon, false, true}, {false, Split, None, None, true, false},
	    {true, Split, None, None, false, true},          {true, Split, Split, Split, false, true},
	    {true, Split, SplitSon, None, false, false},     {true, Split, None, SplitSon, false, false},
	    {true, SplitSon, None, None, false, false},
	};
	for (const auto &c : cases)
	{
		CTerrainPatch patch;
		patch.RectLimitLevel = c.rect ? 1 : 0;
		CTerrainFace faces[4], sons[8], grandSon;
		for (int i = 0; i < 4; ++i)
		{
			faces[i].Patch = &patch;
			faces[i].SonLeft = &sons[2 * i];
			faces[i].SonRight = &sons[2 * i + 1];
		}
		CTerrainFace &a = faces[0], &b = faces[1], &la = faces[2], &lb = faces[3];
		auto neighbour = [&](TNeighbour kind, CTerrainFace &face) -> CTerrainFace *
		{
			if (kind == SplitSon)
				face.SonRight->SonLeft = &grandSon;
			return kind == None ? nullptr : kind == NoMerge ? &CTerrainFace::NoMergeFace : &face;
		};
		a.FBase = neighbour(c.base, b);
		b.FBase = &a;
		a.FLeft = neighbour(c.left, la);
		b.FLeft = neighbour(c.baseLeft, lb);
		if (c.ownSonSplit)
			a.SonLeft->SonLeft = &grandSon;
		const std::string what = std::string(c.rect ? "rect" : "square") + " base " + std::to_string(c.base) +
		                         " left " + std::to_string(c.left) + " base left " + std::to_string(c.baseLeft) +
		                         (c.ownSonSplit ? " own son split" : "");
		EXPECT_EQ(a.testMerge(false), c.merges) << what;
		for (const CTerrainFace &f : faces)
			EXPECT_EQ(f.MergeMark, 0) << what;
	}
}
