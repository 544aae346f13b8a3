/*
 * Runs a modal dialog that lists scene nodes and passes the picked ones to a callback or to the
 * scene's selection. The state is a Run on the caller's stack: its address goes in as the dialog
 * parameter, WM_INITDIALOG keeps it in the window's user data, and the OK command finds it there
 * and fills in the picks. Every list item carries its node pointer as item data, so nodes that
 * share a name stay distinct.
 */
#include "platform/max/hit_by_name.h"

#include "platform/max/interface.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/messages.h"
#include "platform/windows/window.h"

#include <vector>

namespace
{

struct Run
{
	HitByNameDlgCallback *callback = nullptr;
	HitByNameDlgCallback standard;
	INodeTab picked;
};

// Depth first, parents before their children, in child order.
void collectNodes(INode *node, std::vector<INode *> &nodes)
{
	for (int i = 0; i < node->NumberOfChildren(); ++i)
	{
		INode *child = node->GetChildNode(i);
		nodes.push_back(child);
		collectNodes(child, nodes);
	}
}

void fillList(HWND list, HitByNameDlgCallback &cb)
{
	std::vector<INode *> nodes;
	// The root itself is not collected, only what lies below it.
	collectNodes(GetCOREInterface()->GetRootNode(), nodes);
	for (INode *node : nodes)
	{
		if (!cb.showHiddenAndFrozen() && (node->IsHidden() || node->IsFrozen()))
			continue;
		if (cb.useFilter() && !cb.filter(node))
			continue;
		const LRESULT at = SendMessage(list, LB_ADDSTRING, 0, (LPARAM)node->GetName());
		// LBS_STANDARD sorts the list, so the item's place is the index the insertion returned,
		// not the loop's position. It is used at once because a later insertion may shift it.
		SendMessage(list, LB_SETITEMDATA, (WPARAM)at, (LPARAM)node);
		const bool lit = cb.doCustomHilite() ? cb.doHilite(node) != FALSE : node->Selected() != 0;
		// LB_SETSEL works only on multiple-selection lists, so a single list needs LB_SETCURSEL.
		// There each lit node replaces the one before, and the last one lit stays picked.
		if (lit && cb.singleSelect())
			SendMessage(list, LB_SETCURSEL, (WPARAM)at, 0);
		else if (lit)
			SendMessage(list, LB_SETSEL, TRUE, at);
	}
}

INodeTab pickedNodes(HWND list, bool single)
{
	std::vector<int> items;
	if (single)
	{
		const LRESULT at = SendMessage(list, LB_GETCURSEL, 0, 0);
		if (at != LB_ERR)
			items.push_back(int(at));
	}
	else
	{
		// LB_ERR is negative; raising it to 0 keeps the cast from turning it into a huge size.
		items.resize(size_t(std::max<LRESULT>(0, SendMessage(list, LB_GETSELCOUNT, 0, 0))));
		if (!items.empty())
			SendMessage(list, LB_GETSELITEMS, items.size(), (LPARAM)items.data());
	}
	INodeTab nodes;
	for (int item : items)
	{
		INode *node = reinterpret_cast<INode *>(SendMessage(list, LB_GETITEMDATA, (WPARAM)item, 0));
		nodes.Append(1, &node);
	}
	return nodes;
}

INT_PTR hitByNameProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG:
	{
		SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
		HitByNameDlgCallback &cb = *reinterpret_cast<Run *>(lParam)->callback;
		SetWindowText(dialog, cb.dialogTitle());
		SetDlgItemText(dialog, IDOK, cb.buttonText());
		fillList(GetDlgItem(dialog, IDC_HIT_BY_NAME_LIST), cb);
		return TRUE;
	}
	case WM_COMMAND:
	{
		auto *run = reinterpret_cast<Run *>(GetWindowLongPtr(dialog, GWLP_USERDATA));
		if (LOWORD(wParam) == IDOK)
		{
			// The picks are read before the dialog ends, while the list still holds its items.
			run->picked = pickedNodes(GetDlgItem(dialog, IDC_HIT_BY_NAME_LIST), run->callback->singleSelect() != FALSE);
			EndDialog(dialog, IDOK);
			return TRUE;
		}
		if (LOWORD(wParam) == IDCANCEL)
		{
			EndDialog(dialog, IDCANCEL);
			return TRUE;
		}
		return FALSE;
	}
	default: return FALSE;
	}
}

} // namespace

BOOL Interface::DoHitByNameDialog(HitByNameDlgCallback *callback)
{
	Run run;
	run.callback = callback ? callback : &run.standard;
	// Both list styles are built; the callback's choice of a single pick decides which one the dialog uses.
	const KVWIN::CDialogItem multiple[] = {
	    {IDC_HIT_BY_NAME_LIST, WC_LISTBOX, "", LBS_STANDARD | LBS_EXTENDEDSEL | WS_TABSTOP, 7, 7, 160, 180},
	    {IDOK, WC_BUTTON, "", BS_DEFPUSHBUTTON | WS_TABSTOP, 174, 7, 50, 14},
	    {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 174, 25, 50, 14},
	};
	KVWIN::CDialogItem single[3] = {multiple[0], multiple[1], multiple[2]};
	single[0].style = LBS_STANDARD | WS_TABSTOP;
	KVWIN::CDialogTemplate templ;
	templ.caption = "";
	templ.cx = 231;
	templ.cy = 194;
	templ.items = run.callback->singleSelect() ? std::span<const KVWIN::CDialogItem>(single)
	                                           : std::span<const KVWIN::CDialogItem>(multiple);
	if (DialogBoxIndirectParam(nullptr, &templ, GetMAXHWnd(), hitByNameProc, (LPARAM)&run) != IDOK)
		return FALSE;
	// The test is on the caller's own pointer, not run.callback: the standard callback answers
	// TRUE to useProc but its proc does nothing, so the picks would be lost.
	if (callback && callback->useProc())
		callback->proc(run.picked);
	else
	{
		// The picks replace the selection, so confirming with nothing picked leaves it empty.
		ClearNodeSelection(FALSE);
		for (int i = 0; i < run.picked.Count(); ++i)
			SelectNode(run.picked[i], 0);
	}
	return TRUE;
}
