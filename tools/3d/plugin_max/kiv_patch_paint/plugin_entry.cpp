// The painter module's entry points: one class, the painter modifier, which the host may load late.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"

#include "platform/max/custom_controls.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/controls.h"

namespace
{

bool ControlsInitialised = false;

} // namespace

KIV_PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, ULONG, LPVOID)
{
	KV3D::setPainterInstance(instance);
	if (!ControlsInitialised)
	{
		ControlsInitialised = true;
		InitCustomControls(instance);
		InitCommonControls();
	}
	return TRUE;
}

KIV_PLUGIN_EXPORT const TCHAR *LibDescription()
{
	return "Kiv patch painter";
}

KIV_PLUGIN_EXPORT int LibNumberClasses()
{
	return 1;
}

KIV_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i)
{
	return i == 0 ? KV3D::getPaintPatchDesc() : nullptr;
}

KIV_PLUGIN_EXPORT ULONG LibVersion()
{
	return VERSION_3DSMAX;
}

KIV_PLUGIN_EXPORT int CanAutoDefer()
{
	return 1;
}
