// Strokes of the tile brush, the colour brush and the fills, painted on one instance of a terrain object, as every
// instance's live zone shows them and as a fresh zone of it holds them.
#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/common.h"
#include "tests/support/tile_bank_generator.h"
#include "tests/tools/kiv_patch_paint/paint_model_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_fill.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace KVTEST
{
namespace
{

using namespace KV3D;

// The live zones and the fresh ones must be built with the same grid, or their patches could not
// be compared. The corners of the test patches all lie on multiples of it.
constexpr float GridCell = 16.f;

// Puts a cell into words, so that a failed comparison prints both cells in readable form. A first
// layer of tile 5 with orientation 2 begins "5/2 "; the quarter is given only for a cell of a 256
// tile.
std::string describe(const CPatchTileCell &cell)
{
	std::string out;
	for (int l = 0; l < 3; ++l)
		out += std::to_string(cell.TilesId[l]) + "/" + std::to_string(cell.getLayerOrientation(l)) + " ";
	bool is256 = false;
	uint8 quarter = 0;
	cell.getLargeTileInfo(is256, quarter);
	return out + (is256 ? "q" + std::to_string(quarter) : "small") + " n" + std::to_string(cell.getNoiseSubIndex());
}

class PaintStrokeZones : public CPaintSceneTest
{
protected:
	void SetUp() override
	{
		CPaintSceneTest::SetUp();
		// The order must follow the members of the struct below. The values are saved before the
		// assertion further down, because TearDown runs even when that fails and would otherwise
		// write zeros into the globals.
		saved = {brushSize, colorBrushSize, tileGroup, color1, opacity1, hardness1, currentDisplace};
		folder = std::filesystem::temp_directory_path() / ("kiv-paint-strokes-" + std::to_string(::getpid()));
		std::filesystem::remove_all(folder);
		std::filesystem::create_directories(folder);
		ASSERT_TRUE(writeExampleTileBank(folder.string()));
		// Turned and mirrored zones are converted through the bank the tile tools name.
		writeTileBankPath((folder / "example.bank").string());
		view.initRenderState();
		view.enableNoise(false);
		// The strokes are given this bank from memory while zone conversion reads the one on disk,
		// so both have to be the example bank.
		view.getTileBank() = makeExampleTileBank();
		resetIncompatibleBank();
	}
	void TearDown() override
	{
		brushSize = saved.brush;
		colorBrushSize = saved.colorBrush;
		tileGroup = saved.group;
		color1 = saved.color;
		opacity1 = saved.opacity;
		hardness1 = saved.hardness;
		currentDisplace = saved.displace;
		tree.clear();
		view.removeAllZones();
		std::filesystem::remove_all(folder);
		CPaintSceneTest::TearDown();
	}

	struct
	{
		sint brush, colorBrush, group;
		uint32 color;
		float opacity, hardness;
		sint displace;
	} saved{};
	std::filesystem::path folder;
	CTerrain view;
	PaintUndoStack undo;
	CPaintQuadTree tree;
};

TEST_F(PaintStrokeZones, EveryInstanceShowsWhatAFreshZoneOfItHolds)
{
	// Two patches of 4 x 4 tiles on a zone grid of 16; instances apart from each other, turned and mirrored, all
	// near enough to the view to be tessellated down to their tiles.
	CPaintPatches patches;
	// The quads share corners 1 and 2, the edge at x = 16, so a stroke near it can pass from one
	// patch to the other.
	patches.Corners = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}, {32, 0, 0}, {32, 16, 0}};
	patches.Quads = {{0, 1, 2, 3}, {1, 4, 5, 2}};
	patches.ExpU = patches.ExpV = 2;
	TPO *object = makePaintTerrain(patches);
	const struct
	{
		int rotation;
		bool symmetry;
	} instances[] = {{0, false}, {1, false}, {2, false}, {3, false}, {0, true}, {1, true}};
	std::vector<INode *> nodes;
	for (size_t j = 0; j < std::size(instances); ++j)
	{
		// Three instances a row: number 4 lands at (40, 32). A zone is 32 by 16, which leaves gaps
		// of 8 along x and 16 along y.
		INode *node = place(object, Point3(float(j % 3) * 40.f, float(j / 3) * 32.f, 0.f));
		CSceneExporter::writeAppDataInt(node, AppDataPaintZoneRotate, instances[j].rotation);
		CSceneExporter::writeAppDataInt(node, AppDataPaintZoneSymmetry, instances[j].symmetry ? 1 : 0);
		nodes.push_back(node);
	}
	// Only the first instance is being edited; the other five must be found by searching the scene
	// from its root.
	const std::vector<PaintContext> contexts = {contextOf(nodes[0])};
	std::vector<PaintedObject> objects = collectPaintedObjects(contexts, ip->GetRootNode());
	ASSERT_EQ(objects.size(), std::size(instances));
	for (size_t j = 0; j < objects.size(); ++j)
	{
		// The zone's number is its index in objects, by which findZone gets it back at the end.
		// The symmetrisation states stay with the painted object for the strokes to use.
		CTerrainZone zone;
		ASSERT_TRUE(object->tpatch->makeZone(objects[j].node, object->patch, zone, objects[j].symmetrisation, sint(j),
		                                     GridCell, 1.f));
		ASSERT_TRUE(view.insertZone(zone));
	}
	// This is the middle of the whole layout, which spans 112 by 48, at height 5.
	view.refineAllZones(CVector(56.f, 24.f, 5.f));
	std::vector<TPaintTileTable> tables;
	std::vector<BitArray> selections;
	tree.changeBase(paintQuadTreeBase());
	buildPaintTiles(objects, 0, tables, tree, selections);

	std::vector<EPM_PaintTile *> tiles;
	// Entries with a negative Mesh are left out, so each tile picked below can start a stroke.
	for (EPM_PaintTile &tile : tables[0])
		if (tile.Mesh >= 0)
			tiles.push_back(&tile);
	PaintTilePainter painter(&tables);
	VertexColorPainter colours(&view, &undo, &tables);
	PatchFiller filler(&view, &painter);
	const CTerrainTileBank &bank = view.getTileBank();
	// Both generators start from fixed seeds, so a failing sequence of strokes can be repeated.
	kvsrand(17);
	std::mt19937 random(4);
	auto pick = [&](int n) { return int(random() % uint(n)); };
	colorBrushSize = 10;
	// Each round draws one of five cases: tile strokes take two of them, and colour strokes,
	// colour fills and the last mixed case one each.
	for (int n = 0; n < 40; ++n)
	{
		EPM_PaintTile *tile = tiles[size_t(pick(int(tiles.size())))];
		switch (pick(5))
		{
		case 0:
		case 1:
		{
			brushSize = pick(2);
			tileGroup = pick(3);
			// The strokes note the patches they change in this set, and applyChanges brings them
			// into the view. Without that call the live zones would lag behind the object.
			ModifiedPatchSet changes(&view);
			const sint set = pick(3);
			const bool large = pick(4) == 0;
			painter.paintTileStroke(tile->tileIndex, 0, true, bank, set, objects, &view, &changes, large);
			// The second stroke continues on a neighbouring tile with the first-stroke flag off,
			// as in a drag. At the border of the terrain there may be no neighbour.
			if (EPM_PaintTile *next = tile->voisins[pick(4)])
				painter.paintTileStroke(next->tileIndex, next->Mesh, false, bank, set, objects, &view, &changes, large);
			changes.applyChanges();
			break;
		}
		case 2:
			color1 = uint32(random()) & 0xFFFFFF;
			// Opacity and hardness take the steps 0, 0.25, 0.5, 0.75 and 1, both ends included.
			opacity1 = float(pick(5)) * 0.25f;
			hardness1 = float(pick(5)) * 0.25f;
			colours.paintVertexColor(tile->tileIndex, 0, tile->centre, CVector(0.f, 0.f, 1.f), objects);
			break;
		case 3:
			// The last number runs from 0 to 256 inclusive, so both extremes can occur.
			filler.fillColor(0, tile->patch, objects, CRGBA(uint8(pick(256)), uint8(pick(256)), 9, 255), pick(257),
			                 colours);
			break;
		default:
			if (pick(2))
				filler.fillTile(0, tile->patch, objects, pick(4) - 1, pick(4), 0, pick(2) == 0, bank);
			else
			{
				currentDisplace = pick(16);
				ModifiedPatchSet changes(&view);
				painter.paintDisplaceStroke(tile->tileIndex, 0, bank, objects, &view, &changes);
				changes.applyChanges();
			}
			break;
		}
	}

	int painted = 0;
	for (size_t j = 0; j < objects.size(); ++j)
	{
		// Built from what the object now stores, with states of its own, so that nothing kept by
		// the live zone can leak into the comparison.
		CTerrainZone fresh;
		CZoneSymmetrisation states;
		ASSERT_TRUE(object->tpatch->makeZone(objects[j].node, object->patch, fresh, states, sint(j), GridCell, 1.f));
		const CTerrainZone *live = view.findZone(uint16(j));
		ASSERT_NE(live, nullptr);
		for (sint p = 0; p < 2; ++p)
		{
			const CTerrainPatch &shown = live->Patchs[size_t(p)];
			const CTerrainPatch &held = fresh.Patchs[size_t(p)];
			// Colours are compared for the mirrored instances too; only their tile cells are
			// skipped below.
			EXPECT_EQ(shown.TileColors, held.TileColors) << "instance " << j << " patch " << p;
			// A mirrored instance shows its cells through the states its zone had when the run began; a fresh zone
			// works them out again from the transitions painted since, and may turn a tile the other way.
			if (instances[j].symmetry)
				continue;
			for (int v = 0; v < 4; ++v)
				for (int u = 0; u < 4; ++u)
				{
					const size_t cell = size_t(u + v * 4);
					EXPECT_EQ(describe(shown.Tiles[cell]), describe(held.Tiles[cell]))
					    << "instance " << j << " patch " << p << " cell " << u << "," << v;
					painted += held.Tiles[cell].TilesId[1] != CPatchTileCell::NoTile ? 1 : 0;
				}
		}
	}
	// Two sets of untouched cells would also be equal. More than 10 of the 128 compared cells must
	// have a second layer, so the comparison has covered real transitions.
	EXPECT_GT(painted, 10) << "transitions were painted";
}

} // namespace
} // namespace KVTEST
