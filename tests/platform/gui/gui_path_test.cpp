// The panels on screen, used as a person would: kivhost --gui on a virtual display of its own, driven by real
// mouse clicks and key presses. Where to click comes from the dialog tables of the exporter module and from the
// main window's fixed layout, so that the test clicks where the controls must be.

#include <gtest/gtest.h>

#include "tests/platform/gui/gui_screen.h"
#include "tools/3d/plugin_max/exporter/resource.h"

namespace
{

using namespace KVTEST::Gui;
namespace L = KVGUI::MainWindowLayout;

/// A cube named Crate.
const char *const CrateModel = "o Crate\n"
                               "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                               "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                               "f 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";

TEST(GuiPath, ImportTickNodePropertiesExportAndViewTheScene)
{
	const std::filesystem::path folder = std::filesystem::absolute("gui_path");
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	std::ofstream(folder / "crate.obj") << CrateModel;

	// Where the exporter's controls are: its dialog tables, from its module, and the main window's utility buttons,
	// one for each utility by name.
	PluginLoader plugins;
	std::vector<std::string> errors;
	plugins.loadFolder(binFolder().string(), errors);
	HINSTANCE exporter = moduleNamed(plugins, "kivexport.dlu");
	ASSERT_NE(exporter, nullptr);
	const std::vector<std::string> utilities = utilityNames();
	const auto exportUtility = std::find(utilities.begin(), utilities.end(), "Kiv Export");
	ASSERT_NE(exportUtility, utilities.end());
	const auto *panel = KVWIN::findDialogTemplate(exporter, MAKEINTRESOURCE(IDD_PANEL));
	const auto *properties = KVWIN::findDialogTemplate(exporter, MAKEINTRESOURCE(IDD_NODE_PROPERTIES));
	const auto *lodPage = KVWIN::findDialogTemplate(exporter, MAKEINTRESOURCE(IDD_LOD_PAGE));
	const auto *nodeProperties = itemNamed(panel, "Node properties");
	const auto *exportModel = itemNamed(panel, "Export model");
	const auto *viewScene = itemNamed(panel, "View the scene");
	const auto *tabs = itemWithId(properties, IDC_NODE_PROPERTIES_TABS);
	const auto *ok = itemWithId(properties, IDOK);
	const auto *activeMrm = itemNamed(lodPage, "Active MRM");
	ASSERT_TRUE(nodeProperties && exportModel && viewScene && tabs && ok && activeMrm);

	const CScreen screen;
	ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
	const std::filesystem::path log = folder / "kivhost.log";
	const std::unique_ptr<CProcess> hostProcess =
	    startHost(screen, folder, log, {"--screenshot", (folder / "view.png").string()});
	CProcess &host = *hostProcess;
	ASSERT_TRUE(host.started());
	const std::optional<CWindow> main = screen.waitFor("kivhost");
	ASSERT_TRUE(main) << "no main window";
	EXPECT_EQ(main->Width, L::Width);

	// Open... imports the model. The first click of a freshly shown window is now and then lost under the sanitizers,
	// before the window takes input; a person clicks again, and a click that lands once the dialog runs is refused
	// by the main window, which the dialog disables.
	std::optional<CWindow> open;
	for (int tries = 0; tries < 6 && !open; ++tries)
	{
		ASSERT_TRUE(screen.click(*main, {L::Margin, L::ButtonTop, L::ButtonWidth, L::ButtonHeight}));
		open = screen.waitFor("Open a scene or import a model", 0, Patience / 6);
	}
	ASSERT_TRUE(open) << "no open dialog";
	EXPECT_TRUE(screen.shoot(*open, folder / "pictures" / "0-open.png"));
	ASSERT_TRUE(screen.typeLine(*open, (folder / "crate.obj").string()));
	ASSERT_TRUE(screen.waitGone("Open a scene or import a model"));

	// Its node, the first row under the list's header, is selected, and the exporter's utility opened; its page is
	// the first of the rollups, under the page's title.
	ASSERT_TRUE(screen.click(*main, {L::ListLeft + 16, L::ListTop + 18, 60, 12})) << "no node in the list";
	const int utility = int(exportUtility - utilities.begin());
	ASSERT_TRUE(screen.click(
	    *main, {L::PanelLeft, L::UtilityTop + utility * L::UtilityPitch, L::PanelWidth, L::UtilityHeight}));
	const int pageTop = L::rollupTop(int(utilities.size())) + 16;
	const auto clickPanel = [&](const KVWIN::CDialogItem &item)
	{ return screen.click(*main, placeOf(item).movedBy(L::PanelLeft, pageTop)); };

	// "Node properties": tick "Active MRM" on its first page, which lies 5 pixels in and 30 down in the tabs, then Ok.
	ASSERT_TRUE(clickPanel(*nodeProperties));
	const std::optional<CWindow> dialog = screen.waitFor("Node properties (Crate)");
	ASSERT_TRUE(dialog) << "no node properties dialog";
	const std::filesystem::path pictures = folder / "pictures";
	ASSERT_TRUE(screen.waitForInk(*dialog, placeOf(*ok).X, placeOf(*ok).Y, placeOf(*ok).Width, placeOf(*ok).Height));
	EXPECT_TRUE(screen.shoot(*main, pictures / "1-exporter-panel.png"));
	EXPECT_TRUE(screen.shoot(*dialog, pictures / "2-node-properties.png"));
	const CRect tabsAt = placeOf(*tabs);
	ASSERT_TRUE(screen.click(*dialog, placeOf(*activeMrm).movedBy(tabsAt.X + 5, tabsAt.Y + 30)));
	ASSERT_TRUE(screen.click(*dialog, placeOf(*ok)));
	ASSERT_TRUE(screen.waitGone("Node properties (Crate)"));

	// "Export model" asks for the shape's file.
	ASSERT_TRUE(clickPanel(*exportModel));
	const std::optional<CWindow> save = screen.waitFor("Save Crate model...");
	ASSERT_TRUE(save) << "no save dialog";
	EXPECT_TRUE(screen.shoot(*save, pictures / "3-save-model.png"));
	ASSERT_TRUE(screen.typeLine(*save, (folder / "crate.shape").string()));
	ASSERT_TRUE(screen.waitGone("Save Crate model..."));
	ASSERT_TRUE(waitForFile(folder / "crate.shape"));

	// "View the scene" opens the viewer, which is closed once it shows the crate. Its progress window, over the
	// panels, goes before the viewer opens: while the viewer holds the host in its own loop, the panels already show
	// what they show once it has closed, not what covered them.
	ASSERT_TRUE(clickPanel(*viewScene));
	const std::optional<CWindow> view = screen.waitFor("Kiv");
	ASSERT_TRUE(view) << "no viewer";
	const auto until = std::chrono::steady_clock::now() + Patience;
	while (!screen.showsPicture(*view) && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(PollStep);
	EXPECT_TRUE(screen.showsPicture(*view));
	EXPECT_FALSE(screen.find("Calculating...")) << "the progress window is still shown";
	ASSERT_TRUE(view->X >= main->X + main->Width || view->Y >= main->Y + main->Height)
	    << "the viewer covers the panels";
	const std::vector<unsigned long> underTheViewer = screen.pixels(*main, {0, 0, main->Width, main->Height});
	ASSERT_FALSE(underTheViewer.empty());
	EXPECT_TRUE(screen.shoot(*main, pictures / "4-panels-under-the-viewer.png"));
	screen.close(*view);
	ASSERT_TRUE(screen.waitGone("Kiv"));
	// The button pressed may show its press otherwise; nothing else differs.
	const CRect pressed = placeOf(*viewScene).movedBy(L::PanelLeft, pageTop);
	EXPECT_TRUE(screen.waitForPixels(*main, underTheViewer, pressed))
	    << "under the viewer, the panels showed what covered them: see "
	    << (pictures / "4-panels-under-the-viewer.png");

	screen.close(*main);
	EXPECT_EQ(host.wait(Patience), 0) << "see " << log;
	// The ticked box reached the export: the shape is a progressive mesh.
	EXPECT_TRUE(contains(folder / "crate.shape", "CMeshMRM"));
	EXPECT_TRUE(std::filesystem::exists(folder / "view.png"));
	EXPECT_TRUE(contains(log, "dialog \"Node properties (Crate)\" ended with 1"));
}

TEST(GuiPath, WithoutADisplayTheHostSaysSoAndFails)
{
	const std::filesystem::path log = std::filesystem::absolute("no_display.log");
	CProcess host({(binFolder() / "kivhost").string(), "--gui"}, environmentWith({}, {"DISPLAY", "WAYLAND_DISPLAY"}),
	              log.string());
	ASSERT_TRUE(host.started());
	EXPECT_EQ(host.wait(Patience), 1);
	EXPECT_TRUE(contains(log, "--gui needs a display"));
}

} // namespace
