#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/misc/fast_floor.h"

#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/misc/stream_bytes.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::hex;

namespace
{

/// L0 = 0, L1 = 70 (the six-level form) and lumel k holding palette index k mod 8.
const std::vector<uint8> RampBlock = hex("00 46 05 39 77 05 39 77");

/// A 1 by 1 patch holding block, attached to a zone of a landscape whose shade k is the colour (k, 255 - k, 7).
struct CLitPatch
{
	CTerrain Terrain;
	CTerrainZone Zone;
	CTerrainPatch *Patch = nullptr;

	explicit CLitPatch(const std::vector<uint8> &block, uint8 order = 1, std::vector<CNamedPointLight> lights = {})
	{
		for (uint k = 0; k < 256; ++k)
			Terrain.ShadeColors[k] = CRGBA(uint8(k), uint8(255 - k), 7, 255);
		CZoneBuildRecord record;
		record.Patchs = {KVTEST::flatPatch(order, order, CVector(0.f, 0.f, 0.f))};
		record.PointLights = std::move(lights);
		Zone.buildFromRecord(record);
		Zone.Landscape = &Terrain;
		Patch = &Zone.Patchs[0];
		Patch->Zone = &Zone;
		if (!block.empty())
			Patch->CompressedLumels = block;
	}
};

} // namespace

TEST(PatchLumels, EachDecoderKeepsItsOwnPalette)
{
	// Exact palette: 0 70 14 28 42 56 0 255. The block decoder's fixed point gives 13 27 42 56 for 2 to 5.
	const uint8 exact[8] = {0, 70, 14, 28, 42, 56, 0, 255};
	const uint8 fixed[8] = {0, 70, 13, 27, 42, 56, 0, 255};
	uint8 decoded[16];
	CTerrainPatch::decodeLumelBlock(RampBlock.data(), decoded);
	for (uint k = 0; k < 16; ++k)
	{
		EXPECT_EQ(decoded[k], fixed[k % 8]) << k;
		EXPECT_EQ(CTerrainPatch::decodeSingleLumel(RampBlock.data(), k), exact[k % 8]) << k;
	}

	// The eight-level form: L0 = 7, L1 = 0, every index 2: (6 * 7) / 7 = 6 exactly, (219 * 7) >> 8 = 5.
	const std::vector<uint8> sevens = hex("07 00 49 24 92 49 24 92");
	CTerrainPatch::decodeLumelBlock(sevens.data(), decoded);
	EXPECT_EQ(decoded[9], 5);
	EXPECT_EQ(CTerrainPatch::decodeSingleLumel(sevens.data(), 9), 6);
}

TEST(PatchLumels, KeepsTheEightLevelFormOnlyWhenItIsStrictlyBetter)
{
	const struct
	{
		std::vector<uint8> shades;
		std::vector<uint8> block;
	} cases[] = {
	    // 0 and 255 are exact in the six-level form, as its endpoints.
	    {{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}, hex("00 ff 04 10 41 04 10 41")},
	    // Both forms are exact on two values: the six-level one stays.
	    {{10, 200, 10, 200, 10, 200, 10, 200, 10, 200, 10, 200, 10, 200, 10, 200}, hex("0a c8 04 10 41 04 10 41")},
	    // Evenly spread shades suit the eight levels from 210 down to 0: indices 1, 7, 6, 5, 4, 3, 2, 0, twice.
	    {{0, 30, 60, 90, 120, 150, 180, 210, 0, 30, 60, 90, 120, 150, 180, 210}, hex("d2 00 3f 58 d0 3f 58 d0")},
	};
	for (const auto &c : cases)
	{
		CTerrainPatch patch;
		patch.OrderS = patch.OrderT = 1;
		patch.compressLumels(c.shades.data());
		EXPECT_EQ(patch.CompressedLumels, c.block);
		uint8 decoded[16];
		patch.decompressLumels(decoded);
		for (uint k = 0; k < 16; ++k)
			EXPECT_NEAR(decoded[k], c.shades[k], 1) << k;
	}
}

TEST(PatchLumels, CompressesEveryTileOfAShadeMapInPlace)
{
	// A 2 by 1 patch: tile 0 all 40, tile 1 all 90 except its last lumel.
	std::vector<uint8> shades(8 * 4);
	for (uint y = 0; y < 4; ++y)
		for (uint x = 0; x < 8; ++x)
			shades[y * 8 + x] = x < 4 ? 40 : 90;
	shades[3 * 8 + 7] = 91;
	CTerrainPatch patch;
	patch.OrderS = 2;
	patch.OrderT = 1;
	patch.compressLumels(shades.data());
	ASSERT_EQ(patch.CompressedLumels.size(), 16u);
	EXPECT_EQ(std::vector<uint8>(patch.CompressedLumels.begin(), patch.CompressedLumels.begin() + 8),
	          hex("28 28 00 00 00 00 00 00"));
	std::vector<uint8> back(shades.size());
	patch.decompressLumels(back.data());
	EXPECT_EQ(back, shades);
	uint8 tile[4 * 6] = {};
	patch.decodeTileShades(1, 0, tile, 6);
	EXPECT_EQ(tile[3 * 6 + 3], 91);
	EXPECT_EQ(tile[0], 90);

	// A 2 by 2 patch whose tile (ts, tt) holds 10 + 20 ts + 40 tt: the blocks follow in tile order, tt outer.
	std::vector<uint8> square(8 * 8);
	for (uint y = 0; y < 8; ++y)
		for (uint x = 0; x < 8; ++x)
			square[y * 8 + x] = uint8(10 + 20 * (x / 4) + 40 * (y / 4));
	CTerrainPatch two;
	two.OrderS = two.OrderT = 2;
	two.compressLumels(square.data());
	EXPECT_EQ(two.CompressedLumels, hex("0a 0a 000000000000 1e 1e 000000000000 32 32 000000000000 46 46 000000000000"));
	std::vector<uint8> squareBack(square.size());
	two.decompressLumels(squareBack.data());
	EXPECT_EQ(squareBack, square);
	// uv (0.3, 0.8): 2048 u + 128 = 742.4 gives lumel column 2 (tile 0), 2048 v + 128 = 1766.4 lumel row 6 (tile 1).
	EXPECT_EQ(two.shadeAt(CUV(0.3f, 0.8f)), 50);
	EXPECT_EQ(two.shadeAt(CUV(0.8f, 0.3f)), 30);
}

TEST(PatchLumels, ShadeAtClampsIntoThePatch)
{
	CLitPatch lit(RampBlock);
	const struct
	{
		float u, v;
		uint8 shade;
		bool whileRefining;
	} cases[] = {{0.f, 0.f, 0, false},
	             {1.f, 1.f, 255, false},
	             {-3.f, 9.f, 42, false},
	             {0.3f, 0.6f, 70, false},
	             {0.6f, 0.f, 14, false},
	             // 1024 u + 128 = 511.75: lumel 2 (index 2, shade 14) rounded to nearest, lumel 1 (70) floored.
	             {0.374755859375f, 0.f, 14, false},
	             {0.374755859375f, 0.f, 70, true}};
	for (const auto &c : cases)
	{
		if (c.whileRefining)
			fastFloorBegin();
		const uint8 shade = lit.Patch->shadeAt(CUV(c.u, c.v));
		if (c.whileRefining)
			fastFloorEnd();
		EXPECT_EQ(shade, c.shade) << c.u << " " << c.v << " " << c.whileRefining;
	}
}

TEST(PatchLumelColors, ShadesTileAndEdgeLumelsThroughTheTable)
{
	CLitPatch lit(RampBlock);
	CRGBA tile[16];
	lit.Patch->shadedTileColors(0, 0, tile, 4);
	EXPECT_EQ(tile[2].R, 13);
	CRGBA single;
	lit.Patch->shadedLumelColor(0, 0, 2, 0, single);
	EXPECT_EQ(single.R, 14);

	// Edge 1 is the lumels (i, 3), 12 to 15: indices 4 to 7, here written backwards two apart.
	CRGBA edge[8];
	lit.Patch->shadedTileEdgeColors(0, 0, 1, edge, 2, true);
	EXPECT_EQ(edge[0].R, 255);
	EXPECT_EQ(edge[2].R, 0);
	EXPECT_EQ(edge[4].R, 56);
	EXPECT_EQ(edge[6].R, 42);
	EXPECT_EQ(edge[6].G, 255 - 42);
}

TEST(PatchLumelColors, ModulatesByTheBilinearTileColours)
{
	CLitPatch lit({});
	// Only the top left corner is red; the others are black.
	lit.Patch->TileColors = {0xF800, 0, 0, 0};
	const struct
	{
		uint x, y;
		uint8 red;
	} cases[] = {
	    // Lumel (0, 0) weighs the corner 7 * 7 = 49 of 64: (49 * 255 * 200) >> 14 = 152.
	    {0, 0, 152},
	    // Lumel (3, 3) weighs it 1 * 1: (255 * 200) >> 14 = 3.
	    {3, 3, 3},
	    // Lumel (1, 2): 5 * 3 = 15: (15 * 255 * 200) >> 14 = 46.
	    {1, 2, 46},
	};
	for (const auto &c : cases)
	{
		CRGBA color(200, 200, 200, 9);
		lit.Patch->modulateLumelByColors(0, 0, c.x, c.y, color);
		EXPECT_EQ(color.R, c.red) << c.x << c.y;
		EXPECT_EQ(color.G, 0);
		EXPECT_EQ(color.A, 9);
	}
}

TEST(PatchLumelColors, LightsFromTheSunByTheSurfaceNormal)
{
	CLitPatch lit({});
	lit.Terrain.LightFromSun = true;
	const struct
	{
		CVector sun;
		uint8 shade;
	} cases[] = {
	    // The flat patch's normal is -z (t ^ s): a sun travelling +z meets it head on.
	    {CVector(0.f, 0.f, 1.f), 255},
	    {CVector(0.f, 0.f, -1.f), 0},
	    // cos 60 = 0.5: 128.
	    {CVector(0.f, std::sqrt(0.75f), 0.5f), 128},
	};
	for (const auto &c : cases)
	{
		lit.Terrain.SunDirection = c.sun;
		CRGBA color;
		lit.Patch->autoLitLumelColor(0, 0, 1, 2, color);
		EXPECT_EQ(color.R, c.shade) << c.sun.z;
		// The final colour is that times the white tile colours: 255 becomes (64 * 255 * 255) >> 14 = 254.
		lit.Patch->finalLumelColor(0, 0, 1, 2, color);
		EXPECT_EQ(color.R, (64u * 255u * c.shade) >> 14) << c.sun.z;
	}
}

TEST(PatchLumelColors, ASunLitTwoByTwoPatchTakesItsTileColours)
{
	// A flat 2 x 2 patch (normal -z) under a sun travelling (0, 0.6, 0.8): l = 0.8f, 256 l = 204.8, shade 205 rounded
	// to nearest and 204 floored. The bottom right tile corner (2, 2) holds 0x8410: r5 = 16, g6 = 32, b5 = 16, which
	// expand to 132, 130 and 132; the other corners are white.
	CLitPatch lit({}, 2);
	lit.Terrain.LightFromSun = true;
	lit.Terrain.SunDirection = CVector(0.f, 0.6f, 0.8f);
	lit.Patch->TileColors[8] = 0x8410;
	const struct
	{
		uint ts, tt, x, y;
		bool whileRefining;
		CRGBA color;
	} cases[] = {
	    // Four white corners: 64 * 255 = 16320; (16320 * 205) >> 14 = 204, (16320 * 50) >> 14 = 49, 7 gives 6.
	    {0, 0, 0, 0, false, CRGBA(204, 49, 6, 255)},
	    // Lumel (3, 3) of tile (1, 1) weighs the corner (2, 2) 49 and the others 1, 7, 7: red sum 15 * 255 + 49 * 132
	    // = 10293, (10293 * 205) >> 14 = 128; green 3825 + 49 * 130 = 10195, * 50 >> 14 = 31; blue 10293 * 7 >> 14 = 4.
	    {1, 1, 3, 3, false, CRGBA(128, 31, 4, 255)},
	    // Lumel (0, 0) of tile (1, 1) weighs it 1: 63 * 255 + 132 = 16197, * 205 >> 14 = 202; green 16195 * 50 >> 14
	    // = 49; blue 16197 * 7 >> 14 = 6.
	    {1, 1, 0, 0, false, CRGBA(202, 49, 6, 255)},
	    // Floored, shade 204: (16320 * 204) >> 14 = 203, (16320 * 51) >> 14 = 50.
	    {0, 0, 0, 0, true, CRGBA(203, 50, 6, 255)},
	};
	for (const auto &c : cases)
	{
		if (c.whileRefining)
			fastFloorBegin();
		CRGBA lumel, tile[16], edge[4];
		lit.Patch->finalLumelColor(c.ts, c.tt, c.x, c.y, lumel);
		lit.Patch->finalTileColors(c.ts, c.tt, tile, 4);
		// Edge 2 is the lumels (3, i); reversed, lumel (3, i) goes to slot 3 - i.
		lit.Patch->finalTileEdgeColors(c.ts, c.tt, 2, edge, 1, true);
		if (c.whileRefining)
			fastFloorEnd();
		EXPECT_EQ(lumel, c.color) << c.ts << c.tt << c.x << c.y << c.whileRefining;
		EXPECT_EQ(tile[c.y * 4 + c.x], c.color) << c.ts << c.tt << c.x << c.y << c.whileRefining;
		if (c.x == 3)
		{
			EXPECT_EQ(edge[3 - c.y], c.color) << c.ts << c.tt << c.y;
		}
	}
}

namespace
{

std::vector<CNamedPointLight> lights(std::initializer_list<CRGBA> colors)
{
	std::vector<CNamedPointLight> out;
	for (const CRGBA &c : colors)
	{
		out.emplace_back();
		out.back().setDiffuse(c);
	}
	return out;
}

} // namespace

TEST(PatchLightInfluences, AddsTheZoneLightsByFactorAndTint)
{
	CLitPatch lit({}, 2, lights({CRGBA(255, 0, 100), CRGBA(0, 200, 0)}));
	lit.Terrain.PointLightTint = CRGBA(255, 128, 255);
	auto &cells = lit.Patch->TileLightInfluences;
	ASSERT_EQ(cells.size(), 4u);
	cells[0] = {{0, 1}, 0xFF};
	// No first light: the second is not looked at.
	cells[1] = {{0xFF, 0}, 0xFF};
	// A light the zone does not have counts as none.
	cells[2] = {{7, 0}, 0x0F};
	cells[3] = {{1, 0xFF}, 0x08};

	// ((c * d) / 256 * f) >> 8 per light: 255 * 255 / 256 = 254, * 255 >> 8 = 253; 100 * 255 / 256 = 99 -> 98;
	// green: 200 * 128 / 256 = 100 -> 99.
	const CRGBA c00 = lit.Patch->influenceColor(0, 0);
	EXPECT_EQ(c00, CRGBA(253, 99, 98, 255));
	EXPECT_EQ(lit.Patch->influenceColor(1, 0), CRGBA::Black);
	EXPECT_EQ(lit.Patch->influenceColor(0, 1), CRGBA::Black);
	// Factor 8 is 136: 100 * 136 >> 8 = 53.
	EXPECT_EQ(lit.Patch->influenceColor(1, 1), CRGBA(0, 53, 0, 255));

	// Tile (1, 1) is the bottom right quarter of the block: its bottom right corner is record (1, 1).
	CRGBA corners[4];
	lit.Patch->tileInfluenceCorners(1, 1, corners);
	EXPECT_EQ(corners[3], CRGBA(0, 53, 0, 255));
	// Its top left is the centre: the average of the left and right middles.
	EXPECT_EQ(corners[0].R, ((253 >> 1) + 0) >> 1);
	EXPECT_EQ(corners[0].A, 0);

	CRGBA grid[9];
	lit.Patch->influenceCornerGrid(grid);
	EXPECT_EQ(grid[0], c00);
	EXPECT_EQ(grid[8], CRGBA(0, 53, 0, 255));
	EXPECT_EQ(grid[1].R, 253 >> 1);
	EXPECT_EQ(grid[4].G, ((99 >> 1) + (53 >> 1)) >> 1);

	// Lumel (0, 0) of tile (0, 0) weighs the record (0, 0) 49 of 64: 253 * 49 + the half colours ... >> 6.
	CRGBA lumel(10, 10, 10, 255);
	lit.Patch->addLumelLights(0, 0, 0, 0, lumel);
	lit.Patch->tileInfluenceCorners(0, 0, corners);
	const uint w[4] = {49, 7, 7, 1};
	uint red = 0;
	for (uint c = 0; c < 4; ++c)
		red += w[c] * corners[c].R;
	EXPECT_EQ(lumel.R, std::min(255u, 10 + (red >> 6)));
}

TEST(PatchLightInfluences, TheFinalColourAddsTheLightsBeforeTheTileColours)
{
	// Every lumel of a 2 by 2 patch has shade 100, the colour (100, 155, 7); every record holds one light (80, 40, 0)
	// at full factor and tint: ((80 * 255) / 256 * 255) >> 8 = 78, ((40 * 255) / 256 * 255) >> 8 = 38. Lit:
	// (178, 193, 7). Every tile corner is 0x8410, (132, 130, 132): (64 * 132 * 178) >> 14 = 91,
	// (64 * 130 * 193) >> 14 = 98, (64 * 132 * 7) >> 14 = 3. Modulated first, red would be 51 + 78 = 129.
	std::vector<uint8> blocks;
	for (uint tile = 0; tile < 4; ++tile)
		for (uint8 b : hex("64 64 00 00 00 00 00 00"))
			blocks.push_back(b);
	CLitPatch lit(blocks, 2, lights({CRGBA(80, 40, 0)}));
	lit.Terrain.PointLightTint = CRGBA(255, 255, 255);
	for (CLightInfluenceCell &cell : lit.Patch->TileLightInfluences)
		cell = {{0, 0xFF}, 0x0F};
	lit.Patch->TileColors.assign(9, 0x8410);
	const CRGBA expected(91, 98, 3, 255);

	CRGBA lumel, tile[16], edge[4];
	lit.Patch->finalLumelColor(1, 0, 2, 1, lumel);
	EXPECT_EQ(lumel, expected);
	lit.Patch->finalTileColors(0, 1, tile, 4);
	for (uint k = 0; k < 16; ++k)
		EXPECT_EQ(tile[k], expected) << k;
	lit.Patch->finalTileEdgeColors(1, 1, 3, edge, 1, false);
	for (uint k = 0; k < 4; ++k)
		EXPECT_EQ(edge[k], expected) << k;
}

TEST(PatchLightInfluences, ASecondSlotCountsWhenTheFirstIsSetButNamesNoLight)
{
	// Record (0, 0): slot 0 names light 9, which the zone lacks; slot 1 names light 0 at factor 15 (255). Full tint:
	// ((200 * 255) / 256 * 255) >> 8 = 198, ((40 * 255) / 256 * 255) >> 8 = 38.
	CLitPatch lit({}, 2, lights({CRGBA(200, 40, 0)}));
	lit.Terrain.PointLightTint = CRGBA(255, 255, 255);
	lit.Patch->TileLightInfluences[0] = {{9, 0}, 0xF3};
	EXPECT_EQ(lit.Patch->influenceColor(0, 0), CRGBA(198, 38, 0, 255));

	// At uv (0, 0) only record (0, 0) weighs: light 0 comes from its second slot, with the whole weight.
	std::vector<CLightInfluenceEntry> list;
	lit.Patch->collectLightInfluences(CUV(0.f, 0.f), list);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].Light, &lit.Zone.getPointLights()[0]);
	EXPECT_FLOAT_EQ(list[0].Influence, 1.f);
}

TEST(PatchLightInfluences, EachTileOfABlockTakesItsQuarterOfTheRecordColours)
{
	// Records (0, 0), (1, 0), (0, 1), (1, 1) hold red, green, blue and white at full factor and tint:
	// ((255 * 255) / 256 * 255) >> 8 = 253 per lit channel.
	CLitPatch lit({}, 2, lights({CRGBA(255, 0, 0), CRGBA(0, 255, 0), CRGBA(0, 0, 255), CRGBA(255, 255, 255)}));
	lit.Terrain.PointLightTint = CRGBA(255, 255, 255);
	for (uint8 r = 0; r < 4; ++r)
		lit.Patch->TileLightInfluences[r] = {{r, 0xFF}, 0x0F};
	const CRGBA c00(253, 0, 0, 255), c10(0, 253, 0, 255), c01(0, 0, 253, 255), c11(253, 253, 253, 255);
	// The middles average R, G and B ((a + b) >> 1) and have alpha 0; the centre averages the left and right ones.
	const CRGBA top(126, 126, 0, 0), bottom(126, 126, 253, 0), left(126, 0, 126, 0), right(126, 253, 126, 0);
	const CRGBA centre(126, 126, 126, 0);
	const struct
	{
		uint ts, tt;
		CRGBA corners[4];
	} cases[] = {
	    {0, 0, {c00, top, left, centre}},
	    {1, 0, {top, c10, centre, right}},
	    {0, 1, {left, centre, c01, bottom}},
	    {1, 1, {centre, right, bottom, c11}},
	};
	for (const auto &c : cases)
	{
		CRGBA corners[4];
		lit.Patch->tileInfluenceCorners(c.ts, c.tt, corners);
		for (uint k = 0; k < 4; ++k)
			EXPECT_EQ(corners[k], c.corners[k]) << c.ts << "," << c.tt << " corner " << k;
	}
}

TEST(PatchLightInfluences, CollectsEachLightOnceWithItsSummedWeights)
{
	CLitPatch lit({}, 2, lights({CRGBA(255, 0, 0), CRGBA(0, 255, 0)}));
	auto &cells = lit.Patch->TileLightInfluences;
	for (CLightInfluenceCell &cell : cells)
		cell = {{1, 0xFF}, 0};
	cells[3] = {{1, 0}, 0};

	std::vector<CLightInfluenceEntry> list;
	lit.Patch->collectLightInfluences(CUV(0.25f, 0.5f), list);
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].Light, &lit.Zone.getPointLights()[1]);
	EXPECT_FLOAT_EQ(list[0].Influence, 1.f);
	// Light 0 is only in the last record, weighed fx * fy.
	EXPECT_EQ(list[1].Light, &lit.Zone.getPointLights()[0]);
	EXPECT_FLOAT_EQ(list[1].Influence, 0.25f * 0.5f);
	// 256 u = 100.75: the cell fraction is 101 / 256 rounded to nearest, 100 / 256 while the terrain refines.
	for (CLightInfluenceCell &cell : cells)
		cell = {{0xFF, 0}, 0};
	cells[1] = {{0, 0xFF}, 0};
	const float u = 100.75f / 256.f;
	list.clear();
	lit.Patch->collectLightInfluences(CUV(u, 0.f), list);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_FLOAT_EQ(list[0].Influence, 101.f / 256.f);
	list.clear();
	fastFloorBegin();
	lit.Patch->collectLightInfluences(CUV(u, 0.f), list);
	fastFloorEnd();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_FLOAT_EQ(list[0].Influence, 100.f / 256.f);
}

TEST(PatchLightInfluences, OddOrdersStayInsideTheirRecords)
{
	// Orders 1 and 3 are read from files; their last tile corner has no record of its own.
	CLitPatch lit({}, 3, lights({CRGBA(200, 0, 0)}));
	lit.Patch->OrderT = 1;
	lit.Patch->TileColors.assign(8, 0xFFFF);
	lit.Patch->CompressedLumels.assign(3 * 8, 0);
	lit.Patch->TileLightInfluences.assign(2, CLightInfluenceCell());
	lit.Patch->TileLightInfluences[1] = {{0, 0xFF}, 0x0F};

	CRGBA grid[4 * 2];
	lit.Patch->influenceCornerGrid(grid);
	const CRGBA lit1 = lit.Patch->influenceColor(1, 0);
	EXPECT_EQ(lit1.R, (200u * 255u / 256u * 255u) >> 8);
	EXPECT_EQ(grid[2].R, lit1.R);
	EXPECT_EQ(grid[3].R, lit1.R);
	EXPECT_EQ(grid[1].R, lit1.R >> 1);
	EXPECT_EQ(grid[4 + 3].R, lit1.R);

	CRGBA corners[4];
	lit.Patch->tileInfluenceCorners(2, 0, corners);
	EXPECT_EQ(corners[3].R, lit1.R);
	std::vector<CLightInfluenceEntry> list;
	lit.Patch->collectLightInfluences(CUV(1.f, 1.f), list);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_FLOAT_EQ(list[0].Influence, 1.f);
	CRGBA color;
	lit.Patch->finalLumelColor(2, 0, 3, 3, color);
}
