/*
 * Checks the progress window: its remaining-time text, its bar and lines, its interruption and its
 * closing. The time text comes from a static function and is tested with fixed numbers, while the
 * other tests open a bar and read its controls by id. They share the one scripted user, which the
 * fixture resets before and after each test so that no queued action leaks into the next.
 */
#include "tools/3d/plugin_max/exporter/progress_bar.h"

#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using KVWIN::CScriptedUser;

std::string itemText(HWND window, int id)
{
	char text[1024] = {};
	GetDlgItemText(window, id, text, sizeof(text));
	return text;
}

class ProgressBar : public testing::Test
{
protected:
	void SetUp() override { CScriptedUser::instance().reset(); }
	void TearDown() override { CScriptedUser::instance().reset(); }
};

TEST(ProgressBarTime, RemainingTimeIsTheElapsedTimeScaledByWhatIsLeft)
{
	// Remaining time is elapsed * (1 - progress) / progress: 30 s at a quarter done gives 30 *
	// 0.75 / 0.25 = 90 s, shown as 1 min 30 s. At one half it equals the elapsed time, so 7322 s
	// gives 2 h 2 min 2 s.
	const struct
	{
		double elapsed;
		float progress;
		const char *text;
	} cases[] = {
	    {30, 0.25f, "Time remaining : 00 h 01 m 30 s"},
	    {10, 0.5f, "Time remaining : 00 h 00 m 10 s"},
	    {7322, 0.5f, "Time remaining : 02 h 02 m 02 s"},
	    {5, 1.f, "Time remaining : 00 h 00 m 00 s"},
	};
	for (const auto &[elapsed, progress, text] : cases)
		EXPECT_EQ(CProgressBar::remainingTimeText(elapsed, progress, false), text) << elapsed << " " << progress;
	EXPECT_EQ(CProgressBar::remainingTimeText(30, 0.25f, true), "INTERRUPTED - Finishing current object...");
}

TEST_F(ProgressBar, UpdatesShowTheProgressAndTheLines)
{
	CProgressBar bar;
	// The total is 4, so one step done below is a progress of 0.25.
	bar.open(4);
	HWND window = bar.window();
	ASSERT_NE(window, nullptr);
	char caption[64] = {};
	GetWindowText(window, caption, sizeof(caption));
	EXPECT_STREQ(caption, "Calculating...");

	bar.setLine(0, "Object Name: Crate");
	bar.setLine(10, "Last Error");
	// The lines run from 0 to 13, so index 14 must be ignored without harm to the others.
	bar.setLine(14, "past the end");
	bar.update();
	// Nothing is done yet: the time keeps its first text.
	EXPECT_EQ(itemText(window, 1026), "Please wait intializing...");
	std::string lines = "Object Name: Crate\n";
	for (int i = 1; i < 14; ++i)
		lines += i == 10 ? "Last Error\n" : "\n";
	EXPECT_EQ(itemText(window, 1055), lines);

	bar.setProgress(1);
	EXPECT_FLOAT_EQ(bar.progress(), 0.25f);
	EXPECT_EQ(SendDlgItemMessage(window, 1025, PBM_GETPOS, 0, 0), 25);
	// Only the start is compared, because the time after it depends on how long the test has run.
	EXPECT_EQ(itemText(window, 1026).rfind("Time remaining : ", 0), 0u) << itemText(window, 1026);
	EXPECT_FALSE(bar.isInterrupted());
}

TEST_F(ProgressBar, InterruptButtonAndCloseBoxBothInterrupt)
{
	for (const char *action : {"click 1027", "close"})
	{
		CProgressBar bar;
		bar.open(10);
		// This only queues the action; it takes effect while setProgress runs, which is why the
		// flag can be checked right after.
		CScriptedUser::instance().parse(action, "progress");
		bar.setProgress(5);
		EXPECT_TRUE(bar.isInterrupted()) << action;
		bar.update();
		// The window may be gone after the close action, so its text is read only while it exists.
		if (bar.window())
		{
			EXPECT_EQ(itemText(bar.window(), 1026), "INTERRUPTED - Finishing current object...") << action;
		}
	}
}

TEST_F(ProgressBar, DestructionClosesTheWindow)
{
	HWND window = nullptr;
	{
		CProgressBar bar;
		bar.open(1);
		// The handle is kept outside the inner scope because the bar no longer exists when it is
		// checked again.
		window = bar.window();
		ASSERT_TRUE(IsWindow(window));
	}
	EXPECT_FALSE(IsWindow(window));
}

} // namespace
