#include "tests/support/assertion_check.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"
#include "kiv/misc/report_window.h"

#include "platform/windows/debugger.h"
#include "platform/windows/scripted_user.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace KVMISC;
using KVWIN::CScriptedUser;

namespace
{

// The scripted user starts each test with an empty queue.
class ReportWindow : public testing::Test
{
protected:
	void SetUp() override { CScriptedUser::instance().reset(); }
	void TearDown() override { CScriptedUser::instance().reset(); }

	static int show(bool *ignoreNextTime, sint32 debugMode = 2, sint32 quitMode = 1)
	{
		testing::internal::CaptureStderr();
		const int answer = showReportWindow("tool.exe Kiv Assert", "", "subject", "body\n", true, debugMode, true,
		                                    quitMode, true, ignoreNextTime);
		Printed = testing::internal::GetCapturedStderr();
		return answer;
	}
	static inline std::string Printed;
};

// Lets a test see the report window, which KIV_IGNORE_ASSERT keeps away, and puts the variable back.
class CReportsShown
{
public:
	CReportsShown()
	{
		const char *value = std::getenv("KIV_IGNORE_ASSERT");
		_Had = value != nullptr;
		if (_Had)
			_Value = value;
		unsetenv("KIV_IGNORE_ASSERT");
	}
	~CReportsShown()
	{
		if (_Had)
			setenv("KIV_IGNORE_ASSERT", _Value.c_str(), 1);
	}

private:
	bool _Had = false;
	std::string _Value;
};

} // namespace

TEST_F(ReportWindow, WithNobodyAtTheScreenTheReportIsPrintedAndIgnored)
{
	bool ignore = true;
	EXPECT_EQ(show(&ignore), ReportIgnore);
	EXPECT_TRUE(ignore) << "the check box keeps its state";
	// Whoever runs the program learns that a report waited for nobody.
	EXPECT_EQ(CScriptedUser::instance().unansweredCount(), 1u);
	EXPECT_EQ(Printed, "tool.exe Kiv Assert\nsubject\nbody\n\n");
	const auto &transcript = CScriptedUser::instance().transcript();
	ASSERT_FALSE(transcript.empty());
	EXPECT_NE(transcript.back().find("nobody at the screen, answered Ignore"), std::string::npos);
}

TEST_F(ReportWindow, TheButtonsAnswerAndTheCheckBoxComesBack)
{
	const struct
	{
		int button;
		bool tick;
		int answer;
	} cases[] = {
	    {ReportIgnoreButton, true, ReportIgnore},
	    {ReportIgnoreButton, false, ReportIgnore},
	    {ReportDebugButton, true, ReportDebug},
	    {ReportDebugButton, false, ReportDebug},
	};
	for (const auto &[button, tick, answer] : cases)
	{
		CScriptedUser &user = CScriptedUser::instance();
		user.reset();
		if (tick)
			user.check(ReportIgnoreCheckbox, 1);
		user.click(button);
		bool ignore = false;
		EXPECT_EQ(show(&ignore), answer) << button;
		EXPECT_EQ(ignore, tick) << button;
		EXPECT_EQ(user.refusedCount(), 0u);
		EXPECT_EQ(user.unansweredCount(), 0u);
		EXPECT_EQ(Printed, "") << "somebody answered: nothing is printed";
	}
}

// Handing the close request on would destroy the window while its loop still waits for a choice.
TEST_F(ReportWindow, ACloseRequestLeavesTheWindowWaitingForItsButtons)
{
	CScriptedUser &user = CScriptedUser::instance();
	user.close();
	user.click(ReportDebugButton);
	bool ignore = false;
	EXPECT_EQ(show(&ignore), ReportDebug);
	EXPECT_EQ(user.refusedCount(), 0u);
	EXPECT_EQ(user.unansweredCount(), 0u);
}

TEST_F(ReportWindow, DisabledButtonsRefuseTheirClicks)
{
	CScriptedUser &user = CScriptedUser::instance();
	user.click(ReportDebugButton);
	user.click(ReportSendButton);
	bool ignore = false;
	EXPECT_EQ(show(&ignore, 0, 0), ReportIgnore);
	EXPECT_EQ(user.refusedCount(), 2u);
}

TEST_F(ReportWindow, QuitEndsTheProcessWithCodeZero)
{
	EXPECT_EXIT(
	    {
		    CScriptedUser::instance().click(ReportQuitButton);
		    bool ignore = false;
		    showReportWindow("t", "", "s", "b", true, 2, true, 1, true, &ignore);
		    std::exit(3);
	    },
	    testing::ExitedWithCode(0), "");
}

TEST_F(ReportWindow, QuitWithoutEndingAnswersQuit)
{
	CScriptedUser::instance().click(ReportQuitButton);
	bool ignore = false;
	EXPECT_EQ(showReportWindow("t", "", "s", "b", false, 2, true, 2, true, &ignore), ReportQuit);
}

TEST(ReportBody, BareLineFeedsGetACarriageReturn)
{
	const struct
	{
		const char *body;
		const char *shown;
	} cases[] = {
	    {"a\nb", "a\r\nb"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"\nfirst", "\nfirst"}, {"x\n\n", "x\r\n\r\n"}, {"", ""},
	};
	for (const auto &[body, shown] : cases)
		EXPECT_EQ(toReportBody(body), shown) << body;
}

namespace
{

int Evaluations = 0;
bool countedFalse()
{
	++Evaluations;
	return false;
}

} // namespace

TEST_F(ReportWindow, DontDisplayAgainSilencesOneAssertionSite)
{
	createDebugLoggers();
	if (!DefaultMsgBoxDisplayer)
	{
		// Only a debugger keeps the window away: failed reports then break into it instead.
		EXPECT_TRUE(IsDebuggerPresent());
		return;
	}
	KVTEST::expectAssertions(2);
	CReportsShown shown;
	CScriptedUser &user = CScriptedUser::instance();
	user.check(ReportIgnoreCheckbox, 1);
	user.click(ReportIgnoreButton);
	Evaluations = 0;
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	for (int round = 0; round < 3; ++round)
		kvassert(countedFalse());
	EXPECT_EQ(Evaluations, 1);
	// Another site still reports; nobody answers it, so it is printed and ignored.
	kvassert(countedFalse());
	EXPECT_EQ(Evaluations, 2);
	testing::internal::GetCapturedStdout();
	const std::string printed = testing::internal::GetCapturedStderr();
	EXPECT_NE(printed.find("A failed assertion occurs\nDate: "), std::string::npos) << printed;
	EXPECT_EQ(user.refusedCount(), 0u);
}

TEST_F(ReportWindow, DebugOnAnErrorAsksForABreak)
{
	createDebugLoggers();
	if (!DefaultMsgBoxDisplayer)
	{
		// Only a debugger keeps the window away: failed reports then break into it instead.
		EXPECT_TRUE(IsDebuggerPresent());
		return;
	}
	CReportsShown shown;
	CScriptedUser::instance().click(ReportDebugButton);
	testing::internal::CaptureStdout();
	kverror("broken %d", 1);
	testing::internal::GetCapturedStdout();
	// With no debugger attached the break itself does nothing, and the caller goes on.
	EXPECT_TRUE(NeedDebugBreak);
	NeedDebugBreak = false;
}
