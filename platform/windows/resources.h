/// Resources that a module supplies: dialog templates, string tables, cursors and its version information. A module
/// declares them as static objects in one of its source files; each registers itself, at load, with the module
/// whose code holds it (found from the object's own address), and withdraws at unload:
///
///     const KVWIN::CDialogItem panelItems[] = {{1001, WC_BUTTON, "Export model", BS_PUSHBUTTON, 5, 5, 98, 12}};
///     const KVWIN::CDialogResource panel(101, {.caption = "", .style = WS_CHILD, .cx = 108, .cy = 20,
///                                              .items = panelItems});
///     const KVWIN::CStringTableResource strings({{1, "The exporter"}, {4, "Parameters"}});
///     const KVWIN::CVersionResource version({1, 2, 3, 4});
///     const KVWIN::CCursorResource pickCursor(192);
///
/// A module handle (HINSTANCE) names a module by its load address, as GetModuleHandle gives it, or by the handle
/// that dlopen gave; null names the program itself.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/dialogs.h"
#include "platform/windows/types.h"

namespace KVWIN
{

/// Four numbers, most significant first: 1.2.3.4.
struct CFileVersion
{
	WORD major = 0;
	WORD minor = 0;
	WORD build = 0;
	WORD revision = 0;
};

/// A dialog template under a number. The template is copied, its item table is not: it must outlive the module.
class CDialogResource
{
public:
	CDialogResource(int id, const CDialogTemplate &templ);
	~CDialogResource();
	CDialogResource(const CDialogResource &) = delete;
	CDialogResource &operator=(const CDialogResource &) = delete;

private:
	const void *_Module = nullptr;
	int _Id = 0;
};

/// Texts under numbers, loaded with LoadString.
class CStringTableResource
{
public:
	CStringTableResource(std::initializer_list<std::pair<UINT, const char *>> strings);
	~CStringTableResource();
	CStringTableResource(const CStringTableResource &) = delete;
	CStringTableResource &operator=(const CStringTableResource &) = delete;

private:
	const void *_Module = nullptr;
	std::vector<UINT> _Ids;
};

/// The module's version information: its file and product versions and the texts of its string file info
/// ("FileDescription", "CompanyName", ...), read back with GetFileVersionInfo and VerQueryValue (version.h).
class CVersionResource
{
public:
	explicit CVersionResource(CFileVersion fileVersion, CFileVersion productVersion = {},
	                          std::initializer_list<std::pair<const char *, const char *>> strings = {});
	~CVersionResource();
	CVersionResource(const CVersionResource &) = delete;
	CVersionResource &operator=(const CVersionResource &) = delete;

private:
	const void *_Module = nullptr;
};

/// The picture of a cursor: Width x Height colours 0xAARRGGBB, row by row from the top, and its hot spot.
struct CCursorImage
{
	int Width = 0;
	int Height = 0;
	int HotSpotX = 0;
	int HotSpotY = 0;
	std::vector<DWORD> Pixels;
};

/// A cursor under a number, with the picture it would show on a screen. Nothing is drawn: the cursor is the handle
/// that LoadCursor gives, the same for every load, and that SetCursor makes the current one.
class CCursorResource
{
public:
	explicit CCursorResource(int id, CCursorImage image = {});
	~CCursorResource();
	CCursorResource(const CCursorResource &) = delete;
	CCursorResource &operator=(const CCursorResource &) = delete;

private:
	const void *_Module = nullptr;
	int _Id = 0;
};

/// The picture of a module's cursor, or null for the system arrow and for a handle that names no cursor.
const CCursorImage *cursorImage(HCURSOR cursor);

/// The template of dialog name (MAKEINTRESOURCE(id)) of the module, or null.
const CDialogTemplate *findDialogTemplate(HINSTANCE instance, LPCSTR name);
/// The load address of the module that holds the address (as GetModuleHandle names a module), or null.
HINSTANCE moduleOf(const void *address);

} // namespace KVWIN

/// Copies text id of the module's string table into buffer (at most size - 1 characters, then a zero) and returns
/// its length; 0 when the text does not exist. With size 0, buffer is taken as a const char ** and receives a
/// pointer to the text itself, which lives as long as the module.
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size);

/// The system's arrow, as LoadCursor(null, IDC_ARROW) gives it.
#define IDC_ARROW MAKEINTRESOURCE(32512)

/// The cursor name (MAKEINTRESOURCE(id)) of the module, or with a null instance the system cursor IDC_ARROW; null,
/// with ERROR_RESOURCE_NAME_NOT_FOUND, when there is none.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
/// Makes the cursor (null: none) the current one and answers the one it replaces.
HCURSOR SetCursor(HCURSOR cursor);
/// The current cursor; at first the system arrow.
HCURSOR GetCursor();
