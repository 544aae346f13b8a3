/*
 * Checks what the rest of CBitmap builds on: level sizes, storage, reading and sampling pixels,
 * the placeholder picture and loading from streams. Bitmaps are sized with resizeBuffer and then
 * filled through getPixels, in that order, because sizing decides the format and the number of
 * bytes. Assertion texts are read from a displayer on AssertLog, and failed loads are compared
 * with a Snapshot taken beforehand. The last test loads several pictures into one bitmap, so its
 * steps depend on their order.
 */
#include "bitmap_bytes.h"
#include "recording_displayer.h"

#include "kiv/misc/bitmap.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/rgba.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KVMISC;

namespace
{

CBitmap rgba(uint32 w, uint32 h, std::vector<uint8> bytes)
{
	CBitmap bm;
	bm.resizeBuffer(w, h, CBitmap::RGBA);
	bm.getPixels() = std::move(bytes);
	return bm;
}

} // namespace

TEST(Bitmap, LevelSizesHalveRoundingUpUntilOneByOne)
{
	CBitmap empty;
	EXPECT_EQ(empty.getWidth(0), 0u);
	EXPECT_EQ(empty.getHeight(0), 0u);
	EXPECT_EQ(empty.getWidth(1), 0u);
	EXPECT_EQ(empty.getPixelFormat(), CBitmap::RGBA);
	EXPECT_EQ(empty.getMipMapCount(), 1u);

	CBitmap bm;
	// Both sides halve together, rounding up: 5 x 3, 3 x 2, 2 x 1, 1 x 1. The height waits at 1
	// while the width still shrinks, and the level after 1 x 1 answers 0.
	bm.resizeBuffer(5, 3);
	const uint32 widths[] = {5, 3, 2, 1, 0}, heights[] = {3, 2, 1, 1, 0};
	for (uint32 mip = 0; mip < 5; ++mip)
	{
		EXPECT_EQ(bm.getWidth(mip), widths[mip]) << mip;
		EXPECT_EQ(bm.getHeight(mip), heights[mip]) << mip;
	}
	bm.resizeBuffer(1, 1);
	EXPECT_EQ(bm.getWidth(1), 1u);
	EXPECT_EQ(bm.getWidth(2), 0u);
}

TEST(Bitmap, ResizeBufferSizesTheLevelFromTheFormat)
{
	CBitmap bm;
	// One DXTC1 block of 8 bytes covers all 4 x 4 pixels. Without a format argument, as below,
	// resizeBuffer takes RGBA at four bytes per pixel.
	bm.resizeBuffer(4, 4, CBitmap::DXTC1);
	EXPECT_EQ(bm.getPixels().size(), 8u);
	EXPECT_EQ(bm.getPixelFormat(), CBitmap::DXTC1);

	CBitmap rgb;
	rgb.resizeBuffer(3, 2);
	EXPECT_EQ(rgb.getPixelFormat(), CBitmap::RGBA);
	EXPECT_EQ(rgb.getPixels(), std::vector<uint8>(24, 0));

	rgb.resetToEmpty(CBitmap::Alpha);
	EXPECT_EQ(rgb.getWidth(), 0u);
	EXPECT_TRUE(rgb.getPixels().empty());
	EXPECT_EQ(rgb.getPixelFormat(), CBitmap::Alpha);
}

TEST(Bitmap, DroppedAndResetLevelsReleaseTheirMemory)
{
	// 4 x 4 with its mip maps: 4 x 4, 2 x 2 and 1 x 1.
	CBitmap bm = rgba(4, 4, std::vector<uint8>(64, 9));
	bm.generateMipMaps();
	ASSERT_EQ(bm.getMipMapCount(), 3u);
	CBitmap copy = bm;

	bm.dropMipMaps();
	EXPECT_EQ(bm.getMipMapCount(), 1u);
	EXPECT_EQ(bm.getPixels(0), std::vector<uint8>(64, 9));
	// Capacity, not size: clearing a vector empties it but keeps its memory, so this holds only
	// when the storage itself is given up.
	for (uint32 mip = 1; mip < 3; ++mip)
		EXPECT_EQ(bm.getPixels(mip).capacity(), 0u) << mip;

	copy.resetToEmpty(CBitmap::DXTC5);
	EXPECT_EQ(copy.getMipMapCount(), 1u);
	EXPECT_EQ(copy.getWidth(), 0u);
	EXPECT_EQ(copy.getHeight(), 0u);
	EXPECT_EQ(copy.getPixelFormat(), CBitmap::DXTC5);
	for (uint32 mip = 0; mip < 3; ++mip)
		EXPECT_EQ(copy.getPixels(mip).capacity(), 0u) << mip;
}

TEST(Bitmap, PixelColourIsOpaqueBlackOutsideThePicture)
{
	const CBitmap bm = rgba(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
	EXPECT_EQ(bm.getPixelColor(1, 0), CRGBA(5, 6, 7, 8));
	EXPECT_EQ(bm.getPixelColor(-1, 0), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(bm.getPixelColor(2, 0), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(bm.getPixelColor(0, 1), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(CBitmap().getPixelColor(0, 0), CRGBA(0, 0, 0, 255));

	// Formats without colours stop, whatever the pixel holds.
	KVTEST::CRecordingDisplayer &asserts = KVTEST::linesShown(AssertLog);
	for (CBitmap::TPixelFormat format : {CBitmap::Luminance, CBitmap::Alpha, CBitmap::AlphaLuminance, CBitmap::DsDt})
	{
		CBitmap grey;
		grey.resizeBuffer(1, 1, format);
		// With 200 in each byte, black with alpha 255 cannot have come from the pixel itself.
		std::fill(grey.getPixels().begin(), grey.getPixels().end(), uint8(200));
		EXPECT_EQ(grey.getPixelColor(0, 0), CRGBA(0, 0, 0, 255)) << format;
	}
	KVTEST::expectAssertions(4);
	EXPECT_EQ(asserts.texts(), (std::vector<std::string>(4, "STOP\n")));
}

TEST(Bitmap, BilinearSamplesOnTheByteScale)
{
	const CBitmap bm = rgba(2, 2, {0, 0, 0, 0, 100, 0, 0, 0, 0, 200, 0, 0, 100, 200, 40, 4});
	const CRGBAFloat mid = bm.getColor(0.5f, 0.5f);
	EXPECT_FLOAT_EQ(mid.R, 50.f);
	EXPECT_FLOAT_EQ(mid.G, 100.f);
	EXPECT_FLOAT_EQ(mid.B, 10.f);
	EXPECT_FLOAT_EQ(mid.A, 1.f);
	// Clamped into [0, 1]: the corner (0, height - 1).
	const CRGBAFloat corner = bm.getColor(-3.f, 7.f);
	EXPECT_FLOAT_EQ(corner.R, 0.f);
	EXPECT_FLOAT_EQ(corner.G, 200.f);
	// A quarter of the way across and three quarters down: dx = 0.25, dy = 0.75.
	const CRGBAFloat off = bm.getColor(0.25f, 0.75f);
	EXPECT_FLOAT_EQ(off.R, 25.f);
	EXPECT_FLOAT_EQ(off.G, 150.f);
	// Blue is set in the last pixel alone, so its weight is dx * dy: 40 * 0.25 * 0.75 = 7.5.
	EXPECT_FLOAT_EQ(off.B, 7.5f);
	EXPECT_FLOAT_EQ(off.A, 0.75f);

	CBitmap alpha;
	alpha.resizeBuffer(2, 1, CBitmap::Alpha);
	alpha.getPixels() = {0, 255};
	// Pixels with alpha alone sample as white; the alpha lies a quarter of the way from 0 to 255,
	// at 63.75.
	const CRGBAFloat a = alpha.getColor(0.25f, 0.f);
	EXPECT_FLOAT_EQ(a.R, 255.f);
	EXPECT_FLOAT_EQ(a.G, 255.f);
	EXPECT_FLOAT_EQ(a.A, 63.75f);

	CBitmap lum;
	lum.resizeBuffer(1, 1, CBitmap::Luminance);
	lum.getPixels() = {80};
	const CRGBAFloat l = lum.getColor(1.f, 1.f);
	EXPECT_FLOAT_EQ(l.B, 80.f);
	EXPECT_FLOAT_EQ(l.A, 255.f);

	// Sampling an empty bitmap gives alpha 0, whereas getPixelColor answers opaque black for it.
	EXPECT_FLOAT_EQ(CBitmap().getColor(0.5f, 0.5f).A, 0.f);
	// Two bytes per pixel give nothing to sample.
	for (CBitmap::TPixelFormat format : {CBitmap::AlphaLuminance, CBitmap::DsDt})
	{
		CBitmap two;
		two.resizeBuffer(1, 1, format);
		two.getPixels() = {80, 90};
		const CRGBAFloat c = two.getColor(0.f, 0.f);
		EXPECT_EQ((std::vector<float>{c.R, c.G, c.B, c.A}), std::vector<float>(4, 0.f)) << format;
	}

	// Compressed texels are decoded first: red on the two left columns, blue on the two right ones.
	CBitmap dxt;
	dxt.resizeBuffer(4, 4, CBitmap::DXTC1);
	// The lowest bits belong to the leftmost texel, so 0x50 is the codes 0, 0, 1, 1. Coordinates
	// scale by the width less one: 0.5 is column 1.5, halfway between the last red and the first
	// blue, hence 127.5.
	dxt.getPixels() = {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50};
	const CRGBAFloat between = dxt.getColor(0.5f, 0.f);
	EXPECT_FLOAT_EQ(between.R, 127.5f);
	EXPECT_FLOAT_EQ(between.G, 0.f);
	EXPECT_FLOAT_EQ(between.B, 127.5f);
	EXPECT_FLOAT_EQ(between.A, 255.f);
}

TEST(Bitmap, PlaceholderIsAWhiteArrowOnBlack)
{
	CBitmap bm;
	bm.makePlaceholder();
	ASSERT_EQ(bm.getWidth(), 32u);
	ASSERT_EQ(bm.getPixels().size(), 4096u);
	const CRGBA white(255, 255, 255, 255), black(0, 0, 0, 255);
	EXPECT_EQ(bm.getPixelColor(7, 1), white);
	EXPECT_EQ(bm.getPixelColor(7, 0), black);
	// The tiles are 16 pixels wide and high, so (23, 17) is (7, 1) of the last tile. Row 8 is the
	// widest of the arrow, nine pixels from column 3; the row below it is down to three, which
	// leaves (5, 9) black.
	EXPECT_EQ(bm.getPixelColor(23, 17), white);
	EXPECT_EQ(bm.getPixelColor(15, 8), black);
	EXPECT_EQ(bm.getPixelColor(3, 8), white);
	EXPECT_EQ(bm.getPixelColor(5, 9), black);
	uint32 whites = 0;
	for (sint32 y = 0; y < 32; ++y)
		for (sint32 x = 0; x < 32; ++x)
		{
			const CRGBA c = bm.getPixelColor(x, y);
			EXPECT_EQ(c.A, 255);
			whites += c == white;
		}
	// The arrow: 1 + 3 + 3 + 5 + 5 + 7 + 7 + 9 + 6 x 3 pixels in each of the four tiles.
	EXPECT_EQ(whites, 4u * 58);
}

TEST(Bitmap, LoadingFromAnOutputStreamAssertsAndWritesNothing)
{
	KVTEST::CRecordingDisplayer &asserts = KVTEST::linesShown(AssertLog);
	CMemStream out(false);
	CBitmap bm;
	EXPECT_EQ(bm.loadImage(out), 0u);
	// Both start at 1 so that a 0 written by loadSize can be told from a value left alone.
	uint32 w = 1, h = 1;
	CBitmap::loadSize(out, w, h);
	KVTEST::expectAssertions(2);
	EXPECT_EQ(asserts.texts(), (std::vector<std::string>(2, "\"f.isReading()\" \n")));
	EXPECT_EQ(out.getLength(), 0u);
	EXPECT_EQ(w, 0u);
}

TEST(Bitmap, RefusedSeeksEndInTheirExceptionAndLeaveTheBitmapAlone)
{
	using namespace bitmaptest;
	// A TGA load seeks to the start three times: after the first word, after the header's first fields, and in the
	// TGA reader itself.
	const Bytes tga = TgaHeader{2, 1, 1, 24}.bytes() + Bytes{1, 2, 3};
	for (uint32 refused = 1; refused <= 3; ++refused)
	{
		// The bitmap starts filled, so that a load which changed it before the refused seek would
		// show.
		CBitmap bm = filledBitmap();
		const Snapshot before(bm);
		CRefusingStream in(tga);
		in.RefuseNumber = refused;
		try
		{
			bm.loadImage(in);
			// Reached only when loadImage returns although a seek was refused.
			ADD_FAILURE() << refused;
		}
		catch (const ESeekFailed &e)
		{
			EXPECT_STREQ(e.what(), "Seek failed");
		}
		EXPECT_EQ(Snapshot(bm), before) << refused;
	}
}

TEST(Bitmap, EachLoadSetsTheFormatCountAndSizeOfItsFile)
{
	using namespace bitmaptest;
	// 8 x 8 DXT5 in three levels, then a 2 x 1 TGA, then a 4 x 4 DXT1 of one level, into the same bitmap.
	Bytes dxt5 = ddsHeader(8, 8, 3, "DXT5");
	// Compressed levels take whole blocks of 16 bytes: four for 8 x 8, one for 4 x 4, and still
	// one for 2 x 2.
	dxt5.resize(dxt5.size() + 64 + 16 + 16, 0);
	CBitmap bm;
	ASSERT_EQ(load(bm, dxt5), 32u);
	ASSERT_EQ(bm.getMipMapCount(), 3u);

	// Going from three levels to one shows that the old count is not kept. The file stores blue,
	// green, red, so 1, 2, 3 loads as 3, 2, 1 with alpha 255.
	ASSERT_EQ(load(bm, TgaHeader{2, 2, 1, 24}.bytes() + Bytes{1, 2, 3, 4, 5, 6}), 24u);
	EXPECT_EQ(bm.getPixelFormat(), CBitmap::RGBA);
	EXPECT_EQ(bm.getMipMapCount(), 1u);
	EXPECT_EQ(bm.getWidth(), 2u);
	EXPECT_EQ(bm.getHeight(), 1u);
	EXPECT_EQ(bm.getPixels(), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));

	// Opaque white with code 0 everywhere; the grey flag is the caller's and no load changes it.
	bm.setGreyAsAlpha(false);
	// A level count of 0 in the header still loads one level.
	ASSERT_EQ(load(bm, ddsHeader(4, 4, 0, "DXT1") + Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0}), 24u);
	EXPECT_EQ(bm.getPixelFormat(), CBitmap::DXTC1);
	EXPECT_EQ(bm.getMipMapCount(), 1u);
	EXPECT_EQ(bm.getWidth(), 4u);
	EXPECT_EQ(bm.getPixels().size(), 8u);
	EXPECT_FALSE(bm.getGreyAsAlpha());
	ASSERT_TRUE(bm.convertToRGBA());
	EXPECT_EQ(bm.getMipMapCount(), 1u);
	EXPECT_EQ(bm.getPixels(), Bytes(64, 255));
}
