/*
 * Implements the standard controls as window procedures that keep their state in the window
 * object: check, text, entries, tabs, position and range. Messages that set state mostly do so
 * without telling the parent, while those that stand for a user's click, pick, typing or drag
 * first ask takesInput, then change the state and notify the parent. A notification may destroy
 * the control, so liveWindow is asked before the window is used again. The list box and the combo
 * box share the entry helpers, and messages a procedure does not handle go to DefWindowProc.
 */
#include "platform/windows/controls.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/windows/window_object.h"

namespace KVWIN::detail
{

namespace
{

/// A control takes input only while it and every window above it are enabled.
bool takesInput(HWND w)
{
	for (; w && w != windowSystem().desktop; w = w->parent)
		if (w->style & WS_DISABLED)
			return false;
	return true;
}

// Copies the text with its zero and returns the length without it. No size is passed, so the
// caller must first make room for the length that LB_GETTEXTLEN or CB_GETLBTEXTLEN gives, plus
// one.
LRESULT copyText(const std::string &text, LPARAM buffer)
{
	if (!buffer)
		return -1;
	std::memcpy((char *)buffer, text.c_str(), text.size() + 1);
	return (LRESULT)text.size();
}

bool isPrefix(const std::string &text, const char *prefix)
{
	const std::size_t n = std::strlen(prefix);
	return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

/// The entries after start (-1: from the first), wrapping around, whose text matches.
int findEntry(const std::vector<CListEntry> &entries, WPARAM start, LPARAM text, bool exact)
{
	if (!text)
		return -1;
	const int n = (int)entries.size();
	const int from = (int)(std::intptr_t)start;
	for (int step = 1; step <= n; ++step)
	{
		// With four entries and start 2 the order is 3, 0, 1, 2: the start entry itself comes
		// last, so repeated searches step through all matches. Any negative start begins at 0. An
		// empty list never gets here, which keeps the modulo from dividing by zero.
		const int i = ((from < 0 ? -1 : from) + step) % n;
		const char *wanted = (const char *)text;
		if (exact ? strcasecmp(entries[(std::size_t)i].text.c_str(), wanted) == 0
		          : isPrefix(entries[(std::size_t)i].text, wanted))
			return i;
	}
	return -1;
}

/// Where a new entry goes in a sorted list: after every entry that is not greater.
int sortedPosition(const std::vector<CListEntry> &entries, const char *text)
{
	// Case is ignored. "b" goes to position 2 among "a", "B", "c", so equal texts keep the order
	// in which they were added. The scan expects the entries to be in order already.
	int i = 0;
	while (i < (int)entries.size() && strcasecmp(entries[(std::size_t)i].text.c_str(), text) <= 0)
		++i;
	return i;
}

int insertEntry(HWND w, int index, LPARAM text)
{
	if (index < 0 || index > (int)w->entries.size())
		index = (int)w->entries.size();
	CListEntry entry;
	entry.text = text ? (const char *)text : "";
	w->entries.insert(w->entries.begin() + index, entry);
	// Keeps the selection on the same entry: with entry 2 selected, inserting at 1 makes it 3,
	// while inserting at 3 leaves it. No selection (-1) is below every index and stays.
	if (w->curSel >= index)
		++w->curSel;
	w->invalid = true;
	return index;
}

// Returns how many entries remain, or -1 for a bad index. Deleting the selected entry leaves no
// selection; deleting one before it moves curSel down so that it still names the same entry.
int deleteEntry(HWND w, int index)
{
	if (index < 0 || index >= (int)w->entries.size())
		return -1;
	w->entries.erase(w->entries.begin() + index);
	if (w->curSel == index)
		w->curSel = -1;
	else if (w->curSel > index)
		--w->curSel;
	w->invalid = true;
	return (int)w->entries.size();
}

bool validEntry(HWND w, WPARAM index)
{
	return (int)(std::intptr_t)index >= 0 && (int)(std::intptr_t)index < (int)w->entries.size();
}

// Gives the clicked button the only check in its group. The group runs from the nearest sibling at
// or before the button that has WS_GROUP, or else from the first sibling, up to but not including
// the next one that has it. With WS_GROUP on siblings 0 and 4, a click on 2 unchecks the radio
// buttons among 0, 1 and 3. The button must be among its parent's children.
void autoRadioClicked(HWND button)
{
	HWND parent = button->parent;
	const auto &siblings = parent->children;
	const auto at = (std::size_t)(std::find(siblings.begin(), siblings.end(), button) - siblings.begin());
	std::size_t first = at;
	while (first > 0 && !(siblings[first]->style & WS_GROUP))
		--first;
	for (std::size_t i = first; i < siblings.size(); ++i)
	{
		HWND w = siblings[i];
		if (i > first && (w->style & WS_GROUP))
			break;
		if (w != button && sameText(w->className, WC_BUTTON) &&
		    ((w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON || (w->style & BS_TYPEMASK) == BS_RADIOBUTTON))
			w->check = BST_UNCHECKED;
	}
	button->check = BST_CHECKED;
}

} // namespace

LRESULT buttonProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const DWORD type = w->style & BS_TYPEMASK;
	const bool threeState = type == BS_3STATE || type == BS_AUTO3STATE;
	const bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
	                       type == BS_AUTORADIOBUTTON || threeState;
	switch (msg)
	{
	case BM_GETCHECK: return checkable ? w->check : BST_UNCHECKED;
	case BM_SETCHECK:
		if (checkable)
		{
			// BST_INDETERMINATE sent to a two-state button is merely non-zero and so checks it.
			// Nothing is sent to the parent, and other radio buttons in the group keep their
			// checks.
			w->check = wParam == BST_INDETERMINATE && threeState ? BST_INDETERMINATE
			           : wParam                                  ? BST_CHECKED
			                                                     : BST_UNCHECKED;
			w->invalid = true;
		}
		return 0;
	case BM_GETSTATE:
		return (checkable ? w->check : 0) | (w->pushed ? BST_PUSHED : 0) | (windowSystem().focus == w ? BST_FOCUS : 0);
	case BM_SETSTATE:
		w->pushed = wParam != 0;
		w->invalid = true;
		return 0;
	case BM_SETSTYLE:
		// The button type lives in the low word; the high word, with window styles such as
		// WS_DISABLED, must survive.
		w->style = (w->style & 0xFFFF0000u) | (DWORD)LOWORD(wParam);
		w->invalid = true;
		return 0;
	case BM_CLICK:
	case KVWIN_UM_CLICK:
		if (!takesInput(w) || type == BS_GROUPBOX)
			return 0;
		// Only the automatic types change their own check; a plain checkbox or radio button just
		// notifies and leaves the check to the parent.
		if (type == BS_AUTOCHECKBOX)
			w->check = w->check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
		else if (type == BS_AUTO3STATE)
			w->check = w->check == BST_UNCHECKED ? BST_CHECKED
			           : w->check == BST_CHECKED ? BST_INDETERMINATE
			                                     : BST_UNCHECKED;
		else if (type == BS_AUTORADIOBUTTON)
			autoRadioClicked(w);
		w->invalid = true;
		notifyParent(w, BN_CLICKED);
		return 1;
	default: return DefWindowProc(w, msg, wParam, lParam);
	}
}

LRESULT staticProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	if (msg == KVWIN_UM_CLICK)
	{
		if (!(w->style & SS_NOTIFY) || !takesInput(w))
			return 0;
		notifyParent(w, STN_CLICKED);
		return 1;
	}
	return DefWindowProc(w, msg, wParam, lParam);
}

LRESULT editProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_SETTEXT:
		DefWindowProc(w, msg, wParam, lParam);
		w->selStart = w->selEnd = 0;
		if (!(w->style & ES_MULTILINE))
		{
			notifyParent(w, EN_UPDATE);
			if (liveWindow(w))
				notifyParent(w, EN_CHANGE);
		}
		return TRUE;
	// A limit of 0 means the largest one, and larger requests are cut to 0x7FFFFFFE so that the
	// cast to int cannot turn negative.
	case EM_LIMITTEXT: w->limitText = wParam ? (int)std::min<WPARAM>(wParam, 0x7FFFFFFE) : 0x7FFFFFFE; return 0;
	case EM_GETLIMITTEXT: return w->limitText;
	case EM_SETSEL:
	{
		const int length = (int)w->text.size();
		int start = (int)(std::intptr_t)wParam;
		int end = (int)lParam;
		// For a text of 5 characters, 0 and -1 select everything, 3 and 9 give 3 to 5, and a
		// negative start gives an empty selection at 5. In each case selStart <= selEnd <= length
		// holds.
		if (start < 0)
			start = end = length;
		if (end < 0 || end > length)
			end = length;
		w->selStart = std::min(std::max(start, 0), length);
		w->selEnd = std::max(end, w->selStart);
		return 0;
	}
	case EM_GETSEL:
		if (wParam)
			*(DWORD *)wParam = (DWORD)w->selStart;
		if (lParam)
			*(DWORD *)lParam = (DWORD)w->selEnd;
		// The return value has 16 bits for each end; positions above 65535 come through only by
		// the pointers, either of which may be null.
		return MAKELONG(w->selStart, w->selEnd);
	case EM_REPLACESEL:
	{
		const std::string insert = lParam ? (const char *)lParam : "";
		// Limited to the present length, because replace throws if start lies beyond the end. With
		// 2 to 4 of "abcdef" selected, "X" gives "abXef" and an empty selection at 3.
		const int start = std::min(w->selStart, (int)w->text.size());
		const int end = std::min(w->selEnd, (int)w->text.size());
		w->text.replace((std::size_t)start, (std::size_t)(end - start), insert);
		w->selStart = w->selEnd = start + (int)insert.size();
		w->invalid = true;
		notifyParent(w, EN_CHANGE);
		return 0;
	}
	case EM_SETREADONLY:
		if (wParam)
			w->style |= ES_READONLY;
		else
			w->style &= ~(DWORD)ES_READONLY;
		return TRUE;
	case EM_GETLINECOUNT: return 1 + (LRESULT)std::count(w->text.begin(), w->text.end(), '\n');
	case KVWIN_UM_TYPE:
	{
		if (!takesInput(w) || (w->style & ES_READONLY) || !lParam)
			return 0;
		// The typed string replaces the whole text, whatever is selected.
		std::string typed = (const char *)lParam;
		if ((w->style & ES_NUMBER) && typed.find_first_not_of("0123456789") != std::string::npos)
			return 0;
		// A single-line edit keeps only what stands before the first line break: "ab\ncd" becomes
		// "ab".
		if (!(w->style & ES_MULTILINE) && typed.find_first_of("\r\n") != std::string::npos)
			typed.erase(typed.find_first_of("\r\n"));
		if (w->style & ES_UPPERCASE)
			std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return (char)toupper(c); });
		if (w->style & ES_LOWERCASE)
			std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return (char)tolower(c); });
		const bool tooLong = (int)typed.size() > w->limitText;
		if (tooLong)
			typed.resize((std::size_t)w->limitText);
		w->text = typed;
		w->selStart = w->selEnd = (int)typed.size();
		w->invalid = true;
		// The parent hears of the cut first, then of the update and the change; w->text already
		// holds the new text. Any handler may destroy the control, so each further notice depends
		// on liveWindow.
		if (tooLong)
			notifyParent(w, EN_MAXTEXT);
		if (liveWindow(w))
			notifyParent(w, EN_UPDATE);
		if (liveWindow(w))
			notifyParent(w, EN_CHANGE);
		return 1;
	}
	default: return DefWindowProc(w, msg, wParam, lParam);
	}
}

// Selection is kept in two places: curSel for the single choice, and a selected flag in each entry
// that counts when the style allows several.
LRESULT listBoxProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const bool multiple = (w->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
	switch (msg)
	{
	case LB_ADDSTRING:
		return insertEntry(
		    w, (w->style & LBS_SORT) ? sortedPosition(w->entries, lParam ? (const char *)lParam : "") : -1, lParam);
	case LB_INSERTSTRING:
		if ((int)(std::intptr_t)wParam > (int)w->entries.size())
			return LB_ERR;
		return insertEntry(w, (int)(std::intptr_t)wParam, lParam);
	case LB_DELETESTRING: return deleteEntry(w, (int)(std::intptr_t)wParam);
	case LB_RESETCONTENT:
		w->entries.clear();
		w->curSel = -1;
		w->topIndex = 0;
		w->invalid = true;
		return 0;
	case LB_SETCURSEL:
		w->invalid = true;
		if (!validEntry(w, wParam))
		{
			w->curSel = -1;
			return LB_ERR;
		}
		w->curSel = (int)wParam;
		return w->curSel;
	case LB_GETCURSEL: return w->curSel;
	case LB_SETSEL:
		if ((int)lParam == -1)
		{
			for (auto &e : w->entries)
				e.selected = wParam != 0;
			return 0;
		}
		if (!validEntry(w, (WPARAM)lParam))
			return LB_ERR;
		w->entries[(std::size_t)lParam].selected = wParam != 0;
		return 0;
	case LB_GETSEL:
		if (!validEntry(w, wParam))
			return LB_ERR;
		return multiple ? w->entries[wParam].selected : (int)wParam == w->curSel;
	case LB_GETSELCOUNT:
		if (!multiple)
			return LB_ERR;
		return std::count_if(w->entries.begin(), w->entries.end(), [](const CListEntry &e) { return e.selected; });
	case LB_GETSELITEMS:
	{
		if (!multiple || !lParam)
			return LB_ERR;
		int n = 0;
		// wParam is the capacity of the caller's array in ints; the indexes are written in
		// ascending order and any beyond that are dropped.
		for (std::size_t i = 0; i < w->entries.size() && n < (int)wParam; ++i)
			if (w->entries[i].selected)
				((int *)lParam)[n++] = (int)i;
		return n;
	}
	case LB_GETTEXT: return validEntry(w, wParam) ? copyText(w->entries[wParam].text, lParam) : LB_ERR;
	case LB_GETTEXTLEN: return validEntry(w, wParam) ? (LRESULT)w->entries[wParam].text.size() : LB_ERR;
	case LB_GETCOUNT: return (LRESULT)w->entries.size();
	case LB_FINDSTRING: return findEntry(w->entries, wParam, lParam, false);
	case LB_FINDSTRINGEXACT: return findEntry(w->entries, wParam, lParam, true);
	case LB_SELECTSTRING:
	{
		const int i = findEntry(w->entries, wParam, lParam, false);
		if (i >= 0)
			w->curSel = i;
		return i;
	}
	case LB_GETTOPINDEX: return w->topIndex;
	case LB_SETTOPINDEX:
		if (!validEntry(w, wParam))
			return LB_ERR;
		w->topIndex = (int)wParam;
		return 0;
	case LB_GETITEMDATA: return validEntry(w, wParam) ? w->entries[wParam].data : LB_ERR;
	case LB_SETITEMDATA:
		if (!validEntry(w, wParam))
			return LB_ERR;
		w->entries[wParam].data = lParam;
		return 0;
	case KVWIN_UM_FIND: return findEntry(w->entries, (WPARAM)-1, lParam, true);
	case KVWIN_UM_PICK:
	case KVWIN_UM_DBLCLK:
		if (!takesInput(w) || !validEntry(w, wParam))
			return 0;
		// In a multiple-selection list a pick toggles the entry, while a double click leaves it
		// selected whatever it was before.
		if (multiple)
			w->entries[wParam].selected = msg == KVWIN_UM_DBLCLK || !w->entries[wParam].selected;
		w->curSel = (int)wParam;
		w->invalid = true;
		if (w->style & LBS_NOTIFY)
		{
			notifyParent(w, LBN_SELCHANGE);
			if (msg == KVWIN_UM_DBLCLK && liveWindow(w))
				notifyParent(w, LBN_DBLCLK);
		}
		return 1;
	default: return DefWindowProc(w, msg, wParam, lParam);
	}
}

LRESULT comboBoxProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const bool listOnly = (w->style & 0x3) == CBS_DROPDOWNLIST;
	// Keeps text and selection together. Clearing the selection empties the text only of a
	// drop-down list; an editable combo box keeps what it has. An index of 0 or more must be valid
	// already.
	auto select = [w](int index)
	{
		w->curSel = index;
		if (index >= 0)
			w->text = w->entries[(std::size_t)index].text;
		else if ((w->style & 0x3) == CBS_DROPDOWNLIST)
			w->text.clear();
		w->invalid = true;
	};
	switch (msg)
	{
	case CB_ADDSTRING:
		return insertEntry(
		    w, (w->style & CBS_SORT) ? sortedPosition(w->entries, lParam ? (const char *)lParam : "") : -1, lParam);
	case CB_INSERTSTRING:
		if ((int)(std::intptr_t)wParam > (int)w->entries.size())
			return CB_ERR;
		return insertEntry(w, (int)(std::intptr_t)wParam, lParam);
	case CB_DELETESTRING: return deleteEntry(w, (int)(std::intptr_t)wParam);
	case CB_RESETCONTENT:
		w->entries.clear();
		w->curSel = -1;
		w->text.clear();
		w->invalid = true;
		return CB_OKAY;
	case CB_SETCURSEL:
		if (!validEntry(w, wParam))
		{
			select(-1);
			return CB_ERR;
		}
		select((int)wParam);
		return w->curSel;
	case CB_GETCURSEL: return w->curSel;
	case CB_GETCOUNT: return (LRESULT)w->entries.size();
	case CB_GETLBTEXT: return validEntry(w, wParam) ? copyText(w->entries[wParam].text, lParam) : CB_ERR;
	case CB_GETLBTEXTLEN: return validEntry(w, wParam) ? (LRESULT)w->entries[wParam].text.size() : CB_ERR;
	case CB_FINDSTRING: return findEntry(w->entries, wParam, lParam, false);
	case CB_FINDSTRINGEXACT: return findEntry(w->entries, wParam, lParam, true);
	case CB_SELECTSTRING:
	{
		const int i = findEntry(w->entries, wParam, lParam, false);
		if (i >= 0)
			select(i);
		return i;
	}
	case CB_GETITEMDATA: return validEntry(w, wParam) ? w->entries[wParam].data : CB_ERR;
	case CB_SETITEMDATA:
		if (!validEntry(w, wParam))
			return CB_ERR;
		w->entries[wParam].data = lParam;
		return CB_OKAY;
	case CB_LIMITTEXT: w->limitText = wParam ? (int)std::min<WPARAM>(wParam, 0x7FFFFFFE) : 0x7FFFFFFE; return TRUE;
	case CB_SHOWDROPDOWN: return TRUE;
	case KVWIN_UM_FIND: return findEntry(w->entries, (WPARAM)-1, lParam, true);
	case KVWIN_UM_PICK:
		if (!takesInput(w) || !validEntry(w, wParam))
			return 0;
		select((int)wParam);
		notifyParent(w, CBN_SELCHANGE);
		return 1;
	case KVWIN_UM_TYPE:
	{
		if (!takesInput(w) || listOnly || !lParam)
			return 0;
		std::string typed = (const char *)lParam;
		if ((int)typed.size() > w->limitText)
			typed.resize((std::size_t)w->limitText);
		w->text = typed;
		w->invalid = true;
		notifyParent(w, CBN_EDITUPDATE);
		if (liveWindow(w))
			notifyParent(w, CBN_EDITCHANGE);
		return 1;
	}
	default: return DefWindowProc(w, msg, wParam, lParam);
	}
}

LRESULT tabProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const int count = (int)w->tabs.size();
	const int index = (int)(std::intptr_t)wParam;
	switch (msg)
	{
	case TCM_GETITEMCOUNT: return count;
	case TCM_INSERTITEM:
	{
		const auto *item = (const TCITEM *)lParam;
		if (!item || index < 0)
			return -1;
		const int at = std::min(index, count);
		CTabEntry tab;
		if ((item->mask & TCIF_TEXT) && item->pszText)
			tab.text = item->pszText;
		if (item->mask & TCIF_PARAM)
			tab.data = item->lParam;
		if (item->mask & TCIF_IMAGE)
			tab.image = item->iImage;
		w->tabs.insert(w->tabs.begin() + at, tab);
		// The first tab becomes selected by itself; later, a tab inserted at or before the
		// selected one moves curSel up so that the same tab stays selected.
		if (w->curSel < 0)
			w->curSel = 0;
		else if (w->curSel >= at && count > 0)
			++w->curSel;
		w->invalid = true;
		return at;
	}
	case TCM_GETITEM:
	case TCM_SETITEM:
	{
		auto *item = (TCITEM *)lParam;
		if (!item || index < 0 || index >= count)
			return FALSE;
		CTabEntry &tab = w->tabs[(std::size_t)index];
		if (msg == TCM_SETITEM)
		{
			if ((item->mask & TCIF_TEXT) && item->pszText)
				tab.text = item->pszText;
			if (item->mask & TCIF_PARAM)
				tab.data = item->lParam;
			if (item->mask & TCIF_IMAGE)
				tab.image = item->iImage;
			w->invalid = true;
			return TRUE;
		}
		if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
		{
			// One character of the buffer is kept for the zero: with a cchTextMax of 4, "Lights"
			// comes back as "Lig".
			const std::size_t n = std::min(tab.text.size(), (std::size_t)item->cchTextMax - 1);
			std::memcpy(item->pszText, tab.text.data(), n);
			item->pszText[n] = 0;
		}
		if (item->mask & TCIF_PARAM)
			item->lParam = tab.data;
		if (item->mask & TCIF_IMAGE)
			item->iImage = tab.image;
		return TRUE;
	}
	case TCM_DELETEITEM:
		if (index < 0 || index >= count)
			return FALSE;
		w->tabs.erase(w->tabs.begin() + index);
		if (w->curSel == index)
			w->curSel = -1;
		else if (w->curSel > index)
			--w->curSel;
		w->invalid = true;
		return TRUE;
	case TCM_DELETEALLITEMS:
		w->tabs.clear();
		w->curSel = -1;
		w->invalid = true;
		return TRUE;
	case TCM_GETCURSEL: return w->curSel;
	case TCM_SETCURSEL:
	{
		const int old = w->curSel;
		if (index < 0 || index >= count)
			return -1;
		w->curSel = index;
		w->invalid = true;
		return old;
	}
	case TCM_ADJUSTRECT:
	{
		auto *rect = (RECT *)lParam;
		if (!rect)
			return 0;
		// Two pixels of border around the display area, and the row of tabs above it.
		const LONG sign = wParam ? -1 : 1;
		// A zero wParam shrinks a window rectangle to the display area, a non-zero one grows it
		// back: left 0 and right 100 become 2 and 98, and return to 0 and 100.
		rect->left += 2 * sign;
		rect->right -= 2 * sign;
		rect->bottom -= 2 * sign;
		rect->top += (KVWIN_TAB_ROW_HEIGHT + 2) * sign;
		return 0;
	}
	case TCM_GETITEMRECT:
	{
		auto *rect = (RECT *)lParam;
		if (!rect || index < 0 || index >= count)
			return FALSE;
		// Widths are 12 pixels plus 6 per character, laid side by side from 2: "File" and "Edit"
		// span 2 to 38 and 38 to 74.
		LONG left = 2;
		for (int i = 0; i < index; ++i)
			left += 12 + 6 * (LONG)w->tabs[(std::size_t)i].text.size();
		*rect = {left, 2, left + 12 + 6 * (LONG)w->tabs[(std::size_t)index].text.size(), KVWIN_TAB_ROW_HEIGHT};
		return TRUE;
	}
	case KVWIN_UM_TAB:
	{
		if (!takesInput(w) || index < 0 || index >= count)
			return 0;
		if (index == w->curSel)
			return 1;
		NMHDR header;
		header.hwndFrom = w;
		header.idFrom = (UINT_PTR)w->id;
		header.code = TCN_SELCHANGING;
		HWND parent = w->parent;
		// A non-zero answer to TCN_SELCHANGING lets the parent keep the current tab. The click
		// still counts as handled, hence 1.
		if (SendMessage(parent, WM_NOTIFY, (WPARAM)w->id, (LPARAM)&header))
			return 1;
		if (!liveWindow(w))
			return 1;
		w->curSel = index;
		w->invalid = true;
		header.code = TCN_SELCHANGE;
		SendMessage(parent, WM_NOTIFY, (WPARAM)w->id, (LPARAM)&header);
		return 1;
	}
	default: return DefWindowProc(w, msg, wParam, lParam);
	}
}

LRESULT trackbarProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	// The inner max covers a range whose maximum lies below its minimum, as can happen while the
	// two ends are set one after the other: 10 to 5 always gives 10.
	auto clamp = [w](int value) { return std::min(std::max(value, w->rangeMin), std::max(w->rangeMax, w->rangeMin)); };
	switch (msg)
	{
	case TBM_GETPOS: return w->position;
	case TBM_SETPOS:
		w->position = clamp((int)lParam);
		w->invalid = true;
		return 0;
	case TBM_SETRANGE:
		// The words are read as signed, so 0xFFF6 means -10. Ranges beyond 16 bits need
		// TBM_SETRANGEMIN and TBM_SETRANGEMAX.
		w->rangeMin = (SHORT)LOWORD(lParam);
		w->rangeMax = (SHORT)HIWORD(lParam);
		w->position = clamp(w->position);
		return 0;
	case TBM_SETRANGEMIN:
		w->rangeMin = (int)lParam;
		w->position = clamp(w->position);
		return 0;
	case TBM_SETRANGEMAX:
		w->rangeMax = (int)lParam;
		w->position = clamp(w->position);
		return 0;
	case TBM_GETRANGEMIN: return w->rangeMin;
	case TBM_GETRANGEMAX: return w->rangeMax;
	case TBM_SETPAGESIZE:
	{
		const int old = w->pageSize;
		w->pageSize = (int)lParam;
		return old;
	}
	case TBM_GETPAGESIZE: return w->pageSize;
	case TBM_SETLINESIZE:
	{
		const int old = w->lineSize;
		w->lineSize = (int)lParam;
		return old;
	}
	case TBM_GETLINESIZE: return w->lineSize;
	case TBM_SETTICFREQ:
	case TBM_CLEARTICS: return 0;
	case KVWIN_UM_SLIDE:
	{
		if (!takesInput(w))
			return 0;
		w->position = clamp((int)(std::intptr_t)wParam);
		w->invalid = true;
		const UINT scroll = (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
		HWND parent = w->parent;
		// Only the low 16 bits fit in the message: a position of -1 arrives as 65535. TBM_GETPOS
		// gives the full value.
		const WORD at = (WORD)w->position;
		// A drag of the thumb: where it goes, where it is let go, and the end of the move.
		SendMessage(parent, scroll, MAKEWPARAM(TB_THUMBTRACK, at), (LPARAM)w);
		if (liveWindow(w))
			SendMessage(parent, scroll, MAKEWPARAM(TB_THUMBPOSITION, at), (LPARAM)w);
		if (liveWindow(w))
			SendMessage(parent, scroll, MAKEWPARAM(TB_ENDTRACK, 0), (LPARAM)w);
		return 1;
	}
	default: return DefWindowProc(w, msg, wParam, lParam);
	}
}

LRESULT progressProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
	auto clamp = [w](int value) { return std::min(std::max(value, w->rangeMin), std::max(w->rangeMax, w->rangeMin)); };
	switch (msg)
	{
	case PBM_SETRANGE:
	case PBM_SETRANGE32:
	{
		const LRESULT old = MAKELONG(w->rangeMin, w->rangeMax);
		if (msg == PBM_SETRANGE)
		{
			// Unlike the trackbar's, these words are unsigned: 40000 stays 40000.
			w->rangeMin = LOWORD(lParam);
			w->rangeMax = HIWORD(lParam);
		}
		else
		{
			w->rangeMin = (int)(std::intptr_t)wParam;
			w->rangeMax = (int)lParam;
		}
		w->position = clamp(w->position);
		w->invalid = true;
		return old;
	}
	case PBM_GETRANGE:
		if (lParam)
		{
			((PBRANGE *)lParam)->iLow = w->rangeMin;
			((PBRANGE *)lParam)->iHigh = w->rangeMax;
		}
		return wParam ? w->rangeMin : w->rangeMax;
	case PBM_SETPOS:
	case PBM_DELTAPOS:
	{
		const int old = w->position;
		w->position = clamp(msg == PBM_SETPOS ? (int)(std::intptr_t)wParam : old + (int)(std::intptr_t)wParam);
		w->invalid = true;
		return old;
	}
	case PBM_SETSTEP:
	{
		const int old = w->step;
		w->step = (int)(std::intptr_t)wParam;
		return old;
	}
	case PBM_STEPIT:
	{
		const int old = w->position;
		// With a range of 0 to 100, position 95 and step 10, 105 becomes 5; landing exactly on 100
		// stays there.
		int next = old + w->step;
		// Past the end the bar starts over from the beginning.
		if (next > w->rangeMax)
			next = w->rangeMin + (next - w->rangeMax);
		// The clamp still matters: a negative step can fall below the minimum, and a step longer
		// than the range can exceed the maximum even after starting over.
		w->position = clamp(next);
		w->invalid = true;
		return old;
	}
	case PBM_GETPOS: return w->position;
	default: return DefWindowProc(w, msg, wParam, lParam);
	}
}

} // namespace KVWIN::detail

void InitCommonControls() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX *init)
{
	// The requested control classes are not looked at; only a null pointer fails.
	return init ? TRUE : FALSE;
}
