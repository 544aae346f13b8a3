/// A rollup window: a column of titled pages, each a modeless child dialog, that a host panel shows one above
/// the other. A page can be rolled up (closed) and opened again; the pages keep the order in which they were
/// added. A column taller than the window is scrolled by dragging it with the left button. The window owns its
/// pages and destroys those still there when it dies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/windows/types.h"

namespace KVWIN
{

class CRollupWindow
{
public:
	/// The pages are children of a window of the rollup's own, a child of parent (a top-level window when null).
	explicit CRollupWindow(HWND parent = nullptr);
	~CRollupWindow();
	CRollupWindow(const CRollupWindow &) = delete;
	CRollupWindow &operator=(const CRollupWindow &) = delete;

	/// Makes a page from the dialog resource of the module, with proc and param as for CreateDialogParam, and
	/// returns its window (null when the template is missing). A page added closed is made but not shown.
	HWND addPage(HINSTANCE instance, LPCSTR resource, DLGPROC proc, const char *title, LPARAM param = 0,
	             bool closed = false, int category = 0);
	/// Destroys the page; FALSE when it is not one of these pages.
	bool deletePage(HWND page);
	bool isPageOpen(HWND page) const;
	void setPageOpen(HWND page, bool open);
	int pageCount() const { return (int)_Pages.size(); }
	HWND page(int index) const;
	int pageIndex(HWND page) const;
	std::string pageTitle(HWND page) const;
	HWND window() const { return _Window; }

	/// Takes a mouse message that a page (or the rollup's own window) received, its position in that window's
	/// client area: a drag with the left button held moves the column with the mouse, as far as it reaches.
	void mouseMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
	/// How far the column is scrolled: the height of the part above the window's top, 0 to the height that
	/// does not fit.
	int scrollPosition() const { return _Scroll; }

private:
	struct CPage
	{
		HWND window = nullptr;
		std::string title;
		bool open = true;
		int category = 0;
		/// Where the page lies in the rollup's client area, as last laid out.
		int top = 0;
	};
	void layout();

	HWND _Window = nullptr;
	std::vector<CPage> _Pages;
	int _Scroll = 0;
	bool _Dragging = false;
	/// Where the drag is, in the rollup's client area.
	int _DragY = 0;
};

} // namespace KVWIN
