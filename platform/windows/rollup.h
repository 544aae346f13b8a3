/// A rollup window: a column of titled pages, each a modeless child dialog, that a host panel shows one above
/// the other. A page can be rolled up (closed) and opened again; the pages keep the order in which they were
/// added. The window owns its pages and destroys those still there when it dies.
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

private:
	struct CPage
	{
		HWND window = nullptr;
		std::string title;
		bool open = true;
		int category = 0;
	};
	void layout();

	HWND _Window = nullptr;
	std::vector<CPage> _Pages;
};

} // namespace KVWIN
