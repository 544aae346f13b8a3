/*
 * These tests drive the one shared scripted user with text scripts and check what comes out of it.
 * Parsing puts dialog actions into a queue that empties through take, and window input into a
 * separate store handed out by takeWindowFrame. The last test lets act carry a script out against
 * a real dialog and reads the refusals and the transcript. Because the instance is shared by the
 * whole process, the fixture resets it around each test.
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
using KVWIN::CUserAction;

class ScriptedUser : public testing::Test
{
protected:
	void SetUp() override { user.reset(); }
	void TearDown() override { user.reset(); }
	// Drains the queue through take, so a second call gives an empty list. Window input is not
	// part of it.
	std::vector<std::string> queued()
	{
		std::vector<std::string> lines;
		while (!user.empty())
			lines.push_back(user.take().describe());
		return lines;
	}
	CScriptedUser &user = CScriptedUser::instance();
};

TEST_F(ScriptedUser, ReadsOneActionPerLine)
{
	// The quoted text passes through two layers of escapes: what C++ leaves of the literal is
	// still escaped for the script.
	user.parse("# answers for the export\n"
	           "click 1001\n"
	           "\n"
	           "type 0x3FA \"c:\\\\temp \\\"maps\\\"\"   # a quoted text\n"
	           "pick 1002 2\n"
	           "pick 1002 Jungle\n"
	           "pick 1002 \"7\"\n"
	           "dblclick 1030 \"Box 01\"\n"
	           "check 1031 indeterminate\n"
	           "check 1032 0\n"
	           "tab 1065 3\n"
	           "slide 1200 -4\n"
	           "spin 1496 0.25\n"
	           "close\n"
	           "ANSWER Yes\n"
	           "file /tmp/box.shape\n"
	           "file cancel\n"
	           "folder \"cancel\"\n"
	           "colour 255 128 0\n"
	           "color cancel\n",
	           "input.txt");
	// describe gives one normal form, so this shows what was understood: 0x3FA comes back as 1018,
	// indeterminate as 2, "color" as "colour". The quotes carry meaning: a bare 2 stays a number
	// while "7" stays a text, and a bare cancel differs from the folder named "cancel".
	EXPECT_EQ(queued(), (std::vector<std::string>{
	                        "click 1001",
	                        "type 1018 \"c:\\\\temp \\\"maps\\\"\"",
	                        "pick 1002 2",
	                        "pick 1002 \"Jungle\"",
	                        "pick 1002 \"7\"",
	                        "dblclick 1030 \"Box 01\"",
	                        "check 1031 2",
	                        "check 1032 0",
	                        "tab 1065 3",
	                        "slide 1200 -4",
	                        "spin 1496 0.25",
	                        "close",
	                        "answer yes",
	                        "file \"/tmp/box.shape\"",
	                        "file cancel",
	                        "folder \"cancel\"",
	                        "colour 255 128 0",
	                        "colour cancel",
	                    }));
}

TEST_F(ScriptedUser, QueuesTheWindowsInputApartAndHandsItOutAFrameAtATime)
{
	// The click stands between input lines on purpose, to show that it leaves their order alone.
	user.parse("keydown 0x1B\nclick 7\nmousemove 0.25 1 9\nframe\nwheel DOWN\nmouseup 0 0.5 4\nkeyup 27\n",
	           "input.txt");
	EXPECT_EQ(queued(), std::vector<std::string>{"click 7"});
	const auto described = [](const std::vector<CUserAction> &frame)
	{
		std::vector<std::string> lines;
		for (const CUserAction &a : frame)
			lines.push_back(a.describe());
		return lines;
	};
	// The "frame" line ends the first batch. The lines after it form the second one, although no
	// "frame" closes them.
	EXPECT_EQ(described(user.takeWindowFrame()), (std::vector<std::string>{"keydown 27", "mousemove 0.25 1 9"}));
	EXPECT_TRUE(user.hasWindowEvents());
	EXPECT_EQ(described(user.takeWindowFrame()),
	          (std::vector<std::string>{"wheel down", "mouseup 0 0.5 4", "keyup 27"}));
	EXPECT_FALSE(user.hasWindowEvents());
	// Taking a frame when nothing is left gives an empty list and is no error.
	EXPECT_TRUE(user.takeWindowFrame().empty());
}

TEST_F(ScriptedUser, RefusesAFileItCannotReadWithItsLineAndKeepsNothingOfIt)
{
	// Messages are compared whole, so a change of wording, file name or line number in the parser
	// must be made here too.
	const struct
	{
		const char *text;
		const char *message;
	} cases[] = {
	    {"click 1\npress 4\n", "in.txt:2: unknown action \"press\""},
	    {"click\n", "in.txt:1: expected: click ID"},
	    {"click 1 2\n", "in.txt:1: expected: click ID"},
	    {"type 5 \"open\n", "in.txt:1: unclosed quote"},
	    {"check 5 maybe\n", "in.txt:1: a check state is 0, 1, 2, unchecked, checked or indeterminate"},
	    {"answer perhaps\n", "in.txt:1: a button is ok, cancel, yes, no, abort, retry, ignore, tryagain or continue"},
	    {"colour 256 0 0\n", "in.txt:1: expected: colour R G B (each 0..255) or colour cancel"},
	    {"spin 3 fast\n", "in.txt:1: expected: spin ID VALUE"},
	    {"keydown\n", "in.txt:1: expected: keydown CODE"},
	    {"keyup -1\n", "in.txt:1: expected: keyup CODE"},
	    {"mousemove 0.5 0.5\n", "in.txt:1: expected: mousemove X Y BUTTONS"},
	    {"mousedown 0.5 0.5 left\n", "in.txt:1: expected: mousedown X Y BUTTONS"},
	    {"wheel sideways\n", "in.txt:1: expected: wheel up|down"},
	    {"frame 2\n", "in.txt:1: expected: frame"},
	};
	for (const auto &[text, message] : cases)
	{
		try
		{
			user.parse(text, "in.txt");
			// Reached only when parse did not throw.
			ADD_FAILURE() << text;
		}
		catch (const KVWIN::EScriptedUserSyntax &e)
		{
			EXPECT_STREQ(e.what(), message);
		}
		// The first case matters most here: its "click 1" is valid and precedes the bad line, so
		// it would remain if parse queued actions as it went.
		EXPECT_TRUE(user.empty()) << text;
		EXPECT_FALSE(user.hasWindowEvents()) << text;
	}
	EXPECT_THROW(user.load("/nonexistent/input.txt"), KVWIN::EScriptedUserSyntax);
}

TEST_F(ScriptedUser, AnswerWithNoDialogAskingIsRefusedAndTheRestGoesOn)
{
	// Static, so that the dialog procedure can count without a capture; a lambda with captures
	// does not convert to a function pointer.
	static int clicks = 0;
	// The panel has control 7 and no control 8, which is what makes "click 8" fail below.
	const KVWIN::CDialogItem items[] = {{7, WC_BUTTON, "Go", BS_PUSHBUTTON, 0, 0, 10, 10}};
	const KVWIN::CDialogTemplate templ{.caption = "Panel", .style = WS_POPUP | WS_VISIBLE, .items = items};
	HWND panel = CreateDialogIndirectParam(
	    nullptr, &templ, nullptr,
	    [](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR
	    {
		    if (msg == WM_COMMAND && LOWORD(wParam) == 7)
			    ++clicks;
		    return msg == WM_INITDIALOG || msg == WM_COMMAND;
	    },
	    0);
	// Of the four actions, the answer and the click on 8 are refused and both clicks on 7 arrive,
	// hence two clicks and two refusals. The last click shows that a refusal does not stop the
	// script.
	user.parse("answer ok\nclick 7\nclick 8\nclick 7\n", "in");
	user.act();
	EXPECT_EQ(clicks, 2);
	EXPECT_EQ(user.refusedCount(), 2u);
	EXPECT_TRUE(user.empty());
	const auto &log = user.transcript();
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(log.front(), "user: answer ok (in:1) refused: no dialog asks for it");
	DestroyWindow(panel);
}

} // namespace
