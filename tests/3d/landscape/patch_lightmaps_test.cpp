#include "kiv/3d/landscape/patch_uv_locator.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/texture_near.h"

#include "tests/3d/landscape/landscape_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KV3D;

namespace
{

/// Patches of one zone attached to a landscape. Each tile has a shade of its own and the tile corners colours of
/// their own, so that every lumel of a patch has a colour of its own.
struct CLightmapLand
{
	CTerrain Terrain;
	CTerrainZone Zone;

	explicit CLightmapLand(const std::vector<std::pair<uint8, uint8>> &orders)
	{
		for (uint k = 0; k < 256; ++k)
			Terrain.ShadeColors[k] = CRGBA(uint8(k), uint8(255 - k), uint8(k / 2), 255);
		CZoneBuildRecord record;
		uint seed = 1;
		for (const auto &[orderS, orderT] : orders)
		{
			CPatchDesc desc = KVTEST::flatPatch(orderS, orderT, CVector(0, 0, 0));
			desc.Lumels.resize(size_t(orderS) * orderT * 16);
			for (uint y = 0; y < orderT * 4u; ++y)
				for (uint x = 0; x < orderS * 4u; ++x)
					desc.Lumels[y * orderS * 4 + x] = uint8(40 + ((x / 4) * 13 + (y / 4) * 29 + seed * 7) % 200);
			for (uint16 &colour : desc.TileColors)
				colour = uint16((seed = seed * 1103515245u + 12345u) >> 9);
			record.Patchs.push_back(desc);
		}
		Zone.buildFromRecord(record);
		Zone.Landscape = &Terrain;
		for (CTerrainPatch &patch : Zone.Patchs)
		{
			patch.Zone = &Zone;
			patch.PatchId = uint16(&patch - Zone.Patchs.data());
			patch.TessBlocks.resize(size_t(patch.OrderS / 2) * (patch.OrderT / 2));
		}
	}
	~CLightmapLand()
	{
		for (CTerrainPatch &patch : Zone.Patchs)
		{
			patch.Zone = nullptr;
			patch.EdgeNeighborZones[0] = patch.EdgeNeighborZones[1] = nullptr;
			patch.EdgeNeighborZones[2] = patch.EdgeNeighborZones[3] = nullptr;
		}
		Zone.Landscape = nullptr;
	}
	CTerrainPatch &patch(uint i) { return Zone.Patchs[i]; }

	/// Edge ea of patch a and edge eb of patch b, bound one to one, both smoothed.
	void bind(uint a, uint ea, uint b, uint eb)
	{
		for (const auto &[p, e, other, otherEdge] : {std::tuple{a, ea, b, eb}, std::tuple{b, eb, a, ea}})
		{
			CPatchEdgeBind &bind = Zone.PatchLinks[p].BindEdges[e];
			bind.NPatchs = CPatchEdgeBind::SameSize;
			bind.ZoneId = Zone.ZoneId;
			bind.Next[0] = uint16(other);
			bind.Edge[0] = uint8(otherEdge);
			patch(p).EdgeNeighborZones[e] = &Zone;
			patch(p).Flags |= uint8(1u << (CTerrainPatch::SmoothEdgeShift + e));
		}
	}
};

/// Lumel (x, y) of a patch in lumel units.
CRGBA lumel(const CTerrainPatch &patch, uint x, uint y)
{
	CRGBA colour;
	patch.finalLumelColor(x / 4, y / 4, x % 4, y % 4, colour);
	return colour;
}

std::vector<CRGBA> blockLightmap(const CTerrainPatch &patch, uint ts, uint tt)
{
	std::vector<CRGBA> lightmap(100, CRGBA(1, 2, 3, 4));
	patch.buildBlockLightmap(ts, tt, lightmap.data());
	return lightmap;
}

/// The neighbour's lumel under a point of patch's tile space beyond edge, found by locating the point.
CRGBA lumelAcross(const CTerrainPatch &patch, uint edge, const CUV &st)
{
	CEdgeBindInfo bind;
	patch.getEdgeBindInfo(edge, bind);
	EXPECT_NE(bind.Zone, nullptr);
	CTerrainUVLocator locator;
	locator.build(&patch, edge, bind);
	const CTerrainPatch *neighbour = nullptr;
	CUV located;
	locator.locateUV(st, locator.selectPatch(st), neighbour, located);
	EXPECT_NE(neighbour, nullptr);
	return lumel(*neighbour, uint(std::floor(4.f * located.U)), uint(std::floor(4.f * located.V)));
}

/// The points beyond edge h of block (ts, tt) that texels of its border stand for: texel index, point.
std::vector<std::pair<uint, CUV>> borderPoints(uint h, uint ts, uint tt)
{
	std::vector<std::pair<uint, CUV>> points;
	for (uint i = 0; i < 8; ++i)
	{
		const float along = (float(i) + 0.5f) / 4.f;
		switch (h)
		{
		case 0: points.push_back({(1 + i) * 10, CUV(float(ts) - 0.125f, float(tt) + along)}); break;
		case 1: points.push_back({90 + 1 + i, CUV(float(ts) + along, float(tt) + 2.125f)}); break;
		case 2: points.push_back({(1 + i) * 10 + 9, CUV(float(ts) + 2.125f, float(tt) + along)}); break;
		default: points.push_back({1 + i, CUV(float(ts) + along, float(tt) - 0.125f)}); break;
		}
	}
	return points;
}

} // namespace

TEST(PatchLightmaps, ABlockFramesItsLumelsWithTheNeighbouringTilesOrTheClampedBorder)
{
	CLightmapLand land({{8, 8}});
	const CTerrainPatch &patch = land.patch(0);
	// Without smoothing every texel is the lumel it stands for, clamped into the patch.
	for (uint tt = 0; tt < 8; tt += 2)
		for (uint ts = 0; ts < 8; ts += 2)
		{
			const std::vector<CRGBA> lightmap = blockLightmap(patch, ts, tt);
			for (uint y = 0; y < 10; ++y)
				for (uint x = 0; x < 10; ++x)
				{
					const uint lx = uint(std::clamp(sint(4 * ts) - 1 + sint(x), 0, 31));
					const uint ly = uint(std::clamp(sint(4 * tt) - 1 + sint(y), 0, 31));
					ASSERT_EQ(lightmap[y * 10 + x], lumel(patch, lx, ly)) << ts << "," << tt << ": " << x << "," << y;
				}
		}

	// Smoothed but unbound edges: a corner beside one border edge takes the diagonal inner texel instead.
	land.patch(0).Flags |= CTerrainPatch::SmoothEdgeMask;
	const std::vector<CRGBA> lightmap = blockLightmap(patch, 0, 2);
	EXPECT_EQ(lightmap[0], lightmap[11]);
	EXPECT_EQ(lightmap[90], lightmap[81]);
	EXPECT_EQ(lightmap[10], lightmap[11]);
	EXPECT_EQ(lightmap[9], lumel(patch, 8, 7));
}

TEST(PatchLightmaps, ALightmapTakesItsInsideFromTheBlockDecoderAndItsFrameFromSingleLumels)
{
	// Every tile of an 8 x 8 patch holds L0 = 70, L1 = 0 with lumel k on index k mod 8. The block decoder reads
	// 70 0 59 50 / 39 30 19 10 on even / odd lumel rows, the single-lumel decoder 70 0 60 50 / 40 30 20 10. Shade k is
	// grey k and the tile colours white, which takes one off: (64 * 255 * c) >> 14 = c - 1.
	const std::vector<uint8> interior[5] = {
	    {9, 39, 29, 19, 9, 39, 29, 19, 9, 39}, {49, 69, 0, 58, 49, 69, 0, 58, 49, 69},
	    {9, 38, 29, 18, 9, 38, 29, 18, 9, 39}, {49, 69, 0, 58, 49, 69, 0, 58, 49, 69},
	    {9, 38, 29, 18, 9, 38, 29, 18, 9, 39},
	};
	const std::vector<uint8> interiorLast = {49, 69, 0, 59, 49, 69, 0, 59, 49, 69};
	const std::vector<uint8> corner[3] = {
	    {69, 69, 0, 58, 49, 69, 0, 58, 49, 69},
	    {69, 69, 0, 58, 49, 69, 0, 58, 49, 69},
	    {38, 38, 29, 18, 9, 38, 29, 18, 9, 39},
	};
	const std::vector<uint8> cornerLast = {69, 69, 0, 59, 49, 69, 0, 59, 49, 69};
	const struct
	{
		const char *name;
		uint ts, tt;
		uint8 flags;
		std::vector<std::vector<uint8>> rows;
	} cases[] = {
	    // Every side from the neighbouring tiles' edge lumels, every corner from a diagonal tile's lumel.
	    {"inside",
	     2,
	     2,
	     0,
	     {interior[0], interior[1], interior[2], interior[3], interior[4], interior[1], interior[2], interior[3],
	      interior[4], interiorLast}},
	    // On edges 0 and 3: those strips repeat the inner line; corners 1 and 3 take the lumel a quarter tile back.
	    {"corner",
	     0,
	     0,
	     0,
	     {corner[0], corner[1], corner[2], corner[1], corner[2], corner[1], corner[2], corner[1], corner[2],
	      cornerLast}},
	    // Smoothed edges without a neighbour: corners 1 and 3 keep their diagonal inner texels, 38 and 49.
	    {"smoothed",
	     0,
	     0,
	     CTerrainPatch::SmoothEdgeMask,
	     {{69, 69, 0, 58, 49, 69, 0, 58, 49, 49},
	      corner[1],
	      corner[2],
	      corner[1],
	      corner[2],
	      corner[1],
	      corner[2],
	      corner[1],
	      corner[2],
	      {38, 69, 0, 59, 49, 69, 0, 59, 49, 69}}},
	};
	const std::vector<uint8> block = {0x46, 0x00, 0x05, 0x39, 0x77, 0x05, 0x39, 0x77};
	for (const auto &c : cases)
	{
		CLightmapLand land({{8, 8}});
		for (uint k = 0; k < 256; ++k)
			land.Terrain.ShadeColors[k] = CRGBA(uint8(k), uint8(k), uint8(k), 255);
		CTerrainPatch &patch = land.patch(0);
		patch.TileColors.assign(81, 0xFFFF);
		patch.CompressedLumels.clear();
		for (uint t = 0; t < 64; ++t)
			patch.CompressedLumels.insert(patch.CompressedLumels.end(), block.begin(), block.end());
		patch.Flags = uint8((patch.Flags & ~CTerrainPatch::SmoothEdgeMask) | c.flags);

		const std::vector<CRGBA> lightmap = blockLightmap(patch, c.ts, c.tt);
		for (uint y = 0; y < 10; ++y)
			for (uint x = 0; x < 10; ++x)
			{
				const uint8 v = c.rows[y][x];
				EXPECT_EQ(lightmap[y * 10 + x], CRGBA(v, v, v, 255)) << c.name << " texel " << x << "," << y;
			}
	}
}

TEST(PatchLightmaps, BordersAgreeFromBothSidesOfABoundEdgeInEveryTurn)
{
	// Edge 2 of patch 0 bound to each edge of patch 1 in turn: the neighbour lies turned by a quarter each time.
	for (uint g = 0; g < 4; ++g)
	{
		CLightmapLand land({{8, 8}, {8, 8}});
		land.bind(0, 2, 1, g);
		const CTerrainPatch &a = land.patch(0), &b = land.patch(1);

		// Patch 0's block on the bound edge: its column 9 and its two corners on that side.
		const std::vector<CRGBA> fromA = blockLightmap(a, 6, 2);
		for (const auto &[texel, st] : borderPoints(2, 6, 2))
			EXPECT_EQ(fromA[texel], lumelAcross(a, 2, st)) << "edge " << g << " texel " << texel;
		EXPECT_EQ(fromA[9], lumelAcross(a, 2, CUV(8.125f, 1.875f))) << g;
		EXPECT_EQ(fromA[99], lumelAcross(a, 2, CUV(8.125f, 4.125f))) << g;

		// Patch 1's block on its bound edge.
		const uint ts = g == 0 ? 0 : g == 2 ? 6 : 2, tt = g == 1 ? 6 : g == 3 ? 0 : 2;
		const std::vector<CRGBA> fromB = blockLightmap(b, ts, tt);
		for (const auto &[texel, st] : borderPoints(g, ts, tt))
			EXPECT_EQ(fromB[texel], lumelAcross(b, g, st)) << "edge " << g << " texel " << texel;

		// Side by side (edge 2 on edge 0), each frame holds the other's lumels next to the edge.
		if (g == 0)
			for (uint y = 0; y < 8; ++y)
			{
				EXPECT_EQ(fromA[(1 + y) * 10 + 9], lumel(b, 0, 8 + y)) << y;
				EXPECT_EQ(fromB[(1 + y) * 10], lumel(a, 31, 8 + y)) << y;
			}
		// Edge 2 on edge 2: the neighbour lies upside down, t' = 8 - t, so the strip runs up its last column from
		// lumel row 23 (t = 2.125 -> 5.875) to row 16, each tile's edge lumels reversed.
		if (g == 2)
		{
			for (uint y = 0; y < 8; ++y)
				EXPECT_EQ(fromA[(1 + y) * 10 + 9], lumel(b, 31, 23 - y)) << y;
		}
	}
}

TEST(PatchLightmaps, ANeighbourOfAnotherTileDensityLeavesTheInnerLine)
{
	CLightmapLand land({{8, 8}, {4, 4}});
	land.bind(0, 2, 1, 0);
	const std::vector<CRGBA> lightmap = blockLightmap(land.patch(0), 6, 2);
	for (uint y = 1; y <= 8; ++y)
		EXPECT_EQ(lightmap[y * 10 + 9], lightmap[y * 10 + 8]) << y;
}

TEST(PatchLightmaps, TheTilesOfABlockShareOneSlot)
{
	CLightmapLand land({{4, 4}});
	CTerrainPatch &patch = land.patch(0);
	CTerrainRenderPass *pass = patch.acquireBlockLightmap(3, 1);
	ASSERT_NE(pass, nullptr);
	EXPECT_EQ(patch.acquireBlockLightmap(2, 0), pass);
	EXPECT_EQ(land.Terrain._TextureNears.size(), 1u);
	EXPECT_EQ(land.Terrain._FreeLightmapCount, 2600);
	const CTessBlock &block = patch.TessBlocks[1];
	EXPECT_EQ(block.LightMapRefCount, 2);
	EXPECT_EQ(block.LightmapSlot, 2600u);

	// The slot holds the lightmap of the block whose first tile is (2, 0).
	auto *page = static_cast<CTextureNear *>(pass->TextureDiffuse.getPtr());
	const CRGBA *texels = reinterpret_cast<const CRGBA *>(page->getPixels().data());
	const std::vector<CRGBA> expected = blockLightmap(patch, 2, 0);
	for (uint y = 0; y < 10; ++y)
		for (uint x = 0; x < 10; ++x)
			ASSERT_EQ(texels[(500 + y) * 512 + 500 + x], expected[y * 10 + x]);

	// Each tile a quarter of the block: biases one scale step apart.
	CVector base, odd;
	patch.blockLightmapUV(2, 0, base);
	patch.blockLightmapUV(3, 1, odd);
	EXPECT_EQ(base, CVector(501.f / 512.f, 501.f / 512.f, 4.f / 512.f));
	EXPECT_EQ(odd, CVector(505.f / 512.f, 505.f / 512.f, 4.f / 512.f));

	// A refresh rewrites it with the lighting of now.
	for (CRGBA &colour : land.Terrain.ShadeColors)
		colour = CRGBA(9, 9, 9, 255);
	EXPECT_EQ(patch.refreshBlockLightmap(1), 100u);
	EXPECT_EQ(patch.refreshBlockLightmap(0), 0u);
	EXPECT_EQ(texels[(505) * 512 + 505], blockLightmap(patch, 2, 0)[55]);

	patch.releaseBlockLightmap(2, 1);
	EXPECT_EQ(land.Terrain._FreeLightmapCount, 2600);
	patch.releaseBlockLightmap(3, 0);
	EXPECT_EQ(land.Terrain._FreeLightmapCount, 2601);
	EXPECT_EQ(block.LightMapRefCount, 0);
	EXPECT_EQ(land.Terrain._ULTotalNearPixels, 0);
}

TEST(PatchLightmaps, ARefreshRelightsTheBlockOfItsIndexOnPatchesLongerOneWay)
{
	// Tess block 3 is the block of tile (1, 7) on a 2 x 8 patch, one block to a row, and of tile (7, 1) on an 8 x 2
	// patch, four to a row: its lightmap starts at tile (0, 6), or (6, 0).
	const struct
	{
		uint8 orderS, orderT;
		uint ts, tt, firstS, firstT;
	} cases[] = {{2, 8, 1, 7, 0, 6}, {8, 2, 7, 1, 6, 0}};
	for (const auto &c : cases)
	{
		CLightmapLand land({{c.orderS, c.orderT}});
		CTerrainPatch &patch = land.patch(0);
		CTerrainRenderPass *pass = patch.acquireBlockLightmap(c.ts, c.tt);
		ASSERT_NE(pass, nullptr);
		EXPECT_EQ(patch.TessBlocks[3].LightMapRefCount, 1);
		const auto *page = static_cast<const CTextureNear *>(pass->TextureDiffuse.getPtr());
		const CRGBA *texels = reinterpret_cast<const CRGBA *>(page->getPixels().data());
		const auto slotHolds = [&](const std::vector<CRGBA> &expected)
		{
			for (uint y = 0; y < 10; ++y)
				for (uint x = 0; x < 10; ++x)
					if (texels[(500 + y) * 512 + 500 + x] != expected[y * 10 + x])
						return false;
			return true;
		};
		EXPECT_TRUE(slotHolds(blockLightmap(patch, c.firstS, c.firstT))) << int(c.orderS);

		for (CRGBA &colour : land.Terrain.ShadeColors)
			colour = CRGBA(9, 9, 9, 255);
		EXPECT_EQ(patch.refreshBlockLightmap(3), 100u);
		EXPECT_TRUE(slotHolds(blockLightmap(patch, c.firstS, c.firstT))) << int(c.orderS);
		patch.releaseBlockLightmap(c.ts, c.tt);
	}
}

TEST(PatchLightmaps, PatchesJoinAndLeaveTheirLightingRing)
{
	CLightmapLand land({{2, 2}, {2, 2}, {2, 2}});
	CTerrainPatch &a = land.patch(0), &b = land.patch(1), &c = land.patch(2);
	a.removeFromLightingRing();
	EXPECT_EQ(a._ULNearNext, &a);
	EXPECT_EQ(a._ULNearPrec, &a);
	b.insertInLightingRing(&a);
	c.insertInLightingRing(&a);
	// a, b, c around.
	EXPECT_EQ(a._ULNearNext, &b);
	EXPECT_EQ(b._ULNearNext, &c);
	EXPECT_EQ(c._ULNearNext, &a);
	EXPECT_EQ(a._ULNearPrec, &c);
	b.removeFromLightingRing();
	EXPECT_EQ(a._ULNearNext, &c);
	EXPECT_EQ(c._ULNearPrec, &a);
	EXPECT_EQ(b._ULNearNext, &b);
	// Moving c before itself's neighbour keeps the ring whole.
	c.insertInLightingRing(&a);
	EXPECT_EQ(a._ULNearNext, &c);
	EXPECT_EQ(a._ULNearPrec, &c);
}

TEST(PatchLightmaps, ASmoothedPatchCornerReachesTheDiagonalPatch)
{
	// Patch 1 to the right of patch 0 (edge 2 on edge 0), patch 2 below patch 1 (edge 1 on edge 3).
	CLightmapLand land({{8, 8}, {8, 8}, {8, 8}});
	land.bind(0, 2, 1, 0);
	land.bind(1, 1, 2, 3);
	const CTerrainPatch &a = land.patch(0);
	// Corner 2 of the patch is not smoothed: the block's corner texel repeats its diagonal inner texel.
	std::vector<CRGBA> lightmap = blockLightmap(a, 6, 6);
	EXPECT_EQ(lightmap[99], lightmap[88]);
	// Smoothed: the lumel beyond the corner is the first lumel of patch 2, reached through patch 1.
	land.patch(0).setCornerSmoothed(2, true);
	lightmap = blockLightmap(a, 6, 6);
	EXPECT_EQ(lightmap[99], lumel(land.patch(2), 0, 0));
	EXPECT_NE(lightmap[99], lightmap[88]);
}
