// The utility object: its panel's opening and closing, and the exporter that every command rebuilds.

#include "kiv_export.h"
#include "export_options_file.h"
#include "panel.h"
#include "resource.h"

#include "platform/max/interface.h"

Interface *theIP = nullptr;
HWND thePanelWindow = nullptr;

CKivExport theCKivExport;
ExportOptions theExportOptions;

CKivExport::CKivExport()
{
	thePanelWindow = nullptr;
}

void CKivExport::BeginEditParams(Interface *ip, IUtil *)
{
	theIP = ip;
	delete _ExportKiv;
	_ExportKiv = nullptr;
	thePanelWindow = ip->AddRollupPage(hInstance, MAKEINTRESOURCE(IDD_PANEL), exportPanelDlgProc,
	                                   loadResourceString(IDS_PARAMS), 0, 0, ROLLUP_CAT_STANDARD);
}

void CKivExport::EndEditParams(Interface *ip, IUtil *)
{
	_Ip = nullptr;
	delete _ExportKiv;
	_ExportKiv = nullptr;
	ip->DeleteRollupPage(thePanelWindow);
	thePanelWindow = nullptr;
}

void CKivExport::init(bool view, bool errorsInDialog, Interface *ip)
{
	delete _ExportKiv;
	_ExportKiv = nullptr;
	_Ip = ip;
	_View = view;
	_ErrorsInDialog = errorsInDialog;
	loadExportOptions();
	// The view keeps texture paths, so that the viewer finds the files where they are.
	_ExportKiv = new CSceneExporter(errorsInDialog, view, view, ip, "Kiv Export", &theExportOptions);
}

void CKivExport::applyOptions(const ExportOptions &options)
{
	delete _ExportKiv;
	_ExportKiv = new CSceneExporter(_ErrorsInDialog, _View, _View, _Ip, "Kiv Export", &options);
}
