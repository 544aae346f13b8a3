// kivhost: loads the plug-ins beside it, opens or imports a scene, and runs script texts and files in the order
// the command line gives them.

#include "platform/gui/gui_module.h"
#include "platform/host/host_session.h"
#include "platform/windows/module.h"
#include "platform/windows/terminal_display.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

/// The columns of the terminal on standard output; 80 when it does not say.
unsigned terminalWidth()
{
	winsize size{};
	if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
		return size.ws_col;
	return 80;
}

/// The command line's steps for the panels on screen: what the person opens and types runs as SCENE and -e would.
class CGuiHost : public KVGUI::IGuiHost
{
public:
	explicit CGuiHost(HostSession &session) : _Session(session) {}
	bool openScene(const std::string &path, std::string &error) override
	{
		return answer(_Session.openScene(path), error);
	}
	bool runText(const std::string &text, const std::string &name, std::string &error) override
	{
		return answer(_Session.runText(text, name), error);
	}

private:
	bool answer(bool succeeded, std::string &error)
	{
		error = succeeded ? std::string() : _Session.lastError();
		return succeeded;
	}
	HostSession &_Session;
};

/// Opens the module of the panels on screen and runs it; 1 when it cannot be opened.
int runGui(HostSession &session, const char *programName)
{
	HMODULE module = LoadLibraryA(KVGUI::ModuleFile);
	const FARPROC entry = module ? GetProcAddress(module, KVGUI::RunEntry) : nullptr;
	const auto run = reinterpret_cast<KVGUI::TRun>(reinterpret_cast<void *>(entry));
	if (!run)
	{
		std::fprintf(stderr, "kivhost: cannot open %s beside the program, which shows the panels on screen\n",
		             KVGUI::ModuleFile);
		return 1;
	}
	CGuiHost host(session);
	return run(&host, programName);
}

} // namespace

int main(int argc, char **argv)
{
	CLI::App app{"Loads the plug-ins beside this program, opens or imports SCENE, then runs the script texts (-e) "
	             "and files (--script) in the order given. Ends with a failure status when the scene or the input "
	             "file cannot be read, a script fails or ends on false, no engine window drew the screenshot's frame, "
	             "--gui finds no display, or a message box, dialog or report waited for nobody.",
	             "kivhost"};
	std::string scene;
	std::vector<std::string> texts;
	std::vector<std::string> scripts;
	std::string input;
	std::string screenshot;
	bool gui = false;
	app.add_option("SCENE", scene, "A scene file of this host (.max), or a scene to import");
	// Each -e and --script takes exactly one value, so that SCENE may follow them.
	CLI::Option *textOption =
	    app.add_option("-e", texts, "Script text to run; may be given several times")->allow_extra_args(false);
	CLI::Option *scriptOption =
	    app.add_option("--script", scripts, "Script file to run; may be given several times")->allow_extra_args(false);
	app.add_option("--input", input, "Actions of the scripted user: clicks, typing and answers, one per line");
	app.add_option("--screenshot", screenshot, "PNG file that keeps the last frame of the engine window");
	app.add_flag("--gui", gui,
	             "Show the panels on screen after the scripts have run, until the main window is closed; the scripted "
	             "user's actions still come first");
	CLI11_PARSE(app, argc, argv);

	// On a terminal, a progress window shows as one line that its updates write over.
	if (isatty(STDOUT_FILENO))
		KVWIN::setTerminalDisplay(stdout, terminalWidth());

	HostSession session;
	if (!input.empty() && !session.loadInput(input))
		return session.exitStatus();
	if (!screenshot.empty())
		session.requestScreenshot(screenshot);
	session.loadPlugins(programFolder());
	if (!scene.empty() && !session.openScene(scene))
		return session.exitStatus();

	// Texts and files run in the order the command line names them, and the first that fails ends the run.
	size_t nextText = 0, nextScript = 0;
	for (const CLI::Option *option : app.parse_order())
	{
		bool succeeded = true;
		if (option == textOption && nextText < texts.size())
		{
			succeeded = session.runText(texts[nextText], "-e text " + std::to_string(nextText + 1));
			++nextText;
		}
		else if (option == scriptOption && nextScript < scripts.size())
			succeeded = session.runFile(scripts[nextScript++]);
		if (!succeeded)
			return session.exitStatus();
	}
	if (gui && runGui(session, argv[0]) != 0)
	{
		session.exitStatus();
		return 1;
	}
	return session.exitStatus();
}
