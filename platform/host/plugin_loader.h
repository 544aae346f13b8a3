#pragma once
// Opens plug-in modules through their entry points and adds their classes to the host's class directory.

#include "platform/windows/types.h"

#include <string>
#include <vector>

class ClassDesc;

/// One module that loaded: its file, its description and the classes it offers.
struct LoadedPlugin
{
	std::string path;
	HMODULE module = nullptr;
	std::string description;
	std::vector<ClassDesc *> classes;
};

/// The modules the host holds. A module that loaded stays loaded, its classes registered, until the process ends:
/// scripts and scenes may hold its classes and functions for as long.
class PluginLoader
{
public:
	/// True for the file names of plug-in modules (*.dlu, *.dlm, *.dlo …).
	static bool isPluginFile(const std::string &fileName);

	/// Loads one module. Its DllMain, where exported, hears of the attach first and may refuse it. It must export
	/// LibNumberClasses and LibClassDesc; when it exports LibVersion, that must answer VERSION_3DSMAX; LibInit runs
	/// where it is exported. False, with the reason in error, when the module cannot be used; it is then closed
	/// again, its DllMain told of the detach.
	bool load(const std::string &path, std::string &error);

	/// Loads every plug-in module of the folder, in name order. Answers the number loaded; the reasons for those
	/// that failed are appended to errors, one line each.
	int loadFolder(const std::string &folder, std::vector<std::string> &errors);

	const std::vector<LoadedPlugin> &plugins() const { return _Plugins; }

private:
	std::vector<LoadedPlugin> _Plugins;
};

/// The folder of the running program.
std::string programFolder();
