/// What the screen shows of a progress window when the program's screen is a terminal: each time a shown
/// top-level window that holds a progress bar has been painted, one line is written over again with its caption,
/// the bar's position in per cent and the texts of its static controls that have an id, joined and cut to the
/// terminal's width; when the window goes, the line is ended. Nothing is shown until a terminal is given.
#pragma once

#include "platform/windows/types.h"

#include <cstdio>
#include <string>

namespace KVWIN
{

/// Shows the progress windows on out, in lines of at most width characters; null shows nothing.
void setTerminalDisplay(std::FILE *out, unsigned width);

/// The line that a progress window shows on a terminal, before it is cut; empty for another window.
std::string terminalLine(HWND window);

namespace detail
{
/// Called by the message layer after a window painted, and before one is destroyed.
void terminalWindowPainted(HWND window);
void terminalWindowDestroyed(HWND window);
} // namespace detail

} // namespace KVWIN
