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

TEST(NearTexture, CutsEachPageSizeIntoWholeSlots)
{
	// (size div 10) squared slots; the first handed out is the last, at the last whole slot of the last row.
	const struct
	{
		uint32 size, slots, first, origin;
	} cases[] = {{16, 1, 0, 0}, {64, 36, 35, 50}, {128, 144, 143, 110}};
	std::array<CRGBA, 100> lightmap;
	for (uint i = 0; i < 100; ++i)
		lightmap[i] = CRGBA(uint8(i), 1, 2, 3);
	for (const auto &c : cases)
	{
		CTextureNear texture(c.size);
		EXPECT_EQ(texture.getNbAvailableTiles(), c.slots) << c.size;
		EXPECT_EQ(texture.takeSlot(lightmap.data()), c.first) << c.size;
		EXPECT_EQ(texel(texture, c.origin, c.origin), lightmap[0]) << c.size;
		EXPECT_EQ(texel(texture, c.origin + 9, c.origin + 9), lightmap[99]) << c.size;
		EXPECT_EQ(texel(texture, c.origin + 9, c.origin), lightmap[9]) << c.size;
	}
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

TEST(DynamicLightmapTexture, KeepsEachRectangularSizeInBlocksOfItsOwnOnAWideTexture)
{
	// 512 x 64: 28 blocks to a row, 3 rows, 84 blocks; the first handed out is block 83 at (27 * 18, 2 * 18).
	CTextureDLM texture(512, 64);
	EXPECT_EQ(texel(texture, 511, 63), CRGBA(0, 0, 0, 255));
	// 5 x 3: 3 places to a row, 6 rows.
	EXPECT_EQ(place(texture, 5, 3), (CPlace{486, 36}));
	EXPECT_EQ(place(texture, 5, 3), (CPlace{491, 36}));
	EXPECT_EQ(place(texture, 5, 3), (CPlace{496, 36}));
	EXPECT_EQ(place(texture, 5, 3), (CPlace{486, 39}));
	// 3 x 5 is another type: block 82, 6 places to a row.
	EXPECT_EQ(place(texture, 3, 5), (CPlace{468, 36}));
	EXPECT_EQ(place(texture, 3, 5), (CPlace{471, 36}));
	// 9 x 17: two places side by side in block 81, then block 80.
	EXPECT_EQ(place(texture, 9, 17), (CPlace{450, 36}));
	EXPECT_EQ(place(texture, 9, 17), (CPlace{459, 36}));
	EXPECT_EQ(place(texture, 9, 17), (CPlace{432, 36}));
	// (459, 36) lies in block 2 * 28 + 25 = 81, full until now: back at the head of its list.
	texture.freeLightmap(459, 36);
	EXPECT_EQ(place(texture, 9, 17), (CPlace{459, 36}));
	// 17 x 3: one place to a row, six rows, in block 79.
	EXPECT_EQ(place(texture, 17, 3), (CPlace{414, 36}));
	EXPECT_EQ(place(texture, 17, 3), (CPlace{414, 39}));
	EXPECT_EQ(place(texture, 5, 3), (CPlace{491, 39}));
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

	// Two rows of two: the sources are read row after row, w apart.
	const CRGBA rows[4] = {CRGBA(10, 20, 30, 1), CRGBA(40, 50, 60, 2), CRGBA(70, 80, 90, 3), CRGBA(100, 110, 120, 4)};
	texture.copyBlock(10, 10, 2, 2, rows);
	EXPECT_EQ(texel(texture, 11, 10), rows[1]);
	EXPECT_EQ(texel(texture, 10, 11), rows[2]);
	EXPECT_EQ(texel(texture, 11, 11), rows[3]);
	texture.writeModulatedConstant(20, 10, 2, 2, rows, CRGBA(128, 64, 255));
	EXPECT_EQ(texel(texture, 20, 11), CRGBA(35, 20, 89, 0));
	const CRGBA quad[4] = {CRGBA(255, 0, 0), CRGBA(0, 255, 0), CRGBA(0, 0, 255), CRGBA(128, 128, 128)};
	texture.writeModulated8888(30, 10, 2, 2, rows, quad);
	EXPECT_EQ(texel(texture, 30, 11), CRGBA(0, 0, 89, 0));
	EXPECT_EQ(texel(texture, 31, 11), CRGBA(50, 55, 60, 0));
	const uint16 quad565[4] = {0xFFFF, 0x0000, 0xF800, 0x07E0};
	texture.writeModulated565(40, 10, 2, 2, rows, quad565);
	EXPECT_EQ(texel(texture, 40, 10), CRGBA(9, 19, 29, 0));
	EXPECT_EQ(texel(texture, 40, 11), CRGBA(67, 0, 0, 0));
	EXPECT_EQ(texel(texture, 41, 11), CRGBA(0, 108, 0, 0));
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
