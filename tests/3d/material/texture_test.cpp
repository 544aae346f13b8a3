/*
 * Checks what textures have in common: when a picture is made or dropped, what is still to be sent
 * to the driver, what a copy takes along, and how parameters are streamed. A pending upload covers
 * either the whole picture or a list of touched rectangles, and several tests clear the marks
 * first so that the next call alone explains the result. The rest covers pictures read from files,
 * with their colour masks and fallbacks. The last test follows a texture through the recording
 * driver, which reads those marks and clears them after sending.
 */
#include "kiv/3d/material/texture.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/rgba.h"
#include "tests/3d/material/texture_test_files.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/damaged.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

/// A texture whose picture is one colour, counting its fills.
struct CCountingTexture : ITexture
{
	// ensurePicture calls this when no picture is ready. Resizing makes one, so a second call
	// should leave the count alone.
	void fillBitmap() override
	{
		++Fills;
		resizeBuffer(4, 4, RGBA);
	}
	std::string getClassName() override { return "CCountingTexture"; }
	void serialize(IStream &f) override { serializeTextureBase(f); }
	int Fills = 0;
};

// Returning by value may copy the texture. The name and parameters survive that; a picture would
// not.
CTextureFile readFile(const std::vector<uint8> &bytes)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	CTextureFile texture;
	texture.serialize(stream);
	return texture;
}

} // namespace

TEST(Texture, FiltersTouchOnlyWhenMipMapsComeOrGo)
{
	// Minify filters 0 and 3 do without mip maps, while 1, 4 and 5 use them. The picture must be
	// sent again when a change crosses that line, as from 5 to 3, but not from 5 to 4.
	const struct
	{
		uint32 from, to;
		bool touched;
	} cases[] = {{5, 4, false}, {5, 3, true}, {0, 3, false}, {3, 1, true}, {5, 5, false}};
	for (const auto &c : cases)
	{
		CCountingTexture texture;
		texture.setFilters(1, c.from);
		// Setting the first filter may itself leave a mark, so it is cleared before the change
		// under test.
		texture.clearUploadMarks();
		texture.setFilters(1, c.to);
		EXPECT_EQ(texture.needsUpload(), c.touched) << c.from << " -> " << c.to;
		EXPECT_EQ(texture.getMinFilter(), sint32(c.to));
	}
}

TEST(Texture, TouchedRectanglesAddUpUntilTheWholePictureIsPending)
{
	CCountingTexture texture;
	texture.markDirty();
	texture.touchRegion(CIntRect(0, 0, 2, 2));
	EXPECT_TRUE(texture.getDirtyRects().empty()); // the whole picture is pending already

	texture.clearUploadMarks();
	texture.touchRegion(CIntRect(0, 0, 2, 2));
	// The two rectangles overlap at pixel (1, 1). They are kept as given, in order, and not
	// merged.
	texture.touchRegion(CIntRect(1, 1, 1, 3));
	EXPECT_EQ(texture.getDirtyRects(), (std::list<CIntRect>{CIntRect(0, 0, 2, 2), CIntRect(1, 1, 1, 3)}));
	EXPECT_TRUE(texture.needsUpload());

	texture.ensurePicture();
	texture.ensurePicture();
	EXPECT_EQ(texture.Fills, 1);
	// 0 is already the format in use, so the finished picture stays.
	texture.setTransferFormat(0);
	EXPECT_TRUE(texture.isPictureReady());
	// A new format makes the picture stale. The whole of it is due again, so the list of
	// rectangles is emptied.
	texture.setTransferFormat(5);
	EXPECT_FALSE(texture.isPictureReady());
	EXPECT_TRUE(texture.getDirtyRects().empty());
}

TEST(Texture, CopiesTakeParametersAndNotThePicture)
{
	CTextureFile source("a.tga");
	source.setWrapS(ITexture::WrapClamp);
	source.setTransferFormat(5);
	source.setReleasable(false);
	// Gives the source a picture, so that the width 0 of the copy means something.
	source.resizeBuffer(8, 8);
	CTextureFile copy(source);
	EXPECT_EQ(copy.getWrapS(), ITexture::WrapClamp);
	EXPECT_EQ(copy.getTransferFormat(), 5);
	EXPECT_FALSE(copy.getReleasable());
	EXPECT_EQ(copy.getWidth(), 0u);
	EXPECT_TRUE(copy.needsUpload());
	EXPECT_EQ(copy.getFileName(), "a.tga");
	// The reference count belongs to the object and starts afresh in a copy.
	EXPECT_EQ(copy.getRefCount(), 0);
}

TEST(TextureFile, StreamsItsNameAndReductionFlag)
{
	CTextureFile texture("rock.tga");
	texture.setWrapT(ITexture::WrapClamp);
	texture.setAllowSizeReduction(false);
	// File version 1 is followed by the base part with wrap T as 1, the name length 8, the name,
	// and the reduction flag 0.
	const auto expected =
	    hex("01 00 00000000 00000000 01000000 05000000 01000000 08000000") + KVTEST::chars("rock.tga") + hex("00");
	const auto bytes = KVTEST::written([&](IStream &s) { texture.serialize(s); });
	EXPECT_EQ(bytes, expected);

	CTextureFile back = readFile(bytes);
	EXPECT_EQ(back.getFileName(), "rock.tga");
	EXPECT_EQ(back.getWrapT(), ITexture::WrapClamp);
	EXPECT_FALSE(back.allowsSizeReduction());
	EXPECT_TRUE(back.needsUpload());

	// Version 0 has no flag: reduction is allowed.
	const auto v0 = hex("00 00 00000000 00000000 00000000 03000000 00000000 05000000") + KVTEST::chars("a.tga");
	CTextureFile old = readFile(v0);
	EXPECT_TRUE(old.allowsSizeReduction());
	EXPECT_EQ(old.getMinFilter(), 3);

	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               CTextureFile t;
		                               t.serialize(s);
		                               return true;
	                               });
}

TEST(TextureBlank, StreamsTheTextureBasePartAlone)
{
	// Version 0, then transfer format, wrap S, wrap T, minify and magnify filters.
	CTextureBlank blank;
	blank.setTransferFormat(5);
	blank.setWrapS(ITexture::WrapClamp);
	// The magnify filter comes first in this call but last in the stream.
	blank.setFilters(0, 3);
	const auto bytes = hex("00 05000000 01000000 00000000 03000000 00000000");
	EXPECT_EQ(KVTEST::written([&](IStream &s) { blank.serialize(s); }), bytes);

	CTextureBlank back;
	CMemStream stream(true);
	// The values differ from those written above, so fields read in the wrong order would show.
	KVTEST::fillReading(stream, hex("00 0b000000 00000000 01000000 04000000 01000000"));
	back.serialize(stream);
	EXPECT_EQ(back.getTransferFormat(), 11);
	EXPECT_EQ(back.getWrapS(), ITexture::WrapRepeat);
	EXPECT_EQ(back.getWrapT(), ITexture::WrapClamp);
	EXPECT_EQ(back.getMinFilter(), 4);
	EXPECT_EQ(back.getMagFilter(), 1);
}

TEST(TextureFile, MasksUserColourPixelsWithTheirCompanion)
{
	KVTEST::CInScratchDir inScratch;
	// Mid grey everywhere; the companion masks out the left column only.
	KVTEST::writePicture("rock.tga", KVTEST::makePicture(2, 2,
	                                                     [](uint32, uint32) {
		                                                     return std::array<uint8, 4>{128, 128, 128, 255};
	                                                     }));
	CBitmap mask;
	mask.resizeBuffer(2, 2, CBitmap::Alpha);
	// One byte per pixel, row by row: 0 masks a pixel, while 200 leaves it as it is. A masked
	// pixel turns black and keeps its brightness only as alpha, where darker means more opaque.
	mask.getPixels(0) = {0, 200, 0, 200};
	// The companion is found by name: the picture's own name with _usercolor before the extension.
	KVTEST::writePicture("rock_usercolor.tga", mask);

	CTextureFile texture("rock.tga");
	texture.ensurePicture();
	ASSERT_EQ(texture.getWidth(), 2u);
	// L = (0.3 + 0.56 + 0.14) x 128 / 255; alpha = (1 - L) x 255 + 0.5, truncated: 127.
	const std::vector<uint8> expected = {0, 0, 0, 127, 128, 128, 128, 255, 0, 0, 0, 127, 128, 128, 128, 255};
	EXPECT_EQ(texture.getPixels(0), expected);

	// Each channel has its own weight: (51, 0, 0) has L = 0.3 x 0.2, so alpha = 0.94 x 255 + 0.5 = 240.2; pure green
	// 0.44 x 255 + 0.5 = 112.7; pure blue 0.86 x 255 + 0.5 = 219.8; black 255.5, clamped.
	const std::array<uint8, 4> tints[4] = {{51, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 255}};
	KVTEST::writePicture("tint.tga", KVTEST::makePicture(2, 2, [&](uint32 x, uint32 y) { return tints[y * 2 + x]; }));
	mask.getPixels(0) = {0, 0, 0, 0};
	KVTEST::writePicture("tint_usercolor.tga", mask);
	CTextureFile tinted("tint.tga");
	tinted.ensurePicture();
	EXPECT_EQ(tinted.getPixels(0), (std::vector<uint8>{0, 0, 0, 240, 0, 0, 0, 112, 0, 0, 0, 219, 0, 0, 0, 255}));

	// A companion of another size leaves the picture as read.
	KVTEST::writePicture("big.tga", KVTEST::makePicture(4, 4,
	                                                    [](uint32, uint32) {
		                                                    return std::array<uint8, 4>{9, 9, 9, 9};
	                                                    }));
	mask.resizeBuffer(2, 2, CBitmap::Alpha);
	KVTEST::writePicture("big_usercolor.tga", mask);
	CTextureFile big("big.tga");
	big.ensurePicture();
	// 4 x 4 pixels of four bytes are 64, all still 9, so the mask was not applied even in part.
	EXPECT_EQ(big.getPixels(0), std::vector<uint8>(64, 9));
}

TEST(TextureFile, MissingFilesGiveThePlaceholderAndOtherFilesAnEmptyPicture)
{
	KVTEST::CInScratchDir inScratch;
	CTextureFile missing("nowhere.tga");
	missing.ensurePicture();
	CBitmap placeholder;
	placeholder.makePlaceholder();
	EXPECT_EQ(missing.getWidth(), 32u);
	EXPECT_EQ(missing.getPixels(0), placeholder.getPixels(0));

	// The text is 24 bytes long, more than the 18 of a TGA header, so it has to be refused for its
	// content and not for being too short.
	KVTEST::writeFile("text.tga", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r',
	                               'e', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!'});
	CTextureFile notAPicture("text.tga");
	// Starts from a 4 x 4 picture to show that a failed read clears it.
	notAPicture.resizeBuffer(4, 4);
	notAPicture.ensurePicture();
	EXPECT_EQ(notAPicture.getWidth(), 0u);
	EXPECT_EQ(notAPicture.getHeight(), 0u);
}

TEST(RecordingDriver, SendsTexturesWholeFirstThenOnlyTheirTouchedRectangles)
{
	static uint8 pixels[4 * 4 * 4];
	for (uint i = 0; i < sizeof(pixels); ++i)
		pixels[i] = uint8(i);
	CTextureMem texture(pixels, sizeof(pixels), false, false, 4, 4, CBitmap::RGBA);
	// A releasable texture would give its pixels back after the first upload, and the touched
	// rectangle could not be cut from them later.
	texture.setReleasable(false);
	KVTEST::CRecordingDriver driver;
	driver.setupTexture(texture);
	driver.setupTexture(texture); // nothing new to send
	// The rectangle is x, y, width, height: two pixels starting at column 1 of row 2.
	texture.touchRegion(CIntRect(1, 2, 2, 1));
	driver.setupTexture(texture);
	ASSERT_EQ(driver.Uploads.size(), 2u);
	EXPECT_TRUE(driver.Uploads[0].Whole);
	EXPECT_EQ(driver.Uploads[0].Pixels, std::vector<uint8>(pixels, pixels + sizeof(pixels)));
	EXPECT_FALSE(driver.Uploads[1].Whole);
	// Row 2, pixels 1 and 2: bytes (2 x 4 + 1) x 4 onwards.
	EXPECT_EQ(driver.Uploads[1].Pixels, std::vector<uint8>(pixels + 36, pixels + 44));
	EXPECT_FALSE(texture.needsUpload());
}
