/*
 * Chains five Win32 lookups, from the loaded module's handle through its path and the size of its
 * version data to the fixed version record, and stops at the first that fails.
 */
#include "tools/3d/plugin_max/shared/module_version.h"

#include "platform/windows/module.h"
#include "platform/windows/version.h"

#include <cstdio>
#include <vector>

namespace KV3D
{

std::string moduleVersionText(const char *moduleFileName)
{
	HMODULE module = GetModuleHandle(moduleFileName);
	if (!module)
		return "GetModuleHandle failed";
	char path[512];
	if (!GetModuleFileName(module, path, sizeof(path)))
		return "GetModuleFileName failed";
	DWORD handle = 0;
	const DWORD size = GetFileVersionInfoSize(path, &handle);
	if (!size)
		return "GetFileVersionInfoSize failed";
	std::vector<char> block(size);
	if (!GetFileVersionInfo(path, handle, size, block.data()))
		return "GetFileVersionInfo failed";
	VS_FIXEDFILEINFO *info = nullptr;
	UINT length = 0;
	// On success info points into block, so the text must be formatted while block is alive.
	if (!VerQueryValue(block.data(), "\\", reinterpret_cast<LPVOID *>(&info), &length))
		return "VerQueryValue failed";
	if (!info)
		return "VS_FIXEDFILEINFO * is NULL";
	char text[64];
	std::snprintf(text, sizeof(text), "Version %d.%d.%d.%d", int(HIWORD(info->dwFileVersionMS)),
	              int(LOWORD(info->dwFileVersionMS)), int(HIWORD(info->dwFileVersionLS)),
	              int(LOWORD(info->dwFileVersionLS)));
	return text;
}

} // namespace KV3D
