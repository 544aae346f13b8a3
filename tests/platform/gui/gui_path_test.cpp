// The panels on screen, used as a person would: kivhost --gui on a virtual display of its own, driven by real
// mouse clicks and key presses. Where to click comes from the dialog tables of the exporter module and from the
// main window's fixed layout, so that the test clicks where the controls must be.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/gui/main_window_layout.h"
#include "platform/host/plugin_loader.h"
#include "platform/max/class_desc.h"
#include "platform/max/class_id.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/resources.h"
#include "tools/3d/plugin_max/exporter/resource.h"

extern char **environ;

namespace
{

namespace L = KVGUI::MainWindowLayout;
using namespace std::chrono_literals;

/// How long a window may take to come or go; generous, for the sanitizer builds.
constexpr auto Patience = 60s;
constexpr auto PollStep = 50ms;

std::filesystem::path binFolder()
{
	const char *bin = std::getenv("KIV_BIN_DIR");
	return bin ? bin : ".";
}

/// A child process with its own environment and its output in a file; killed when still running at the end.
class CProcess
{
public:
	CProcess(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &output = {},
	         int keepFd = -1)
	{
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		std::vector<char *> envp;
		for (const std::string &e : env)
			envp.push_back(const_cast<char *>(e.c_str()));
		envp.push_back(nullptr);
		const int out = output.empty() ? -1 : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		_Pid = fork();
		if (_Pid == 0)
		{
			// The child dies with the test, whatever way the test ends, so that nothing is left on the screen or
			// holding ctest's output.
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (out >= 0)
			{
				dup2(out, STDOUT_FILENO);
				dup2(out, STDERR_FILENO);
			}
			if (keepFd >= 0)
				dup2(keepFd, 3);
			execvpe(argv[0], argv.data(), envp.data());
			_exit(127);
		}
		if (out >= 0)
			::close(out);
	}
	~CProcess()
	{
		if (_Pid > 0 && !_Status)
		{
			kill(_Pid, SIGKILL);
			waitpid(_Pid, nullptr, 0);
		}
	}
	CProcess(const CProcess &) = delete;
	CProcess &operator=(const CProcess &) = delete;

	bool started() const { return _Pid > 0; }
	/// The exit status once the process has ended within the time, else nothing.
	std::optional<int> wait(std::chrono::milliseconds within)
	{
		const auto until = std::chrono::steady_clock::now() + within;
		while (!_Status && _Pid > 0)
		{
			int status = 0;
			if (waitpid(_Pid, &status, WNOHANG) == _Pid)
				_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			else if (std::chrono::steady_clock::now() > until)
				break;
			else
				std::this_thread::sleep_for(PollStep);
		}
		return _Status;
	}

private:
	pid_t _Pid = -1;
	std::optional<int> _Status;
};

std::vector<std::string> environmentWith(const std::vector<std::string> &set, const std::vector<std::string> &drop)
{
	std::vector<std::string> env;
	for (char **e = environ; *e; ++e)
	{
		const std::string entry = *e;
		const std::string name = entry.substr(0, entry.find('='));
		const auto named = [&](const std::string &s) { return s.substr(0, s.find('=')) == name; };
		if (std::find(drop.begin(), drop.end(), name) == drop.end() && std::none_of(set.begin(), set.end(), named))
			env.push_back(entry);
	}
	env.insert(env.end(), set.begin(), set.end());
	return env;
}

struct CRect
{
	int X = 0;
	int Y = 0;
	int Width = 0;
	int Height = 0;
	CRect movedBy(int x, int y) const { return {X + x, Y + y, Width, Height}; }
};

struct CWindow
{
	Window Id = 0;
	int X = 0;
	int Y = 0;
	int Width = 0;
	int Height = 0;
};

/// A virtual screen of its own, 1920 by 1080, on the first free display number, and what the test sees on it.
class CScreen
{
public:
	CScreen()
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		_Server = std::make_unique<CProcess>(
		    std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
		    environmentWith({}, {}), "", fds[1]);
		::close(fds[1]);
		// Xvfb writes the display number once it takes connections.
		std::string number;
		pollfd wanted{fds[0], POLLIN, 0};
		char c = 0;
		while (::poll(&wanted, 1, int(std::chrono::milliseconds(Patience).count())) > 0 && read(fds[0], &c, 1) == 1 &&
		       c != '\n')
			number += c;
		::close(fds[0]);
		if (number.empty())
			return;
		_Name = ":" + number;
		_Display = XOpenDisplay(_Name.c_str());
		// A window that goes or changes between two looks makes a request fail; the look then finds nothing, where
		// Xlib's own handler would end the test.
		XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
	}
	~CScreen()
	{
		if (_Display)
			XCloseDisplay(_Display);
	}

	bool ready() const { return _Display != nullptr; }
	const std::string &name() const { return _Name; }

	/// The shown top-level window of that title (the largest, when several), or none.
	std::optional<CWindow> find(const std::string &title) const
	{
		Window root = DefaultRootWindow(_Display), parent = 0, *children = nullptr;
		unsigned count = 0;
		std::optional<CWindow> found;
		if (!XQueryTree(_Display, root, &root, &parent, &children, &count))
			return found;
		for (unsigned i = 0; i < count; ++i)
		{
			// The name as it stands, whatever text encoding the window gave it (SDL's windows give UTF-8).
			XTextProperty name{};
			XWindowAttributes attributes;
			if (!XGetWMName(_Display, children[i], &name) || !name.value)
				continue;
			const bool named = title == std::string(reinterpret_cast<const char *>(name.value), name.nitems);
			XFree(name.value);
			if (named && XGetWindowAttributes(_Display, children[i], &attributes) &&
			    attributes.map_state == IsViewable &&
			    (!found || attributes.width * attributes.height > found->Width * found->Height))
				found = CWindow{children[i], attributes.x, attributes.y, attributes.width, attributes.height};
		}
		if (children)
			XFree(children);
		return found;
	}
	std::optional<CWindow> waitFor(const std::string &title) const
	{
		std::optional<CWindow> found;
		poll([&] { return bool(found = find(title)); });
		return found;
	}
	bool waitGone(const std::string &title) const
	{
		return poll([&] { return !find(title); });
	}
	/// True once the middle of the window shows something other than black.
	bool showsPicture(const CWindow &window) const
	{
		XImage *image = XGetImage(_Display, window.Id, window.Width / 4, window.Height / 4, window.Width / 2,
		                          window.Height / 2, AllPlanes, ZPixmap);
		if (!image)
			return false;
		bool lit = false;
		for (int y = 0; y < image->height && !lit; y += 4)
			for (int x = 0; x < image->width && !lit; x += 4)
				lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
		XDestroyImage(image);
		return lit;
	}
	/// Waits until the rectangle of the window shows dark ink: text that has appeared, or a window that is
	/// usable again after a dialog (its disabled texts are grey).
	bool waitForInk(const CWindow &window, int x, int y, int width, int height) const
	{
		return poll(
		    [&]
		    {
			    XImage *image =
			        XGetImage(_Display, window.Id, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
			    if (!image)
				    return false;
			    bool dark = false;
			    for (int j = 0; j < image->height && !dark; ++j)
				    for (int i = 0; i < image->width && !dark; ++i)
				    {
					    const unsigned long pixel = XGetPixel(image, i, j);
					    dark = ((pixel >> 16) & 0xFF) < 0x50 && ((pixel >> 8) & 0xFF) < 0x50 && (pixel & 0xFF) < 0x50;
				    }
			    XDestroyImage(image);
			    return dark;
		    });
	}
	/// What a window's close box does: the window manager's request to close it.
	void close(const CWindow &window) const
	{
		XEvent event{};
		event.xclient.type = ClientMessage;
		event.xclient.window = window.Id;
		event.xclient.message_type = XInternAtom(_Display, "WM_PROTOCOLS", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] = long(XInternAtom(_Display, "WM_DELETE_WINDOW", False));
		event.xclient.data.l[1] = CurrentTime;
		XSendEvent(_Display, window.Id, False, NoEventMask, &event);
		XFlush(_Display);
	}

	/// Runs xdotool on this screen: the real pointer and keyboard.
	bool xdotool(const std::vector<std::string> &args) const
	{
		std::vector<std::string> command{"xdotool"};
		command.insert(command.end(), args.begin(), args.end());
		CProcess tool(command, environmentWith({"DISPLAY=" + _Name}, {}));
		return tool.wait(Patience) == 0;
	}
	/// Clicks the middle of a control once it shows, as a person would: once its text is drawn, and dark, as it is
	/// while its window takes input.
	bool click(const CWindow &window, const CRect &control) const
	{
		return waitForInk(window, control.X, control.Y, control.Width, control.Height) &&
		       xdotool({"mousemove", "--sync", std::to_string(window.X + control.X + control.Width / 2),
		                std::to_string(window.Y + control.Y + control.Height / 2), "click", "1"});
	}
	/// Types into the window's focused field, replacing what it holds, and presses Enter.
	bool typeLine(const CWindow &window, const std::string &text) const
	{
		return xdotool({"windowfocus", "--sync", std::to_string(window.Id)}) && xdotool({"key", "ctrl+a"}) &&
		       xdotool({"type", "--delay", "2", text}) && xdotool({"key", "Return"});
	}

private:
	static bool poll(const std::function<bool()> &done)
	{
		const auto until = std::chrono::steady_clock::now() + Patience;
		while (!done())
		{
			if (std::chrono::steady_clock::now() > until)
				return false;
			std::this_thread::sleep_for(PollStep);
		}
		return true;
	}

	std::unique_ptr<CProcess> _Server;
	std::string _Name;
	Display *_Display = nullptr;
};

/// Where a control of a dialog table lies, in pixels from the dialog's corner: dialog units of the table's 8-point
/// font are 6/4 pixels across and 13/8 down, rounded as the dialog layer rounds them.
int units(int value, int base, int divisor)
{
	return (value * base + divisor / 2) / divisor;
}
CRect placeOf(const KVWIN::CDialogItem &item)
{
	return {units(item.x, 6, 4), units(item.y, 13, 8), units(item.cx, 6, 4), units(item.cy, 13, 8)};
}
const KVWIN::CDialogItem *itemOf(const KVWIN::CDialogTemplate *table,
                                 const std::function<bool(const KVWIN::CDialogItem &)> &is)
{
	for (const KVWIN::CDialogItem &item : table ? table->items : std::span<const KVWIN::CDialogItem>())
		if (is(item))
			return &item;
	return nullptr;
}
const KVWIN::CDialogItem *itemNamed(const KVWIN::CDialogTemplate *table, const std::string &text)
{
	return itemOf(table, [&](const KVWIN::CDialogItem &item) { return text == item.text; });
}
const KVWIN::CDialogItem *itemWithId(const KVWIN::CDialogTemplate *table, int id)
{
	return itemOf(table, [&](const KVWIN::CDialogItem &item) { return item.id == id; });
}

bool contains(const std::filesystem::path &file, const std::string &text)
{
	std::ifstream in(file, std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return bytes.find(text) != std::string::npos;
}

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
	HINSTANCE exporter = nullptr;
	for (const LoadedPlugin &plugin : plugins.plugins())
		if (std::filesystem::path(plugin.path).filename() == "kivexport.dlu")
			exporter = (HINSTANCE)plugin.module;
	ASSERT_NE(exporter, nullptr);
	std::vector<std::string> utilities;
	const ClassDirectory &directory = ClassDirectory::instance();
	for (int i = 0; i < directory.Count(); ++i)
		if (directory[i]->SuperClassID() == UTILITY_CLASS_ID && directory[i]->IsPublic())
			utilities.push_back(directory[i]->ClassName());
	std::sort(utilities.begin(), utilities.end(),
	          [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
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
	// The viewer opens a real window on this screen, not the offscreen one of the other tests. Qt's D-Bus link and
	// Mesa's GLX keep blocks to the end that the leak checker cannot follow into code without frame pointers, and
	// would blame on whatever library lies nearest; the leaks of the system's own code are the other tests' part.
	const char *sanitizer = std::getenv("ASAN_OPTIONS");
	CProcess host({(binFolder() / "kivhost").string(), "--gui", "--screenshot", (folder / "view.png").string()},
	              environmentWith({"DISPLAY=" + screen.name(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
	                               std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0"},
	                              {"SDL_VIDEODRIVER"}),
	              log.string());
	ASSERT_TRUE(host.started());
	const std::optional<CWindow> main = screen.waitFor("kivhost");
	ASSERT_TRUE(main) << "no main window";
	EXPECT_EQ(main->Width, L::Width);

	// Open... imports the model.
	ASSERT_TRUE(screen.click(*main, {L::Margin, L::ButtonTop, L::ButtonWidth, L::ButtonHeight}));
	const std::optional<CWindow> open = screen.waitFor("Open a scene or import a model");
	ASSERT_TRUE(open) << "no open dialog";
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
	const CRect tabsAt = placeOf(*tabs);
	ASSERT_TRUE(screen.click(*dialog, placeOf(*activeMrm).movedBy(tabsAt.X + 5, tabsAt.Y + 30)));
	ASSERT_TRUE(screen.click(*dialog, placeOf(*ok)));
	ASSERT_TRUE(screen.waitGone("Node properties (Crate)"));

	// "Export model" asks for the shape's file.
	ASSERT_TRUE(clickPanel(*exportModel));
	const std::optional<CWindow> save = screen.waitFor("Save Crate model...");
	ASSERT_TRUE(save) << "no save dialog";
	ASSERT_TRUE(screen.typeLine(*save, (folder / "crate.shape").string()));
	ASSERT_TRUE(screen.waitGone("Save Crate model..."));
	const auto written = std::chrono::steady_clock::now() + Patience;
	while (!std::filesystem::exists(folder / "crate.shape") && std::chrono::steady_clock::now() < written)
		std::this_thread::sleep_for(PollStep);
	ASSERT_TRUE(std::filesystem::exists(folder / "crate.shape"));

	// "View the scene" opens the viewer, which is closed once it shows the crate.
	ASSERT_TRUE(clickPanel(*viewScene));
	const std::optional<CWindow> view = screen.waitFor("Kiv");
	ASSERT_TRUE(view) << "no viewer";
	const auto until = std::chrono::steady_clock::now() + Patience;
	while (!screen.showsPicture(*view) && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(PollStep);
	EXPECT_TRUE(screen.showsPicture(*view));
	screen.close(*view);
	ASSERT_TRUE(screen.waitGone("Kiv"));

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
