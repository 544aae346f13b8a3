/*
 * Checks how dialogs, message boxes and the file, folder and colour choosers behave once an
 * IDisplay is installed to speak for a person at the screen. The fixture installs a CPerson, whose
 * queues a test fills before it opens a box; the layer then calls back into CPerson, which takes
 * the next answer and logs the question. Actions held by the shared CScriptedUser are used before
 * the display is asked, and its counters of refused and unanswered requests show which side gave
 * the answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows/common_dialogs.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/display.h"
#include "platform/windows/message_box.h"
#include "platform/windows/scripted_user.h"

namespace
{

using KVWIN::CScriptedUser;

/// A person at the screen who answers from queues the test fills, and records what was asked.
class CPerson : public KVWIN::IDisplay
{
public:
	// Runs one planned input per call, so Waits tells how many times the dialog ran out of things
	// to do.
	void waitForInput(HWND modal) override
	{
		++Waits;
		if (Inputs.empty())
		{
			// Nothing planned: the test has gone wrong, and the dialog must not wait for ever.
			EndDialog(modal, -2);
			return;
		}
		// The input leaves the queue before it runs, so a wait that starts inside it gets the next
		// input and not the same one again.
		auto input = std::move(Inputs.front());
		Inputs.pop_front();
		input(modal);
	}
	void windowPainted(HWND window) override { Painted.push_back(window); }
	void windowDestroyed(HWND window) override { Destroyed.push_back(window); }
	// Hands back the planned button without checking it against the offered ones, so a test can
	// send an answer the box does not have. With no answer planned it returns the default button.
	int messageBox(HWND, const std::string &caption, const std::string &text, UINT, std::span<const int> buttons,
	               int defaultButton) override
	{
		Asked.push_back(caption + ": " + text);
		Offered.assign(buttons.begin(), buttons.end());
		Defaults.push_back(defaultButton);
		return takeFront(Buttons, defaultButton);
	}
	// An exhausted queue and an empty planned string look the same here: path becomes empty and
	// the result is false, which means cancelled.
	bool chooseFile(const KVWIN::CFileRequest &request, std::string &path) override
	{
		Asked.push_back((request.save ? "save " : "open ") + request.title + " [" + request.proposed + "]");
		path = takeFront(Files, std::string());
		return !path.empty();
	}
	// Draws from the same queue as chooseFile, so a test that uses both must plan the paths in the
	// order of the calls.
	bool chooseFolder(HWND, const std::string &title, std::string &path) override
	{
		Asked.push_back("folder " + title);
		path = takeFront(Files, std::string());
		return !path.empty();
	}
	// The log tells a null initial colour from a given one: "colour" alone against "colour" and
	// its number. The answer is fixed and takes nothing from a queue.
	bool chooseColour(HWND, const COLORREF *initial, COLORREF &colour) override
	{
		Asked.push_back(initial ? "colour " + std::to_string(*initial) : "colour");
		colour = RGB(10, 20, 30);
		return true;
	}

	std::deque<std::function<void(HWND)>> Inputs;
	std::deque<int> Buttons;
	/// Chosen in turn; an empty one cancels.
	std::deque<std::string> Files;
	std::vector<std::string> Asked;
	std::vector<int> Offered;
	std::vector<int> Defaults;
	std::vector<HWND> Painted;
	std::vector<HWND> Destroyed;
	int Waits = 0;

private:
	template <typename T>
	static T takeFront(std::deque<T> &queue, T empty)
	{
		if (queue.empty())
			return empty;
		T front = queue.front();
		queue.pop_front();
		return front;
	}
};

class Display : public testing::Test
{
protected:
	void SetUp() override
	{
		// The scripted user is one shared instance, so whatever an earlier test left in it has to
		// go before this one starts counting.
		user.reset();
		KVWIN::setDisplay(&person);
		folder =
		    std::filesystem::temp_directory_path() / ("kiv-display-" + std::to_string(::getpid()) + "-" +
		                                              testing::UnitTest::GetInstance()->current_test_info()->name());
		std::filesystem::create_directories(folder);
	}
	void TearDown() override
	{
		// The person is a member of the fixture and dies with it, so the display is withdrawn
		// first.
		KVWIN::setDisplay(nullptr);
		std::filesystem::remove_all(folder);
		user.reset();
	}

	CScriptedUser &user = CScriptedUser::instance();
	CPerson person;
	std::filesystem::path folder;
};

// The edit's number 100 is the one nameProc reads and the tests type into; the three entries are
// the three controls counted when the dialog is destroyed.
const KVWIN::CDialogItem Items[] = {
    {100, WC_EDIT, "", ES_AUTOHSCROLL | WS_TABSTOP, 4, 4, 80, 12},
    {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 20, 40, 14},
    {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 48, 20, 40, 14},
};
const KVWIN::CDialogTemplate Template{.caption = "Name", .cx = 100, .cy = 40, .items = Items};

/// Ends with IDOK and the edit's text in the parameter's string.
INT_PTR nameProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
	if (msg == WM_INITDIALOG)
	{
		// The caller's string pointer is kept with the dialog, because later messages do not carry
		// it. The string must therefore outlive the dialog.
		SetWindowLongPtr(dialog, DWLP_USER, lParam);
		return TRUE;
	}
	if (msg == WM_COMMAND && LOWORD(wParam) == IDOK)
	{
		char text[64];
		// At most 63 characters and the terminator fit; a longer text arrives cut.
		GetDlgItemText(dialog, 100, text, sizeof text);
		*reinterpret_cast<std::string *>(GetWindowLongPtr(dialog, DWLP_USER)) = text;
		EndDialog(dialog, IDOK);
		return TRUE;
	}
	return FALSE;
}

TEST_F(Display, ModalDialogWaitsForThePersonsInputInsteadOfClosing)
{
	// The person types, then presses OK; each input arrives while the dialog waits.
	person.Inputs.push_back([](HWND d) { SendMessage(GetDlgItem(d, 100), KVWIN_UM_TYPE, 0, (LPARAM) "Crate"); });
	person.Inputs.push_back([](HWND d) { SendMessage(GetDlgItem(d, IDOK), KVWIN_UM_CLICK, 0, 0); });
	std::string name;
	EXPECT_EQ(DialogBoxIndirectParam(nullptr, &Template, nullptr, nameProc, (LPARAM)&name), IDOK);
	EXPECT_EQ(name, "Crate");
	// One wait for each input. The click on OK ends the dialog, so no third wait comes; a third
	// would have ended it with -2 instead of IDOK.
	EXPECT_EQ(person.Waits, 2);
	EXPECT_EQ(user.unansweredCount(), 0u);
	// The dialog and its three controls were painted when shown, and all four were freed.
	EXPECT_EQ(person.Destroyed.size(), 4u);
	EXPECT_FALSE(person.Painted.empty());
	for (HWND painted : person.Painted)
		EXPECT_NE(std::find(person.Destroyed.begin(), person.Destroyed.end(), painted), person.Destroyed.end());
}

TEST_F(Display, ScriptedActionsStillComeFirst)
{
	user.type(100, "Barrel");
	user.click(IDOK);
	std::string name;
	EXPECT_EQ(DialogBoxIndirectParam(nullptr, &Template, nullptr, nameProc, (LPARAM)&name), IDOK);
	EXPECT_EQ(name, "Barrel");
	// Both scripted actions were found without the person being asked once.
	EXPECT_EQ(person.Waits, 0);

	user.answer(IDNO);
	EXPECT_EQ(MessageBox(nullptr, "Replace?", "Save", MB_YESNOCANCEL), IDNO);
	EXPECT_TRUE(person.Asked.empty());
}

TEST_F(Display, MessageBoxAsksThePersonWithItsButtons)
{
	// The first answer is a button of the box, the second is not. MB_DEFBUTTON2 on Retry and
	// Cancel makes Cancel the default, which is what the second call falls back to.
	person.Buttons = {IDRETRY, 12345};
	EXPECT_EQ(MessageBox(nullptr, "Disk full", "Export", MB_RETRYCANCEL | MB_DEFBUTTON2), IDRETRY);
	EXPECT_EQ(person.Offered, (std::vector<int>{IDRETRY, IDCANCEL}));
	// A button that the box does not have (the person closed it) gives the default.
	EXPECT_EQ(MessageBox(nullptr, "Disk full", "Export", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
	EXPECT_EQ(person.Asked, (std::vector<std::string>{"Export: Disk full", "Export: Disk full"}));
	EXPECT_EQ(person.Defaults, (std::vector<int>{IDCANCEL, IDCANCEL}));
	EXPECT_EQ(user.unansweredCount(), 0u);
}

TEST_F(Display, SaveDialogChecksThePersonsAnswerAsAScriptedOne)
{
	const std::string existing = (folder / "Box.shape").string();
	std::ofstream(existing) << "old";
	// First an existing file, which they decline to replace; then a name without extension, which gets the
	// default one.
	person.Files = {existing, (folder / "Crate").string()};
	// Declining the replacement sends the dialog back to the person for another file, which uses
	// up the second planned path.
	person.Buttons = {IDNO};
	char path[260] = "Box";
	OPENFILENAME ofn;
	// Each label and pattern ends in a null; the literal's own terminator adds the second null
	// that closes the list.
	ofn.lpstrFilter = "Kiv shape file (*.shape)\0*.shape\0";
	ofn.lpstrFile = path;
	ofn.nMaxFile = sizeof path;
	ofn.lpstrTitle = "Save Box model...";
	ofn.lpstrDefExt = "shape";
	ofn.Flags = OFN_OVERWRITEPROMPT;
	ASSERT_TRUE(GetSaveFileName(&ofn));
	EXPECT_EQ(std::string(path), (folder / "Crate.shape").string());
	// Three questions: the first file, whether to replace it, and the second file. Crate.shape
	// does not exist, so no fourth follows.
	ASSERT_EQ(person.Asked.size(), 3u);
	EXPECT_EQ(person.Asked[0], "save Save Box model... [Box]");
	EXPECT_EQ(person.Asked[1], "Save Box model...: " + existing + " already exists.\nDo you want to replace it?");

	// Cancelling leaves the proposed name.
	char again[260] = "Box";
	ofn.lpstrFile = again;
	// Both planned files are used up by now, so chooseFile reports a cancel.
	EXPECT_FALSE(GetSaveFileName(&ofn));
	EXPECT_STREQ(again, "Box");
	EXPECT_EQ(user.unansweredCount(), 0u);
}

TEST_F(Display, FolderAndColourComeFromThePerson)
{
	// The missing folder is refused and counted, then the person is asked again and gives one that
	// exists.
	person.Files = {(folder / "missing").string(), folder.string()};
	BROWSEINFO info;
	info.lpszTitle = "Lightmaps";
	LPITEMIDLIST item = SHBrowseForFolder(&info);
	ASSERT_NE(item, nullptr);
	char path[260];
	ASSERT_TRUE(SHGetPathFromIDList(item, path));
	CoTaskMemFree(item);
	EXPECT_EQ(std::filesystem::path(path), folder);
	EXPECT_EQ(user.refusedCount(), 1u) << "the missing folder";

	CHOOSECOLOR cc;
	cc.rgbResult = RGB(1, 2, 3);
	// With CC_RGBINIT the value in rgbResult goes in as the initial colour: RGB(1, 2, 3) is 1 + 2
	// * 256 + 3 * 65536, logged as "colour 197121".
	cc.Flags = CC_RGBINIT;
	ASSERT_TRUE(ChooseColor(&cc));
	EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
	EXPECT_EQ(person.Asked.back(), "colour " + std::to_string(RGB(1, 2, 3)));
}

} // namespace
