/// Windows without a screen: a tree of window objects with their class, text, styles, placement, state and
/// procedure. Nothing is drawn; everything else a window holds and answers is real, so that a dialog procedure
/// runs as it would on a desktop. The desktop is the root of the tree, 1920 by 1080 pixels. Every call checks its
/// handle: a destroyed or unknown window is refused (0, FALSE or null) and never touched.
#pragma once

#include "platform/windows/messages.h"
#include "platform/windows/types.h"

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L

#define CW_USEDEFAULT ((int)0x80000000)

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

// SetWindowPos.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP ((HWND)0)

// Get/SetWindowLong(Ptr) slots. The dialog slots are those of a window made by the dialog functions.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA GWLP_USERDATA
#define GWL_ID GWLP_ID
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC ((int)sizeof(LRESULT))
#define DWLP_USER ((int)(sizeof(LRESULT) + sizeof(DLGPROC)))

// GetWindow.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// RegisterClass styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_GLOBALCLASS 0x4000

struct WNDCLASS
{
	UINT style = 0;
	WNDPROC lpfnWndProc = nullptr;
	int cbClsExtra = 0;
	int cbWndExtra = 0;
	HINSTANCE hInstance = nullptr;
	HICON hIcon = nullptr;
	HCURSOR hCursor = nullptr;
	HBRUSH hbrBackground = nullptr;
	LPCSTR lpszMenuName = nullptr;
	LPCSTR lpszClassName = nullptr;
};

struct WNDCLASSEX
{
	UINT cbSize = sizeof(WNDCLASSEX);
	UINT style = 0;
	WNDPROC lpfnWndProc = nullptr;
	int cbClsExtra = 0;
	int cbWndExtra = 0;
	HINSTANCE hInstance = nullptr;
	HICON hIcon = nullptr;
	HCURSOR hCursor = nullptr;
	HBRUSH hbrBackground = nullptr;
	LPCSTR lpszMenuName = nullptr;
	LPCSTR lpszClassName = nullptr;
	HICON hIconSm = nullptr;
};

/// What WM_NCCREATE and WM_CREATE point their lParam at.
struct CREATESTRUCT
{
	LPVOID lpCreateParams = nullptr;
	HINSTANCE hInstance = nullptr;
	HMENU hMenu = nullptr;
	HWND hwndParent = nullptr;
	int cy = 0;
	int cx = 0;
	int y = 0;
	int x = 0;
	LONG style = 0;
	LPCSTR lpszName = nullptr;
	LPCSTR lpszClass = nullptr;
	DWORD dwExStyle = 0;
};

struct PAINTSTRUCT
{
	HDC hdc = nullptr;
	BOOL fErase = FALSE;
	RECT rcPaint;
	BOOL fRestore = FALSE;
	BOOL fIncUpdate = FALSE;
	BYTE rgbReserved[32] = {};
};

/// Classes are looked up without regard to case; a class registered twice keeps its first registration and the
/// second call fails. The built-in control classes are always there (see controls.h).
ATOM RegisterClass(const WNDCLASS *wc);
ATOM RegisterClassEx(const WNDCLASSEX *wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS *wc);

/// Creates a window of a registered class. A child (WS_CHILD) takes menu as its control id; any other window is
/// a top-level window owned by parent. The class procedure gets WM_NCCREATE and WM_CREATE; -1 from WM_CREATE or
/// FALSE from WM_NCCREATE destroys the window again and the call returns null.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param);
/// Sends WM_DESTROY to the window and then to its children, destroys the windows it owns, and frees it.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetDesktopWindow();
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND hwnd, UINT cmd);
BOOL IsChild(HWND parent, HWND hwnd);
int GetClassName(HWND hwnd, LPSTR buffer, int size);

/// The child of dialog whose control id is id; ids are scoped by window, so a control of a nested page is found
/// only through the page.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);

/// A disabled window refuses every input of the user, and so do the children of a disabled window.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
/// TRUE when the window and all its ancestors are shown.
BOOL IsWindowVisible(HWND hwnd);

BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);

/// The client rectangle is the window's own size at (0, 0); window rectangles are in desktop coordinates.
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
/// Positions are in the parent's client coordinates for a child, desktop coordinates for a top-level window.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);

BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT *rect);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT *rect, void *region, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *paint);

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

/// The host's helper: centres the window over parent (the desktop when parent is null); the window keeps its size.
void CenterWindow(HWND hwnd, HWND parent);
