/*
 * Checks two textures whose pictures are computed from other textures: a bump picture made of
 * green-channel differences of a height map, and a weighted mix of two sources. The tests hand
 * over small pictures, set the parameters, call ensurePicture and compare getPixels(0) with bytes
 * worked out by hand or by brute force. A finished picture is kept until it is marked dirty, so
 * the order of these calls matters. The streaming tests write a texture, then compare or reread
 * the bytes and pass them to the damaged-data check.
 */
#include "kiv/3d/material/texture_blend.h"
#include "kiv/3d/material/texture_bump.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/mem_stream.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

/// A w x h RGBA height map whose green channel at (x, y) is green(x, y).
struct CHeightMap
{
	// The vector is complete before the texture gets its address, since a later insert could move
	// the storage. The two false flags mark raw pixels that the texture does not own.
	CHeightMap(uint32 w, uint32 h, const std::function<uint8(uint32, uint32)> &green)
	{
		for (uint32 y = 0; y < h; ++y)
			for (uint32 x = 0; x < w; ++x)
				Pixels.insert(Pixels.end(), {0, green(x, y), 0, 255});
		Texture = new CTextureMem(Pixels.data(), uint32(Pixels.size()), false, false, w, h, CBitmap::RGBA);
	}
	std::vector<uint8> Pixels;
	CCountedPtr<ITexture> Texture;
};

/// The bump picture computed by brute force: differences of the green channel, neighbours wrapping to the far side.
std::vector<uint8> expectedBump(uint32 w, uint32 h, const std::function<uint8(uint32, uint32)> &green)
{
	std::vector<uint8> out;
	for (uint32 y = 0; y < h; ++y)
		for (uint32 x = 0; x < w; ++x)
		{
			// Adding w - 1 instead of subtracting 1 keeps the unsigned sum from wrapping below
			// zero at x = 0. For w = 3 and heights 0, 7, 14, pixel 0 gets 7 - 14 = -7, stored as
			// 120.
			const int ds = green((x + 1) % w, y) - green((x + w - 1) % w, y);
			const int dt = green(x, (y + 1) % h) - green(x, (y + h - 1) % h);
			out.push_back(uint8(ds + 127));
			out.push_back(uint8(dt + 127));
		}
	return out;
}

std::vector<uint8> placeholderPixels()
{
	CBitmap placeholder;
	placeholder.makePlaceholder();
	return placeholder.getPixels(0);
}

} // namespace

TEST(TextureBump, ConstantHeightsGiveNoDifference)
{
	for (bool magnitude : {false, true})
	{
		CHeightMap map(4, 4, [](uint32, uint32) { return uint8(90); });
		CTextureBump bump;
		bump.setMagnitudeMode(magnitude);
		bump.setHeightSource(map.Texture);
		bump.ensurePicture();
		EXPECT_EQ(bump.getPixelFormat(), CBitmap::DsDt);
		// Two bytes for each of 16 pixels make 32. No difference is stored as 127 in signed mode
		// and as 0 in magnitude mode.
		EXPECT_EQ(bump.getPixels(0), std::vector<uint8>(32, magnitude ? 0 : 127)) << magnitude;
		// The greatest difference is 0, so there is nothing to stretch by and the factor has to be
		// 1.
		EXPECT_EQ(bump.getStretchFactor(), 1.f);
	}
}

TEST(TextureBump, ColumnRampWrapsAndNormalises)
{
	const auto ramp = [](uint32 x, uint32) { return uint8(x); };
	CHeightMap map(4, 4, ramp);
	CTextureBump bump;
	bump.setForceNormalize(false);
	bump.setHeightSource(map.Texture);
	bump.ensurePicture();
	// Heights 0 1 2 3 give 1 - 3 = -2, 2 - 0 = 2, 3 - 1 = 2 and 0 - 2 = -2, each plus 127. The
	// rows are equal, so the second byte stays 127.
	const std::vector<uint8> rawRow = {125, 127, 129, 127, 129, 127, 125, 127};
	std::vector<uint8> raw;
	for (int row = 0; row < 4; ++row)
		raw = raw + rawRow;
	EXPECT_EQ(bump.getPixels(0), raw);

	// Stretched: m = 2, k = 63.5, so -2, 0 and 2 become 0, 127 and 254.
	bump.setForceNormalize(true);
	bump.markDirty();
	bump.ensurePicture();
	const std::vector<uint8> stretchedRow = {0, 127, 254, 127, 254, 127, 0, 127};
	EXPECT_EQ(std::vector<uint8>(bump.getPixels(0).begin(), bump.getPixels(0).begin() + 8), stretchedRow);
	// The factor undoes the stretch: 127 / 63.5 gives back the difference 2.
	EXPECT_FLOAT_EQ(bump.getStretchFactor(), 1.f / 63.5f);
}

TEST(TextureBump, WrapsToTheLastColumnAndRowWhateverTheSize)
{
	// Neither 3 nor 5 is a power of two, so wrapping with a bit mask would pick wrong neighbours
	// here.
	const auto heights = [](uint32 x, uint32 y) { return uint8((x * 7 + y * 13) % 50); };
	CHeightMap map(3, 5, heights);
	CTextureBump bump;
	bump.setForceNormalize(false);
	bump.setHeightSource(map.Texture);
	bump.ensurePicture();
	EXPECT_EQ(bump.getPixels(0), expectedBump(3, 5, heights));
}

TEST(TextureBump, MagnitudeModeStretchesToTheFullByte)
{
	const auto ramp = [](uint32 x, uint32) { return uint8(x * 10); };
	CHeightMap map(4, 1, ramp);
	CTextureBump bump;
	bump.setMagnitudeMode(true);
	bump.setHeightSource(map.Texture);
	bump.ensurePicture();
	// |ds| is 20 inside and 20 at both ends (10 - 30 and 0 - 20); m = 20, k = 12.75.
	EXPECT_EQ(bump.getPixels(0), (std::vector<uint8>{255, 0, 255, 0, 255, 0, 255, 0}));
	EXPECT_FLOAT_EQ(bump.getStretchFactor(), 20.f / 255.f);
}

TEST(TextureBump, SharesThroughItsHeightMapAndStreams)
{
	// The stream names the height map's class, and the reader can create the object only if that
	// class is registered.
	register3dStreamableClasses();
	CTextureBump bump;
	EXPECT_FALSE(bump.supportSharing());
	bump.ensurePicture();
	EXPECT_EQ(bump.getPixels(0), placeholderPixels());
	bump.setHeightSource(new CTextureFile("waves.tga"));
	EXPECT_EQ(bump.makeShareName(), "BumpDsDt:waves.tga");
	bump.setNoSharing(true);
	EXPECT_FALSE(bump.supportSharing());

	const auto bytes = KVTEST::written([&](IStream &s) { bump.serialize(s); });
	CTextureBump back;
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	back.serialize(stream);
	EXPECT_TRUE(back.getNoSharing());
	ASSERT_NE(back.getHeightSource(), nullptr);
	EXPECT_EQ(static_cast<CTextureFile *>(back.getHeightSource())->getFileName(), "waves.tga");

	// Version 0 keeps the current magnitude and normalisation flags.
	CTextureBump old;
	old.setMagnitudeMode(true);
	old.setForceNormalize(false);
	CMemStream v0(true);
	// The bytes are version 0, the texture base part, a null height map and the no-sharing flag.
	// Both modes were set by hand above, so a reader that reset them would be noticed.
	KVTEST::fillReading(v0, hex("00 00 00000000 00000000 00000000 03000000 01000000 0000000000000000 01"));
	old.serialize(v0);
	EXPECT_TRUE(old.getMagnitudeMode());
	EXPECT_FALSE(old.getForceNormalize());
	EXPECT_TRUE(old.getNoSharing());

	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               CTextureBump b;
		                               b.serialize(s);
		                               return true;
	                               });
}

TEST(TextureBlend, MixesTwoSourcesByItsFactor)
{
	std::vector<uint8> a = {0, 100, 200, 255}, b = {200, 100, 0, 55};
	CTextureBlend blend;
	blend.setSource(0, new CTextureMem(a.data(), 4, false, false, 1, 1));
	blend.setSource(1, new CTextureMem(b.data(), 4, false, false, 1, 1));
	// The weights are the factor for source 1 and 256 minus the factor for source 0, so 0 returns
	// source 0 unchanged.
	blend.setMixFactor(0);
	blend.ensurePicture();
	EXPECT_EQ(blend.getPixels(0), a);

	blend.setMixFactor(128);
	EXPECT_TRUE(blend.needsUpload());
	blend.ensurePicture();
	// (128 x b + 128 x a) >> 8.
	EXPECT_EQ(blend.getPixels(0), (std::vector<uint8>{100, 100, 100, 155}));
}

TEST(TextureBlend, SourcesOfTwoSizesGiveThePlaceholder)
{
	std::vector<uint8> a(4 * 4, 7);
	CTextureBlend blend;
	blend.setSource(0, new CTextureMem(a.data(), uint32(a.size()), false, false, 2, 2));
	// A file that is not found gives a 32 pixel wide placeholder, which cannot be mixed with a 2 x
	// 2 source.
	blend.setSource(1, new CTextureFile("missing.tga"));
	blend.ensurePicture();
	EXPECT_EQ(blend.getPixels(0), placeholderPixels());
	KVTEST::expectAssertions(1);
}

TEST(TextureBlend, NamesAndStreamsItsSources)
{
	register3dStreamableClasses();
	CTextureBlend blend;
	blend.setSource(0, new CTextureFile("a.tga"));
	EXPECT_FALSE(blend.supportSharing());
	blend.setSource(1, new CTextureFile("b.tga"));
	blend.setMixFactor(128);
	EXPECT_EQ(blend.makeShareName(), "BlendTex0:a.tga:BlendTex1:b.tga:blendFactor:128");

	const auto bytes = KVTEST::written([&](IStream &s) { blend.serialize(s); });
	const auto fileBody = [](const char *name)
	{ return hex("01 00 00000000 00000000 00000000 05000000 01000000 05000000") + KVTEST::chars(name) + hex("01"); };
	// A source is written as a 64-bit number, the length and text of its class name, then its
	// body. The last two bytes are the mix factor 128, low byte first.
	const auto expected = hex("00 00 00000000 00000000 00000000 05000000 01000000") + hex("0100000000000000 0c000000") +
	                      KVTEST::chars("CTextureFile") + fileBody("a.tga") + hex("0200000000000000 0c000000") +
	                      KVTEST::chars("CTextureFile") + fileBody("b.tga") + hex("01 8000");
	EXPECT_EQ(bytes, expected);
	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               CTextureBlend b;
		                               b.serialize(s);
		                               return true;
	                               });
}
