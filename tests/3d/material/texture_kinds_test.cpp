/*
 * Checks the textures that take their picture from memory or from other textures: memory blocks,
 * cubes of six faces, groups stacked into one picture, and lists of file variants. Most picture
 * tests build tiny textures whose pixels carry their own index and a tag, so that after
 * ensurePicture a byte tells where it came from. The streaming tests spell out the expected bytes
 * by hand and read them back through readInto. Classes must be registered before a cube or a group
 * is read, since their parts are created from class names in the stream. Cubes and groups hold
 * their parts by count, and several tests depend on who still holds a part.
 */
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/material/texture_multi_file.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/mem_stream.h"
#include "tests/3d/material/texture_test_files.h"
#include "tests/misc/recording_displayer.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

/// A raw RGBA memory texture of w x h whose pixel i holds (i, tag, 0, 255).
CCountedPtr<ITexture> rawTexture(uint32 w, uint32 h, uint8 tag, std::vector<uint8> &store)
{
	// The caller provides the storage because the texture does not own it. Two textures in use
	// together need two stores, as a second call with the same one would clear the first texture's
	// bytes.
	store.clear();
	// The index wraps after 255, so in a 32 x 32 picture pixel 256 holds 0 again.
	for (uint32 i = 0; i < w * h; ++i)
		store.insert(store.end(), {uint8(i), tag, 0, 255});
	auto *texture = new CTextureMem(store.data(), uint32(store.size()), false, false, w, h, CBitmap::RGBA);
	texture->setShareName("mem" + std::to_string(tag));
	return texture;
}

// Works for any class with a serialize method. An exception from the reader passes through, so
// callers can check for it.
template <class T>
void readInto(T &texture, const std::vector<uint8> &bytes)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	texture.serialize(stream);
}

std::vector<uint8> placeholderPixels()
{
	CBitmap placeholder;
	placeholder.makePlaceholder();
	return placeholder.getPixels(0);
}

} // namespace

TEST(TextureMem, FillsFromRawPixelsOrFileBytes)
{
	std::vector<uint8> raw = {1, 2, 3, 4, 5, 6, 7, 8};
	CTextureMem texture(raw.data(), 8, false, false, 2, 1, CBitmap::RGBA);
	texture.ensurePicture();
	EXPECT_EQ(texture.getPixels(0), raw);
	// A 2 x 1 picture has one smaller level, 1 x 1, which makes two.
	EXPECT_EQ(texture.getMipMapCount(), 2u);

	// A new block is a new picture, sent again.
	texture.clearUploadMarks();
	std::vector<uint8> other = {9, 9, 9, 9, 9, 9, 9, 9};
	// The upload marks were cleared above, so a pending upload can only come from this call. The
	// old picture is dropped at once and the new one made at the next ensurePicture.
	texture.setBlock(other.data(), 8, false, false, 2, 1, CBitmap::RGBA);
	EXPECT_TRUE(texture.needsUpload());
	EXPECT_FALSE(texture.isPictureReady());
	texture.ensurePicture();
	EXPECT_EQ(texture.getPixels(0), other);

	// The bytes of a TGA file, owned and freed by the texture.
	CBitmap picture = KVTEST::makePicture(2, 2,
	                                      [](uint32 x, uint32 y) {
		                                      return std::array<uint8, 4>{uint8(x), uint8(y), 7, 255};
	                                      });
	CMemStream file;
	picture.writeTga(file, 32, true);
	// The block is a separate allocation because the texture frees it, while the stream keeps its
	// own buffer.
	auto *block = new uint8[file.getLength()];
	std::copy(file.getBuffer(), file.getBuffer() + file.getLength(), block);
	// No size or format is passed: both come from the TGA header.
	CTextureMem fromFile(block, file.getLength(), true, true);
	fromFile.ensurePicture();
	EXPECT_EQ(fromFile.getPixels(0), picture.getPixels(0));

	// A texture without a block has nothing to fill from and falls back to the placeholder.
	CTextureMem empty;
	empty.ensurePicture();
	EXPECT_EQ(empty.getPixels(0), placeholderPixels());

	CCountedPtr<CTextureMem> white = CTextureMem::createWhitePix1x1();
	white->ensurePicture();
	EXPECT_EQ(white->getPixels(0), (std::vector<uint8>{255, 255, 255, 255}));
	EXPECT_EQ(white->makeShareName(), "#WhitePix1x1");
}

TEST(TextureCube, FillsEveryFaceFromTheFirstPresentOne)
{
	std::vector<uint8> store;
	CTextureCube cube;
	CCountedPtr<ITexture> face = rawTexture(2, 2, 1, store);
	// Face 2 is the only one set. ensurePicture must look past the empty faces 0 and 1 to find it,
	// then put the same object into the other five places.
	cube.setFace(2, face);
	cube.ensurePicture();
	for (uint f = 0; f < 6; ++f)
		EXPECT_EQ(cube.getFace(f), face.getPtr()) << f;
	EXPECT_EQ(cube.makeShareName(), "mem1mem1mem1mem1mem1mem1");
	// The cube keeps no pixels of its own; they stay in the faces.
	EXPECT_EQ(cube.getWidth(), 0u);

	// The driver takes the faces' pictures.
	KVTEST::CRecordingDriver driver;
	driver.setupTexture(cube);
	ASSERT_EQ(driver.Uploads.size(), 1u);
	ASSERT_EQ(driver.Uploads[0].Faces.size(), 6u);
	// One picture shown by six faces is mirrored four times left-right and twice top-bottom. Both
	// kinds cancel out, so the pixels arrive in their first order, 0 to 3.
	EXPECT_EQ(driver.Uploads[0].Faces[5], (std::vector<uint8>{0, 1, 0, 255, 1, 1, 0, 255, 2, 1, 0, 255, 3, 1, 0, 255}));
	// Sent, the releasable cube gives its faces' memory back.
	EXPECT_EQ(face->getWidth(), 0u);
}

TEST(TextureCube, MirrorsASharedPictureOnceForEachFaceThatShowsIt)
{
	// Face 0 stands for faces 1 to 4 too: four left-right mirrors and one top-bottom mirror, in turn.
	std::vector<uint8> store0, store5;
	CTextureCube cube;
	CCountedPtr<ITexture> model = rawTexture(2, 2, 1, store0);
	CCountedPtr<ITexture> last = rawTexture(2, 2, 2, store5);
	cube.setFace(0, model);
	cube.setFace(5, last);
	cube.ensurePicture();
	const auto pixel = [](uint8 i, uint8 tag) { return std::vector<uint8>{i, tag, 0, 255}; };
	// Four left-right mirrors cancel out and the single top-bottom one swaps the rows 0 1 and 2 3.
	// Face 5 has a picture of its own, which is mirrored once with the same result.
	EXPECT_EQ(model->getPixels(0), pixel(2, 1) + pixel(3, 1) + pixel(0, 1) + pixel(1, 1));
	EXPECT_EQ(last->getPixels(0), pixel(2, 2) + pixel(3, 2) + pixel(0, 2) + pixel(1, 2));
}

TEST(TextureCube, VariantsComeFromItsFacesAndCopiesKeepAbsentFacesAbsent)
{
	CTextureCube cube;
	CCountedPtr<ITexture> plain = new CTextureFile("c.tga");
	cube.setFace(3, plain);
	EXPECT_FALSE(cube.hasVariants());
	// Without variants the cube hands out itself instead of a copy.
	EXPECT_EQ(cube.makeVariantCopy(1), &cube);

	// The cube takes a counted reference in setFace, which keeps this plain pointer valid to the
	// end of the test.
	auto *multi = new CTextureMultiFile(2);
	multi->setVariantName(0, "a.tga");
	multi->setVariantName(1, "b.tga");
	cube.setFace(0, multi);
	ASSERT_TRUE(cube.hasVariants());
	cube.setWrapT(ITexture::WrapClamp);
	CCountedPtr<ITexture> copy = cube.makeVariantCopy(1);
	ASSERT_NE(copy.getPtr(), &cube);
	const auto *copied = dynamic_cast<const CTextureCube *>(copy.getPtr());
	ASSERT_NE(copied, nullptr);
	EXPECT_EQ(copied->getWrapT(), ITexture::WrapClamp);
	EXPECT_EQ(copied->getKeepOrientation(), cube.getKeepOrientation());
	// In the copy, the list of variants has become a plain file texture with the chosen name.
	const auto *face0 = dynamic_cast<const CTextureFile *>(copied->getFace(0));
	ASSERT_NE(face0, nullptr);
	EXPECT_EQ(face0->getFileName(), "b.tga");
	EXPECT_EQ(copied->getFace(3), plain.getPtr()) << "a face without variants is its own copy";
	// Empty places are filled by ensurePicture, which has not run here, so the copy must leave
	// them null.
	for (uint f : {1u, 2u, 4u, 5u})
		EXPECT_EQ(copied->getFace(f), nullptr) << f;

	// Selecting a variant reaches every present face and marks the cube.
	cube.clearUploadMarks();
	// The marks are cleared first so that the pending upload below proves that the selection set
	// it.
	cube.selectVariant(1);
	EXPECT_EQ(multi->getSelectedVariant(), 1u);
	EXPECT_TRUE(cube.needsUpload());
}

TEST(TextureCube, ResamplesFacesOfAnotherSizeAfterMakingThemRGBA)
{
	std::vector<uint8> store0, store1;
	CTextureCube cube;
	CCountedPtr<ITexture> model = rawTexture(4, 4, 1, store0);
	// A luminance face of another size: it becomes RGBA first, then takes the model's size.
	std::vector<uint8> grey = {10, 20, 30, 40};
	// Luminance takes one byte per pixel, so four bytes make a 2 x 2 picture.
	CCountedPtr<ITexture> small = new CTextureMem(grey.data(), 4, false, false, 2, 2, CBitmap::Luminance);
	cube.setFace(0, model);
	cube.setFace(4, small);
	cube.ensurePicture();
	// The face object itself is converted and resized, so anyone else who holds it sees the change
	// too.
	EXPECT_EQ(small->getWidth(), 4u);
	EXPECT_EQ(small->getPixelFormat(), CBitmap::RGBA);
}

TEST(TextureCube, StreamsItsFacesAndOrientation)
{
	register3dStreamableClasses();
	CTextureCube cube;
	cube.setFace(1, new CTextureFile("a.tga"));
	const auto bytes = KVTEST::written([&](IStream &s) { cube.serialize(s); });
	// The base part is its own version 0, then transfer format, wrap S, wrap T, minify filter 5
	// and magnify filter 1.
	const auto textureBase = hex("00 00000000 00000000 00000000 05000000 01000000");
	// After version 1 and the base part come six faces. A null face is eight zero bytes; face 1
	// has the number 1, followed by its class name and body. The orientation flag ends the data.
	const auto expected = hex("01") + textureBase + hex("0000000000000000 0100000000000000") + hex("0c000000") +
	                      KVTEST::chars("CTextureFile") + hex("01") + textureBase + hex("05000000") +
	                      KVTEST::chars("a.tga") + hex("01") +
	                      hex("0000000000000000 0000000000000000 0000000000000000 0000000000000000") + hex("00");
	EXPECT_EQ(bytes, expected);
	CTextureCube back;
	readInto(back, bytes);
	ASSERT_NE(back.getFace(1), nullptr);
	EXPECT_EQ(static_cast<CTextureFile *>(back.getFace(1))->getFileName(), "a.tga");
	EXPECT_EQ(back.getFace(0), nullptr);
	EXPECT_FALSE(back.getKeepOrientation());

	// Version 0 ends after the faces; version 1 adds the orientation flag.
	const auto sixNull = hex("0000000000000000 0000000000000000 0000000000000000") +
	                     hex("0000000000000000 0000000000000000 0000000000000000");
	// The version 0 case has no tail, so a reader that asked for the flag anyway would run past
	// the end of the data.
	for (const auto &[version, tail, keep] :
	     {std::tuple<uint8, const char *, bool>{0, "", false}, {1, "01", true}, {1, "00", false}})
	{
		CTextureCube read;
		readInto(read, hex(version ? "01" : "00") + textureBase + sixNull + hex(tail));
		EXPECT_EQ(read.getKeepOrientation(), keep) << int(version) << tail;
		EXPECT_TRUE(read.needsUpload());
	}
	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               CTextureCube c;
		                               c.serialize(s);
		                               return true;
	                               });
}

TEST(TextureGrouped, StacksSubTexturesIntoAPowerOfTwoPicture)
{
	std::vector<uint8> s0, s1, s2;
	CCountedPtr<ITexture> parts[3] = {rawTexture(16, 16, 1, s0), rawTexture(16, 16, 2, s1), rawTexture(16, 16, 3, s2)};
	ITexture *textures[3] = {parts[0], parts[1], parts[2]};
	CTextureGrouped grouped;
	grouped.setSubTextures(textures, 3);
	// Three pictures of 16 rows need 48, rounded up to 64, so one takes 16 / 64 = 0.25 of the
	// height. The extent and the rectangles are known before any group picture is made.
	EXPECT_FLOAT_EQ(grouped.getSubTexExtent().V, 0.25f);
	ASSERT_EQ(grouped.getSubTexRects().size(), 3u);
	for (uint i = 0; i < 3; ++i)
	{
		const auto &rect = grouped.getSubTexRects()[i];
		EXPECT_EQ(rect.uv0, CUV(0, 0.25f * i));
		EXPECT_EQ(rect.uv2, CUV(1, 0.25f * (i + 1)));
	}
	EXPECT_EQ(grouped.makeShareName(), "groupedTex:mem1|mem2|mem3|");

	grouped.ensurePicture();
	ASSERT_EQ(grouped.getWidth(), 16u);
	ASSERT_EQ(grouped.getHeight(), 64u);
	const auto &pixels = grouped.getPixels(0);
	// The rows chosen lie at the edges of the parts: 0 is in part 1, 17 in part 2, 47 is the last
	// row of part 3, and 48 and 63 are padding, which stays 0.
	for (uint32 row : {0u, 17u, 47u, 48u, 63u})
	{
		const uint8 expectedTag = row < 48 ? uint8(row / 16 + 1) : 0;
		// The tag is the second byte of a pixel. Row 17 starts at byte 17 x 64 = 1088, so 1089
		// must hold 2.
		EXPECT_EQ(pixels[row * 16 * 4 + 1], expectedTag) << row;
	}
}

TEST(TextureGrouped, ReplacesIncompatibleTexturesByPlaceholders)
{
	std::vector<uint8> s0, s1;
	CCountedPtr<ITexture> a = rawTexture(16, 16, 1, s0);
	CCountedPtr<ITexture> b = rawTexture(32, 32, 2, s1);
	ITexture *textures[2] = {a, b};
	CTextureGrouped grouped;
	// The sizes 16 and 32 cannot be stacked, so both entries are replaced, not just the second.
	// The call also writes the replacements into the caller's array, while a and b keep the first
	// textures alive.
	grouped.setSubTextures(textures, 2);
	for (uint i = 0; i < 2; ++i)
	{
		auto *file = dynamic_cast<CTextureFile *>(grouped.getTexture(i));
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(file->getFileName(), "DummyTex");
		EXPECT_EQ(textures[i], file);
	}
	// The size comes from a file that cannot be found: no extent.
	EXPECT_EQ(grouped.getSubTexExtent().V, 0.f);

	// Every entry is generated before the check ends, also those after the first that differs or a null one.
	std::vector<uint8> s2;
	CCountedPtr<ITexture> late = rawTexture(16, 16, 3, s2);
	// A releasable texture may give up its pixels; this one must keep them so that the width can
	// be checked.
	late->setReleasable(false);
	ITexture *mixed[4] = {a, b, nullptr, late};
	CTextureGrouped other;
	other.setSubTextures(mixed, 4);
	EXPECT_TRUE(late->isPictureReady());
	EXPECT_EQ(late->getWidth(), 16u);
	// This texture has the same size as the first, yet it is replaced as well: one mismatch or
	// null turns the whole group into placeholders.
	EXPECT_EQ(dynamic_cast<CTextureFile *>(mixed[3])->getFileName(), "DummyTex");
}

TEST(TextureGrouped, StreamsItsCountAndSubTexturesWithoutATextureBasePart)
{
	register3dStreamableClasses();
	// Builds a numbered file texture as the stream holds it. The number must be a single digit and
	// the name five characters long, because both fields are written into fixed text.
	const auto file = [](uint8 id, const char *name)
	{
		return hex("0" + std::to_string(id) + "00000000000000 0c000000") + KVTEST::chars("CTextureFile") +
		       hex("01 00 00000000 00000000 00000000 05000000 01000000 05000000") + KVTEST::chars(name) + hex("01");
	};
	// Version 1 and the count 2 are followed directly by the sub-textures.
	const auto bytes = hex("01 02000000") + file(1, "a.tga") + file(2, "b.tga");
	CTextureGrouped grouped;
	readInto(grouped, bytes);
	ASSERT_EQ(grouped.getNbTextures(), 2u);
	EXPECT_EQ(grouped.makeShareName(), "groupedTex:a.tga|b.tga|");
	EXPECT_EQ(grouped.getSubTexRects().size(), 2u);
	EXPECT_TRUE(grouped.needsUpload());
	EXPECT_EQ(KVTEST::written([&](IStream &s) { grouped.serialize(s); }), bytes);

	// Sub-textures are held by count: a file that names one texture twice shares it, and writes it once again.
	const auto twice = hex("01 02000000") + file(1, "a.tga") + hex("0100000000000000");
	CTextureGrouped sharing;
	readInto(sharing, twice);
	ASSERT_EQ(sharing.getNbTextures(), 2u);
	EXPECT_EQ(sharing.getTexture(0), sharing.getTexture(1));
	EXPECT_EQ(sharing.makeShareName(), "groupedTex:a.tga|a.tga|");
	// The writer must recognise the shared object by its address, or it would write a.tga twice
	// under two numbers.
	EXPECT_EQ(KVTEST::written([&](IStream &s) { sharing.serialize(s); }), twice);
}

TEST(Texture, EveryKindRefusesVersionsNewerThanItWritesAndMemoryTexturesAreNeverWritten)
{
	register3dStreamableClasses();
	// The data stops right after the version under test, so the reader has to refuse it before
	// asking for anything more. The message names the class and the bytes that failed.
	const auto refuses = [](ITexture &texture, const char *bytes)
	{
		CMemStream stream(true);
		KVTEST::fillReading(stream, hex(bytes));
		EXPECT_THROW(texture.serialize(stream), ENewerStream) << texture.getClassName() << " " << bytes;
	};
	CTextureFile file;
	CTextureBlank blank;
	CTextureCube cube;
	CTextureGrouped grouped;
	CTextureMultiFile multi(0);
	refuses(file, "02");
	refuses(file, "01 01"); // the texture base part
	// A blank texture writes nothing but the base part, so its first byte is already the base
	// version, which ends at 0.
	refuses(blank, "01");
	refuses(cube, "02");
	refuses(cube, "01 01");
	refuses(grouped, "02");
	refuses(multi, "01");
	refuses(multi, "00 01");

	// The recorder is put in place before the write, so that it catches the assertion raised
	// there.
	KVTEST::CRecordingDisplayer &asserts = KVTEST::linesShown(KVMISC::AssertLog);
	CTextureMem memory;
	EXPECT_TRUE(KVTEST::written([&](IStream &s) { memory.serialize(s); }).empty());
	KVTEST::expectAssertions(1);
	EXPECT_EQ(asserts.texts(), std::vector<std::string>{"STOP\n"});
}

TEST(TextureGrouped, ASubTextureItDropsForPlaceholdersCannotBeNamedAgainInTheStream)
{
	register3dStreamableClasses();
	// Face 0 is a group of a.tga and a null texture: the null makes the group take placeholders and let a.tga go.
	// Face 1 then names a.tga by its number, 2.
	const auto textureBase = hex("00 00000000 00000000 00000000 05000000 01000000");
	// Number 1 is the group, with a class name of 15 characters, and number 2 is a.tga inside it.
	// The null after a.tga spoils the group, and the following number 2 is face 1 of the cube.
	const auto bytes = hex("01") + textureBase + hex("0100000000000000 0f000000") + KVTEST::chars("CTextureGrouped") +
	                   hex("01 02000000") + hex("0200000000000000 0c000000") + KVTEST::chars("CTextureFile") +
	                   hex("01") + textureBase + hex("05000000") + KVTEST::chars("a.tga") + hex("01") +
	                   hex("0000000000000000") + hex("0200000000000000") +
	                   hex("0000000000000000 0000000000000000 0000000000000000 0000000000000000") + hex("00");
	CTextureCube cube;
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	// Nobody but the group held a.tga, so it is gone once the group drops it. The number 2 must
	// then be refused rather than lead to a deleted object.
	EXPECT_THROW(cube.serialize(stream), EInvalidDataStream);
	EXPECT_EQ(cube.getFace(1), nullptr);
}

TEST(TextureGrouped, AStreamWithoutSubTexturesGivesThePlaceholder)
{
	register3dStreamableClasses();
	CTextureGrouped grouped;
	// Version 1 with a count of 0 is valid data, not an error.
	readInto(grouped, hex("01 00000000"));
	EXPECT_EQ(grouped.getNbTextures(), 0u);
	grouped.ensurePicture();
	EXPECT_EQ(grouped.getPixels(0), placeholderPixels());

	std::vector<uint8> s0;
	CCountedPtr<ITexture> a = new CTextureFile("x.tga");
	ITexture *textures[1] = {a};
	CTextureGrouped one;
	one.setSubTextures(textures, 1);
	const auto bytes = KVTEST::written([&](IStream &s) { one.serialize(s); });
	CTextureGrouped back;
	readInto(back, bytes);
	ASSERT_EQ(back.getNbTextures(), 1u);
	EXPECT_EQ(back.makeShareName(), "groupedTex:x.tga|");
	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               CTextureGrouped g;
		                               g.serialize(s);
		                               return true;
	                               });
}

TEST(TextureMultiFile, PicksTheSelectedVariantOrFallsBackToTheFirst)
{
	// The pictures are read by bare name, so the scratch directory has to stay in place for the
	// whole test.
	KVTEST::CInScratchDir inScratch;
	KVTEST::writePicture("b.tga", KVTEST::makePicture(2, 2,
	                                                  [](uint32, uint32) {
		                                                  return std::array<uint8, 4>{1, 2, 3, 4};
	                                                  }));
	CTextureMultiFile texture(2);
	texture.setVariantName(1, "b.tga");
	// Index 5 lies outside the two variants and must fall back to entry 0 rather than read past
	// the list. Index 1 comes last, so selecting it has to discard the picture made for index 5.
	const struct
	{
		uint index;
		const char *name;
	} cases[] = {{0, ""}, {5, ""}, {1, "b.tga"}};
	for (const auto &c : cases)
	{
		texture.selectVariant(c.index);
		EXPECT_EQ(texture.getVariantName(c.index), c.name) << c.index;
		texture.ensurePicture();
		if (*c.name)
			EXPECT_EQ(texture.getPixels(0), (std::vector<uint8>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
		else
			EXPECT_EQ(texture.getPixels(0), placeholderPixels()) << c.index;
	}

	// A name at 0 serves every index that has none of its own.
	texture.setVariantName(0, "a.tga");
	EXPECT_EQ(texture.getVariantName(7), "a.tga");
	texture.setVariantName(1, "");
	EXPECT_EQ(texture.getVariantName(1), "a.tga");

	CCountedPtr<ITexture> copy = texture.makeVariantCopy(0);
	EXPECT_EQ(static_cast<CTextureFile *>(copy.getPtr())->getFileName(), "a.tga");
}

TEST(TextureMultiFile, StreamsItsNamesAndSelection)
{
	CTextureMultiFile texture(2);
	texture.setVariantName(0, "a.tga");
	texture.setVariantName(1, "b.tga");
	texture.selectVariant(1);
	const auto bytes = KVTEST::written([&](IStream &s) { texture.serialize(s); });
	// Version 0 and the base part are followed by the count 2, both names with their lengths, and
	// the selected index 1. Names are plain text here, so no class needs to be registered.
	const auto expected = hex("00 00 00000000 00000000 00000000 05000000 01000000 02000000 05000000") +
	                      KVTEST::chars("a.tga") + hex("05000000") + KVTEST::chars("b.tga") + hex("01000000");
	EXPECT_EQ(bytes, expected);
	// The variant list is sized by the count in the stream.
	CTextureMultiFile back;
	readInto(back, bytes);
	EXPECT_EQ(back.makeShareName(), "b.tga");
	EXPECT_TRUE(back.needsUpload());
}
