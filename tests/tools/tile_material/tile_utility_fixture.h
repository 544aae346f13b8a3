/// The tile utility module as the host has it: opened once through its entry points.
#pragma once

#include "platform/max/plugin_entry.h"
#include "platform/windows/module.h"

#include <cstdlib>
#include <string>

class ClassDesc;

namespace KVTEST
{

inline HMODULE tileUtilityModule()
{
	static HMODULE opened = []
	{
		const char *bin = std::getenv("KIV_BIN_DIR");
		const std::string path = std::string(bin ? bin : ".") + "/kivtileutility.dlu";
		HMODULE handle = LoadLibraryA(path.c_str());
		// As the host's loader does: the module entry hears of the attach before anything else is asked.
		if (handle)
			if (auto entry = reinterpret_cast<DllMainProc>(reinterpret_cast<void *>(GetProcAddress(handle, "DllMain"))))
				entry(handle, DLL_PROCESS_ATTACH, nullptr);
		return handle;
	}();
	return opened;
}

template <typename Proc>
Proc tileUtilityEntry(const char *name)
{
	return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(tileUtilityModule(), name)));
}

/// Class i of the module: 0 the utility, 1 the additive map.
inline ClassDesc *tileUtilityClass(int i)
{
	auto libClassDesc = tileUtilityEntry<LibClassDescProc>("LibClassDesc");
	return libClassDesc ? libClassDesc(i) : nullptr;
}

} // namespace KVTEST
