#include "kiv/3d/kivu.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"
#include "kiv/misc/events.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/log.h"
#include "platform/max/primitives.h"
#include "platform/windows/module.h"
#include "platform/windows/registry.h"
#include "tests/support/tile_bank_generator.h"
#include "tests/tools/kiv_patch_paint/paint_scene_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace KV3D;
using KVTEST::makePaintTerrain;
using KVTEST::tileOf;

namespace
{

namespace fs = std::filesystem;

uint16 tileAt(CTiledPatchMesh &tpatch, sint tile)
{
	const CPatchTileDesc &desc = tpatch.tileDescAt(tile);
	return desc.LayerCount ? desc.Layers[0].Tile : uint16(0xFFFF);
}

sint countLines(const std::string &text)
{
	const auto &lines = KVWIN::CScriptedUser::instance().transcript();
	return sint(std::count_if(lines.begin(), lines.end(),
	                          [&](const std::string &line) { return line.find(text) != std::string::npos; }));
}

/// The example bank in a folder of its own, named by the tile tools' registry values; the painter's window looks
/// straight down on the patches from 50 units above (6.25, 6.25), the middle of tile (2, 2) of the first patch.
class PaintRun : public KVTEST::PaintScene
{
protected:
	void SetUp() override
	{
		PaintScene::SetUp();
		folder = fs::temp_directory_path() / ("kiv-paint-run-" + std::to_string(::getpid()));
		fs::create_directories(folder);
		ASSERT_TRUE(KVTEST::writeExampleTileBank(folder.string()));
		writeTileBankPath((folder / "example.bank").string());
		setTilesetSet(0);
		Matrix3 view(1);
		view.SetTrans(Point3(-6.25f, -6.25f, -50.f));
		ip->GetActiveViewport()->SetAffineTM(view);
		paintMode = PaintModeTile;
		currentTileSet = -1;
	}
	void TearDown() override
	{
		PaintScene::TearDown();
		writeTileBankPath("");
		fs::remove_all(folder);
	}

	static void setTilesetSet(sint32 value)
	{
		HKEY key = nullptr;
		DWORD disposition = 0;
		ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Sorvik\\Obrim\\Mosaiq", 0, nullptr, 0, KEY_ALL_ACCESS,
		                         nullptr, &key, &disposition),
		          ERROR_SUCCESS);
		RegSetValueEx(key, "Tileset Set", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
		RegCloseKey(key);
	}

	/// Selects the node, edits its modifier and presses "Paint", with the window's input queued first.
	void paint(INode *node, PaintPatchMod *mod, const std::string &windowInput = "")
	{
		evaluated(node);
		ip->SelectNode(node, 0);
		if (ip->editedModifier() != mod)
			ip->editModifier(mod);
		KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
		if (!windowInput.empty())
			user.parse(windowInput, "window");
		user.click(PaintButtonId);
		user.act();
	}

	fs::path folder;
};

/// A click in the middle of the window.
const char *const ClickInTheMiddle =
    "mousemove 0.5 0.5 0\nframe\nmousedown 0.5 0.5 1\nframe\nmouseup 0.5 0.5 0\nframe\n";

/// The RGB of a window picture at (x, y) from the top left; empty when the picture cannot be read.
std::vector<uint8> pixelsOf(const std::string &path, int x, int y)
{
	int width = 0, height = 0, channels = 0;
	unsigned char *bytes = stbi_load(path.c_str(), &width, &height, &channels, 3);
	if (!bytes)
		return {};
	std::vector<uint8> rgb;
	if (x < width && y < height)
		rgb.assign(bytes + 3 * (size_t(y) * size_t(width) + size_t(x)),
		           bytes + 3 * (size_t(y) * size_t(width) + size_t(x)) + 3);
	stbi_image_free(bytes);
	return rgb;
}

bool everyPixelOpaque(const std::string &path)
{
	int width = 0, height = 0, stored = 0;
	unsigned char *bytes = stbi_load(path.c_str(), &width, &height, &stored, 4);
	if (!bytes)
		return false;
	bool opaque = true;
	for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
		opaque = opaque && bytes[4 * i + 3] == 255;
	stbi_image_free(bytes);
	return opaque;
}

/// Keeps each frame of the painter's window in a file for as long as it lives.
struct KeptPicture
{
	explicit KeptPicture(std::string file) : path(std::move(file))
	{
		KVWIN::CScriptedUser::instance().setScreenshotFile(path);
	}
	~KeptPicture() { KVWIN::CScriptedUser::instance().setScreenshotFile(""); }
	std::string path;
};

} // namespace

TEST_F(PaintRun, WithoutTheRollupTheEntryOnlyPutsTheNumbersBack)
{
	PaintPatchMod mod;
	EPM_PaintCMode mode(&mod, ip);
	PainterModule.hParams = nullptr;
	const int steps = theHold.UndoCount();
	// The entry leaves the numbers as the environment sets them, whatever they were before it.
	setenv("LC_NUMERIC", "C.UTF-8", 1);
	std::setlocale(LC_NUMERIC, "C");
	mode.paint();
	EXPECT_EQ(theHold.UndoCount(), steps);
	EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C.UTF-8");
	unsetenv("LC_NUMERIC");
	std::setlocale(LC_NUMERIC, "C");
}

TEST_F(PaintRun, ABankIsReadWholeOrNotAtAll)
{
	CTerrainTileBank bank;
	loadPaintBank(bank, (folder / "example.bank").string());
	ASSERT_EQ(bank.getTileSetCount(), 3);
	const sint tiles = bank.getTileCount();

	// An empty path keeps the bank of the last run and says nothing; a missing file keeps it and says so.
	loadPaintBank(bank, "");
	EXPECT_EQ(countLines("message box"), 0);
	const std::string missing = (folder / "missing.bank").string();
	loadPaintBank(bank, missing);
	EXPECT_EQ(bank.getTileCount(), tiles);
	EXPECT_EQ(countLines("message box \"Error\" (warning): Can't open bank file " + missing + " [OK]"), 1);

	// A bank cut short is reported and leaves nothing half read behind.
	const std::string cut = (folder / "cut.bank").string();
	fs::copy_file(folder / "example.bank", cut);
	fs::resize_file(cut, fs::file_size(cut) / 2);
	loadPaintBank(bank, cut);
	EXPECT_EQ(countLines("message box \"Error\" (warning): Read error in file '" + cut + "'"), 1);
	EXPECT_EQ(bank.getTileSetCount(), 0);
	EXPECT_EQ(bank.getTileCount(), 0);
	EXPECT_TRUE(bank._TileXRef.empty());
	EXPECT_EQ(bank.getTileSetOf(0), -1);
}

TEST_F(PaintRun, ARunPaintsAsOneHostStepThatUndoRedoAndSavingKeep)
{
	PaintPatchMod *mod = nullptr;
	TPO *base = makePaintTerrain(1);
	INode *node = paintedNode(base, mod);
	node->SetName("Ground");
	currentTileSet = 0;
	KVTEST::ChangeListener listener(mod);
	paint(node, mod, ClickInTheMiddle);

	// The run ends by announcing a change of every part (0x800037FF) for ever (0x50).
	ASSERT_FALSE(listener.heard.empty());
	EXPECT_EQ(listener.heard.back(), (KVTEST::ChangeListener::Heard{FOREVER, 0x800037FF, 0x50}));
	EXPECT_EQ(theHold.UndoName(), "Patch change");
	EXPECT_EQ(theHold.UndoCount(), 1);
	PaintPatchData *data = dataOf(node);
	EXPECT_EQ(data->flags, PaintDataHasData) << "the done flag lives only during the run";
	// The tile under the middle of the window, of the 4 x 4 tiles: u = 2, v = 2.
	const sint middle = 2 * 16 + 2;
	ASSERT_EQ(PaintBank.getTileSetOf(tileAt(*evaluated(node)->tpatch, middle)), 0);
	EXPECT_EQ(tileAt(data->tpatch, middle), tileAt(*evaluated(node)->tpatch, middle));
	EXPECT_EQ(base->tpatch->tileDescAt(middle).LayerCount, 0) << "the input is never painted";

	ASSERT_TRUE(theHold.Undo());
	EXPECT_EQ(evaluated(node)->tpatch->tileDescAt(middle).LayerCount, 0);
	ASSERT_TRUE(theHold.Redo());
	const uint16 painted = tileAt(*evaluated(node)->tpatch, middle);
	EXPECT_EQ(PaintBank.getTileSetOf(painted), 0);

	// Ending the edit and saving keep the paint.
	ip->editModifier(nullptr);
	const std::string file = (folder / "painted.max").string();
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	ip->ResetScene();
	loadMaxFile(file.c_str());
	INode *back = ip->GetINodeByName("Ground");
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(tileAt(*evaluated(back)->tpatch, middle), painted);
	// Without the modifier the unpainted input shows.
	static_cast<IDerivedObject *>(back->GetObjectRef())->DeleteModifier(0);
	EXPECT_EQ(evaluated(back)->tpatch->tileDescAt(middle).LayerCount, 0);
}

TEST_F(PaintRun, AClickChangesThePixelsUnderTheCursorAndTheRunEndsThePaintingMark)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	currentTileSet = 0;
	const KeptPicture picture((folder / "window.png").string());
	// The same cursor, first without a click, then with one: only the paint can tell the two frames apart.
	paint(node, mod, "mousemove 0.5 0.5 0\nframe\n");
	const std::vector<uint8> centreBefore = pixelsOf(picture.path, 400, 300);
	const std::vector<uint8> cornerBefore = pixelsOf(picture.path, 790, 590);
	ASSERT_EQ(centreBefore.size(), 3u);
	paint(node, mod, ClickInTheMiddle);
	EXPECT_NE(pixelsOf(picture.path, 400, 300), centreBefore);
	EXPECT_EQ(pixelsOf(picture.path, 790, 590), cornerBefore) << "far from the patch nothing changes";
	// The picture is as opaque as the window, on the painted tiles, the bare ones and the overlay.
	EXPECT_TRUE(everyPixelOpaque(picture.path));
	ASSERT_EQ(PaintBank.getTileSetOf(tileAt(*evaluated(node)->tpatch, 2 * 16 + 2)), 0);

	// The record the run painted, the cached copy of the modifier, is marked while it is painted only.
	PaintTempData *cache = dataOf(node)->tempData();
	ASSERT_TRUE(cache && cache->tpatch());
	EXPECT_EQ(cache->tpatch()->_BeingPainted, 0);
}

TEST_F(PaintRun, AMissingBankIsReportedAndNothingIsPainted)
{
	PaintBank = CTerrainTileBank();
	const std::string missing = (folder / "missing.bank").string();
	writeTileBankPath(missing);
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	currentTileSet = 0;
	paint(node, mod, ClickInTheMiddle);
	EXPECT_EQ(countLines("message box \"Error\" (warning): Can't open bank file " + missing), 1);
	EXPECT_EQ(PaintBank.getTileCount(), 0);
	for (sint v = 0; v < 4; v++)
		for (sint u = 0; u < 4; u++)
			EXPECT_EQ(evaluated(node)->tpatch->tileDescAt(v * 16 + u).LayerCount, 0) << u << ", " << v;
}

TEST_F(PaintRun, APatchOneTileAcrossIsNotShownAndTheOthersAre)
{
	PaintPatchMod *mod = nullptr;
	INode *thin = paintedNode(makePaintTerrain(1, 0.f, 0), mod);
	thin->SetName("Thin");
	INode *wide = ip->CreateObjectNode(makePaintTerrain(2, 20.f));
	wide->SetName("Wide");
	AddModifierToNode(wide, mod);
	evaluated(wide);
	ip->SelectNode(wide, 0);
	paint(thin, mod);
	EXPECT_EQ(countLines("Can't bulid the zone named Thin"), 1);
	EXPECT_EQ(countLines("Can't bulid the zone named"), 1);
	EXPECT_EQ(theHold.UndoName(), "Patch change");
	EXPECT_EQ(dataOf(thin)->flags, PaintDataHasData) << "the object is still written back";
	EXPECT_EQ(dataOf(wide)->flags, PaintDataHasData);
}

TEST_F(PaintRun, TwoRunsInARowWithTheSceneMeshesShown)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(2), mod);
	INode *box = ip->CreateObjectNode(new BoxObject);
	box->SetName("Box");
	mod->meshes = true;
	const sint middle = 2 * 16 + 2;
	currentTileSet = 0;
	paint(node, mod, ClickInTheMiddle);
	ASSERT_EQ(theHold.UndoCount(), 1);
	// The first run ends as its window closes, the second with Escape: both write back.
	currentTileSet = 1;
	paint(node, mod, std::string(ClickInTheMiddle) + "keydown 27\nframe\nmousedown 0.1 0.1 1\nframe\n");
	EXPECT_TRUE(KVWIN::CScriptedUser::instance().hasWindowEvents()) << "the frames after Escape are not run";
	EXPECT_EQ(theHold.UndoCount(), 2);
	EXPECT_EQ(PaintBank.getTileSetOf(tileAt(*evaluated(node)->tpatch, middle)), 1);
	// Each run is a step of its own.
	ASSERT_TRUE(theHold.Undo());
	EXPECT_EQ(PaintBank.getTileSetOf(tileAt(*evaluated(node)->tpatch, middle)), 0);
	ASSERT_TRUE(theHold.Undo());
	EXPECT_EQ(evaluated(node)->tpatch->tileDescAt(middle).LayerCount, 0);
}

TEST_F(PaintRun, ClicksInTheNextRunGoOnCyclingTheVariants)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	const sint middle = 2 * 16 + 2;
	currentTileSet = 0;
	const bool large = tile256;
	tile256 = false;
	// Each click on one tile takes the next of the set's four small variants, in the same run or in the next.
	paint(node, mod, std::string(ClickInTheMiddle) + ClickInTheMiddle);
	EXPECT_EQ(tileAt(*evaluated(node)->tpatch, middle), KVTEST::CExampleBankLayout::tile128(0, 1));
	paint(node, mod, ClickInTheMiddle);
	EXPECT_EQ(tileAt(*evaluated(node)->tpatch, middle), KVTEST::CExampleBankLayout::tile128(0, 2));
	tile256 = large;
}

TEST_F(PaintRun, AMissingOrBrokenKeyFileIsShownInTheReadersWordsAndNoWindowOpens)
{
	// A module of its own, in a folder of its own, in a process of its own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const fs::path alone = folder / "alone";
	const std::string keys = (alone / "keys.cfg").string();
	const struct
	{
		const char *file;
		std::string text;
	} cases[] = {
	    {nullptr, "File \"" + keys + "\" not found"},
	    {"Select = 32;\nPick = ;\n", "Parse error on the \"" + keys + "\" file, line 2"},
	};
	for (const auto &c : cases)
		EXPECT_EXIT(
		    {
			    fs::create_directories(alone);
			    if (c.file)
				    std::ofstream(keys) << c.file;
			    const char *bin = std::getenv("KIV_BIN_DIR");
			    fs::copy_file(fs::path(bin ? bin : ".") / "kivpaintpatch.dlm", alone / "kivpaintpatch.dlm");
			    if (!LoadLibrary((alone / "kivpaintpatch.dlm").string().c_str()))
				    std::exit(2);
			    PaintPatchMod *mod = nullptr;
			    INode *node = paintedNode(makePaintTerrain(1), mod);
			    currentTileSet = 0;
			    paint(node, mod, ClickInTheMiddle);
			    const bool told = countLines("message box \"Kiv Painter\" (warning): " + c.text + " [OK]") == 1;
			    const bool unpainted = evaluated(node)->tpatch->tileDescAt(2 * 16 + 2).LayerCount == 0;
			    const bool noWindow = KVWIN::CScriptedUser::instance().hasWindowEvents();
			    const bool oneStep = theHold.UndoCount() == 1 && theHold.UndoName() == "Patch change";
			    TearDown();
			    std::exit(told ? (unpainted && noWindow && oneStep ? 0 : 3) : 4);
		    },
		    testing::ExitedWithCode(0), "")
		    << c.text;
}

#ifdef KIV_PAINT_BESIDE_REFUSING
/// Each case runs this test again in this program's twin beside the driver module that refuses the step in
/// KIVTEST_DRIVER_REFUSES (the engine takes the driver beside the program first). There it paints an input that
/// holds a tile, checks what the run leaves behind and prints the message boxes; the module prints the driver's calls.
TEST_F(PaintRun, ADriverThatCannotOpenTheWindowEndsTheRunAndTheWriteBackStillRuns)
{
	const sint middle = 2 * 16 + 2;
	if (std::getenv("KIVTEST_DRIVER_REFUSES"))
	{
		PaintPatchMod *mod = nullptr;
		TPO *base = makePaintTerrain(1);
		base->tpatch->tileDescAt(middle) = tileOf(5);
		INode *node = paintedNode(base, mod);
		currentTileSet = 0;
		paint(node, mod, ClickInTheMiddle);
		for (const std::string &line : KVWIN::CScriptedUser::instance().transcript())
			if (line.rfind("message box \"", 0) == 0)
				std::printf("told: %s\n", line.c_str());
		std::fflush(stdout);

		EXPECT_TRUE(KVWIN::CScriptedUser::instance().hasWindowEvents()) << "no frame is run";
		// The engine layer is released whole, also what a start cut short had made.
		EXPECT_EQ(CKIVU::Driver, nullptr);
		EXPECT_EQ(CKIVU::ShapeStore, nullptr);
		EXPECT_EQ(CKIVU::Scene.getHrcTrav(), nullptr);
		// Nobody listens any more: a listener left behind would hear these, or be called after its deletion.
		CKIVU::EventServer.postEvent(new CEventMouseMove(0.5f, 0.5f, 0, nullptr));
		CKIVU::EventServer.postEvent(new CEventKeyDown(KeyA, 0, true, nullptr));
		CKIVU::EventServer.pump();
		EXPECT_FALSE(CKIVU::AsyncListener.isKeyDown(KeyA));
		// The write-back: the host data holds the input's tile as its own copy, in one undo step.
		PaintPatchData *data = dataOf(node);
		EXPECT_EQ(data->flags, PaintDataHasData);
		ASSERT_EQ(data->tpatch.getUIPatchSize(), 1u);
		EXPECT_EQ(tileAt(data->tpatch, middle), 5);
		EXPECT_EQ(tileAt(*evaluated(node)->tpatch, middle), 5);
		EXPECT_EQ(theHold.UndoCount(), 1);
		EXPECT_EQ(theHold.UndoName(), "Patch change");
		return;
	}

	const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
	const struct
	{
		const char *step;
		std::vector<std::string> account;
	} cases[] = {
	    // No driver is made: the exception leaves the start, and its text is shown under the driver utility's caption.
	    {"create",
	     {"told: message box \"Kiv driver utility\" (warning): kvdriver_opengl_r.dll can't create driver [OK]"}},
	    // No exception and no message: the start answers false, and the half-open layer is released once: the event
	    // server lets go of the driver's source, then the driver is released and deleted.
	    {"init", {"driver: init -> false", "driver: getEventSource", "driver: release", "driver: delete"}},
	    // Likewise one step later, which shows the window asked for: 800 by 600, 32 bits, windowed, no parent.
	    {"setDisplay",
	     {"driver: init -> true", "driver: setDisplay window (nil), 800x600, 32 bits, windowed 1, flag 0 -> false",
	      "driver: getEventSource", "driver: release", "driver: delete"}},
	};
	for (const auto &c : cases)
	{
		const std::string command = std::string("KIVTEST_DRIVER_REFUSES=") + c.step +
		                            " '" KIV_PAINT_BESIDE_REFUSING "' --gtest_filter=PaintRun." + test +
		                            " 2>&1 </dev/null";
		FILE *out = popen(command.c_str(), "r");
		ASSERT_NE(out, nullptr);
		std::string printed;
		std::vector<std::string> account;
		char line[4096];
		while (std::fgets(line, sizeof(line), out))
		{
			printed += line;
			std::string text = line;
			if (!text.empty() && text.back() == '\n')
				text.pop_back();
			if (text.rfind("driver: ", 0) == 0 || text.rfind("told: ", 0) == 0)
				account.push_back(text);
		}
		const int status = pclose(out);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.step << "\n" << printed;
		EXPECT_EQ(account, c.account) << c.step;
	}
}
#endif

TEST_F(PaintRun, TheLevelDesignSettingsBesideTheModuleAreTakenWholeOrTheDefaultsStay)
{
	// A module of its own, in a folder of its own, in a process of its own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const fs::path alone = folder / "alone";
	EXPECT_EXIT(
	    {
		    fs::create_directories(alone);
		    const char *bin = std::getenv("KIV_BIN_DIR");
		    fs::copy_file(fs::path(bin ? bin : ".") / "kivpaintpatch.dlm", alone / "kivpaintpatch.dlm");
		    if (!LoadLibrary((alone / "kivpaintpatch.dlm").string().c_str()))
			    std::exit(2);
		    // Kept by the error log until the process ends.
		    auto *ring = new KVMISC::CMemDisplayer;
		    if (!KVMISC::ErrorLog)
			    KVMISC::createDebugLoggers(nullptr, false);
		    KVMISC::ErrorLog->addDisplayer(ring);
		    // The third value is missing: nothing of the file is taken.
		    std::ofstream(alone / "zorovivida.cfg") << "cell_size = 50.0;\nsnap = 2.0;\n";
		    CPaintLevelDesign values;
		    const bool partial = loadZorovividaConfig(values, nullptr);
		    std::string logged;
		    ring->writeToString(logged);
		    const bool told = logged.find("Error loading the config file zorovivida.cfg: variable "
		                                  "\"zone_snapeshot_res\" not found in file \"") != std::string::npos;
		    const bool kept = values.cellSize == 100.f && values.snap == 1.f && values.zoneSnapshotRes == 128;
		    std::ofstream(alone / "zorovivida.cfg") << "cell_size = 50.0;\nsnap = 2.0;\nzone_snapeshot_res = 256;\n";
		    const bool whole = loadZorovividaConfig(values, nullptr);
		    const bool taken = values.cellSize == 50.f && values.snap == 2.f && values.zoneSnapshotRes == 256;
		    TearDown();
		    std::exit(partial ? 3 : !told ? 4 : !kept ? 5 : !whole ? 6 : !taken ? 7 : 0);
	    },
	    testing::ExitedWithCode(0), "");
}

TEST(PaintRunPreload, TheTilesOfTheOfferedSetsAreLoadedBeforeTheFirstFrame)
{
	CTerrain terrain;
	terrain.initRenderState();
	CTerrainTileBank &bank = terrain.getTileBank();
	bank._TileVector.resize(8);
	bank._TileSetVector.resize(2);
	bank._TileSetVector[0]._Tile128 = {0};
	CTileSet &offered = bank._TileSetVector[1];
	offered._Tile128 = {2};
	offered._Tile256 = {3};
	// The first and last of the 48 transitions hold a tile, the others none.
	offered._TileTransition[0]._Tile = 5;
	offered._TileTransition[47]._Tile = 6;
	bank.rebuildTileXRef();
	PaintTileSets = {1};
	preloadPaintTiles(terrain, nullptr);
	for (uint16 tile = 0; tile < 8; ++tile)
		EXPECT_EQ(terrain.TileInfos[tile] != nullptr, tile == 2 || tile == 3 || tile == 5 || tile == 6) << tile;
	PaintTileSets.clear();
}
