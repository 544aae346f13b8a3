/*
 * Loads, finds and frees shared libraries through the dlopen family, and reports failures with
 * SetLastError. A module value is either a dlopen handle or the load address of a module;
 * findModule recognises both by comparing them with what is loaded, and FreeLibrary,
 * GetProcAddress and GetModuleFileNameA pass a non-null value through it before using it.
 * LoadLibraryA gives a counted handle that FreeLibrary gives back, while the handle from
 * GetModuleHandleA carries no reference. SearchPathA only looks for files and loads nothing.
 */
#include "platform/windows/module.h"

#include "platform/windows/thread.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr DWORD errorFileNotFound = 2;

std::string programPath()
{
	char path[4096];
	// readlink writes no terminator, so the string is built from the length it returns.
	const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return {};
	return std::string(path, std::size_t(length));
}

std::string programDirectory()
{
	const std::string path = programPath();
	const std::size_t slash = path.rfind('/');
	// The slash is kept, so a file name can be appended directly: /opt/app/run gives /opt/app/.
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

HMODULE toModule(void *handle)
{
	return static_cast<HMODULE>(handle);
}

// A module is named by the handle dlopen gave or, as on the original platform, by its load address. Either is
// looked up among the modules that are loaded, never read blindly.
struct CLoadedModule
{
	// Null when the module was recognised by its load address; only the path is known then.
	link_map *Map = nullptr;
	std::string Path;
};

bool findByLoadAddress(const void *address, std::string &path)
{
	struct CSearch
	{
		const void *Address;
		std::string *Path;
		bool Found;
	} search{address, &path, false};
	dl_iterate_phdr(
	    [](dl_phdr_info *info, size_t, void *data)
	    {
		    auto *s = static_cast<CSearch *>(data);
		    for (int i = 0; i < info->dlpi_phnum; ++i)
		    {
			    if (info->dlpi_phdr[i].p_type != PT_LOAD)
				    continue;
			    // The first loaded segment starts the module.
			    if (reinterpret_cast<const void *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr) == s->Address)
			    {
				    *s->Path = info->dlpi_name ? info->dlpi_name : "";
				    s->Found = true;
				    return 1;
			    }
			    // Later segments are not compared, so an address further inside the module does
			    // not match.
			    break;
		    }
		    return 0;
	    },
	    &search);
	return search.Found;
}

bool findModule(HMODULE module, CLoadedModule &found)
{
	// A handle to the program itself leads to the head of the loader's list of modules. With glibc
	// a dlopen handle is the address of an entry in that list, so comparing addresses recognises
	// it without reading through an unknown pointer.
	void *program = dlopen(nullptr, RTLD_NOW);
	link_map *map = nullptr;
	if (program && dlinfo(program, RTLD_DI_LINKMAP, &map) == 0)
	{
		for (link_map *entry = map; entry; entry = entry->l_next)
		{
			if (static_cast<void *>(entry) == static_cast<void *>(module))
			{
				found.Map = entry;
				found.Path = entry->l_name ? entry->l_name : "";
				break;
			}
		}
	}
	if (program)
		dlclose(program);
	if (!found.Map && !findByLoadAddress(module, found.Path))
		return false;
	if (found.Path.empty())
		found.Path = programPath(); // the program's own entry has an empty name
	return true;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName)
{
	if (!fileName || !*fileName)
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return nullptr;
	}
	void *handle = nullptr;
	// A bare name is tried beside the program first. If it is missing there or fails to load, the
	// normal search of dlopen follows.
	if (!std::strchr(fileName, '/'))
	{
		const std::string besideProgram = programDirectory() + fileName;
		if (access(besideProgram.c_str(), F_OK) == 0)
			handle = dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
	}
	if (!handle)
		handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
	if (!handle)
		SetLastError(ERROR_MOD_NOT_FOUND);
	return toModule(handle);
}

DWORD SearchPathA(LPCSTR path, LPCSTR fileName, LPCSTR extension, DWORD bufferLength, LPSTR buffer, LPSTR *filePart)
{
	if (!fileName || !*fileName)
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return 0;
	}
	std::string name = fileName;
	const std::size_t slash = name.rfind('/');
	// Only a dot after the last slash counts as an extension: "a.b/tool" with ".cfg" becomes
	// "a.b/tool.cfg", while "tool.txt" stays as it is.
	if (extension && *extension && name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
		name += extension;

	std::vector<std::string> folders;
	auto addList = [&folders](const char *list)
	{
		std::string rest = list ? list : "";
		while (!rest.empty())
		{
			const std::size_t end = rest.find_first_of(";:");
			// Empty entries are dropped: "/a;;/b:/c" gives /a, /b and /c.
			if (end != 0)
				folders.push_back(rest.substr(0, end));
			rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
		}
	};
	// A name with a slash is tried as it stands, for which one empty folder is enough.
	if (name.find('/') != std::string::npos)
		folders.emplace_back();
	else if (path)
		addList(path);
	else
	{
		folders.push_back(programDirectory());
		char current[4096];
		if (getcwd(current, sizeof(current)))
			folders.emplace_back(current);
		addList(std::getenv("LD_LIBRARY_PATH"));
	}

	for (std::string folder : folders)
	{
		if (!folder.empty() && folder.back() != '/')
			folder += '/';
		const std::string candidate = folder + name;
		if (access(candidate.c_str(), F_OK) != 0)
			continue;
		char resolved[4096];
		const std::string full = realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
		// Too small a buffer gives the size needed with the terminator, success the length without
		// it: a path of 20 characters gives 21 for a buffer of 20, and 20 for one of 21.
		if (!buffer || full.size() + 1 > bufferLength)
			return DWORD(full.size() + 1);
		std::memcpy(buffer, full.c_str(), full.size() + 1);
		if (filePart)
			*filePart = buffer + full.rfind('/') + 1;
		return DWORD(full.size());
	}
	SetLastError(errorFileNotFound);
	return 0;
}

BOOL FreeLibrary(HMODULE module)
{
	CLoadedModule found;
	// A load address is refused here, because it holds no reference that could be given back.
	if (!module || !findModule(module, found) || !found.Map)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return FALSE;
	}
	return dlclose(module) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
	CLoadedModule found;
	if (!module || !procName || !findModule(module, found))
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return nullptr;
	}
	// A load address is turned into the loader's handle of the same module for the lookup.
	void *handle = found.Map ? static_cast<void *>(module) : dlopen(found.Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	void *symbol = handle ? dlsym(handle, procName) : nullptr;
	// RTLD_NOLOAD took an extra reference for the lookup, which is returned; a handle from the
	// caller must keep its own.
	if (handle && !found.Map)
		dlclose(handle);
	if (!symbol)
	{
		SetLastError(ERROR_PROC_NOT_FOUND);
		return nullptr;
	}
	return reinterpret_cast<FARPROC>(symbol);
}

// The full path of a loaded module whose file name is name, without regard to case; "" when none is.
static std::string loadedModulePath(const char *name)
{
	struct CSearch
	{
		const char *Name;
		std::string Path;
	} search{name, {}};
	dl_iterate_phdr(
	    [](dl_phdr_info *info, size_t, void *data)
	    {
		    auto *s = static_cast<CSearch *>(data);
		    const char *path = info->dlpi_name;
		    if (!path || !*path)
			    return 0;
		    const char *slash = std::strrchr(path, '/');
		    if (strcasecmp(slash ? slash + 1 : path, s->Name) != 0)
			    return 0;
		    s->Path = path;
		    return 1;
	    },
	    &search);
	return search.Path;
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
	// RTLD_NOLOAD finds a module only when it is already there; the reference it takes is given back at once, as
	// this handle is not counted.
	void *handle = nullptr;
	if (!moduleName)
		handle = dlopen(nullptr, RTLD_NOW);
	else
	{
		handle = dlopen(moduleName, RTLD_NOW | RTLD_NOLOAD);
		if (!handle && !std::strchr(moduleName, '/'))
		{
			// A bare name stands for the loaded module of that file name, wherever it was loaded from.
			const std::string path = loadedModulePath(moduleName);
			if (!path.empty())
				handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
		}
	}
	if (!handle)
	{
		SetLastError(ERROR_MOD_NOT_FOUND);
		return nullptr;
	}
	dlclose(handle);
	return toModule(handle);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
	if (!fileName || size == 0)
	{
		SetLastError(ERROR_INSUFFICIENT_BUFFER);
		return 0;
	}
	std::string path;
	if (!module)
		path = programPath();
	else
	{
		CLoadedModule found;
		if (!findModule(module, found))
		{
			SetLastError(ERROR_INVALID_HANDLE);
			return 0;
		}
		path = found.Path;
	}
	// A path that does not fit is cut and the buffer size returned: 10 characters with a size of
	// 10 give 9 and the terminator, and the result 10. A size of 11 also returns 10, but with the
	// whole path.
	if (path.size() >= size)
	{
		std::memcpy(fileName, path.data(), size - 1);
		fileName[size - 1] = 0;
		SetLastError(ERROR_INSUFFICIENT_BUFFER);
		return size;
	}
	std::memcpy(fileName, path.c_str(), path.size() + 1);
	// An earlier error is cleared, so the last error tells a whole path from a cut one.
	SetLastError(ERROR_SUCCESS);
	return DWORD(path.size());
}
