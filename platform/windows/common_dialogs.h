/// The common dialogs: open and save file, the shell's folder browser and the colour chooser. Each is modal and is
/// answered by the scripted user (a file, a folder, a colour, or cancel); when the next action is not such an
/// answer, nobody is at the screen and the dialog is cancelled. Every dialog and its answer are printed.
#pragma once

#include "platform/windows/types.h"

// Open and save file.
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ENABLEHOOK 0x00000020
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

/// lpstrFilter is pairs of zero-terminated description and pattern, ended by an empty string; lpstrFile is both the
/// proposed name and the answer, in a buffer of nMaxFile characters.
struct OPENFILENAME
{
	DWORD lStructSize = sizeof(OPENFILENAME);
	HWND hwndOwner = nullptr;
	HINSTANCE hInstance = nullptr;
	LPCSTR lpstrFilter = nullptr;
	LPSTR lpstrCustomFilter = nullptr;
	DWORD nMaxCustFilter = 0;
	DWORD nFilterIndex = 0;
	LPSTR lpstrFile = nullptr;
	DWORD nMaxFile = 0;
	LPSTR lpstrFileTitle = nullptr;
	DWORD nMaxFileTitle = 0;
	LPCSTR lpstrInitialDir = nullptr;
	LPCSTR lpstrTitle = nullptr;
	DWORD Flags = 0;
	WORD nFileOffset = 0;
	WORD nFileExtension = 0;
	LPCSTR lpstrDefExt = nullptr;
	LPARAM lCustData = 0;
	LPOFNHOOKPROC lpfnHook = nullptr;
	LPCSTR lpTemplateName = nullptr;
};
using LPOPENFILENAME = OPENFILENAME *;

/// TRUE when the user chose a file, whose full name is then in lpstrFile. An answer that the flags refuse (a missing
/// file with OFN_FILEMUSTEXIST, a name too long for the buffer) is printed and the dialog waits for the next answer;
/// an existing file with OFN_OVERWRITEPROMPT asks the user in a message box, whose default is not to replace it.
BOOL GetOpenFileName(LPOPENFILENAME ofn);
BOOL GetSaveFileName(LPOPENFILENAME ofn);
/// 0 after a cancel; FNERR_BUFFERTOOSMALL after an answer that did not fit.
DWORD CommDlgExtendedError();
#define FNERR_BUFFERTOOSMALL 0x3003

// The shell's folder browser.
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_EDITBOX 0x00000010
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST *;
using LPCITEMIDLIST = const ITEMIDLIST *;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using PCIDLIST_ABSOLUTE = LPCITEMIDLIST;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFO
{
	HWND hwndOwner = nullptr;
	LPCITEMIDLIST pidlRoot = nullptr;
	LPSTR pszDisplayName = nullptr;
	LPCSTR lpszTitle = nullptr;
	UINT ulFlags = 0;
	BFFCALLBACK lpfn = nullptr;
	LPARAM lParam = 0;
	int iImage = 0;
};
using LPBROWSEINFO = BROWSEINFO *;

/// The chosen folder (an existing directory), or null after a cancel; pszDisplayName receives its last name (at
/// most 260 characters). The item list belongs to the caller, who frees it with CoTaskMemFree.
LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info);
/// Writes the full path of the folder into path (at least 260 characters).
BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPSTR path);
void CoTaskMemFree(LPVOID block);

// The colour chooser.
#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

using LPCCHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

/// lpCustColors points at sixteen custom colours, which the dialog may change.
struct CHOOSECOLOR
{
	DWORD lStructSize = sizeof(CHOOSECOLOR);
	HWND hwndOwner = nullptr;
	HWND hInstance = nullptr;
	COLORREF rgbResult = 0;
	COLORREF *lpCustColors = nullptr;
	DWORD Flags = 0;
	LPARAM lCustData = 0;
	LPCCHOOKPROC lpfnHook = nullptr;
	LPCSTR lpTemplateName = nullptr;
};
using LPCHOOSECOLOR = CHOOSECOLOR *;

/// TRUE when the user chose a colour, then in rgbResult.
BOOL ChooseColor(LPCHOOSECOLOR cc);
