#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"
#include "tests/tools/kiv_patch_paint/paint_world.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace KVTEST
{
namespace
{

/// The painter's brush settings, put back after each test.
class PaintColour : public testing::Test
{
protected:
	void SetUp() override
	{
		saved = {colorBrushSize, color1, opacity1, hardness1, lockBorders, brushSize};
		colorBrushSize = 0;
		color1 = 0;
		opacity1 = 1.f;
		hardness1 = 1.f;
		lockBorders = false;
		brushSize = 0;
	}
	void TearDown() override
	{
		colorBrushSize = saved.size;
		color1 = saved.color;
		opacity1 = saved.opacity;
		hardness1 = saved.hardness;
		lockBorders = saved.lock;
		brushSize = saved.brush;
	}

	/// One object of one 4 x 4 patch whose vertex (s, t) lies at (s - 2, t - 2, 0), with a preview zone.
	void onePatch()
	{
		world.addObject({CLaidPatch{}});
		world.link();
		world.addPreviewZones();
	}
	/// The red of the record's colour of a vertex of object 0, patch 0.
	int red(int s, int t, int object = 0, int patch = 0) const
	{
		return int((world.Records[size_t(object)]->getUIPatch(patch).Colors[s + t * 5] >> 16) & 0xFF);
	}
	/// White to black with factor f.
	static int blackened(int f) { return (255 * (256 - f)) >> 8; }

	struct
	{
		sint size;
		uint32 color;
		float opacity, hardness;
		bool lock;
		sint brush;
	} saved{};
	CPaintWorld world;
	PaintUndoStack undo;
};

TEST_F(PaintColour, BrushRadiusGrowsThreeUnitsASize)
{
	const struct
	{
		sint size;
		float radius;
	} cases[] = {{0, 2.f}, {1, 5.f}, {10, 32.f}};
	for (const auto &[size, radius] : cases)
	{
		colorBrushSize = size;
		EXPECT_EQ(VertexColorPainter::brushRadius(), radius) << size;
	}
}

TEST_F(PaintColour, FactorFallsWithDistanceByHardnessAndOpacity)
{
	onePatch();
	// Hit at vertex (2, 2); radius 2. Vertices at distances 0, 1, sqrt 2, 2 (the radius) and sqrt 5.
	const struct
	{
		float opacity, hardness;
		int d0, d1, dsqrt2, d2, dsqrt5;
	} cases[] = {
	    {1.f, 1.f, 256, 256, 256, 256, -1},
	    {1.f, 0.f, 256, 128, int((2.f - std::sqrt(2.f)) / 2.f * 256.f), 0, -1},
	    {0.5f, 0.f, 128, 64, int((2.f - std::sqrt(2.f)) / 2.f * 128.f), 0, -1},
	    {0.5f, 0.5f, 128, 96, int(((2.f - std::sqrt(2.f)) / 2.f * 0.5f + 0.5f) * 128.f), 64, -1},
	};
	for (const auto &c : cases)
	{
		for (int i = 0; i < 25; ++i)
			world.Records[0]->getUIPatch(0).Colors[i] = 0xFFFFFF;
		opacity1 = c.opacity;
		hardness1 = c.hardness;
		VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
		painter.paintVertexColor(world.tile(0, 0, 2, 2).tileIndex, 0, CVector(0, 0, 0), CVector(0, 0, 1),
		                         world.Objects);
		// The factor is truncated: a distance a rounding off the exact one may take one off.
		EXPECT_NEAR(red(2, 2), blackened(c.d0), 1) << c.opacity << " " << c.hardness;
		EXPECT_NEAR(red(3, 2), blackened(c.d1), 1) << c.opacity << " " << c.hardness;
		EXPECT_NEAR(red(3, 3), blackened(c.dsqrt2), 1) << c.opacity << " " << c.hardness;
		EXPECT_NEAR(red(4, 2), blackened(c.d2), 1) << c.opacity << " " << c.hardness;
		EXPECT_EQ(red(4, 3), 255) << "beyond the radius";
		EXPECT_NEAR(red(0, 2), blackened(c.d2), 1) << c.opacity << " " << c.hardness;
	}
	// Just beyond the radius nothing is painted.
	opacity1 = hardness1 = 1.f;
	for (int i = 0; i < 25; ++i)
		world.Records[0]->getUIPatch(0).Colors[i] = 0xFFFFFF;
	VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
	painter.paintVertexColor(world.tile(0, 0, 2, 2).tileIndex, 0, CVector(-0.01f, 0, 0), CVector(0, 0, 1),
	                         world.Objects);
	EXPECT_EQ(red(4, 2), 255);
	EXPECT_EQ(red(0, 2), blackened(256));
}

TEST_F(PaintColour, WritesTheRecordThePreviewOfEveryInstanceAndOneUndoRecord)
{
	// Two instances of one record, the second mirrored.
	world.addObject({CLaidPatch{}});
	world.addObject({CLaidPatch{2, 2, {40, 0}}});
	world.Objects[1].tpatch = world.Objects[0].tpatch;
	world.Objects[1].zoneSymmetry = true;
	world.link();
	world.addPreviewZones();
	VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
	ModifiedPatchSet changes(world.Terrain.get());
	painter.setVertexColor(0, 0, 1, 2, CRGBA(0x40, 0x80, 0xC0, 255), 128, world.Objects, changes, true);
	changes.applyChanges();
	// (old * (256 - f) + colour * f) >> 8 on every channel, alpha in the top byte.
	const uint32 expected = (0x7Fu << 24) | (0x9Fu << 16) | (0xBFu << 8) | 0xDFu;
	EXPECT_EQ(world.Records[0]->getUIPatch(0).Colors[1 + 2 * 5], expected);
	const uint16 c565 = uint16(((0x9F & 0xF8) << 8) | ((0xBF & 0xFC) << 3) | (0xDF >> 3));
	EXPECT_EQ(world.Terrain->findZone(0)->Patchs[0].TileColors[1 + 2 * 5], c565);
	EXPECT_EQ(world.Terrain->findZone(1)->Patchs[0].TileColors[5 * 3 - 1 - 1], c565) << "mirrored along s";
	ASSERT_EQ(undo.Pending.size(), 1u);
	EXPECT_EQ(undo.Pending[0].Kind, PaintChangeRecord::ColorChange);
	EXPECT_EQ(undo.Pending[0].OldColor, CRGBA(255, 255, 255, 0));
	EXPECT_EQ(undo.Pending[0].NewColor, CRGBA(0x40, 0x80, 0xC0, 255));
	EXPECT_EQ(undo.Pending[0].NewFactor, 128);
	// Undo puts the old colour back with factor 256, and records nothing.
	painter.setVertexColor(0, 0, 1, 2, undo.Pending[0].OldColor, 256, world.Objects, changes, false);
	EXPECT_EQ(world.Records[0]->getUIPatch(0).Colors[1 + 2 * 5], 0x00FFFFFFu);
	EXPECT_EQ(undo.Pending.size(), 1u);
}

TEST_F(PaintColour, NamesTheSameVertexFromTheNeighbourAcrossATurnedLink)
{
	// Three patches turned differently around the first; a vertex and its name across an edge lie at one point.
	world.addObject({CLaidPatch{2, 2, {0, 0}, 0}, CLaidPatch{2, 2, {8, 0}, 1}, CLaidPatch{2, 2, {0, 8}, 3}});
	world.addObject({CLaidPatch{2, 2, {0, -8}, 2}});
	world.link();
	auto place = [&](int object, int patch, int s, int t)
	{
		const CLaidPatch &lay = world.Layout[size_t(object)][size_t(patch)];
		const TPoint d = CLaidPatch::turn({2 * s - lay.countU(), 2 * t - lay.countV()}, lay.Turn);
		return TPoint{lay.Centre[0] + d[0], lay.Centre[1] + d[1]};
	};
	int checked = 0;
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    {
		    const int corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
		    for (int e = 0; e < 4; ++e)
			    for (int c : {e, (e + 1) & 3})
			    {
				    const int s = tile.u + corner[c][0], t = tile.v + corner[c][1];
				    sint mesh = -1, patch = -1, s2 = -1, t2 = -1;
				    const bool found = VertexColorPainter::getVertexInNeighbor(tile, s, t, e, mesh, patch, s2, t2);
				    ASSERT_EQ(found, tile.voisins[e] != nullptr);
				    if (!found)
					    continue;
				    EXPECT_EQ(mesh, tile.voisins[e]->Mesh);
				    EXPECT_EQ(place(mesh, patch, s2, t2), place(tile.Mesh, tile.patch, s, t))
				        << tile.Mesh << " " << tile.tileIndex << " edge " << e;
				    ++checked;
			    }
	    });
	EXPECT_GT(checked, 100);
}

TEST_F(PaintColour, FrozenNeighboursKeepTheirColourAndLockedBordersStayUnpainted)
{
	// Object 1 (frozen) lies right of object 0's patch.
	world.addObject({CLaidPatch{}});
	world.addObject({CLaidPatch{2, 2, {8, 0}}}, true);
	world.link();
	world.addPreviewZones();
	for (int i = 0; i < 25; ++i)
		world.Records[1]->getUIPatch(0).Colors[i] = 0x00204060;
	colorBrushSize = 10;
	for (bool lock : {false, true})
	{
		lockBorders = lock;
		for (int i = 0; i < 25; ++i)
			world.Records[0]->getUIPatch(0).Colors[i] = 0xFFFFFF;
		VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
		painter.paintVertexColor(world.tile(0, 0, 3, 1).tileIndex, 0, CVector(1, -1, 0), CVector(0, 0, 1),
		                         world.Objects);
		// The shared column s = 4 of object 0 is vertex column 0 of the frozen object. Painted black, it takes the
		// frozen side's colour back with factor 255, one below on each channel; with locked borders it is not
		// painted at all.
		for (int t = 0; t <= 4; ++t)
		{
			EXPECT_EQ(world.Records[0]->getUIPatch(0).Colors[4 + t * 5] & 0xFFFFFF, lock ? 0xFFFFFFu : 0x1F3F5Fu)
			    << lock << " " << t;
			EXPECT_EQ(world.Records[1]->getUIPatch(0).Colors[t * 5], 0x00204060u) << "the frozen side is untouched";
		}
		// Inside the patch the brush paints; on the open border only while borders are not locked.
		EXPECT_EQ(red(2, 2), 0) << lock;
		EXPECT_EQ(red(0, 2), lock ? 255 : 0) << lock;
		EXPECT_EQ(red(2, 0), lock ? 255 : 0) << lock;
	}
}

TEST_F(PaintColour, MirroredObjectPaintsTheVertexUnderTheBrush)
{
	// The mirrored object's zone runs along -x: its zone vertex nU - s is the record's vertex s.
	world.addObject({CLaidPatch{}});
	world.Objects[0].zoneSymmetry = true;
	world.link();
	std::vector<CPatchDesc> descs(1);
	CPatchDesc &d = descs[0];
	d.OrderS = d.OrderT = 4;
	CVector net[4][4];
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			net[i][j] = CVector(2.f - float(i) / 3.f * 4.f, -2.f + float(j) / 3.f * 4.f, 0.f);
	d.Patch.fromNet(net);
	d.Tiles.resize(16);
	d.TileColors.assign(25, 0xFFFF);
	ASSERT_TRUE(world.insertZone(0, descs));
	VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
	// Record vertex (0, 2) is at (-2, 0): painting there with a small brush reaches it and not vertex (4, 2).
	painter.paintVertexColor(world.tile(0, 0, 0, 2).tileIndex, 0, CVector(-2, 0, 0), CVector(0, 0, 1), world.Objects);
	EXPECT_EQ(red(0, 2), 0);
	EXPECT_EQ(red(4, 2), 255);
	EXPECT_EQ(world.Terrain->findZone(0)->Patchs[0].TileColors[5 * 3 - 0 - 1], 0)
	    << "its preview vertex is the far one";
}

TEST_F(PaintColour, BlackBrushImageLeavesColoursAlone)
{
	onePatch();
	VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
	painter.brushImage.resizeBuffer(2, 2, CBitmap::RGBA);
	for (size_t i = 0; i < painter.brushImage.getPixels().size(); ++i)
		painter.brushImage.getPixels()[i] = (i % 4 == 3) ? 255 : 0;
	painter.brushMode = true;
	painter.paintVertexColor(world.tile(0, 0, 2, 2).tileIndex, 0, CVector(0, 0, 0), CVector(0, 0, 1), world.Objects);
	for (int i = 0; i < 25; ++i)
		EXPECT_EQ(world.Records[0]->getUIPatch(0).Colors[i] & 0xFFFFFF, 0xFFFFFFu) << i;
	// A white image paints as no image does.
	std::fill(painter.brushImage.getPixels().begin(), painter.brushImage.getPixels().end(), uint8(255));
	painter.paintVertexColor(world.tile(0, 0, 2, 2).tileIndex, 0, CVector(0, 0, 0), CVector(0, 0, 1), world.Objects);
	EXPECT_EQ(red(2, 2), 0);
	EXPECT_EQ(red(4, 2), 0);
	// A grey of (100, 150, 200): luminance 450 / 3 = 150, factor 256 * 150 / 255 = 150 (38400 / 255, truncated),
	// and white takes (255 * 106) >> 8 = 105.
	for (int i = 0; i < 25; ++i)
		world.Records[0]->getUIPatch(0).Colors[i] = 0xFFFFFF;
	for (size_t i = 0; i < painter.brushImage.getPixels().size(); ++i)
		painter.brushImage.getPixels()[i] = uint8(std::array<int, 4>{100, 150, 200, 255}[i % 4]);
	painter.paintVertexColor(world.tile(0, 0, 2, 2).tileIndex, 0, CVector(0, 0, 0), CVector(0, 0, 1), world.Objects);
	EXPECT_EQ(red(2, 2), 105);
	EXPECT_EQ(red(3, 2), 105);
	EXPECT_EQ(red(4, 3), 255) << "beyond the radius";
}

TEST_F(PaintColour, PickTakesTheNearestVertexColourAndTheTileSetOnOffer)
{
	onePatch();
	world.Records[0]->getUIPatch(0).Colors[3 + 2 * 5] = 0xFF112233;
	VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
	const uint32 keptColor = color1;
	painter.pickState(0, world.tile(0, 0, 2, 2).tileIndex, CVector(0.9f, 0.2f, 0), PaintModeColor, world.Objects, {});
	EXPECT_EQ(color1, 0x00332211u);
	color1 = keptColor;

	const sint keptSet = currentTileSet, keptDisplaceSet = displaceTileSet, keptDisplace = currentDisplace;
	world.put(world.tile(0, 0, 2, 2), 1, {{{uint16(CExampleBankLayout::tile128(2, 1)), 0}}}, 0, 7);
	currentTileSet = 0;
	painter.pickState(0, world.tile(0, 0, 2, 2).tileIndex, CVector(), PaintModeTile, world.Objects, {0, 1});
	EXPECT_EQ(currentTileSet, 0) << "a set the overlay does not offer";
	painter.pickState(0, world.tile(0, 0, 2, 2).tileIndex, CVector(), PaintModeTile, world.Objects, {1, 2});
	EXPECT_EQ(currentTileSet, 2);
	painter.pickState(0, world.tile(0, 0, 2, 2).tileIndex, CVector(), PaintModeDisplace, world.Objects, {});
	EXPECT_EQ(displaceTileSet, 2);
	EXPECT_EQ(currentDisplace, 7);
	currentTileSet = keptSet;
	displaceTileSet = keptDisplaceSet;
	currentDisplace = keptDisplace;
}

TEST_F(PaintColour, MissingBrushImageSaysSoAndKeepsTheBrush)
{
	VertexColorPainter painter(world.Terrain.get(), &undo, &world.Tables);
	testing::internal::CaptureStdout();
	EXPECT_FALSE(painter.loadBrush("no_such_brush.tga"));
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_NE(printed.find("message box \"Kiv Painter\" (warning): Can't open the file no_such_brush.tga."),
	          std::string::npos)
	    << printed;
	EXPECT_TRUE(painter.brushUnloaded);
	EXPECT_FALSE(painter.brushTexture);
}

TEST_F(PaintColour, SwatchShowsTheFalloffAtTheCentreTheSidesAndTheCorners)
{
	CRecordingDriver driver;
	VertexColorPainter::drawColorSwatch(0.f, 0.f, 0.2f, 0.4f, driver, CRGBA(10, 20, 30, 255), 0.5f, 0.5f);
	ASSERT_EQ(driver.Draws.size(), 5u);
	EXPECT_EQ(driver.Draws[0].Material.getColor(), CRGBA(64, 64, 64, 255));
	// Alpha 0.5 x 255 at the centre, 0.5 x 0.5 x 255 at the middles of the sides and
	// ((0.5 - 1) x 1.414213 + 1) x 0.5 x 255 = 37.3 at the corners, truncated.
	int seen[3] = {};
	for (size_t d = 1; d < 5; ++d)
		for (uint32 i = 0; i < 4; ++i)
		{
			// The flat drawing lays window y on z.
			const CVector at = driver.Draws[d].position(i);
			const CRGBA color = driver.Draws[d].color(i, CVertexBuffer::PrimaryColor);
			const int middles = (std::fabs(at.x - 0.1f) < 1e-6f ? 1 : 0) + (std::fabs(at.z - 0.2f) < 1e-6f ? 1 : 0);
			const uint8 alpha[3] = {37, 63, 127};
			EXPECT_EQ(color, CRGBA(10, 20, 30, alpha[middles])) << d << " " << i << " at " << at.x << "," << at.z;
			++seen[middles];
		}
	EXPECT_EQ(seen[0], 4);
	EXPECT_EQ(seen[1], 8);
	EXPECT_EQ(seen[2], 4);
}

} // namespace
} // namespace KVTEST
