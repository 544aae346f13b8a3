/// The host's pick-by-name dialog: the scene's nodes listed by name, from which the user picks some. A plug-in
/// shapes it through a callback; the scripted user picks in list 1000 by name and confirms with IDOK.
#pragma once

#include "platform/max/inode.h"
#include "platform/max/max_types.h"

class HitByNameDlgCallback
{
public:
	virtual ~HitByNameDlgCallback() = default;

	virtual const TCHAR *dialogTitle() { return _T("Select Objects"); }
	/// The text of the confirming button.
	virtual const TCHAR *buttonText() { return _T("Select"); }
	virtual BOOL singleSelect() { return FALSE; }
	/// With useFilter, only the nodes for which filter answers non-zero are listed.
	virtual BOOL useFilter() { return TRUE; }
	virtual int filter(INode *) { return TRUE; }
	/// With useProc, the picks go to proc; without, the host selects them, as it does when no callback is given.
	virtual BOOL useProc() { return TRUE; }
	virtual void proc(INodeTab &) {}
	/// With doCustomHilite, the nodes for which doHilite answers TRUE are picked when the dialog opens; without,
	/// the selected ones are.
	virtual BOOL doCustomHilite() { return FALSE; }
	virtual BOOL doHilite(INode *) { return FALSE; }
	/// Whether hidden and frozen nodes are listed.
	virtual BOOL showHiddenAndFrozen() { return FALSE; }
};

/// The list of node names in the pick-by-name dialog.
constexpr int IDC_HIT_BY_NAME_LIST = 1000;
