/*
 * Keeps an in-memory tree of windows under one desktop and answers the Windows window calls from
 * it. Creation finds a class by name, links a new node into the tree and the live set, then lets
 * the class's procedure accept or refuse it; destruction sends its messages first and frees the
 * nodes in a second pass. A handle is the node's address, so the calls look it up in the live set
 * before following it. Messages run window procedures that may destroy windows, so a handle has to
 * be looked up again after one is sent. Painting is reduced to an invalid flag and WM_PAINT.
 */
#include "platform/windows/window.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/windows/controls.h"
#include "platform/windows/display.h"
#include "platform/windows/terminal_display.h"
#include "platform/windows/window_object.h"

namespace KVWIN::detail
{

namespace
{

constexpr int DesktopWidth = 1920;
constexpr int DesktopHeight = 1080;

// Takes the system as a parameter because it runs while the static in windowSystem() is still
// being initialised; calling windowSystem() from here would re-enter that initialisation.
void registerBuiltInClasses(CWindowSystem &system)
{
	const struct
	{
		const char *name;
		WNDPROC proc;
	} builtIn[] = {
	    {WC_BUTTON, buttonProc},        {WC_STATIC, staticProc},        {WC_EDIT, editProc},
	    {WC_LISTBOX, listBoxProc},      {WC_COMBOBOX, comboBoxProc},    {WC_TABCONTROL, tabProc},
	    {TRACKBAR_CLASS, trackbarProc}, {PROGRESS_CLASS, progressProc}, {WC_DIALOG, dialogProc},
	};
	// CS_GLOBALCLASS is what keeps UnregisterClass from removing these.
	for (const auto &[name, proc] : builtIn)
		system.classes.push_back({name, proc, CS_GLOBALCLASS, 0, nullptr});
}

} // namespace

// The classes are registered once, on the first call, while the desktop is checked on each call
// and made again if it is null.
CWindowSystem &windowSystem()
{
	static CWindowSystem system = []
	{
		CWindowSystem s;
		registerBuiltInClasses(s);
		return s;
	}();
	if (!system.desktop)
	{
		auto *desktop = new HWND__;
		desktop->className = "#32769";
		desktop->style = WS_VISIBLE;
		desktop->rect = {0, 0, DesktopWidth, DesktopHeight};
		desktop->invalid = false;
		system.desktop = desktop;
		// The desktop counts as a live window, so liveWindow accepts it, and calls that must leave
		// it alone, such as DestroyWindow and MoveWindow, test for it themselves.
		system.live.insert(desktop);
	}
	return system;
}

// Searches for the pointer without following it, so a handle whose window has been freed can still
// be asked about. Returns the handle itself, or null.
HWND liveWindow(HWND hwnd)
{
	if (!hwnd)
		return nullptr;
	const auto &live = windowSystem().live;
	return live.count(hwnd) ? hwnd : nullptr;
}

// Ignores case, as class names do; a null name matches nothing, so it finds no class.
bool sameText(const std::string &a, const char *b)
{
	return b && strcasecmp(a.c_str(), b) == 0;
}

// The result points into the class list, which registering or unregistering can change; makeWindow
// copies what it needs before any procedure runs.
static const CWindowClass *findClass(const char *name)
{
	for (const auto &c : windowSystem().classes)
		if (sameText(c.name, name))
			return &c;
	return nullptr;
}

// Builds and links the node but sends no message; CreateWindowEx does that. Null when the class is
// unknown or a WS_CHILD window has no live parent.
HWND makeWindow(DWORD exStyle, const char *className, const char *text, DWORD style, RECT rect, HWND parent, int id,
                HINSTANCE instance)
{
	auto &system = windowSystem();
	const CWindowClass *cls = findClass(className);
	if (!cls)
		return nullptr;
	const bool child = (style & WS_CHILD) != 0;
	if (child && !liveWindow(parent))
		return nullptr;
	auto *w = new HWND__;
	w->className = cls->name;
	w->proc = cls->proc;
	w->text = text ? text : "";
	w->style = style;
	w->exStyle = exStyle;
	// The id arrives through the menu argument of CreateWindowEx, which means an id for child
	// windows only.
	w->id = child ? id : 0;
	w->rect = rect;
	w->instance = instance;
	// The extra bytes start at zero; a negative size counts as none.
	w->extra.assign((std::size_t)std::max(cls->wndExtra, 0), 0);
	w->serial = system.nextSerial++;
	if (child)
		w->parent = parent;
	else
	{
		w->parent = system.desktop;
		// For a top-level window the parent argument names the owner, and a dead one just means no
		// owner. If a button inside a dialog is given, the loop below climbs to the dialog.
		w->owner = liveWindow(parent);
		// A top-level window's owner is always a top-level window.
		while (w->owner && (w->owner->style & WS_CHILD))
			w->owner = w->owner->parent;
	}
	// New windows go last, so children stay in creation order; GetDlgItem, GetWindow and
	// destroyTree follow that order.
	w->parent->children.push_back(w);
	system.live.insert(w);
	return w;
}

// Follows parent links, not owner links. A window counts as its own descendant; a null hwnd gives
// false.
bool isSelfOrDescendant(HWND ancestor, HWND hwnd)
{
	for (HWND w = hwnd; w; w = w->parent)
		if (w == ancestor)
			return true;
	return false;
}

// A hidden window cuts off its whole subtree, even children with WS_VISIBLE set. Parents come
// before their children in out.
void collectShown(HWND root, std::vector<HWND> &out)
{
	if (!(root->style & WS_VISIBLE))
		return;
	out.push_back(root);
	for (HWND child : root->children)
		collectShown(child, out);
}

void notifyParent(HWND control, UINT code)
{
	HWND parent = control->parent;
	if (!liveWindow(parent) || parent == windowSystem().desktop)
		return;
	// The id goes in the low word and the code in the high word: id 5 with code 2 gives
	// 0x00020005. The parent's handler runs before this returns and may destroy the control.
	SendMessage(parent, WM_COMMAND, MAKEWPARAM(control->id, code), (LPARAM)control);
}

} // namespace KVWIN::detail

using namespace KVWIN::detail;

namespace
{

void offsetRect(RECT &r, LONG dx, LONG dy)
{
	r.left += dx;
	r.right += dx;
	r.top += dy;
	r.bottom += dy;
}

/// The top-left of the window's client area on the desktop.
POINT screenOrigin(HWND hwnd)
{
	POINT p;
	// Each rect is relative to its parent, so the corners add up: a child at (10, 20) in a window
	// at (100, 50) starts at (110, 70). A null window gives (0, 0).
	for (HWND w = hwnd; w && w != windowSystem().desktop; w = w->parent)
	{
		p.x += w->rect.left;
		p.y += w->rect.top;
	}
	return p;
}

// First pass of destruction: sends the messages and leaves this tree's nodes allocated and live,
// so procedures can still query them. For a parent P with child C the order is P WM_DESTROY, C
// WM_DESTROY, C WM_NCDESTROY, P WM_NCDESTROY.
void destroyTree(HWND w)
{
	auto &system = windowSystem();
	// Set before any message goes out, so that a nested DestroyWindow on this window returns at
	// once.
	w->destroying = true;
	// Windows that it owns go first, newest first.
	std::vector<HWND> owned;
	// Collected first, because DestroyWindow removes entries from the very list being walked.
	for (HWND top : system.desktop->children)
		if (top->owner == w && !top->destroying)
			owned.push_back(top);
	// Destroying one owned window can take another with it, so each is looked up again.
	for (auto it = owned.rbegin(); it != owned.rend(); ++it)
		if (liveWindow(*it))
			DestroyWindow(*it);
	if (w->proc)
		w->proc(w, WM_DESTROY, 0, 0);
	// A copy, since the procedures may destroy or add children during the walk.
	const std::vector<HWND> children = w->children;
	for (HWND child : children)
		if (liveWindow(child) && !child->destroying)
			destroyTree(child);
	if (w->proc)
		w->proc(w, WM_NCDESTROY, 0, 0);
}

// Second pass: sends no window messages, drops the references the system holds to each node and
// deletes it, children first. The caller must already have unlinked the root from its parent's
// list.
void freeTree(HWND w)
{
	auto &system = windowSystem();
	for (HWND child : w->children)
		freeTree(child);
	w->children.clear();
	system.live.erase(w);
	if (system.focus == w)
		system.focus = nullptr;
	if (system.active == w)
		system.active = nullptr;
	std::erase_if(system.timers, [w](const CTimer &t) { return t.hwnd == w; });
	std::erase_if(system.queue, [w](const MSG &m) { return m.hwnd == w; });
	// A window that still names this one as owner, such as one created during WM_DESTROY, would
	// otherwise keep a pointer to freed memory.
	for (HWND top : system.desktop->children)
		if (top->owner == w)
			top->owner = nullptr;
	// The display is told before the delete, while the pointer is still valid.
	if (KVWIN::IDisplay *screen = KVWIN::display())
		screen->windowDestroyed(w);
	delete w;
}

} // namespace

// Refuses a name already taken in any letter case, built-in names included. The atom comes from
// the class count: the first class added to the nine built-in ones makes ten and gets 0xC00A.
ATOM RegisterClass(const WNDCLASS *wc)
{
	if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
		return 0;
	auto &system = windowSystem();
	for (const auto &c : system.classes)
		if (sameText(c.name, wc->lpszClassName))
			return 0;
	system.classes.push_back({wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->cbWndExtra, wc->hInstance});
	return (ATOM)(0xC000 + system.classes.size());
}

ATOM RegisterClassEx(const WNDCLASSEX *wc)
{
	if (!wc)
		return 0;
	// Hands on the five fields that RegisterClass reads.
	WNDCLASS plain;
	plain.style = wc->style;
	plain.lpfnWndProc = wc->lpfnWndProc;
	plain.cbWndExtra = wc->cbWndExtra;
	plain.hInstance = wc->hInstance;
	plain.lpszClassName = wc->lpszClassName;
	return RegisterClass(&plain);
}

// Fails while a live window of the class exists, and for global or unknown classes. The instance
// is ignored.
BOOL UnregisterClass(LPCSTR className, HINSTANCE)
{
	auto &system = windowSystem();
	for (HWND w : system.live)
		if (sameText(w->className, className))
			return FALSE;
	const auto before = system.classes.size();
	std::erase_if(system.classes, [className](const CWindowClass &c)
	              { return !(c.style & CS_GLOBALCLASS) && sameText(c.name, className); });
	return system.classes.size() != before;
}

// wc may be null when the caller only wants to know whether the class exists.
BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASS *wc)
{
	for (const auto &c : windowSystem().classes)
		if (sameText(c.name, className))
		{
			if (wc)
			{
				*wc = {};
				wc->style = c.style;
				wc->lpfnWndProc = c.proc;
				wc->cbWndExtra = c.wndExtra;
				wc->hInstance = c.instance;
				// This is the caller's own string, so the structure is valid only as long as that
				// string is.
				wc->lpszClassName = className;
			}
			return TRUE;
		}
	return FALSE;
}

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
	// CW_USEDEFAULT in x also discards y, and in width it also discards height.
	if (x == CW_USEDEFAULT)
		x = y = 0;
	if (width == CW_USEDEFAULT)
		width = height = 0;
	const RECT rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
	HWND w = makeWindow(exStyle, className, text, style, rect, parent, (int)(std::intptr_t)menu, instance);
	if (!w)
		return nullptr;
	CREATESTRUCT cs;
	cs.lpCreateParams = param;
	cs.hInstance = instance;
	cs.hMenu = menu;
	cs.hwndParent = parent;
	cs.x = x;
	cs.y = y;
	cs.cx = width;
	cs.cy = height;
	cs.style = (LONG)style;
	cs.lpszName = text;
	cs.lpszClass = className;
	cs.dwExStyle = exStyle;
	// A zero answer refuses the window. If the procedure destroyed it itself, the live checks skip
	// what follows and the final lookup returns null.
	if (!w->proc(w, WM_NCCREATE, 0, (LPARAM)&cs) && liveWindow(w))
	{
		DestroyWindow(w);
		return nullptr;
	}
	// Here only -1 refuses. The procedure is read from the window again, so one installed during
	// WM_NCCREATE receives this message.
	if (liveWindow(w) && w->proc(w, WM_CREATE, 0, (LPARAM)&cs) == -1 && liveWindow(w))
	{
		DestroyWindow(w);
		return nullptr;
	}
	return liveWindow(w);
}

HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param)
{
	return CreateWindowEx(0, className, text, style, x, y, width, height, parent, menu, instance, param);
}

// Sends all messages through destroyTree, then unlinks the window and frees its tree.
BOOL DestroyWindow(HWND hwnd)
{
	HWND w = liveWindow(hwnd);
	if (!w || w == windowSystem().desktop)
		return FALSE;
	// Reached when a handler destroys a window already on its way out; the outer call finishes the
	// work.
	if (w->destroying)
		return TRUE;
	// A modal dialog destroyed under its loop ends that loop.
	if (w->modal)
		w->ended = true;
	KVWIN::detail::terminalWindowDestroyed(w);
	destroyTree(w);
	if (!liveWindow(w))
		return TRUE;
	// The parent is read only now, so a SetParent made by a handler is respected. Unlinking comes
	// first because freeTree leaves the root's entry in this list alone.
	auto &siblings = w->parent->children;
	std::erase(siblings, w);
	freeTree(w);
	return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
	// A window is still one while it receives WM_DESTROY and WM_NCDESTROY.
	return liveWindow(hwnd) ? TRUE : FALSE;
}

HWND GetDesktopWindow()
{
	return windowSystem().desktop;
}

HWND GetParent(HWND hwnd)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return nullptr;
	// A top-level window hangs from the desktop in the tree, but its owner is reported instead,
	// null when it has none.
	if (w->style & WS_CHILD)
		return w->parent;
	return w->owner;
}

// A null newParent means the desktop. The style and rect stay as they are, so the same coordinates
// now count from the new parent.
HWND SetParent(HWND child, HWND newParent)
{
	HWND w = liveWindow(child);
	HWND p = newParent ? liveWindow(newParent) : windowSystem().desktop;
	// Moving a window below itself would make a cycle. The test also refuses to move the desktop,
	// so the old parent below is not null.
	if (!w || !p || isSelfOrDescendant(w, p))
		return nullptr;
	HWND old = w->parent;
	std::erase(old->children, w);
	w->parent = p;
	p->children.push_back(w);
	return old;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return nullptr;
	// Children and owner are answered before the parent check, since the desktop has no parent but
	// does have children.
	if (cmd == GW_CHILD)
		return w->children.empty() ? nullptr : w->children.front();
	if (cmd == GW_OWNER)
		return w->owner;
	if (!w->parent)
		return nullptr;
	const auto &siblings = w->parent->children;
	// Relies on each window being in its parent's list. With siblings A, B, C the next of B is C
	// and the previous of A is null.
	const auto it = std::find(siblings.begin(), siblings.end(), w);
	switch (cmd)
	{
	case GW_HWNDFIRST: return siblings.front();
	case GW_HWNDLAST: return siblings.back();
	case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
	case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
	default: return nullptr;
	}
}

BOOL IsChild(HWND parent, HWND hwnd)
{
	HWND p = liveWindow(parent);
	HWND w = liveWindow(hwnd);
	return p && w && p != w && isSelfOrDescendant(p, w);
}

int GetClassName(HWND hwnd, LPSTR buffer, int size)
{
	HWND w = liveWindow(hwnd);
	if (!w || !buffer || size <= 0)
		return 0;
	// Leaves room for the final zero: with size 4 a name "Sample" is cut to "Sam" and 3 is
	// returned.
	const int n = std::min((int)w->className.size(), size - 1);
	std::memcpy(buffer, w->className.data(), (std::size_t)n);
	buffer[n] = 0;
	return n;
}

// Looks at direct children only; with duplicate ids the oldest in the list wins.
HWND GetDlgItem(HWND dialog, int id)
{
	HWND d = liveWindow(dialog);
	if (!d)
		return nullptr;
	for (HWND child : d->children)
		if (child->id == id)
			return child;
	return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
	HWND w = liveWindow(hwnd);
	return w ? w->id : 0;
}

// Returns whether the window was disabled before, not whether the call succeeded.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return FALSE;
	const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
	if (enable)
		w->style &= ~(DWORD)WS_DISABLED;
	else
		w->style |= WS_DISABLED;
	// Equal values mean a change: disabled (TRUE) and enabling (TRUE), or enabled (FALSE) and
	// disabling (FALSE).
	if (wasDisabled == (enable ? TRUE : FALSE))
	{
		w->invalid = true;
		SendMessage(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
	}
	// Focus inside the disabled subtree is dropped without WM_KILLFOCUS. The window is looked up
	// again because its WM_ENABLE handler may have destroyed it.
	if (!enable && liveWindow(w) && windowSystem().focus && isSelfOrDescendant(w, windowSystem().focus))
		windowSystem().focus = nullptr;
	return wasDisabled;
}

// Looks at the window's own flag; a disabled parent does not count.
BOOL IsWindowEnabled(HWND hwnd)
{
	HWND w = liveWindow(hwnd);
	return w && !(w->style & WS_DISABLED);
}

BOOL ShowWindow(HWND hwnd, int cmd)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return FALSE;
	const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
	const bool show = cmd != SW_HIDE;
	// Without a change there is no message and no activation either, whatever cmd is.
	if (show == (wasVisible != FALSE))
		return wasVisible;
	// Sent before the style changes, so the handler still sees the old visibility.
	SendMessage(w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
	if (!liveWindow(w))
		return wasVisible;
	if (show)
	{
		w->style |= WS_VISIBLE;
		w->invalid = true;
		if (!(w->style & WS_CHILD) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE)
			windowSystem().active = w;
	}
	else
	{
		w->style &= ~(DWORD)WS_VISIBLE;
		if (windowSystem().focus && isSelfOrDescendant(w, windowSystem().focus))
			windowSystem().focus = nullptr;
	}
	return wasVisible;
}

// The whole chain up to the desktop must be visible, which is why the desktop is created with
// WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return FALSE;
	for (; w; w = w->parent)
		if (!(w->style & WS_VISIBLE))
			return FALSE;
	return TRUE;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text)
{
	return liveWindow(hwnd) ? (BOOL)SendMessage(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : "")) : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size)
{
	if (!buffer || size <= 0)
		return 0;
	// Leaves an empty string for a dead handle or a procedure that writes nothing.
	buffer[0] = 0;
	return liveWindow(hwnd) ? (int)SendMessage(hwnd, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer) : 0;
}

int GetWindowTextLength(HWND hwnd)
{
	return liveWindow(hwnd) ? (int)SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0) : 0;
}

// Negative indexes name fixed fields. Others name the dialog slots of a dialog, or a byte offset
// into the extra bytes of other windows.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return 0;
	if (w->isDialog && index >= 0)
	{
		if (index == DWLP_MSGRESULT)
			return w->msgResult;
		if (index == DWLP_DLGPROC)
			return (LONG_PTR)w->dlgProc;
		if (index == DWLP_USER)
			return w->dlgUser;
		return 0;
	}
	if (index >= 0)
	{
		LONG_PTR value = 0;
		// The whole value must fit: with 12 extra bytes and an 8-byte LONG_PTR, index 4 works and
		// index 8 reads as 0. memcpy allows offsets that are not aligned.
		if ((std::size_t)index + sizeof(LONG_PTR) <= w->extra.size())
			std::memcpy(&value, w->extra.data() + index, sizeof value);
		return value;
	}
	switch (index)
	{
	case GWLP_WNDPROC: return (LONG_PTR)w->proc;
	case GWLP_HINSTANCE: return (LONG_PTR)w->instance;
	case GWLP_HWNDPARENT: return (LONG_PTR)GetParent(w);
	case GWLP_ID: return w->id;
	case GWL_STYLE: return (LONG_PTR)(LONG)w->style;
	case GWL_EXSTYLE: return (LONG_PTR)(LONG)w->exStyle;
	case GWLP_USERDATA: return w->userData;
	default: return 0;
	}
}

// Returns the previous value; 0 can mean either a dead handle or an old value of 0.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return 0;
	const LONG_PTR old = GetWindowLongPtr(w, index);
	if (w->isDialog && index >= 0)
	{
		if (index == DWLP_MSGRESULT)
			w->msgResult = value;
		else if (index == DWLP_DLGPROC)
			w->dlgProc = (DLGPROC)value;
		else if (index == DWLP_USER)
			w->dlgUser = value;
		return old;
	}
	if (index >= 0)
	{
		if ((std::size_t)index + sizeof(LONG_PTR) <= w->extra.size())
			std::memcpy(w->extra.data() + index, &value, sizeof value);
		return old;
	}
	switch (index)
	{
	case GWLP_WNDPROC:
		// A null procedure is ignored, since CreateWindowEx calls w->proc without testing it.
		if (value)
			w->proc = (WNDPROC)value;
		break;
	case GWLP_HINSTANCE: w->instance = (HINSTANCE)value; break;
	case GWLP_ID: w->id = (int)value; break;
	case GWL_STYLE:
		// Writes the bits only: changing WS_VISIBLE or WS_DISABLED this way sends no WM_SHOWWINDOW
		// or WM_ENABLE and leaves the focus alone.
		w->style = (DWORD)value;
		w->invalid = true;
		break;
	case GWL_EXSTYLE: w->exStyle = (DWORD)value; break;
	case GWLP_USERDATA: w->userData = value; break;
	default: break;
	}
	return old;
}

LONG GetWindowLong(HWND hwnd, int index)
{
	// Only the low 32 bits survive, so pointer-sized values need GetWindowLongPtr.
	return (LONG)GetWindowLongPtr(hwnd, index);
}

LONG SetWindowLong(HWND hwnd, int index, LONG value)
{
	return (LONG)SetWindowLongPtr(hwnd, index, value);
}

// No frame or caption is deducted: a window from (100, 50) to (300, 200) has the client area (0,
// 0, 200, 150).
BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
	HWND w = liveWindow(hwnd);
	if (!w || !rect)
		return FALSE;
	*rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
	return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
	HWND w = liveWindow(hwnd);
	if (!w || !rect)
		return FALSE;
	// The window's own rect is already relative to the parent, so only the parent's origin is
	// added; for the desktop that is (0, 0).
	const POINT origin = screenOrigin(w->parent);
	*rect = w->rect;
	offsetRect(*rect, origin.x, origin.y);
	return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
	HWND w = liveWindow(hwnd);
	if (!w || w == windowSystem().desktop)
		return FALSE;
	// Compared before the rect is overwritten, as WM_SIZE goes out only for a new size while
	// WM_MOVE always does.
	const bool resized = width != w->rect.right - w->rect.left || height != w->rect.bottom - w->rect.top;
	w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
	if (repaint)
		w->invalid = true;
	// Coordinates travel as 16-bit halves: x = -5 arrives as 0xFFFB, so a handler must read them
	// as signed.
	SendMessage(w, WM_MOVE, 0, MAKELPARAM(x, y));
	if (resized && liveWindow(w))
		SendMessage(w, WM_SIZE, 0, MAKELPARAM(width, height));
	return TRUE;
}

// The insert-after window is ignored and sibling order stays. Position or size that is to be kept
// is filled in from the current rect, so even SWP_NOMOVE with SWP_NOSIZE sends WM_MOVE.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return FALSE;
	if (flags & SWP_NOMOVE)
	{
		x = w->rect.left;
		y = w->rect.top;
	}
	if (flags & SWP_NOSIZE)
	{
		cx = w->rect.right - w->rect.left;
		cy = w->rect.bottom - w->rect.top;
	}
	MoveWindow(w, x, y, cx, cy, !(flags & SWP_NOREDRAW));
	if (flags & SWP_SHOWWINDOW)
		ShowWindow(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
	if (flags & SWP_HIDEWINDOW)
		ShowWindow(w, SW_HIDE);
	return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
	HWND w = liveWindow(hwnd);
	if (!w || !point)
		return FALSE;
	const POINT origin = screenOrigin(w);
	point->x += origin.x;
	point->y += origin.y;
	return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
	HWND w = liveWindow(hwnd);
	if (!w || !point)
		return FALSE;
	const POINT origin = screenOrigin(w);
	point->x -= origin.x;
	point->y -= origin.y;
	return TRUE;
}

// A null window stands for desktop coordinates. From an origin of (100, 50) to one of (30, 20)
// each point shifts by (70, 30); the shift is also returned, x in the low word.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
	const POINT a = from ? screenOrigin(liveWindow(from)) : POINT{};
	const POINT b = to ? screenOrigin(liveWindow(to)) : POINT{};
	for (UINT i = 0; points && i < count; ++i)
	{
		points[i].x += a.x - b.x;
		points[i].y += a.y - b.y;
	}
	return MAKELONG(a.x - b.x, a.y - b.y);
}

// Invalidity is one flag for the whole window, so the rectangle is ignored; a null hwnd marks all
// live windows.
BOOL InvalidateRect(HWND hwnd, const RECT *, BOOL)
{
	if (!hwnd)
	{
		for (HWND w : windowSystem().live)
			w->invalid = true;
		return TRUE;
	}
	HWND w = liveWindow(hwnd);
	if (!w)
		return FALSE;
	w->invalid = true;
	return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return FALSE;
	w->invalid = false;
	return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return FALSE;
	// The flag is cleared by BeginPaint or ValidateRect, not here; a handler that calls neither is
	// sent WM_PAINT again next time.
	if (w->invalid && IsWindowVisible(w))
		SendMessage(w, WM_PAINT, 0, 0);
	return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT *rect, void *, UINT)
{
	InvalidateRect(hwnd, rect, TRUE);
	return UpdateWindow(hwnd);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *paint)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return nullptr;
	// Cleared at the start, so an InvalidateRect made while painting leads to another paint.
	w->invalid = false;
	if (paint)
	{
		*paint = {};
		GetClientRect(w, &paint->rcPaint);
	}
	// Nothing is drawn; the device context is a token that names the window.
	return reinterpret_cast<HDC>(w);
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *)
{
	return liveWindow(hwnd) ? TRUE : FALSE;
}

HWND SetFocus(HWND hwnd)
{
	auto &system = windowSystem();
	HWND old = liveWindow(system.focus);
	HWND w = liveWindow(hwnd);
	// A null hwnd clears the focus, whereas a dead handle changes nothing.
	if (hwnd && !w)
		return nullptr;
	if (w == old)
		return old;
	// The old window is told while GetFocus still names it; the new one is told after the switch.
	if (old)
		SendMessage(old, WM_KILLFOCUS, (WPARAM)w, 0);
	system.focus = w;
	if (w)
		SendMessage(w, WM_SETFOCUS, (WPARAM)old, 0);
	return old;
}

HWND GetFocus()
{
	return liveWindow(windowSystem().focus);
}

HWND GetActiveWindow()
{
	return liveWindow(windowSystem().active);
}

// A child activates the top-level window above it. Null or a dead handle leaves the active window
// as it was, and no message is sent.
HWND SetActiveWindow(HWND hwnd)
{
	HWND old = GetActiveWindow();
	HWND w = liveWindow(hwnd);
	while (w && (w->style & WS_CHILD))
		w = w->parent;
	if (w)
		windowSystem().active = w;
	return old;
}

BOOL SetForegroundWindow(HWND hwnd)
{
	return SetActiveWindow(hwnd) || liveWindow(hwnd) ? TRUE : FALSE;
}

HWND GetForegroundWindow()
{
	return GetActiveWindow();
}

void CenterWindow(HWND hwnd, HWND parent)
{
	HWND w = liveWindow(hwnd);
	if (!w)
		return;
	RECT over;
	// A null or dead parent means centring on the desktop.
	if (!GetWindowRect(parent && liveWindow(parent) ? parent : GetDesktopWindow(), &over))
		return;
	RECT own;
	GetWindowRect(w, &own);
	const LONG width = own.right - own.left;
	const LONG height = own.bottom - own.top;
	// A 200 by 100 window over (100, 100)-(500, 400) goes to 100 + (400 - 200) / 2 = 200 and 100 +
	// (300 - 100) / 2 = 200. A window larger than the area sticks out on both sides.
	POINT topLeft{over.left + (over.right - over.left - width) / 2, over.top + (over.bottom - over.top - height) / 2};
	// The corner is in desktop coordinates so far, but MoveWindow takes a child's position
	// relative to its parent.
	if (w->style & WS_CHILD)
		ScreenToClient(w->parent, &topLeft);
	MoveWindow(w, topLeft.x, topLeft.y, width, height, FALSE);
}
