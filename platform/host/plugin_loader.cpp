/*
 * Finds plug-in modules in a folder, opens them and puts their classes into the class directory.
 * loadFolder picks files by extension, sorts them and hands each to load, so one bad module costs
 * an error line and not the rest. load makes its checks in a fixed order, attach, required
 * exports, version, and registers classes only when all have passed, so a module that is closed
 * again leaves no class behind in the directory.
 */
#include "platform/host/plugin_loader.h"

#include "platform/max/class_desc.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/module.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace
{

// The kinds of plug-in module the host opens, by extension.
const char *const PluginExtensions[] = {".dlu", ".dlm", ".dlo", ".dle", ".dli", ".dlt", ".dlr",
                                        ".dlc", ".dls", ".dlh", ".gup", ".bmi", ".flt"};

template <typename Proc>
Proc entry(HMODULE module, const char *name)
{
	// Through void *, since an exported procedure has the type its module gave it, not FARPROC's.
	return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

} // namespace

bool PluginLoader::isPluginFile(const std::string &fileName)
{
	// The table holds lower-case extensions with their dot, so "Skin.DLM" is looked up as ".dlm"
	// and found.
	std::string ext = std::filesystem::path(fileName).extension().string();
	std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	return std::find(std::begin(PluginExtensions), std::end(PluginExtensions), ext) != std::end(PluginExtensions);
}

bool PluginLoader::load(const std::string &path, std::string &error)
{
	// A module that the process holds already was told of its attach when it first came.
	const bool firstOpen = !GetModuleHandleA(path.c_str());
	// The question whether the module was already held has to come before this call, which would
	// itself make the answer yes.
	HMODULE module = LoadLibraryA(path.c_str());
	if (!module)
	{
		error = "cannot open the plug-in " + path;
		return false;
	}
	// The module entry hears of its attach before anything else is asked of the module, and of its detach when
	// the host gives it up.
	const auto moduleEntry = firstOpen ? entry<DllMainProc>(module, "DllMain") : nullptr;
	// Set only once the entry has accepted the attach, so a module that refused is closed without
	// a detach call.
	bool attached = false;
	auto fail = [&](const std::string &why)
	{
		error = path + ": " + why;
		if (attached)
			moduleEntry(module, DLL_PROCESS_DETACH, nullptr);
		// Gives back the one reference that LoadLibraryA took; a module that was open before the
		// call stays open for its other holders.
		FreeLibrary(module);
		return false;
	};
	if (moduleEntry)
	{
		if (!moduleEntry(module, DLL_PROCESS_ATTACH, nullptr))
			return fail("its module entry refused to start");
		attached = true;
	}
	const auto numberClasses = entry<LibNumberClassesProc>(module, "LibNumberClasses");
	const auto classDesc = entry<LibClassDescProc>(module, "LibClassDesc");
	if (!numberClasses || !classDesc)
		return fail("not a plug-in: LibNumberClasses or LibClassDesc is missing");
	if (const auto version = entry<LibVersionProc>(module, "LibVersion"))
	{
		// The versions must be equal; a module without LibVersion skips this check.
		const ULONG v = version();
		if (v != VERSION_3DSMAX)
		{
			char text[96];
			std::snprintf(text, sizeof text, "built for host version 0x%08lX, this host is 0x%08lX", (unsigned long)v,
			              (unsigned long)VERSION_3DSMAX);
			return fail(text);
		}
	}
	if (const auto init = entry<LibInitProc>(module, "LibInit"))
		init();

	// No check fails from here on, so the module is kept and its classes may be registered.
	LoadedPlugin plugin;
	plugin.path = path;
	plugin.module = module;
	if (const auto description = entry<LibDescriptionProc>(module, "LibDescription"))
		if (const TCHAR *text = description())
			plugin.description = text;
	// Asked after LibInit, so a module can set up its classes there first. Null descriptions are
	// skipped: a count of 3 with one null registers 2 classes.
	const int count = numberClasses();
	for (int i = 0; i < count; ++i)
		if (ClassDesc *desc = classDesc(i))
		{
			ClassDirectory::instance().AddClass(desc);
			plugin.classes.push_back(desc);
		}
	_Plugins.push_back(std::move(plugin));
	return true;
}

int PluginLoader::loadFolder(const std::string &folder, std::vector<std::string> &errors)
{
	std::vector<std::string> files;
	std::error_code ec;
	for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
		if (entry.is_regular_file(ec) && isPluginFile(entry.path().filename().string()))
			files.push_back(entry.path().string());
	if (ec)
		errors.push_back("cannot read the plug-in folder " + folder + ": " + ec.message());
	// A directory is listed in no fixed order; sorting makes the load order the same on each run.
	// The comparison is by character code, so "B.dlm" comes before "a.dlm".
	std::sort(files.begin(), files.end());
	int loaded = 0;
	for (const std::string &file : files)
	{
		std::string error;
		if (load(file, error))
			++loaded;
		else
			errors.push_back(error);
	}
	return loaded;
}

std::string programFolder()
{
	char path[4096];
	// A null module asks for the program's own file. A length equal to the buffer size means the
	// path was cut off, and the current folder is answered instead.
	const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
	if (length == 0 || length >= sizeof path)
		return ".";
	return std::filesystem::path(std::string(path, length)).parent_path().string();
}
