/*
 * Walks the loader's list of mapped objects and reopens each named one with flags that forbid
 * unloading.
 */
#include "tests/support/pinned_libraries.h"

#include <dlfcn.h>
#include <link.h>

namespace KVTEST
{

void pinLoadedLibraries()
{
	dl_iterate_phdr(
	    [](dl_phdr_info *info, size_t, void *)
	    {
		    // The main program usually has an empty name and is skipped. RTLD_NOLOAD only finds
		    // what is already mapped, and the handle is dropped because RTLD_NODELETE does the
		    // work.
		    if (info->dlpi_name && *info->dlpi_name)
			    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
		    return 0;
	    },
	    nullptr);
}

} // namespace KVTEST
