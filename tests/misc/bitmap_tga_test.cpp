#include "bitmap_bytes.h"
#include "recording_displayer.h"

#include "kiv/misc/debug.h"
#include "tests/support/damaged.h"
#include "tests/support/fuzz_seed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace bitmaptest;

namespace
{

/// The picture that every encoding below stores: 3 x 2, colours that survive 5-bit channels, one of them
/// transparent-looking in alpha.
const CRGBA Picture[6] = {CRGBA(255, 0, 0, 255),     CRGBA(0, 255, 0, 255),     CRGBA(0, 0, 255, 255),
                          CRGBA(132, 132, 132, 255), CRGBA(255, 255, 255, 255), CRGBA(0, 0, 0, 255)};

Bytes filePixel(const CRGBA &c, uint32 depth)
{
	if (depth == 16)
	{
		Bytes b;
		put16(b, ((c.R >> 3) << 10) | ((c.G >> 3) << 5) | (c.B >> 3));
		return b;
	}
	if (depth == 24)
		return {c.B, c.G, c.R};
	return {c.B, c.G, c.R, c.A};
}

/// Row y of the file: the picture's row y when top-down, else row h - 1 - y.
uint32 pictureRow(uint32 fileRow, bool topDown)
{
	return topDown ? fileRow : 1 - fileRow;
}

/// otherBits go into the descriptor beside the orientation bit: alpha bits, or the right-to-left bit.
Bytes uncompressed(uint32 depth, bool topDown, uint8 otherBits = 0)
{
	Bytes b = TgaHeader{2, 3, 2, uint8(depth), uint8((topDown ? 0x20 : 0) | otherBits)}.bytes();
	for (uint32 row = 0; row < 2; ++row)
		for (uint32 x = 0; x < 3; ++x)
			b = b + filePixel(Picture[pictureRow(row, topDown) * 3 + x], depth);
	return b;
}

/// Run-length data: a raw packet of the first two pixels, then single runs, one of them crossing a row end.
Bytes runLength(uint32 depth, bool topDown, uint8 otherBits = 0)
{
	Bytes b = TgaHeader{10, 3, 2, uint8(depth), uint8((topDown ? 0x20 : 0) | otherBits)}.bytes();
	std::vector<CRGBA> order;
	for (uint32 row = 0; row < 2; ++row)
		for (uint32 x = 0; x < 3; ++x)
			order.push_back(Picture[pictureRow(row, topDown) * 3 + x]);
	b.push_back(0x01); // raw, two pixels
	b = b + filePixel(order[0], depth) + filePixel(order[1], depth);
	for (uint32 i = 2; i < 6; ++i)
	{
		b.push_back(0x80); // run of one
		b = b + filePixel(order[i], depth);
	}
	return b;
}

void expectPicture(const CBitmap &bm, const char *what)
{
	ASSERT_EQ(bm.getPixelFormat(), CBitmap::RGBA) << what;
	ASSERT_EQ(bm.getWidth(), 3u) << what;
	ASSERT_EQ(bm.getHeight(), 2u) << what;
	ASSERT_EQ(bm.getPixels().size(), 24u) << what;
	for (uint32 i = 0; i < 6; ++i)
		EXPECT_EQ(pixel(bm, i % 3, i / 3), Picture[i]) << what << " pixel " << i;
}

} // namespace

TEST(TgaReader, EveryAcceptedEncodingLoadsTheSamePicture)
{
	const struct
	{
		const char *name;
		Bytes bytes;
		uint32 depth;
	} cases[] = {
	    {"type 2, 16 bits, bottom-up", uncompressed(16, false), 16},
	    {"type 2, 16 bits, top-down", uncompressed(16, true), 16},
	    {"type 2, 24 bits, bottom-up", uncompressed(24, false), 24},
	    {"type 2, 24 bits, top-down", uncompressed(24, true), 24},
	    {"type 2, 32 bits, bottom-up", uncompressed(32, false), 32},
	    {"type 2, 32 bits, top-down", uncompressed(32, true), 32},
	    {"type 10, 24 bits, bottom-up", runLength(24, false), 24},
	    {"type 10, 24 bits, top-down", runLength(24, true), 24},
	    {"type 10, 32 bits, bottom-up", runLength(32, false), 32},
	    {"type 10, 32 bits, top-down", runLength(32, true), 32},
	    // Only bit 5 of the descriptor orients the rows: 8 alpha bits and the right-to-left bit change nothing.
	    {"type 2, 32 bits, top-down, 8 alpha bits", uncompressed(32, true, 0x08), 32},
	    {"type 2, 32 bits, bottom-up, 8 alpha bits", uncompressed(32, false, 0x08), 32},
	    {"type 2, 24 bits, top-down, right-to-left bit", uncompressed(24, true, 0x10), 24},
	    {"type 10, 32 bits, bottom-up, 8 alpha bits", runLength(32, false, 0x08), 32},
	    {"type 10, 24 bits, top-down, right-to-left bit", runLength(24, true, 0x10), 24},
	};
	for (const auto &c : cases)
	{
		CBitmap bm;
		EXPECT_EQ(load(bm, c.bytes), c.depth) << c.name;
		expectPicture(bm, c.name);
		EXPECT_EQ(bm.getMipMapCount(), 1u) << c.name;

		// A stream that cannot seek from its end, which the format never needs, reads the same picture.
		CRefusingStream noEnd(c.bytes);
		noEnd.RefuseFromEnd = true;
		CBitmap other;
		EXPECT_EQ(other.loadImage(noEnd), c.depth) << c.name;
		expectPicture(other, c.name);
	}
}

TEST(TgaReader, TakesTheFilesThatSeedTheFuzzingTarget)
{
	// 2 x 2, both bottom-up. The uncompressed one holds 24-bit pixels 0 1 2 | 3 4 5 (bottom row), then
	// 6 7 8 | 9 10 11; the run-length one a run of two 32-bit pixels 1 2 3 4 (the bottom row), then a raw packet of
	// 5 6 7 8 and 9 10 11 12.
	const struct
	{
		const char *seed;
		uint32 depth;
		Bytes pixels;
	} cases[] = {
	    {"tga-raw", 24, {8, 7, 6, 255, 11, 10, 9, 255, 2, 1, 0, 255, 5, 4, 3, 255}},
	    {"tga-rle", 32, {7, 6, 5, 8, 11, 10, 9, 12, 3, 2, 1, 4, 3, 2, 1, 4}},
	};
	for (const auto &c : cases)
	{
		const Bytes file = KVTEST::fuzzSeed(c.seed);
		ASSERT_FALSE(file.empty()) << c.seed;
		CBitmap bm;
		EXPECT_EQ(load(bm, file), c.depth) << c.seed;
		EXPECT_EQ(bm.getPixelFormat(), CBitmap::RGBA) << c.seed;
		EXPECT_EQ(bm.getWidth(), 2u) << c.seed;
		EXPECT_EQ(bm.getHeight(), 2u) << c.seed;
		EXPECT_EQ(bm.getPixels(), c.pixels) << c.seed;
	}
}

TEST(TgaReader, SixteenBitChannelsExpandToEightBits)
{
	const struct
	{
		uint16 word;
		CRGBA colour;
	} cases[] = {
	    {0x7FFF, CRGBA(255, 255, 255, 255)}, {0x8000, CRGBA(0, 0, 0, 255)},   {0x7C00, CRGBA(255, 0, 0, 255)},
	    {0x03E0, CRGBA(0, 255, 0, 255)},     {0x001F, CRGBA(0, 0, 255, 255)}, {0x0421, CRGBA(8, 8, 8, 255)},
	};
	for (const auto &[word, colour] : cases)
		for (uint8 descriptor : {0x00, 0x20})
		{
			Bytes b = TgaHeader{2, 1, 1, 16, descriptor}.bytes();
			put16(b, word);
			CBitmap bm;
			EXPECT_EQ(load(bm, b), 16u);
			EXPECT_EQ(pixel(bm, 0, 0), colour) << std::hex << word;
		}
}

TEST(TgaReader, PixelBytesSwapToRedGreenBlueAlpha)
{
	CBitmap bm;
	EXPECT_EQ(load(bm, TgaHeader{2, 1, 1, 32}.bytes() + Bytes{1, 2, 3, 4}), 32u);
	EXPECT_EQ(pixel(bm, 0, 0), CRGBA(3, 2, 1, 4));

	// Run-length pixels of 24 bits are as opaque as uncompressed ones.
	EXPECT_EQ(load(bm, TgaHeader{10, 2, 1, 24}.bytes() + Bytes{0x81, 10, 20, 30}), 24u);
	EXPECT_EQ(pixel(bm, 0, 0), CRGBA(30, 20, 10, 255));
	EXPECT_EQ(pixel(bm, 1, 0), CRGBA(30, 20, 10, 255));
	EXPECT_EQ(load(bm, TgaHeader{10, 1, 1, 24}.bytes() + Bytes{0x00, 10, 20, 30}), 24u);
	EXPECT_EQ(pixel(bm, 0, 0), CRGBA(30, 20, 10, 255));
}

TEST(TgaReader, BottomUpFilesStoreTheLastRowFirst)
{
	// Grey pictures of two rows: the first in the file is the bottom row, whatever the compression.
	const struct
	{
		Bytes bytes;
		Bytes pixels;
	} cases[] = {
	    {TgaHeader{3, 1, 2, 8}.bytes() + Bytes{10, 20}, {20, 10}},
	    {TgaHeader{11, 1, 2, 8}.bytes() + Bytes{0x00, 10, 0x00, 20}, {20, 10}},
	    {TgaHeader{11, 1, 2, 8}.bytes() + Bytes{0x01, 10, 20}, {20, 10}},
	    // 2 x 2: the rows move whole, each keeping its pixels left to right.
	    {TgaHeader{3, 2, 2, 8}.bytes() + Bytes{10, 20, 30, 40}, {30, 40, 10, 20}},
	    {TgaHeader{11, 2, 2, 8}.bytes() + Bytes{0x03, 10, 20, 30, 40}, {30, 40, 10, 20}},
	    {TgaHeader{11, 2, 2, 8}.bytes() + Bytes{0x00, 10, 0x82, 20}, {20, 20, 10, 20}},
	    {TgaHeader{3, 2, 2, 8, 0x20}.bytes() + Bytes{10, 20, 30, 40}, {10, 20, 30, 40}},
	};
	for (const auto &[bytes, pixels] : cases)
	{
		CBitmap bm;
		EXPECT_EQ(load(bm, bytes), 8u);
		EXPECT_EQ(bm.getPixels(), pixels);
	}
}

TEST(TgaReader, RunPastThePictureIsDropped)
{
	// A run of 128 pixels for a 2 x 2 picture: the level holds 4 pixels, and the file's order is kept.
	CBitmap bm;
	EXPECT_EQ(load(bm, TgaHeader{11, 2, 2, 8, 0x20}.bytes() + Bytes{0x00, 7, 0xFF, 9}), 8u);
	EXPECT_EQ(bm.getPixels(), (Bytes{7, 9, 9, 9}));
}

TEST(TgaReader, GreyLoadsAsAlphaOrLuminance)
{
	const Bytes grey = TgaHeader{3, 2, 1, 8, 0x20}.bytes() + Bytes{5, 250};
	CBitmap alpha;
	EXPECT_EQ(load(alpha, grey), 8u);
	EXPECT_EQ(alpha.getPixelFormat(), CBitmap::Alpha);
	EXPECT_EQ(alpha.getPixels(), (Bytes{5, 250}));

	CBitmap lum;
	lum.setGreyAsAlpha(false);
	EXPECT_EQ(load(lum, grey), 8u);
	EXPECT_EQ(lum.getPixelFormat(), CBitmap::Luminance);
	EXPECT_EQ(lum.getPixels(), (Bytes{5, 250}));

	// Grey pixels are one byte whatever the depth field says, and the answer is that field.
	const struct
	{
		Bytes bytes;
		uint32 depth;
	} otherDepths[] = {
	    {TgaHeader{3, 2, 1, 16, 0x20}.bytes() + Bytes{5, 250}, 16},
	    {TgaHeader{11, 2, 1, 32, 0x20}.bytes() + Bytes{0x81, 9}, 32},
	};
	for (const auto &[bytes, depth] : otherDepths)
	{
		CBitmap bm;
		EXPECT_EQ(load(bm, bytes), depth);
		EXPECT_EQ(bm.getPixelFormat(), CBitmap::Alpha) << depth;
		EXPECT_EQ(bm.getPixels(), depth == 16 ? (Bytes{5, 250}) : (Bytes{9, 9})) << depth;
	}
}

TEST(TgaReader, IdentificationAndColourMapAreSkipped)
{
	TgaHeader h{2, 1, 1, 24};
	h.IdLength = 3;
	h.ColorMapType = 1;
	h.ColorMapLength = 2;
	h.ColorMapEntrySize = 15; // two bytes per entry
	const Bytes b = h.bytes() + Bytes{'a', 'b', 'c'} + Bytes{0xEE, 0xEE, 0xEE, 0xEE} + Bytes{1, 2, 3};
	createDebugLoggers();
	static KVTEST::CRecordingDisplayer info;
	static const bool attached = (InfoLog->addDisplayer(&info, true), true);
	ASSERT_TRUE(attached);
	info.Lines.clear();
	CBitmap bm;
	EXPECT_EQ(load(bm, b), 24u);
	EXPECT_EQ(pixel(bm, 0, 0), CRGBA(3, 2, 1, 255));
	ASSERT_EQ(info.Lines.size(), 1u);
	EXPECT_EQ(info.Lines[0].Text, "readTga : color-map not supported\n");
	EXPECT_EQ(info.Lines[0].Header.LogType, LogInfo);
}

TEST(TgaReader, RefusedHeadersLeaveTheBitmapAlone)
{
	const struct
	{
		const char *name;
		Bytes bytes;
	} cases[] = {
	    {"colour-mapped type", TgaHeader{1, 1, 1, 8}.bytes() + Bytes{0}},
	    {"depth 15", TgaHeader{2, 1, 1, 15}.bytes() + Bytes{0, 0}},
	    {"true colour at 8 bits", TgaHeader{2, 2, 1, 8}.bytes() + Bytes{0, 0}},
	    {"run-length at 8 bits", TgaHeader{10, 1, 1, 8}.bytes() + Bytes{0x80, 0}},
	    {"run-length at 16 bits", TgaHeader{10, 1, 1, 16}.bytes() + Bytes{0x80, 0, 0}},
	    {"w x h x 4 past 32 bits", TgaHeader{2, 65535, 65535, 32}.bytes() + Bytes{1, 2, 3, 4}},
	    {"neither TGA nor DDS", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
	};
	for (const auto &c : cases)
	{
		CBitmap bm = filledBitmap();
		const Snapshot before(bm);
		EXPECT_EQ(load(bm, c.bytes), 0u) << c.name;
		EXPECT_EQ(Snapshot(bm), before) << c.name;
	}
}

TEST(TgaReader, CutDataThrowsTheStreamsOverflowAndLeavesTheBitmapAlone)
{
	// Every cut, from inside the magic through the end of the header to the last pixel byte, runs out of data in the
	// memory stream, which says so with its own overflow.
	for (const Bytes &whole : {uncompressed(24, false), uncompressed(32, true), runLength(24, false)})
		for (std::size_t cut = 1; cut < whole.size(); ++cut)
		{
			CBitmap bm = filledBitmap();
			const Snapshot before(bm);
			EXPECT_THROW(load(bm, Bytes(whole.begin(), whole.begin() + cut)), EStreamOverflow) << cut;
			EXPECT_EQ(Snapshot(bm), before) << cut;
		}
}

TEST(TgaWriter, TwentyFourBitsStoreTheBottomRowFirst)
{
	CBitmap bm = rgbaPicture(2, 2, {CRGBA(1, 2, 3, 9), CRGBA(4, 5, 6, 9), CRGBA(7, 8, 9, 9), CRGBA(10, 11, 12, 9)});
	const Bytes expected = TgaHeader{2, 2, 2, 24, 0}.bytes() + Bytes{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4};
	const Bytes file = written(bm, 24, false);
	EXPECT_EQ(file, expected);
	// An empty picture is the header alone.
	CBitmap empty;
	EXPECT_EQ(written(empty, 24, false), (TgaHeader{2, 0, 0, 24, 0}.bytes()));

	CBitmap back;
	EXPECT_EQ(load(back, file), 24u);
	for (uint32 i = 0; i < 4; ++i)
	{
		CRGBA c = pixel(bm, i % 2, i / 2);
		c.A = 255;
		EXPECT_EQ(pixel(back, i % 2, i / 2), c);
	}
}

TEST(TgaWriter, TopDownFilesStoreTheTopRowFirstAndReadBackUnchanged)
{
	CBitmap bm = rgbaPicture(1, 2, {CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 8)});
	const Bytes file = written(bm, 32, true);
	EXPECT_EQ(file, (TgaHeader{2, 1, 2, 32, 0x20}.bytes() + Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
	CBitmap back;
	EXPECT_EQ(load(back, file), 32u);
	EXPECT_EQ(back.getPixels(), bm.getPixels());
}

TEST(TgaWriter, SixteenAndEightBitPixels)
{
	CBitmap bm = rgbaPicture(1, 1, {CRGBA(255, 128, 7, 0)});
	EXPECT_EQ(written(bm, 16, false), (TgaHeader{2, 1, 1, 16}.bytes() + Bytes{0x00, 0x7E}));
	// Bit 15 stays clear whatever the alpha.
	CBitmap white = rgbaPicture(1, 1, {CRGBA(255, 255, 255, 255)});
	EXPECT_EQ(written(white, 16, false), (TgaHeader{2, 1, 1, 16}.bytes() + Bytes{0xFF, 0x7F}));
	EXPECT_EQ(written(bm, 8, false), (TgaHeader{2, 1, 1, 8}.bytes() + Bytes{255}));

	CBitmap alpha;
	alpha.resizeBuffer(2, 1, CBitmap::Alpha);
	alpha.getPixels() = {17, 34};
	EXPECT_EQ(written(alpha, 8, false), (TgaHeader{3, 2, 1, 8}.bytes() + Bytes{17, 34}));

	// Rows of one byte per pixel: the bottom row first, or the top row first when the descriptor says so.
	alpha.resizeBuffer(2, 2, CBitmap::Alpha);
	alpha.getPixels() = {1, 2, 3, 4};
	EXPECT_EQ(written(alpha, 8, false), (TgaHeader{3, 2, 2, 8, 0x00}.bytes() + Bytes{3, 4, 1, 2}));
	EXPECT_EQ(written(alpha, 8, true), (TgaHeader{3, 2, 2, 8, 0x20}.bytes() + Bytes{1, 2, 3, 4}));
}

TEST(TgaWriter, RefusalsWriteNothing)
{
	CBitmap alpha;
	alpha.resizeBuffer(1, 1, CBitmap::Alpha);
	CBitmap lum;
	lum.resizeBuffer(1, 1, CBitmap::Luminance);
	CBitmap rgba = rgbaPicture(1, 1, {CRGBA(1, 2, 3, 4)});
	CBitmap wide;
	wide.resizeBuffer(65536, 1, CBitmap::Alpha);

	EXPECT_TRUE(written(alpha, 16, false, false).empty());
	EXPECT_TRUE(written(lum, 8, false, false).empty());
	EXPECT_TRUE(written(rgba, 12, false, false).empty());
	EXPECT_TRUE(written(wide, 8, false, false).empty());

	CMemStream in(true);
	EXPECT_FALSE(rgba.writeTga(in, 32, false));
}

#if KIV_HAVE_STB
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace
{

Bytes readFile(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(TgaReader, ShippedSampleFilesMatchAnIndependentDecoder)
{
	const std::filesystem::path root = "/usr/share/assimp/models";
	// packages.txt installs them, so their absence is a broken set-up, not a reason to pass.
	ASSERT_TRUE(std::filesystem::exists(root)) << "the sample models (assimp-testmodels) are not installed";
	uint32 files = 0;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
	{
		std::string ext = entry.path().extension().string();
		for (char &ch : ext)
			ch = char(std::tolower(ch));
		if (ext != ".tga")
			continue;
		const Bytes bytes = readFile(entry.path());
		int w = 0, h = 0, n = 0;
		stbi_uc *expected = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
		ASSERT_NE(expected, nullptr) << entry.path();
		CBitmap bm;
		EXPECT_NE(load(bm, bytes), 0u) << entry.path();
		ASSERT_EQ(bm.getWidth(), uint32(w)) << entry.path();
		ASSERT_EQ(bm.getHeight(), uint32(h)) << entry.path();
		ASSERT_EQ(bm.getPixelFormat(), CBitmap::RGBA) << entry.path();
		EXPECT_TRUE(std::equal(bm.getPixels().begin(), bm.getPixels().end(), expected)) << entry.path();
		stbi_image_free(expected);
		++files;
	}
	EXPECT_GT(files, 0u);
}
#endif

TEST(TgaReader, DamagedFilesEndInAnError)
{
	const auto read = [](IStream &s)
	{
		CBitmap bm;
		return bm.loadImage(s) != 0;
	};
	TgaHeader withId{2, 3, 2, 24};
	withId.IdLength = 2;
	for (const Bytes &valid :
	     {uncompressed(16, false), uncompressed(32, true), runLength(24, false), runLength(32, true),
	      TgaHeader{11, 2, 2, 8}.bytes() + Bytes{0x00, 1, 0x82, 2}, withId.bytes() + Bytes{'i', 'd'} + Bytes(18, 7)})
		KVTEST::expectDamagedDataFails(valid, read);
}
