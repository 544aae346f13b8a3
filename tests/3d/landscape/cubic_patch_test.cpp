#include "kiv/3d/landscape/cubic_patch.h"
#include "kiv/3d/landscape/patch_uv_locator.h"
#include "kiv/3d/landscape/terrain_zone.h"

#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace KV3D;

namespace
{

/// A net whose x is i / 3, y is j / 3 and z is i (i - 1) j / 18 + j (j - 1) (j - 2) / 6: by the Bernstein identities
/// sum B_i(u) i / 3 = u, sum B_i(u) i (i - 1) / 6 = u^2 and sum B_i(u) i (i - 1) (i - 2) / 6 = u^3, the surface is
/// (s, t, s^2 t + t^3).
CCubicPatch closedFormPatch()
{
	CVector net[4][4];
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			net[i][j] = CVector(float(i) / 3.f, float(j) / 3.f,
			                    float(i * (i - 1)) / 6.f * float(j) / 3.f + float(j * (j - 1) * (j - 2)) / 6.f);
	CCubicPatch p;
	p.fromNet(net);
	return p;
}

CVector closedForm(float s, float t)
{
	return {s, t, s * s * t + t * t * t};
}

/// The normal of the closed form: dP/dt ^ dP/ds.
CVector closedFormNormal(float s, float t)
{
	const CVector ds(1.f, 0.f, 2.f * s * t), dt(0.f, 1.f, s * s + 3.f * t * t);
	return (dt ^ ds).normalized();
}

void expectNear(const CVector &a, const CVector &b, float eps, const std::string &what)
{
	EXPECT_NEAR(a.x, b.x, eps) << what;
	EXPECT_NEAR(a.y, b.y, eps) << what;
	EXPECT_NEAR(a.z, b.z, eps) << what;
}

} // namespace

TEST(CubicPatch, StoresTheNetCornersTangentsAndInteriorsInEdgeOrder)
{
	CCubicPatch p;
	for (int i = 0; i < 4; ++i)
		p.Vertices[i] = CVector(float(i), 0.f, 0.f), p.Interiors[i] = CVector(float(i), 2.f, 0.f);
	for (int i = 0; i < 8; ++i)
		p.Tangents[i] = CVector(float(i), 1.f, 0.f);
	CVector net[4][4];
	p.toNet(net);
	// Corners (0, 0), (0, 1), (1, 1), (1, 0); each edge's tangents in its running direction.
	EXPECT_EQ(net[0][3], p.Vertices[1]);
	EXPECT_EQ(net[3][0], p.Vertices[3]);
	EXPECT_EQ(net[0][1], p.Tangents[0]);
	EXPECT_EQ(net[1][3], p.Tangents[2]);
	EXPECT_EQ(net[3][2], p.Tangents[4]);
	EXPECT_EQ(net[1][0], p.Tangents[7]);
	EXPECT_EQ(net[1][2], p.Interiors[1]);
	EXPECT_EQ(net[2][1], p.Interiors[3]);

	const CCubicPatch c = closedFormPatch();
	EXPECT_EQ(c.eval(0.f, 0.f), c.Vertices[0]);
	EXPECT_EQ(c.eval(0.f, 1.f), c.Vertices[1]);
	EXPECT_EQ(c.eval(1.f, 1.f), c.Vertices[2]);
	EXPECT_EQ(c.eval(1.f, 0.f), c.Vertices[3]);
}

TEST(CubicPatch, EvaluatesPointsAndNormalsOfAClosedForm)
{
	const CCubicPatch p = closedFormPatch();
	std::mt19937 random(7);
	std::uniform_real_distribution<float> unit(0.f, 1.f);
	for (int n = 0; n < 50; ++n)
	{
		const float s = unit(random), t = unit(random);
		expectNear(p.eval(s, t), closedForm(s, t), 1e-5f, "eval");
		expectNear(p.evalNormal(s, t), closedFormNormal(s, t), 1e-4f, "normal");
	}
	// A flat patch with s along +x and t along +y faces -z.
	const CCubicPatch flat = KVTEST::flatPatch(2, 3, CVector(5.f, 5.f, 1.f)).Patch;
	expectNear(flat.evalNormal(0.3f, 0.8f), CVector(0.f, 0.f, -1.f), 1e-6f, "flat");
	// A degenerate net has no normal to normalise.
	CCubicPatch point;
	EXPECT_EQ(point.evalNormal(0.5f, 0.5f), CVector(0.f, 0.f, 0.f));
}

TEST(CubicPatch, SplitsIntoHalvesThatFollowTheSurface)
{
	const CCubicPatch p = closedFormPatch();
	for (const float at : {0.5f, 0.25f})
	{
		CCubicPatch s0, s1, t0, t1;
		p.splitAlongS(at, s0, s1);
		p.splitAlongT(at, t0, t1);
		for (const float u : {0.f, 0.3f, 1.f})
			for (const float v : {0.f, 0.6f, 1.f})
			{
				expectNear(s0.eval(u, v), closedForm(u * at, v), 1e-5f, "s0");
				expectNear(s1.eval(u, v), closedForm(at + u * (1.f - at), v), 1e-5f, "s1");
				expectNear(t0.eval(u, v), closedForm(u, v * at), 1e-5f, "t0");
				expectNear(t1.eval(u, v), closedForm(u, at + v * (1.f - at)), 1e-5f, "t1");
			}
	}
}

namespace
{

/// Patch a (2 by 4 tiles) has its edge 2 bound to edge 0 of b (same size) or to edges 0 of c0 and c1 (2 by 2).
struct CLocatorFixture
{
	CTerrainZone Zone;

	CLocatorFixture()
	{
		Zone.build(1,
		           {KVTEST::flatPatch(2, 4, CVector(0.f, 0.f, 0.f)), KVTEST::flatPatch(2, 4, CVector(2.f, 0.f, 0.f)),
		            KVTEST::flatPatch(2, 2, CVector(2.f, 2.f, 0.f)), KVTEST::flatPatch(2, 2, CVector(2.f, 0.f, 0.f))},
		           {});
	}
	CTerrainPatch *patch(int i) { return &Zone.Patchs[size_t(i)]; }
};

} // namespace

TEST(PatchUVLocator, MapsASameSizeEdgeOntoItsNeighbour)
{
	CLocatorFixture f;
	CEdgeBindInfo info;
	info.Zone = &f.Zone;
	info.NPatchs = 1;
	info.Next[0] = f.patch(1);
	info.Edge[0] = 0;
	CTerrainUVLocator locator;
	locator.build(f.patch(0), 2, info);

	EXPECT_TRUE(locator.sameEdgeOrder());
	EXPECT_EQ(locator.getTransform(0).AxisX.U, 1.f);
	EXPECT_EQ(locator.getTransform(0).AxisX.V, 0.f);
	EXPECT_EQ(locator.getTransform(0).AxisY.U, 0.f);
	EXPECT_EQ(locator.getTransform(0).AxisY.V, 1.f);
	// Point (2, 1) of a's edge 2 is point (0, 1) of b's edge 0: the same world point.
	for (const float t : {0.f, 1.f, 3.5f, 4.f})
	{
		EXPECT_EQ(locator.selectPatch(CUV(2.f, t)), 0u);
		const CTerrainPatch *next = nullptr;
		CUV out;
		locator.locateUV(CUV(2.f, t), 0, next, out);
		EXPECT_EQ(next, f.patch(1));
		EXPECT_FLOAT_EQ(out.U, 0.f);
		EXPECT_FLOAT_EQ(out.V, t);
	}
}

TEST(PatchUVLocator, SplitsAnEdgeBoundToTwoSmallerPatches)
{
	CLocatorFixture f;
	f.patch(0)->Zone = f.patch(2)->Zone = f.patch(3)->Zone = &f.Zone;
	// Edge 2 runs from t = 4 down to t = 0: its first half meets c0 (y 2..4), its second c1.
	CEdgeBindInfo info;
	info.Zone = &f.Zone;
	info.NPatchs = 2;
	info.Next[0] = f.patch(2), info.Next[1] = f.patch(3);
	info.Edge[0] = info.Edge[1] = 0;
	CTerrainUVLocator locator;
	locator.build(f.patch(0), 2, info);
	EXPECT_TRUE(locator.sameEdgeOrder());

	const struct
	{
		float t;
		uint index;
		float neighbourT;
	} cases[] = {{4.f, 0, 2.f}, {3.f, 0, 1.f}, {2.1f, 0, 0.1f}, {1.9f, 1, 1.9f}, {0.5f, 1, 0.5f}, {0.f, 1, 0.f}};
	for (const auto &c : cases)
	{
		const uint index = locator.selectPatch(CUV(2.f, c.t));
		EXPECT_EQ(index, c.index) << c.t;
		const CTerrainPatch *next = nullptr;
		CUV out;
		locator.locateUV(CUV(2.f, c.t), index, next, out);
		EXPECT_EQ(next, f.patch(2 + int(c.index))) << c.t;
		EXPECT_NEAR(out.U, 0.f, 1e-6f) << c.t;
		EXPECT_NEAR(out.V, c.neighbourT, 1e-5f) << c.t;
		// Both sides name the same world point.
		const CVector here = f.patch(0)->evalPosition(1.f, c.t / 4.f);
		const CVector there = next->evalPosition(out.U / 2.f, out.V / 2.f);
		EXPECT_NEAR(here.y, there.y, 1e-3f) << c.t;
	}

	// From the small side, the locator goes up into the bigger patch at this patch's place along its edge.
	CEdgeBindInfo up;
	up.Zone = &f.Zone;
	up.NPatchs = 1;
	up.Next[0] = f.patch(0);
	up.Edge[0] = 2;
	up.MultipleBindCount = 2;
	up.MultipleBindId = 1;
	CTerrainUVLocator small;
	small.build(f.patch(3), 0, up);
	// Half of the bigger edge's four tiles against this edge's two: tiles of the same size.
	EXPECT_TRUE(small.sameEdgeOrder());
	const CTerrainPatch *next = nullptr;
	CUV out;
	small.locateUV(CUV(0.f, 1.f), 0, next, out);
	EXPECT_EQ(next, f.patch(0));
	EXPECT_NEAR(out.U, 2.f, 1e-6f);
	EXPECT_NEAR(out.V, 1.f, 1e-5f);

	KVTEST::expectAssertions(1);
	CEdgeBindInfo unbound;
	small.build(f.patch(3), 0, unbound);
}

TEST(PatchUVLocator, SplitsAnEdgeIntoFourPiecesAndFindsTheBigEdgeFromEachPiece)
{
	// Patch a is 4 by 2 tiles. Its edge 1 (t = 2, s rising) meets edge 0 of four 2 by 2 patches, each with tiles half
	// as long as a's: the scale along the edge is 2 / 4 * 4 = 2 and a's edge turns a quarter into theirs.
	CTerrainZone zone;
	zone.build(1,
	           {KVTEST::flatPatch(4, 2, CVector()), KVTEST::flatPatch(2, 2, CVector()),
	            KVTEST::flatPatch(2, 2, CVector()), KVTEST::flatPatch(2, 2, CVector()),
	            KVTEST::flatPatch(2, 2, CVector())},
	           {});
	CTerrainPatch *a = &zone.Patchs[0];
	CEdgeBindInfo info;
	info.Zone = &zone;
	info.NPatchs = 4;
	for (int i = 0; i < 4; ++i)
		info.Next[i] = &zone.Patchs[size_t(1 + i)], info.Edge[i] = 0;
	CTerrainUVLocator big;
	big.build(a, 1, info);
	EXPECT_FALSE(big.sameEdgeOrder());
	// Piece i starts at (i, 2), which is the end (0, 2) of the neighbour's edge 0: axes (0, -2) and (1, 0), origin
	// (0, 2) - i (0, -2) - 2 (1, 0).
	for (uint i = 0; i < 4; ++i)
	{
		const CTerrainUVLocator::CTransform2D &tr = big.getTransform(i);
		EXPECT_EQ(tr.AxisX, CUV(0.f, -2.f)) << i;
		EXPECT_EQ(tr.AxisY, CUV(1.f, 0.f)) << i;
		EXPECT_EQ(tr.Origin, CUV(-2.f, 2.f + 2.f * float(i))) << i;
	}
	const struct
	{
		CUV in;
		uint index;
		CUV out;
	} cases[] = {{{0.2f, 2.f}, 0, {0.f, 1.6f}},
	             {{2.f, 2.f}, 2, {0.f, 2.f}},
	             {{2.5f, 2.f}, 2, {0.f, 1.f}},
	             {{4.f, 2.f}, 3, {0.f, 0.f}},
	             {{2.5f, 1.f}, 2, {-1.f, 1.f}}};
	for (const auto &c : cases)
	{
		EXPECT_EQ(big.selectPatch(c.in), c.index) << c.in.U;
		const CTerrainPatch *next = nullptr;
		CUV out;
		big.locateUV(c.in, c.index, next, out);
		EXPECT_EQ(next, &zone.Patchs[1 + c.index]) << c.in.U;
		EXPECT_NEAR(out.U, c.out.U, 1e-6f) << c.in.U;
		EXPECT_NEAR(out.V, c.out.V, 1e-6f) << c.in.U;
	}

	// From piece j back up: ratio 4 / 2 / 4 = 0.5 along a's s, axes (0, 1) and (-0.5, 0), and the start (0, 0) of the
	// small edge 0 lands at (j + 1, 2), E being (4 - j - 1) / 4.
	for (uint8 j = 0; j < 4; ++j)
	{
		CEdgeBindInfo up;
		up.Zone = &zone;
		up.NPatchs = 1;
		up.Next[0] = a;
		up.Edge[0] = 1;
		up.MultipleBindCount = 4;
		up.MultipleBindId = j;
		CTerrainUVLocator small;
		small.build(&zone.Patchs[size_t(1 + j)], 0, up);
		EXPECT_FALSE(small.sameEdgeOrder());
		EXPECT_EQ(small.getTransform(0).AxisX, CUV(0.f, 1.f));
		EXPECT_EQ(small.getTransform(0).AxisY, CUV(-0.5f, 0.f));
		EXPECT_EQ(small.getTransform(0).Origin, CUV(float(j) + 1.f, 2.f));
		const CTerrainPatch *next = nullptr;
		CUV out;
		small.locateUV(CUV(0.f, 1.f), 3, next, out);
		EXPECT_EQ(next, a);
		EXPECT_NEAR(out.U, float(j) + 0.5f, 1e-6f) << int(j);
		EXPECT_NEAR(out.V, 2.f, 1e-6f) << int(j);
	}
}

namespace
{

/// Tile space to world of a flat patch whose corner 0 is at Origin and whose s and t axes are turned by Turn quarter
/// turns, Tile units per tile.
struct CFlatPlacement
{
	CUV Origin;
	uint Turn = 0;
	float Tile = 1.f;

	[[nodiscard]] CUV world(const CUV &st) const
	{
		const float s = st.U * Tile, t = st.V * Tile;
		switch (Turn & 3)
		{
		case 0: return {Origin.U + s, Origin.V + t};
		case 1: return {Origin.U - t, Origin.V + s};
		case 2: return {Origin.U - s, Origin.V - t};
		default: return {Origin.U + t, Origin.V - s};
		}
	}
};

/// Start and end of edge e of an orderS by orderT patch, in tile space and in the edge's running direction.
void edgeEnds(uint e, float os, float ot, CUV &start, CUV &end)
{
	const CUV corners[4] = {{0.f, 0.f}, {0.f, ot}, {os, ot}, {os, 0.f}};
	start = corners[e & 3];
	end = corners[(e + 1) & 3];
}

bool near(const CUV &a, const CUV &b)
{
	return std::abs(a.U - b.U) < 1e-4f && std::abs(a.V - b.V) < 1e-4f;
}

} // namespace

TEST(PatchUVLocator, EveryTurnBetweenTwoEdgesLandsOnTheSameWorldPoint)
{
	// Patch a is 4 by 2 tiles at the origin. For each of its edges e and each edge g of b, b is turned and placed so
	// that its edge g runs back along e; its tiles are as large as a's, or half as large, when its edge has twice
	// the tiles.
	for (uint e = 0; e < 4; ++e)
		for (uint g = 0; g < 4; ++g)
			for (const float tile : {1.f, 0.5f})
			{
				const uint8 aS = 4, aT = 2;
				const uint edgeTiles = uint(float((e & 1) ? aS : aT) / tile);
				const uint8 bS = uint8((g & 1) ? edgeTiles : 2), bT = uint8((g & 1) ? 2 : edgeTiles);
				CUV aStart, aEnd, bStart, bEnd;
				edgeEnds(e, aS, aT, aStart, aEnd);
				edgeEnds(g, bS, bT, bStart, bEnd);
				CFlatPlacement b;
				b.Tile = tile;
				bool placed = false;
				for (uint turn = 0; turn < 4 && !placed; ++turn)
				{
					b.Turn = turn;
					b.Origin = CUV(0.f, 0.f);
					const CUV from = b.world(bStart);
					b.Origin = CUV(aEnd.U - from.U, aEnd.V - from.V);
					placed = near(b.world(bEnd), aStart);
				}
				ASSERT_TRUE(placed) << e << " " << g;

				CTerrainZone zone;
				zone.build(1, {KVTEST::flatPatch(aS, aT, CVector(0.f, 0.f, 0.f)), KVTEST::flatPatch(bS, bT, CVector())},
				           {});
				CEdgeBindInfo info;
				info.Zone = &zone;
				info.NPatchs = 1;
				info.Next[0] = &zone.Patchs[1];
				info.Edge[0] = int(g);
				CTerrainUVLocator locator;
				locator.build(&zone.Patchs[0], e, info);
				const std::string what =
				    "edge " + std::to_string(e) + " to " + std::to_string(g) + " tile " + std::to_string(tile);
				EXPECT_EQ(locator.sameEdgeOrder(), tile == 1.f) << what;

				// Along the edge both sides name the same point; with tiles of one size, so does every point.
				for (const float f : {0.f, 0.25f, 0.5f, 1.f})
				{
					const CUV onEdge(aStart.U + f * (aEnd.U - aStart.U), aStart.V + f * (aEnd.V - aStart.V));
					std::vector<CUV> points = {onEdge};
					if (tile == 1.f)
						points.push_back(CUV(onEdge.U * 0.5f + 1.f, onEdge.V * 0.5f + 0.5f));
					for (const CUV &p : points)
					{
						const CTerrainPatch *next = nullptr;
						CUV out;
						locator.locateUV(p, locator.selectPatch(p), next, out);
						EXPECT_EQ(next, &zone.Patchs[1]) << what;
						EXPECT_TRUE(near(b.world(out), p))
						    << what << " at (" << p.U << ", " << p.V << ") gives (" << out.U << ", " << out.V << ")";
					}
				}
			}
}
