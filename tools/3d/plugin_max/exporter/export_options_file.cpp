// The exporter options on disk and in their dialog.

#include "export_options_file.h"
#include "kiv_export.h"
#include "resource.h"

#include "kiv/misc/file.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/stream.h"
#include "platform/max/interface.h"
#include "platform/windows/common_dialogs.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/message_box.h"
#include "platform/windows/resources.h"
#include "platform/windows/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace KVMISC;

namespace
{

/// The most characters the dialog reads from an edit.
constexpr int TextLength = 1024;
/// What a folder or file name buffer of the system holds.
constexpr int PathLength = 260;

using KVWIN::CDialogItem;
// Each row gives a control's id, class, text, style bits, position and size. WS_GROUP on
// "Raytrace" and on "None" starts a new radio group, and an automatic radio button clears only the
// others of its own group, so picking an oversampling leaves the light method alone. Keep each
// group's buttons together and in this order.
const CDialogItem OptionsItems[] = {
    {IDC_EXCLUDE_NON_SELECTED, WC_BUTTON, "Exclude non selected nodes from lighting", BS_AUTOCHECKBOX, 7, 7, 160, 10},
    {IDC_EXPORT_LIGHTING, WC_BUTTON, "Export Lighting", BS_AUTOCHECKBOX, 7, 20, 80, 10},
    {IDC_SHADOW, WC_BUTTON, "Shadow", BS_AUTOCHECKBOX, 95, 20, 60, 10},
    {IDC_STATIC, WC_STATIC, "LightMaps Directory", 0, 7, 34, 100, 8},
    {IDC_LIGHTMAP_DIR, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER, 7, 44, 140, 12},
    {IDC_BROWSE_LIGHTMAP_DIR, WC_BUTTON, "...", BS_PUSHBUTTON, 150, 44, 17, 12},
    {IDC_STATIC, WC_BUTTON, "Light Method", BS_GROUPBOX, 7, 60, 80, 36},
    {IDC_RAYTRACE, WC_BUTTON, "Raytrace", BS_AUTORADIOBUTTON | WS_GROUP, 12, 70, 70, 10},
    {IDC_SOFT_SHADOW, WC_BUTTON, "Soft Shadow", BS_AUTORADIOBUTTON, 12, 82, 70, 10},
    {IDC_STATIC, WC_STATIC, "Lumel Size in meter", 0, 95, 64, 72, 8},
    {IDC_LUMEL_SIZE, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER, 95, 76, 72, 12},
    {IDC_STATIC, WC_BUTTON, "OverSampling", BS_GROUPBOX, 7, 100, 160, 24},
    {IDC_OVERSAMPLING_NONE, WC_BUTTON, "None", BS_AUTORADIOBUTTON | WS_GROUP, 12, 110, 35, 10},
    {IDC_OVERSAMPLING_4X, WC_BUTTON, "4x", BS_AUTORADIOBUTTON, 50, 110, 35, 10},
    {IDC_OVERSAMPLING_16X, WC_BUTTON, "16x", BS_AUTORADIOBUTTON, 88, 110, 35, 10},
    {IDC_OVERSAMPLING_64X, WC_BUTTON, "64x", BS_AUTORADIOBUTTON, 126, 110, 35, 10},
    {IDC_SHOW_LUMEL, WC_BUTTON, "Show Lumel", BS_AUTOCHECKBOX, 7, 128, 70, 10},
    {IDC_EXPORT_BG_COLOR, WC_BUTTON, "Export bg color", BS_AUTOCHECKBOX, 95, 128, 72, 10},
    {IDC_STATIC, WC_BUTTON, "Surface Lighting", BS_GROUPBOX, 7, 142, 160, 58},
    {IDC_TEST_SURFACE_LIGHTING, WC_BUTTON, "Test Surface Lighting", BS_AUTOCHECKBOX, 12, 152, 100, 10},
    {IDC_STATIC, WC_STATIC, "Surface CellSize (in meter)", 0, 12, 166, 90, 8},
    {IDC_SURFACE_CELL_SIZE, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER, 105, 164, 57, 12},
    {IDC_STATIC, WC_STATIC, "Surface DeltaZ (in meter)", 0, 12, 182, 90, 8},
    {IDC_SURFACE_DELTA_Z, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER, 105, 180, 57, 12},
    {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON, 40, 206, 50, 14},
    {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON, 95, 206, 50, 14},
};
// The size follows from the rows: 7 + 160 + 7 gives the width of 174, and the buttons end at 206 +
// 14 = 220, which leaves a margin of 7 below them.
const KVWIN::CDialogResource OptionsDialog(IDD_OPTIONS,
                                           {.caption = "Options", .cx = 174, .cy = 227, .items = OptionsItems});

// Ties a radio button to the number that the options record stores for it; showOptions and
// readOptions both walk the table, so a new choice needs a row here as well as its control.
struct COverSamplingButton
{
	int Id;
	uint32 Value;
};
// The stored number is the square root of the one on the label: "4x" stores 2, "16x" stores 4,
// "64x" stores 8, and "None" stores 1.
constexpr COverSamplingButton OverSamplingButtons[] = {
    {IDC_OVERSAMPLING_NONE, 1}, {IDC_OVERSAMPLING_4X, 2}, {IDC_OVERSAMPLING_16X, 4}, {IDC_OVERSAMPLING_64X, 8}};

// Null before the first init and again after the panel has closed, since EndEditParams clears the
// interface; a message box then opens without an owner.
HWND hostWindow()
{
	Interface *ip = theCKivExport.interface();
	return ip ? ip->GetMAXHWnd() : nullptr;
}

void setCheck(HWND dialog, int id, bool checked)
{
	CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool isChecked(HWND dialog, int id)
{
	return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// Six decimals are shown, so 0.25 appears as "0.250000" and finer digits are lost once the text is
// read back. The longest float takes 47 characters with its sign, which fits the buffer.
void setFloat(HWND dialog, int id, float value)
{
	char text[64];
	std::snprintf(text, sizeof(text), "%f", double(value));
	SetDlgItemText(dialog, id, text);
}

std::string itemText(HWND dialog, int id)
{
	// The size given counts the terminating zero.
	char text[TextLength + 1] = {};
	// Longer text is cut at TextLength characters, still with its terminating zero.
	GetDlgItemText(dialog, id, text, TextLength + 1);
	return text;
}

void showOptions(HWND dialog, const ExportOptions &options)
{
	setCheck(dialog, IDC_EXCLUDE_NON_SELECTED, options.ExcludeNonSelected);
	setCheck(dialog, IDC_EXPORT_LIGHTING, options.ExportLighting);
	setCheck(dialog, IDC_SHADOW, options.Shadow);
	setCheck(dialog, IDC_SHOW_LUMEL, options.ShowLumel);
	setCheck(dialog, IDC_EXPORT_BG_COLOR, options.ExportBgColor);
	setCheck(dialog, IDC_TEST_SURFACE_LIGHTING, options.TestSurfaceLighting);
	SetDlgItemText(dialog, IDC_LIGHTMAP_DIR, options.LightmapDir.c_str());
	// A method other than 0 or 1 leaves both buttons clear, and readOptions then keeps the
	// record's number.
	setCheck(dialog, IDC_RAYTRACE, options.LightMethod == 0);
	setCheck(dialog, IDC_SOFT_SHADOW, options.LightMethod == 1);
	setFloat(dialog, IDC_LUMEL_SIZE, options.LumelSize);
	setFloat(dialog, IDC_SURFACE_CELL_SIZE, options.SurfaceCellSize);
	setFloat(dialog, IDC_SURFACE_DELTA_Z, options.SurfaceDeltaZ);
	for (const COverSamplingButton &button : OverSamplingButtons)
		setCheck(dialog, button.Id, options.OverSampling == button.Value);
}

// The inverse of showOptions: a control added to one needs its line in the other, or its setting
// is lost between dialog and record.
void readOptions(HWND dialog, ExportOptions &options)
{
	options.ExcludeNonSelected = isChecked(dialog, IDC_EXCLUDE_NON_SELECTED);
	options.ExportLighting = isChecked(dialog, IDC_EXPORT_LIGHTING);
	options.Shadow = isChecked(dialog, IDC_SHADOW);
	options.ShowLumel = isChecked(dialog, IDC_SHOW_LUMEL);
	options.ExportBgColor = isChecked(dialog, IDC_EXPORT_BG_COLOR);
	options.TestSurfaceLighting = isChecked(dialog, IDC_TEST_SURFACE_LIGHTING);
	options.LightmapDir = itemText(dialog, IDC_LIGHTMAP_DIR);
	if (isChecked(dialog, IDC_RAYTRACE))
		options.LightMethod = 0;
	else if (isChecked(dialog, IDC_SOFT_SHADOW))
		options.LightMethod = 1;
	// atof stops at the first character that is no part of a number: "1,5" gives 1.
	options.LumelSize = float(std::atof(itemText(dialog, IDC_LUMEL_SIZE).c_str()));
	// Text that doesn't start with a number, an empty edit included, gives 0.
	options.SurfaceCellSize = float(std::atof(itemText(dialog, IDC_SURFACE_CELL_SIZE).c_str()));
	options.SurfaceDeltaZ = float(std::atof(itemText(dialog, IDC_SURFACE_DELTA_Z).c_str()));
	for (const COverSamplingButton &button : OverSamplingButtons)
		if (isChecked(dialog, button.Id))
			options.OverSampling = button.Value;
}

} // namespace

std::string exportOptionsPath()
{
	Interface *ip = theCKivExport.interface();
	// The options can be wanted while the exporter holds no interface, so the host's global one
	// stands in.
	if (!ip)
		ip = GetCOREInterface();
	return std::string(ip->GetDir(APP_PLUGCFG_DIR)) + "\\KivExportScene.cfg";
}

bool fileExists(const char *path)
{
	if (!path || !*path)
		return false;
	CIFile file;
	if (!file.open(path))
		return false;
	file.close();
	return true;
}

// Runs at every init, so a command picks up what another host has saved since. A missing file is
// passed over without a message.
void loadExportOptions()
{
	const std::string path = exportOptionsPath();
	if (!fileExists(path.c_str()))
		return;
	try
	{
		CIFile file;
		if (file.open(path))
			serialExportOptions(theExportOptions, file);
	}
	catch (const std::exception &)
	{
		// init stores its interface before loading, so this box can already find its owner window.
		MessageBox(hostWindow(), "KivExportScene.cfg corrupted or old version", "Error", MB_OK | MB_ICONEXCLAMATION);
	}
}

// Success returns from inside the try block; every other way, exception or not, falls through to
// the clean-up and the message at the end.
bool saveExportOptions()
{
	const std::string path = exportOptionsPath();
	// Written beside the file and put in its place whole, so that another host reading the options meanwhile
	// never finds them half written.
	const std::string temporary = path + ".new." + std::to_string(getpid());
	std::string failure;
	try
	{
		COFile file;
		if (file.open(temporary))
		{
			serialExportOptions(theExportOptions, file);
			// The options are on disk only once the last flush went through.
			file.close();
			std::error_code error;
			// The rename replaces an existing options file, and with the error_code overload a
			// failure comes back in error instead of being thrown.
			std::filesystem::rename(CFile::toNativePath(temporary), CFile::toNativePath(path), error);
			if (!error)
				return true;
		}
		failure = "Can't open the file " + path + " for writing";
	}
	catch (const std::exception &e)
	{
		failure = "Can't write the options into " + path + ": " + e.what();
	}
	// The temporary may never have been created, so the result of removing it doesn't matter. The
	// stream has gone out of scope by now.
	std::error_code ignored;
	std::filesystem::remove(CFile::toNativePath(temporary), ignored);
	MessageBox(hostWindow(), failure.c_str(), ExportCaption, MB_OK | MB_ICONEXCLAMATION);
	return false;
}

bool selectFolder(HWND owner, const char *title, char *path)
{
	BROWSEINFO info;
	info.hwndOwner = owner;
	info.pidlRoot = nullptr;
	// The caller's buffer first serves the browser for the folder's display name; the full path
	// overwrites it at the end. After a false return its content is therefore not a usable path.
	info.pszDisplayName = path;
	info.lpszTitle = title;
	info.ulFlags = 0;
	LPITEMIDLIST chosen = SHBrowseForFolder(&info);
	if (!chosen)
		return false;
	char full[PathLength] = {};
	// Fails for virtual folders, which have no place in the file system.
	const bool found = SHGetPathFromIDList(chosen, full);
	// The id list belongs to the caller, so it is freed before the test, on both outcomes.
	CoTaskMemFree(chosen);
	if (!found)
		return false;
	std::strcpy(path, full);
	return true;
}

// Ends the dialog with 1 for OK or the close box and with 0 for Cancel.
INT_PTR optionsDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM)
{
	switch (msg)
	{
	case WM_INITDIALOG:
		CenterWindow(dialog, hostWindow());
		ShowWindow(dialog, SW_SHOW);
		showOptions(dialog, theExportOptions);
		// TRUE lets Windows give the focus to the first control.
		return TRUE;
	case WM_COMMAND:
		// Edits send their change notices through WM_COMMAND too; only clicks go on. Enter and
		// Escape arrive as clicks on OK and Cancel.
		if (HIWORD(wParam) != BN_CLICKED)
			return FALSE;
		switch (LOWORD(wParam))
		{
		case IDOK:
			readOptions(dialog, theExportOptions);
			EndDialog(dialog, 1);
			return TRUE;
		case IDCANCEL: EndDialog(dialog, 0); return TRUE;
		case IDC_BROWSE_LIGHTMAP_DIR:
		{
			char path[PathLength] = {};
			if (selectFolder(dialog, "LightMaps Directory", path))
			{
				theExportOptions.LightmapDir = path;
				SetDlgItemText(dialog, IDC_LIGHTMAP_DIR, path);
			}
			return TRUE;
		}
		}
		// Check boxes and radio buttons end up here: their automatic styles switch them, and
		// readOptions collects their state on OK.
		return FALSE;
	case WM_CLOSE:
		// The close box counts as accepted: the record, unchanged, is saved.
		EndDialog(dialog, 1);
		return TRUE;
	case WM_DESTROY: return TRUE;
	}
	return FALSE;
}
