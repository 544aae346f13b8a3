// What the tests of the panels on screen share: a virtual display of their own (Xvfb), the real pointer and
// keyboard on it (xdotool), the host started on it, and where the controls of the dialog tables lie.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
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

extern char **environ;

namespace KVTEST::Gui
{

/// Saves what the window shows as a PNG picture, to be looked at by a person; false when it cannot be read or
/// written.
bool saveWindowPicture(Display *display, Window window, const std::filesystem::path &file);

/// How long a window may take to come or go; generous, for the sanitizer builds.
inline constexpr auto Patience = std::chrono::seconds(60);
inline constexpr auto PollStep = std::chrono::milliseconds(50);

inline std::filesystem::path binFolder()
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

inline std::vector<std::string> environmentWith(const std::vector<std::string> &set,
                                                const std::vector<std::string> &drop)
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

	/// The shown top-level window of that title (the largest, when several), other than the one left out, or none.
	std::optional<CWindow> find(const std::string &title, Window leftOut = 0) const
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
			if (named && children[i] != leftOut && XGetWindowAttributes(_Display, children[i], &attributes) &&
			    attributes.map_state == IsViewable &&
			    (!found || attributes.width * attributes.height > found->Width * found->Height))
				found = CWindow{children[i], attributes.x, attributes.y, attributes.width, attributes.height};
		}
		if (children)
			XFree(children);
		return found;
	}
	std::optional<CWindow> waitFor(const std::string &title, Window leftOut = 0,
	                               std::chrono::milliseconds within = Patience) const
	{
		std::optional<CWindow> found;
		poll([&] { return bool(found = find(title, leftOut)); }, within);
		return found;
	}
	bool waitGone(const std::string &title, Window leftOut = 0) const
	{
		return poll([&] { return !find(title, leftOut); });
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
	/// The colour of one pixel of the window, as 0xRRGGBB (0 when the window cannot be read).
	unsigned long pixel(const CWindow &window, int x, int y) const
	{
		XImage *image = XGetImage(_Display, window.Id, x, y, 1, 1, AllPlanes, ZPixmap);
		if (!image)
			return 0;
		const unsigned long colour = XGetPixel(image, 0, 0) & 0xFFFFFF;
		XDestroyImage(image);
		return colour;
	}
	/// What the rectangle of the window shows, as 0xRRGGBB row by row (empty when the window cannot be read).
	std::vector<unsigned long> pixels(const CWindow &window, const CRect &area) const
	{
		std::vector<unsigned long> colours;
		XImage *image = XGetImage(_Display, window.Id, area.X, area.Y, unsigned(area.Width), unsigned(area.Height),
		                          AllPlanes, ZPixmap);
		if (!image)
			return colours;
		for (int y = 0; y < image->height; ++y)
			for (int x = 0; x < image->width; ++x)
				colours.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
		XDestroyImage(image);
		return colours;
	}
	/// Waits until the whole window shows the colours that pixels() gave for it, but in the rectangle left out.
	bool waitForPixels(const CWindow &window, const std::vector<unsigned long> &colours, const CRect &leftOut) const
	{
		return poll(
		    [&]
		    {
			    const std::vector<unsigned long> now = pixels(window, {0, 0, window.Width, window.Height});
			    if (now.size() != colours.size())
				    return false;
			    for (int y = 0; y < window.Height; ++y)
				    for (int x = 0; x < window.Width; ++x)
				    {
					    const bool out = x >= leftOut.X && x < leftOut.X + leftOut.Width && y >= leftOut.Y &&
					                     y < leftOut.Y + leftOut.Height;
					    const size_t at = size_t(y) * size_t(window.Width) + size_t(x);
					    if (!out && now[at] != colours[at])
						    return false;
				    }
			    return true;
		    });
	}
	/// Waits until the pixel of the window shows another colour than before.
	bool waitForChange(const CWindow &window, int x, int y, unsigned long before) const
	{
		return poll([&] { return pixel(window, x, y) != before; });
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
	/// The shown pop-up window (a list opened from a control, which the window manager does not frame) that lies
	/// under the point, or none.
	std::optional<CWindow> popupBelow(int x, int y) const
	{
		Window root = DefaultRootWindow(_Display), parent = 0, *children = nullptr;
		unsigned count = 0;
		std::optional<CWindow> found;
		if (!XQueryTree(_Display, root, &root, &parent, &children, &count))
			return found;
		for (unsigned i = 0; i < count && !found; ++i)
		{
			XWindowAttributes a;
			if (XGetWindowAttributes(_Display, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
			    a.x <= x && x < a.x + a.width && a.y + a.height > y)
				found = CWindow{children[i], a.x, a.y, a.width, a.height};
		}
		if (children)
			XFree(children);
		return found;
	}
	std::optional<CWindow> waitForPopupBelow(int x, int y) const
	{
		std::optional<CWindow> found;
		poll([&] { return bool(found = popupBelow(x, y)); });
		return found;
	}
	/// Saves what the window shows now, once its controls are drawn, as a picture in the folder of pictures.
	bool shoot(const CWindow &window, const std::filesystem::path &file) const
	{
		std::filesystem::create_directories(file.parent_path());
		return saveWindowPicture(_Display, window.Id, file);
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
		       clickAt(window, control.X + control.Width / 2, control.Y + control.Height / 2);
	}
	/// Clicks a point of the window at once, without waiting for ink (a field whose only text is a grey hint).
	bool clickAt(const CWindow &window, int x, int y) const
	{
		// xdotool's --sync waits for the pointer to move, and so waits out its own time limit (15 seconds) when the
		// pointer is there already.
		std::vector<std::string> args{"click", "1"};
		if (!pointerAt(window.X + x, window.Y + y))
			args.insert(args.begin(),
			            {"mousemove", "--sync", std::to_string(window.X + x), std::to_string(window.Y + y)});
		return xdotool(args);
	}
	/// True when the pointer is on that point of the screen.
	bool pointerAt(int x, int y) const
	{
		Window root = 0, child = 0;
		int rootX = -1, rootY = -1, windowX = 0, windowY = 0;
		unsigned buttons = 0;
		return XQueryPointer(_Display, DefaultRootWindow(_Display), &root, &child, &rootX, &rootY, &windowX, &windowY,
		                     &buttons) &&
		       rootX == x && rootY == y;
	}
	/// Types into the window's focused field, replacing what it holds, and presses Enter.
	bool typeLine(const CWindow &window, const std::string &text) const
	{
		return xdotool({"windowfocus", "--sync", std::to_string(window.Id)}) && xdotool({"key", "ctrl+a"}) &&
		       xdotool({"type", "--delay", "2", text}) && xdotool({"key", "Return"});
	}

private:
	static bool poll(const std::function<bool()> &done, std::chrono::milliseconds within = Patience)
	{
		const auto until = std::chrono::steady_clock::now() + within;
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
inline int units(int value, int base, int divisor)
{
	return (value * base + divisor / 2) / divisor;
}
inline CRect placeOf(const KVWIN::CDialogItem &item)
{
	return {units(item.x, 6, 4), units(item.y, 13, 8), units(item.cx, 6, 4), units(item.cy, 13, 8)};
}
inline const KVWIN::CDialogItem *itemOf(const KVWIN::CDialogTemplate *table,
                                        const std::function<bool(const KVWIN::CDialogItem &)> &is)
{
	for (const KVWIN::CDialogItem &item : table ? table->items : std::span<const KVWIN::CDialogItem>())
		if (is(item))
			return &item;
	return nullptr;
}
inline const KVWIN::CDialogItem *itemNamed(const KVWIN::CDialogTemplate *table, const std::string &text)
{
	return itemOf(table, [&](const KVWIN::CDialogItem &item) { return text == item.text; });
}
inline const KVWIN::CDialogItem *itemWithId(const KVWIN::CDialogTemplate *table, int id)
{
	return itemOf(table, [&](const KVWIN::CDialogItem &item) { return item.id == id; });
}

inline bool contains(const std::filesystem::path &file, const std::string &text)
{
	std::ifstream in(file, std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return bytes.find(text) != std::string::npos;
}

/// The module of that file name among the plug-ins loaded, or none.
inline HINSTANCE moduleNamed(const PluginLoader &plugins, const std::string &fileName)
{
	for (const LoadedPlugin &plugin : plugins.plugins())
		if (std::filesystem::path(plugin.path).filename() == fileName)
			return (HINSTANCE)plugin.module;
	return nullptr;
}

/// The names of the public utilities, in the order of the main window's buttons.
inline std::vector<std::string> utilityNames()
{
	std::vector<std::string> utilities;
	const ClassDirectory &directory = ClassDirectory::instance();
	for (int i = 0; i < directory.Count(); ++i)
		if (directory[i]->SuperClassID() == UTILITY_CLASS_ID && directory[i]->IsPublic())
			utilities.push_back(directory[i]->ClassName());
	std::sort(utilities.begin(), utilities.end(),
	          [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
	return utilities;
}

/// kivhost --gui on the screen, in the folder, its output in the log.
inline std::unique_ptr<CProcess> startHost(const CScreen &screen, const std::filesystem::path &folder,
                                           const std::filesystem::path &log, std::vector<std::string> args = {})
{
	// The viewer opens a real window on this screen, not the offscreen one of the other tests. Qt's D-Bus link and
	// Mesa's GLX keep blocks to the end that the leak checker cannot follow into code without frame pointers, and
	// would blame on whatever library lies nearest; the leaks of the system's own code are the other tests' part.
	const char *sanitizer = std::getenv("ASAN_OPTIONS");
	args.insert(args.begin(), {(binFolder() / "kivhost").string(), "--gui"});
	return std::make_unique<CProcess>(
	    args,
	    environmentWith({"DISPLAY=" + screen.name(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
	                     std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0"},
	                    {"SDL_VIDEODRIVER"}),
	    log.string());
}

/// Waits until the file is there.
inline bool waitForFile(const std::filesystem::path &file)
{
	const auto until = std::chrono::steady_clock::now() + Patience;
	while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(PollStep);
	return std::filesystem::exists(file);
}

/// Waits until the file holds the text.
inline bool waitForText(const std::filesystem::path &file, const std::string &text)
{
	const auto until = std::chrono::steady_clock::now() + Patience;
	while (!contains(file, text) && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(PollStep);
	return contains(file, text);
}

/// Waits until a line of the file (or the string it prints) starts with the label and a whole number after it, and
/// returns that number.
inline std::optional<int> waitForNumber(const std::filesystem::path &file, const std::string &label)
{
	const auto until = std::chrono::steady_clock::now() + Patience;
	do
	{
		std::ifstream in(file);
		for (std::string line; std::getline(in, line);)
		{
			// The host prints a string in its quotes.
			if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
				line = line.substr(1, line.size() - 2);
			if (line.starts_with(label) && line.size() > label.size())
			{
				int value = 0;
				const char *first = line.data() + label.size(), *last = line.data() + line.size();
				const auto [end, error] = std::from_chars(first, last, value);
				if (error == std::errc() && end == last)
					return value;
			}
		}
		std::this_thread::sleep_for(PollStep);
	} while (std::chrono::steady_clock::now() < until);
	return std::nullopt;
}

} // namespace KVTEST::Gui
