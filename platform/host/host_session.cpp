/*
 * Runs the steps of one session and gathers their failures into an exit status. Exceptions from
 * reading the scene, the input and the scripts end here: fail prints them, keeps the text as the
 * last error and sets a flag that nothing clears, so a later success cannot undo a failure.
 * Plug-in errors are only warnings and leave that flag alone. exitStatus belongs after the
 * scripts, since it adds the checks on the screenshot and on unanswered windows.
 */
#include "platform/host/host_session.h"

#include "platform/max/hold.h"
#include "platform/max/interface.h"
#include "platform/max/scene_import.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/windows/scripted_user.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

namespace
{

bool isNativeScene(const std::string &path)
{
	// Lower case makes "Room.MAX" count as native; a path without an extension gives an empty
	// string and goes to the importer.
	std::string ext = std::filesystem::path(path).extension().string();
	std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	return ext == ".max";
}

} // namespace

// The scripted user is shared through instance(), so its count may not start at zero for this
// session; exitStatus takes the starting count off.
HostSession::HostSession(std::FILE *errors)
    : _Errors(errors), _UnansweredAtStart(KVWIN::CScriptedUser::instance().unansweredCount())
{
}

HostSession::~HostSession()
{
	// The steps hold restore objects of the plug-ins, which free what they keep through libraries whose own statics
	// end before the hold's, at the end of the process.
	theHold.ClearAll();
}

void HostSession::fail(const std::string &message)
{
	std::fprintf(_Errors, "kivhost: %s\n", message.c_str());
	std::fflush(_Errors);
	_Failed = true;
	_LastError = message;
}

void HostSession::loadPlugins(const std::string &folder)
{
	std::vector<std::string> errors;
	_Plugins.loadFolder(folder, errors);
	for (const std::string &error : errors)
	{
		std::fprintf(_Errors, "kivhost: warning: %s\n", error.c_str());
		std::fflush(_Errors);
	}
}

bool HostSession::openScene(const std::string &path)
{
	try
	{
		if (isNativeScene(path))
			loadMaxFile(path.c_str());
		else
			importFile(path.c_str());
		return true;
	}
	catch (const std::exception &e)
	{
		fail("cannot read the scene " + path + ": " + e.what());
		return false;
	}
}

bool HostSession::loadInput(const std::string &path)
{
	try
	{
		KVWIN::CScriptedUser::instance().load(path);
		return true;
	}
	catch (const std::exception &e)
	{
		fail(e.what());
		return false;
	}
}

template <typename Run>
bool HostSession::runScript(const std::string &name, Run &&run)
{
	bool succeeded = false;
	try
	{
		Value *result = run();
		// Only the false value itself fails a script; one that ends on any other value, such as 0,
		// succeeds.
		if (result == false_value)
			fail(name + ": the script ended on false");
		else
			succeeded = true;
	}
	catch (const MAXScriptException &e)
	{
		fail(e.has_location() ? e.full_message() : name + ": " + e.message());
	}
	catch (const std::exception &e)
	{
		fail(name + ": " + e.what());
	}
	// Runs after a failure too, and only once the result has been compared, because nothing holds
	// on to that value here.
	collect_garbage();
	// Actions on windows that the script left open (rollups, modeless dialogs) are carried out now.
	KVWIN::CScriptedUser::instance().act();
	return succeeded;
}

bool HostSession::runText(const std::string &text, const std::string &name)
{
	return runScript(name, [&] { return execute_script_text(text, name); });
}

bool HostSession::runFile(const std::string &path)
{
	return runScript(path, [&] { return execute_script_file(path); });
}

void HostSession::requestScreenshot(const std::string &path)
{
	// A picture left by an earlier run must not pass for this run's.
	std::error_code ignored;
	std::filesystem::remove(path, ignored);
	_Screenshot = path;
	KVWIN::CScriptedUser::instance().setScreenshotFile(path);
}

int HostSession::exitStatus()
{
	if (!_Screenshot.empty() && !std::filesystem::exists(_Screenshot))
	{
		fail("no engine window drew a frame for the screenshot " + _Screenshot);
		// Cleared so that a second call does not report the same picture again.
		_Screenshot.clear();
	}
	const size_t unanswered = KVWIN::CScriptedUser::instance().unansweredCount() - _UnansweredAtStart;
	if (unanswered > 0)
	{
		fail(std::to_string(unanswered) + " message box(es), dialog(s) or report(s) waited for nobody");
		// Moves the start up to what was reported: from 3 with a count of 5, this call reports 2
		// and the next reports none.
		_UnansweredAtStart += unanswered;
	}
	return _Failed ? 1 : 0;
}
