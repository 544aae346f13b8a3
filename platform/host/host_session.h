#pragma once
// One run of the host: its plug-ins, its scene, the scripted user's input and the scripts, in the order the
// command line gives them. Every failure is printed on the error stream, naming the file and, for scripts, the
// line; the run then fails. Nothing waits for a user.

#include "platform/host/plugin_loader.h"

#include <cstdio>
#include <string>

class HostSession
{
public:
	explicit HostSession(std::FILE *errors = stderr);
	/// Drops the undo steps while the plug-ins and the libraries they use are all still there.
	~HostSession();
	HostSession(const HostSession &) = delete;
	HostSession &operator=(const HostSession &) = delete;

	/// Loads the plug-ins of the folder; one that cannot be used is reported and left out.
	void loadPlugins(const std::string &folder);
	/// Opens a scene file of the host's own, or imports a scene of another format.
	bool openScene(const std::string &path);
	/// Queues the scripted user's actions of the file.
	bool loadInput(const std::string &path);
	/// Runs a script text (named name in messages) or a script file. A script fails on an error and when its last
	/// value is false.
	bool runText(const std::string &text, const std::string &name);
	bool runFile(const std::string &path);

	/// The last frame of the engine window goes to this PNG file; the run fails when no window drew one.
	void requestScreenshot(const std::string &path);

	/// 0 when every step succeeded and no message box, dialog or report waited for nobody, else 1.
	int exitStatus();

	const PluginLoader &plugins() const { return _Plugins; }
	/// The message of the last failure, as printed; empty while nothing failed.
	const std::string &lastError() const { return _LastError; }

private:
	template <typename Run>
	bool runScript(const std::string &name, Run &&run);
	void fail(const std::string &message);

	std::FILE *_Errors;
	PluginLoader _Plugins;
	bool _Failed = false;
	size_t _UnansweredAtStart = 0;
	std::string _Screenshot;
	std::string _LastError;
};
