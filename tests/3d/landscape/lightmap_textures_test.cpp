#include "kiv/3d/landscape/texture_dlm.h"
#include "kiv/3d/landscape/texture_near.h"
#include "kiv/misc/mem_stream.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace KV3D;

namespace
{

CRGBA texel(const ITexture &texture, uint x, uint y)
{
	return reinterpret_cast<const CRGBA *>(texture.getPixels().data())[y * texture.getWidth() + x];
}

struct CPlace
{
	uint X;
	uint Y;
	friend bool operator==(const CPlace &, const CPlace &) = default;
};

CPlace place(CTextureDLM &texture, uint w, uint h)
{
	CPlace p{9999, 9999};
	EXPECT_TRUE(texture.placeLightmap(w, h, p.X, p.Y)) << w << "x" << h;
	return p;
}

} // namespace

TEST(NearTexture, HandsOutTheLastSlotFirstAndWritesItsSquare)
{
	CTextureNear texture(512);
	EXPECT_EQ(texture.getNbAvailableTiles(), 2601u);
	EXPECT_EQ(texture.getWidth(), 512u);
	EXPECT_FALSE(texture.getReleasable());
	EXPECT_EQ(texture.getTransferFormat(), 1);
	EXPECT_EQ(texture.getMagFilter(), 1);
	EXPECT_EQ(texture.getMinFilter(), 3);
	// As a driver would after sending the new page whole.
	texture.clearUploadMarks();

	std::array<CRGBA, 100> lightmap;
	for (uint i = 0; i < 100; ++i)
		lightmap[i] = CRGBA(uint8(i), uint8(i % 10), uint8(i / 10), 200);
	EXPECT_EQ(texture.takeSlot(lightmap.data()), 2600u);
	// Slot 2600 is column 50, row 50: texel (500, 500), one row of 10 texels after another.
	EXPECT_EQ(texel(texture, 500, 500), lightmap[0]);
	EXPECT_EQ(texel(texture, 509, 500), lightmap[9]);
	EXPECT_EQ(texel(texture, 503, 507), lightmap[73]);
	EXPECT_EQ(texel(texture, 499, 500), CRGBA(0, 0, 0, 0));
	EXPECT_EQ(texel(texture, 510, 509), CRGBA(0, 0, 0, 0));
	ASSERT_EQ(texture.getDirtyRects().size(), 1u);
	EXPECT_EQ(texture.getDirtyRects().front().X, 500);
	EXPECT_EQ(texture.getDirtyRects().front().Y, 500);
	EXPECT_EQ(texture.getDirtyRects().front().Width, 10);
	EXPECT_EQ(texture.getDirtyRects().front().Height, 10);

	EXPECT_EQ(texture.takeSlot(lightmap.data()), 2599u);
	texture.giveBackSlot(2600);
	EXPECT_EQ(texture.getNbAvailableTiles(), 2600u);
	EXPECT_EQ(texture.takeSlot(lightmap.data()), 2600u);

	// Slot 52 is column 1, row 1.
	texture.writeSlot(52, lightmap.data());
	EXPECT_EQ(texel(texture, 19, 19), lightmap[99]);
}

TEST(NearTexture, RefusesASlotGivenBackTwice)
{
	CTextureNear texture(16);
	EXPECT_EQ(texture.getNbAvailableTiles(), 1u);
	std::array<CRGBA, 100> lightmap{};
	EXPECT_EQ(texture.takeSlot(lightmap.data()), 0u);
	texture.giveBackSlot(0);
	texture.giveBackSlot(0);
	KVTEST::expectAssertions(1);
	EXPECT_EQ(texture.getNbAvailableTiles(), 1u);
}

TEST(DynamicLightmapTexture, PacksLightmapsOfOneSizePerBlock)
{
	CTextureDLM texture(256, 256);
	EXPECT_FALSE(texture.getReleasable());
	EXPECT_EQ(texture.getWrapS(), ITexture::WrapClamp);
	EXPECT_EQ(texel(texture, 255, 255), CRGBA(0, 0, 0, 255));

	// 36 places of 3 x 3 in a block, row after row, 6 to a row. 196 blocks are handed out from the last id.
	std::vector<CPlace> first;
	for (uint i = 0; i < 36; ++i)
		first.push_back(place(texture, 3, 3));
	const uint bx = (195 % 14) * 18, by = (195 / 14) * 18;
	EXPECT_EQ(first[0], (CPlace{bx, by}));
	EXPECT_EQ(first[7], (CPlace{bx + 3, by + 3}));
	EXPECT_EQ(first[35], (CPlace{bx + 15, by + 15}));
	EXPECT_EQ(place(texture, 3, 3), (CPlace{(194 % 14) * 18, (194 / 14) * 18}));

	// A 3 x 5 block holds 6 x 3 places.
	const CPlace a = place(texture, 3, 5);
	EXPECT_EQ(place(texture, 3, 5), (CPlace{a.X + 3, a.Y}));
	for (uint i = 2; i < 6; ++i)
		(void)place(texture, 3, 5);
	EXPECT_EQ(place(texture, 3, 5), (CPlace{a.X, a.Y + 5}));
}

TEST(DynamicLightmapTexture, ReusesFreedPlacesAndEmptiedBlocks)
{
	CTextureDLM texture(256, 256);
	// The only lightmap of a 17 x 17 block: freeing it empties the block, and the next size takes it.
	const CPlace big = place(texture, 17, 17);
	texture.freeLightmap(big.X, big.Y);
	EXPECT_EQ(place(texture, 5, 5), big);

	// Fill that 5 x 5 block (9 places), free the middle one: the block is back in its list with that hole.
	std::vector<CPlace> smalls = {big};
	for (uint i = 1; i < 9; ++i)
		smalls.push_back(place(texture, 5, 5));
	EXPECT_EQ(smalls[4], (CPlace{big.X + 5, big.Y + 5}));
	texture.freeLightmap(smalls[4].X, smalls[4].Y);
	EXPECT_EQ(place(texture, 5, 5), smalls[4]);
	// Full again: the next one opens another block.
	const CPlace next = place(texture, 5, 5);
	EXPECT_TRUE(next.X / 18 != big.X / 18 || next.Y / 18 != big.Y / 18);

	// The block given back a place goes to the head of its list, before the partly used one; emptying that one,
	// now behind the head, takes it out of the list and onto the empty stack.
	texture.freeLightmap(smalls[4].X, smalls[4].Y);
	texture.freeLightmap(next.X, next.Y);
	EXPECT_EQ(place(texture, 5, 5), smalls[4]);
	EXPECT_EQ(place(texture, 17, 17), next);
	// The full block is in no list, so another 5 x 5 opens the next empty block.
	EXPECT_EQ(place(texture, 5, 5), (CPlace{(193 % 14) * 18, (193 / 14) * 18}));
}

TEST(DynamicLightmapTexture, SaysNoWhenNoBlockIsLeftAndKeepsTheLastTexelBlack)
{
	CTextureDLM texture(256, 256);
	for (uint i = 0; i < 196; ++i)
		(void)place(texture, 17, 17);
	EXPECT_FALSE(texture.canPlaceLightmap(9, 9));
	uint x = 0, y = 0;
	EXPECT_FALSE(texture.placeLightmap(17, 17, x, y));

	std::vector<CRGBA> white(17 * 17, CRGBA(255, 255, 255, 255));
	for (uint by = 0; by < 14; ++by)
		for (uint bx = 0; bx < 14; ++bx)
			texture.copyBlock(bx * 18, by * 18, 17, 17, white.data());
	EXPECT_EQ(texel(texture, 255, 255), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(texel(texture, 16, 16), CRGBA(255, 255, 255, 255));
	EXPECT_EQ(texel(texture, 17, 16), CRGBA(0, 0, 0, 0));
}

TEST(DynamicLightmapTexture, WritesModulatedRectanglesAndTouchesThem)
{
	CTextureDLM texture(128, 128);
	texture.clearUploadMarks();
	const CRGBA src[3] = {CRGBA(200, 100, 50, 7), CRGBA(255, 255, 255, 9), CRGBA(16, 32, 64, 11)};
	// 5-6-5: full red; half green (32 of 63); blue 1 of 31.
	const uint16 colors565[3] = {0xF800, 0x0400, 0x0001};
	texture.fillBlock(0, 0, 3, 1, 0x55);
	texture.writeModulated565(0, 0, 3, 1, src, colors565);
	EXPECT_EQ(texel(texture, 0, 0), CRGBA((31 * 200) >> 5, 0, 0, 0x55));
	EXPECT_EQ(texel(texture, 1, 0), CRGBA(0, (32 * 255) >> 6, 0, 0x55));
	EXPECT_EQ(texel(texture, 2, 0), CRGBA(0, 0, 64 >> 5, 0x55));

	const CRGBA colors[3] = {CRGBA(128, 255, 0), CRGBA(1, 2, 3), CRGBA(255, 255, 255)};
	texture.writeModulated8888(0, 1, 3, 1, src, colors);
	EXPECT_EQ(texel(texture, 0, 1), CRGBA(100, (100 * 255) >> 8, 0, 0));
	EXPECT_EQ(texel(texture, 2, 1), CRGBA(15, 31, 63, 0));
	texture.writeModulatedConstant(0, 2, 3, 1, src, CRGBA(128, 128, 128));
	EXPECT_EQ(texel(texture, 1, 2), CRGBA(127, 127, 127, 0));
	texture.copyBlock(1, 3, 1, 3, src);
	EXPECT_EQ(texel(texture, 1, 5), src[2]);

	ASSERT_EQ(texture.getDirtyRects().size(), 5u);
	EXPECT_EQ(texture.getDirtyRects().back().X, 1);
	EXPECT_EQ(texture.getDirtyRects().back().Y, 3);
	EXPECT_EQ(texture.getDirtyRects().back().Width, 1);
	EXPECT_EQ(texture.getDirtyRects().back().Height, 3);
}

TEST(DynamicLightmapTexture, NeitherLightmapTextureIsStreamed)
{
	CTextureDLM dlm(128, 128);
	CTextureNear nearPage(16);
	KVMISC::CMemStream stream(false);
	dlm.serialize(stream);
	nearPage.serialize(stream);
	KVTEST::expectAssertions(2);
	EXPECT_EQ(dlm.getClassName(), "CTextureDLM");
	EXPECT_EQ(nearPage.getClassName(), "CTextureNear");
}
