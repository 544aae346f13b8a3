/*
 * Feeds held keys to the painter's key handling, one simulated frame at a time, and checks the
 * settings, terrain, cursor and camera that come out. The settings live outside the fixture as
 * globals, so values one frame leaves behind are seen by the next. PainterFrame calls the key
 * handler alone; PainterFrameLoop adds a scene with a camera and a landscape and runs the whole
 * paintFrame under a clock that the test moves by hand. The camera motion is also tested by
 * itself, from a key set and a time step.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"

#include "kiv/3d/landscape/landscape_model.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "kiv/3d/scene/scene.h"
#include "platform/windows/clock.h"
#include "platform/windows/resources.h"
#include "platform/windows/scripted_user.h"
#include "tests/support/recording_driver.h"
#include "tests/tools/kiv_patch_paint/paint_view_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#include <cmath>
#include <initializer_list>

namespace KVTEST
{
namespace
{

using namespace KV3D;

// Windows virtual-key codes; a letter or digit has the code of its ASCII character, so KeyP is
// 0x50 and Key1 is 0x31.
constexpr uint32 Space = 0x20, KeyP = 0x50, KeyI = 0x49, F5 = 0x74, F6 = 0x75, F7 = 0x76, F8 = 0x77;
constexpr uint32 F1 = 0x70, F2 = 0x71, F3 = 0x72, Insert = 0x2D, Delete = 0x2E, Home = 0x24, End = 0x23;
constexpr uint32 KeyF = 0x46, KeyV = 0x56, KeyX = 0x58, KeyQ = 0x51, KeyL = 0x4C, KeyW = 0x57, KeyC = 0x43;
constexpr uint32 KeyA = 0x41, F11 = 0x7A, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Key1 = 0x31;

class PainterFrame : public testing::Test
{
protected:
	PainterFrame()
	{
		params.meshes = &objects;
		terrain.initRenderState();
	}

	/// Holds the keys down for one frame's key handling, then lets them go.
	void frameWith(std::initializer_list<uint32> held)
	{
		// All keys go down before the single handler call, so a test sees how keys held together
		// combine.
		for (uint32 key : held)
			pressKey(keys, key);
		handlePainterKeys(keys, terrain, params, driver, brush);
		for (uint32 key : held)
			releaseKey(keys, key);
	}
	void pressTimes(uint32 key, int times)
	{
		for (int i = 0; i < times; ++i)
			frameWith({key});
	}

	CPainterStateGuard state;
	CEventListenerAsync keys;
	CTerrain terrain;
	std::vector<PaintedObject> objects;
	EPM_PaintParams params;
	CRecordingDriver driver;
	VertexColorPainter brush{nullptr, nullptr, nullptr};
};

TEST_F(PainterFrame, TheLastHeldSubModeKeyWinsAndFillsComeLast)
{
	// The sub-modes rank select, pick, get state, fill: KeyI, though pressed last, loses to the
	// fill keys. F6, F7 and F8 fill with rotations 1, 2 and 3; with F5 and F8 both held the later
	// key wins and leaves 3.
	const struct
	{
		std::initializer_list<uint32> held;
		sint subMode, rotation;
	} cases[] = {
	    {{}, PaintSubModeNone, 0},
	    {{Space}, PaintSubModeSelect, 0},
	    {{Space, KeyP}, PaintSubModePick, 0},
	    {{KeyP, KeyI}, PaintSubModeGetState, 0},
	    {{Space, F7}, PaintSubModeFill, 2},
	    {{F5, F8, KeyI}, PaintSubModeFill, 3},
	    {{F6}, PaintSubModeFill, 1},
	};
	for (const auto &c : cases)
	{
		fillRotation = 0;
		frameWith(c.held);
		EXPECT_EQ(paintSubMode, c.subMode) << c.held.size();
		EXPECT_EQ(fillRotation, c.rotation) << c.held.size();
	}
}

TEST_F(PainterFrame, PushedKeysStepTheSettingsWithinTheirRanges)
{
	paintMode = PaintModeTile;
	// Groups run from 0 to 12 and wrap: F steps 12 up to 0 and V steps 0 back down to 12.
	tileGroup = 12;
	frameWith({KeyF});
	EXPECT_EQ(tileGroup, 0);
	frameWith({KeyV});
	EXPECT_EQ(tileGroup, 12);

	opacity1 = 0.9f;
	frameWith({Home});
	EXPECT_EQ(opacity1, 1.f);
	opacity1 = 0.1f;
	frameWith({End});
	EXPECT_EQ(opacity1, 0.f);
	hardness1 = 0.5f;
	// 0x21 and 0x22 are Page Up and Page Down. A step is 0.2: 0.5 goes up to 0.7, then two steps
	// down give 0.3.
	frameWith({0x21});
	EXPECT_NEAR(hardness1, 0.7f, 1e-6f);
	frameWith({0x22});
	frameWith({0x22});
	EXPECT_NEAR(hardness1, 0.3f, 1e-6f);

	// The tile and colour brush sizes are apart, each within its own range.
	brushSize = 0;
	colorBrushSize = 0;
	// Five pushes from 0 end at 2, the top of the tile range; in colour mode twelve pushes end at
	// 10.
	pressTimes(Insert, 5);
	EXPECT_EQ(brushSize, 2);
	frameWith({F2});
	EXPECT_EQ(paintMode, PaintModeColor);
	pressTimes(Insert, 12);
	EXPECT_EQ(colorBrushSize, 10);
	EXPECT_EQ(brushSize, 2);
	pressTimes(Delete, 3);
	EXPECT_EQ(colorBrushSize, 7);
	// F3 leaves colour mode, so Delete works on the tile size again: four pushes from 2 stop at 0
	// and the colour size stays 7.
	frameWith({F3});
	pressTimes(Delete, 4);
	EXPECT_EQ(brushSize, 0);
	EXPECT_EQ(colorBrushSize, 7);

	const bool size = tile256, locked = lockBorders;
	frameWith({KeyW, KeyL});
	EXPECT_EQ(tile256, !size);
	EXPECT_EQ(lockBorders, !locked);
	// vimble is no toggle: it is true only in a frame where F11 is held.
	frameWith({F11});
	EXPECT_TRUE(vimble);
	frameWith({});
	EXPECT_FALSE(vimble);
}

TEST_F(PainterFrame, ColoursSwapOnlyInColourMode)
{
	color1 = 0x0000FF, color2 = 0x00FF00;
	opacity1 = 0.4f, opacity2 = 0.6f, hardness1 = 0.2f, hardness2 = 0.8f;
	paintMode = PaintModeTile;
	frameWith({KeyX});
	EXPECT_EQ(color1, 0x0000FFu);
	EXPECT_EQ(opacity1, 0.4f);
	// A push in another mode is not kept for later.
	frameWith({F2});
	EXPECT_EQ(color1, 0x0000FFu);
	frameWith({KeyX});
	EXPECT_EQ(color1, 0x00FF00u);
	EXPECT_EQ(color2, 0x0000FFu);
	EXPECT_EQ(opacity1, 0.6f);
	EXPECT_EQ(hardness1, 0.8f);
	EXPECT_EQ(hardness2, 0.2f);
}

TEST_F(PainterFrame, TheBrushImageModeNeedsAnImage)
{
	brush.brushMode = false;
	frameWith({KeyQ});
	EXPECT_FALSE(brush.brushMode);
	brush.brushImage.resizeBuffer(4, 4, CBitmap::RGBA);
	frameWith({KeyQ});
	EXPECT_TRUE(brush.brushMode);
	frameWith({KeyQ});
	EXPECT_FALSE(brush.brushMode);
}

TEST_F(PainterFrame, ARebindActionAnswersToItsNewKeyOnly)
{
	constexpr uint32 KeyJ = 0x4A;
	// The handler looks the key up by action in this table, so changing the entry moves pick from
	// P to J at once and P then does nothing.
	PainterKeys[KeyPick] = int(KeyJ);
	frameWith({KeyP});
	EXPECT_EQ(paintSubMode, PaintSubModeNone);
	frameWith({KeyJ});
	EXPECT_EQ(paintSubMode, PaintSubModePick);
}

TEST_F(PainterFrame, ArrowsShowOnEveryTileAndGoBackToThePaintersBank)
{
	PaintBank.clear();
	PaintBank._TileVector.resize(3);
	PaintBank._TileVector[1]._Flags = 0x10;
	PaintBank._TileVector[1]._BitmapName[CBankTile::Additive] = "glow.tga";
	// Assigns a copy through the returned reference, so arrows put in the terrain's bank leave
	// PaintBank with the names needed to restore it.
	terrain.getTileBank() = PaintBank;
	// Two painted objects, of which only the first has a zone.
	objects.resize(2);
	ASSERT_TRUE(terrain.insertZone(*patchRowZone(0, 2)));

	showArrows = false;
	frameWith({KeyC});
	EXPECT_TRUE(showArrows);
	for (const CBankTile &tile : terrain.getTileBank()._TileVector)
	{
		EXPECT_EQ(tile._BitmapName[CBankTile::Additive], "arrow.tga");
		EXPECT_FALSE(tile.isFree());
	}
	EXPECT_EQ(PaintBank._TileVector[1]._BitmapName[CBankTile::Additive], "glow.tga");

	frameWith({KeyC});
	EXPECT_FALSE(showArrows);
	EXPECT_EQ(terrain.getTileBank()._TileVector[1]._BitmapName[CBankTile::Additive], "glow.tga");
	EXPECT_TRUE(terrain.getTileBank()._TileVector[0].isFree());
	EXPECT_EQ(terrain.getTileBank()._TileVector[1]._Flags, 0x10u);
	// The tiles of the zone are left as they were.
	EXPECT_EQ((*terrain.findZone(0)->patchTiles(1))[0].TilesId[0], 11);
	terrain.removeAllZones();
	PaintBank.clear();
}

TEST_F(PainterFrame, AutomaticLightingReachesTheTerrainAndSkipsObjectsWithoutZone)
{
	objects.resize(3);
	ASSERT_TRUE(terrain.insertZone(*patchRowZone(1, 1)));
	automaticLighting = false;
	frameWith({KeyA});
	EXPECT_TRUE(automaticLighting);
	EXPECT_TRUE(terrain.LightFromSun);
	frameWith({KeyA});
	EXPECT_FALSE(terrain.LightFromSun);
	terrain.removeAllZones();
}

TEST_F(PainterFrame, SelectChoosesTheBrushColourInColourModeOnlyAndBTheBackground)
{
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	user.reset();
	// Reads the transcript anew at each call, so it lists every chooser opened since the reset;
	// rfind from position 0 matches only a line's start.
	const auto choosers = [&]
	{
		std::vector<std::string> opened;
		for (const std::string &line : user.transcript())
			if (line.rfind("colour chooser (", 0) == 0)
				opened.push_back(line);
		return opened;
	};
	color1 = RGB(1, 2, 3);
	background = RGB(4, 5, 6);
	constexpr uint32 KeyB = 0x42;
	paintMode = PaintModeTile;
	frameWith({Space});
	EXPECT_TRUE(choosers().empty());
	// Two cancels are queued ahead, one for the brush colour chooser opened by Space and one for
	// the background chooser opened by B.
	user.cancelColour();
	user.cancelColour();
	frameWith({F2});
	frameWith({Space});
	frameWith({KeyB});
	EXPECT_EQ(choosers(), (std::vector<std::string>{"colour chooser (1 2 3)", "colour chooser (4 5 6)"}));
	EXPECT_EQ(color1, RGB(1, 2, 3)) << "a cancelled dialog changes nothing";
	EXPECT_EQ(background, RGB(4, 5, 6));
	user.reset();
}

TEST_F(PainterFrame, TheCursorShowsTheSubModeElseTheVimbleKey)
{
	CTerrainTileBank bank;
	PaintResources resources(bank, nullptr);
	PainterResources = &resources;
	const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
	// A sub-mode's own cursor goes before the F11 cursor. Select has none, so Space with F11 shows
	// the vimble cursor and Space alone the arrow.
	const struct
	{
		std::initializer_list<uint32> held;
		HCURSOR cursor;
	} cases[] = {
	    {{}, arrow},
	    {{Space}, arrow},
	    {{F11}, resources.vimbleCursor},
	    {{KeyP, F11}, resources.pickCursor},
	    {{F6, F11}, resources.fillCursor},
	    {{KeyI, F11}, resources.getStateCursor},
	    {{Space, F11}, resources.vimbleCursor},
	};
	for (const auto &c : cases)
	{
		frameWith(c.held);
		EXPECT_EQ(GetCursor(), c.cursor) << c.held.size();
	}
	// The global would otherwise point at a local that is gone when the test returns.
	PainterResources = nullptr;
}

TEST(PainterCamera, ArrowsTurnAndWalkAndZoomKeysMoveAlongTheView)
{
	CPainterStateGuard state;
	ZoomSpeed = 300.f;
	// 80 degrees in radians, the turn made in one second; Left is positive, so half a second gives
	// 40 degrees.
	const float turn = 1.3962634f;
	// Walking covers 8.33 units a second and zooming ZoomSpeed units: 300 times 0.1 seconds is 30.
	// Opposite keys cancel out; 0x32 is the 2 key.
	const struct
	{
		std::initializer_list<uint32> held;
		float dt, angle;
		CVector move;
	} cases[] = {
	    {{}, 1.f, 0.f, CVector(0.f, 0.f, 0.f)},
	    {{Up}, 1.f, 0.f, CVector(0.f, 8.33f, 0.f)},
	    {{Down}, 0.5f, 0.f, CVector(0.f, -4.165f, 0.f)},
	    {{Left}, 0.5f, 0.5f * turn, CVector(0.f, 0.f, 0.f)},
	    {{Right}, 1.f, -turn, CVector(0.f, 0.f, 0.f)},
	    {{Left, Right, Up}, 1.f, 0.f, CVector(0.f, 8.33f, 0.f)},
	    // The walk follows the turn of the same frame.
	    {{Left, Up}, 1.f, turn, CVector(-8.33f * std::sin(turn), 8.33f * std::cos(turn), 0.f)},
	    {{Key1}, 0.1f, 0.f, CVector(0.f, 30.f, 0.f)},
	    {{Key1, 0x32}, 1.f, 0.f, CVector(0.f, 0.f, 0.f)},
	    {{0x32}, 1.f, 0.f, CVector(0.f, -300.f, 0.f)},
	};
	for (const auto &c : cases)
	{
		CEventListenerAsync keys;
		for (uint32 key : c.held)
			pressKey(keys, key);
		const CMatrix motion = cameraMotion(keys, c.dt);
		EXPECT_NEAR((motion.getPos() - c.move).norm(), 0.f, 1e-3f) << c.held.size() << " " << c.dt;
		const CVector j = motion.getAxisJ();
		EXPECT_NEAR(j.x, -std::sin(c.angle), 1e-5f);
		EXPECT_NEAR(j.y, std::cos(c.angle), 1e-5f);
		EXPECT_NEAR(j.z, 0.f, 1e-6f);
	}
}

class PainterFrameLoop : public PainterFrame
{
protected:
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	PainterFrameLoop()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		scene.createRootCluster();
		scene.setDriver(&driver);
		camera = static_cast<CCamera *>(scene.createModel(CameraId));
		camera->setTransformMode(ITransformable::DirectMatrix);
		camera->setFrustumSize(1, 1, 0.1f, 1000);
		scene.setCam(camera);
		landscape = static_cast<CLandscapeModel *>(scene.createModel(LandscapeModelId));
		mouse.setViewMatrix(CMatrix::Identity);
	}
	// Runs before the members and the base fixture's driver are destroyed, so the scene is
	// released while the driver set on it still exists.
	~PainterFrameLoop() override { scene.release(); }

	void frame() { paintFrame(scene, keys, mouse, *landscape, driver, params, brush); }

	CScene scene;
	CCamera *camera = nullptr;
	CLandscapeModel *landscape = nullptr;
	CEvent3dMouseListener mouse;
};

TEST_F(PainterFrameLoop, TheFirstFrameAfterTheChooserStepsOverTheWholeTimeItWasHeld)
{
	KVWIN::CClockHold clock;
	frame();
	EXPECT_EQ(mouse.getViewMatrix().getPos(), CVector(0.f, 0.f, 0.f));
	EXPECT_TRUE(landscape->_AdditiveEnabled);

	// Two seconds in the chooser with Up held: nothing moves.
	pressKey(keys, Space);
	pressKey(keys, Up);
	clock.advanceSeconds(1.0);
	frame();
	clock.advanceSeconds(1.0);
	frame();
	EXPECT_EQ(paintSubMode, PaintSubModeSelect);
	EXPECT_EQ(mouse.getViewMatrix().getPos(), CVector(0.f, 0.f, 0.f));

	releaseKey(keys, Space);
	// The clock has not moved since the last frame, yet the view jumps: the step runs from the
	// first frame, and 2 seconds times 8.33 is 16.66.
	frame();
	EXPECT_NEAR((mouse.getViewMatrix().getPos() - CVector(0.f, 16.66f, 0.f)).norm(), 0.f, 1e-3f);
	EXPECT_EQ(camera->getMatrix().getPos(), mouse.getViewMatrix().getPos());

	clock.advanceSeconds(0.5);
	frame();
	EXPECT_NEAR(mouse.getViewMatrix().getPos().y, 16.66f + 4.165f, 1e-3f);
}

TEST_F(PainterFrameLoop, TheViewClearsToTheBackgroundAndMovesInTheCamerasOwnFrame)
{
	KVWIN::CClockHold clock;
	// A Windows colour value keeps red in its low byte: 0x00302010 is red 0x10, green 0x20, blue
	// 0x30.
	background = 0x00302010;
	// The camera turned a quarter about z: its forward axis J is -x.
	CMatrix view;
	view.setRotationEuler(CVector(0.f, 0.f, 1.5707963f), CMatrix::ZXY);
	mouse.setViewMatrix(view);
	frame();
	EXPECT_EQ(driver.ClearColor, CRGBA(0x10, 0x20, 0x30, 255));
	pressKey(keys, Up);
	clock.advanceSeconds(1.0);
	frame();
	releaseKey(keys, Up);
	EXPECT_NEAR((mouse.getViewMatrix().getPos() - CVector(-8.33f, 0.f, 0.f)).norm(), 0.f, 1e-4f);
	EXPECT_NEAR((mouse.getViewMatrix().getAxisJ() - CVector(-1.f, 0.f, 0.f)).norm(), 0.f, 1e-6f);
}

TEST_F(PainterFrameLoop, ShortFramesStillMoveAfterDaysAndAcrossTheClocksWrap)
{
	constexpr std::int64_t Millisecond = 1000000;
	// After three days a float count of milliseconds moves in steps of 16 and could not hold a 10
	// ms frame. The second start is 5 ms short of 2^32, so the frame crosses the wrap of a 32-bit
	// millisecond counter.
	const std::int64_t starts[] = {3ll * 24 * 3600 * 1000 * Millisecond, ((1ll << 32) - 5) * Millisecond};
	for (const std::int64_t start : starts)
	{
		KVWIN::CClockHold clock(start);
		mouse.setViewMatrix(CMatrix::Identity);
		frame();
		pressKey(keys, Up);
		clock.advanceNanoseconds(10 * Millisecond);
		frame();
		releaseKey(keys, Up);
		EXPECT_NEAR(mouse.getViewMatrix().getPos().y, 0.0833f, 1e-5f) << start;
	}
}

TEST_F(PainterFrameLoop, ARefineRequestIsTakenOnce)
{
	KVWIN::CClockHold clock;
	landscape->Landscape._RefineNeeded = true;
	frame();
	EXPECT_FALSE(landscape->Landscape._RefineNeeded);
}

} // namespace
} // namespace KVTEST
