#include "tools/3d/plugin_max/kiv_patch_paint/paint_mouse.h"

#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "tests/tools/kiv_patch_paint/paint_model_fixture.h"
#include "tests/tools/kiv_patch_paint/paint_view_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

namespace KVTEST
{
namespace
{

using namespace KV3D;

constexpr uint32 KeyZ = 90, KeyE = 69;

/// A tile descriptor of one layer with a displacement.
CPatchTileDesc tileDesc(uint16 tile, sint displace)
{
	CPatchTileDesc desc;
	desc.LayerCount = 1;
	desc.Layers[0].Tile = tile;
	desc.Layers[0].Rotate = 0;
	desc.setCase(0);
	desc.setDisplaceIndex(displace);
	return desc;
}

/// One painted object of one patch of 2 x 2 tiles with its preview zone (id 0), and the listener over them.
class PaintingListener : public testing::Test
{
protected:
	void SetUp() override
	{
		PaintBank.clear();
		PaintBank._TileVector.resize(40);
		PaintBank._TileSetVector.resize(3);
		PaintBank.rebuildTileXRef();
		PainterResources = new PaintResources(PaintBank, nullptr);
		record.setUIPatchCount(1);
		record.getUIPatch(0).setTileSize(1, 1);
		PaintedObject object;
		object.tpatch = &record;
		objects.push_back(object);
		terrain.initRenderState();
		terrain.getTileBank() = PaintBank;
		ASSERT_TRUE(terrain.insertZone(*patchRowZone(0, 1)));
	}
	void TearDown() override
	{
		terrain.removeAllZones();
		delete PainterResources;
		PainterResources = nullptr;
		PaintTileSets.clear();
		PaintBank.clear();
	}

	PaintUndoStack &stack() { return *PainterResources->undoStack; }
	void click(float x, float y, uint32 buttons)
	{
		listener.onEvent(CEventMouseDown(x, y, buttons, nullptr));
		listener.onEvent(CEventMouseUp(x, y, buttons, nullptr));
	}
	/// A stroke that wrote desc over tile 1 of the object, as the painting operations record it.
	void paintStroke(const CPatchTileDesc &desc)
	{
		setTile(0, 1, desc, objects, &terrain, nullptr, nullptr, true, true);
		stack().pushStep();
	}
	CPatchTileDesc stored() { return record.tileDescAt(1); }
	const CPatchTileCell &previewCell() const { return (*terrain.findZone(0)->patchTiles(0))[1]; }

	CPainterStateGuard state;
	CTiledPatchMesh record;
	std::vector<PaintedObject> objects;
	CTerrain terrain;
	EPM_PaintMouseProc proc{nullptr, nullptr};
	VertexColorPainter brush{&terrain, nullptr, &proc.tiles};
	MouseListener listener{nullptr, nullptr, CViewportRect(), nullptr, &proc, &terrain,
	                       nullptr, nullptr, &objects,        0,       &brush};
};

TEST_F(PaintingListener, TheChooserSetsTheTileSetOrTheDisplacementUnderTheClick)
{
	paintSubMode = PaintSubModeSelect;
	PaintTileSets = {2, 0};
	paintMode = PaintModeTile;
	const float row0 = 0.05f;
	const struct
	{
		float x, y;
		sint tileSet, displaceSet;
	} cases[] = {
	    {0.13f, row0, 2, 2},
	    // Cell 0 clears the painted tile set and keeps the displacement one.
	    {0.01f, row0, -1, 2},
	    {0.26f, row0, 0, 0},
	    // Cell 3 is within the bank's three sets but beyond the two listed.
	    {0.38f, row0, -1, -1},
	};
	for (const auto &c : cases)
	{
		listener.onEvent(CEventMouseDown(c.x, c.y, LeftButton, nullptr));
		EXPECT_EQ(currentTileSet, c.tileSet) << c.x;
		EXPECT_EQ(displaceTileSet, c.displaceSet) << c.x;
	}
	// Beyond the bank's sets nothing changes.
	currentTileSet = displaceTileSet = 1;
	listener.onEvent(CEventMouseDown(0.51f, row0, LeftButton, nullptr));
	EXPECT_EQ(currentTileSet, 1);
	EXPECT_EQ(displaceTileSet, 1);

	paintMode = PaintModeDisplace;
	click(0.13f, 0.2f, LeftButton);
	EXPECT_EQ(currentDisplace, 9);
	click(0.6f, 0.4f, LeftButton);
	EXPECT_EQ(currentDisplace, 9);
	paintMode = PaintModeColor;
	click(0.01f, 0.05f, LeftButton);
	EXPECT_EQ(currentDisplace, 9);
	EXPECT_EQ(currentTileSet, 1);
	// Nothing else is handled while the chooser is up: no step is made.
	EXPECT_EQ(stack().UndoCount, 0u);
}

TEST_F(PaintingListener, ClosingTheWindowEndsTheRun)
{
	EXPECT_EQ(listener.running, 1);
	listener.onEvent(CEventDestroyWindow(nullptr));
	EXPECT_EQ(listener.running, 0);
}

TEST_F(PaintingListener, ReleasingTheLeftButtonMakesAStepAndHidesTheTileState)
{
	paintSubMode = PaintSubModeNone;
	paintShowTileState = true;
	paintStrokeActive = true;
	listener.onEvent(CEventMouseUp(0.5f, 0.5f, RightButton, nullptr));
	EXPECT_EQ(stack().UndoCount, 0u);
	listener.onEvent(CEventMouseUp(0.5f, 0.5f, LeftButton, nullptr));
	EXPECT_EQ(stack().UndoCount, 1u);
	EXPECT_FALSE(paintShowTileState);
	EXPECT_FALSE(paintStrokeActive);
}

TEST_F(PaintingListener, UndoAndRedoRestoreTilesWithTheirDisplacement)
{
	paintStroke(tileDesc(5, 1));
	paintStroke(tileDesc(7, 3));
	ASSERT_EQ(stored().Layers[0].Tile, 7);

	pressKey(listener, KeyZ, CtrlButton);
	EXPECT_EQ(stored().Layers[0].Tile, 5);
	EXPECT_EQ(stored().getDisplaceIndex(), 1);
	EXPECT_EQ(previewCell().TilesId[0], 5);
	EXPECT_EQ(previewCell().getNoiseSubIndex(), 1);

	// Only Ctrl alone, and only the first press, undo.
	pressKey(listener, KeyZ, CtrlButton | ShiftButton);
	pressKey(listener, KeyZ, CtrlButton, false);
	pressKey(listener, KeyZ, 0);
	EXPECT_EQ(stored().Layers[0].Tile, 5);

	pressKey(listener, KeyZ, CtrlButton);
	EXPECT_EQ(stored().LayerCount, 0);
	EXPECT_EQ(stored().getDisplaceIndex(), 0);
	EXPECT_EQ(previewCell().TilesId[0], CPatchTileCell::NoTile);

	pressKey(listener, KeyE, CtrlButton);
	pressKey(listener, KeyE, CtrlButton);
	EXPECT_EQ(stored().Layers[0].Tile, 7);
	EXPECT_EQ(stored().getDisplaceIndex(), 3);
	EXPECT_EQ(previewCell().TilesId[0], 7);
	EXPECT_EQ(previewCell().getNoiseSubIndex(), 3);
	// Writing back recorded nothing new.
	EXPECT_TRUE(stack().Pending.empty());
}

TEST_F(PaintingListener, TheRightButtonCancelsTheStrokeUnderWay)
{
	paintSubMode = PaintSubModeNone;
	paintStroke(tileDesc(5, 2));
	setTile(0, 1, tileDesc(9, 4), objects, &terrain, nullptr, nullptr, true, true);
	paintStrokeActive = true;
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, RightButton, nullptr));
	EXPECT_FALSE(paintStrokeActive);
	EXPECT_EQ(stored().Layers[0].Tile, 5);
	EXPECT_EQ(stored().getDisplaceIndex(), 2);
	EXPECT_EQ(stack().UndoCount, 1u);
	EXPECT_EQ(stack().RedoCount, 1u);

	// With a modifier key held the stroke goes on.
	setTile(0, 1, tileDesc(9, 4), objects, &terrain, nullptr, nullptr, true, true);
	paintStrokeActive = true;
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, RightButton | ShiftButton, nullptr));
	EXPECT_TRUE(paintStrokeActive);
	EXPECT_EQ(stored().Layers[0].Tile, 9);
}

/// A patch of 4 x 4 tiles of 2.5 under a camera that looks straight down on (3.3, 6.1), in tile 18 of the
/// patch; a bank of one tile set with one tile, and a terrain without zones (no preview).
class PaintingClicks : public CPaintSceneTest
{
protected:
	void SetUp() override
	{
		CPaintSceneTest::SetUp();
		PaintBank.clear();
		PaintBank._TileVector.resize(1);
		PaintBank._TileVector[0]._Flags = 0;
		PaintBank._TileSetVector.resize(1);
		PaintBank._TileSetVector[0]._Tile128 = {0};
		PaintBank.rebuildTileXRef();
		PainterResources = new PaintResources(PaintBank, nullptr);
		terrain.getTileBank() = PaintBank;

		node = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 2)));
		objects = collectPaintedObjects(std::vector<PaintContext>{contextOf(node)}, ip->GetRootNode());
		proc.quadTree.changeBase(paintQuadTreeBase());
		buildPaintTiles(objects, 0, proc.tiles, proc.quadTree, proc.savedSelections);

		camera.setTransformMode(ITransformable::DirectMatrix);
		CMatrix view;
		view.setRotationAxes(CVector(1.f, 0.f, 0.f), CVector(0.f, 0.f, -1.f), CVector(0.f, 1.f, 0.f));
		view.setTranslation(CVector(3.3f, 6.1f, 40.f));
		camera.setMatrix(view);
		camera.setFieldOfView(1.3f, 1.33f, 0.1f, 1000.f);

		paintSubMode = PaintSubModeNone;
		paintMode = PaintModeTile;
		currentTileSet = 0;
		tile256 = false;
		brushSize = 0;
		lockBorders = false;
	}
	void TearDown() override
	{
		delete PainterResources;
		PainterResources = nullptr;
		PaintBank.clear();
		CPaintSceneTest::TearDown();
	}

	/// The tile id on layer 0 of tile (u, v) of the patch, -1 for an empty tile.
	sint tileAt(sint u, sint v)
	{
		const CPatchTileDesc &desc = objects[0].tpatch->tileDescAt(v * 16 + u);
		return desc.LayerCount ? desc.Layers[0].Tile : -1;
	}
	sint paintedTiles()
	{
		sint count = 0;
		for (sint v = 0; v < 4; ++v)
			for (sint u = 0; u < 4; ++u)
				count += tileAt(u, v) != -1;
		return count;
	}

	CPainterStateGuard state;
	INode *node = nullptr;
	std::vector<PaintedObject> objects;
	CTerrain terrain;
	EPM_PaintMouseProc proc{nullptr, nullptr};
	CCamera camera;
	CEvent3dMouseListener mouse3d;
	VertexColorPainter brush{&terrain, nullptr, &proc.tiles};
	MouseListener listener{nullptr, &camera,  CViewportRect(), nullptr, &proc, &terrain,
	                       nullptr, &mouse3d, &objects,        0,       &brush};
};

TEST_F(PaintingClicks, AClickPaintsTheTileUnderTheCursorAndADragGoesOn)
{
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, LeftButton, nullptr));
	EXPECT_EQ(tileAt(2, 1), 0);
	EXPECT_EQ(paintedTiles(), 1);
	EXPECT_TRUE(paintStrokeActive);
	EXPECT_NEAR((mouse3d.getPivot() - CVector(3.3f, 6.1f, 0.f)).norm(), 0.f, 1e-3f);

	// A move within the same tile paints nothing more; one to the next tile paints it.
	const sint records = sint(PainterResources->undoStack->Pending.size());
	listener.onEvent(CEventMouseMove(0.501f, 0.5f, LeftButton, nullptr));
	EXPECT_EQ(sint(PainterResources->undoStack->Pending.size()), records);
	// The frustum is 1.3 wide at 0.1, so 52 units across at the patch: 0.05 of the window is 2.6 units.
	listener.onEvent(CEventMouseMove(0.55f, 0.5f, LeftButton, nullptr));
	EXPECT_EQ(paintedTiles(), 2);
	EXPECT_EQ(tileAt(2, 2), 0);
	// Without the button held a move paints nothing.
	listener.onEvent(CEventMouseMove(0.45f, 0.5f, 0, nullptr));
	EXPECT_EQ(paintedTiles(), 2);

	listener.onEvent(CEventMouseUp(0.55f, 0.5f, LeftButton, nullptr));
	EXPECT_FALSE(paintStrokeActive);
	EXPECT_EQ(PainterResources->undoStack->UndoCount, 1u);
	pressKey(listener, KeyZ, CtrlButton);
	EXPECT_EQ(paintedTiles(), 0);
	pressKey(listener, KeyE, CtrlButton);
	EXPECT_EQ(paintedTiles(), 2);
}

TEST_F(PaintingClicks, AnUnselectedPatchIsSkippedButTheStrokeStarts)
{
	objects[0].mesh->selLevel = PATCH_PATCH;
	objects[0].mesh->patchSel.ClearAll();
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, LeftButton, nullptr));
	EXPECT_EQ(paintedTiles(), 0);
	EXPECT_TRUE(paintStrokeActive);
	listener.onEvent(CEventMouseUp(0.5f, 0.5f, LeftButton, nullptr));
	objects[0].mesh->patchSel.Set(0);
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, LeftButton, nullptr));
	EXPECT_EQ(paintedTiles(), 1);
}

TEST_F(PaintingClicks, OtherSubModesAndButtonsPaintNothing)
{
	paintSubMode = PaintSubModeGetState;
	paintShowTileState = false;
	paintTileState = 7;
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, LeftButton, nullptr));
	EXPECT_TRUE(paintShowTileState);
	EXPECT_EQ(paintTileState, 0);
	EXPECT_FALSE(paintStrokeActive);
	// The pivot stays for a state query.
	EXPECT_EQ(mouse3d.getPivot(), CVector(0.f, 0.f, 0.f));

	paintSubMode = PaintSubModeNone;
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, LeftButton | CtrlButton, nullptr));
	listener.onEvent(CEventMouseDown(0.5f, 0.5f, RightButton, nullptr));
	// A miss beside the patch.
	listener.onEvent(CEventMouseDown(0.99f, 0.5f, LeftButton, nullptr));
	EXPECT_EQ(paintedTiles(), 0);
	EXPECT_FALSE(paintStrokeActive);
}

TEST_F(PaintingClicks, FillClicksWorkOnTheHitPatchWithTheCurrentBrush)
{
	const auto click = [this](float x, float y)
	{
		listener.onEvent(CEventMouseDown(x, y, LeftButton, nullptr));
		listener.onEvent(CEventMouseUp(x, y, LeftButton, nullptr));
	};
	// A tile fill covers the whole hit patch at once and starts no stroke, but the camera turns about the click.
	paintSubMode = PaintSubModeFill;
	fillRotation = 0;
	tileGroup = 0;
	click(0.5f, 0.5f);
	EXPECT_EQ(paintedTiles(), 16);
	EXPECT_FALSE(paintStrokeActive);
	EXPECT_NEAR((mouse3d.getPivot() - CVector(3.3f, 6.1f, 0.f)).norm(), 0.f, 1e-3f);
	pressKey(listener, KeyZ, CtrlButton);
	EXPECT_EQ(paintedTiles(), 0);

	// A colour fill paints color1 at opacity1 (0 leaves the colours, 1 puts the colour whole), never color2.
	paintMode = PaintModeColor;
	color1 = 0x1E140A;
	color2 = 0x332211;
	const CUIPatch &patch = objects[0].tpatch->getUIPatch(0);
	const auto colours = [&patch] { return std::vector<uint32>(patch.Colors, patch.Colors + patch.getColorSize()); };
	const std::vector<uint32> before = colours();
	ASSERT_EQ(before.size(), 25u);
	opacity1 = 0.f;
	click(0.5f, 0.5f);
	EXPECT_EQ(colours(), before);
	opacity1 = 1.f;
	click(0.5f, 0.5f);
	EXPECT_EQ(colours(), std::vector<uint32>(25, 0xFF0A141Eu));
}

} // namespace
} // namespace KVTEST
