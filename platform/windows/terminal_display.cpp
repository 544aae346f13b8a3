#include "platform/windows/terminal_display.h"

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/window.h"
#include "platform/windows/window_object.h"

#include <strings.h>

namespace KVWIN
{
namespace
{

struct CTerminal
{
	std::FILE *Out = nullptr;
	unsigned Width = 80;
	/// The window whose line is on the terminal now, not yet ended.
	HWND Showing = nullptr;
};

CTerminal &terminal()
{
	static CTerminal instance;
	return instance;
}

bool isClass(HWND w, const char *name)
{
	return strcasecmp(w->className.c_str(), name) == 0;
}

/// The first progress bar in the window, depth first.
HWND findProgressBar(HWND w)
{
	for (HWND child : w->children)
	{
		if (isClass(child, PROGRESS_CLASS))
			return child;
		if (HWND found = findProgressBar(child))
			return found;
	}
	return nullptr;
}

/// The window's static texts in creation order, each line of them a part of its own; labels without an id, which
/// never change, and empty lines are left out.
void collectTexts(HWND w, std::string &line)
{
	for (HWND child : w->children)
	{
		if (isClass(child, WC_STATIC) && (child->style & WS_VISIBLE) && child->id != IDC_STATIC)
		{
			size_t start = 0;
			while (start <= child->text.size())
			{
				size_t end = child->text.find('\n', start);
				if (end == std::string::npos)
					end = child->text.size();
				const std::string part = child->text.substr(start, end - start);
				if (!part.empty())
					line += " | " + part;
				start = end + 1;
			}
		}
		collectTexts(child, line);
	}
}

} // namespace

void setTerminalDisplay(std::FILE *out, unsigned width)
{
	terminal().Out = out;
	terminal().Width = width > 1 ? width : 80;
	terminal().Showing = nullptr;
}

std::string terminalLine(HWND window)
{
	HWND w = detail::liveWindow(window);
	if (!w || w->parent != GetDesktopWindow())
		return "";
	HWND bar = findProgressBar(w);
	if (!bar)
		return "";
	const int span = bar->rangeMax - bar->rangeMin;
	const int percent = span > 0 ? (bar->position - bar->rangeMin) * 100 / span : 0;
	std::string line = w->text + " " + std::to_string(percent) + "%";
	collectTexts(w, line);
	return line;
}

namespace detail
{

void terminalWindowPainted(HWND window)
{
	CTerminal &out = terminal();
	if (!out.Out || !IsWindowVisible(window))
		return;
	std::string line = terminalLine(window);
	if (line.empty())
		return;
	// The last column stays free, so that the terminal does not wrap the line.
	if (line.size() >= out.Width)
		line.resize(out.Width - 1);
	// Back to the start of the line, the new text, and the rest of the old one cleared.
	std::fprintf(out.Out, "\r%s\x1b[K", line.c_str());
	std::fflush(out.Out);
	out.Showing = window;
}

void terminalWindowDestroyed(HWND window)
{
	CTerminal &out = terminal();
	if (!out.Out || out.Showing != window)
		return;
	std::fputc('\n', out.Out);
	std::fflush(out.Out);
	out.Showing = nullptr;
}

} // namespace detail

} // namespace KVWIN
