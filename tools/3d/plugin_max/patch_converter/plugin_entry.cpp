// The converter module: its entry points, texts and version, and the two classes it gives the host.

#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/patch_converter/po2tpo.h"

#include "platform/max/custom_controls.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/controls.h"
#include "platform/windows/resources.h"

namespace
{

HINSTANCE hInstance = nullptr;
bool ControlsInitialised = false;

// Ids 3 to 5 are repeated as the IDS_ constants of po2tpo.cpp and must change together with them.
const KVWIN::CStringTableResource Strings({
    {1, "Trelk patchmesh converter"},
    {2, "Trelk Tools"},
    {3, "Trelk patchmesh converter"},
    {4, "Parameters"},
    {5, "Spin"},
});

const KVWIN::CVersionResource Version({1, 0, 0, 52}, {1, 0, 0, 52},
                                      {{"FileDescription", "Kiv patch converter"}, {"ProductName", "Kiv"}});

} // namespace

HINSTANCE converterInstance()
{
	return hInstance;
}

// The text sits in one static buffer, so the next call overwrites it and a caller that keeps it
// must copy it. Null until DllMain has stored the instance.
const char *loadResourceString(int id)
{
	static char buffer[256];
	if (!hInstance)
		return nullptr;
	return LoadString(hInstance, UINT(id), buffer, int(sizeof(buffer))) ? buffer : nullptr;
}

// The reason for the call is not looked at, so the flag keeps the controls' initialisation to the
// first one.
KIV_PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, ULONG, LPVOID)
{
	hInstance = instance;
	if (!ControlsInitialised)
	{
		InitCustomControls(hInstance);
		InitCommonControls();
		ControlsInitialised = true;
	}
	return TRUE;
}

KIV_PLUGIN_EXPORT const TCHAR *LibDescription()
{
	return loadResourceString(1);
}

// Must agree with the cases of LibClassDesc, which the host asks for by index from 0.
KIV_PLUGIN_EXPORT int LibNumberClasses()
{
	return 2;
}

KIV_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i)
{
	switch (i)
	{
	case 0: return GetPO2TPODesc();
	case 1: return GetTPODesc();
	default: return nullptr;
	}
}

KIV_PLUGIN_EXPORT ULONG LibVersion()
{
	return VERSION_3DSMAX;
}

KIV_PLUGIN_EXPORT void LibInit() {}
