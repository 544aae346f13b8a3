/// Messages and the message queue. SendMessage calls the window's procedure at once and returns its answer;
/// PostMessage queues the message, and the queue is emptied by whoever pumps it: the modal loops of dialogs and
/// message boxes, PeekMessage/GetMessage callers and the scripted user. There is one queue for the process, since
/// every window belongs to the user-interface thread. A window that needs painting gets WM_PAINT from the queue
/// when nothing is posted, until it is validated (BeginPaint/EndPaint, ValidateRect or the default procedure).
#pragma once

#include "platform/windows/types.h"

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
/// wParam of the mouse messages: the left button is held.
#define MK_LBUTTON 0x0001
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_USER 0x0400
#define WM_APP 0x8000

// System commands (WM_SYSCOMMAND).
#define SC_CLOSE 0xF060

// Virtual keys that dialogs act on.
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

struct MSG
{
	HWND hwnd = nullptr;
	UINT message = 0;
	WPARAM wParam = 0;
	LPARAM lParam = 0;
	DWORD time = 0;
	POINT pt;
};
using LPMSG = MSG *;

/// What WM_NOTIFY points its lParam at.
struct NMHDR
{
	HWND hwndFrom = nullptr;
	UINT_PTR idFrom = 0;
	UINT code = 0;
};
using LPNMHDR = NMHDR *;

/// Calls the procedure of the window and returns its answer; 0 for a window that does not exist.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
/// Queues a message for the window (null: a message for the thread, such as WM_QUIT). FALSE for a window that
/// does not exist.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
/// Queues WM_QUIT with the exit code.
void PostQuitMessage(int exitCode);
/// Takes the first queued message for hwnd or its descendants (null: any), within the message range (0, 0: any).
/// With none, and PM_REMOVE, the scripted user's next action arrives when it is meant for those windows (it is
/// carried out, and what it posted is looked at); then a WM_TIMER that is due, then a WM_PAINT for a window that
/// needs painting. Never waits.
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
/// As PeekMessage with PM_REMOVE, carrying out the scripted user's actions while nothing is queued. When none is
/// left, nobody is at the screen: it does not wait but answers as for WM_QUIT, FALSE.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessage(const MSG *msg);
/// Lets a dialog take a message meant for it or its controls (Enter and Escape become IDOK and IDCANCEL); TRUE
/// when it did, and the caller must not dispatch it again.
BOOL IsDialogMessage(HWND dialog, LPMSG msg);

/// The default handling of every message that a window procedure does not handle itself.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

/// Timers. A timer fires as WM_TIMER (or through its procedure) each time the message queue is pumped and its
/// period has passed on the millisecond clock.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
