/*
 * Builds small Targa images byte by byte, writes them to a scratch directory and checks what
 * LoadBitmapFile() makes of them. header() gives the 18 fixed bytes, a test appends pixel data,
 * write() stores the file, and pixel() reads a colour back for expectRGBA(). Damaged and
 * unsupported images must give a null bitmap. The last test goes through a bitmap map instead,
 * which has to find its file from a stored name.
 */
#include "platform/max/bitmap_file.h"
#include "platform/max/mtl.h"
#include "tests/misc/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::vector<std::uint8_t> header(int type, int width, int height, int bits, bool topDown)
{
	// Only the low byte of each two-byte size is set below, so sizes passed here must stay under
	// 256. A test that needs larger ones sets bytes 13 and 15 itself.
	std::vector<std::uint8_t> h(18, 0);
	h[2] = std::uint8_t(type);
	h[12] = std::uint8_t(width);
	h[14] = std::uint8_t(height);
	h[16] = std::uint8_t(bits);
	h[17] = topDown ? 0x20 : 0x00;
	return h;
}

class BitmapFiles : public testing::Test
{
protected:
	void SetUp() override
	{
		_Dir = KVTEST::scratchDir();
		fs::create_directories(_Dir / "Maps");
	}
	void TearDown() override { fs::remove_all(_Dir); }

	std::string write(const std::string &name, std::vector<std::uint8_t> bytes)
	{
		const fs::path path = _Dir / "Maps" / name;
		// The temporary stream is destroyed at the end of this statement, which flushes and closes
		// the file before its path is handed to a loader.
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
		return path.string();
	}

	fs::path _Dir;
};

BMM_Color_64 pixel(const Bitmap &bitmap, int x, int y)
{
	BMM_Color_64 c;
	EXPECT_TRUE(bitmap.GetPixels(x, y, 1, &c));
	return c;
}

// A stored 200 is expected as 200 * 257 = 51400 (0xC8C8), and 255 as 65535.
void expectRGBA(const BMM_Color_64 &c, int r, int g, int b, int a)
{
	// Each 8-bit channel fills a 16-bit one, so its high byte is the stored value.
	EXPECT_EQ(c.r, r * 257);
	EXPECT_EQ(c.g, g * 257);
	EXPECT_EQ(c.b, b * 257);
	EXPECT_EQ(c.a, a * 257);
}

} // namespace

TEST_F(BitmapFiles, UncompressedRowsAreStoredBottomUp)
{
	std::vector<std::uint8_t> bytes = header(2, 2, 2, 24, false);
	// Blue, green, red: the bottom row first.
	for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
		bytes.push_back(v);
	const std::string path = write("low.tga", bytes);
	std::unique_ptr<Bitmap> bitmap(LoadBitmapFile(path.c_str()));
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(bitmap->Width(), 2);
	EXPECT_EQ(bitmap->Height(), 2);
	// The file's first pixel (1, 2, 3) belongs to the bottom row, so it is found at y = 1 and
	// reads red 3, green 2, blue 1. With 24 bits there is no stored alpha, and 255 is filled in.
	expectRGBA(pixel(*bitmap, 0, 1), 3, 2, 1, 255);
	expectRGBA(pixel(*bitmap, 1, 0), 12, 11, 10, 255);
}

TEST_F(BitmapFiles, RunLengthColourAndGreyImagesUnpack)
{
	// In a packet byte the high bit marks a run and the low seven bits hold the count less one:
	// 0x81 repeats a pixel twice, 0x00 is followed by one literal pixel. Together they fill the
	// width of 3.
	std::vector<std::uint8_t> bytes = header(10, 3, 1, 32, true);
	// A run of two equal pixels, then one literal pixel.
	for (std::uint8_t v : {0x81, 10, 20, 30, 40, 0x00, 1, 2, 3, 4})
		bytes.push_back(v);
	std::unique_ptr<Bitmap> colour(LoadBitmapFile(write("run.tga", bytes).c_str()));
	ASSERT_NE(colour, nullptr);
	expectRGBA(pixel(*colour, 1, 0), 30, 20, 10, 40);
	expectRGBA(pixel(*colour, 2, 0), 3, 2, 1, 4);

	std::vector<std::uint8_t> grey = header(11, 2, 1, 8, true);
	for (std::uint8_t v : {0x81, 200})
		grey.push_back(v);
	std::unique_ptr<Bitmap> greyMap(LoadBitmapFile(write("grey.tga", grey).c_str()));
	ASSERT_NE(greyMap, nullptr);
	expectRGBA(pixel(*greyMap, 1, 0), 200, 200, 200, 255);
}

TEST_F(BitmapFiles, DamagedOrForeignFilesGiveNoImage)
{
	std::vector<std::uint8_t> cut = header(2, 4, 4, 24, false);
	// Ten bytes of pixel data where 4 * 4 * 3 = 48 are needed.
	cut.resize(cut.size() + 10);
	// Sizes go in through the high bytes below: 65280 by 65280 pixels of 4 bytes, about 17 GB,
	// claimed by a file with one byte of data.
	std::vector<std::uint8_t> huge = header(10, 0, 0, 32, false);
	huge[13] = 0xFF; // 65280 pixels wide
	huge[15] = 0xFF;
	huge.push_back(0xFF);
	std::vector<std::uint8_t> overrun = header(10, 2, 1, 24, false);
	for (std::uint8_t v : {0x83, 1, 2, 3}) // a run of four in a picture of two
		overrun.push_back(v);
	// An image of palette indices, which the loader does not take.
	std::vector<std::uint8_t> mapped = header(1, 2, 2, 8, false);
	mapped[1] = 1;
	for (const auto &bytes : {cut, huge, overrun, mapped})
		EXPECT_EQ(LoadBitmapFile(write("bad.tga", bytes).c_str()), nullptr);
	EXPECT_EQ(LoadBitmapFile((_Dir / "missing.tga").string().c_str()), nullptr);
	EXPECT_EQ(LoadBitmapFile(""), nullptr);
}

TEST_F(BitmapFiles, AMapFindsItsFileByAStoredWindowsName)
{
	std::vector<std::uint8_t> bytes = header(2, 1, 1, 24, false);
	for (std::uint8_t v : {9, 8, 7})
		bytes.push_back(v);
	write("Wood.tga", bytes);
	// Backslashes and another case than the file on disk.
	std::string stored = (_Dir / "maps").string() + "\\WOOD.TGA";
	BitmapTex *map = NewDefaultBitmapTex();
	map->SetMapName(stored.c_str());
	Bitmap *bitmap = map->GetBitmap(0);
	ASSERT_NE(bitmap, nullptr);
	expectRGBA(pixel(*bitmap, 0, 0), 7, 8, 9, 255);
	// A new name must not leave the bitmap of the old one in place.
	map->SetMapName("nowhere.tga");
	EXPECT_EQ(map->GetBitmap(0), nullptr);
	map->DeleteThis();
}
