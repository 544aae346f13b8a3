/// Dialogs: windows built from a template, whose dialog procedure receives WM_INITDIALOG with the creation
/// parameter and then every message of the dialog and the notifications of its controls.
///
/// A template is a table: the dialog's caption, style, rectangle and font, then one row per control with its id,
/// class, text, style and rectangle, all in dialog units. A module supplies its templates as numbered resources
/// (resources.h); DialogBoxIndirectParam and CreateDialogIndirectParam take a table directly.
///
/// A modal dialog (DialogBoxParam) disables its owner and runs its own loop until EndDialog: the loop dispatches the
/// posted messages, paints, and then takes the next action of the scripted user (scripted_user.h). When no action is
/// left for it, nobody is at the screen: the event is printed and the dialog is closed as by its close box (WM_CLOSE,
/// which the default handling turns into IDCANCEL), so nothing ever waits. Modal dialogs nest; modeless dialogs
/// (CreateDialogParam) live until DestroyWindow and get their messages from whoever pumps the queue.
#pragma once

#include <span>

#include "platform/windows/messages.h"
#include "platform/windows/types.h"
#include "platform/windows/window.h"

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x400L
#define DS_CENTER 0x800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L

// Standard command ids: the answers of buttons, dialogs and message boxes.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#define IDC_STATIC (-1)

/// The class name of dialog windows.
#define WC_DIALOG "#32770"

namespace KVWIN
{

/// One control of a dialog template. Controls are child windows that start visible, in the order of the table;
/// WS_DISABLED in style starts one disabled. The rectangle is in dialog units.
struct CDialogItem
{
	int id = 0;
	const char *className = "";
	const char *text = "";
	DWORD style = 0;
	short x = 0;
	short y = 0;
	short cx = 0;
	short cy = 0;
	DWORD exStyle = 0;
};

/// A dialog template. The font decides the size of a dialog unit, as on the desktop: "MS Sans Serif" 8 makes a
/// horizontal unit 1.5 pixels and a vertical one 1.625 pixels (base units of 6 by 13).
struct CDialogTemplate
{
	const char *caption = "";
	DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
	short x = 0;
	short y = 0;
	short cx = 0;
	short cy = 0;
	std::span<const CDialogItem> items;
	const char *fontName = "MS Sans Serif";
	int fontSize = 8;
	DWORD exStyle = 0;
};

} // namespace KVWIN

/// Runs a modal dialog made from the template resource name of the module instance (see resources.h), owned by
/// owner; returns what EndDialog was given, or -1 when the template is missing or the dialog cannot be made.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const KVWIN::CDialogTemplate *templ, HWND owner, DLGPROC proc,
                               LPARAM param);
/// Makes a modeless dialog, shown only when its template has WS_VISIBLE; a template with WS_CHILD makes a child of
/// parent (a page). Null when the template is missing or WM_INITDIALOG destroyed the dialog.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialog(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE instance, const KVWIN::CDialogTemplate *templ, HWND parent, DLGPROC proc,
                               LPARAM param);

/// Ends a modal dialog with result once its procedure returns; FALSE for a window that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
/// The default handling of dialog messages: WM_CLOSE becomes IDCANCEL, Enter IDOK and Escape IDCANCEL.
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
/// Converts a rectangle from dialog units of dialog to pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
/// The number written in the control, after blanks; translated is FALSE (and the result 0) when the text is not a
/// number or does not fit.
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned);
/// Sets the check state (BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE) of a button; no notification is sent.
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
/// Checks the button check of the ids first to last and unchecks the others.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
