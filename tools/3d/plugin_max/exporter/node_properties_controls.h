// What the pages of the node-properties dialog share: their record, and the ways their controls show and give back
// the record's values.
#pragma once

#include "node_properties.h"

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/window.h"

#include <initializer_list>
#include <string>

namespace NodeProperties
{

/// The longest text an edit gives back.
constexpr int EditTextLength = 512;
/// The index of a radio group without a checked button, and the value of an undecided choice.
constexpr int NoChoice = -1;

/// The record a page was created with.
inline CNodePropertiesParam &param(HWND page)
{
	return *reinterpret_cast<CNodePropertiesParam *>(GetWindowLongPtr(page, GWLP_USERDATA));
}

/// Keeps the record of WM_INITDIALOG for the page's later messages.
inline CNodePropertiesParam &bindParam(HWND page, LPARAM lParam)
{
	SetWindowLongPtr(page, GWLP_USERDATA, lParam);
	return param(page);
}

inline int checkOf(HWND page, int id)
{
	return int(IsDlgButtonChecked(page, id));
}

inline void showCheck(HWND page, int id, int value)
{
	CheckDlgButton(page, id, UINT(value));
}

/// A three-state box may go from indeterminate to checked or unchecked, never back: a click that leaves it
/// indeterminate unchecks it.
inline void keepDecided(HWND page, int id)
{
	if (IsDlgButtonChecked(page, id) == BST_INDETERMINATE)
		CheckDlgButton(page, id, BST_UNCHECKED);
}

inline std::string textOf(HWND page, int id)
{
	char text[EditTextLength] = {};
	GetDlgItemText(page, id, text, EditTextLength);
	return text;
}

inline void enable(HWND page, int id, bool on)
{
	EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE);
}

/// The checked button of the radio group ids, as its rank; NoChoice when none is checked.
inline int radioOf(HWND page, std::initializer_list<int> ids)
{
	int index = 0;
	for (const int id : ids)
	{
		if (IsDlgButtonChecked(page, id) == BST_CHECKED)
			return index;
		++index;
	}
	return NoChoice;
}

/// Checks the button of rank value in the group ids; none for NoChoice.
inline void showRadio(HWND page, std::initializer_list<int> ids, int value)
{
	int index = 0;
	for (const int id : ids)
		CheckDlgButton(page, id, index++ == value ? BST_CHECKED : BST_UNCHECKED);
}

/// Whether a notification is a click of a button.
inline bool isClick(WPARAM wParam)
{
	return HIWORD(wParam) == BN_CLICKED;
}

} // namespace NodeProperties
