/// The report window: a small always-on-top window that shows an error or a failed assertion with Debug, Ignore
/// and Quit, a "Don't display this report again" box and a send button that stays disabled (there is no sender).
/// The window runs its own message loop on the calling thread and takes the scripted user's actions meant for
/// windows; with nobody at the screen the report is printed on the error stream and answered with Ignore, so nothing
/// waits.
#pragma once

#include "kiv/misc/types.h"

#include <string>

namespace KVMISC
{

/// The answers of showReportWindow.
enum TReportAnswer : int
{
	ReportDebug = 0,
	ReportIgnore = 1,
	ReportQuit = 2,
	ReportNoWindow = 3,
};

/// The control ids of the window, for whoever clicks them.
enum TReportControl : int
{
	ReportDebugButton = 1000,
	ReportIgnoreButton = 1001,
	ReportQuitButton = 1002,
	ReportSendButton = 1003,
	ReportIgnoreCheckbox = 1004,
	ReportBodyEdit = 1005,
	ReportHeaderText = 1006,
};

/// Each bare "\n" of the body becomes "\r\n", as the multi-line edit box shows lines.
std::string toReportBody(const std::string &body);

/// debugMode: 0 Debug disabled, 1 Debug breaks inside the window, 2 Debug returns to the caller.
/// quitMode: 0 Quit disabled, 1 Quit ends the process with exit code 0.
/// The check-box state comes back through ignoreNextTime, whatever the answer.
int showReportWindow(const std::string &title, const std::string &headerText, const std::string &subject,
                     const std::string &body, bool showIgnoreCheckbox, sint32 debugMode, bool ignoreEnabled,
                     sint32 quitMode, bool sendReportAllowed, bool *ignoreNextTime);

} // namespace KVMISC
