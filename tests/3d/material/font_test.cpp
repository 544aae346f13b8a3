#include "kiv/3d/material/font_generator.h"
#include "kiv/3d/material/font_manager.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_font.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/matrix.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace KV3D;
using namespace KVTEST;

namespace
{

const char *const FontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct CGlyph
{
	uint32 Width = 0, Height = 0, Pitch = 0, Index = 0;
	sint32 Left = 0, Top = 0, Advance = 0;
	std::vector<uint8> Rows;
};

CGlyph glyph(CFontGenerator &gen, uint16 code, uint32 size)
{
	CGlyph g;
	const uint8 *bits = gen.renderGlyph(code, size, g.Width, g.Height, g.Pitch, g.Left, g.Top, g.Advance, g.Index);
	for (uint32 y = 0; bits && y < g.Height; ++y)
		g.Rows.insert(g.Rows.end(), bits + size_t(y) * g.Pitch, bits + size_t(y) * g.Pitch + g.Width);
	return g;
}

class Font : public testing::Test
{
protected:
	void SetUp() override
	{
		// The font comes with the project's packages: without it the layout cannot be judged, which is a failure.
		ASSERT_TRUE(std::filesystem::exists(FontFile)) << "no font at " << FontFile;
		Generator = std::make_unique<CFontGenerator>(FontFile);
	}

	std::unique_ptr<CFontGenerator> Generator;
};

} // namespace

TEST_F(Font, StringIsLaidOutFromTheGlyphMetrics)
{
	CRecordingDriver driver; // 800 x 600
	CFontManager manager;
	CStringQuads quads;
	manager.buildString("Ty", Generator.get(), CRGBA(10, 20, 30, 255), 16, &driver, quads, false);
	ASSERT_EQ(quads.Quads.getNumVertices(), 8u);
	EXPECT_EQ(quads.Material, manager.getStringMaterial());
	EXPECT_EQ(quads.Color, CRGBA(10, 20, 30, 255));

	const CGlyph t = glyph(*Generator, 'T', 16), y = glyph(*Generator, 'y', 16);
	const float invH = 1.f / 600.f, hp = 0.5f / 600.f;
	const auto at = [&](uint32 i) { return *static_cast<const CVector *>(quads.Quads.getPositionPointer(i)); };
	// y's quad: the pen has moved by T's advance; its bottom is below the base line by the descender.
	const float left = float(t.Advance + y.Left);
	EXPECT_FLOAT_EQ(at(4).x, invH * left - hp);
	EXPECT_FLOAT_EQ(at(5).x, invH * (left + float(y.Width)) + hp);
	EXPECT_FLOAT_EQ(at(4).z, invH * (float(y.Top) - float(y.Height)) - hp);
	EXPECT_FLOAT_EQ(at(6).z, invH * float(y.Top) + hp);
	EXPECT_EQ(at(6).y, 0.f);
	EXPECT_FLOAT_EQ(quads.Width, float(t.Advance + y.Advance) * invH);
	EXPECT_FLOAT_EQ(quads.Height, std::max(float(t.Height), float(y.Height)) * invH + 2 * hp);

	// The texture coordinates frame the cell's glyph, half a texel out.
	auto *texture = static_cast<CTextureFont *>(manager.getStringMaterial()->getStageTexture(0));
	const CTextureFont::CGlyphCell *cell = texture->findGlyph({'y', Generator.get(), 16});
	const float *uv = static_cast<const float *>(quads.Quads.getUVPointer(4, 0));
	EXPECT_FLOAT_EQ(uv[0], cell->U - 0.5f / 1024);
	EXPECT_FLOAT_EQ(uv[1], cell->V + float(y.Height) / 1024 + 0.5f / 1024);

	// The upload takes the glyphs' cells only, with FreeType's pixels in them.
	driver.setupTexture(*texture);
	CTextureFont::CGlyphCell *w = texture->findGlyph({'W', Generator.get(), 16});
	driver.Uploads.clear();
	driver.setupTexture(*texture);
	ASSERT_EQ(driver.Uploads.size(), 1u);
	const CRecordingDriver::CUpload &upload = driver.Uploads[0];
	ASSERT_EQ(upload.Rects.size(), 1u);
	const CGlyph wg = glyph(*Generator, 'W', 16);
	EXPECT_EQ(upload.Rects[0].X, sint32(w->U * 1024));
	EXPECT_EQ(upload.Rects[0].Width, sint32(wg.Width + 1));
	EXPECT_EQ(upload.Rects[0].Height, sint32(wg.Height + 1));
	std::vector<uint8> expected;
	for (uint32 row = 0; row <= wg.Height; ++row)
		for (uint32 x = 0; x <= wg.Width; ++x)
			expected.push_back(row < wg.Height && x < wg.Width ? wg.Rows[row * wg.Width + x] : 0);
	EXPECT_EQ(upload.Pixels, expected);
}

TEST_F(Font, ScaledSizesFollowTheWindowHeightAndHighBytesAreLatin1)
{
	const struct
	{
		uint32 WindowHeight;
		uint32 Size;
	} cases[] = {{480, 12}, {60, 2}, {600, 16}};
	for (const auto &c : cases)
	{
		CRecordingDriver driver;
		driver.Caps.WindowHeight = c.WindowHeight;
		CFontManager manager;
		CStringQuads quads;
		manager.buildString("\xe9", Generator.get(), CRGBA(), 16, &driver, quads, true);
		auto *texture = static_cast<CTextureFont *>(manager.getStringMaterial()->getStageTexture(0));
		const CTextureFont::CGlyphCell *cell = nullptr;
		for (uint cat = 0; cat < TEXTUREFONT_NBCATEGORY && !cell; ++cat)
			if (texture->getMostRecent(cat)->Generator)
				cell = texture->getMostRecent(cat);
		ASSERT_NE(cell, nullptr);
		EXPECT_EQ(cell->FontSize, c.Size) << c.WindowHeight;
		EXPECT_EQ(cell->Code, 0xE9) << c.WindowHeight;
	}
}

TEST_F(Font, CellsAreSharedByKeyAndRecycledLeastRecentFirst)
{
	CTextureFont texture;
	CTextureFont::CGlyphCell *a = texture.findGlyph({'a', Generator.get(), 10});
	ASSERT_NE(a, nullptr);
	texture.clearUploadMarks();
	EXPECT_EQ(texture.findGlyph({'a', Generator.get(), 10}), a);
	EXPECT_FALSE(texture.needsUpload());
	// The whole size enters the key: 266 is not 10 with its high bits dropped, and too large to cache.
	EXPECT_EQ(texture.findGlyph({'a', Generator.get(), 266}), nullptr);

	// A large glyph takes the first category whose cells hold it and a clear border.
	const CGlyph big = glyph(*Generator, 'W', 40);
	ASSERT_GT(big.Width + 1, 32u);
	const CTextureFont::CGlyphCell *w = texture.findGlyph({'W', Generator.get(), 40});
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->Category, 4u);

	// 1025 glyphs that fit 8-pixel cells: the 1025th takes the first one's cell.
	std::vector<CTextureFont::CGlyphKey> small;
	for (uint32 size = 2; size <= 8 && small.size() < 1025; ++size)
		for (uint32 code = 0x21; code < 0x250 && small.size() < 1025; ++code)
		{
			const CGlyph g = glyph(*Generator, uint16(code), size);
			if (g.Width > 0 && g.Width + 1 <= 8 && g.Height + 1 <= 8)
				small.push_back({uint16(code), Generator.get(), size});
		}
	ASSERT_EQ(small.size(), 1025u);
	CTextureFont fresh;
	const CTextureFont::CGlyphCell *first = fresh.findGlyph(small[0]);
	for (size_t i = 1; i < 1024; ++i)
		ASSERT_EQ(fresh.findGlyph(small[i])->Category, 0u);
	const CTextureFont::CGlyphCell *last = fresh.findGlyph(small[1024]);
	EXPECT_EQ(last, first);
	EXPECT_EQ(first->Code, small[1024].Code);
	EXPECT_EQ(fresh.getMostRecent(0), first);
	// Cells are taken from the back of the list, which starts at the last cell: the first glyph went to cell 1023,
	// the second to 1022. Back again, the first glyph takes the second one's cell, now the least recently used.
	EXPECT_EQ(first, &fresh.getCells(0)[1023]);
	const CTextureFont::CGlyphCell *again = fresh.findGlyph(small[0]);
	EXPECT_EQ(again, &fresh.getCells(0)[1022]);
	EXPECT_EQ(fresh.getLeastRecent(0)->Code, small[2].Code);
}

TEST_F(Font, ATouchedCellIsRedrawnInTheCategoryOfItsBottomEdge)
{
	// The first small glyph takes the last cell of category 0, at (1016, 56); 7 rows high, its rectangle ends at row
	// 64, the last of category 0's band.
	CGlyph small;
	uint16 code = 0;
	uint32 size = 0;
	for (uint32 s = 4; s <= 12 && !code; ++s)
		for (uint16 c = 0x21; c < 0x7f && !code; ++c)
		{
			const CGlyph g = glyph(*Generator, c, s);
			if (g.Height == 7 && g.Width > 0 && g.Width <= 7)
				small = g, code = c, size = s;
		}
	ASSERT_NE(code, 0) << "no glyph of 7 rows in the font";

	CTextureFont texture;
	texture.ensurePicture();
	texture.clearUploadMarks();
	const CTextureFont::CGlyphCell *cell = texture.findGlyph({code, Generator.get(), size});
	ASSERT_EQ(cell, &texture.getCells(0)[1023]);
	ASSERT_EQ(texture.getDirtyRects().size(), 1u);
	texture.ensurePicture();
	const auto &pixels = texture.getPixels(0);
	for (uint32 row = 0; row < 8; ++row)
		for (uint32 x = 0; x < 8; ++x)
		{
			const uint8 expected = row < 7 && x < small.Width ? small.Rows[row * small.Width + x] : 0;
			EXPECT_EQ(pixels[(56 + row) * 1024 + 1016 + x], expected) << row << " " << x;
		}
}

TEST(StringQuads, AnchorsMoveTheStringOntoTheOrigin)
{
	CStringQuads quads;
	quads.Width = 0.5f;
	quads.Height = 0.1f;
	const CVector expected[9] = {{0, 0, 0},      {0, 0, -0.05f},      {0, 0, -0.1f},
	                             {-0.25f, 0, 0}, {-0.25f, 0, -0.05f}, {-0.25f, 0, -0.1f},
	                             {-0.5f, 0, 0},  {-0.5f, 0, -0.05f},  {-0.5f, 0, -0.1f}};
	for (int a = 0; a < 9; ++a)
		EXPECT_EQ(quads.anchorOffset(CStringQuads::TAnchor(a)), expected[a]) << a;
	EXPECT_EQ(quads.anchorOffset(CStringQuads::TAnchor(9)), CVector(0, 0, 0));
}

TEST_F(Font, StringDrawsItsQuadsAtTheAnchoredMatrix)
{
	CRecordingDriver driver;
	CFontManager manager;
	CStringQuads quads;
	quads.draw3D(driver, CMatrix(), CStringQuads::Centre);
	EXPECT_TRUE(driver.Draws.empty());

	manager.buildString("hi", Generator.get(), CRGBA(1, 2, 3, 4), 20, &driver, quads, false);
	CMatrix at;
	at.setTranslation(CVector(5, 6, 7));
	quads.draw3D(driver, at, CStringQuads::TopRight);
	ASSERT_EQ(driver.Draws.size(), 1u);
	const CRecordingDriver::CDraw &draw = driver.Draws[0];
	EXPECT_EQ(draw.Kind, CRecordingDriver::DrawQuads);
	EXPECT_EQ(draw.Count, 2u);
	EXPECT_EQ(draw.Material.getColor(), CRGBA(1, 2, 3, 4));
	EXPECT_EQ(draw.Material.getZFunc(), 5);
	EXPECT_TRUE(draw.Material.getBlend());
	EXPECT_EQ(draw.ModelMatrix.getPos(), CVector(5 - quads.Width, 6, 7 - quads.Height));
}

TEST(FontGenerator, DescribesFreeTypeErrors)
{
	EXPECT_STREQ(CFontGenerator::describeError(0x7FFF), "Unknown freetype2 error, errcode: 0x7fff");
	EXPECT_STRNE(CFontGenerator::describeError(1), "Unknown freetype2 error, errcode: 0x1");
	EXPECT_THROW(CFontGenerator("/nonexistent/font.ttf"), Exception);
}
