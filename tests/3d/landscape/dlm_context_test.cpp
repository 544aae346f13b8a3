#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/far_bank.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/texture_dlm.h"
#include "kiv/3d/light/point_light.h"

#include "tests/3d/landscape/landscape_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KV3D;

namespace
{

/// One flat patch of unit tiles at z = 0, attached to a landscape with a 512 x 256 dynamic lightmap. The patch's
/// normal is -z, so the lights below it face it.
struct CLitLand
{
	CTerrain Terrain;
	CTerrainZone Zone;
	CTextureDLM *Texture = nullptr;

	explicit CLitLand(uint8 orderS, uint8 orderT, uint16 tileColor = 0xFFFF)
	{
		Texture = new CTextureDLM(512, 256);
		Terrain._DynamicLightmapTexture = Texture;
		CZoneBuildRecord record;
		record.Patchs = {KVTEST::flatPatch(orderS, orderT, CVector(0, 0, 0))};
		record.Patchs[0].TileColors.assign(record.Patchs[0].TileColors.size(), tileColor);
		Zone.buildFromRecord(record);
		Zone.Landscape = &Terrain;
		patch().Zone = &Zone;
	}
	~CLitLand()
	{
		patch().Zone = nullptr;
		Zone.Landscape = nullptr;
	}
	CTerrainPatch &patch() { return Zone.Patchs[0]; }

	std::unique_ptr<CTerrainDLMContext> context()
	{
		auto ctx = std::make_unique<CTerrainDLMContext>();
		EXPECT_TRUE(ctx->build(&patch(), Texture, &Terrain._DynamicLightingContexts));
		return ctx;
	}
};

CTerrainDLMPointLight pointLight(const CVector &position, float begin, float end, CRGBA diffuse = CRGBA(200, 100, 50))
{
	CPointLight light;
	light.setPosition(position);
	light.setDiffuse(diffuse);
	light.setAttenuation(begin, end);
	CTerrainDLMPointLight prepared;
	prepared.prepare(light, CRGBA(255, 255, 255), 30.f);
	return prepared;
}

/// A spot at position pointing along +z, cones and ranges as given.
CPointLight spotLight(const CVector &position, float beginAngle, float endAngle, float begin, float end, CRGBA diffuse)
{
	CPointLight spot;
	spot.setType(CPointLight::SpotKind);
	spot.setPosition(position);
	spot.setSpotDirection(CVector(0, 0, 1));
	spot.setSpotAngle(beginAngle, endAngle);
	spot.setAttenuation(begin, end);
	spot.setDiffuse(diffuse);
	return spot;
}

CRGBA lightAt(const CTerrainDLMContext &ctx, uint x, uint y)
{
	return ctx._LightMap[y * ctx.VertexColumns + x];
}

/// What a light of colour c at distance dist from a sample straight below it... the closed form of one texel.
uint8 expectedChannel(float colour, const CVector &sample, const CVector &light, float begin, float end)
{
	const CVector d = sample - light;
	const double dist = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
	const double range = std::clamp((dist - end) / (begin - end), 0.0, 1.0);
	const double facing = std::clamp(double(d.z) / dist, 0.0, 1.0);
	return uint8(std::floor(range * facing * colour));
}

} // namespace

TEST(DynamicLightContext, BuildsASphereTreeOverTheTileCorners)
{
	const struct
	{
		uint8 order;
		uint32 clusters;
		std::vector<uint32> firstSkips;
	} cases[] = {
	    {2, 1, {0}},
	    {4, 4, {0, 0, 0, 0}},
	    {8, 20, {4, 0, 0, 0, 0, 4}},
	    {16, 84, {20, 4, 0, 0, 0, 0, 4}},
	};
	for (const auto &c : cases)
	{
		CLitLand land(c.order, c.order);
		auto ctx = land.context();
		ASSERT_EQ(ctx->_Clusters.size(), c.clusters) << int(c.order);
		for (size_t i = 0; i < c.firstSkips.size(); ++i)
			EXPECT_EQ(ctx->_Clusters[uint32(i)].SkipCount, c.firstSkips[i]) << int(c.order) << " cluster " << i;
	}

	// 16 x 16: a top cluster, its first child, then that child's four leaves in row order.
	CLitLand land(16, 16);
	auto ctx = land.context();
	const uint16 leaves[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
	for (uint i = 0; i < 4; ++i)
	{
		EXPECT_EQ(ctx->_Clusters[2 + i].X, leaves[i][0]);
		EXPECT_EQ(ctx->_Clusters[2 + i].Y, leaves[i][1]);
	}
	EXPECT_EQ(ctx->_Clusters[7].X, 2);
	// The leaf over samples 0..2 x 0..2 of the flat patch, and the first top cluster over 8 x 8 tiles.
	// The zone packs the control points to 1/32760 of its size.
	EXPECT_NEAR(ctx->_Clusters[2].Center.x, 1.f, 1e-3f);
	EXPECT_NEAR(ctx->_Clusters[2].Center.y, 1.f, 1e-3f);
	EXPECT_NEAR(ctx->_Clusters[2].Radius, std::sqrt(2.f), 1e-3f);
	EXPECT_NEAR(ctx->_Clusters[0].Center.x, 4.f, 1e-3f);
	EXPECT_NEAR(ctx->_Clusters[0].Radius, std::sqrt(32.f), 1e-3f);
}

TEST(DynamicLightContext, AddressesItsPlaceInTheTexture)
{
	CLitLand land(8, 8);
	auto ctx = land.context();
	// The last of the 28 x 14 blocks is handed out first.
	ASSERT_EQ(ctx->PlaceTexture, land.Texture);
	EXPECT_EQ(ctx->PlaceX, 27u * 18u);
	EXPECT_EQ(ctx->PlaceY, 13u * 18u);
	EXPECT_FLOAT_EQ(ctx->UVScaleU, 8.f / 512.f);
	EXPECT_FLOAT_EQ(ctx->UVScaleV, 8.f / 256.f);
	EXPECT_FLOAT_EQ(ctx->UVBiasU, 486.5f / 512.f);
	EXPECT_FLOAT_EQ(ctx->UVBiasV, 234.5f / 256.f);
	// ceil (255 * 486.5 / 512) = 243, floor (255 * 494.5 / 512) = 246; v: 234 and 241.
	EXPECT_EQ(ctx->ByteUMin, 243);
	EXPECT_EQ(ctx->ByteUMax, 246);
	EXPECT_EQ(ctx->ByteVMin, 234);
	EXPECT_EQ(ctx->ByteVMax, 241);
	EXPECT_EQ(land.Terrain._DynamicLightingContexts.size(), 1);
	EXPECT_TRUE(ctx->LightsCleared);

	// Gone, it gives its place back and leaves the list: the next context takes the same place.
	ctx.reset();
	EXPECT_EQ(land.Terrain._DynamicLightingContexts.size(), 0);
	EXPECT_EQ(land.context()->PlaceX, 27u * 18u);
}

TEST(DynamicLightContext, WithTheTextureFullThePatchAddressesTheBlackTexel)
{
	CLitLand land(4, 4);
	uint x = 0, y = 0;
	while (land.Texture->placeLightmap(17, 17, x, y))
		;
	auto ctx = land.context();
	EXPECT_EQ(ctx->PlaceTexture, nullptr);
	EXPECT_EQ(ctx->UVScaleU, 0.f);
	EXPECT_EQ(ctx->UVBiasU, 1.f);
	EXPECT_EQ(ctx->UVBiasV, 1.f);
	land.Texture->clearUploadMarks();
	ctx->addLight(pointLight(CVector(2, 2, -3), 10, 20));
	ctx->uploadLights(0, CRGBA::White);
	EXPECT_TRUE(land.Texture->getDirtyRects().empty());
	EXPECT_FALSE(land.Texture->needsUpload());
}

TEST(DynamicLightContext, AddsEachLightByDistanceAndFacing)
{
	CLitLand land(8, 8);
	auto ctx = land.context();
	const CVector at(4, 4, -5);
	ctx->addLight(pointLight(at, 6, 12));
	EXPECT_FALSE(ctx->LightsCleared);
	// Straight below, nearer than RangeBegin: the full colour.
	EXPECT_EQ(lightAt(*ctx, 4, 4), CRGBA(200, 100, 50, 0));
	for (uint y = 0; y <= 8; ++y)
		for (uint x = 0; x <= 8; ++x)
		{
			const CVector sample(float(x), float(y), 0.f);
			const CRGBA texel = lightAt(*ctx, x, y);
			EXPECT_EQ(texel.R, expectedChannel(200.f, sample, at, 6, 12)) << x << "," << y;
			EXPECT_EQ(texel.B, expectedChannel(50.f, sample, at, 6, 12)) << x << "," << y;
		}

	// A second light adds, saturating; one above the patch faces its back and adds nothing.
	ctx->addLight(pointLight(at, 6, 12, CRGBA(100, 255, 255)));
	EXPECT_EQ(lightAt(*ctx, 4, 4), CRGBA(255, 255, 255, 0));
	ctx->clearLights();
	ctx->addLight(pointLight(CVector(4, 4, 5), 6, 12));
	EXPECT_EQ(lightAt(*ctx, 4, 4), CRGBA(0, 0, 0, 0));

	// At RangeEnd and beyond: nothing.
	ctx->clearLights();
	ctx->addLight(pointLight(CVector(4, 4, -12), 6, 12));
	EXPECT_EQ(lightAt(*ctx, 4, 4), CRGBA(0, 0, 0, 0));
}

TEST(DynamicLightContext, ASpotFadesFromItsBeginAngleToItsEndAngle)
{
	// A spot 4 below (4, 4) pointing up at the patch, cones of 0.3 and 0.8 radians, the range far beyond the patch.
	// The sample k to the side sees it at cos a = 4 / sqrt (k^2 + 16), its facing too: 200 cos a times
	// clamp ((cos a - cos 0.8) / (cos 0.3 - cos 0.8)), floored.
	CTerrainDLMPointLight light;
	light.prepare(spotLight(CVector(4, 4, -4), 0.3f, 0.8f, 20, 30, CRGBA(200, 100, 50)), CRGBA(255, 255, 255), 30.f);
	CLitLand land(8, 8);
	auto ctx = land.context();
	ctx->addLight(light);
	const uint8 red[5] = {200, 194, 136, 63, 5};
	for (uint k = 0; k < 5; ++k)
		EXPECT_EQ(lightAt(*ctx, 4 + k, 4).R, red[k]) << k;
	// The corner, at cos a = 4 / sqrt 48, is outside the end angle: nothing, though in range and facing the light.
	EXPECT_EQ(lightAt(*ctx, 0, 0), CRGBA(0, 0, 0, 0));
	EXPECT_EQ(lightAt(*ctx, 4, 8).G, 2);
}

TEST(DynamicLightContext, TheAddedColourFloorsTheExactProduct)
{
	// 3 below the sample with the range 0 to 10: the factor (3 - 10) x -0.1f is the float 0.7f, and 0.7f x 10 =
	// 6.99999988, whose nearest float is 7.
	CLitLand land(8, 8);
	auto ctx = land.context();
	ctx->addLight(pointLight(CVector(4, 4, -3), 0, 10, CRGBA(10, 10, 10)));
	EXPECT_EQ(lightAt(*ctx, 4, 4), CRGBA(6, 6, 6, 0));
}

TEST(DynamicLightContext, AddsALightRoundedDownAndUploadsItsBytes)
{
	CLitLand land(2, 2);
	auto ctx = land.context();
	// The zone packs the control points, so the built samples lie a hair off the unit grid: put them on it.
	for (uint j = 0; j < 3; ++j)
		for (uint i = 0; i < 3; ++i)
		{
			ASSERT_NEAR((ctx->Samples[j * 3 + i].Pos - CVector(float(i), float(j), 0)).norm(), 0.f, 1e-3f);
			ctx->Samples[j * 3 + i].Pos = CVector(float(i), float(j), 0);
			ctx->Samples[j * 3 + i].Normal = CVector(0, 0, -1);
		}

	// 4 below the centre, every sample nearer than RangeBegin: the facing 4 / dist is 1 at the centre, 4 / sqrt 17 =
	// 0.97014 at the middles of the sides and 4 / sqrt 18 = 0.94281 at the corners, times (200, 100, 50), floored.
	ctx->addLight(pointLight(CVector(1, 1, -4), 10, 20));
	const CRGBA centre(200, 100, 50, 0), middle(194, 97, 48, 0), corner(188, 94, 47, 0);
	const CRGBA lit[9] = {corner, middle, corner, middle, centre, middle, corner, middle, corner};
	// Written modulated by the white 5-6-5 tile colours: (31 R) >> 5, (63 G) >> 6, (31 B) >> 5.
	const CRGBA centre565(193, 98, 48, 0), middle565(187, 95, 46, 0), corner565(182, 92, 45, 0);
	const CRGBA written[9] = {corner565, middle565, corner565, middle565, centre565,
	                          middle565, corner565, middle565, corner565};
	ctx->uploadLights(0, CRGBA::White);
	const CRGBA *texels = reinterpret_cast<const CRGBA *>(land.Texture->getPixels().data());
	for (uint j = 0; j < 3; ++j)
		for (uint i = 0; i < 3; ++i)
		{
			EXPECT_EQ(lightAt(*ctx, i, j), lit[j * 3 + i]) << i << "," << j;
			EXPECT_EQ(texels[(ctx->PlaceY + j) * 512 + ctx->PlaceX + i], written[j * 3 + i]) << i << "," << j;
		}

	// From (-2, 1, -4) the centre lies at (3, 0, 4), 5 away. Rounded down, 4 / 5 is the float 0.79999995, not 0.8f
	// = 0.800000012, so red gets 159.99999 floored, 159; green 79, blue 39.
	ctx->clearLights();
	ctx->addLight(pointLight(CVector(-2, 1, -4), 10, 20));
	EXPECT_EQ(lightAt(*ctx, 1, 1), CRGBA(159, 79, 39, 0));
}

TEST(DynamicLightContext, ALightWithEqualRangesLightsFullyUpToItsEnd)
{
	CLitLand land(8, 8);
	auto ctx = land.context();
	const CTerrainDLMPointLight light = pointLight(CVector(4, 4, -9), 10, 10);
	EXPECT_EQ(light.RangeBegin, light.RangeEnd);
	ctx->addLight(light);
	EXPECT_EQ(lightAt(*ctx, 4, 4), CRGBA(200, 100, 50, 0));
	// sqrt (4 + 81) < 10: lit by its facing alone; the corner at sqrt (32 + 81) > 10: dark.
	EXPECT_EQ(lightAt(*ctx, 6, 4).R, uint8(std::floor(200.0 * 9.0 / std::sqrt(85.0))));
	EXPECT_EQ(lightAt(*ctx, 0, 0), CRGBA(0, 0, 0, 0));
}

TEST(DynamicLightContext, ASampleAtTheLightGetsNothing)
{
	CLitLand land(4, 4);
	auto ctx = land.context();
	ctx->addLight(pointLight(ctx->Samples[2 * 5 + 2].Pos, 6, 12));
	for (uint y = 0; y <= 4; ++y)
		for (uint x = 0; x <= 4; ++x)
			EXPECT_EQ(lightAt(*ctx, x, y), CRGBA(0, 0, 0, 0)) << x << "," << y;
}

TEST(DynamicLightContext, PreparesTheReachOfSpotsAndRanges)
{
	CPointLight spot = spotLight(CVector(1, 2, 3), 0.5f, 1.f, 5, 10, CRGBA(255, 128, 0));
	CTerrainDLMPointLight light;
	light.prepare(spot, CRGBA(127, 255, 0), 30.f);
	EXPECT_EQ(light.Red, float((255 * 128) >> 8));
	EXPECT_EQ(light.Green, 128.f);
	EXPECT_EQ(light.Blue, 0.f);
	EXPECT_TRUE(light.Spot);
	EXPECT_FLOAT_EQ(light.CosBegin, std::cos(0.5f));
	EXPECT_FLOAT_EQ(light.InvCosRange, 1.f / (std::cos(0.5f) - std::cos(1.f)));
	// k = cos 1: rA = max (0.5, |(k - 0.5, sin 1)|) is above rB = max (k, 1 - k, sin 1): the sphere at the cap.
	const float k = std::cos(1.f), s = std::sqrt(1.f - k * k);
	const float rA = std::max(0.5f, std::sqrt((k - 0.5f) * (k - 0.5f) + s * s)), rB = std::max({k, 1.f - k, s});
	ASSERT_GT(rA, rB);
	EXPECT_EQ(light.BoundSphereCenter, CVector(1, 2, 3 + k * 10));
	EXPECT_FLOAT_EQ(light.BoundSphereRadius, rB * 10);
	EXPECT_EQ(light.BoundBoxHalfSize, CVector(rB * 10, rB * 10, rB * 10));

	// A narrow cone: the sphere around its middle.
	spot.setSpotAngle(0.2f, 0.45f);
	light.prepare(spot, CRGBA(255, 255, 255), 30.f);
	const float k2 = std::cos(0.45f), s2 = std::sqrt(1.f - k2 * k2);
	ASSERT_LT(std::sqrt((k2 - 0.5f) * (k2 - 0.5f) + s2 * s2), k2);
	EXPECT_EQ(light.BoundSphereCenter, CVector(1, 2, 3 + 0.5f * 10));
	EXPECT_FLOAT_EQ(light.BoundSphereRadius, std::sqrt((k2 - 0.5f) * (k2 - 0.5f) + s2 * s2) * 10);

	// Ranges: none means the largest; one beyond it is cut back to it.
	const struct
	{
		float begin, end, expectedBegin, expectedEnd;
	} ranges[] = {{0, 0, 29.7f, 30}, {5, 40, 5, 30}, {35, 40, 29.7f, 30}, {5, 10, 5, 10}};
	for (const auto &r : ranges)
	{
		CPointLight omni;
		omni.setAttenuation(r.begin, r.end);
		light.prepare(omni, CRGBA(255, 255, 255), 30.f);
		EXPECT_FLOAT_EQ(light.RangeBegin, r.expectedBegin) << r.begin << " " << r.end;
		EXPECT_FLOAT_EQ(light.RangeEnd, r.expectedEnd) << r.begin << " " << r.end;
		EXPECT_EQ(light.CosEnd, -2.f);
		EXPECT_EQ(light.BoundSphereRadius, light.RangeEnd);
	}
}

TEST(DynamicLightContext, UploadsZerosOnceWhenNoLightReachedIt)
{
	CLitLand land(4, 4);
	auto ctx = land.context();
	land.Texture->clearUploadMarks();
	ctx->clearLights();
	ctx->addLight(pointLight(CVector(100, 100, -5), 6, 12));
	EXPECT_TRUE(ctx->LightsCleared);
	ctx->uploadLights(0, CRGBA::White);
	ASSERT_EQ(land.Texture->getDirtyRects().size(), 1u);
	ctx->uploadLights(0, CRGBA::White);
	EXPECT_EQ(land.Texture->getDirtyRects().size(), 1u);
}

TEST(DynamicLightContext, UploadsTheLightmapModulatedAsAsked)
{
	// Tile colour 0x8410: 16 of 31 red, 32 of 63 green, 16 of 31 blue.
	CLitLand land(2, 2, 0x8410);
	auto ctx = land.context();
	for (uint32 i = 0; i < ctx->_LightMap.size(); ++i)
		ctx->_LightMap[i] = CRGBA(200, 100, 40, 0);
	ctx->LightsCleared = false;
	for (uint32 i = 0; i < ctx->MeanTileColors.size(); ++i)
		ctx->MeanTileColors[i] = CRGBA(128, 64, 255, 0);
	const struct
	{
		uint mode;
		CRGBA expected;
	} cases[] = {
	    {0, CRGBA((16 * 200) >> 5, (32 * 100) >> 6, (16 * 40) >> 5, 0)},
	    {1, CRGBA((200 * 128) >> 8, (100 * 64) >> 8, (40 * 255) >> 8, 0)},
	    {2, CRGBA((200 * 10) >> 8, (100 * 20) >> 8, (40 * 30) >> 8, 0)},
	    {7, CRGBA(200, 100, 40, 0)},
	};
	for (const auto &c : cases)
	{
		ctx->uploadLights(c.mode, CRGBA(10, 20, 30));
		const CRGBA *texels = reinterpret_cast<const CRGBA *>(land.Texture->getPixels().data());
		EXPECT_EQ(texels[(ctx->PlaceY + 2) * 512 + ctx->PlaceX + 1], c.expected) << c.mode;
	}
}

TEST(DynamicLightContext, MeanColoursAverageTheTilesFarPicturesAroundEachCorner)
{
	CLitLand land(2, 2);
	// Level-1 picture of tile 0: p00, p10 / p01, p11; tile 1 is drawn over it at half alpha on tile (0, 0).
	const CRGBA p[4] = {CRGBA(0, 40, 80, 255), CRGBA(100, 40, 0, 255), CRGBA(20, 0, 8, 255), CRGBA(60, 200, 4, 255)};
	CTerrainFarTile tile0, tile1;
	tile0.Diffuse[0].assign(16, CRGBA(1, 1, 1, 255));
	tile0.Diffuse[1].assign(p, p + 4);
	tile1.Diffuse[0].assign(16, CRGBA(1, 1, 1, 255));
	tile1.Diffuse[1].assign(4, CRGBA(200, 200, 200, 128));
	land.Terrain._FarBank.setTile(0, tile0);
	land.Terrain._FarBank.setTile(1, tile1);
	land.patch().Tiles[0].TilesId[1] = 1;
	auto ctx = land.context();

	// White 5-6-5 corners scale by 31/32, 63/64, 31/32.
	const auto white565 = [](uint r, uint g, uint b)
	{ return CRGBA(uint8((31 * r) >> 5), uint8((63 * g) >> 6), uint8((31 * b) >> 5), 0); };
	const auto mean = [](uint a, uint b, uint c, uint d) { return (a + b + c + d + 1) >> 2; };
	const CRGBA q00((200 * 128 + p[0].R * 128) >> 8, (200 * 128 + p[0].G * 128) >> 8, (200 * 128 + p[0].B * 128) >> 8);
	const CRGBA q10((200 * 128 + p[1].R * 128) >> 8, (200 * 128 + p[1].G * 128) >> 8, (200 * 128 + p[1].B * 128) >> 8);
	const CRGBA q11((200 * 128 + p[3].R * 128) >> 8, (200 * 128 + p[3].G * 128) >> 8, (200 * 128 + p[3].B * 128) >> 8);
	// Corner (0, 0) sees tile (0, 0)'s first texel four times through the frame.
	const CRGBA c00 = ctx->MeanTileColors[0];
	EXPECT_EQ(c00.R, white565(q00.R, 0, 0).R);
	EXPECT_EQ(c00.G, white565(0, q00.G, 0).G);
	// Corner (1, 0): tile (0, 0)'s p10 (twice, once through the frame) and tile (1, 0)'s p00 (likewise).
	const CRGBA c10 = ctx->MeanTileColors[1];
	EXPECT_EQ(c10.R, white565(mean(q10.R, p[0].R, q10.R, p[0].R), 0, 0).R);
	EXPECT_EQ(c10.B, white565(0, 0, mean(q10.B, p[0].B, q10.B, p[0].B)).B);
	// Corner (1, 1): the four tiles' inner texels.
	const CRGBA c11 = ctx->MeanTileColors[4];
	EXPECT_EQ(c11.R, white565(mean(q11.R, p[2].R, p[1].R, p[0].R), 0, 0).R);
	EXPECT_EQ(c11.G, white565(0, mean(q11.G, p[2].G, p[1].G, p[0].G), 0).G);
}

TEST(DynamicLightContext, MeanColoursTakeTheQuarterOfALargeTileAndThenTurnIt)
{
	// Tile (0, 0) shows quarter 2 of a 256-pixel tile, turned once; the other tiles have no layer. The level-1 picture
	// is 4 x 4 with red 10 row + column: quarter 2 holds 22 23 / 32 33, and turned once, texel (i, j) is the quarter's
	// (1 - j, i): 23 33 / 22 32.
	CLitLand land(2, 2);
	CTerrainFarTile large;
	large.Diffuse[0].assign(64, CRGBA(1, 1, 1, 255));
	for (uint row = 0; row < 4; ++row)
		for (uint column = 0; column < 4; ++column)
			large.Diffuse[1].push_back(CRGBA(uint8(10 * row + column), 0, 0, 255));
	land.Terrain._FarBank.setTile(0, large);
	for (CPatchTileCell &cell : land.patch().Tiles)
		cell.TilesId[0] = CPatchTileCell::NoTile;
	land.patch().Tiles[0].TilesId[0] = 0;
	land.patch().Tiles[0].setLargeTileInfo(true, 2);
	land.patch().Tiles[0].setLayerOrientation(0, 1);
	auto ctx = land.context();

	// Each corner averages the framed texels around it, (sum + 1) >> 2, then takes the white 5-6-5 red, (31 R) >> 5:
	// (0, 0) sees 23 four times through the frame: 23, then 22; (1, 0) sees 33 twice: 16, then 15; (0, 1) sees 22
	// twice: 11, then 10; (1, 1) sees 32 once: 8, then 7. The far corners see no tile.
	const uint8 red[9] = {22, 15, 0, 10, 7, 0, 0, 0, 0};
	for (uint k = 0; k < 9; ++k)
		EXPECT_EQ(ctx->MeanTileColors[k].R, red[k]) << k;
}

TEST(DynamicLightContext, APatchKeepsItsContextWhileTilesOrLightsHoldIt)
{
	for (const uint nearTiles : {0u, 3u})
	{
		CLitLand land(4, 4);
		CTerrainPatch &patch = land.patch();
		// Drawn, so that the lights of a pass reach its lightmap.
		patch.RenderClipped = false;
		for (uint i = 0; i < nearTiles; ++i)
			patch.acquireLightContext();
		const CTerrainDLMPointLight light = pointLight(CVector(2, 2, -3), 6, 12);
		const auto pass = [&](uint lights)
		{
			if (patch._DLMContext)
				patch.startDynamicLighting();
			for (uint i = 0; i < lights; ++i)
				patch.addDynamicLight(light);
			if (patch._DLMContext)
				patch.finishDynamicLighting();
		};
		pass(2);
		EXPECT_EQ(patch._DLMContextRefCount, sint32(nearTiles + 2));
		ASSERT_NE(patch._DLMContext, nullptr);
		EXPECT_EQ(patch._DLMContext->CurrentLightCount, 2u);
		EXPECT_EQ(lightAt(*patch._DLMContext, 2, 2), CRGBA(255, 200, 100, 0));
		pass(1);
		EXPECT_EQ(patch._DLMContextRefCount, sint32(nearTiles + 1));
		pass(0);
		EXPECT_EQ(patch._DLMContextRefCount, sint32(nearTiles));
		EXPECT_EQ(patch._DLMContext != nullptr, nearTiles != 0) << nearTiles;
		EXPECT_EQ(land.Terrain._DynamicLightingContexts.size(), nearTiles ? 1 : 0);
		if (nearTiles)
			patch.releaseLightContext(sint32(nearTiles));
		EXPECT_EQ(patch._DLMContext, nullptr);
		EXPECT_EQ(land.Terrain._DynamicLightingContexts.size(), 0);
	}
}
