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

TEST(Bitmap, PixelColourIsOpaqueBlackOutsideThePicture)
{
	const CBitmap bm = rgba(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
	EXPECT_EQ(bm.getPixelColor(1, 0), CRGBA(5, 6, 7, 8));
	EXPECT_EQ(bm.getPixelColor(-1, 0), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(bm.getPixelColor(2, 0), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(bm.getPixelColor(0, 1), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(CBitmap().getPixelColor(0, 0), CRGBA(0, 0, 0, 255));

	CBitmap grey;
	grey.resizeBuffer(1, 1, CBitmap::Luminance);
	EXPECT_EQ(grey.getPixelColor(0, 0), CRGBA(0, 0, 0, 255));
	KVTEST::expectAssertions(1);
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

	CBitmap alpha;
	alpha.resizeBuffer(2, 1, CBitmap::Alpha);
	alpha.getPixels() = {0, 255};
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

	EXPECT_FLOAT_EQ(CBitmap().getColor(0.5f, 0.5f).A, 0.f);

	// Compressed texels are decoded first: red on the two left columns, blue on the two right ones.
	CBitmap dxt;
	dxt.resizeBuffer(4, 4, CBitmap::DXTC1);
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
	CMemStream out(false);
	CBitmap bm;
	EXPECT_EQ(bm.loadImage(out), 0u);
	uint32 w = 1, h = 1;
	CBitmap::loadSize(out, w, h);
	KVTEST::expectAssertions(2);
	EXPECT_EQ(out.getLength(), 0u);
	EXPECT_EQ(w, 0u);
}
