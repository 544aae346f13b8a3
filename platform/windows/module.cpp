#include "platform/windows/module.h"

#include "platform/windows/thread.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <unistd.h>

namespace
{

std::string programPath()
{
	char path[4096];
	const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return {};
	return std::string(path, std::size_t(length));
}

std::string programDirectory()
{
	const std::string path = programPath();
	const std::size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

HMODULE toModule(void *handle)
{
	return static_cast<HMODULE>(handle);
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

BOOL FreeLibrary(HMODULE module)
{
	if (!module)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return FALSE;
	}
	return dlclose(module) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
	if (!module || !procName)
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return nullptr;
	}
	void *symbol = dlsym(module, procName);
	if (!symbol)
	{
		SetLastError(ERROR_PROC_NOT_FOUND);
		return nullptr;
	}
	return reinterpret_cast<FARPROC>(symbol);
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
			handle = dlopen((programDirectory() + moduleName).c_str(), RTLD_NOW | RTLD_NOLOAD);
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
	link_map *map = nullptr;
	if (module && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
		path = map->l_name;
	else if (module && !map)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return 0;
	}
	else
		path = programPath(); // the program's own entry in the loader's list has an empty name
	if (path.size() >= size)
	{
		std::memcpy(fileName, path.data(), size - 1);
		fileName[size - 1] = 0;
		SetLastError(ERROR_INSUFFICIENT_BUFFER);
		return size;
	}
	std::memcpy(fileName, path.c_str(), path.size() + 1);
	SetLastError(ERROR_SUCCESS);
	return DWORD(path.size());
}
