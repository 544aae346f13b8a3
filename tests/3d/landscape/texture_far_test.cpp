#include "kiv/3d/landscape/far_bank.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/texture_far.h"
#include "kiv/misc/debug.h"

#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KV3D;

namespace
{

/// Patches of one zone attached to a landscape whose shade k is grey k; every lumel of a description that brings
/// none has shade 200 and every tile corner is white, so a texel of a tile picture D is drawn as (D * 199) >> 8.
struct CFarLand
{
	CTerrain Terrain;
	CTerrainZone Zone;

	explicit CFarLand(std::vector<CPatchDesc> descs, std::vector<CNamedPointLight> lights = {})
	{
		for (uint k = 0; k < 256; ++k)
			Terrain.ShadeColors[k] = CRGBA(uint8(k), uint8(k), uint8(k), 255);
		for (CPatchDesc &desc : descs)
			if (desc.Lumels.empty())
				desc.Lumels.assign(size_t(desc.OrderS) * desc.OrderT * 16, 200);
		CZoneBuildRecord record;
		record.Patchs = std::move(descs);
		record.PointLights = std::move(lights);
		Zone.buildFromRecord(record);
		Zone.Landscape = &Terrain;
		for (CTerrainPatch &patch : Zone.Patchs)
			patch.Zone = &Zone;
	}
	~CFarLand()
	{
		for (CTerrainPatch &patch : Zone.Patchs)
			patch.Zone = nullptr;
		Zone.Landscape = nullptr;
	}
	CTerrainPatch &patch(uint i) { return Zone.Patchs[i]; }
};

uint8 lit(uint8 d)
{
	return uint8((d * 199) >> 8);
}

/// A far tile with one colour on each level, of m x m texels at levels 0, 1, 2 (m = 4, 2, 1).
CTerrainFarTile plainTile(CRGBA level0, CRGBA level1, CRGBA level2)
{
	CTerrainFarTile tile;
	const CRGBA colours[3] = {level0, level1, level2};
	for (uint level = 0; level < 3; ++level)
		tile.Diffuse[level].assign(size_t(16) >> (2 * level), colours[level]);
	return tile;
}

CRGBA texelAt(const ITexture &texture, uint x, uint y)
{
	return reinterpret_cast<const CRGBA *>(texture.getPixels().data())[y * texture.getWidth() + x];
}

/// R, G and B only: the far paths do not define alpha.
::testing::AssertionResult sameRgb(CRGBA a, CRGBA b)
{
	if (a.R == b.R && a.G == b.G && a.B == b.B)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << int(a.R) << "," << int(a.G) << "," << int(a.B) << ") != ("
	                                     << int(b.R) << "," << int(b.G) << "," << int(b.B) << ")";
}

struct CPlaced
{
	float UScale = 0, VScale = 0, UBias = 0, VBias = 0;
	bool Rotated = false;
	bool Full = false;
};

CPlaced placeIn(CTextureFar &texture, CTerrainPatch &patch)
{
	CPlaced p;
	p.Full = texture.placePatch(&patch, p.UScale, p.VScale, p.UBias, p.VBias, p.Rotated);
	return p;
}

/// The recorded driver's copy of a texture: the whole uploads and the rectangles after them, in order.
std::vector<uint8> driverCopy(const KVTEST::CRecordingDriver &driver, const ITexture *texture)
{
	std::vector<uint8> copy;
	for (const auto &upload : driver.Uploads)
	{
		if (upload.Texture != texture)
			continue;
		if (upload.Whole)
		{
			copy = upload.Pixels;
			continue;
		}
		size_t read = 0;
		for (const CIntRect &rect : upload.Rects)
			for (sint y = rect.Y; y < rect.Y + rect.Height; ++y)
				for (sint x = 0; x < rect.Width * 4; ++x)
					copy[(size_t(y) * upload.Width + size_t(rect.X)) * 4 + size_t(x)] = upload.Pixels[read++];
	}
	return copy;
}

} // namespace

TEST(FarTexture, PlacesPatchesInTheFirstFreeSlotAndSaysWhenFullOrEmpty)
{
	CFarLand land({KVTEST::flatPatch(16, 4, CVector(0, 0, 0)), KVTEST::flatPatch(4, 16, CVector(0, 0, 0))});
	CTextureFar texture;
	texture.configure(64, 16);
	EXPECT_EQ(texture.getTransferFormat(), 5);
	EXPECT_EQ(texture.getMinFilter(), 3);
	EXPECT_EQ(texture.getWrapT(), ITexture::WrapClamp);

	const CPlaced wide = placeIn(texture, land.patch(0));
	EXPECT_FALSE(wide.Rotated);
	EXPECT_FLOAT_EQ(wide.UScale, 63.f / 256.f);
	EXPECT_FLOAT_EQ(wide.VScale, 15.f / 64.f);
	EXPECT_FLOAT_EQ(wide.UBias, 0.5f / 256.f);
	const CPlaced tall = placeIn(texture, land.patch(1));
	EXPECT_TRUE(tall.Rotated);
	EXPECT_FLOAT_EQ(tall.UBias, 64.5f / 256.f);
	EXPECT_FLOAT_EQ(tall.VBias, 0.5f / 64.f);

	// Slot 0 freed and taken again: the first free slot.
	EXPECT_FALSE(texture.freePatchSlot(&land.patch(0)));
	EXPECT_EQ(texture.markSlotDirty(0), 0u);
	EXPECT_EQ(texture.markSlotDirty(1), 64u * 16u);
	EXPECT_FLOAT_EQ(placeIn(texture, land.patch(0)).UBias, 0.5f / 256.f);

	CPlaced last;
	for (uint i = 2; i < 16; ++i)
		last = placeIn(texture, land.patch(0));
	EXPECT_TRUE(last.Full);
	EXPECT_FLOAT_EQ(last.UBias, 192.5f / 256.f);
	EXPECT_FLOAT_EQ(last.VBias, 48.5f / 64.f);
	for (uint i = 0; i < 15; ++i)
		EXPECT_FALSE(texture.freePatchSlot(&land.patch(0)));
	EXPECT_TRUE(texture.freePatchSlot(&land.patch(1)));
}

TEST(FarTexture, DrawsEachTileWhereTheSlotAxesPutIt)
{
	// Every tile its own picture; texel (i, j) of tile n is (4n, 16i + 4j, 100).
	for (const bool tall : {false, true})
	{
		const uint8 orderS = tall ? 4 : 16, orderT = tall ? 16 : 4;
		CPatchDesc desc = KVTEST::flatPatch(orderS, orderT, CVector(0, 0, 0));
		for (uint n = 0; n < 64; ++n)
			desc.Tiles[n].TilesId[0] = uint16(n);
		// Tile 5 is turned by a quarter.
		desc.Tiles[5].setLayerOrientation(0, 1);
		CFarLand land({desc});
		for (uint n = 0; n < 64; ++n)
		{
			CTerrainFarTile tile = plainTile(CRGBA(), CRGBA(), CRGBA());
			for (uint j = 0; j < 4; ++j)
				for (uint i = 0; i < 4; ++i)
					tile.Diffuse[0][j * 4 + i] = CRGBA(uint8(4 * n), uint8(16 * i + 4 * j), 100, 255);
			land.Terrain._FarBank.setTile(n, tile);
		}
		CTextureFar texture;
		texture.setFarBank(&land.Terrain._FarBank);
		texture.configure(64, 16);
		(void)placeIn(texture, land.patch(0));
		(void)placeIn(texture, land.patch(0));
		texture.ensurePicture();

		// Patch texel (s, t) at 4 texels per tile; a tall patch lies on its side, s climbing from the bottom row.
		const auto texelOf = [&](uint slotX, uint s, uint t)
		{ return tall ? texelAt(texture, slotX + t, 15 - s) : texelAt(texture, slotX + s, t); };
		for (uint slot = 0; slot < 2; ++slot)
			for (uint t = 0; t < 4u * orderT; ++t)
				for (uint s = 0; s < 4u * orderS; ++s)
				{
					const uint n = s / 4 + (t / 4) * orderS, i = s % 4, j = t % 4;
					// A quarter turn shows source texel (3 - j, i) at (i, j).
					const uint si = n == 5 ? 3 - j : i, sj = n == 5 ? i : j;
					const CRGBA expected(lit(uint8(4 * n)), lit(uint8(16 * si + 4 * sj)), lit(100));
					ASSERT_TRUE(sameRgb(texelOf(slot * 64, s, t), expected)) << tall << " " << s << "," << t;
				}
	}
}

TEST(FarTexture, PicksTheFarBankLevelFromTheSlotSize)
{
	const struct
	{
		uint slot;
		uint8 expectedRed;
	} cases[] = {{64, 40}, {32, 80}, {16, 120}};
	for (const auto &c : cases)
	{
		CFarLand land({KVTEST::flatPatch(16, 16, CVector(0, 0, 0))});
		land.Terrain._FarBank.setTile(0, plainTile(CRGBA(40, 0, 0), CRGBA(80, 0, 0), CRGBA(120, 0, 0)));
		CTextureFar texture;
		texture.setFarBank(&land.Terrain._FarBank);
		texture.configure(c.slot, c.slot);
		(void)placeIn(texture, land.patch(0));
		texture.ensurePicture();
		EXPECT_TRUE(sameRgb(texelAt(texture, c.slot / 2, c.slot / 2), CRGBA(lit(c.expectedRed), 0, 0))) << c.slot;
		EXPECT_TRUE(sameRgb(texelAt(texture, c.slot - 1, c.slot - 1), CRGBA(lit(c.expectedRed), 0, 0))) << c.slot;
	}
}

TEST(FarTexture, BlendsUpperLayersByAlphaAndAddsTheLastLayersAdditive)
{
	CPatchDesc desc = KVTEST::flatPatch(2, 2, CVector(0, 0, 0));
	for (CPatchTileCell &cell : desc.Tiles)
	{
		cell.TilesId[0] = 0;
		cell.TilesId[1] = 1;
	}
	// Tile (1, 1) names a tile the far bank does not hold on its second layer: that layer is left out.
	desc.Tiles[3].TilesId[1] = 900;
	CFarLand land({desc});
	land.Terrain._FarBank.setTile(0, plainTile(CRGBA(100, 100, 100, 255), CRGBA(), CRGBA()));
	CTerrainFarTile upper = plainTile(CRGBA(200, 50, 0, 128), CRGBA(), CRGBA());
	upper.Additive[0].assign(16, CRGBA(10, 20, 30, 0));
	land.Terrain._FarBank.setTile(1, upper);

	KVMISC::createDebugLoggers();
	static bool attached = false;
	static KVTEST::CRecordingDisplayer recorder;
	if (!attached)
		KVMISC::WarningLog->addDisplayer(&recorder, true);
	attached = true;
	recorder.Lines.clear();

	CTextureFar texture;
	texture.setFarBank(&land.Terrain._FarBank);
	texture.configure(8, 8);
	(void)placeIn(texture, land.patch(0));
	texture.ensurePicture();

	// Layer 0: (100 * 199) >> 8 = 77. Layer 1, last, with an additive picture: t = min(255, A + D * 199 / 256)
	// = (165, 58, 30), then (128 t + 77 * 127) >> 8.
	EXPECT_TRUE(sameRgb(texelAt(texture, 0, 0),
	                    CRGBA((128 * 165 + 77 * 127) >> 8, (128 * 58 + 77 * 127) >> 8, (128 * 30 + 77 * 127) >> 8)));
	EXPECT_TRUE(sameRgb(texelAt(texture, 7, 7), CRGBA(77, 77, 77)));
	// Once for the layer, and the rest of the slot is drawn.
	ASSERT_EQ(recorder.Lines.size(), 1u);
	EXPECT_EQ(recorder.Lines[0].Text, "FarBank is not valid!\n");

	// The same upper layer below a third one is not the last: no additive, (D * L / 256 * a + O * 127) >> 8.
	for (CTerrainPatch &patch : land.Zone.Patchs)
		for (CPatchTileCell &cell : patch.Tiles)
			cell.TilesId[2] = 0;
	texture.markSlotDirty(0);
	texture.ensurePicture();
	const uint r1 = (155 * 128 + 77 * 127) >> 8, g1 = (38 * 128 + 77 * 127) >> 8, b1 = (0 * 128 + 77 * 127) >> 8;
	const uint r2 = (77 * 255 + r1 * 0) >> 8, g2 = (77 * 255 + g1 * 0) >> 8, b2 = (77 * 255 + b1 * 0) >> 8;
	EXPECT_TRUE(sameRgb(texelAt(texture, 0, 0), CRGBA(uint8(r2), uint8(g2), uint8(b2))));
}

TEST(FarTexture, ShowsEachQuarterOfALargeTileAndAddsTheAdditiveOfALoneLayer)
{
	// A 256-pixel tile over the whole 2 x 2 patch: each tile shows the quarter its uv offset names, so the 8 x 8
	// picture (texel (i, j) = (30 i, 30 j, 100)) appears unbroken. The tile's only layer is also its last, so its
	// additive picture (5, 5, 5) is added: min(255, A + D * 199 / 256).
	CPatchDesc desc = KVTEST::flatPatch(2, 2, CVector(0, 0, 0));
	const uint8 quarterOf[4] = {0, 3, 1, 2}; // tiles (0, 0), (1, 0), (0, 1), (1, 1)
	for (uint k = 0; k < 4; ++k)
	{
		desc.Tiles[k].TilesId[0] = 0;
		desc.Tiles[k].setLargeTileInfo(true, quarterOf[k]);
	}
	CFarLand land({desc});
	CTerrainFarTile tile;
	for (uint j = 0; j < 8; ++j)
		for (uint i = 0; i < 8; ++i)
			tile.Diffuse[0].push_back(CRGBA(uint8(30 * i), uint8(30 * j), 100, 255));
	tile.Additive[0].assign(64, CRGBA(5, 5, 5, 0));
	land.Terrain._FarBank.setTile(0, tile);
	CTextureFar texture;
	texture.setFarBank(&land.Terrain._FarBank);
	texture.configure(8, 8);
	(void)placeIn(texture, land.patch(0));
	texture.ensurePicture();
	for (uint t = 0; t < 8; ++t)
		for (uint s = 0; s < 8; ++s)
		{
			const CRGBA expected(uint8(5 + 30 * s * 199 / 256), uint8(5 + 30 * t * 199 / 256),
			                     uint8(5 + 100 * 199 / 256));
			EXPECT_TRUE(sameRgb(texelAt(texture, s, t), expected)) << s << "," << t;
		}

	// Tile (1, 1) turned a quarter: its quarter (columns and rows 4 to 7) is taken first, then turned, so texel
	// (i, j) of the tile shows picture texel (7 - j, 4 + i).
	land.patch(0).Tiles[3].setLayerOrientation(0, 1);
	texture.markSlotDirty(0);
	texture.ensurePicture();
	for (uint j = 0; j < 4; ++j)
		for (uint i = 0; i < 4; ++i)
		{
			const CRGBA expected(uint8(5 + 30 * (7 - j) * 199 / 256), uint8(5 + 30 * (4 + i) * 199 / 256),
			                     uint8(5 + 100 * 199 / 256));
			EXPECT_TRUE(sameRgb(texelAt(texture, 4 + i, 4 + j), expected)) << i << "," << j;
		}
	texture.freePatchSlot(&land.patch(0));
}

TEST(FarTexture, SpreadsTheCornerColoursOverTheTexels)
{
	// Corner colours red, black, black along the first row, blue and white at the far corners of the patch.
	CPatchDesc desc = KVTEST::flatPatch(2, 2, CVector(0, 0, 0));
	desc.TileColors = {0xF800, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x001F, 0x0000, 0xFFFF};
	const struct
	{
		uint slot;
		uint x, y;
		CRGBA expected;
	} cases[] = {
	    // Two texels per side: the end corners only.
	    {2, 0, 0, CRGBA(253, 0, 0)},
	    {2, 1, 0, CRGBA(0, 0, 0)},
	    {2, 0, 1, CRGBA(0, 0, 253)},
	    {2, 1, 1, CRGBA(253, 253, 253)},
	    // Four texels: step (2 * 256) / 3 = 170, texel 1 takes 86/256 of red.
	    {4, 1, 0, CRGBA(((((255 * 86) >> 8) * 255) >> 8) * 255 >> 8, 0, 0)},
	    {4, 2, 0, CRGBA(0, 0, 0)},
	};
	for (const auto &c : cases)
	{
		CFarLand land({desc});
		for (uint k = 0; k < 256; ++k)
			land.Terrain.ShadeColors[k] = CRGBA(255, 255, 255, 255);
		land.Terrain._FarBank.setTile(0, plainTile(CRGBA(255, 255, 255), CRGBA(255, 255, 255), CRGBA(255, 255, 255)));
		CTextureFar texture;
		texture.setFarBank(&land.Terrain._FarBank);
		texture.configure(c.slot, c.slot);
		(void)placeIn(texture, land.patch(0));
		texture.ensurePicture();
		EXPECT_TRUE(sameRgb(texelAt(texture, c.x, c.y), c.expected)) << c.slot << ": " << c.x << "," << c.y;
	}
}

TEST(FarTexture, RebuildsOnlyTheTouchedSlotsAndTheDriverKeepsTheOthers)
{
	std::vector<CPatchDesc> descs(16, KVTEST::flatPatch(2, 2, CVector(0, 0, 0)));
	CFarLand land(descs);
	land.Terrain._FarBank.setTile(0, plainTile(CRGBA(100, 100, 100), CRGBA(), CRGBA()));
	auto texture = CCountedPtr<CTextureFar>(new CTextureFar);
	texture->setFarBank(&land.Terrain._FarBank);
	texture->configure(8, 8);
	for (uint i = 0; i < 16; ++i)
		(void)placeIn(*texture, land.patch(i));

	KVTEST::CRecordingDriver driver;
	ASSERT_TRUE(driver.setupTexture(*texture));
	const std::vector<uint8> before = driverCopy(driver, texture.getPtr());
	ASSERT_EQ(before.size(), 32u * 32u * 4u);
	EXPECT_EQ(before[0], 77);

	// Darker lighting, but only slots 5 and 10 are relit: the picture made holds those two alone.
	for (uint k = 0; k < 256; ++k)
		land.Terrain.ShadeColors[k] = CRGBA(100, 100, 100, 255);
	texture->markSlotDirty(5);
	texture->markSlotDirty(10);
	texture->ensurePicture();
	const uint8 relit = uint8((100 * ((255 * 100) >> 8)) >> 8);
	EXPECT_EQ(texelAt(*texture, 8 + 3, 8 + 3).R, relit);
	EXPECT_EQ(texelAt(*texture, 16 + 0, 16 + 0).R, relit);
	EXPECT_EQ(texelAt(*texture, 0, 0).R, 0);
	EXPECT_EQ(texelAt(*texture, 31, 31).R, 0);

	ASSERT_TRUE(driver.setupTexture(*texture));
	ASSERT_EQ(driver.Uploads.back().Rects.size(), 2u);
	const std::vector<uint8> after = driverCopy(driver, texture.getPtr());
	for (uint slot = 0; slot < 16; ++slot)
	{
		const uint x = (slot % 4) * 8 + 4, y = (slot / 4) * 8 + 4;
		EXPECT_EQ(after[(y * 32 + x) * 4], slot == 5 || slot == 10 ? relit : 77) << slot;
	}
	for (uint i = 0; i < 16; ++i)
		texture->freePatchSlot(&land.patch(i));
}

TEST(FarTexture, LightsEachTexelByTheLumelsUnderItAndThePointLights)
{
	// Shade k is (k, 200, 50). One point light (0, 100, 30) at full factor sits on the influence record of tile
	// corner (2, 0): ((c * 255) / 256 * 255) >> 8 makes it (0, 98, 28) there and black at the other records. Tile
	// colours and pictures are white, so a texel is (255 * ((255 * S) >> 8)) >> 8 of the sum S, which is S - 2 for
	// every sum below but 0.
	const auto squareLumels = [](uint x, uint y) -> uint8
	{
		const uint ts = x / 4, tt = y / 4, i = x % 4, j = y % 4;
		if (ts == 0 && tt == 0) // 100, its top-right quarter 203
			return i >= 2 && j < 2 ? 203 : 100;
		if (tt == 0) // a checkerboard of 100 and 201
			return (i + j) % 2 ? 201 : 100;
		return ts == 0 ? 60 : 240;
	};
	const auto tallLumels = [](uint x, uint y) -> uint8 { return uint8(30 + 25 * (x / 4 + 2 * (y / 4))); };
	struct CTexel
	{
		uint X, Y;
		sint R, G, B; // -1: not checked
	};
	const struct
	{
		uint8 orderS, orderT;
		uint slot;
		std::function<uint8(uint, uint)> lumels;
		std::vector<CTexel> texels;
	} cases[] = {
	    // One texel per tile: the mean of its 16 lumels, truncated (2012 / 16 = 125.75, 2408 / 16 = 150.5). The light
	    // lands on tile (1, 0) alone, green saturating: 200 + 98 -> 255 -> 253; blue 50 + 28 -> 76.
	    {2,
	     2,
	     2,
	     squareLumels,
	     {{0, 0, 123, 198, 48}, {1, 0, 148, 253, 76}, {0, 1, 58, 198, 48}, {1, 1, 238, 198, 48}}},
	    // Two texels per tile, each the mean of 2 x 2 lumels. Texel (2, 1) gets the light blended over the corner grid
	    // (3 x 3, its mid entries halved): rows at step 170 (f = 84 for texel 2) give green 65 and 32, blue 18 and 9
	    // on corner rows 0 and 1; then (65 * 86 + 32 * 170) >> 8 = 43 and (18 * 86 + 9 * 170) >> 8 = 12.
	    {2,
	     2,
	     4,
	     squareLumels,
	     {{0, 0, 98, -1, -1},
	      {1, 0, 201, -1, -1},
	      {0, 1, 98, -1, -1},
	      {1, 1, 98, -1, -1},
	      {3, 0, 148, 253, -1},
	      {2, 0, 148, 253, 66},
	      {2, 1, 148, 241, 60},
	      {1, 2, 58, -1, -1},
	      {3, 3, 238, 198, 48}}},
	    // A 2 x 4 patch lies on its side: tile (ts, tt) at texel (tt, 3 - ts), rows 0 and 1 untouched. Down its
	    // light column the corners (98, 49, 0, 0, 0) of green spread at step 341: (49 * 171) >> 8 = 32 at t = 1.
	    {2,
	     4,
	     4,
	     tallLumels,
	     {{0, 3, 28, 198, 48},
	      {1, 3, 78, 198, 48},
	      {3, 3, 178, 198, 48},
	      {0, 2, 53, 253, 76},
	      {1, 2, 103, 230, 57},
	      {2, 2, 153, 198, 48},
	      {3, 2, 203, 198, 48},
	      {0, 1, 0, 0, 0},
	      {3, 0, 0, 0, 0}}},
	};
	for (const auto &c : cases)
	{
		CPatchDesc desc = KVTEST::flatPatch(c.orderS, c.orderT, CVector(0, 0, 0));
		for (uint y = 0; y < 4u * c.orderT; ++y)
			for (uint x = 0; x < 4u * c.orderS; ++x)
				desc.Lumels.push_back(c.lumels(x, y));
		std::vector<CNamedPointLight> lights(1);
		lights[0].setDiffuse(CRGBA(0, 100, 30));
		CFarLand land({desc}, lights);
		for (uint k = 0; k < 256; ++k)
			land.Terrain.ShadeColors[k] = CRGBA(uint8(k), 200, 50, 255);
		CLightInfluenceCell &record = land.patch(0).TileLightInfluences[1];
		record.LightIds[0] = 0;
		record.LightIds[1] = CLightInfluenceCell::NoLight;
		record.Factors = 0x0F;
		const CRGBA white(255, 255, 255, 255);
		land.Terrain._FarBank.setTile(0, plainTile(white, white, white));

		CTextureFar texture;
		texture.setFarBank(&land.Terrain._FarBank);
		texture.configure(c.slot, c.slot);
		(void)placeIn(texture, land.patch(0));
		texture.ensurePicture();
		for (const CTexel &t : c.texels)
		{
			const CRGBA got = texelAt(texture, t.X, t.Y);
			const sint channels[3][2] = {{t.R, got.R}, {t.G, got.G}, {t.B, got.B}};
			for (uint k = 0; k < 3; ++k)
			{
				if (channels[k][0] < 0)
					continue;
				EXPECT_EQ(channels[k][1], channels[k][0]) << int(c.orderS) << "x" << int(c.orderT) << " slot " << c.slot
				                                          << " texel " << t.X << "," << t.Y << " channel " << k;
			}
		}
		texture.freePatchSlot(&land.patch(0));
	}
}

TEST(FarTexture, StopsAtTheFirstEmptyLayerAndSkipsTilesWithoutALevel0Picture)
{
	// One texel per tile. Tile 0 is grey 100, drawn (100 * 199) >> 8 = 77; tile 1 has pictures at levels 1 and 2
	// but none at level 0; tile 2 is opaque blue.
	CPatchDesc desc = KVTEST::flatPatch(2, 2, CVector(0, 0, 0));
	const uint16 none = CPatchTileCell::NoTile;
	const uint16 layers[4][3] = {{none, 0, none}, {1, none, none}, {0, 1, none}, {0, none, 2}};
	for (uint k = 0; k < 4; ++k)
		for (uint j = 0; j < 3; ++j)
			desc.Tiles[k].TilesId[j] = layers[k][j];
	CFarLand land({desc});
	land.Terrain._FarBank.setTile(0, plainTile(CRGBA(100, 100, 100), CRGBA(100, 100, 100), CRGBA(100, 100, 100)));
	CTerrainFarTile noLevel0 = plainTile(CRGBA(), CRGBA(200, 0, 0), CRGBA(200, 0, 0));
	noLevel0.Diffuse[0].clear();
	land.Terrain._FarBank.setTile(1, noLevel0);
	land.Terrain._FarBank.setTile(2, plainTile(CRGBA(0, 0, 255), CRGBA(0, 0, 255), CRGBA(0, 0, 255)));

	CTextureFar texture;
	texture.setFarBank(&land.Terrain._FarBank);
	texture.configure(2, 2);
	(void)placeIn(texture, land.patch(0));
	texture.ensurePicture();
	EXPECT_TRUE(sameRgb(texelAt(texture, 0, 0), CRGBA(0, 0, 0)));
	EXPECT_TRUE(sameRgb(texelAt(texture, 1, 0), CRGBA(0, 0, 0)));
	EXPECT_TRUE(sameRgb(texelAt(texture, 0, 1), CRGBA(77, 77, 77)));
	EXPECT_TRUE(sameRgb(texelAt(texture, 1, 1), CRGBA(77, 77, 77)));
	texture.freePatchSlot(&land.patch(0));
}

TEST(FarTexture, TexturesJoinTheirRingBeforeTheOneNamedAndLeaveItLinkedToThemselves)
{
	CTextureFar a, b, c;
	EXPECT_EQ(a.getNextInRing(), &a);
	b.insertInFarRing(&a);
	c.insertInFarRing(&a);
	// a, b, c around.
	EXPECT_EQ(a.getNextInRing(), &b);
	EXPECT_EQ(b.getNextInRing(), &c);
	EXPECT_EQ(c.getNextInRing(), &a);
	// Moved before b: a, c, b.
	c.insertInFarRing(&b);
	EXPECT_EQ(a.getNextInRing(), &c);
	EXPECT_EQ(c.getNextInRing(), &b);
	EXPECT_EQ(b.getNextInRing(), &a);
	c.removeFromFarRing();
	EXPECT_EQ(c.getNextInRing(), &c);
	EXPECT_EQ(a.getNextInRing(), &b);
	EXPECT_EQ(b.getNextInRing(), &a);
	b.removeFromFarRing();
	EXPECT_EQ(a.getNextInRing(), &a);
}
