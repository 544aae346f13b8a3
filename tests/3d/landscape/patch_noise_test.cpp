#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/common.h"
#include "kiv/misc/fast_floor.h"

#include "tests/3d/landscape/landscape_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ios>
#include <tuple>

using namespace KV3D;

namespace
{

/// Tile id k reads map k + 1 of the bank, through a tile set of its own.
void setTileMaps(CTerrainTileBank &bank, const std::vector<std::vector<sint8>> &maps)
{
	const uint count = uint(maps.size());
	bank._TileSetVector.resize(count);
	bank._TileVector.resize(count);
	bank._TileXRef.resize(count);
	bank._DisplacementMap.resize(count + 1);
	for (uint set = 0; set < count; ++set)
	{
		bank._TileXRef[set].TileSet = sint32(set);
		bank._DisplacementMap[set + 1]._TileNoiseMap = maps[set];
		for (uint32 &m : bank._TileSetVector[set]._DisplacementBitmap)
			m = set + 1;
	}
}

/// Binds edge e of patch p and edge f of patch q, one patch to one, both ways, in zone 1.
void bindSameSize(std::vector<CPatchDesc> &descs, uint p, uint e, uint q, uint f)
{
	for (const auto &[from, edge, to, toEdge] : {std::tuple(p, e, q, f), std::tuple(q, f, p, e)})
	{
		CPatchEdgeBind &b = descs[from].BindEdges[edge];
		b.NPatchs = CPatchEdgeBind::SameSize;
		b.ZoneId = 1;
		b.Next[0] = uint16(to);
		b.Edge[0] = uint16(toEdge);
	}
}

/// Inserts zone 1 of a and b, every edge smooth, a's edge e bound to b's edge f; a's corners are vertices 0 to 3.
const CTerrainZone &insertBoundPair(CTerrain &land, CPatchDesc a, CPatchDesc b, const uint16 (&bVertices)[4], uint e,
                                    uint f)
{
	a.Flags = b.Flags = 0xF;
	for (uint16 k = 0; k < 4; ++k)
		a.BaseVertices[k] = k, b.BaseVertices[k] = bVertices[k];
	std::vector<CPatchDesc> descs = {a, b};
	bindSameSize(descs, 0, e, 1, f);
	CTerrainZone zone;
	zone.build(1, descs, {}, 6);
	EXPECT_TRUE(land.insertZone(zone));
	const CTerrainZone &live = *land.findZone(1);
	EXPECT_EQ(live.Patchs[0].EdgeNeighborZones[e], &live);
	return live;
}

/// A lone patch, by default flat, 4 x 4 with 10-unit tiles, in a landscape whose tile 0 reads displacement map 1.
struct CNoisyPatch
{
	CTerrain Land;
	CTerrainZone Zone;

	explicit CNoisyPatch(const std::vector<sint8> &map,
	                     const CPatchDesc &desc = KVTEST::flatPatch(4, 4, CVector(0.f, 0.f, 0.f), 10.f, 0))
	{
		setTileMaps(Land._TileBank, {map});
		Zone.build(1, {desc}, {});
		Zone.Landscape = &Land;
		patch().Zone = &Zone;
	}
	~CNoisyPatch() { patch().Zone = nullptr; }

	CTerrainPatch &patch() { return Zone.Patchs[0]; }
	/// The displacement along the patch normal.
	float along(float s, float t)
	{
		const CVector n = patch().unpackToCache().evalNormal(0.5f, 0.5f);
		return patch().noiseDisplacement(s, t) * n;
	}
};

} // namespace

TEST(PatchNoise, FadesToZeroOnTheBorderOfALonePatch)
{
	CNoisyPatch p(std::vector<sint8>(1024, 127));
	// Flat patch: the surface normal is a unit vector, so the displacement along it is the value times the fade.
	const struct
	{
		float x, y, expected;
	} cases[] = {
	    {2.f, 2.f, 1.f},
	    {1.f, 2.5f, 1.f},
	    {0.5f, 2.f, 0.5f},
	    {0.f, 2.f, 0.f},
	    {4.f, 1.5f, 0.f},
	    {3.75f, 2.f, 0.25f},
	    {2.f, 0.25f, 0.25f},
	    {0.f, 0.f, 0.f},
	    {4.f, 4.f, 0.f},
	    // Near a corner with its flag clear the edge fades (0.5 each) mix by distance and fade again by the larger.
	    {0.5f, 0.5f, 0.25f},
	    {0.25f, 0.75f, 0.28125f},
	};
	for (const auto &c : cases)
		EXPECT_NEAR(p.along(c.x / 4.f, c.y / 4.f), c.expected, 1e-5f) << c.x << ", " << c.y;

	// With every smooth flag set and no neighbour, the border keeps the patch's own normal.
	p.patch().Flags |= CTerrainPatch::SmoothEdgeMask;
	p.patch().CornerSmoothFlags = 0xF;
	EXPECT_NEAR(p.along(0.f, 0.5f), 1.f, 1e-5f);
	EXPECT_NEAR(p.along(0.f, 0.f), 1.f, 1e-5f);
}

TEST(PatchNoise, AnUnsmoothedCornerDividesTheMixOfEdgeNormalsByTheSumOfDistances)
{
	// A lone hilly 4 x 4 patch of unit tiles whose map holds 127. Where the blend weights are eighths the value is
	// exactly 1, so the displacement is the corner normal itself, to the bit.
	CPatchDesc hill = KVTEST::flatPatch(4, 4, CVector::Null);
	CVector net[4][4];
	for (uint i = 0; i < 4; ++i)
		for (uint j = 0; j < 4; ++j)
		{
			const float x = 4.f * float(i) / 3.f, y = 4.f * float(j) / 3.f;
			net[i][j] = CVector(x, y, std::sin(0.9f * x) + 0.7f * std::cos(1.3f * y));
		}
	hill.Patch.fromNet(net);
	CNoisyPatch p(std::vector<sint8>(1024, 127), hill);
	p.patch().CornerSmoothFlags = 0;

	// Within a tile of corner 0 the distances to the x and the y edge are x and y. At these points a division by
	// their sum and a product with its reciprocal differ in the last bit of some component.
	const struct
	{
		float x, y;
	} points[] = {{0.25f, 0.125f}, {0.375f, 0.5f}, {0.875f, 0.625f}};
	for (const bool smoothEdges : {false, true})
	{
		if (smoothEdges)
			p.patch().Flags |= CTerrainPatch::SmoothEdgeMask;
		else
			p.patch().Flags &= uint8(~CTerrainPatch::SmoothEdgeMask);
		for (const auto &[x, y] : points)
		{
			// The edge normals: the patch's own, faded by the distance on a rough edge, whole on a smooth unbound one.
			const CVector own = p.patch().unpackToCache().evalNormal(x / 4.f, y / 4.f);
			const CVector nX = smoothEdges ? own : own * x;
			const CVector nY = smoothEdges ? own : own * y;
			const CVector expected = (nX * y + nY * x) / (x + y) * std::max(x, y);
			const CVector d = p.patch().noiseDisplacement(x / 4.f, y / 4.f);
			EXPECT_TRUE(d == expected) << x << ", " << y << " smooth " << smoothEdges << std::hexfloat << ": " << d.x
			                           << " " << d.y << " " << d.z << " for " << expected.x << " " << expected.y << " "
			                           << expected.z;
		}
	}
}

TEST(PatchNoise, BlendsEachValueWithTheNearerNeighbourTile)
{
	// Tile columns 0, 1 and 2 read maps of 0, +1 and -1 through their noise sub-indices (column 3 reads +1).
	CNoisyPatch p(std::vector<sint8>(1024, 127));
	CTerrainTileBank &bank = p.Land._TileBank;
	bank._DisplacementMap.resize(4);
	bank._DisplacementMap[2]._TileNoiseMap.assign(1024, 0);
	bank._DisplacementMap[3]._TileNoiseMap.assign(1024, -127);
	bank._TileSetVector[0]._DisplacementBitmap[2] = 2;
	bank._TileSetVector[0]._DisplacementBitmap[3] = 3;
	for (uint k = 0; k < 16; ++k)
		p.patch().Tiles[k].setNoiseSubIndex(k % 4 == 0 ? 2 : k % 4 == 2 ? 3 : 0);
	// One tile inside the border, on a tile's centre line in y (wy = 1): wx = 1 - |0.5 - fx| keeps the own tile and
	// gives the rest to the neighbour on the nearer side.
	const struct
	{
		float x, expected;
	} cases[] = {
	    {1.5f, 1.f},    {1.25f, 0.75f}, // 0.75 * 1 + 0.25 * 0
	    {1.75f, 0.5f},                  // 0.75 * 1 + 0.25 * -1
	    {2.25f, -0.5f},                 // 0.75 * -1 + 0.25 * 1
	    {2.f, 0.f},                     // on the edge: half of each
	    {2.75f, -0.5f},                 // 0.75 * -1 + 0.25 * 1 (column 3)
	};
	for (const auto &c : cases)
		EXPECT_NEAR(p.along(c.x / 4.f, 2.5f / 4.f), c.expected, 1e-5f) << c.x;
}

TEST(PatchNoise, TurnsTheMapWithTheNoiseRotation)
{
	// The sample at tile units (1.25, 2.5) has map coordinates (5, 10).
	const struct
	{
		uint8 rotation;
		uint ms, mt;
	} cases[] = {{0, 5, 10}, {1, 22, 5}, {2, 27, 22}, {3, 10, 27}};
	for (const auto &c : cases)
	{
		std::vector<sint8> map(1024, 0);
		map[c.mt * 32 + c.ms] = 127;
		CNoisyPatch p(map);
		p.patch().NoiseRotation = c.rotation;
		EXPECT_NEAR(p.along(1.25f / 4.f, 2.5f / 4.f), 1.f, 1e-5f) << int(c.rotation);
		p.patch().NoiseRotation = uint8((c.rotation + 1) & 3);
		EXPECT_NEAR(p.along(1.25f / 4.f, 2.5f / 4.f), 0.f, 1e-5f) << int(c.rotation);
	}
}

TEST(PatchNoise, ReadsTheMapTexelByTheCurrentRoundingMode)
{
	// At tile units (1.499755859375, 2.5) the map u is 5.9990234375 and 256 u = 1535.75: texel 6 rounded to nearest,
	// texel 5 floored as while the landscape refines. Every tile reads the same map, so the blend gives the texel.
	std::vector<sint8> map(1024, 0);
	map[10 * 32 + 6] = 127;
	map[10 * 32 + 5] = -127;
	CNoisyPatch p(map);
	const float s = 1.499755859375f / 4.f, t = 2.5f / 4.f;
	EXPECT_NEAR(p.along(s, t), 1.f, 1e-5f);
	fastFloorBegin();
	const float floored = p.along(s, t);
	fastFloorEnd();
	EXPECT_NEAR(floored, -1.f, 1e-5f);
}

TEST(PatchNoise, MovesTheEvaluatedSurfaceOnlyWhileTheLandscapeHasNoise)
{
	CNoisyPatch p(std::vector<sint8>(1024, 127));
	const CVector plain = p.patch().unpackToCache().eval(0.5f, 0.5f);
	EXPECT_NEAR((p.patch().evalPosition(0.5f, 0.5f) - plain).norm(), 1.f, 1e-5f);
	p.Land.enableNoise(false);
	EXPECT_NEAR((p.patch().evalPosition(0.5f, 0.5f) - plain).norm(), 0.f, 1e-6f);
}

TEST(PatchNoise, AgreesFromBothSidesOfABoundTurnedEdge)
{
	// Two tile sets whose tiles read two different random maps.
	CTerrain land;
	land.enableNoise(true);
	kvsrand(3);
	std::vector<std::vector<sint8>> maps(2, std::vector<sint8>(1024));
	for (std::vector<sint8> &map : maps)
		for (sint8 &v : map)
			v = sint8(kvrand() % 255 - 127);
	setTileMaps(land._TileBank, maps);

	// A over x, y in [0, 4] with s along x; B beside it over x in [4, 8], turned: its edge 1 (t = 1) runs along
	// x = 4 from (4, 0) to (4, 4), bound to A's edge 2. A hilly height, the same function on both nets.
	auto height = [](float x, float y) { return std::sin(0.9f * x) + 0.7f * std::cos(1.3f * y); };
	CPatchDesc a = KVTEST::flatPatch(4, 4, CVector::Null);
	CPatchDesc b = KVTEST::flatPatch(4, 4, CVector::Null);
	CVector netA[4][4], netB[4][4];
	for (uint i = 0; i < 4; ++i)
		for (uint j = 0; j < 4; ++j)
		{
			netA[i][j] = CVector(4.f * float(i) / 3.f, 4.f * float(j) / 3.f, 0.f);
			netB[i][j] = CVector(4.f + 4.f * (1.f - float(j) / 3.f), 4.f * float(i) / 3.f, 0.f);
			netA[i][j].z = height(netA[i][j].x, netA[i][j].y);
			netB[i][j].z = height(netB[i][j].x, netB[i][j].y);
		}
	a.Patch.fromNet(netA);
	b.Patch.fromNet(netB);
	for (CPatchDesc *d : {&a, &b})
		for (uint k = 0; k < d->Tiles.size(); ++k)
		{
			d->Tiles[k].TilesId[0] = uint16((k + k / 4) & 1);
			d->Tiles[k].setNoiseSubIndex(uint8(k % 3));
		}
	b.NoiseRotation = 1;
	const CTerrainZone &live = insertBoundPair(land, a, b, {4, 3, 2, 5}, 2, 1);
	const CTerrainPatch &pa = live.Patchs[0], &pb = live.Patchs[1];

	// A's (1, t) is B's (t, 1). Away from the corners, where the unbound edges decide, each side evaluates the
	// same point by itself, surface and noise.
	float largest = 0.f;
	for (float t = 0.25f; t <= 0.75f; t += 1.f / 64.f)
	{
		const CVector fromA = pa.evalPosition(1.f, t);
		const CVector fromB = pb.evalPosition(t, 1.f);
		EXPECT_LT((fromA - fromB).norm(), 1e-4f) << t;
		largest = std::max(largest, pa.noiseDisplacement(1.f, t).norm());
	}
	// The noise is there to agree on.
	EXPECT_GT(largest, 0.1f);
	land.removeAllZones();
}

TEST(PatchNoise, ABoundSmoothEdgeBlendsTheTwoPatchNormals)
{
	// A flat over x, y in [0, 4] (normal -z); B beside it over x in [4, 8], unturned, rising as z = 0.75 (x - 4): its
	// normal t ^ s = (0, 1, 0) ^ (1, 0, 0.75) = (0.75, 0, -1), of length 1.25: (0.6, 0, -0.8). A's edge 2 is bound to
	// B's edge 0, both smooth; every map holds 127, so the value is 1 wherever it is blended.
	CTerrain land;
	land.enableNoise(true);
	setTileMaps(land._TileBank, {std::vector<sint8>(1024, 127)});
	CPatchDesc a = KVTEST::flatPatch(4, 4, CVector::Null);
	CPatchDesc b = KVTEST::flatPatch(4, 4, CVector(4.f, 0.f, 0.f));
	CVector net[4][4];
	for (uint i = 0; i < 4; ++i)
		for (uint j = 0; j < 4; ++j)
			net[i][j] = CVector(4.f + 4.f * float(i) / 3.f, 4.f * float(j) / 3.f, float(i));
	b.Patch.fromNet(net);
	const CTerrainZone &live = insertBoundPair(land, a, b, {3, 2, 4, 5}, 2, 0);
	const CTerrainPatch &pa = live.Patchs[0], &pb = live.Patchs[1];

	const struct
	{
		const CTerrainPatch *patch;
		float s, t;
		CVector expected;
	} cases[] = {
	    // On the edge: 0.5 of each normal, (0.3, 0, -0.9), from either side.
	    {&pa, 1.f, 0.5f, CVector(0.3f, 0.f, -0.9f)},
	    {&pb, 0.f, 0.5f, CVector(0.3f, 0.f, -0.9f)},
	    // Half a tile inside A (x = 3.5): alpha = (0.5 + 1) / 2 = 0.75 of A's own normal, (0.15, 0, -0.95).
	    {&pa, 0.875f, 0.5f, CVector(0.15f, 0.f, -0.95f)},
	    // Half a tile inside B: 0.75 of B's, (0.45, 0, -0.85).
	    {&pb, 0.125f, 0.5f, CVector(0.45f, 0.f, -0.85f)},
	};
	for (const auto &c : cases)
	{
		const CVector d = c.patch->noiseDisplacement(c.s, c.t);
		EXPECT_NEAR((d - c.expected).norm(), 0.f, 1e-5f) << c.s << " " << d.x << " " << d.y << " " << d.z;
	}
	land.removeAllZones();
}

TEST(PatchNoise, ASmoothCornerTakesTheDiagonalValueThroughTheSecondNeighbour)
{
	// Four flat 4 x 4 patches of unit tiles around (4, 4), none turned: A over [0, 4] x [0, 4], B above it (A's edge 1
	// to B's edge 3), C to its right (A's edge 2 to C's edge 0), D diagonal (B's edge 2 to D's edge 0, C's edge 1 to
	// D's edge 3). Their maps hold 1, 0, -1 and 1.
	CTerrain land;
	land.enableNoise(true);
	setTileMaps(land._TileBank,
	            {std::vector<sint8>(1024, 127), std::vector<sint8>(1024, 0), std::vector<sint8>(1024, -127)});
	const struct
	{
		CVector origin;
		uint16 tile;
		uint16 vertices[4];
	} layout[4] = {{CVector(0, 0, 0), 0, {0, 1, 2, 3}},
	               {CVector(0, 4, 0), 1, {1, 4, 5, 2}},
	               {CVector(4, 0, 0), 2, {3, 2, 6, 7}},
	               {CVector(4, 4, 0), 0, {2, 5, 8, 6}}};
	std::vector<CPatchDesc> descs;
	for (const auto &l : layout)
	{
		descs.push_back(KVTEST::flatPatch(4, 4, l.origin, 1.f, l.tile));
		std::copy(l.vertices, l.vertices + 4, descs.back().BaseVertices);
		descs.back().Flags = 0xF;
		descs.back().CornerSmoothFlags = 0xF;
	}
	bindSameSize(descs, 0, 1, 1, 3);
	bindSameSize(descs, 0, 2, 2, 0);
	bindSameSize(descs, 1, 2, 3, 0);
	bindSameSize(descs, 2, 1, 3, 3);
	CTerrainZone zone;
	zone.build(1, descs, {}, 9);
	ASSERT_TRUE(land.insertZone(zone));
	const CTerrainPatch &a = land.findZone(1)->Patchs[0];
	ASSERT_NE(a.EdgeNeighborZones[1], nullptr);
	ASSERT_NE(a.EdgeNeighborZones[2], nullptr);

	// At A's (3.75, 3.625): wx = 0.75, wy = 0.875, both towards the corner. The own tile weighs 0.65625, C across x
	// 0.21875, B across y 0.09375, and the diagonal 0.03125: its tile (4.5, 4.5) lands at (4.5, 0.5) in B, beyond
	// B's edge 2, so D gives it. 0.65625 - 0.21875 + 0.03125 = 0.46875. Every normal is -z, and the smoothed corner
	// blends them with weights that add up to one.
	const CVector d = a.noiseDisplacement(3.75f / 4.f, 3.625f / 4.f);
	EXPECT_NEAR(d.x, 0.f, 1e-5f);
	EXPECT_NEAR(d.y, 0.f, 1e-5f);
	EXPECT_NEAR(d.z, -0.46875f, 1e-5f);
	land.removeAllZones();
}
