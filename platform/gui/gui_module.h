/// The panels on screen. kivhost --gui opens the module kivgui.so beside it, which shows the host's windows, dialogs
/// and rollups with Qt, lets a person use them, and runs until its main window is closed. Nothing else opens the
/// module, so the rest of the system never needs Qt. This header is all that the host sees of it.
#pragma once

#include <string>

namespace KVGUI
{

/// What the main window asks of the program that opened it: what its command line would do.
class IGuiHost
{
public:
	virtual ~IGuiHost() = default;
	/// Opens a scene file of the host's own, or imports a scene of another format; false, with the reason in
	/// error, when it cannot.
	virtual bool openScene(const std::string &path, std::string &error) = 0;
	/// Runs a script text, named name in messages; false, with the message in error, when it fails.
	virtual bool runText(const std::string &text, const std::string &name, std::string &error) = 0;
};

/// The module's file, looked for beside the program.
constexpr const char *ModuleFile = "kivgui.so";
/// Its entry point, of type TRun: shows the windows until the person closes the main window, then answers 0, or
/// 1 when there is no display to show them on.
constexpr const char *RunEntry = "KivGuiRun";
using TRun = int (*)(IGuiHost *host, const char *programName);

} // namespace KVGUI
