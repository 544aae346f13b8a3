// The module's entry point: the Qt application, the display it installs in the Windows layer, and the main window.

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>

#include "platform/gui/gui_module.h"
#include "platform/gui/main_window.h"
#include "platform/gui/screen.h"
#include "platform/gui/window_mirror.h"
#include "platform/windows/display.h"

namespace
{

/// The dialog tables are laid out for an 8-point sans-serif font of 13-pixel lines and 6-pixel characters; this
/// one fits them.
constexpr const char *FontFamily = "DejaVu Sans Condensed";
constexpr int FontPixels = 11;

/// Uninstalls the display on every way out, before the widgets it shows go.
class CInstalledDisplay
{
public:
	explicit CInstalledDisplay(KVWIN::IDisplay &display) { KVWIN::setDisplay(&display); }
	~CInstalledDisplay() { KVWIN::setDisplay(nullptr); }
	CInstalledDisplay(const CInstalledDisplay &) = delete;
	CInstalledDisplay &operator=(const CInstalledDisplay &) = delete;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int KivGuiRun(KVGUI::IGuiHost *host, const char *programName)
{
	if (!host)
		return 1;
	if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
	{
		std::fprintf(stderr, "kivhost: --gui needs a display, and none is set (DISPLAY)\n");
		return 1;
	}
	// Qt keeps the arguments for the application's life.
	static int argc = 1;
	static char name[256];
	std::snprintf(name, sizeof name, "%s", programName ? programName : "kivhost");
	static char *argv[] = {name, nullptr};
	QApplication application(argc, argv);
	QApplication::setStyle(QStyleFactory::create("Fusion"));
	QFont font(FontFamily);
	font.setPixelSize(FontPixels);
	QApplication::setFont(font);
	QApplication::setQuitOnLastWindowClosed(false);

	KVGUI::CWindowMirror mirror;
	KVGUI::CMainWindow window(*host, mirror);
	KVGUI::CScreen screen(mirror, &window);
	window.setScreen(&screen);
	{
		const CInstalledDisplay installed(screen);
		window.show();
		QApplication::exec();
		window.closePanels();
	}
	return 0;
}
