/*
 * Stacks modeless child dialogs in a column inside one window and scrolls that column by mouse
 * drag. Adding, deleting, opening or closing a page changes _Pages first and then runs layout,
 * which reads the window sizes, limits _Scroll and moves the live pages. mouseMessage turns a drag
 * into a new _Scroll and leaves the moving to layout, relying on the top that layout stored for
 * the page. The destructor removes the pages before the window that holds them.
 */
#include "platform/windows/rollup.h"

#include <algorithm>

#include "platform/windows/dialogs.h"
#include "platform/windows/messages.h"
#include "platform/windows/resources.h"
#include "platform/windows/window.h"

namespace KVWIN
{

namespace
{

/// The height of a page's title bar, which stays when the page is rolled up.
constexpr int TitleHeight = 16;
constexpr int PageGap = 4;

const char *const RollupClass = "KivRollupWindow";

LRESULT rollupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	return DefWindowProc(hwnd, msg, wParam, lParam);
}

void registerRollupClass()
{
	// The static's initializer runs once, so later rollups do not register the class a second
	// time.
	static const bool registered = []
	{
		WNDCLASS wc;
		wc.lpfnWndProc = rollupProc;
		wc.lpszClassName = RollupClass;
		wc.style = CS_GLOBALCLASS;
		return RegisterClass(&wc) != 0;
	}();
	(void)registered;
}

} // namespace

CRollupWindow::CRollupWindow(HWND parent)
{
	registerRollupClass();
	const DWORD style = WS_VISIBLE | (parent ? WS_CHILD : WS_POPUP);
	// Without a parent the rollup is a popup of 180 x 600; with one it fills the client area the
	// parent has now.
	RECT area{0, 0, 180, 600};
	if (parent)
		GetClientRect(parent, &area);
	_Window = CreateWindowEx(0, RollupClass, "", style, 0, 0, area.right - area.left, area.bottom - area.top, parent,
	                         nullptr, nullptr, nullptr);
}

CRollupWindow::~CRollupWindow()
{
	while (!_Pages.empty())
		deletePage(_Pages.back().window);
	DestroyWindow(_Window);
}

HWND CRollupWindow::addPage(HINSTANCE instance, LPCSTR resource, DLGPROC proc, const char *title, LPARAM param,
                            bool closed, int category)
{
	const CDialogTemplate *found = findDialogTemplate(instance, resource);
	if (!found || !IsWindow(_Window))
		return nullptr;
	// A page is a child of the rollup whatever its template says, and is shown by the rollup.
	CDialogTemplate templ = *found;
	templ.style = (templ.style & ~(DWORD)(WS_POPUP | WS_VISIBLE)) | WS_CHILD;
	HWND page = CreateDialogIndirectParam(instance, &templ, _Window, proc, param);
	if (!page)
		return nullptr;
	CPage entry;
	entry.window = page;
	entry.title = title ? title : "";
	entry.open = !closed;
	entry.category = category;
	_Pages.push_back(entry);
	ShowWindow(page, entry.open ? SW_SHOWNA : SW_HIDE);
	layout();
	return page;
}

bool CRollupWindow::deletePage(HWND page)
{
	const auto it = std::find_if(_Pages.begin(), _Pages.end(), [page](const CPage &p) { return p.window == page; });
	if (it == _Pages.end())
		return false;
	// The entry goes first, so code that runs during DestroyWindow no longer finds the page here.
	_Pages.erase(it);
	DestroyWindow(page);
	layout();
	return true;
}

bool CRollupWindow::isPageOpen(HWND page) const
{
	for (const auto &p : _Pages)
		if (p.window == page)
			return p.open;
	return false;
}

void CRollupWindow::setPageOpen(HWND page, bool open)
{
	for (auto &p : _Pages)
		if (p.window == page && p.open != open)
		{
			p.open = open;
			ShowWindow(page, open ? SW_SHOWNA : SW_HIDE);
			layout();
		}
}

HWND CRollupWindow::page(int index) const
{
	return index >= 0 && index < (int)_Pages.size() ? _Pages[(std::size_t)index].window : nullptr;
}

int CRollupWindow::pageIndex(HWND page) const
{
	for (std::size_t i = 0; i < _Pages.size(); ++i)
		if (_Pages[i].window == page)
			return (int)i;
	return -1;
}

std::string CRollupWindow::pageTitle(HWND page) const
{
	for (const auto &p : _Pages)
		if (p.window == page)
			return p.title;
	return "";
}

void CRollupWindow::layout()
{
	// The column's height first, so that a scroll the column no longer needs is taken back.
	int height = 0;
	for (const auto &p : _Pages)
	{
		if (!IsWindow(p.window))
			continue;
		RECT r;
		GetClientRect(p.window, &r);
		// An open page of 100 and a closed one of 50 give 16 + 100 + 4 + 16 + 0 + 4 = 140; in a
		// window 90 high _Scroll can then reach 50.
		height += TitleHeight + (p.open ? r.bottom : 0) + PageGap;
	}
	RECT area;
	GetClientRect(_Window, &area);
	_Scroll = std::clamp(_Scroll, 0, std::max(0, height - area.bottom));

	int y = -_Scroll;
	for (auto &p : _Pages)
	{
		if (!IsWindow(p.window))
			continue;
		RECT r;
		GetClientRect(p.window, &r);
		y += TitleHeight;
		p.top = y;
		// A closed page is moved too, keeping its size, but adds nothing to y.
		MoveWindow(p.window, 0, y, r.right, r.bottom, FALSE);
		if (p.open)
			y += r.bottom;
		y += PageGap;
	}
}

void CRollupWindow::mouseMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
	int top = 0;
	if (window != _Window)
	{
		const int index = pageIndex(window);
		if (index < 0)
			return;
		top = _Pages[(std::size_t)index].top;
	}
	// The cast to short keeps the sign: 0xFFF6 is -10, a mouse above the window's top.
	const int y = top + (short)HIWORD(lParam);
	switch (msg)
	{
	case WM_LBUTTONDOWN:
		_Dragging = true;
		_DragY = y;
		break;
	case WM_MOUSEMOVE:
		// A move without the button means that the release went elsewhere, so the drag ends here.
		if (!_Dragging || !(wParam & MK_LBUTTON))
		{
			_Dragging = false;
			break;
		}
		// The column follows the mouse: dragging down shows what lies above.
		_Scroll -= y - _DragY;
		layout();
		// y is in the rollup's coordinates, so it stays right though layout has just moved the
		// page.
		_DragY = y;
		break;
	case WM_LBUTTONUP: _Dragging = false; break;
	default: break;
	}
}

} // namespace KVWIN
