/*
 * Checks the exact bytes that CBitmap's conversions, mip map chains, resampling, blitting,
 * mirroring and blending produce. Most bitmaps come from picture(), which sizes level 0 and then
 * puts hand-written bytes in it, so that expected values can be worked out on paper. Refused
 * operations are checked against contents that must stay as they were. Where refusals raise
 * assertions, the test states their number through KVTEST::expectAssertions, and that number has
 * to follow when a refusing call is added or removed.
 */
#include "kiv/misc/bitmap.h"

#include "bitmap_bytes.h"

#include "kiv/misc/rgba.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KVMISC;
using Bytes = std::vector<uint8>;

namespace
{

// The assignment replaces the whole vector, so the caller must pass exactly the bytes that w x h
// needs in this format: four per pixel for RGBA, 8 per 4 x 4 block for DXTC1.
CBitmap picture(uint32 w, uint32 h, CBitmap::TPixelFormat format, Bytes bytes)
{
	CBitmap bm;
	bm.resizeBuffer(w, h, format);
	bm.getPixels() = std::move(bytes);
	return bm;
}

/// Converts a one-pixel picture; answers its bytes.
Bytes converted(CBitmap::TPixelFormat from, Bytes pixel, CBitmap::TPixelFormat to)
{
	CBitmap bm = picture(1, 1, from, std::move(pixel));
	// EXPECT, not ASSERT: the ASSERT macros return without a value and so compile only in
	// functions that return void.
	EXPECT_TRUE(bm.convertToFormat(to));
	EXPECT_EQ(bm.getPixelFormat(), to);
	return bm.getPixels();
}

} // namespace

TEST(BitmapConversion, PixelTable)
{
	using B = CBitmap;
	// Two-byte pixels hold luminance first, then alpha. Luminance ignores alpha: white with alpha
	// 0 still gives 255. An Alpha source has no colour of its own, and its targets fill the gap
	// differently: RGBA takes white, AlphaLuminance takes luminance 0, and Luminance takes the
	// alpha value itself.
	const struct
	{
		B::TPixelFormat from;
		Bytes pixel;
		B::TPixelFormat to;
		Bytes expected;
	} cases[] = {
	    {B::RGBA, {255, 0, 0, 9}, B::Luminance, {77}},
	    {B::RGBA, {0, 255, 0, 9}, B::Luminance, {150}},
	    {B::RGBA, {255, 255, 255, 0}, B::Luminance, {255}},
	    {B::RGBA, {10, 20, 30, 40}, B::Alpha, {40}},
	    {B::RGBA, {255, 0, 0, 40}, B::AlphaLuminance, {77, 40}},
	    {B::Luminance, {7}, B::RGBA, {7, 7, 7, 255}},
	    {B::Luminance, {7}, B::Alpha, {7}},
	    {B::Luminance, {7}, B::AlphaLuminance, {7, 255}},
	    {B::Alpha, {7}, B::RGBA, {255, 255, 255, 7}},
	    {B::Alpha, {7}, B::Luminance, {7}},
	    {B::Alpha, {7}, B::AlphaLuminance, {0, 7}},
	    {B::AlphaLuminance, {7, 9}, B::RGBA, {7, 7, 7, 9}},
	    {B::AlphaLuminance, {7, 9}, B::Luminance, {7}},
	    {B::AlphaLuminance, {7, 9}, B::Alpha, {9}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(converted(c.from, c.pixel, c.to), c.expected) << c.from << " -> " << c.to;

	// Every level, each pixel to its own byte.
	CBitmap two = picture(2, 1, B::RGBA, {1, 2, 3, 4, 5, 6, 7, 8});
	ASSERT_TRUE(two.convertToAlpha());
	EXPECT_EQ(two.getPixels(), (Bytes{4, 8}));
	CBitmap chain = picture(2, 2, B::RGBA, {255, 0, 0, 9, 255, 0, 0, 9, 255, 0, 0, 9, 255, 0, 0, 9});
	chain.generateMipMaps();
	// Averaging four equal red pixels gives the same red at level 1, so both levels must come out
	// as 77; a conversion that stopped at level 0 would show here.
	ASSERT_TRUE(chain.convertToLuminance());
	ASSERT_EQ(chain.getMipMapCount(), 2u);
	EXPECT_EQ(chain.getPixels(0), Bytes(4, 77));
	EXPECT_EQ(chain.getPixels(1), Bytes{77});
}

TEST(BitmapConversion, RefusalsChangeNothing)
{
	CBitmap dxt5 = picture(4, 4, CBitmap::DXTC5, Bytes(16, 3));
	const Bytes before = dxt5.getPixels();
	EXPECT_FALSE(dxt5.convertToFormat(CBitmap::Luminance));
	EXPECT_FALSE(dxt5.convertToFormat(CBitmap::DXTC1));
	EXPECT_EQ(dxt5.getPixelFormat(), CBitmap::DXTC5);
	EXPECT_EQ(dxt5.getPixels(), before);

	CBitmap bump = picture(1, 1, CBitmap::DsDt, {1, 2});
	EXPECT_FALSE(bump.convertToFormat(CBitmap::RGBA));
	CBitmap empty;
	// An empty bitmap cannot be converted, yet asking for the format it already has succeeds, so
	// the check for the same format must win over the check for emptiness.
	empty.resetToEmpty(CBitmap::Luminance);
	EXPECT_FALSE(empty.convertToFormat(CBitmap::RGBA));
	EXPECT_TRUE(empty.convertToFormat(CBitmap::Luminance)); // already there
	// The blocks are as large as those of DXTC1, but they may hold transparent texels, which an
	// opaque alpha block would lose.
	CBitmap alpha1 = picture(4, 4, CBitmap::DXTC1Alpha, Bytes(8, 0));
	EXPECT_FALSE(alpha1.convertDXTC1ToDXTC5());
}

TEST(BitmapConversion, Dxtc1GetsAnOpaqueAlphaBlock)
{
	// c0 = red, c1 = blue, every code 1: blue.
	CBitmap bm = picture(4, 4, CBitmap::DXTC1, {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55});
	ASSERT_TRUE(bm.convertToFormat(CBitmap::DXTC5));
	ASSERT_EQ(bm.getPixels().size(), 16u);
	// A DXTC5 block is 8 alpha bytes, then 8 colour bytes. With all alpha bits set, both end
	// points are 255 and each three-bit index is 7, which decodes to 255.
	EXPECT_EQ(Bytes(bm.getPixels().begin(), bm.getPixels().begin() + 8), Bytes(8, 0xFF));
	ASSERT_TRUE(bm.convertToRGBA());
	EXPECT_EQ(bm.getPixelColor(2, 3), CRGBA(0, 0, 255, 255));

	// Every block of every level: an 8 x 8 picture of four blocks, then its 4 x 4 level of one.
	Bytes file = bitmaptest::ddsHeader(8, 8, 2, "DXT1");
	// Each block is filled with its own number, so one that is lost, moved or taken from the wrong
	// level shows in the result.
	for (uint8 block = 1; block <= 5; ++block)
		file.insert(file.end(), 8, block);
	CBitmap levels;
	ASSERT_EQ(bitmaptest::load(levels, file), 24u);
	ASSERT_TRUE(levels.convertDXTC1ToDXTC5());
	Bytes expected0, expected1(8, 0xFF);
	for (uint8 block = 1; block <= 4; ++block)
	{
		expected0.insert(expected0.end(), 8, 0xFF);
		expected0.insert(expected0.end(), 8, block);
	}
	expected1.insert(expected1.end(), 8, 5);
	EXPECT_EQ(levels.getPixels(0), expected0);
	EXPECT_EQ(levels.getPixels(1), expected1);
}

TEST(BitmapMipMaps, ChainsHalveAndAverage)
{
	CBitmap wide = picture(8, 2, CBitmap::RGBA, Bytes(64, 9));
	// 8 x 2 halves to 4 x 1, 2 x 1 and 1 x 1: the side that reaches 1 stays there while the other
	// goes on.
	wide.generateMipMaps();
	ASSERT_EQ(wide.getMipMapCount(), 4u);
	EXPECT_EQ(wide.getPixels(1).size(), 4u * 1 * 4);
	EXPECT_EQ(wide.getPixels(3).size(), 4u);

	CBitmap odd = picture(6, 4, CBitmap::RGBA, Bytes(96, 9));
	odd.generateMipMaps();
	EXPECT_EQ(odd.getMipMapCount(), 1u);

	for (auto [w, h] : {std::pair{2u, 1u}, std::pair{1u, 2u}})
	{
		// With a side of 1 there is no second row or column to average, so each of the two pixels
		// counts twice among the four samples.
		CBitmap bm = picture(w, h, CBitmap::RGBA, {0, 0, 0, 0, 255, 255, 255, 255});
		bm.generateMipMaps();
		ASSERT_EQ(bm.getMipMapCount(), 2u);
		EXPECT_EQ(bm.getPixels(1), (Bytes{128, 128, 128, 128})); // (0 + 255 + 0 + 255 + 2) >> 2
	}

	Bytes corner(64, 200);
	const uint8 quad[4] = {0, 255, 1, 1}; // pixels (0,0), (1,0), (0,1), (1,1)
	for (uint32 i = 0; i < 4; ++i)
		std::fill_n(corner.begin() + ((i / 2) * 4 + i % 2) * 4, 4, quad[i]);
	CBitmap bm = picture(4, 4, CBitmap::RGBA, corner);
	bm.generateMipMaps();
	EXPECT_EQ(bm.getMipMapCount(), 3u);
	// (0 + 255 + 1 + 1 + 2) >> 2 is 64. The opposite corner still gives 200, so each pixel of
	// level 1 reads its own four.
	EXPECT_EQ(bm.getPixelColor(0, 0, 1), CRGBA(64, 64, 64, 64));
	EXPECT_EQ(bm.getPixelColor(1, 1, 1), CRGBA(200, 200, 200, 200));
}

TEST(BitmapMipMaps, AnEmptyPictureGetsNoLevels)
{
	// 0 counts as a power of two, and a Targa file may well say 0 x 4.
	for (auto [w, h] : {std::pair{0u, 4u}, std::pair{4u, 0u}, std::pair{0u, 0u}})
	{
		CBitmap bm;
		bm.resizeBuffer(w, h, CBitmap::RGBA);
		bm.generateMipMaps();
		EXPECT_EQ(bm.getMipMapCount(), 1u) << w << " x " << h;
	}
}

TEST(BitmapResample, RowsEnlargeBetweenCentresAndReduceByBoxes)
{
	// Results are truncated, not rounded: halfway between 0 and 255 is 127.5, which gives 127 both
	// when enlarging and when averaging a box of two pixels. Equal widths copy the row.
	const struct
	{
		Bytes row;
		sint32 dstWidth;
		Bytes expected;
	} cases[] = {
	    {{0, 255}, 4, {0, 0, 127, 255}},
	    {{0, 255, 255, 255}, 2, {127, 255}},
	    {{10, 20, 30}, 3, {10, 20, 30}},
	    // Boxes of 1.5 pixels: (0 + 255 / 2) / 1.5 and (255 / 2 + 255) / 1.5.
	    {{0, 255, 255}, 2, {85, 255}},
	};
	for (const auto &c : cases)
	{
		std::vector<uint32> src, dst(c.dstWidth);
		// The multiplication puts the byte into all four channels, so one comparison covers them;
		// 255 gives 0xFFFFFFFF, which still fits 32 bits.
		for (uint8 v : c.row)
			src.push_back(v * 0x01010101u);
		CBitmap::resample(src.data(), dst.data(), sint32(src.size()), 1, c.dstWidth, 1);
		for (sint32 i = 0; i < c.dstWidth; ++i)
			EXPECT_EQ(dst[i], c.expected[i] * 0x01010101u) << i;
	}
	// Columns go the same way: a 1 x 2 picture to 1 x 4.
	const uint32 column[2] = {0, 0xFFFFFFFF};
	uint32 tall[4] = {};
	CBitmap::resample(column, tall, 1, 2, 1, 4);
	EXPECT_EQ(tall[2], 0x7F7F7F7Fu);
	EXPECT_EQ(tall[3], 0xFFFFFFFFu);
	const uint32 three[3] = {0, 0xFFFFFFFF, 0xFFFFFFFF};
	uint32 two[2] = {};
	CBitmap::resample(three, two, 1, 3, 1, 2);
	EXPECT_EQ(two[0], 0x55555555u);
	EXPECT_EQ(two[1], 0xFFFFFFFFu);
	// Rows first, then columns: rows average to 0.5 and 1, the column to 0.75, 191.25 truncated.
	const uint32 square[4] = {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
	uint32 one = 0;
	CBitmap::resample(square, &one, 2, 2, 1, 1);
	EXPECT_EQ(one, 0xBFBFBFBFu);
}

TEST(BitmapResample, ResampleToKeepsTheChainAndRefusesOtherFormats)
{
	CBitmap bm = picture(2, 2, CBitmap::RGBA, Bytes(16, 40));
	bm.generateMipMaps();
	// A flat colour survives interpolation unchanged, which leaves the size and the chain to
	// check: 2 x 2 has two levels, 4 x 4 needs three.
	bm.resampleTo(4, 4);
	EXPECT_EQ(bm.getWidth(), 4u);
	EXPECT_EQ(bm.getMipMapCount(), 3u);
	EXPECT_EQ(bm.getPixels(), Bytes(64, 40));

	bm.resampleTo(0, 5);
	EXPECT_EQ(bm.getWidth(), 0u);
	EXPECT_EQ(bm.getHeight(), 0u);

	CBitmap grey = picture(2, 1, CBitmap::Luminance, {1, 2});
	grey.resampleTo(8, 8);
	KVTEST::expectAssertions(1);
	EXPECT_EQ(grey.getWidth(), 2u);
	EXPECT_EQ(grey.getPixels(), (Bytes{1, 2}));
}

TEST(BitmapBlit, CopiesClippedRegions)
{
	// Pixel i holds i + 1 in its four channels, so 0 in a target means untouched and another value
	// names the source pixel it came from.
	Bytes numbered(64);
	for (uint32 i = 0; i < 16; ++i)
		std::fill_n(numbered.begin() + i * 4, 4, uint8(i + 1));
	const CBitmap src = picture(4, 4, CBitmap::RGBA, numbered);

	CBitmap dst = picture(4, 4, CBitmap::RGBA, Bytes(64, 0));
	// A negative position cuts off the source's left columns and top rows. Target (0, 0) gets
	// source pixel (2, 2), whose number is 2 * 4 + 2 + 1 = 11.
	EXPECT_TRUE(dst.blit(&src, -2, -2));
	for (sint32 y = 0; y < 4; ++y)
		for (sint32 x = 0; x < 4; ++x)
		{
			const uint8 expected = x < 2 && y < 2 ? uint8((y + 2) * 4 + x + 2 + 1) : 0;
			EXPECT_EQ(dst.getPixelColor(x, y).R, expected) << x << "," << y;
		}

	CBitmap untouched = picture(4, 4, CBitmap::RGBA, Bytes(64, 0));
	EXPECT_TRUE(untouched.blit(&src, 4, 0));
	EXPECT_EQ(untouched.getPixels(), Bytes(64, 0));
	EXPECT_TRUE(untouched.blit(&src, 3, 3));
	EXPECT_EQ(untouched.getPixelColor(3, 3).R, 1);

	CBitmap dxt = picture(8, 8, CBitmap::DXTC1, Bytes(32, 0));
	const CBitmap block = picture(4, 4, CBitmap::DXTC1, Bytes(8, 7));
	// Compressed pictures are copied in whole 4 x 4 blocks, so x = 2 is refused. Position (4, 4)
	// is the last of the four blocks, bytes 24 to 31.
	EXPECT_FALSE(dxt.blit(&block, 2, 0));
	EXPECT_TRUE(dxt.blit(&block, 4, 4));
	EXPECT_EQ(Bytes(dxt.getPixels().begin() + 24, dxt.getPixels().end()), Bytes(8, 7));
	EXPECT_EQ(Bytes(dxt.getPixels().begin(), dxt.getPixels().begin() + 24), Bytes(24, 0));
	EXPECT_FALSE(dxt.blit(&src, 0, 0)); // another format

	// A negative column counts in blocks too: the right block of a two-block row lands at the left.
	Bytes twoBlocks(8, 1);
	twoBlocks.insert(twoBlocks.end(), 8, 2);
	const CBitmap row = picture(8, 4, CBitmap::DXTC1, twoBlocks);
	CBitmap one = picture(4, 4, CBitmap::DXTC1, Bytes(8, 0));
	EXPECT_TRUE(one.blit(&row, -4, 0));
	EXPECT_EQ(one.getPixels(), Bytes(8, 2));

	// One byte per pixel, clipped at the bottom right.
	CBitmap grey = picture(3, 3, CBitmap::Luminance, Bytes(9, 0));
	const CBitmap quad = picture(2, 2, CBitmap::Luminance, {1, 2, 3, 4});
	EXPECT_TRUE(grey.blit(&quad, 2, 2));
	EXPECT_EQ(grey.getPixels(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1}));
	KVTEST::expectAssertions(2);
}

TEST(BitmapMirror, ReversesRowsOrColumns)
{
	CBitmap row = picture(3, 1, CBitmap::RGBA, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
	row.mirrorHorizontally();
	EXPECT_EQ(row.getPixels(), (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
	CBitmap column = picture(1, 3, CBitmap::RGBA, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
	column.mirrorVertically();
	EXPECT_EQ(column.getPixels(), (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));

	// A chain is built again from the mirrored picture.
	CBitmap square = picture(2, 2, CBitmap::RGBA, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4});
	square.generateMipMaps();
	square.mirrorVertically();
	EXPECT_EQ(square.getPixels(), (Bytes{3, 3, 3, 3, 4, 4, 4, 4, 1, 1, 1, 1, 2, 2, 2, 2}));
	ASSERT_EQ(square.getMipMapCount(), 2u);
	EXPECT_EQ(square.getPixels(1), (Bytes{3, 3, 3, 3})); // (1 + 2 + 3 + 4 + 2) >> 2

	CBitmap grey = picture(2, 1, CBitmap::Luminance, {1, 2});
	grey.mirrorHorizontally();
	EXPECT_EQ(grey.getPixels(), (Bytes{1, 2}));
}

TEST(BitmapBlend, MixesTwoPicturesOfOneSize)
{
	const CBitmap black = picture(1, 1, CBitmap::RGBA, {0, 0, 0, 0});
	const CBitmap white = picture(1, 1, CBitmap::RGBA, {255, 255, 255, 255});
	CBitmap out;
	// The factor runs from 0, the first picture, to 256, the second one unchanged. 128 gives 255 *
	// 128 / 256 = 127.5, truncated to 127.
	out.blendBitmaps(black, white, 128);
	EXPECT_EQ(out.getPixels(), (Bytes{127, 127, 127, 127}));
	out.blendBitmaps(black, white, 0);
	EXPECT_EQ(out.getPixels(), black.getPixels());
	out.blendBitmaps(black, white, 256);
	EXPECT_EQ(out.getPixels(), white.getPixels());

	// Other formats are converted aside; the inputs stay as they are.
	const CBitmap grey = picture(1, 1, CBitmap::Luminance, {200});
	out.blendBitmaps(grey, black, 0);
	EXPECT_EQ(out.getPixels(), (Bytes{200, 200, 200, 255}));
	EXPECT_EQ(grey.getPixelFormat(), CBitmap::Luminance);
}

TEST(BitmapBlend, InputsOutsideItsContractLeaveTheBitmapAlone)
{
	const CBitmap small = picture(1, 1, CBitmap::RGBA, {1, 2, 3, 4});
	const CBitmap large = picture(2, 2, CBitmap::RGBA, Bytes(16, 5));
	const CBitmap bump = picture(1, 1, CBitmap::DsDt, {1, 2});
	const CBitmap empty;
	// Blending produces RGBA, so a target in another format with a value of its own shows whether
	// it was written to.
	CBitmap out = picture(1, 1, CBitmap::Alpha, {42});
	out.blendBitmaps(small, large, 10);
	out.blendBitmaps(empty, empty, 10);
	out.blendBitmaps(bump, small, 10);
	KVTEST::expectAssertions(4); // two for the sizes, one each for the empty inputs and the bump picture
	EXPECT_EQ(out.getPixelFormat(), CBitmap::Alpha);
	EXPECT_EQ(out.getPixels(), (Bytes{42}));
}
