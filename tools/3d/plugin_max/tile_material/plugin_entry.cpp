// The tile utility module: its entry points, texts and version, and the two classes it gives the host.

#include "resource.h"
#include "tile_material.h"

#include "platform/max/custom_controls.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/controls.h"
#include "platform/windows/resources.h"

HINSTANCE hInstance = nullptr;

namespace
{

bool ControlsInitialised = false;

const KVWIN::CStringTableResource Strings({
    {IDS_LIBDESCRIPTION, "Create material for tiles"},
    {IDS_CATEGORY, "Trelk Tools"},
    {IDS_CLASS_NAME, "Tessary"},
    {IDS_PARAMS, "Parameters"},
    {IDS_SPIN, "Spin"},
    {IDS_COLOR1, "Color 1"},
    {IDS_RGBADD_PARAMS, "RGB Additif Parameters"},
    {IDS_DS_COLOR1, "Color 1"},
    {IDS_DS_COLOR2, "Color 2"},
    {IDS_DS_MAP1, "Map 1"},
    {IDS_DS_MAP2, "Map 2"},
    {IDS_DS_PARAMETERS, "Parameters"},
    {IDS_DS_MAP1ENABLE, "Map 1 Enable"},
    {IDS_DS_MAP2ENABLE, "Map 2 Enable"},
    {IDS_ALPHA_FROM, "AlphaFrom"},
    {IDS_RGBADD_CLASS_NAME, "RGB Additive"},
});

const KVWIN::CVersionResource Version({1, 0, 0, 0}, {1, 0, 0, 0},
                                      {{"FileDescription", "Kiv tile bank utility"}, {"ProductName", "Kiv"}});

} // namespace

const char *loadResourceString(int id)
{
	if (!hInstance)
		return nullptr;
	// With no buffer, LoadString hands out the text itself, so two texts in use at once do not overwrite each other.
	const char *text = nullptr;
	return LoadString(hInstance, UINT(id), reinterpret_cast<LPSTR>(&text), 0) ? text : nullptr;
}

/// The module entry, told of every attach and detach of the module.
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
	return loadResourceString(IDS_LIBDESCRIPTION);
}

KIV_PLUGIN_EXPORT int LibNumberClasses()
{
	return 2;
}

KIV_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i)
{
	switch (i)
	{
	case 0: return GetTessaryDesc();
	case 1: return GetRGBAddDesc();
	default: return nullptr;
	}
}

KIV_PLUGIN_EXPORT ULONG LibVersion()
{
	return VERSION_3DSMAX;
}
