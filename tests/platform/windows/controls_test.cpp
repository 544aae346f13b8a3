/*
 * Checks buttons, edits, lists, tabs, a slider and a progress bar that sit together on one dialog
 * page. Tests either send window messages to a control directly or queue input on the shared
 * CScriptedUser and run it with act(). Whatever the controls then report arrives in pageProc,
 * which writes it as text into the global notes, and act() hands those lines back for comparison.
 * The page is built anew for each test, so states and entries do not carry over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/scripted_user.h"

namespace
{

using KVWIN::CScriptedUser;

/// The notifications that reached the page, as "id:code" (WM_COMMAND), "notify id:code" or "scroll id:code:pos".
std::vector<std::string> notes;

INT_PTR pageProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG: return TRUE;
	case WM_COMMAND:
		// The low word holds the control id and the high word the notification code, so a changed
		// edit reads "200:768".
		notes.push_back(std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam)));
		return TRUE;
	case WM_NOTIFY:
	{
		const auto *header = (const NMHDR *)lParam;
		// Common control codes are negative numbers kept in an unsigned field; the cast prints
		// them as the expected strings below do.
		notes.push_back("notify " + std::to_string(header->idFrom) + ":" + std::to_string((int)header->code));
		return TRUE;
	}
	case WM_HSCROLL:
		// A scroll message carries the control's window instead of its id, so the id is looked up.
		// The low word is the kind of movement, the high word the position.
		notes.push_back("scroll " + std::to_string(GetDlgCtrlID((HWND)lParam)) + ":" + std::to_string(LOWORD(wParam)) +
		                ":" + std::to_string(HIWORD(wParam)));
		return TRUE;
	default: return FALSE;
	}
}

// The expected strings below spell several of these ids as digits, such as "300:1", so renumbering
// breaks them. RadioA to RadioC must stay consecutive, since CheckRadioButton takes a range of
// ids.
enum
{
	Push = 100,
	Auto2 = 101,
	Auto3 = 102,
	Plain3 = 103,
	RadioA = 110,
	RadioB = 111,
	RadioC = 112,
	OtherGroup = 113,
	Edit = 200,
	Number = 201,
	List = 300,
	QuietList = 301,
	Combo = 400,
	Tabs = 500,
	Slider = 600,
	Bar = 700,
};

// Order matters here: WS_GROUP starts a new group that runs to the next item with that style. So
// A, B and C exclude each other, D stands alone, and the flag on Edit closes D's group.
const KVWIN::CDialogItem PageItems[] = {
    {Push, WC_BUTTON, "Push", BS_PUSHBUTTON, 0, 0, 40, 12},
    {Auto2, WC_BUTTON, "Two", BS_AUTOCHECKBOX, 0, 14, 40, 12},
    {Auto3, WC_BUTTON, "Three", BS_AUTO3STATE, 0, 28, 40, 12},
    {Plain3, WC_BUTTON, "Plain", BS_3STATE, 0, 42, 40, 12},
    {RadioA, WC_BUTTON, "A", BS_AUTORADIOBUTTON | WS_GROUP, 50, 0, 40, 12},
    {RadioB, WC_BUTTON, "B", BS_AUTORADIOBUTTON, 50, 14, 40, 12},
    {RadioC, WC_BUTTON, "C", BS_AUTORADIOBUTTON, 50, 28, 40, 12},
    {OtherGroup, WC_BUTTON, "D", BS_AUTORADIOBUTTON | WS_GROUP, 50, 42, 40, 12},
    {Edit, WC_EDIT, "start", ES_AUTOHSCROLL | WS_GROUP, 100, 0, 60, 12},
    {Number, WC_EDIT, "", ES_NUMBER, 100, 14, 60, 12},
    {List, WC_LISTBOX, "", LBS_NOTIFY, 100, 28, 60, 40},
    {QuietList, WC_LISTBOX, "", LBS_SORT, 100, 70, 60, 40},
    {Combo, WC_COMBOBOX, "", CBS_DROPDOWNLIST, 170, 0, 60, 60},
    {Tabs, WC_TABCONTROL, "", 0, 170, 20, 100, 60},
    {Slider, TRACKBAR_CLASS, "", TBS_HORZ, 170, 90, 100, 12},
    {Bar, PROGRESS_CLASS, "", 0, 170, 110, 100, 12},
};

class Controls : public testing::Test
{
protected:
	void SetUp() override
	{
		user.reset();
		notes.clear();
		// The page has to be visible, because scripted input goes to controls that are shown.
		const KVWIN::CDialogTemplate templ{.caption = "Page", .style = WS_POPUP | WS_VISIBLE, .items = PageItems};
		page = CreateDialogIndirectParam(nullptr, &templ, nullptr, pageProc, 0);
		ASSERT_TRUE(page);
	}
	void TearDown() override { DestroyWindow(page); }

	/// Runs the queued actions and answers what reached the page.
	std::vector<std::string> act()
	{
		// Cleared first, so that the answer holds just what this run caused and not the effects of
		// earlier direct messages.
		notes.clear();
		user.act();
		return notes;
	}
	HWND item(int id) const { return GetDlgItem(page, id); }

	CScriptedUser &user = CScriptedUser::instance();
	HWND page = nullptr;
};

// Each row clicks one control three times, and the state carries over from click to click. Auto3
// goes from unchecked to checked, indeterminate and back. The plain three-state box and the push
// button report the click but keep their state.
TEST_F(Controls, ClicksMoveAutomaticBoxesThroughTheirStates)
{
	const struct
	{
		int id;
		UINT afterEachClick[3];
	} cases[] = {
	    {Auto2, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
	    {Auto3, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
	    {Plain3, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}}, // the dialog would set it
	    {Push, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
	};
	for (const auto &c : cases)
		for (UINT expected : c.afterEachClick)
		{
			user.click(c.id);
			EXPECT_EQ(act(), (std::vector<std::string>{std::to_string(c.id) + ":" + std::to_string(BN_CLICKED)}));
			EXPECT_EQ(IsDlgButtonChecked(page, c.id), expected) << c.id;
		}
	// Only a three-state box holds the indeterminate state.
	CheckDlgButton(page, Plain3, BST_INDETERMINATE);
	// A two-state box takes any state other than unchecked as checked, as the last line of this
	// test shows.
	CheckDlgButton(page, Auto2, BST_INDETERMINATE);
	EXPECT_EQ(IsDlgButtonChecked(page, Plain3), (UINT)BST_INDETERMINATE);
	EXPECT_EQ(IsDlgButtonChecked(page, Auto2), (UINT)BST_CHECKED);
}

TEST_F(Controls, ScriptedCheckClicksUntilTheBoxShowsTheState)
{
	// From unchecked it takes two clicks to get there, through checked, hence two notifications.
	user.check(Auto3, BST_INDETERMINATE);
	EXPECT_EQ(act().size(), 2u);
	EXPECT_EQ(IsDlgButtonChecked(page, Auto3), (UINT)BST_INDETERMINATE);
	user.check(Auto3, BST_INDETERMINATE);
	EXPECT_TRUE(act().empty()) << "already in that state: no click";
	// A two-state box cannot show this state, so the request is counted as refused instead of
	// clicking on for ever.
	user.check(Auto2, BST_INDETERMINATE);
	act();
	EXPECT_EQ(user.refusedCount(), 1u);
}

TEST_F(Controls, AutoRadioButtonsUncheckTheirGroupOnly)
{
	// Set beforehand to prove that clicks on B and C stop at the group border.
	CheckDlgButton(page, OtherGroup, BST_CHECKED);
	user.click(RadioB);
	act();
	EXPECT_EQ(IsDlgButtonChecked(page, RadioB), (UINT)BST_CHECKED);
	user.click(RadioC);
	act();
	EXPECT_EQ(IsDlgButtonChecked(page, RadioB), (UINT)BST_UNCHECKED);
	EXPECT_EQ(IsDlgButtonChecked(page, RadioC), (UINT)BST_CHECKED);
	EXPECT_EQ(IsDlgButtonChecked(page, OtherGroup), (UINT)BST_CHECKED);
	// This call works on the id range 110 to 112: it checks A and clears the other two, without a
	// click.
	CheckRadioButton(page, RadioA, RadioC, RadioA);
	EXPECT_EQ(IsDlgButtonChecked(page, RadioA), (UINT)BST_CHECKED);
	EXPECT_EQ(IsDlgButtonChecked(page, RadioC), (UINT)BST_UNCHECKED);
}

TEST_F(Controls, DisabledOrHiddenControlsRefuseInput)
{
	EnableWindow(item(Auto2), FALSE);
	ShowWindow(item(Auto3), SW_HIDE);
	user.click(Auto2);
	user.click(Auto3);
	user.type(Edit, "x");
	// Disabled before the actions run, so the edit, itself enabled and visible, refuses because of
	// its parent.
	EnableWindow(page, FALSE);
	EXPECT_TRUE(act().empty());
	EXPECT_EQ(user.refusedCount(), 3u) << "a control of a disabled window refuses too";
	EXPECT_EQ(IsDlgButtonChecked(page, Auto2), (UINT)BST_UNCHECKED);
	EXPECT_FALSE(IsWindowEnabled(item(Auto2)));
	EnableWindow(page, TRUE);
	// Enabling the page does not enable a control that was disabled by itself; both are needed
	// before the click works.
	EnableWindow(item(Auto2), TRUE);
	user.click(Auto2);
	act();
	EXPECT_EQ(IsDlgButtonChecked(page, Auto2), (UINT)BST_CHECKED);
}

TEST_F(Controls, TypingReplacesTheTextAndTellsTheDialog)
{
	char text[32];
	user.type(Edit, "Lumel 0.25");
	// One pair of notifications covers the whole text, not one pair for each character.
	EXPECT_EQ(act(), (std::vector<std::string>{"200:1024", "200:768"})); // EN_UPDATE, EN_CHANGE
	GetDlgItemText(page, Edit, text, sizeof text);
	EXPECT_STREQ(text, "Lumel 0.25");
	// A number edit refuses letters; a limit cuts what is typed.
	user.type(Number, "12a");
	act();
	EXPECT_EQ(user.refusedCount(), 1u);
	// With a limit of 3, "12345" ends up as "123" and does not count as refused, unlike the
	// letters above.
	SendDlgItemMessage(page, Number, EM_LIMITTEXT, 3, 0);
	user.type(Number, "12345");
	act();
	GetDlgItemText(page, Number, text, sizeof text);
	EXPECT_STREQ(text, "123");
	// A small buffer gets what fits, and a zero.
	GetDlgItemText(page, Edit, text, 6);
	EXPECT_STREQ(text, "Lumel");
}

TEST_F(Controls, DialogItemIntegers)
{
	// Leading spaces are skipped and reading stops at the first character that is no digit, so
	// "12abc" gives 12. A minus sign fails for an unsigned read. Numbers out of range give 0 and
	// FALSE: 4294967296 is one more than 32 bits hold, and 2147483648 is one more than a signed
	// value holds, while -2147483648 still fits.
	const struct
	{
		const char *text;
		BOOL isSigned;
		UINT value;
		BOOL translated;
	} cases[] = {
	    {"42", FALSE, 42, TRUE},
	    {"  -7", TRUE, (UINT)-7, TRUE},
	    {"-7", FALSE, 0, FALSE},
	    {"12abc", FALSE, 12, TRUE},
	    {"", FALSE, 0, FALSE},
	    {"abc", TRUE, 0, FALSE},
	    {"4294967295", FALSE, 4294967295u, TRUE},
	    {"4294967296", FALSE, 0, FALSE},
	    {"2147483648", TRUE, 0, FALSE},
	    {"-2147483648", TRUE, 0x80000000u, TRUE},
	};
	for (const auto &c : cases)
	{
		SetDlgItemText(page, Edit, c.text);
		// Starts as the opposite of the expected value, so a call that leaves it untouched is
		// caught.
		BOOL translated = !c.translated;
		EXPECT_EQ(GetDlgItemInt(page, Edit, &translated, c.isSigned), c.value) << c.text;
		EXPECT_EQ(translated, c.translated) << c.text;
	}
	SetDlgItemInt(page, Edit, (UINT)-5, TRUE);
	char text[16];
	GetDlgItemText(page, Edit, text, sizeof text);
	EXPECT_STREQ(text, "-5");
}

TEST_F(Controls, ListBoxesKeepEntriesSelectionAndNotifyOnlyWhenAsked)
{
	HWND list = item(List);
	for (const char *name : {"Box", "Sphere", "Teapot"})
		SendMessage(list, LB_ADDSTRING, 0, (LPARAM)name);
	SendMessage(list, LB_SETCURSEL, 2, 0);
	// Removing Box moves Teapot from index 2 to 1, and the selection moves with it. Removing
	// Teapot itself then leaves no selection.
	SendMessage(list, LB_DELETESTRING, 0, 0);
	EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1) << "the selection follows its entry";
	SendMessage(list, LB_DELETESTRING, 1, 0);
	EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
	// Only Sphere is left, so index 5 lies past the end and nothing is inserted.
	EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 5, (LPARAM) "Far"), LB_ERR);
	SendMessage(list, LB_INSERTSTRING, 0, (LPARAM) "Cone");
	char text[16];
	// The result is the text length without the closing zero.
	EXPECT_EQ(SendMessage(list, LB_GETTEXT, 1, (LPARAM)text), 6);
	EXPECT_STREQ(text, "Sphere");
	// Starting at -1 searches from the first entry. The exact search ignores case but needs the
	// whole text; the plain one accepts a beginning such as "Sph".
	EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM) "sphere"), 1);
	EXPECT_EQ(SendMessage(list, LB_FINDSTRING, (WPARAM)-1, (LPARAM) "Sph"), 1);

	user.pick(List, "Sphere");
	user.doubleClick(List, 0);
	// The pick gives the first line. The double click gives the other two, since it selects the
	// entry before it reports the double click.
	EXPECT_EQ(act(), (std::vector<std::string>{"300:1", "300:1", "300:2"})); // SELCHANGE, SELCHANGE, DBLCLK
	EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
	user.pick(List, "Missing");
	// The list holds two entries, Cone and Sphere, so index 9 is refused like the unknown name.
	user.pick(List, 9);
	act();
	EXPECT_EQ(user.refusedCount(), 2u);

	// A sorted list without LBS_NOTIFY sorts and says nothing.
	HWND quiet = item(QuietList);
	for (const char *name : {"b", "C", "a"})
		SendMessage(quiet, LB_ADDSTRING, 0, (LPARAM)name);
	SendMessage(quiet, LB_GETTEXT, 2, (LPARAM)text);
	// Sorting ignores case: a, b, C. By character code the capital would come first.
	EXPECT_STREQ(text, "C");
	user.pick(QuietList, "a");
	EXPECT_TRUE(act().empty());
	EXPECT_EQ(SendMessage(quiet, LB_GETCURSEL, 0, 0), 0);
}

TEST_F(Controls, ComboPickSetsSelectionAndText)
{
	HWND combo = item(Combo);
	for (const char *land : {"Desert", "Jungle"})
		SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)land);
	user.pick(Combo, 1);
	EXPECT_EQ(act(), (std::vector<std::string>{"400:1"}));
	EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
	char text[16];
	GetWindowText(combo, text, sizeof text);
	EXPECT_STREQ(text, "Jungle");
	// An index out of range does more than fail: it also clears the selection, as the next line
	// checks.
	EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 7, 0), CB_ERR);
	EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
	user.type(Combo, "typed");
	act();
	EXPECT_EQ(user.refusedCount(), 1u) << "a drop-down list has no edit";
	SendMessage(combo, CB_RESETCONTENT, 0, 0);
	EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
}

/// Holds the tab where it is: a dialog answers a notification through DWLP_MSGRESULT.
INT_PTR vetoProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam)
{
	if (msg == WM_NOTIFY && ((const NMHDR *)lParam)->code == TCN_SELCHANGING)
	{
		notes.push_back("vetoed");
		// The return value merely says that the message was handled. The answer itself is read
		// from this slot, where TRUE forbids the change, so it must be set before returning.
		SetWindowLongPtr(dialog, DWLP_MSGRESULT, TRUE);
		return TRUE;
	}
	return msg == WM_INITDIALOG;
}

TEST_F(Controls, TabsNotifyChangingThenChangeAndMayBeHeldBack)
{
	HWND tabs = item(Tabs);
	for (const char *label : {"LOD & MRM", "Accelerator", "Instance"})
	{
		TCITEM tab;
		tab.mask = TCIF_TEXT;
		tab.pszText = const_cast<char *>(label);
		TabCtrl_InsertItem(tabs, TabCtrl_GetItemCount(tabs), &tab);
	}
	// The first tab inserted becomes the current one without being selected.
	EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
	user.selectTab(Tabs, 2);
	EXPECT_EQ(act(), (std::vector<std::string>{"notify 500:" + std::to_string((int)TCN_SELCHANGING),
	                                           "notify 500:" + std::to_string((int)TCN_SELCHANGE)}));
	EXPECT_EQ(TabCtrl_GetCurSel(tabs), 2);
	char label[8];
	TCITEM tab;
	tab.mask = TCIF_TEXT;
	tab.pszText = label;
	// Eight characters include the closing zero, so "Accelerator" is cut to its first seven.
	tab.cchTextMax = sizeof label;
	ASSERT_TRUE(TabCtrl_GetItem(tabs, 1, &tab));
	EXPECT_STREQ(label, "Acceler");
	RECT area;
	GetClientRect(tabs, &area);
	// FALSE turns the window area into the page area inside the tabs and TRUE does the reverse, so
	// both in a row must give back the starting rectangle.
	TabCtrl_AdjustRect(tabs, FALSE, &area);
	TabCtrl_AdjustRect(tabs, TRUE, &area);
	RECT whole;
	GetClientRect(tabs, &whole);
	EXPECT_EQ(area.top, whole.top);
	EXPECT_EQ(area.right, whole.right);

	// Swapped on the living page; from here on notes receives just what vetoProc writes.
	SetWindowLongPtr(page, DWLP_DLGPROC, (LONG_PTR)vetoProc);
	user.selectTab(Tabs, 0);
	EXPECT_EQ(act(), (std::vector<std::string>{"vetoed"}));
	// vetoProc does not record TCN_SELCHANGE, so this index is what proves that the tab stayed.
	EXPECT_EQ(TabCtrl_GetCurSel(tabs), 2);
}

TEST_F(Controls, SliderClampsAndReportsTheDrag)
{
	HWND slider = item(Slider);
	// The low word is the minimum and the high word the maximum, so position 70 is held at 50.
	SendMessage(slider, TBM_SETRANGE, FALSE, MAKELPARAM(10, 50));
	SendMessage(slider, TBM_SETPOS, TRUE, 70);
	EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 50);
	user.slide(Slider, 3);
	// A target of 3 is held at the minimum 10. The codes are tracking (5), final position (4) and
	// end of the drag (8), and the last one carries no position.
	EXPECT_EQ(act(), (std::vector<std::string>{"scroll 600:5:10", "scroll 600:4:10", "scroll 600:8:0"}));
	EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 10);
}

TEST_F(Controls, ProgressBarClampsAndStepsAround)
{
	HWND bar = item(Bar);
	// Answers the range that was in force before, which for a new bar is 0 to 100.
	EXPECT_EQ(SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100)), MAKELONG(0, 100));
	SendMessage(bar, PBM_SETPOS, 250, 0);
	EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 100);
	SendMessage(bar, PBM_SETPOS, 95, 0);
	SendMessage(bar, PBM_SETSTEP, 10, 0);
	// Answers the position before the step. The step itself goes from 95 to 105, which is 5 past
	// the maximum, so the bar lands on 5.
	EXPECT_EQ(SendMessage(bar, PBM_STEPIT, 0, 0), 95);
	EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 5) << "past the end it starts over";
}

} // namespace
