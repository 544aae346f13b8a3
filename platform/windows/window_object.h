/// The object behind a window handle, and the state of the window system. Only the sources of this layer include
/// this header; everyone else sees the handle and the calls of window.h.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/messages.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

struct CListEntry
{
	std::string text;
	LPARAM data = 0;
	bool selected = false;
};

struct CTabEntry
{
	std::string text;
	LPARAM data = 0;
	int image = -1;
};

struct HWND__
{
	/// The desktop for a top-level window; null only for the desktop itself.
	HWND parent = nullptr;
	HWND owner = nullptr;
	/// In creation order, which is also the order of the tab stops of a dialog.
	std::vector<HWND> children;
	std::string className;
	WNDPROC proc = nullptr;
	std::string text;
	DWORD style = 0;
	DWORD exStyle = 0;
	int id = 0;
	/// In the parent's client coordinates (desktop coordinates for a top-level window).
	RECT rect;
	HINSTANCE instance = nullptr;
	LONG_PTR userData = 0;
	/// The class's extra bytes, reached with Get/SetWindowLongPtr at offsets from 0.
	std::vector<BYTE> extra;
	bool invalid = true;
	bool destroying = false;
	/// The order of creation, which decides which of two windows is the newer.
	unsigned long long serial = 0;

	// Dialogs.
	bool isDialog = false;
	DLGPROC dlgProc = nullptr;
	LONG_PTR msgResult = 0;
	LONG_PTR dlgUser = 0;
	bool modal = false;
	bool ended = false;
	INT_PTR result = 0;
	/// Pixels of one dialog unit, times 4 across and times 8 down (the dialog's base units).
	int baseX = 6;
	int baseY = 13;

	// Controls.
	UINT check = BST_UNCHECKED;
	bool pushed = false;
	std::vector<CListEntry> entries;
	int curSel = -1;
	int topIndex = 0;
	std::vector<CTabEntry> tabs;
	int rangeMin = 0;
	int rangeMax = 100;
	int position = 0;
	int step = 10;
	int lineSize = 1;
	int pageSize = 20;
	int limitText = 0x7FFFFFFE;
	int selStart = 0;
	int selEnd = 0;
};

namespace KVWIN::detail
{

struct CWindowClass
{
	std::string name;
	WNDPROC proc = nullptr;
	UINT style = 0;
	int wndExtra = 0;
	HINSTANCE instance = nullptr;
};

struct CTimer
{
	HWND hwnd = nullptr;
	UINT_PTR id = 0;
	UINT elapse = 0;
	TIMERPROC proc = nullptr;
	unsigned long long due = 0;
};

struct CWindowSystem
{
	std::unordered_set<HWND> live;
	HWND desktop = nullptr;
	std::vector<CWindowClass> classes;
	HWND focus = nullptr;
	HWND active = nullptr;
	/// The running modal loops, innermost last.
	std::vector<HWND> modalStack;
	std::deque<MSG> queue;
	std::vector<CTimer> timers;
	unsigned long long nextSerial = 1;
};

CWindowSystem &windowSystem();
/// The window, or null when the handle is not that of a live window.
HWND liveWindow(HWND hwnd);
bool sameText(const std::string &a, const char *b);
/// Makes a window without sending WM_NCCREATE or WM_CREATE (the dialogs make theirs so).
HWND makeWindow(DWORD exStyle, const char *className, const char *text, DWORD style, RECT rect, HWND parent, int id,
                HINSTANCE instance);
/// True when hwnd is ancestor or a descendant of it.
bool isSelfOrDescendant(HWND ancestor, HWND hwnd);
/// Every shown window from root down, depth first, parents before children.
void collectShown(HWND root, std::vector<HWND> &out);
/// Sends WM_COMMAND with the notification code of the control to its parent.
void notifyParent(HWND control, UINT code);
/// Dispatches every queued message, then one WM_PAINT to every shown window that needs painting.
void pumpQueue();

// The built-in control classes.
LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT trackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT progressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialogProc(HWND, UINT, WPARAM, LPARAM);

} // namespace KVWIN::detail
