/// What a program may ask of the debugger that watches it: whether one is attached, a line for its output window,
/// and a breakpoint.
#pragma once

#include "platform/windows/types.h"

/// True while a debugger (a tracer of this process) is attached.
BOOL IsDebuggerPresent();

/// Sends the text to the attached debugger; without one the text goes nowhere.
void OutputDebugStringA(LPCSTR text);

/// Stops in the attached debugger. Without one the call returns: there is nobody to stop for, and the trap that
/// would be raised instead ends the process.
void DebugBreak();
