// Every dialog and page of the exporter and the tile utility on screen, opened as a person would, with real clicks
// and key presses on a virtual display of the test's own, and a picture of each kept in the test's folder, to be
// looked at: the panel, each page of "Node properties" and what its vertex program choice shows, the options and
// their folder chooser, a message box and the tile utility's page before a bank; then the painter's page and the
// two colour dialogs that its window opens by keys.

#include <gtest/gtest.h>

#include "platform/windows/controls.h"
#include "tests/platform/gui/gui_screen.h"
#include "tools/3d/plugin_max/exporter/resource.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"
#include "tools/3d/plugin_max/tile_material/resource.h"

namespace
{

using namespace KVTEST::Gui;
namespace L = KVGUI::MainWindowLayout;

/// The pixels of a window as it shows now, read through a link of the test's own to the screen; empty when they
/// cannot be read.
std::vector<unsigned long> pixelsOf(const CScreen &screen, const CWindow &window)
{
	std::vector<unsigned long> pixels;
	Display *display = XOpenDisplay(screen.name().c_str());
	if (!display)
		return pixels;
	XImage *image =
	    XGetImage(display, window.Id, 0, 0, unsigned(window.Width), unsigned(window.Height), AllPlanes, ZPixmap);
	XCloseDisplay(display);
	if (!image)
		return pixels;
	for (int y = 0; y < image->height; ++y)
		for (int x = 0; x < image->width; ++x)
			pixels.push_back(XGetPixel(image, x, y));
	XDestroyImage(image);
	return pixels;
}

/// Waits a little while for dark ink (text) in the rectangle of the window.
bool inkSoon(const CScreen &screen, const CWindow &window, const CRect &place)
{
	const auto until = std::chrono::steady_clock::now() + Patience / 6;
	while (std::chrono::steady_clock::now() < until)
	{
		const std::vector<unsigned long> pixels = pixelsOf(screen, window);
		for (int y = place.Y; y < place.Y + place.Height && !pixels.empty(); ++y)
			for (int x = place.X; x < place.X + place.Width; ++x)
			{
				const unsigned long pixel = pixels[size_t(y) * size_t(window.Width) + size_t(x)];
				if (((pixel >> 16) & 0xFF) < 0x50 && ((pixel >> 8) & 0xFF) < 0x50 && (pixel & 0xFF) < 0x50)
					return true;
			}
		std::this_thread::sleep_for(PollStep);
	}
	return false;
}

/// Waits until the window shows something else than it did, and the same for two looks in a row, so that what a
/// click changed is drawn whole; the pixels it then shows, or empty when nothing changed in the time.
std::vector<unsigned long> waitForNewPicture(const CScreen &screen, const CWindow &window,
                                             const std::vector<unsigned long> &before)
{
	const auto until = std::chrono::steady_clock::now() + Patience;
	std::vector<unsigned long> last = pixelsOf(screen, window);
	while (std::chrono::steady_clock::now() < until)
	{
		std::this_thread::sleep_for(4 * PollStep);
		std::vector<unsigned long> now = pixelsOf(screen, window);
		if (!now.empty() && now == last && now != before)
			return now;
		last = std::move(now);
	}
	return {};
}

/// kivhost --gui, with its main window, and what its tests type and click there.
struct CHost
{
	CHost(const CScreen &screen, const std::filesystem::path &folder)
	    : Screen(screen), Log(folder / "kivhost.log"), Process(startHost(screen, folder, Log)),
	      Main(screen.waitFor("kivhost"))
	{
	}
	bool typeScript(const std::string &line) const
	{
		return Screen.clickAt(*Main, L::Width / 2, L::ScriptTop + L::ScriptHeight / 2) && Screen.typeLine(*Main, line);
	}
	/// Opens the utility's page, the first of the rollups; false when its button or page does not show.
	bool openUtility(const std::string &name) const
	{
		const std::vector<std::string> utilities = utilityNames();
		const auto at = std::find(utilities.begin(), utilities.end(), name);
		if (at == utilities.end())
			return false;
		// The first click of a freshly shown window is now and then lost, before the window takes input; a person
		// clicks again.
		for (int tries = 0; tries < 6; ++tries)
			if (!Screen.click(*Main, {L::PanelLeft, L::UtilityTop + int(at - utilities.begin()) * L::UtilityPitch,
			                          L::PanelWidth, L::UtilityHeight}) ||
			    inkSoon(Screen, *Main, {L::PanelLeft, pageTop(), L::PanelWidth, 20}))
				break;
		return Screen.waitForInk(*Main, L::PanelLeft, pageTop(), L::PanelWidth, 20);
	}
	int pageTop() const { return L::rollupTop(int(utilityNames().size())) + 16; }
	bool clickPage(const KVWIN::CDialogItem &item) const
	{
		return Screen.click(*Main, placeOf(item).movedBy(L::PanelLeft, pageTop()));
	}
	/// Ends the host as a person would, by its close box; its exit status.
	std::optional<int> close() const
	{
		Screen.close(*Main);
		return Process->wait(Patience);
	}

	const CScreen &Screen;
	const std::filesystem::path Log;
	const std::unique_ptr<CProcess> Process;
	const std::optional<CWindow> Main;
};

const KVWIN::CDialogTemplate *tableOf(HINSTANCE module, int id)
{
	return KVWIN::findDialogTemplate(module, MAKEINTRESOURCE(id));
}

TEST(GuiDialogs, EveryDialogOfTheExporterAndTheTileUtilityShows)
{
	const std::filesystem::path folder = std::filesystem::absolute("gui_dialogs");
	const std::filesystem::path pictures = folder / "pictures";
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);

	// Where the controls are: the dialog tables of the modules.
	PluginLoader plugins;
	std::vector<std::string> errors;
	plugins.loadFolder(binFolder().string(), errors);
	const HINSTANCE exporter = moduleNamed(plugins, "kivexport.dlu");
	const HINSTANCE tiles = moduleNamed(plugins, "kivtileutility.dlu");
	ASSERT_TRUE(exporter && tiles);
	const auto *panel = tableOf(exporter, IDD_PANEL);
	const auto *properties = tableOf(exporter, IDD_NODE_PROPERTIES);
	const auto *options = tableOf(exporter, IDD_OPTIONS);
	const auto *nodeProperties = itemWithId(panel, IDC_NODE_PROPERTIES);
	const auto *optionsButton = itemWithId(panel, IDC_OPTIONS);
	const auto *testInterface = itemWithId(panel, IDC_TEST_INTERFACE_MESH);
	const auto *tabs = itemWithId(properties, IDC_NODE_PROPERTIES_TABS);
	const auto *cancel = itemWithId(properties, IDCANCEL);
	const auto *vertexProgram = itemOf(tableOf(exporter, IDD_VERTEX_PROGRAM_PAGE), [](const KVWIN::CDialogItem &item)
	                                   { return std::string(item.className) == WC_COMBOBOX; });
	const auto *browse = itemWithId(options, IDC_BROWSE_LIGHTMAP_DIR);
	const auto *exportLighting = itemWithId(options, IDC_EXPORT_LIGHTING);
	const auto *lightmapFolder = itemWithId(options, IDC_LIGHTMAP_DIR);
	const auto *optionsOk = itemWithId(options, IDOK);
	const auto *setup = itemWithId(tableOf(tiles, IDD_PANEL), IDC_SETUP);
	ASSERT_TRUE(nodeProperties && optionsButton && testInterface && tabs && cancel && vertexProgram && browse &&
	            exportLighting && lightmapFolder && optionsOk && setup);

	const CScreen screen;
	ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
	const CHost host(screen, folder);
	ASSERT_TRUE(host.Process->started());
	ASSERT_TRUE(host.Main) << "no main window";
	const CWindow &main = *host.Main;

	// The tile utility's page before any bank: "Setup material" is greyed, and no land is listed.
	ASSERT_TRUE(host.openUtility("Kiv Tile Bank"));
	EXPECT_TRUE(screen.shoot(main, pictures / "01-tile-utility-without-bank.png"));

	// A box, selected in the node list, and the exporter's panel.
	ASSERT_TRUE(host.typeScript("Box name:\"Crate\" length:20 width:20 height:4"));
	ASSERT_TRUE(screen.click(main, {L::ListLeft + 16, L::ListTop + 18, 60, 12})) << "no node in the list";
	ASSERT_TRUE(host.openUtility("Kiv Export"));
	ASSERT_TRUE(screen.waitForInk(main, L::PanelLeft, host.pageTop() + placeOf(*testInterface).Y, L::PanelWidth, 16));
	EXPECT_TRUE(screen.shoot(main, pictures / "02-exporter-panel.png"));

	// "Node properties", each of its pages in turn: the first tab is clicked, and the arrow key moves to the next.
	ASSERT_TRUE(host.clickPage(*nodeProperties));
	const std::optional<CWindow> dialog = screen.waitFor("Node properties (Crate)");
	ASSERT_TRUE(dialog) << "no node properties dialog";
	const CRect tabsAt = placeOf(*tabs);
	const CRect cancelAt = placeOf(*cancel);
	ASSERT_TRUE(screen.waitForInk(*dialog, cancelAt.X, cancelAt.Y, cancelAt.Width, cancelAt.Height));
	std::vector<unsigned long> shown = pixelsOf(screen, *dialog);
	const char *const pages[] = {"lod",       "accelerator",    "instance", "lighting",
	                             "vegetable", "vertex-program", "misc",     "animation"};
	for (size_t page = 0; page < std::size(pages); ++page)
	{
		ASSERT_TRUE(page == 0 ? screen.clickAt(*dialog, tabsAt.X + 20, tabsAt.Y + 10)
		                      : screen.xdotool({"key", "Right"}));
		if (page > 0)
		{
			shown = waitForNewPicture(screen, *dialog, shown);
			ASSERT_FALSE(shown.empty()) << "page " << pages[page] << " did not show";
		}
		EXPECT_TRUE(screen.shoot(
		    *dialog, pictures / ("03-node-properties-" + std::to_string(page + 1) + "-" + pages[page] + ".png")));
	}

	// The vertex program page shows the wind tree's settings once that program is chosen from its list.
	for (int page = 0; page < 2; ++page)
	{
		ASSERT_TRUE(screen.xdotool({"key", "Left"}));
		shown = waitForNewPicture(screen, *dialog, shown);
		ASSERT_FALSE(shown.empty()) << "no page to the left";
	}
	// A combo box's rectangle holds its list too: the box itself is its first line.
	CRect comboAt = placeOf(*vertexProgram).movedBy(tabsAt.X + 5, tabsAt.Y + 30);
	comboAt.Height = units(12, 13, 8);
	ASSERT_TRUE(screen.click(*dialog, comboAt));
	ASSERT_TRUE(screen.xdotool({"key", "Down"}) && screen.xdotool({"key", "Return"}));
	shown = waitForNewPicture(screen, *dialog, shown);
	ASSERT_FALSE(shown.empty()) << "the wind tree's settings did not show";
	EXPECT_TRUE(screen.shoot(*dialog, pictures / "04-node-properties-wind-tree.png"));
	ASSERT_TRUE(screen.click(*dialog, placeOf(*cancel)));
	ASSERT_TRUE(screen.waitGone("Node properties (Crate)"));

	// The options, the folder chooser of their lightmaps, and lighting turned on and a folder typed, which Enter
	// takes.
	ASSERT_TRUE(host.clickPage(*optionsButton));
	const std::optional<CWindow> optionsDialog = screen.waitFor("Options");
	ASSERT_TRUE(optionsDialog) << "no options dialog";
	ASSERT_TRUE(screen.waitForInk(*optionsDialog, placeOf(*optionsOk).X, placeOf(*optionsOk).Y,
	                              placeOf(*optionsOk).Width, placeOf(*optionsOk).Height));
	EXPECT_TRUE(screen.shoot(*optionsDialog, pictures / "05-options.png"));
	ASSERT_TRUE(screen.click(*optionsDialog, placeOf(*browse)));
	const std::optional<CWindow> chooser = screen.waitFor("LightMaps Directory");
	ASSERT_TRUE(chooser) << "no folder chooser";
	EXPECT_TRUE(screen.shoot(*chooser, pictures / "06-lightmap-folder.png"));
	ASSERT_TRUE(screen.xdotool({"key", "Escape"}));
	ASSERT_TRUE(screen.waitGone("LightMaps Directory"));
	ASSERT_TRUE(screen.click(*optionsDialog, placeOf(*exportLighting)));
	ASSERT_TRUE(screen.click(*optionsDialog, placeOf(*lightmapFolder)));
	ASSERT_TRUE(screen.typeLine(*optionsDialog, folder.string()));
	ASSERT_TRUE(screen.waitGone("Options")) << "Enter did not take the options";

	// "Test interface mesh" on a box that names no interface file says so in a message box.
	ASSERT_TRUE(host.clickPage(*testInterface));
	const std::optional<CWindow> message = screen.waitFor("Crate");
	ASSERT_TRUE(message) << "no message box";
	EXPECT_TRUE(screen.shoot(*message, pictures / "08-interface-message.png"));
	ASSERT_TRUE(screen.xdotool({"key", "Return"}));
	ASSERT_TRUE(screen.waitGone("Crate"));

	EXPECT_EQ(host.close(), 0) << "see " << host.Log;
	EXPECT_TRUE(contains(host.Log, "dialog \"Node properties (Crate)\" ended with 2"));
	EXPECT_TRUE(contains(host.Log, "dialog \"Options\" ended with 1"));
}

TEST(GuiDialogs, ThePainterOpensItsTwoColourDialogsByKeys)
{
	const std::filesystem::path folder = std::filesystem::absolute("gui_painter_dialogs");
	const std::filesystem::path pictures = folder / "pictures";
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);

	PluginLoader plugins;
	std::vector<std::string> errors;
	plugins.loadFolder(binFolder().string(), errors);
	const HINSTANCE tiles = moduleNamed(plugins, "kivtileutility.dlu");
	const HINSTANCE painter = moduleNamed(plugins, "kivpaintpatch.dlm");
	ASSERT_TRUE(tiles && painter);
	const auto *tilePage = tableOf(tiles, IDD_PANEL);
	const auto *chooseBank = itemWithId(tilePage, IDC_BANK);
	const auto *paint = itemWithId(tableOf(painter, KV3D::PaintRollupDialog), KV3D::PaintButtonId);
	ASSERT_TRUE(chooseBank && paint);

	const CScreen screen;
	ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
	const CHost host(screen, folder);
	ASSERT_TRUE(host.Process->started());
	ASSERT_TRUE(host.Main) << "no main window";
	const CWindow &main = *host.Main;

	// The example bank and a grid of patches under the viewport's eye, typed on the script line, then the bank loaded
	// on the tile utility's page.
	ASSERT_TRUE(host.openUtility("Kiv Tile Bank"));
	ASSERT_TRUE(host.typeScript("KivWriteExampleBank \"" + (folder / "bank").string() + "\""));
	ASSERT_TRUE(waitForFile(folder / "bank" / "example.bank"));
	ASSERT_TRUE(host.typeScript("QuadPatch name:\"Ground\" length:160 width:160 lengthsegs:4 widthsegs:4 "
	                            "pos:[0, 0, -100]"));
	ASSERT_TRUE(host.clickPage(*chooseBank));
	const std::optional<CWindow> open = screen.waitFor("Choose a bank file");
	ASSERT_TRUE(open) << "no file dialog";
	ASSERT_TRUE(screen.typeLine(*open, (folder / "bank" / "example.bank").string()));
	ASSERT_TRUE(screen.waitGone("Choose a bank file"));

	// The converter, then the painter, from the modifier list; the painter's page takes the converter's place.
	ASSERT_TRUE(screen.click(main, {L::ListLeft + 16, L::ListTop + 18, 60, 12})) << "no node in the list";
	const auto chooseModifier = [&](const std::string &name)
	{
		return screen.click(main, {L::PanelLeft, L::ModifierListTop, L::PanelWidth, L::ModifierListHeight}) &&
		       screen.waitForPopupBelow(main.X + L::PanelLeft + L::PanelWidth / 2, main.Y + L::ModifierListTop) &&
		       screen.xdotool({"type", "--delay", "2", name}) && screen.xdotool({"key", "Return"});
	};
	ASSERT_TRUE(chooseModifier("KivConvert"));
	ASSERT_TRUE(host.typeScript("print (\"converted: \" + (GetTrelkPatchCount $Ground) as string)"));
	ASSERT_TRUE(waitForText(host.Log, "converted: 16"));
	ASSERT_TRUE(chooseModifier("Kiv Painter"));
	ASSERT_TRUE(host.typeScript("print (\"painter on: \" + (GetTrelkPatchCount $Ground) as string)"));
	ASSERT_TRUE(waitForText(host.Log, "painter on: 16"));
	const int painterTop = host.pageTop() + units(tilePage->cy, 13, 8) + 4 + 16;
	ASSERT_TRUE(screen.waitForInk(main, L::PanelLeft, painterTop + placeOf(*paint).Y, L::PanelWidth, 16))
	    << "no painter page";
	EXPECT_TRUE(screen.shoot(main, pictures / "1-painter-page.png"));
	ASSERT_TRUE(screen.click(main, placeOf(*paint).movedBy(L::PanelLeft, painterTop))) << "no \"Paint\" button";

	// In the painter's window: colour mode (F2), then Space asks for the painting colour and B for the background's.
	const std::optional<CWindow> engine = screen.waitFor("Kiv");
	ASSERT_TRUE(engine) << "no painter window";
	const auto until = std::chrono::steady_clock::now() + Patience;
	while (!screen.showsPicture(*engine) && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(PollStep);
	ASSERT_TRUE(screen.showsPicture(*engine));
	// The keys go to the window under the pointer, which stays there.
	ASSERT_TRUE(screen.xdotool(
	    {"mousemove", std::to_string(engine->X + engine->Width / 2), std::to_string(engine->Y + engine->Height / 2)}));
	const auto keyInEngine = [&](const std::string &key) { return screen.xdotool({"key", key}); };
	const std::pair<std::vector<std::string>, std::string> dialogs[] = {{{"F2", "space"}, "2-brush-colour.png"},
	                                                                    {{"b"}, "3-background-colour.png"}};
	for (const auto &[keys, picture] : dialogs)
	{
		for (const std::string &key : keys)
			ASSERT_TRUE(keyInEngine(key));
		const std::optional<CWindow> colour = screen.waitFor("Colour");
		ASSERT_TRUE(colour) << "no colour dialog for " << picture;
		ASSERT_TRUE(screen.waitForInk(*colour, 0, colour->Height - 40, colour->Width, 40));
		EXPECT_TRUE(screen.shoot(*colour, pictures / picture));
		ASSERT_TRUE(screen.xdotool({"key", "Escape"}));
		ASSERT_TRUE(screen.waitGone("Colour"));
	}
	ASSERT_TRUE(keyInEngine("Escape"));
	ASSERT_TRUE(screen.waitGone("Kiv"));
	EXPECT_EQ(host.close(), 0) << "see " << host.Log;
}

} // namespace
