// The run tests open the engine window. Mesa's software renderer and the window-system libraries that SDL opens for
// each window and closes with it keep what they allocated in their own globals; once they are unloaded nothing can
// reach it and it would read as the painter's leak. The test program keeps them loaded for its whole life, so that
// whatever the painter allocates itself is still checked.
#include <dlfcn.h>

namespace
{

struct CKeepGraphicsLibraries
{
	CKeepGraphicsLibraries()
	{
		const char *const libraries[] = {
		    "libGL.so.1",
		    "libGLX.so.0",
		    "libGLX_mesa.so.0",
		    "libEGL.so.1",
		    "libEGL_mesa.so.0",
		    "libgbm.so.1",
		    "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
		    "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so",
		};
		for (const char *library : libraries)
			dlopen(library, RTLD_NOW | RTLD_NODELETE);
	}
} KeepGraphicsLibraries;

} // namespace
