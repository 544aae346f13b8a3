// The node-properties dialog itself: its tabs, the page shown under each, and the choice between accepting and
// cancelling. The pages live in node_properties_pages.cpp and node_properties_vertex_program.cpp.

#include "kiv_export.h"
#include "node_properties_controls.h"
#include "resource.h"

#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/windows/resources.h"

#include <algorithm>

using namespace NodeProperties;

namespace
{

using KVWIN::CDialogItem;
const CDialogItem DialogItems[] = {
    {IDC_NODE_PROPERTIES_TABS, WC_TABCONTROL, "", TCS_TABS, 4, 4, 292, 262},
    {IDOK, WC_BUTTON, "Ok", BS_DEFPUSHBUTTON, 190, 270, 50, 14},
    {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON, 246, 270, 50, 14},
};
const KVWIN::CDialogResource Dialog(IDD_NODE_PROPERTIES,
                                    {.caption = "Node properties", .cx = 300, .cy = 288, .items = DialogItems});

struct CPage
{
	const char *Title;
	int Template;
	DLGPROC Proc;
};
// The index of an entry serves as the tab's index and as the index of the page's window in
// PageWindows, which is what lets showTab compare the two directly. Adding a page means raising
// PageCount as well, since it sizes both arrays and bounds the loops.
const CPage Pages[CNodePropertiesParam::PageCount] = {
    {"LOD & MRM", IDD_LOD_PAGE, lodPageProc},
    {"Accelerator", IDD_ACCELERATOR_PAGE, acceleratorPageProc},
    {"Instance", IDD_INSTANCE_PAGE, instancePageProc},
    {"Lighting", IDD_LIGHTING_PAGE, lightingPageProc},
    {"Vegetable", IDD_VEGETABLE_PAGE, vegetablePageProc},
    {"VertexProgram", IDD_VERTEX_PROGRAM_PAGE, vertexProgramPageProc},
    {"Misc", IDD_MISC_PAGE, miscPageProc},
    {"Animation", IDD_ANIMATION_PAGE, animationPageProc},
};

// Where the pages lie inside the tab control's client area.
constexpr int PageInsetTop = 30;
constexpr int PageInset = 5;

/// The tab shown last in any of these dialogs since the plug-in was loaded.
int LastTab = 0;

// Without a host interface the dialog gets a null owner and opens as an unowned window.
HWND hostWindow()
{
	Interface *ip = theCKivExport.interface();
	return ip ? ip->GetMAXHWnd() : nullptr;
}

void showTab(CNodePropertiesParam &record, int tab)
{
	// The page windows stay alive while hidden, so what was typed on one page is still in its
	// controls when another tab is chosen.
	for (int i = 0; i < CNodePropertiesParam::PageCount; ++i)
		ShowWindow(record.PageWindows[i], i == tab ? SW_SHOW : SW_HIDE);
	LastTab = tab;
}

// Needs at least one node in the record, because the caption takes the name of the first;
// editNodeProperties returns early on an empty set.
void initDialog(HWND dialog, CNodePropertiesParam &record)
{
	std::string caption = std::string("Node properties (") + (*record.Nodes.begin())->GetName();
	caption += record.Nodes.size() > 1 ? " ...)" : ")";
	SetWindowText(dialog, caption.c_str());
	CenterWindow(dialog, GetDesktopWindow());

	HWND tabs = GetDlgItem(dialog, IDC_NODE_PROPERTIES_TABS);
	RECT area;
	GetClientRect(tabs, &area);
	for (int i = 0; i < CNodePropertiesParam::PageCount; ++i)
	{
		TCITEM item;
		// The mask tells the tab control to read the text alone, so the other members of the item
		// may stay unset.
		item.mask = TCIF_TEXT;
		item.pszText = const_cast<char *>(Pages[i].Title);
		TabCtrl_InsertItem(tabs, i, &item);
		HWND page = CreateDialogParam(hInstance, MAKEINTRESOURCE(Pages[i].Template), tabs, Pages[i].Proc,
		                              reinterpret_cast<LPARAM>(&record));
		// The page is a child of the tab control, so these are coordinates in its client area. A
		// client area of 400 by 300 pixels gives a page of 390 by 265 at (5, 30), the upper inset
		// leaving room for the tabs themselves.
		MoveWindow(page, area.left + PageInset, area.top + PageInsetTop, (area.right - area.left) - 2 * PageInset,
		           (area.bottom - area.top) - PageInsetTop - PageInset, FALSE);
		record.PageWindows[i] = page;
	}
	const int tab = std::clamp(LastTab, 0, CNodePropertiesParam::PageCount - 1);
	// Selecting a tab by message sends no TCN_SELCHANGE, so the page has to be shown by the
	// explicit call that follows.
	TabCtrl_SetCurSel(tabs, tab);
	showTab(record, tab);
}

} // namespace

INT_PTR nodePropertiesDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG: initDialog(dialog, bindParam(dialog, lParam)); return TRUE;
	case WM_NOTIFY:
	{
		const auto *header = reinterpret_cast<const NMHDR *>(lParam);
		if (header && header->idFrom == IDC_NODE_PROPERTIES_TABS && header->code == TCN_SELCHANGE)
		{
			// TCN_SELCHANGE comes after the selection has changed, so the current selection is
			// already the new tab.
			showTab(param(dialog), TabCtrl_GetCurSel(header->hwndFrom));
			return TRUE;
		}
		return FALSE;
	}
	case WM_COMMAND:
		switch (LOWORD(wParam))
		{
		case IDOK:
			// SendMessage returns once the page has copied its controls into the record, so the
			// record is complete before the dialog ends. Pages that were never shown take part
			// too, as all of them are created with the dialog.
			for (HWND page : param(dialog).PageWindows)
				SendMessage(page, WM_COMMAND, IDOK, 0);
			EndDialog(dialog, IDOK);
			return TRUE;
		case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
		}
		return FALSE;
	case WM_CLOSE:
		// The close box accepts the settings as they were read and merged, without what the pages show.
		EndDialog(dialog, IDOK);
		return TRUE;
	}
	return FALSE;
}

void editNodeProperties(const std::set<INode *> &nodes)
{
	if (nodes.empty())
		return;
	CNodePropertiesParam record;
	record.read(nodes);
	// The call is modal, so the record on this stack frame outlives the pointers to it that the
	// dialog and its pages keep. A dialog that could not be created returns a value other than
	// IDOK, and nothing is written.
	const INT_PTR result = DialogBoxParam(hInstance, MAKEINTRESOURCE(IDD_NODE_PROPERTIES), hostWindow(),
	                                      nodePropertiesDlgProc, reinterpret_cast<LPARAM>(&record));
	if (result == IDOK)
		record.write();
}
