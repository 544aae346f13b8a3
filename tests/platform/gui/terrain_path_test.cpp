// The terrain on screen, used as a person would: a patch grid typed on the script line, the converter put on it from
// the modifier list, the tile bank loaded through the tile utility's panel and its file dialog, the tile material
// made from it, and the grid painted in the painter's engine window, all with real clicks and key presses on a
// virtual display of the test's own.

#include <gtest/gtest.h>

#include "tests/platform/gui/gui_screen.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"
#include "tools/3d/plugin_max/tile_material/resource.h"

namespace
{

using namespace KVTEST::Gui;
namespace L = KVGUI::MainWindowLayout;

TEST(GuiPath, ConvertAPatchGridLoadATileBankSetUpItsMaterialAndPaintIt)
{
	const std::filesystem::path folder = std::filesystem::absolute("gui_terrain");
	const std::filesystem::path pictures = folder / "pictures";
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);

	// Where the tile utility's controls are: its panel's table, from its module, under its button's row.
	PluginLoader plugins;
	std::vector<std::string> errors;
	plugins.loadFolder(binFolder().string(), errors);
	const HINSTANCE tiles = moduleNamed(plugins, "kivtileutility.dlu");
	ASSERT_NE(tiles, nullptr);
	const std::vector<std::string> utilities = utilityNames();
	const auto tileUtility = std::find(utilities.begin(), utilities.end(), "Kiv Tile Bank");
	ASSERT_NE(tileUtility, utilities.end());
	const auto *panel = KVWIN::findDialogTemplate(tiles, MAKEINTRESOURCE(IDD_PANEL));
	const auto *chooseBank = itemWithId(panel, IDC_BANK);
	const auto *setup = itemNamed(panel, "Setup material");
	ASSERT_TRUE(chooseBank && setup);
	const HINSTANCE painter = moduleNamed(plugins, "kivpaintpatch.dlm");
	ASSERT_NE(painter, nullptr);
	const auto *paint =
	    itemWithId(KVWIN::findDialogTemplate(painter, MAKEINTRESOURCE(KV3D::PaintRollupDialog)), KV3D::PaintButtonId);
	ASSERT_TRUE(paint);

	const CScreen screen;
	ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
	const std::filesystem::path log = folder / "kivhost.log";
	const std::unique_ptr<CProcess> host = startHost(screen, folder, log);
	ASSERT_TRUE(host->started());
	const std::optional<CWindow> main = screen.waitFor("kivhost");
	ASSERT_TRUE(main) << "no main window";
	const auto typeScript = [&](const std::string &line)
	{ return screen.clickAt(*main, L::Width / 2, L::ScriptTop + L::ScriptHeight / 2) && screen.typeLine(*main, line); };

	// The tile utility's page is the first of the rollups; the converter's comes under it once it is on the grid.
	ASSERT_TRUE(
	    screen.click(*main, {L::PanelLeft, L::UtilityTop + int(tileUtility - utilities.begin()) * L::UtilityPitch,
	                         L::PanelWidth, L::UtilityHeight}));
	const int pageTop = L::rollupTop(int(utilities.size())) + 16;
	ASSERT_TRUE(screen.waitForInk(*main, L::PanelLeft, pageTop, L::PanelWidth, 20)) << "no tile utility page";

	// The example bank and a 4 by 4 grid of patches, typed on the script line, 100 units below the origin: the
	// active viewport looks straight down from there, and the painter's window opens where the viewport looks from.
	ASSERT_TRUE(typeScript("KivWriteExampleBank \"" + (folder / "bank").string() + "\""));
	ASSERT_TRUE(waitForFile(folder / "bank" / "example.bank"));
	ASSERT_TRUE(typeScript("QuadPatch name:\"Ground\" length:160 width:160 lengthsegs:4 widthsegs:4 pos:[0, 0, -100]"));

	// Its node is selected in the list, and the converter chosen from the modifier list by typing its name into the
	// list that opens.
	ASSERT_TRUE(screen.click(*main, {L::ListLeft + 16, L::ListTop + 18, 60, 12})) << "no node in the list";
	const auto chooseModifier = [&](const std::string &name, const std::filesystem::path &picture)
	{
		if (!screen.click(*main, {L::PanelLeft, L::ModifierListTop, L::PanelWidth, L::ModifierListHeight}))
			return false;
		const std::optional<CWindow> list =
		    screen.waitForPopupBelow(main->X + L::PanelLeft + L::PanelWidth / 2, main->Y + L::ModifierListTop);
		return list && (picture.empty() || screen.shoot(*list, picture)) &&
		       screen.xdotool({"type", "--delay", "2", name}) && screen.xdotool({"key", "Return"});
	};
	ASSERT_TRUE(chooseModifier("KivConvert", pictures / "1-modifier-list.png")) << "the modifier list did not open";
	ASSERT_TRUE(screen.waitForInk(*main, L::PanelLeft, pageTop + units(panel->cy, 13, 8) + 4, L::PanelWidth, 16))
	    << "no converter page";
	EXPECT_TRUE(screen.shoot(*main, pictures / "2-converter-and-tile-utility.png"));

	// The bank is chosen in the file dialog that the panel's first button opens, then "Setup material" is pressed:
	// it is greyed until a bank is loaded.
	const auto clickPanel = [&](const KVWIN::CDialogItem &item)
	{ return screen.click(*main, placeOf(item).movedBy(L::PanelLeft, pageTop)); };
	ASSERT_TRUE(clickPanel(*chooseBank));
	const std::optional<CWindow> open = screen.waitFor("Choose a bank file");
	ASSERT_TRUE(open) << "no file dialog";
	EXPECT_TRUE(screen.shoot(*open, pictures / "3-choose-a-bank-file.png"));
	ASSERT_TRUE(screen.typeLine(*open, (folder / "bank" / "example.bank").string()));
	ASSERT_TRUE(screen.waitGone("Choose a bank file"));
	ASSERT_TRUE(clickPanel(*setup));

	// What the grid became, printed by the host: the converter's patch object of 16 patches, with the bank's
	// material.
	ASSERT_TRUE(typeScript("print (\"Ground: \" + (GetTrelkPatchCount $Ground) as string + \" patches, material \" + "
	                       "$Ground.material.name)"));
	ASSERT_TRUE(waitForText(log, "Ground: 16 patches, material Trelk Bank"));
	EXPECT_TRUE(screen.shoot(*main, pictures / "4-bank-loaded.png"));

	// The painter from the modifier list, on top of the converter; its page takes the converter's place under the
	// tile utility's page. The node is evaluated once, so that the painter has its patches, before "Paint" is pressed.
	const auto tileNumberLine = [&](const std::string &label)
	{ return typeScript("print (\"" + label + ": \" + (KivGetTileTileNumber $Ground 11 1 1) as string)"); };
	ASSERT_TRUE(tileNumberLine("unpainted"));
	const std::optional<int> unpainted = waitForNumber(log, "unpainted: ");
	ASSERT_TRUE(unpainted);
	ASSERT_TRUE(chooseModifier("Kiv Painter", {}));
	ASSERT_TRUE(typeScript("print (\"painter on: \" + (GetTrelkPatchCount $Ground) as string)"));
	ASSERT_TRUE(waitForText(log, "painter on: 16"));
	const int painterTop = pageTop + units(panel->cy, 13, 8) + 4 + 16;
	ASSERT_TRUE(screen.waitForInk(*main, L::PanelLeft, painterTop + placeOf(*paint).Y, L::PanelWidth, 16))
	    << "no painter page";
	EXPECT_TRUE(screen.shoot(*main, pictures / "5-painter-page.png"));
	ASSERT_TRUE(screen.click(*main, placeOf(*paint).movedBy(L::PanelLeft, painterTop))) << "no \"Paint\" button";

	// In the engine window, which shows the grid: tile mode (F1), the example's first tile set from the chooser (Space
	// held), the largest brush (Insert twice) and one click in the middle, which shows the stroke; Escape writes the
	// paint back.
	const std::optional<CWindow> engine = screen.waitFor("Kiv");
	ASSERT_TRUE(engine) << "no painter window";
	const auto until = std::chrono::steady_clock::now() + Patience;
	while (!screen.showsPicture(*engine) && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(PollStep);
	ASSERT_TRUE(screen.showsPicture(*engine));
	EXPECT_TRUE(screen.shoot(*engine, pictures / "6-painter-window.png"));
	const auto step = [&](const std::vector<std::string> &args)
	{
		const bool done = screen.xdotool(args);
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		return done;
	};
	// A place in the window as the painter counts it, 0 to 1 from the bottom-left corner; the screen counts down.
	const auto at = [&](double x, double y)
	{
		return std::vector<std::string>{"mousemove", "--sync", std::to_string(engine->X + int(x * engine->Width)),
		                                std::to_string(engine->Y + int((1. - y) * engine->Height))};
	};
	ASSERT_TRUE(step({"windowfocus", "--sync", std::to_string(engine->Id)}));
	ASSERT_TRUE(step(at(0.5, 0.5)));
	ASSERT_TRUE(step({"key", "F1"}));
	ASSERT_TRUE(step({"keydown", "space"}));
	ASSERT_TRUE(step(at(0.13, 0.05)));
	ASSERT_TRUE(step({"click", "1"}));
	ASSERT_TRUE(step({"keyup", "space"}));
	ASSERT_TRUE(step({"key", "Insert"}));
	ASSERT_TRUE(step({"key", "Insert"}));
	ASSERT_TRUE(step(at(0.5, 0.5)));
	// A point beside the cursor, inside the brush.
	const int strokeX = engine->Width / 2 + 20, strokeY = engine->Height / 2 + 20;
	const unsigned long unpaintedColour = screen.pixel(*engine, strokeX, strokeY);
	ASSERT_TRUE(step({"click", "1"}));
	EXPECT_TRUE(screen.waitForChange(*engine, strokeX, strokeY, unpaintedColour)) << "no stroke in the window";
	EXPECT_TRUE(screen.shoot(*engine, pictures / "7-painted.png"));
	ASSERT_TRUE(step({"key", "Escape"}));
	ASSERT_TRUE(screen.waitGone("Kiv"));

	// The middle tile is painted, and one click on "Undo" takes the stroke back.
	ASSERT_TRUE(tileNumberLine("painted"));
	const std::optional<int> painted = waitForNumber(log, "painted: ");
	ASSERT_TRUE(painted);
	EXPECT_NE(*painted, *unpainted);
	ASSERT_TRUE(screen.click(*main, {L::Margin + 2 * L::ButtonPitch, L::ButtonTop, L::ButtonWidth, L::ButtonHeight}));
	ASSERT_TRUE(tileNumberLine("undone"));
	const std::optional<int> undone = waitForNumber(log, "undone: ");
	ASSERT_TRUE(undone);
	EXPECT_EQ(*undone, *unpainted);

	// The converter works on patches only: on a box, chosen by a script line, the list says so and adds nothing.
	ASSERT_TRUE(typeScript("Box name:\"Crate\""));
	ASSERT_TRUE(typeScript("select $Crate"));
	ASSERT_TRUE(screen.waitForInk(*main, L::PanelLeft, L::ModifierListTop, L::PanelWidth, L::ModifierListHeight));
	ASSERT_TRUE(chooseModifier("KivConvert", {}));
	const std::optional<CWindow> refused = screen.waitFor("kivhost", main->Id);
	ASSERT_TRUE(refused) << "no message";
	EXPECT_TRUE(screen.shoot(*refused, pictures / "8-refused-modifier.png"));
	ASSERT_TRUE(screen.xdotool({"key", "Return"}));
	ASSERT_TRUE(screen.waitGone("kivhost", main->Id));
	ASSERT_TRUE(typeScript("print (\"Crate: \" + $Crate.modifiers.count as string + \" modifiers\")"));
	screen.close(*main);
	EXPECT_EQ(host->wait(Patience), 0) << "see " << log;
	EXPECT_TRUE(contains(log, "Crate: 0 modifiers")) << "see " << log;
}

} // namespace
