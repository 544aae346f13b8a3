/*
 * Builds dialogs from templates, runs modal ones until they end and offers helpers for reading,
 * setting and walking their controls. Modal and modeless entry points share one builder, which
 * scales dialog units by the template's font size and sends WM_INITDIALOG before it shows the
 * dialog. Messages go through dialogProc to the caller's procedure and, if that declines them, to
 * DefDlgProc. EndDialog only marks a dialog; the modal loop sees the mark, collects the result and
 * destroys the window. A procedure may destroy its own dialog, so handles are checked again with
 * liveWindow after one has run.
 */
#include "platform/windows/dialogs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/windows/controls.h"
#include "platform/windows/display.h"
#include "platform/windows/resources.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window_object.h"

using namespace KVWIN::detail;

namespace
{

/// Base units of the font that the desktop gives "MS Sans Serif" 8; other sizes scale with the point size.
constexpr int SansSerifBaseX = 6;
constexpr int SansSerifBaseY = 13;
constexpr int SansSerifSize = 8;

// Computes a * b / c for a positive c, rounded to nearest with halves away from zero: 5 * 13 / 8
// gives 8, and -3 * 6 / 4 gives -5. The product is taken in 64 bits so it cannot overflow.
int mulDiv(int a, int b, int c)
{
	const long long p = (long long)a * b;
	return (int)(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

RECT unitsToPixels(int x, int y, int cx, int cy, int baseX, int baseY)
{
	// A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY. Width and height
	// are scaled apart from the position, so controls of equal size stay equal wherever they lie.
	const int left = mulDiv(x, baseX, 4);
	const int top = mulDiv(y, baseY, 8);
	return {left, top, left + mulDiv(cx, baseX, 4), top + mulDiv(cy, baseY, 8)};
}

std::string captionOf(HWND w)
{
	return "\"" + w->text + "\"";
}

// Climbs from a child window to the first ancestor without WS_CHILD; null if the chain runs out
// first.
HWND topLevelOf(HWND w)
{
	while (w && (w->style & WS_CHILD))
		w = w->parent;
	return w;
}

HWND firstTabStop(HWND dialog)
{
	// Looks at each control's own style bits, since the dialog itself is still hidden when this
	// runs.
	for (HWND child : dialog->children)
		if ((child->style & WS_TABSTOP) && !(child->style & WS_DISABLED) && (child->style & WS_VISIBLE))
			return child;
	return nullptr;
}

/// The messages whose answer a dialog procedure returns itself rather than through DWLP_MSGRESULT.
bool answersDirectly(UINT msg)
{
	switch (msg)
	{
	case WM_INITDIALOG:
	case WM_CTLCOLOREDIT:
	case WM_CTLCOLORLISTBOX:
	case WM_CTLCOLORBTN:
	case WM_CTLCOLORDLG:
	case WM_CTLCOLORSTATIC: return true;
	default: return false;
	}
}

/// Makes the dialog and its controls and runs WM_INITDIALOG; null when a control's class is missing or the
/// procedure destroyed the dialog.
HWND createFromTemplate(HINSTANCE instance, const KVWIN::CDialogTemplate *templ, HWND parent, DLGPROC proc,
                        LPARAM param, bool modal)
{
	if (!templ)
		return nullptr;
	auto &user = KVWIN::CScriptedUser::instance();
	const int size = templ->fontSize > 0 ? templ->fontSize : SansSerifSize;
	// At size 8 the bases stay 6 and 13; at size 12 they become 9 and 20 (19.5 rounded up).
	const int baseX = mulDiv(SansSerifBaseX, size, SansSerifSize);
	const int baseY = mulDiv(SansSerifBaseY, size, SansSerifSize);
	DWORD style = templ->style;
	if (modal)
		style &= ~(DWORD)WS_CHILD;
	RECT rect = unitsToPixels(templ->x, templ->y, templ->cx, templ->cy, baseX, baseY);
	HWND owner = liveWindow(parent);
	if (!(style & WS_CHILD) && owner && !(style & DS_ABSALIGN))
	{
		// A top-level dialog is placed relative to its owner's client area.
		POINT origin;
		ClientToScreen(owner, &origin);
		rect.left += origin.x;
		rect.right += origin.x;
		rect.top += origin.y;
		rect.bottom += origin.y;
	}
	// Created without WS_VISIBLE, so the user does not see the dialog before WM_INITDIALOG has
	// filled it in.
	HWND d =
	    makeWindow(templ->exStyle, WC_DIALOG, templ->caption, style & ~(DWORD)WS_VISIBLE, rect, parent, 0, instance);
	if (!d)
		return nullptr;
	// Set before the controls are made and WM_INITDIALOG is sent, so that the procedure receives
	// those messages and may already call EndDialog or MapDialogRect.
	d->isDialog = true;
	d->dlgProc = proc;
	d->modal = modal;
	d->baseX = baseX;
	d->baseY = baseY;
	for (const KVWIN::CDialogItem &item : templ->items)
	{
		const RECT r = unitsToPixels(item.x, item.y, item.cx, item.cy, baseX, baseY);
		HWND control =
		    CreateWindowEx(item.exStyle, item.className, item.text, item.style | WS_CHILD | WS_VISIBLE, r.left, r.top,
		                   r.right - r.left, r.bottom - r.top, d, (HMENU)(std::intptr_t)item.id, instance, nullptr);
		if (!control)
		{
			user.report("dialog " + captionOf(d) + ": cannot make control " + std::to_string(item.id) + " of class \"" +
			            item.className + "\"");
			DestroyWindow(d);
			return nullptr;
		}
	}
	HWND focus = firstTabStop(d);
	// A nonzero answer asks for the focus to go to the proposed control; zero means the procedure
	// has dealt with the focus itself. The control is checked again because the procedure may have
	// destroyed it.
	if (SendMessage(d, WM_INITDIALOG, (WPARAM)focus, param) && liveWindow(focus))
		SetFocus(focus);
	if (!liveWindow(d))
		return nullptr;
	if (style & DS_CENTER)
		CenterWindow(d, (style & WS_CHILD) ? d->parent : nullptr);
	// Tests the template's style, as the window was made without the bit. Modal dialogs are left
	// to runModal, which disables the owner first, and one already ended is not shown.
	if ((style & WS_VISIBLE) && !modal && !d->ended)
		ShowWindow(d, SW_SHOW);
	return d;
}

/// Nobody answers: the dialog is closed as by its close box, and made to end if it will not.
void closeForNobody(HWND d)
{
	auto &user = KVWIN::CScriptedUser::instance();
	user.unanswered("dialog " + captionOf(d) + ": nobody at the screen, closing it");
	// Goes through the procedure first, and DefDlgProc turns an unhandled WM_CLOSE into an
	// IDCANCEL command, so the dialog's own cancel code gets its chance.
	SendMessage(d, WM_CLOSE, 0, 0);
	if (liveWindow(d) && !d->ended)
	{
		user.report("dialog " + captionOf(d) + ": did not close; ended with IDCANCEL");
		EndDialog(d, IDCANCEL);
	}
}

// Disables the owner's top-level window, loops until the dialog is ended or destroyed, then
// restores the owner and returns the result. A dialog destroyed without EndDialog yields 0.
INT_PTR runModal(HWND d, HWND owner)
{
	auto &system = windowSystem();
	auto &user = KVWIN::CScriptedUser::instance();
	// Copied now because the closing report is written after the window is gone.
	const std::string caption = captionOf(d);
	HWND ownerTop = topLevelOf(liveWindow(owner));
	if (ownerTop == system.desktop)
		ownerTop = nullptr;
	// Remembers whether this call does the disabling: a second dialog over the same owner finds it
	// disabled already and must not enable it while the first is still open.
	const bool disableOwner = ownerTop && IsWindowEnabled(ownerTop);
	if (disableOwner)
		EnableWindow(ownerTop, FALSE);
	system.modalStack.push_back(d);
	user.report("dialog " + caption + " opened");
	// EndDialog may have been called during WM_INITDIALOG; the dialog is then never shown here and
	// the loop is skipped, but its result is still returned.
	if (!d->ended)
		ShowWindow(d, SW_SHOWNORMAL);
	while (liveWindow(d) && !d->ended)
	{
		pumpQueue();
		if (!liveWindow(d) || d->ended)
			break;
		// Only looks at the next scripted action. An answer is left in the queue rather than
		// performed here, and the loop then waits on the display or, without one, closes the
		// dialog.
		const KVWIN::CUserAction *next = user.next();
		if (next && !next->isAnswer())
			user.perform(user.take());
		else if (KVWIN::IDisplay *screen = KVWIN::display())
			screen->waitForInput(d);
		else
			closeForNobody(d);
	}
	std::erase(system.modalStack, d);
	// The owner is enabled before the dialog is destroyed, so it can take the activation back.
	if (disableOwner && liveWindow(ownerTop))
		EnableWindow(ownerTop, TRUE);
	INT_PTR result = 0;
	if (liveWindow(d))
	{
		result = d->result;
		d->modal = false;
		DestroyWindow(d);
	}
	if (liveWindow(ownerTop))
		SetActiveWindow(ownerTop);
	user.report("dialog " + caption + " ended with " + std::to_string(result));
	return result;
}

} // namespace

namespace KVWIN::detail
{

// Window procedure of the dialog class. A nonzero return from the caller's procedure means
// handled, and the message's result is then msgResult, except for the messages in answersDirectly,
// where the return value is itself the answer.
LRESULT dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	HWND d = liveWindow(hwnd);
	if (!d)
		return 0;
	if (msg == WM_NCCREATE)
		return TRUE;
	if (msg == WM_CREATE)
		return 0;
	INT_PTR handled = FALSE;
	if (d->dlgProc)
	{
		// Cleared so that a value left by an earlier message is not returned for this one.
		d->msgResult = 0;
		handled = d->dlgProc(d, msg, wParam, lParam);
	}
	if (!liveWindow(d))
		return handled;
	if (handled)
		return answersDirectly(msg) ? handled : d->msgResult;
	return DefDlgProc(d, msg, wParam, lParam);
}

} // namespace KVWIN::detail

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const KVWIN::CDialogTemplate *templ, HWND owner, DLGPROC proc,
                               LPARAM param)
{
	HWND d = createFromTemplate(instance, templ, owner, proc, param, true);
	// Also reached when the procedure destroys the dialog during WM_INITDIALOG.
	if (!d)
		return -1;
	return runModal(d, owner);
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
	const KVWIN::CDialogTemplate *templ = KVWIN::findDialogTemplate(instance, name);
	if (!templ)
	{
		KVWIN::CScriptedUser::instance().report("dialog resource " + std::to_string((std::uintptr_t)name) +
		                                        " not found");
		return -1;
	}
	return DialogBoxIndirectParam(instance, templ, owner, proc, param);
}

INT_PTR DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc)
{
	return DialogBoxParam(instance, name, owner, proc, 0);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const KVWIN::CDialogTemplate *templ, HWND parent, DLGPROC proc,
                               LPARAM param)
{
	return createFromTemplate(instance, templ, parent, proc, param, false);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
	// A template that is not found arrives as null, for which createFromTemplate returns null.
	return CreateDialogIndirectParam(instance, KVWIN::findDialogTemplate(instance, name), parent, proc, param);
}

HWND CreateDialog(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc)
{
	return CreateDialogParam(instance, name, parent, proc, 0);
}

// Records the result and leaves the window alive. A modal dialog is destroyed by runModal once the
// current message returns; a modeless one is only hidden, and its owner must destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
	HWND d = liveWindow(dialog);
	if (!d || !d->isDialog)
		return FALSE;
	d->ended = true;
	d->result = result;
	if (!d->modal)
		ShowWindow(d, SW_HIDE);
	return TRUE;
}

LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	HWND d = liveWindow(dialog);
	if (!d)
		return 0;
	switch (msg)
	{
	// Closing acts as a press of Cancel. A disabled Cancel button blocks it, while a dialog with
	// no such button still gets the command, with a null lParam.
	case WM_CLOSE:
	{
		HWND cancel = GetDlgItem(d, IDCANCEL);
		if (!cancel || IsWindowEnabled(cancel))
			SendMessage(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
		return 0;
	}
	case WM_INITDIALOG: return FALSE;
	case WM_COMMAND: return 0;
	default: return DefWindowProc(d, msg, wParam, lParam);
	}
}

BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
	HWND d = liveWindow(dialog);
	if (!d || !d->isDialog || !rect)
		return FALSE;
	rect->left = mulDiv(rect->left, d->baseX, 4);
	rect->right = mulDiv(rect->right, d->baseX, 4);
	rect->top = mulDiv(rect->top, d->baseY, 8);
	rect->bottom = mulDiv(rect->bottom, d->baseY, 8);
	return TRUE;
}

// TRUE means the message has been dealt with, dispatch included, so the caller must not dispatch
// it again.
BOOL IsDialogMessage(HWND dialog, LPMSG msg)
{
	HWND d = liveWindow(dialog);
	if (!d || !msg || !msg->hwnd || !isSelfOrDescendant(d, liveWindow(msg->hwnd)))
		return FALSE;
	if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
	{
		// Escape stands for IDCANCEL; Enter for the default push button, or IDOK when there is
		// none.
		int id = msg->wParam == VK_ESCAPE ? IDCANCEL : IDOK;
		if (id == IDOK)
			for (HWND child : d->children)
				if (sameText(child->className, WC_BUTTON) && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
					id = child->id;
		HWND button = GetDlgItem(d, id);
		if (!button || IsWindowEnabled(button))
			SendMessage(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
		return TRUE;
	}
	// The key press has already acted as a command, so the character that follows it is swallowed.
	if (msg->message == WM_CHAR && (msg->wParam == '\r' || msg->wParam == 0x1B))
		return TRUE;
	DispatchMessage(msg);
	return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
	return SendMessage(GetDlgItem(dialog, id), msg, wParam, lParam);
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text)
{
	return SetWindowText(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size)
{
	// Emptied first, so the caller has a valid string even if the control does not exist.
	if (buffer && size > 0)
		buffer[0] = 0;
	return (UINT)GetWindowText(GetDlgItem(dialog, id), buffer, size);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
	// Room for the longest value, "-2147483648", which takes 11 characters and the terminator.
	char text[16];
	if (isSigned)
		std::snprintf(text, sizeof text, "%d", (int)value);
	else
		std::snprintf(text, sizeof text, "%u", value);
	return SetDlgItemText(dialog, id, text);
}

// Skips leading blanks and reads digits up to the first other character, so "12ab" gives 12.
// Failure returns 0, which only translated tells apart from a real zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned)
{
	if (translated)
		*translated = FALSE;
	HWND control = GetDlgItem(dialog, id);
	if (!control)
		return 0;
	const int length = GetWindowTextLength(control);
	std::string text((std::size_t)length + 1, '\0');
	GetWindowText(control, text.data(), length + 1);
	const char *p = text.c_str();
	while (*p == ' ' || *p == '\t')
		++p;
	bool negative = false;
	if (isSigned && *p == '-')
	{
		negative = true;
		++p;
	}
	if (*p < '0' || *p > '9')
		return 0;
	unsigned long long value = 0;
	for (; *p >= '0' && *p <= '9'; ++p)
	{
		value = value * 10 + (unsigned)(*p - '0');
		// Signed text may reach 2147483647, or 2147483648 after a minus. Checking after each digit
		// also keeps the 64-bit sum from overflowing on long input.
		if (value > (isSigned ? (unsigned long long)INT_MAX + (negative ? 1 : 0) : (unsigned long long)UINT_MAX))
			return 0;
	}
	if (translated)
		*translated = TRUE;
	// The negative number is returned as its unsigned bit pattern: -5 comes back as 4294967291,
	// and the caller casts it to int.
	if (negative)
		return (UINT)(-(long long)value);
	return (UINT)value;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
	HWND button = GetDlgItem(dialog, id);
	if (!button)
		return FALSE;
	SendMessage(button, BM_SETCHECK, check, 0);
	return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
	return (UINT)SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0);
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
	HWND d = liveWindow(dialog);
	if (!d)
		return FALSE;
	// Chooses by identifier, not by position; a check outside first to last clears the whole
	// range.
	for (HWND child : d->children)
		if (child->id >= first && child->id <= last)
			SendMessage(child, BM_SETCHECK, child->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
	return TRUE;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
	HWND d = liveWindow(dialog);
	HWND c = liveWindow(control);
	if (!d || !c || c->parent != d)
		return nullptr;
	const auto &children = d->children;
	const auto at = (std::size_t)(std::find(children.begin(), children.end(), c) - children.begin());
	// A group runs from a control with WS_GROUP up to the next one that has it. With the style on
	// children 1 and 4, control 3 gives first 1, last 4 and n 3; the next item is 1, the previous
	// 2.
	std::size_t first = at;
	while (first > 0 && !(children[first]->style & WS_GROUP))
		--first;
	std::size_t last = at + 1;
	while (last < children.size() && !(children[last]->style & WS_GROUP))
		++last;
	const std::size_t n = last - first;
	for (std::size_t step = 1; step <= n; ++step)
	{
		const std::size_t i = previous ? first + (at - first + n - step) % n : first + (at - first + step) % n;
		HWND w = children[i];
		if ((w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
			return w;
	}
	// With no visible, enabled control in the group the starting one is returned, even if it is
	// itself disabled.
	return c;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
	HWND d = liveWindow(dialog);
	if (!d || d->children.empty())
		return nullptr;
	const auto &children = d->children;
	const std::size_t n = children.size();
	HWND c = liveWindow(control);
	const auto found = std::find(children.begin(), children.end(), c);
	// Without a known starting control the search begins just outside the wanted end: of 5
	// children, forward starts at 4 and tries 0 first, backward starts at 0 and tries 4 first.
	const std::size_t at = found == children.end() ? (previous ? 0 : n - 1) : (std::size_t)(found - children.begin());
	for (std::size_t step = 1; step <= n; ++step)
	{
		// Adding n before subtracting keeps the unsigned index from wrapping. The last step
		// returns to the start, so a lone tab stop finds itself.
		HWND w = children[previous ? (at + n - step) % n : (at + step) % n];
		if ((w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
			return w;
	}
	return nullptr;
}
