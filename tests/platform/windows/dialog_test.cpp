/*
 * Runs modal, nested and modeless dialogs, with a scripted user in place of a person, and checks
 * which messages reach their procedures and in what order. The procedures write each message of
 * interest as a line into the global seen, which the tests compare as a whole. Modal dialogs take
 * the queued actions while they run, so a script has to be queued before the call. Modeless ones
 * act on user.act() or when a message loop pumps them. The fixture empties both seen and the
 * script before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/message_box.h"
#include "platform/windows/module.h"
#include "platform/windows/resources.h"
#include "platform/windows/scripted_user.h"

namespace
{

using KVWIN::CScriptedUser;

/// What the dialog procedures of these tests saw, in order.
std::vector<std::string> seen;

std::string describe(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	// This has to come before the caption is read: on Windows GetWindowText sends a message to the
	// window, which would lead back into the procedure and here again. Callers skip the empty
	// text.
	if (msg != WM_INITDIALOG && msg != WM_COMMAND && msg != WM_CLOSE && msg != WM_DESTROY && msg != WM_USER + 1)
		return "";
	char caption[64];
	GetWindowText(dialog, caption, sizeof caption);
	const std::string who = caption[0] ? std::string(caption) + ": " : std::string();
	switch (msg)
	{
	case WM_INITDIALOG: return who + "init " + std::to_string(lParam);
	case WM_COMMAND:
		// A command normally carries the window of its control in lParam. The suffix marks one
		// whose sender is not this dialog's control of that id.
		return who + "command " + std::to_string(LOWORD(wParam)) + " code " + std::to_string(HIWORD(wParam)) +
		       (lParam == (LPARAM)GetDlgItem(dialog, LOWORD(wParam)) ? "" : " from elsewhere");
	case WM_CLOSE: return who + "close";
	case WM_DESTROY: return who + "destroy";
	case WM_USER + 1: return who + "posted " + std::to_string(wParam);
	default: return "";
	}
}

/// Records what it sees; OK and Cancel end the dialog with their id, 1001 with 42.
INT_PTR recordingProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const std::string what = describe(dialog, msg, wParam, lParam);
	if (!what.empty())
		seen.push_back(what);
	if (msg == WM_INITDIALOG)
		return TRUE;
	if (msg == WM_COMMAND)
	{
		const int id = LOWORD(wParam);
		if (id == IDOK || id == IDCANCEL)
			EndDialog(dialog, id);
		else if (id == 1001)
			EndDialog(dialog, 42);
		return TRUE;
	}
	// WM_CLOSE ends up here unhandled, which leaves room for the default handling to send the
	// Cancel command.
	return FALSE;
}

// The nested dialog further down takes this table from its third entry on, so OK and Cancel must
// stay behind exactly two other items.
const KVWIN::CDialogItem OkCancelItems[] = {
    {1001, WC_BUTTON, "Export", BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 60, 14},
    {1002, WC_BUTTON, "Disabled", BS_PUSHBUTTON | WS_DISABLED, 5, 25, 60, 14},
    {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON, 5, 45, 40, 14},
    {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON, 50, 45, 40, 14},
};

const KVWIN::CDialogTemplate OkCancel{
    .caption = "Outer", .style = WS_POPUP | WS_CAPTION | WS_SYSMENU, .cx = 100, .cy = 64, .items = OkCancelItems};

// The same table as a resource of this program, under number 101.
const KVWIN::CDialogResource OkCancelResource(101, OkCancel);

class Dialogs : public testing::Test
{
protected:
	void SetUp() override
	{
		CScriptedUser::instance().reset();
		seen.clear();
	}
	CScriptedUser &user = CScriptedUser::instance();
};

TEST_F(Dialogs, ModalDialogGetsInitThenAScriptedClickAsCommand)
{
	user.click(1001);
	// The last argument reaches the procedure as lParam of WM_INITDIALOG, which gives "init 7"
	// below.
	const INT_PTR result = DialogBoxIndirectParam(nullptr, &OkCancel, nullptr, recordingProc, 7);
	EXPECT_EQ(result, 42);
	EXPECT_EQ(seen, (std::vector<std::string>{"Outer: init 7", "Outer: command 1001 code 0", "Outer: destroy"}));
	EXPECT_TRUE(user.empty());
	EXPECT_EQ(user.refusedCount(), 0u);
	EXPECT_EQ(user.unansweredCount(), 0u);
}

TEST_F(Dialogs, ResourceOfTheProgramIsFoundByNumber)
{
	user.click(IDOK);
	EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(101), nullptr, recordingProc, 0), IDOK);
	// The module's own load address names it too, as GetModuleHandle gives it.
	user.click(IDOK);
	EXPECT_EQ(DialogBoxParam(KVWIN::moduleOf(&OkCancelResource), MAKEINTRESOURCE(101), nullptr, recordingProc, 0),
	          IDOK);
	user.click(IDOK);
	EXPECT_EQ(DialogBoxParam(GetModuleHandleA(nullptr), MAKEINTRESOURCE(101), nullptr, recordingProc, 0), IDOK);
	// An unknown number gives -1 without running a dialog, so no click is queued for it.
	EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(999), nullptr, recordingProc, 0), -1);
}

TEST_F(Dialogs, DisabledButtonRefusesTheClickAndNobodyThenClosesTheDialog)
{
	user.click(1002);
	const INT_PTR result = DialogBoxIndirectParam(nullptr, &OkCancel, nullptr, recordingProc, 0);
	// The refused click is used up and not retried, so the script is empty afterwards.
	EXPECT_EQ(user.refusedCount(), 1u);
	// With nobody left, the close box: WM_CLOSE, which the default handling turns into Cancel.
	EXPECT_EQ(seen,
	          (std::vector<std::string>{"Outer: init 0", "Outer: close", "Outer: command 2 code 0", "Outer: destroy"}));
	EXPECT_EQ(result, IDCANCEL);
	EXPECT_EQ(user.unansweredCount(), 1u);
}

INT_PTR stubbornProc(HWND, UINT msg, WPARAM, LPARAM)
{
	// Handles everything and ends nothing, as a dialog without a way out.
	return msg == WM_INITDIALOG || msg == WM_CLOSE || msg == WM_COMMAND;
}

TEST_F(Dialogs, DialogThatRefusesToCloseIsEndedAndNothingWaits)
{
	// No action is queued. The procedure swallows both the close and the Cancel command, so the
	// dialog is ended from outside with IDCANCEL, which is the 2 in the transcript.
	EXPECT_EQ(DialogBoxIndirectParam(nullptr, &OkCancel, nullptr, stubbornProc, 0), IDCANCEL);
	ASSERT_FALSE(user.transcript().empty());
	EXPECT_NE(user.transcript().back().find("ended with 2"), std::string::npos);
}

/// 1001 opens a nested modal dialog over this one; the nested one's OK ends it.
INT_PTR nestingProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const std::string what = describe(dialog, msg, wParam, lParam);
	if (!what.empty())
		seen.push_back(what);
	if (msg == WM_INITDIALOG)
		return TRUE;
	if (msg == WM_COMMAND && LOWORD(wParam) == 1001)
	{
		// Starts at the third item, so the inner dialog has OK and Cancel but no 1001. The test
		// relies on that for its refused click.
		static const KVWIN::CDialogTemplate inner{
		    .caption = "Inner", .cx = 100, .cy = 64, .items = std::span(OkCancelItems).subspan(2)};
		// Returns once the inner dialog has ended, so the outer one stays inside this WM_COMMAND
		// meanwhile. Passing dialog as the owner is what disables it for that time.
		const INT_PTR nested = DialogBoxIndirectParam(nullptr, &inner, dialog, recordingProc, 2);
		seen.push_back("nested returned " + std::to_string(nested));
		// The owner has to be enabled again by the time the call returns, or the Cancel click
		// queued for it would be refused.
		EXPECT_TRUE(IsWindowEnabled(dialog));
		return TRUE;
	}
	if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
		EndDialog(dialog, LOWORD(wParam));
	return msg == WM_COMMAND;
}

TEST_F(Dialogs, NestedModalDialogTakesTheActionsWhileItRunsAndDisablesItsOwner)
{
	user.click(1001); // outer: opens the inner dialog
	user.click(1001); // the inner has none, and the outer is disabled under it: refused
	user.click(IDOK); // inner: ends it with OK
	user.click(IDCANCEL);
	EXPECT_EQ(DialogBoxIndirectParam(nullptr, &OkCancel, nullptr, nestingProc, 1), IDCANCEL);
	// The line "nested returned 1" stands between the inner destroy and the outer Cancel, which
	// shows that the outer dialog got no command while the inner one ran.
	EXPECT_EQ(seen, (std::vector<std::string>{"Outer: init 1", "Outer: command 1001 code 0", "Inner: init 2",
	                                          "Inner: command 1 code 0", "Inner: destroy", "nested returned 1",
	                                          "Outer: command 2 code 0", "Outer: destroy"}));
	EXPECT_EQ(user.refusedCount(), 1u);
}

INT_PTR modelessProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	const std::string what = describe(dialog, msg, wParam, lParam);
	if (!what.empty())
		seen.push_back(what);
	// OK and Cancel are handled without ending anything: a modeless dialog lives until
	// DestroyWindow, as EndDialog is meant for modal ones.
	return msg == WM_INITDIALOG || msg == WM_COMMAND || msg == WM_USER + 1;
}

TEST_F(Dialogs, ModelessDialogDispatchesClicksAndPostedMessagesUntilDestroyed)
{
	const KVWIN::CDialogTemplate templ{
	    .caption = "Tool", .style = WS_POPUP | WS_VISIBLE, .cx = 100, .cy = 64, .items = OkCancelItems};
	HWND tool = CreateDialogIndirectParam(nullptr, &templ, nullptr, modelessProc, 5);
	ASSERT_TRUE(tool);
	EXPECT_TRUE(IsWindowVisible(tool));
	user.click(1001);
	// The click arrives during this call, without a message loop, so seen already holds the init
	// and the command.
	user.act();
	PostMessage(tool, WM_USER + 1, 9, 0);
	EXPECT_EQ(seen.size(), 2u) << "a posted message waits for the queue to be pumped";
	MSG msg;
	// Paint messages keep coming as long as part of the window is invalid. Validating it is what
	// lets this loop run dry.
	while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
		if (msg.message != WM_PAINT)
			DispatchMessage(&msg);
		else
			ValidateRect(msg.hwnd, nullptr);
	EXPECT_TRUE(DestroyWindow(tool));
	EXPECT_FALSE(IsWindow(tool));
	// The handle is dead by now, so a second call fails and adds no second destroy line.
	EXPECT_FALSE(DestroyWindow(tool));
	EXPECT_EQ(seen, (std::vector<std::string>{"Tool: init 5", "Tool: command 1001 code 0", "Tool: posted 9",
	                                          "Tool: destroy"}));
}

TEST_F(Dialogs, ControlIdsAreScopedByWindow)
{
	const KVWIN::CDialogTemplate templ{.caption = "A", .style = WS_POPUP | WS_VISIBLE, .items = OkCancelItems};
	HWND a = CreateDialogIndirectParam(nullptr, &templ, nullptr, modelessProc, 0);
	HWND b = CreateDialogIndirectParam(nullptr, &templ, nullptr, modelessProc, 0);
	ASSERT_TRUE(a && b);
	EXPECT_NE(GetDlgItem(a, 1001), GetDlgItem(b, 1001));
	EXPECT_EQ(GetParent(GetDlgItem(a, 1001)), a);
	EXPECT_EQ(GetDlgCtrlID(GetDlgItem(b, 1001)), 1001);
	EXPECT_EQ(GetDlgItem(a, 4711), nullptr);
	// Changes the button in one window; the button with the same id in the other must keep its
	// text.
	SetDlgItemText(a, 1001, "Mine");
	char text[16];
	GetDlgItemText(b, 1001, text, sizeof text);
	EXPECT_STREQ(text, "Export");
	// A scripted click goes to the newest window that shows the control.
	SetWindowText(b, "B");
	seen.clear();
	user.click(1001);
	user.act();
	ShowWindow(b, SW_HIDE);
	user.click(1001);
	user.act();
	ShowWindow(b, SW_SHOW);
	EnableWindow(b, FALSE);
	user.click(1001);
	user.act();
	EXPECT_EQ(seen,
	          (std::vector<std::string>{"B: command 1001 code 0", "A: command 1001 code 0", "A: command 1001 code 0"}))
	    << "b hidden, then disabled";
	// With b hidden or disabled, the click finds the older window a instead, so nothing is
	// refused.
	EXPECT_EQ(user.refusedCount(), 0u);
	DestroyWindow(a);
	DestroyWindow(b);
}

TEST_F(Dialogs, UserDataAndDialogResultSlotsAreKept)
{
	const KVWIN::CDialogTemplate templ{.caption = "Data", .items = OkCancelItems};
	HWND d = CreateDialogIndirectParam(nullptr, &templ, nullptr, modelessProc, 0);
	int object = 0;
	// The slot holds a value the size of a pointer, so a caller can attach its own object to a
	// window, as progressProc does below.
	SetWindowLongPtr(d, GWLP_USERDATA, (LONG_PTR)&object);
	EXPECT_EQ((int *)GetWindowLongPtr(d, GWLP_USERDATA), &object);
	EXPECT_EQ((DLGPROC)GetWindowLongPtr(d, DWLP_DLGPROC), modelessProc);
	EXPECT_EQ(GetWindowLongPtr(GetDlgItem(d, 1001), GWLP_ID), 1001);
	DestroyWindow(d);
}

} // namespace

namespace
{

/// A progress window as a long calculation shows it: its paint handler never validates, so every update that takes
/// a message repaints; "Interrupt" (1027) sets the flag.
struct CProgress
{
	int paints = 0;
	bool interrupted = false;
};

INT_PTR progressProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	// Null until WM_INITDIALOG has stored the pointer given at creation; the cases that use it
	// rely on that having happened.
	auto *progress = (CProgress *)GetWindowLongPtr(dialog, GWLP_USERDATA);
	switch (msg)
	{
	case WM_INITDIALOG:
		SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
		// The template of this window lacks WS_VISIBLE, so the window shows itself.
		ShowWindow(dialog, SW_SHOW);
		return TRUE;
	case WM_PAINT: ++progress->paints; return TRUE;
	case WM_COMMAND:
		if (LOWORD(wParam) == 1027 && HIWORD(wParam) == BN_CLICKED)
			progress->interrupted = true;
		return TRUE;
	default: return FALSE;
	}
}

/// Takes at most one message of the window and lets the dialog process it.
void update(HWND window)
{
	MSG msg;
	// Takes messages of this window alone. IsDialogMessage returns TRUE when it has already
	// processed the message, which must not be dispatched a second time.
	if (PeekMessage(&msg, window, 0, 0, PM_REMOVE) && !IsDialogMessage(window, &msg))
	{
		TranslateMessage(&msg);
		DispatchMessage(&msg);
	}
}

TEST_F(Dialogs, WindowPumpedByItsOwnLoopRepaintsAndTakesTheUsersInput)
{
	const KVWIN::CDialogItem items[] = {{1027, WC_BUTTON, "Interrupt", BS_PUSHBUTTON, 129, 23, 50, 14}};
	const KVWIN::CDialogTemplate templ{.caption = "Calculating...", .cx = 186, .cy = 181, .items = items};
	CProgress progress;
	HWND window = CreateDialogIndirectParam(nullptr, &templ, nullptr, progressProc, (LPARAM)&progress);
	ASSERT_TRUE(window);
	// Nothing is posted, yet each round finds a message, because the window was never validated:
	// three rounds, three paints.
	for (int step = 0; step < 3; ++step)
		update(window);
	EXPECT_EQ(progress.paints, 3);
	EXPECT_FALSE(progress.interrupted);
	user.click(1027);
	// A single round is enough: the waiting click goes ahead of the next repaint.
	update(window);
	EXPECT_TRUE(progress.interrupted);
	EXPECT_TRUE(user.empty());
	// An action for another window waits for that window.
	user.click(4711);
	update(window);
	// This window has no control 4711. The click stays in the queue here, where a modal dialog
	// would refuse a click it cannot place.
	EXPECT_EQ(user.pending(), 1u);
	DestroyWindow(window);
}

} // namespace

namespace
{

TEST_F(Dialogs, MessageLoopRunsWhatIsPostedThenQuitsWhenNobodyIsThere)
{
	const KVWIN::CDialogTemplate templ{.caption = "Tool", .style = WS_POPUP | WS_VISIBLE, .items = OkCancelItems};
	HWND tool = CreateDialogIndirectParam(nullptr, &templ, nullptr, modelessProc, 0);
	PostMessage(tool, WM_USER + 1, 1, 0);
	user.click(1001);
	// Cleared after creation, so the init line does not show up in the comparison.
	seen.clear();
	MSG msg;
	int loops = 0;
	// The bound turns a loop that does not end into a failed check instead of a hanging test.
	// Normally GetMessage itself ends it, once the posted message and the click are done and
	// nobody is left to act.
	while (GetMessage(&msg, nullptr, 0, 0) && ++loops < 100)
		if (!IsDialogMessage(tool, &msg))
			DispatchMessage(&msg);
	EXPECT_LT(loops, 100);
	// The posted message comes first although the click was waiting as well.
	EXPECT_EQ(seen, (std::vector<std::string>{"Tool: posted 1", "Tool: command 1001 code 0"}));
	PostQuitMessage(3);
	// A quit message makes GetMessage return FALSE but still fills msg, with the exit code in
	// wParam.
	EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
	EXPECT_EQ(msg.message, (UINT)WM_QUIT);
	EXPECT_EQ(msg.wParam, 3u);
	DestroyWindow(tool);
}

} // namespace
