/*
 * Checks which button a message box returns when no person is there: a scripted answer if the box
 * has that button, otherwise its default. The fixture resets the shared CScriptedUser before each
 * test, because the tests read its counters and its queue of pending actions.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/message_box.h"
#include "platform/windows/scripted_user.h"

namespace
{

using KVWIN::CScriptedUser;

class MessageBoxes : public testing::Test
{
protected:
	void SetUp() override { user.reset(); }
	CScriptedUser &user = CScriptedUser::instance();
};

TEST_F(MessageBoxes, NobodyThereTakesTheDefaultButton)
{
	// Each row pairs a box type with the button that must come back. MB_YESNO | MB_DEFBUTTON2, for
	// example, has Yes and No, so the second, No, is taken.
	const struct
	{
		UINT type;
		int answer;
	} cases[] = {
	    {MB_OK, IDOK},
	    {MB_OKCANCEL | MB_ICONWARNING, IDOK},
	    {MB_YESNO, IDYES},
	    {MB_YESNO | MB_DEFBUTTON2, IDNO},
	    {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
	    {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
	    {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY}, // no fourth button: the first
	};
	for (const auto &[type, answer] : cases)
		EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", type), answer) << type;
	EXPECT_TRUE(user.empty());
	// Every box that fell back to its default counts as unanswered, one per row.
	EXPECT_EQ(user.unansweredCount(), std::size(cases));
}

TEST_F(MessageBoxes, IsPrintedWithCaptionTextButtonsAndTheAnswer)
{
	testing::internal::CaptureStdout();
	MessageBox(nullptr, "Error exporting the mesh Box in the file\nbox.shape", "Kiv export", MB_OK | MB_ICONWARNING);
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_EQ(printed,
	          "message box \"Kiv export\" (warning): Error exporting the mesh Box in the file\nbox.shape [OK]\n"
	          "message box: nobody at the screen, answered OK\n");
}

TEST_F(MessageBoxes, ScriptedAnswerIsTakenOnlyWhenTheBoxHasThatButton)
{
	user.answer(IDNO);
	EXPECT_EQ(MessageBox(nullptr, "Replace?", "Save", MB_YESNO), IDNO);
	// The box has only OK, so IDNO is refused. It is also used up, which is why the queue is empty
	// afterwards.
	user.answer(IDNO);
	EXPECT_EQ(MessageBox(nullptr, "Done", "Info", MB_OK), IDOK);
	EXPECT_EQ(user.refusedCount(), 1u);
	EXPECT_EQ(user.unansweredCount(), 1u) << "the box whose answer was refused took its default";
	EXPECT_TRUE(user.empty());
	// An action for a window is not an answer: the box leaves it for the window.
	user.click(1001);
	EXPECT_EQ(MessageBox(nullptr, "Again", "Info", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
	// The click on 1001 is still waiting after the box took its default.
	EXPECT_EQ(user.pending(), 1u);
}

} // namespace
