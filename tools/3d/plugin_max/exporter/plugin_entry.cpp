// What makes this file a plug-in: the module entry, the library exports that the host asks when it scans its
// plug-in folders, the descriptor of the one plug-in class and the module's own texts and version.

#include "kiv_export.h"
#include "resource.h"

#include "kiv/3d/register_3d.h"
#include "platform/max/class_desc.h"
#include "platform/max/custom_controls.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/controls.h"
#include "platform/windows/resources.h"

HINSTANCE hInstance = nullptr;

namespace
{

bool ControlsInitialised = false;

const KVWIN::CStringTableResource Strings({
    {IDS_LIBDESCRIPTION, "Geometry Export/View"},
    {IDS_PARAMS, "Parameters"},
});

const KVWIN::CVersionResource Version({1, 0, 0, 0}, {1, 0, 0, 0},
                                      {{"FileDescription", "Kiv export and view"}, {"ProductName", "Kiv"}});

class CKivExportClassDesc : public ClassDesc2
{
public:
	int IsPublic() override { return TRUE; }
	void *Create(BOOL) override { return &theCKivExport; }
	const TCHAR *ClassName() override { return "Kiv Export"; }
	SClass_ID SuperClassID() override { return UTILITY_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(0x08C02158, 0x5A9E252B); }
	const TCHAR *Category() override { return "Kiv Tools"; }
	const TCHAR *InternalName() override { return "Kiv export and view"; }
	HINSTANCE HInstance() override { return hInstance; }
};

CKivExportClassDesc KivExportClassDesc;

} // namespace

const char *loadResourceString(int id)
{
	static char buffer[256];
	if (!hInstance)
		return nullptr;
	return LoadString(hInstance, UINT(id), buffer, int(sizeof(buffer))) ? buffer : nullptr;
}

/// The module entry, told of every attach and detach of the module.
KIV_PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, ULONG, LPVOID)
{
	hInstance = instance;
	KV3D::register3dStreamableClasses();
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
	return 1;
}

KIV_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i)
{
	return i == 0 ? &KivExportClassDesc : nullptr;
}

KIV_PLUGIN_EXPORT ULONG LibVersion()
{
	return VERSION_3DSMAX;
}

KIV_PLUGIN_EXPORT void LibInit() {}
