#include "bitmap_bytes.h"

#include "tests/misc/failing_allocations.h"
#include "tests/support/damaged.h"
#include "tests/support/fuzz_seed.h"

#include <gtest/gtest.h>

using namespace bitmaptest;

namespace
{

/// A colour block: c0, c1 and one code for all 16 pixels.
Bytes colorBlock(uint16 c0, uint16 c1, uint8 code)
{
	Bytes b;
	put16(b, c0);
	put16(b, c1);
	const uint8 row = uint8(code | code << 2 | code << 4 | code << 6);
	b.insert(b.end(), 4, row);
	return b;
}

/// A colour block whose 16 pixels take the codes given, row by row.
Bytes colorBlock(uint16 c0, uint16 c1, const uint8 (&codes)[16])
{
	Bytes b;
	put16(b, c0);
	put16(b, c1);
	for (uint32 y = 0; y < 4; ++y)
		b.push_back(uint8(codes[4 * y] | codes[4 * y + 1] << 2 | codes[4 * y + 2] << 4 | codes[4 * y + 3] << 6));
	return b;
}

/// A DXTC5 alpha block with one code for all pixels.
Bytes alpha5Block(uint8 a0, uint8 a1, uint8 code)
{
	Bytes b{a0, a1};
	uint64 bits = 0;
	for (uint32 j = 0; j < 16; ++j)
		bits |= uint64(code) << (3 * j);
	for (uint32 i = 0; i < 6; ++i)
		b.push_back(uint8(bits >> (8 * i)));
	return b;
}

/// A DXTC3 alpha block with one 4-bit alpha for all pixels.
Bytes alpha3Block(uint8 alpha)
{
	return Bytes(8, uint8(alpha | alpha << 4));
}

CBitmap loaded(const Bytes &bytes, uint32 expectedDepth)
{
	CBitmap bm;
	EXPECT_EQ(load(bm, bytes), expectedDepth);
	return bm;
}

CRGBA decompressedPixel(CBitmap bm, uint32 x, uint32 y)
{
	EXPECT_TRUE(bm.convertToRGBA());
	return pixel(bm, x, y);
}

constexpr uint16 Red = 0xF800, Blue = 0x001F, White = 0xFFFF;

} // namespace

TEST(DdsReader, ReadsFormatAndLevels)
{
	CBitmap dxt1 = loaded(ddsHeader(4, 4, 0, "DXT1") + colorBlock(Red, Blue, 0), 24);
	EXPECT_EQ(dxt1.getPixelFormat(), CBitmap::DXTC1);
	EXPECT_EQ(dxt1.getMipMapCount(), 1u);
	EXPECT_EQ(dxt1.getPixels().size(), 8u);

	CBitmap alpha = loaded(ddsHeader(4, 4, 0, "DXT1", 32) + colorBlock(Red, Blue, 0), 32);
	EXPECT_EQ(alpha.getPixelFormat(), CBitmap::DXTC1Alpha);

	// 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1: the small levels take one whole block.
	Bytes dxt5 = ddsHeader(16, 8, 5, "DXT5");
	dxt5.resize(dxt5.size() + 128 + 32 + 16 + 16 + 16, 0);
	CBitmap bm = loaded(dxt5, 32);
	EXPECT_EQ(bm.getPixelFormat(), CBitmap::DXTC5);
	EXPECT_EQ(bm.getMipMapCount(), 5u);
	const uint32 sizes[5] = {128, 32, 16, 16, 16};
	for (uint32 i = 0; i < 5; ++i)
		EXPECT_EQ(bm.getPixels(i).size(), sizes[i]) << i;

	// A header larger than 124 bytes: its extra words are skipped.
	Bytes large = ddsHeader(4, 4, 1, "DXT3", 0, 132);
	large = large + alpha3Block(15) + colorBlock(Red, Blue, 0);
	EXPECT_EQ(decompressedPixel(loaded(large, 32), 3, 3), CRGBA(255, 0, 0, 255));

	// The shortest header taken ends with the RGB bit count, the last field used; the levels follow it.
	CBitmap shortest = loaded(ddsHeader(4, 4, 1, "DXT1", 32, 88) + colorBlock(White, White, 3), 32);
	EXPECT_EQ(shortest.getPixelFormat(), CBitmap::DXTC1Alpha);
	EXPECT_EQ(shortest.getPixelColor(0, 0), CRGBA(0, 0, 0, 0));

	// Only the low byte of the mip-map count counts: 0x102 is two levels, 0x100 one.
	const struct
	{
		uint32 count;
		uint32 levels;
	} counts[] = {{0x102, 2}, {0x100, 1}, {0xFFFFFF03, 3}};
	for (const auto &[count, levels] : counts)
	{
		Bytes file = ddsHeader(8, 8, count, "DXT1");
		file.resize(file.size() + 32 + 8 + 8, 0x11);
		CBitmap bm = loaded(file, 24);
		EXPECT_EQ(bm.getMipMapCount(), levels) << std::hex << count;
		EXPECT_EQ(bm.getPixels(levels - 1).size(), levels == 1 ? 32u : 8u) << std::hex << count;
	}
}

TEST(DdsReader, TakesTheDxt1FileThatSeedsTheFuzzingTarget)
{
	const Bytes file = KVTEST::fuzzSeed("dds-dxt1");
	ASSERT_FALSE(file.empty());

	// 8 x 4 in two levels: red over blue with the codes 0 to 3 along its top row, beside an even mix of green and
	// red; then 4 x 2 of plain blue.
	CBitmap bm = loaded(file, 24);
	EXPECT_EQ(bm.getPixelFormat(), CBitmap::DXTC1);
	EXPECT_EQ(bm.getMipMapCount(), 2u);
	EXPECT_EQ(bm.getWidth(), 8u);
	EXPECT_EQ(bm.getHeight(), 4u);
	EXPECT_EQ(bm.getPixelColor(0, 1), CRGBA(255, 0, 0, 255));
	EXPECT_EQ(bm.getPixelColor(2, 0), CRGBA(170, 0, 84, 255));
	EXPECT_EQ(bm.getPixelColor(3, 0), CRGBA(84, 0, 170, 255));
	EXPECT_EQ(bm.getPixelColor(5, 1), CRGBA(127, 127, 0, 255));
	EXPECT_EQ(bm.getPixelColor(1, 1, 1), CRGBA(0, 0, 255, 255));
}

TEST(DdsReader, LevelsWithPartialBlocksHoldWholeBlocks)
{
	// 12 x 12, 6 x 6, 3 x 3: 9, 4 and 1 blocks. Each level decompresses from its own blocks.
	Bytes file = ddsHeader(12, 12, 3, "DXT1");
	for (uint32 i = 0; i < 9; ++i)
		file = file + colorBlock(Red, Blue, 0);
	for (uint32 i = 0; i < 4; ++i)
		file = file + colorBlock(Red, Blue, 1);
	file = file + colorBlock(White, White, 0);
	CBitmap bm = loaded(file, 24);
	EXPECT_EQ(bm.getPixels(1).size(), 32u);
	EXPECT_EQ(bm.getPixels(2).size(), 8u);
	EXPECT_EQ(bm.getPixelColor(5, 5, 1), CRGBA(0, 0, 255, 255));
	ASSERT_TRUE(bm.convertToRGBA());
	EXPECT_EQ(bm.getPixels(0).size(), 12u * 12 * 4);
	EXPECT_EQ(bm.getPixels(1).size(), 6u * 6 * 4);
	EXPECT_EQ(bm.getPixels(2).size(), 3u * 3 * 4);
	EXPECT_EQ(pixel(bm, 11, 11, 0), CRGBA(255, 0, 0, 255));
	EXPECT_EQ(pixel(bm, 5, 5, 1), CRGBA(0, 0, 255, 255));
	EXPECT_EQ(pixel(bm, 2, 2, 2), CRGBA(255, 255, 255, 255));
}

TEST(DdsReader, LevelsPastTheOnePixelLevelStayOnePixel)
{
	// 4 x 4, 2 x 2, 1 x 1 and, halving 1 rounding up, 1 x 1 again: one block each.
	const uint16 Green = 0x07E0;
	const Bytes file = ddsHeader(4, 4, 4, "DXT1") + colorBlock(Red, Blue, 0) + colorBlock(Red, Blue, 1) +
	                   colorBlock(White, White, 0) + colorBlock(Green, 0, 0);
	CBitmap bm = loaded(file, 24);
	ASSERT_EQ(bm.getMipMapCount(), 4u);
	EXPECT_EQ(bm.getPixels(3).size(), 8u);
	ASSERT_TRUE(bm.convertToRGBA());
	const std::size_t sizes[4] = {64, 16, 4, 4};
	for (uint32 i = 0; i < 4; ++i)
		EXPECT_EQ(bm.getPixels(i).size(), sizes[i]) << i;
	EXPECT_EQ(pixel(bm, 1, 1, 1), CRGBA(0, 0, 255, 255));
	EXPECT_EQ(bm.getPixels(2), (Bytes{255, 255, 255, 255}));
	EXPECT_EQ(bm.getPixels(3), (Bytes{0, 255, 0, 255}));
}

TEST(DdsReader, RefusedFilesLeaveTheBitmapAlone)
{
	const Bytes block = colorBlock(Red, Blue, 0);
	const struct
	{
		const char *name;
		Bytes bytes;
		bool throws;
	} cases[] = {
	    {"side not a multiple of 4", ddsHeader(6, 8, 1, "DXT1") + block + block + block + block, false},
	    {"other four-character code", ddsHeader(4, 4, 1, "DXT2") + block + block, true},
	    {"no linear-size flag", ddsHeader(4, 4, 1, "DXT1", 0, 124, 0x1007) + block, true},
	    {"header below 88 bytes", ddsHeader(4, 4, 1, "DXT1", 0, 84) + block, true},
	    {"header size 0", ddsHeader(4, 4, 1, "DXT1", 0, 0) + block, true},
	    {"17 mip levels", ddsHeader(4, 4, 17, "DXT1") + block, true},
	    {"level past 32 bits", ddsHeader(65536, 65536, 1, "DXT5") + block, true},
	    {"data shorter than the levels", ddsHeader(8, 4, 2, "DXT1") + block + block, true},
	};
	for (const auto &c : cases)
	{
		CBitmap bm;
		// A compressed picture before, so that a half-taken header would show.
		EXPECT_EQ(load(bm, ddsHeader(8, 8, 1, "DXT5") + Bytes(64, 0x55)), 32u);
		const Snapshot before(bm);
		if (c.throws)
			EXPECT_THROW(load(bm, c.bytes), EStream) << c.name;
		else
			EXPECT_EQ(load(bm, c.bytes), 0u) << c.name;
		EXPECT_EQ(Snapshot(bm), before) << c.name;
	}
	CBitmap bm;
	try
	{
		load(bm, ddsHeader(4, 4, 1, "DXT2"));
		ADD_FAILURE();
	}
	catch (const EDDSBadHeader &e)
	{
		EXPECT_STREQ(e.what(), "Bad or unrecognized DDS file header");
	}
}

TEST(Dxtc, ColourPalettes)
{
	const uint8 mixed[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
	const struct
	{
		const char *format;
		uint32 rgbBits;
		Bytes block;
		uint32 x;
		CRGBA decompressed, sampled;
	} cases[] = {
	    {"DXT1", 32, colorBlock(Red, Blue, 2), 0, CRGBA(170, 0, 84, 255), CRGBA(170, 0, 84, 255)},
	    {"DXT1", 32, colorBlock(Red, Blue, 3), 0, CRGBA(84, 0, 170, 255), CRGBA(84, 0, 170, 255)},
	    {"DXT1", 32, colorBlock(Red, Blue, mixed), 0, CRGBA(255, 0, 0, 255), CRGBA(255, 0, 0, 255)},
	    {"DXT1", 32, colorBlock(Red, Blue, mixed), 1, CRGBA(0, 0, 255, 255), CRGBA(0, 0, 255, 255)},
	    // c0 <= c1: code 2 is the mean, code 3 transparent black.
	    {"DXT1", 32, colorBlock(Blue, Red, 2), 0, CRGBA(127, 0, 127, 255), CRGBA(127, 0, 127, 255)},
	    {"DXT1", 32, colorBlock(White, White, 3), 0, CRGBA(0, 0, 0, 0), CRGBA(0, 0, 0, 0)},
	    // Opaque DXT1 decompresses with alpha 255 everywhere, code 3 included.
	    {"DXT1", 0, colorBlock(White, White, 3), 0, CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 0)},
	    {"DXT1", 0, colorBlock(Red, Blue, 2), 0, CRGBA(170, 0, 84, 255), CRGBA(170, 0, 84, 255)},
	};
	for (const auto &c : cases)
	{
		CBitmap bm = loaded(ddsHeader(4, 4, 1, c.format, c.rgbBits) + c.block, c.rgbBits ? 32 : 24);
		EXPECT_EQ(bm.getPixelColor(c.x, 2), c.sampled) << c.rgbBits;
		EXPECT_EQ(decompressedPixel(bm, c.x, 2), c.decompressed) << c.rgbBits;
	}
}

TEST(Dxtc, AlphaBlocksDecompressAndSampleDifferently)
{
	const struct
	{
		const char *format;
		Bytes alpha;
		uint8 decompressed, sampled;
	} cases[] = {
	    {"DXT3", alpha3Block(15), 255, 240},
	    {"DXT3", alpha3Block(1), 17, 16},
	    {"DXT5", alpha5Block(7, 0, 2), 5, 6},
	    {"DXT5", alpha5Block(255, 0, 2), 218, 218},
	    {"DXT5", alpha5Block(200, 100, 1), 100, 100},
	    {"DXT5", alpha5Block(100, 200, 3), 139, 140}, // (154 a0 + 102 a1) >> 8 and (3 a0 + 2 a1) / 5
	    {"DXT5", alpha5Block(100, 200, 6), 0, 0},
	    {"DXT5", alpha5Block(100, 200, 7), 255, 255},
	};
	for (const auto &c : cases)
	{
		CBitmap bm = loaded(ddsHeader(4, 4, 1, c.format) + c.alpha + colorBlock(Red, Blue, 0), 32);
		EXPECT_EQ(bm.getPixelColor(1, 3).A, c.sampled) << c.format << " " << int(c.decompressed);
		EXPECT_EQ(decompressedPixel(bm, 1, 3), CRGBA(255, 0, 0, c.decompressed)) << c.format;
	}
}

TEST(Dxtc, EachPixelTakesItsOwnCodes)
{
	// Colour codes (x + 2 y) mod 4, so that a pixel read with its row and column swapped takes another colour.
	uint8 codes[16];
	for (uint32 j = 0; j < 16; ++j)
		codes[j] = uint8((j % 4 + 2 * (j / 4)) % 4);
	const Bytes colours = colorBlock(Red, Blue, codes);
	const CRGBA palette[4] = {CRGBA(255, 0, 0, 0), CRGBA(0, 0, 255, 0), CRGBA(170, 0, 84, 0), CRGBA(84, 0, 170, 0)};

	// DXT3: pixel j = 4 y + x holds the 4-bit alpha j, two pixels to a byte, the lower pixel in the low half.
	const Bytes alpha3{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
	// DXT5: a0 = 200, a1 = 100, and pixel j takes the code j mod 8: the octal digits 76543210 twice.
	const Bytes alpha5{200, 100, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
	// The alphas of codes 0 to 7 for a0 > a1; for these two values division by 7 and the factors over 256 round alike.
	const uint8 alphas5[8] = {200, 100, 185, 171, 157, 142, 128, 114};
	CBitmap dxt3 = loaded(ddsHeader(4, 4, 1, "DXT3") + alpha3 + colours, 32);
	CBitmap dxt5 = loaded(ddsHeader(4, 4, 1, "DXT5") + alpha5 + colours, 32);
	const auto withAlpha = [&](uint32 j, uint32 alpha)
	{
		CRGBA c = palette[codes[j]];
		c.A = uint8(alpha);
		return c;
	};
	for (uint32 j = 0; j < 16; ++j)
	{
		const sint32 x = sint32(j % 4), y = sint32(j / 4);
		EXPECT_EQ(dxt3.getPixelColor(x, y), withAlpha(j, j * 16)) << j;
		EXPECT_EQ(dxt5.getPixelColor(x, y), withAlpha(j, alphas5[j % 8])) << j;
	}
	ASSERT_TRUE(dxt3.convertToRGBA());
	ASSERT_TRUE(dxt5.convertToRGBA());
	for (uint32 j = 0; j < 16; ++j)
	{
		EXPECT_EQ(pixel(dxt3, j % 4, j / 4), withAlpha(j, j * 17)) << j;
		EXPECT_EQ(pixel(dxt5, j % 4, j / 4), withAlpha(j, alphas5[j % 8])) << j;
	}
}

TEST(Dxtc, AWorkPictureThatCannotBeHadThrowsAndChangesNothing)
{
	// 2^30 x 2^30: the work picture would take 2^62 bytes, more than any address space; no machine gives a program
	// a tebibyte. The sizes are set directly, as no file can give them without the data behind them.
	const KVTEST::CFailingAllocations noSuchMemory(std::size_t(1) << 40);
	struct CHugeBitmap : CBitmap
	{
		CHugeBitmap()
		{
			PixelFormat = DXTC1;
			_Width = _Height = 1u << 30;
			_MipLevels[0] = colorBlock(Red, Blue, 0);
		}
	} bm;
	try
	{
		bm.decompressDXTC1(false);
		ADD_FAILURE();
	}
	catch (const EAllocationFailure &e)
	{
		EXPECT_STREQ(e.what(), "Can't allocate memory");
	}
	EXPECT_EQ(bm.getPixelFormat(), CBitmap::DXTC1);
	EXPECT_EQ(bm.getPixels(), colorBlock(Red, Blue, 0));
}

TEST(Dxtc, SmallLevelKeepsTheTopLeftOfItsBlock)
{
	// Pixel (1, 1) of the block takes code 1; the 2 x 2 level shows it at (1, 1).
	uint8 codes[16] = {};
	codes[5] = 1;
	CBitmap bm;
	bm.resizeBuffer(2, 2, CBitmap::DXTC1);
	bm.getPixels() = colorBlock(Red, Blue, codes);
	ASSERT_TRUE(bm.convertToRGBA());
	EXPECT_EQ(bm.getPixels().size(), 16u);
	EXPECT_EQ(pixel(bm, 0, 0), CRGBA(255, 0, 0, 255));
	EXPECT_EQ(pixel(bm, 1, 1), CRGBA(0, 0, 255, 255));
}

TEST(Dxtc, EveryEncodingLoadsTheSamePicture)
{
	// An 8 x 4 picture of two blocks, red on the left and blue on the right, fully opaque.
	const Bytes left = colorBlock(Red, Blue, 0), right = colorBlock(Red, Blue, 1);
	const Bytes files[] = {
	    ddsHeader(8, 4, 1, "DXT1") + left + right,
	    ddsHeader(8, 4, 1, "DXT1", 32) + left + right,
	    ddsHeader(8, 4, 1, "DXT3") + alpha3Block(15) + left + alpha3Block(15) + right,
	    ddsHeader(8, 4, 1, "DXT5") + alpha5Block(255, 0, 0) + left + alpha5Block(255, 0, 0) + right,
	};
	for (const Bytes &file : files)
	{
		CBitmap bm;
		EXPECT_NE(load(bm, file), 0u);
		ASSERT_TRUE(bm.convertToRGBA());
		for (uint32 y = 0; y < 4; ++y)
			for (uint32 x = 0; x < 8; ++x)
				EXPECT_EQ(pixel(bm, x, y), x < 4 ? CRGBA(255, 0, 0, 255) : CRGBA(0, 0, 255, 255)) << x << "," << y;
	}
}

TEST(Dxtc, BlocksFillTheirRowsTopRowFirst)
{
	// 8 x 8, two rows of two blocks: red, blue above white, green. Sampling and decompression find each block.
	const Bytes blocks[4] = {colorBlock(Red, Blue, 0), colorBlock(Red, Blue, 1), colorBlock(White, White, 0),
	                         colorBlock(0x07E0, 0, 0)};
	const CRGBA colours[4] = {CRGBA(255, 0, 0, 255), CRGBA(0, 0, 255, 255), CRGBA(255, 255, 255, 255),
	                          CRGBA(0, 255, 0, 255)};
	const struct
	{
		const char *format;
		Bytes alpha;
		uint8 sampledAlpha;
	} cases[] = {
	    {"DXT1", {}, 255},
	    {"DXT3", alpha3Block(15), 240},
	    {"DXT5", alpha5Block(255, 0, 0), 255},
	};
	for (const auto &c : cases)
	{
		Bytes file = ddsHeader(8, 8, 1, c.format);
		for (const Bytes &block : blocks)
			file = file + c.alpha + block;
		CBitmap bm = loaded(file, c.alpha.empty() ? 24 : 32);
		for (uint32 b = 0; b < 4; ++b)
		{
			const sint32 x = sint32(b % 2) * 4 + 1, y = sint32(b / 2) * 4 + 2;
			CRGBA sampled = colours[b];
			sampled.A = c.sampledAlpha;
			EXPECT_EQ(bm.getPixelColor(x, y), sampled) << c.format << " block " << b;
		}
		ASSERT_TRUE(bm.convertToRGBA());
		for (uint32 y = 0; y < 8; ++y)
			for (uint32 x = 0; x < 8; ++x)
				EXPECT_EQ(pixel(bm, x, y), colours[(y / 4) * 2 + x / 4]) << c.format << " " << x << "," << y;
	}
}

TEST(DdsReader, DamagedFilesEndInAnError)
{
	// Accepted pictures are decompressed too, so that a damaged header that passes reaches the decoders.
	const auto read = [](IStream &s)
	{
		CBitmap bm;
		if (bm.loadImage(s) == 0)
			return false;
		for (sint32 y = 0; y < 4; ++y)
			(void)bm.getPixelColor(y, y);
		return bm.convertToRGBA();
	};
	const Bytes block = colorBlock(Red, Blue, 2);
	KVTEST::expectDamagedDataFails(ddsHeader(8, 4, 2, "DXT1") + block + block + block, read);
	KVTEST::expectDamagedDataFails(
	    ddsHeader(4, 4, 3, "DXT3") + alpha3Block(3) + block + alpha3Block(4) + block + alpha3Block(5) + block, read);
	KVTEST::expectDamagedDataFails(ddsHeader(4, 4, 1, "DXT5") + alpha5Block(7, 0, 2) + block, read);
}

TEST(BitmapLoadSize, ReadsTheSizeAndComesBackToTheStart)
{
	const struct
	{
		const char *name;
		Bytes bytes;
		uint32 width, height;
		sint32 position;
	} cases[] = {
	    {"16-bit TGA", TgaHeader{2, 64, 32, 16}.bytes(), 64, 32, 0},
	    {"DDS", ddsHeader(256, 128, 1, "DXT1"), 256, 128, 0},
	    // A refusal stays behind what it read: the three bytes up to the type, or the seventeen up to the depth.
	    {"refused TGA type", TgaHeader{1, 64, 32, 8}.bytes(), 0, 0, 3},
	    {"refused TGA depth", TgaHeader{2, 64, 32, 15}.bytes(), 0, 0, 17},
	};
	for (const auto &c : cases)
	{
		CMemStream in(true);
		in.fill(c.bytes.data(), uint32(c.bytes.size()));
		uint32 w = 7, h = 7;
		CBitmap::loadSize(in, w, h);
		EXPECT_EQ(w, c.width) << c.name;
		EXPECT_EQ(h, c.height) << c.name;
		EXPECT_EQ(in.getPosition(), c.position) << c.name;
	}
	const Bytes noFlag = ddsHeader(4, 4, 1, "DXT1", 0, 124, 0x1007);
	CMemStream in(true);
	in.fill(noFlag.data(), uint32(noFlag.size()));
	uint32 w, h;
	EXPECT_THROW(CBitmap::loadSize(in, w, h), EDDSBadHeader);

	w = h = 7;
	CBitmap::loadSize(std::string("no such picture.tga"), w, h);
	EXPECT_EQ(w, 0u);
	EXPECT_EQ(h, 0u);
}
