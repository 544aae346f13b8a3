#include "clipboard_text.h"
#include "recording_displayer.h"
#include "scratch_dir.h"
#include "tests/support/assertion_check.h"
#include "traced_child.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"

#include "platform/windows/debugger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace KVMISC;
using KVTEST::clipboardText;
using KVTEST::CRecordingDisplayer;

namespace
{

bool endsWith(const std::string &text, const std::string &end)
{
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string logFileText()
{
	std::ifstream file("log.log", std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

// Every line of a channel, kept for the whole program: channels live as long as the process.
CRecordingDisplayer &recorderOf(CLogger *&log, bool bypass)
{
	static CRecordingDisplayer recorders[2][5];
	createDebugLoggers();
	CLogger *channels[] = {ErrorLog, WarningLog, InfoLog, DebugLog, AssertLog};
	for (int i = 0; i < 5; ++i)
	{
		if (channels[i] == log)
		{
			CRecordingDisplayer &recorder = recorders[bypass][i];
			static bool attached[2][5] = {};
			if (!attached[bypass][i])
			{
				log->addDisplayer(&recorder, bypass);
				attached[bypass][i] = true;
			}
			recorder.Lines.clear();
			return recorder;
		}
	}
	throw std::logic_error("not a channel");
}

} // namespace

// Exported and kept out of line, so that the report's call stack has a frame of its own to name.
__attribute__((noinline)) void reportingTestCallerOfAFailedAssertion(int value)
{
	kvassert(value == 3);
	// An assertion reports and carries on.
	std::printf("carried on after the assertion\n");
}

TEST(Debug, FailedAssertionNamesItsCallerInTheLogFileAndCarriesOn)
{
	KVTEST::expectAssertions(1);
	testing::internal::CaptureStdout();
	reportingTestCallerOfAFailedAssertion(2);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("carried on after the assertion"), std::string::npos);

	// The file is appended to from run to run: the last call stack is this one.
	const std::string log = logFileText();
	const std::size_t stack = log.rfind("\nCallstack:\n");
	ASSERT_NE(stack, std::string::npos) << log;
	const std::string before = log.substr(0, stack);
	const std::string line = before.substr(before.rfind('\n', before.size() - 2) + 1);
	EXPECT_NE(line.find(" AST"), std::string::npos) << line;
	EXPECT_NE(line.find(" debug_test.cpp "), std::string::npos) << line;
	EXPECT_NE(line.find(" : \"value == 3\" \n"), std::string::npos) << line;
	EXPECT_NE(log.find("reportingTestCallerOfAFailedAssertion(int) + ", stack), std::string::npos) << log.substr(stack);
	EXPECT_NE(log.find("Log with no filter:\n", stack), std::string::npos);
}

TEST(Debug, AWarningReachesTheLogFileAndTheStandardOutput)
{
	testing::internal::CaptureStdout();
	kvwarning("warning number %d", 7);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("WRN"), std::string::npos);
	EXPECT_NE(out.find(" debug_test.cpp "), std::string::npos);
	EXPECT_NE(out.find(" : warning number 7\n"), std::string::npos) << out;
	const std::string log = logFileText();
	EXPECT_NE(log.find("\nLog Starting ["), std::string::npos);
	EXPECT_NE(log.find(" : warning number 7\n"), std::string::npos);
	for (CLogger *channel : {ErrorLog, WarningLog, InfoLog, DebugLog, AssertLog})
		EXPECT_NE(channel, nullptr);
	EXPECT_NE(DefaultStdDisplayer, nullptr);
	EXPECT_NE(DefaultFileDisplayer, nullptr);
	EXPECT_NE(DefaultMemDisplayer, nullptr);
}

TEST(Debug, DebugLinesOnlyReachTheMemoryRing)
{
	const std::size_t fileBefore = logFileText().size();
	testing::internal::CaptureStdout();
	kvdebug("only in memory %s", "here");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	std::string ring;
	DefaultMemDisplayer->writeToString(ring);
	EXPECT_NE(ring.find(" DBG"), std::string::npos);
	EXPECT_NE(ring.find(" : only in memory here\n"), std::string::npos);
	EXPECT_EQ(logFileText().size(), fileBefore);
}

TEST(Debug, AHoldingAssertionWritesNothing)
{
	CRecordingDisplayer &asserts = recorderOf(AssertLog, true);
	kvassert(1 + 1 == 2);
	kvassertMessage(true, "never %d", 1);
	EXPECT_TRUE(asserts.Lines.empty());
}

TEST(Debug, TheFormsOfAssertionAndStopLines)
{
	KVTEST::expectAssertions(6);
	CRecordingDisplayer &asserts = recorderOf(AssertLog, true);
	const int value = 5;
	kvassert(value == 4);
	kvassertMessage(value < 0, "value %d", value);
	kvstop;
	kvstopMessage("abc");
	// The forms that give their text name the condition by it, not by its source.
	kvassertAs(value == 4, "value==4");
	kvassertMessageAs(value < 0, "value<0", "value %d", value);
	EXPECT_EQ(asserts.texts(), (std::vector<std::string>{"\"value == 4\" \n", "\"value < 0\" value 5\n", "STOP\n",
	                                                     "STOPabc\n", "\"value==4\" \n", "\"value<0\" value 5\n"}));
	for (const auto &line : asserts.Lines)
	{
		EXPECT_EQ(line.Header.LogType, LogAssert);
		EXPECT_STREQ(line.Header.FileName, __FILE__);
	}
}

TEST(Debug, AnErrorReturnsToItsCallerWithTheCallStack)
{
	CRecordingDisplayer &all = recorderOf(ErrorLog, true);
	CRecordingDisplayer &filtered = recorderOf(ErrorLog, false);
	testing::internal::CaptureStdout();
	kverror("cannot open %s", "a.shape");
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_EQ(all.Lines.size(), 1u);
	EXPECT_EQ(all.Lines[0].Text, "cannot open a.shape\n");
	EXPECT_EQ(all.Lines[0].Header.LogType, LogError);
	EXPECT_TRUE(all.Lines[0].Header.CallStack.empty());
	ASSERT_EQ(filtered.Lines.size(), 1u);
	EXPECT_NE(filtered.Lines[0].Header.CallStack.find("\nCallstack:\n"), std::string::npos);
	EXPECT_NE(out.find("ERR"), std::string::npos);
	EXPECT_FALSE(NeedDebugBreak);
}

TEST(Debug, StartUpRunsOnce)
{
	CRecordingDisplayer &warnings = recorderOf(WarningLog, true);
	CLogger *before = InfoLog;
	createDebugLoggers("elsewhere/", false);
	EXPECT_EQ(InfoLog, before);
	initDebug2(true);
	EXPECT_EQ(warnings.texts(), std::vector<std::string>{"KVMISC::initDebug2() already called\n"});
}

TEST(Debug, OnlyErrorsAndAssertionsReachTheReportDisplayer)
{
	createDebugLoggers();
	if (!DefaultMsgBoxDisplayer)
	{
		// Only a debugger keeps the report displayer away.
		EXPECT_TRUE(IsDebuggerPresent());
		return;
	}
	KVTEST::expectAssertions(1);
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	// The report displayer copies each line it gets to the clipboard, in its own form.
	const int errorLine = __LINE__ + 1;
	kverror("first %s", "error");
	const std::string afterError = clipboardText();
	kvinfo("an info line");
	kvwarning("a warning line");
	kvdebug("a debug line");
	const std::string afterOthers = clipboardText();
	const int assertLine = __LINE__ + 1;
	kvassert(errorLine == assertLine);
	const std::string afterAssert = clipboardText();
	testing::internal::GetCapturedStdout();
	testing::internal::GetCapturedStderr();

	// Date, type, process, file and line, then ": " and the text.
	EXPECT_NE(afterError.find(" ERR "), std::string::npos) << afterError;
	EXPECT_TRUE(endsWith(afterError, " debug_test.cpp " + std::to_string(errorLine) + ": first error\n")) << afterError;
	EXPECT_EQ(afterOthers, afterError);
	EXPECT_NE(afterAssert.find(" AST "), std::string::npos) << afterAssert;
	EXPECT_TRUE(
	    endsWith(afterAssert, " debug_test.cpp " + std::to_string(assertLine) + ": \"errorLine == assertLine\" \n"))
	    << afterAssert;
}

TEST(Debug, WithADebuggerFromTheStartFailuresBreakAndNoReportIsShown)
{
	// The child starts afresh, so that its first log call finds the debugger, in a folder of its own for its log.
	const std::string folder = KVTEST::scratchDir();
	const KVTEST::CTracedRun run = KVTEST::runTraced(
	    [&]
	    {
		    if (chdir(folder.c_str()) != 0)
			    _exit(126);
		    unsetenv("KIV_IGNORE_ASSERT");
		    // The leak check at exit cannot run under a tracer.
		    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
		    execl(KIV_TRACED_START, "kivtest_traced_start", static_cast<char *>(nullptr));
		    _exit(127);
	    });
	ASSERT_TRUE(run.Traced) << "processes cannot be traced here";
	EXPECT_EQ(run.ExitCode, 0) << run.Output;
	// One trap for the start of the program, then one for the assertion and one for the error.
	EXPECT_EQ(run.Traps, 3) << run.Output;
	EXPECT_NE(run.Output.find(" : \"1 + 1 == 3\" \n"), std::string::npos) << run.Output;
	EXPECT_NE(run.Output.find(" : an error under the debugger\n"), std::string::npos) << run.Output;
	EXPECT_EQ(run.Output.find("A failed assertion occurs"), std::string::npos) << run.Output;
	EXPECT_EQ(run.Output.find("nobody at the screen"), std::string::npos) << run.Output;
}
