/*
 * Records what drawInterface draws instead of rendering it, and compares the resulting rectangles
 * with the expected layout in window fractions. The fixture fills the global bank and resources
 * with four tile sets whose preview textures are separate objects, so a test recognises an icon by
 * its texture pointer. A test first sets the painter's global settings, then calls draw, which
 * returns that call's rectangles in drawing order. The grid test at the end needs no fixture: it
 * checks that overlayCellAt numbers window points by the 8 by 6 layout that cellX and cellY
 * describe.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_overlay.h"

#include "kiv/3d/landscape/landscape_model.h"
#include "kiv/3d/material/texture_file.h"
#include "tests/support/recording_driver.h"
#include "tests/tools/kiv_patch_paint/paint_view_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#include <cmath>
#include <optional>

namespace KVTEST
{
namespace
{

using namespace KV3D;

/// One rectangle the overlay drew: its corners, its texture (null for a plain quad) and whether it blends.
struct CDrawn
{
	float X0, Y0, X1, Y1;
	// Borrowed and compared by identity only; the texture's contents play no part in these tests.
	ITexture *Texture;
	bool Blend;
	CRGBA Color;
};

class PainterOverlay : public testing::Test
{
protected:
	void SetUp() override
	{
		PaintBank.clear();
		PaintBank._TileVector.resize(8);
		PaintBank._TileSetVector.resize(4);
		// Set s holds the single 128 tile s, so tiles 4 to 7 belong to no set. The cross reference
		// is rebuilt only after the sets have their tiles.
		for (size_t s = 0; s < 4; ++s)
			PaintBank._TileSetVector[s]._Tile128 = {sint32(s)};
		PaintBank.rebuildTileXRef();
		PainterResources = new PaintResources(PaintBank, nullptr);
		for (size_t s = 0; s < 4; ++s)
		{
			TileSetPreview &preview = PainterResources->previews[s];
			preview.thumbnail = new CTextureFile("thumb" + std::to_string(s) + ".tga");
			// The file names repeat from set to set, but each slot gets its own object, so a
			// pointer still tells the sets apart.
			for (sint k = 0; k < 16; ++k)
				preview.displacements[k] = new CTextureFile("displace" + std::to_string(k) + ".tga");
			for (sint g = 0; g < 12; ++g)
				preview.groupThumbnails[g] = new CTextureFile("group" + std::to_string(g) + ".tga");
		}
		// Out of order and without set 1, so that a chooser using the position in the list in
		// place of the set number would show the wrong thumbnails.
		PaintTileSets = {2, 0, 3};
		paintShowTileState = false;
	}
	void TearDown() override
	{
		delete PainterResources;
		PainterResources = nullptr;
		PaintTileSets.clear();
		PaintBank.clear();
	}

	std::vector<CDrawn> draw(sint subMode, sint mode)
	{
		// A test may draw several times; without this the earlier call's rectangles would be
		// counted again.
		driver.Draws.clear();
		drawInterface(subMode, mode, nullptr, driver, landscape, brush);
		std::vector<CDrawn> drawn;
		for (const auto &d : driver.Draws)
		{
			// Vertices 0 and 2 are opposite corners of the quad. The overlay lies in the xz plane,
			// so z is the window's y.
			const CVector a = d.position(0), c = d.position(2);
			drawn.push_back(
			    {a.x, a.z, c.x, c.z, d.Material.getStageTexture(0), d.Material.getBlend(), d.Material.getColor()});
		}
		return drawn;
	}
	/// The rectangle drawn with that texture, if any.
	static std::optional<CDrawn> find(const std::vector<CDrawn> &drawn, const ITexture *texture)
	{
		// Returns the first match in drawing order, as a copy that stays valid when the caller
		// refills its list. A null texture would match the first plain quad.
		for (const CDrawn &d : drawn)
			if (d.Texture == texture)
				return d;
		return std::nullopt;
	}
	static void expectAt(const std::optional<CDrawn> &d, float x, float y, float w, float h, bool blend)
	{
		// A failed assertion leaves only this helper, which protects the reads below; the calling
		// test goes on.
		ASSERT_TRUE(d.has_value());
		EXPECT_NEAR(d->X0, x, 1e-5f);
		EXPECT_NEAR(d->Y0, y, 1e-5f);
		EXPECT_NEAR(d->X1 - d->X0, w, 1e-5f);
		EXPECT_NEAR(d->Y1 - d->Y0, h, 1e-5f);
		EXPECT_EQ(d->Blend, blend);
	}
	// Cells are numbered along x first, eight to a row: cell 10 starts at x = 2 / 8 = 0.25 and y =
	// 1 / 6.
	static float cellX(int c) { return float(c % 8) * 0.125f; }
	static float cellY(int c) { return float(c / 8) / 6.f; }

	// As a member it is built before SetUp and destroyed after TearDown, so its lifetime spans the
	// fixture's changes to the globals.
	CPainterStateGuard state;
	CRecordingDriver driver;
	CLandscapeModel landscape;
	VertexColorPainter brush{nullptr, nullptr, nullptr};
	const float W = 0.125f, H = 0.16666667f;
};

TEST_F(PainterOverlay, TheTileSetChooserLeavesCellZeroForNoTileSet)
{
	// The list {2, 0, 3} fills cells 1 to 3: set 2 starts at x = 0.125, set 0 at 0.25, set 3 at
	// 0.375. Exactly three draws means that cell 0 stays empty.
	const auto drawn = draw(PaintSubModeSelect, PaintModeTile);
	ASSERT_EQ(drawn.size(), 3u);
	for (int i = 0; i < 3; ++i)
		expectAt(find(drawn, PainterResources->previews[size_t(PaintTileSets[size_t(i)])].thumbnail.getPtr()),
		         cellX(i + 1), cellY(i + 1), W, H, false);

	PaintTileSets.clear();
	EXPECT_TRUE(draw(PaintSubModeSelect, PaintModeTile).empty());
	EXPECT_TRUE(draw(PaintSubModeSelect, PaintModeColor).empty());
}

TEST_F(PainterOverlay, TheDisplacementChooserShowsAMissingMapAsAGreyCell)
{
	displaceTileSet = 3;
	PainterResources->previews[3].displacements[5] = nullptr;
	const auto drawn = draw(PaintSubModeSelect, PaintModeDisplace);
	ASSERT_EQ(drawn.size(), 16u);
	// Unlike the tile set chooser this one starts at cell 0, so the 16 maps fill the first two
	// rows, and the missing one keeps its place instead of shifting the rest.
	for (int k = 0; k < 16; ++k)
	{
		const CDrawn &d = drawn[size_t(k)];
		EXPECT_NEAR(d.X0, cellX(k), 1e-5f) << k;
		EXPECT_NEAR(d.Y0, cellY(k), 1e-5f) << k;
		EXPECT_EQ(d.Texture, k == 5 ? nullptr : PainterResources->previews[3].displacements[k].getPtr()) << k;
	}
	EXPECT_EQ(drawn[5].Color, CRGBA(128, 128, 128, 255));
	EXPECT_NEAR(drawn[5].X1, cellX(5) + W, 1e-5f);

	displaceTileSet = -1;
	EXPECT_TRUE(draw(PaintSubModeSelect, PaintModeDisplace).empty());
}

TEST_F(PainterOverlay, TileModeShowsTheSetItsGroupAndTheBrush)
{
	currentTileSet = 3;
	PaintBank._TileSetVector[3]._NoRotation = true;
	brushSize = 1;
	tile256 = true;
	// Group 0 stands for no particular group and takes icon 12; group n takes index n - 1, so
	// group 4 below uses icon and thumbnail 3.
	tileGroup = 0;
	automaticLighting = true;
	lockBorders = false;
	auto drawn = draw(PaintSubModeNone, PaintModeTile);
	PaintResources &r = *PainterResources;
	expectAt(find(drawn, r.automaticLightingIcon.getPtr()), 0.875f, 0.8333333f, W, H, true);
	EXPECT_FALSE(find(drawn, r.lockBordersIcon.getPtr()));
	expectAt(find(drawn, r.orientedTileSetIcon.getPtr()), 0.875f, 0.f, W, H, true);
	expectAt(find(drawn, r.previews[3].thumbnail.getPtr()), 0.f, 0.8333333f, W, H, true);
	expectAt(find(drawn, r.brushSizeIcons[1].getPtr()), 0.f, 0.5f, W, H, true);
	expectAt(find(drawn, r.tileSizeIcons[1].getPtr()), 0.f, 0.6666667f, W, H, true);
	expectAt(find(drawn, r.tileGroupIcons[12].getPtr()), 0.f, 0.3333333f, W, H, true);

	// A group shows its thumbnail only when it has tiles of the painted size.
	tileGroup = 4;
	// The group now has a 128 tile while 256 is still the painted size, so the plain group icon
	// stays. Once tile256 is off, the group's thumbnail takes over the cell at y = 5 / 6 from the
	// set's own thumbnail.
	r.previews[3].tiles128[3] = {0};
	drawn = draw(PaintSubModeNone, PaintModeTile);
	EXPECT_FALSE(find(drawn, r.previews[3].groupThumbnails[3].getPtr()));
	expectAt(find(drawn, r.tileGroupIcons[3].getPtr()), 0.f, 0.3333333f, W, H, true);
	tile256 = false;
	drawn = draw(PaintSubModeNone, PaintModeTile);
	expectAt(find(drawn, r.previews[3].groupThumbnails[3].getPtr()), 0.f, 0.8333333f, W, H, true);
	EXPECT_FALSE(find(drawn, r.previews[3].thumbnail.getPtr()));
	expectAt(find(drawn, r.tileSizeIcons[0].getPtr()), 0.f, 0.6666667f, W, H, true);

	// Without a tile set nothing of a set is shown.
	currentTileSet = -1;
	drawn = draw(PaintSubModeNone, PaintModeTile);
	EXPECT_FALSE(find(drawn, r.orientedTileSetIcon.getPtr()));
	EXPECT_FALSE(find(drawn, r.tileGroupIcons[3].getPtr()));
	EXPECT_TRUE(find(drawn, r.brushSizeIcons[1].getPtr()));
}

TEST_F(PainterOverlay, EachModeDrawsItsIconsInTheirOrder)
{
	PaintResources &r = *PainterResources;
	automaticLighting = lockBorders = true;
	paintShowTileState = true;
	paintTileState = 1;
	brushSize = 2;
	const auto textured = [](const std::vector<CDrawn> &drawn)
	{
		// Plain quads are left out, as the colour swatches and grey cells have no texture to name
		// them by. Comparing whole lists then catches a missing, extra or misplaced icon.
		std::vector<ITexture *> textures;
		for (const CDrawn &d : drawn)
			if (d.Texture)
				textures.push_back(d.Texture);
		return textures;
	};

	currentTileSet = 1;
	PaintBank._TileSetVector[1]._NoRotation = true;
	tileGroup = 0;
	tile256 = false;
	EXPECT_EQ(textured(draw(PaintSubModeNone, PaintModeTile)),
	          (std::vector<ITexture *>{r.automaticLightingIcon.getPtr(), r.lockBordersIcon.getPtr(),
	                                   r.orientedTileSetIcon.getPtr(), r.previews[1].thumbnail.getPtr(),
	                                   r.brushSizeIcons[2].getPtr(), r.tileSizeIcons[0].getPtr(),
	                                   r.tileGroupIcons[12].getPtr(), r.tileStateIcons[1].getPtr()}));

	displaceTileSet = 2;
	currentDisplace = 7;
	// Tile set 1 is still current and oriented, yet its orientation, tile size and group icons
	// must not appear in this mode.
	auto drawn = draw(PaintSubModeNone, PaintModeDisplace);
	EXPECT_EQ(textured(drawn), (std::vector<ITexture *>{r.automaticLightingIcon.getPtr(), r.lockBordersIcon.getPtr(),
	                                                    r.previews[2].displacements[7].getPtr(),
	                                                    r.brushSizeIcons[2].getPtr(), r.tileStateIcons[1].getPtr()}));
	expectAt(find(drawn, r.previews[2].displacements[7].getPtr()), 0.f, 0.8333333f, W, H, true);
	// A map without a texture is a grey cell in the icon's place, drawn where the map would be.
	r.previews[2].displacements[7] = nullptr;
	drawn = draw(PaintSubModeNone, PaintModeDisplace);
	// Asserted before indexing. The grey cell is third, after the lighting and border icons, just
	// where the map was in the list above.
	ASSERT_EQ(drawn.size(), 5u);
	EXPECT_EQ(drawn[2].Texture, nullptr);
	EXPECT_EQ(drawn[2].Color, CRGBA(128, 128, 128, 255));
	EXPECT_NEAR(drawn[2].X0, 0.f, 1e-6f);
	EXPECT_NEAR(drawn[2].Y0, 0.8333333f, 1e-6f);
	EXPECT_NEAR(drawn[2].X1, 0.125f, 1e-6f);
	EXPECT_NEAR(drawn[2].Y1, 1.f, 1e-6f);

	// The second colour lies under the first; the brush image shows unblended in the brush-size cell.
	brush.brushMode = true;
	brush.brushTexture = new CTextureFile("brush.tga");
	drawn = draw(PaintSubModeNone, PaintModeColor);
	EXPECT_EQ(textured(drawn), (std::vector<ITexture *>{r.automaticLightingIcon.getPtr(), r.lockBordersIcon.getPtr(),
	                                                    r.brushSizeIcons[2].getPtr(), brush.brushTexture.getPtr(),
	                                                    r.tileStateIcons[1].getPtr()}));
	expectAt(find(drawn, brush.brushTexture.getPtr()), 0.f, 0.5f, W, H, false);
	// Finds a plain quad by its rectangle and returns its place in the drawing order, or -1.
	const auto firstAt = [&](float x0, float y0, float x1, float y1)
	{
		for (size_t i = 0; i < drawn.size(); ++i)
		{
			const CDrawn &d = drawn[i];
			if (!d.Texture && std::abs(d.X0 - x0) < 1e-5f && std::abs(d.Y0 - y0) < 1e-5f &&
			    std::abs(d.X1 - x1) < 1e-5f && std::abs(d.Y1 - y1) < 1e-5f)
				return sint(i);
		}
		return sint(-1);
	};
	// Each swatch is four fifths of a cell wide and high, and they overlap from (0.025, 0.8667) to
	// (0.1, 0.9667). A lower index means drawn earlier, hence underneath.
	const sint second = firstAt(0.025f, 0.8333333f, 0.125f, 0.9666666f);
	const sint first = firstAt(0.f, 0.8666667f, 0.1f, 1.f);
	ASSERT_NE(second, -1);
	ASSERT_NE(first, -1);
	EXPECT_LT(second, first);
}

TEST_F(PainterOverlay, TheColourBrushPictureScalesWithItsSize)
{
	const struct
	{
		sint size;
		// The scale grows by 0.09 a step from 0.1: size 5 gives 0.1 + 5 * 0.09 = 0.55.
		float scale;
	} cases[] = {{0, 0.1f}, {5, 0.55f}, {10, 1.f}};
	for (const auto &c : cases)
	{
		colorBrushSize = c.size;
		const auto drawn = draw(PaintSubModeNone, PaintModeColor);
		const float w = 0.125f * c.scale, h = 0.1666666f * c.scale;
		// The picture shrinks about the centre of the cell that tile mode uses for the tile size.
		// At size 10 it fills that cell, from y = 0.6667 to 0.8333; the icon is number 2 at every
		// size.
		expectAt(find(drawn, PainterResources->brushSizeIcons[2].getPtr()), 0.0625f - w / 2, 0.75f - h / 2, w, h, true);
		EXPECT_FALSE(find(drawn, PainterResources->tileSizeIcons[1].getPtr()));
	}
}

TEST_F(PainterOverlay, AnUnknownTileStateShowsNoIcon)
{
	paintShowTileState = true;
	const auto &icons = PainterResources->tileStateIcons;
	// Only 0 to 2 have an icon; -1 and 3 step just outside the array at either end and must show
	// none of the three.
	for (sint value = -1; value <= 3; ++value)
	{
		paintTileState = value;
		const auto drawn = draw(PaintSubModeNone, PaintModeDisplace);
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(find(drawn, icons[i].getPtr()).has_value(), i == value) << value << " " << i;
		if (value >= 0 && value < 3)
			expectAt(find(drawn, icons[value].getPtr()), 0.f, 0.1666667f, W, H, true);
	}
	// A valid state is set, so only the switch can be what hides the icon.
	paintShowTileState = false;
	paintTileState = 1;
	EXPECT_FALSE(find(draw(PaintSubModeNone, PaintModeDisplace), icons[1].getPtr()));
}

TEST(PainterOverlayGrid, WindowPointsFallInTheCellsTheChooserDraws)
{
	EXPECT_EQ(overlayCellAt(0.f, 0.f), 0);
	EXPECT_EQ(overlayCellAt(0.13f, 0.f), 1);
	EXPECT_EQ(overlayCellAt(0.99f, 0.1f), 7);
	EXPECT_EQ(overlayCellAt(0.01f, 0.17f), 8);
	// Column 0.3 * 8 = 2.4 gives 2 and row 0.5 * 6 = 3, so the cell is 3 * 8 + 2 = 26. A point on
	// the line between two rows belongs to the row that starts there.
	EXPECT_EQ(overlayCellAt(0.3f, 0.5f), 26);
	EXPECT_EQ(overlayCellAt(0.99f, 0.99f), 47);
}

} // namespace
} // namespace KVTEST
