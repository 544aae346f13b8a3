#include "recording_displayer.h"
#include "tests/support/assertion_check.h"

#include "kiv/misc/command.h"
#include "kiv/misc/debug.h"

#include <gtest/gtest.h>

using namespace KVMISC;
using KVTEST::CRecordingDisplayer;

namespace
{

// A channel of the test's own, to read what a command writes.
struct CCommandOutput
{
	CLogger Log{LogInfo};
	CRecordingDisplayer Shown;
	CCommandOutput() { Log.addDisplayer(&Shown); }
};

bool run(const char *name, std::vector<std::string> args, CLogger &log)
{
	ICommand *command = ICommand::findCommand(name);
	if (!command)
		throw std::logic_error(std::string("no command ") + name);
	return command->execute(args, log);
}

std::string filtersOf(CLogger &channel)
{
	CCommandOutput out;
	channel.displayFilter(out.Log);
	std::string text;
	for (const std::string &line : out.Shown.texts())
		text += line;
	return text;
}

} // namespace

TEST(Command, HelpListsTheSeventeenCommandsInNameOrder)
{
	CCommandOutput out;
	EXPECT_TRUE(run("help", {}, out.Log));
	const std::vector<std::string> expected = {
	    "addNegativeFilterDebug: add a negative filter on DebugLog\n",
	    "addNegativeFilterInfo: add a negative filter on InfoLog\n",
	    "addNegativeFilterWarning: add a negative filter on WarningLog\n",
	    "addPositiveFilterDebug: add a positive filter on DebugLog\n",
	    "addPositiveFilterInfo: add a positive filter on InfoLog\n",
	    "addPositiveFilterWarning: add a positive filter on WarningLog\n",
	    "assert         : generate a failed assert\n",
	    "displayFilterDebug: display filter on DebugLog\n",
	    "displayFilterInfo: display filter on InfoLog\n",
	    "displayFilterWarning: display filter on WarningLog\n",
	    "displayMemlog  : displays the last N line of the log in memory\n",
	    "help           : display help on a specific variable/commands or on all variables and commands\n",
	    "removeFilterDebug: remove a filter on DebugLog\n",
	    "removeFilterInfo: remove a filter on InfoLog\n",
	    "removeFilterWarning: remove a filter on WarningLog\n",
	    "resetFilters   : disable all filters on Kiv loggers\n",
	    "stop           : generate a stop\n",
	};
	EXPECT_EQ(out.Shown.texts(), expected);
}

TEST(Command, HelpOnOneCommand)
{
	CCommandOutput out;
	EXPECT_TRUE(run("help", {"stop"}, out.Log));
	EXPECT_TRUE(run("help", {"resetFilters"}, out.Log));
	EXPECT_TRUE(run("help", {"nothing"}, out.Log));
	EXPECT_FALSE(run("help", {"a", "b"}, out.Log));
	EXPECT_EQ(out.Shown.texts(),
	          (std::vector<std::string>{"generate a stop\n", "usage: stop \n", "disable all filters on Kiv loggers\n",
	                                    "usage: resetFilters [debug|info|warning|error|assert]\n",
	                                    "command 'nothing' not found\n"}));
}

TEST(Command, FilterCommandsEditTheirChannel)
{
	CCommandOutput out;
	createDebugLoggers();
	EXPECT_TRUE(run("addPositiveFilterWarning", {"mesh"}, out.Log));
	EXPECT_TRUE(run("addNegativeFilterWarning", {"bank"}, out.Log));
	EXPECT_FALSE(run("addPositiveFilterWarning", {}, out.Log));
	EXPECT_FALSE(run("addNegativeFilterWarning", {"a", "b"}, out.Log));
	EXPECT_EQ(filtersOf(*WarningLog), "Positive Filter(s):\n'mesh'\nNegative Filter(s):\n'bank'\n");
	EXPECT_TRUE(run("displayFilterWarning", {}, out.Log));
	EXPECT_FALSE(run("displayFilterWarning", {"x"}, out.Log));
	EXPECT_EQ(out.Shown.Lines.size(), 4u);

	EXPECT_TRUE(run("removeFilterWarning", {"bank"}, out.Log));
	EXPECT_EQ(filtersOf(*WarningLog), "Positive Filter(s):\n'mesh'\nNegative Filter(s):\n");
	EXPECT_TRUE(run("removeFilterWarning", {}, out.Log));
	EXPECT_FALSE(run("removeFilterWarning", {"a", "b"}, out.Log));
	EXPECT_EQ(filtersOf(*WarningLog), "Positive Filter(s):\nNegative Filter(s):\n");

	EXPECT_TRUE(run("addPositiveFilterDebug", {"d"}, out.Log));
	EXPECT_TRUE(run("addNegativeFilterInfo", {"i"}, out.Log));
	EXPECT_TRUE(run("resetFilters", {"all"}, out.Log)) << "an unknown channel changes nothing";
	EXPECT_EQ(filtersOf(*DebugLog), "Positive Filter(s):\n'd'\nNegative Filter(s):\n");
	EXPECT_TRUE(run("resetFilters", {"debug"}, out.Log));
	EXPECT_EQ(filtersOf(*DebugLog), "Positive Filter(s):\nNegative Filter(s):\n");
	EXPECT_EQ(filtersOf(*InfoLog), "Positive Filter(s):\nNegative Filter(s):\n'i'\n");
	EXPECT_FALSE(run("resetFilters", {"info", "debug"}, out.Log));
	EXPECT_TRUE(run("resetFilters", {}, out.Log));
	EXPECT_EQ(filtersOf(*InfoLog), "Positive Filter(s):\nNegative Filter(s):\n");
}

TEST(Command, DisplayFilterInfoWritesOnTheChannelNamedByItsLetter)
{
	CCommandOutput out;
	createDebugLoggers();
	static CRecordingDisplayer warnings;
	static bool attached = false;
	if (!attached)
		WarningLog->addDisplayer(&warnings, true);
	attached = true;
	warnings.Lines.clear();

	EXPECT_TRUE(run("addPositiveFilterInfo", {"x"}, out.Log));
	EXPECT_TRUE(run("displayFilterInfo", {"w"}, out.Log));
	EXPECT_FALSE(run("displayFilterInfo", {"W"}, out.Log));
	EXPECT_FALSE(run("displayFilterInfo", {"w", "i"}, out.Log));
	EXPECT_TRUE(run("displayFilterInfo", {}, out.Log));
	EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"Positive Filter(s):\n", "'x'\n", "Negative Filter(s):\n"}));
	EXPECT_EQ(warnings.Lines[0].Header.LogType, LogWarning);
	EXPECT_EQ(out.Shown.Lines.size(), 3u);
	EXPECT_TRUE(run("removeFilterInfo", {}, out.Log));
}

TEST(Command, AssertAndStopCommandsReportAndCarryOn)
{
	KVTEST::expectAssertions(2);
	CCommandOutput out;
	createDebugLoggers();
	static CRecordingDisplayer asserts;
	static bool attached = false;
	if (!attached)
		AssertLog->addDisplayer(&asserts, true);
	attached = true;
	asserts.Lines.clear();
	EXPECT_TRUE(run("assert", {}, out.Log));
	EXPECT_TRUE(run("stop", {}, out.Log));
	EXPECT_FALSE(run("assert", {"x"}, out.Log));
	EXPECT_FALSE(run("stop", {"x"}, out.Log));
	EXPECT_EQ(asserts.texts(), (std::vector<std::string>{"\"false\" Assert generated by the assert command\n",
	                                                     "STOPStop generated by the stop command\n"}));
}

TEST(Command, DisplayMemlogPrintsTheRingAndTheCallStack)
{
	CCommandOutput out;
	kvinfo("a line for the ring");
	EXPECT_TRUE(run("displayMemlog", {"10"}, out.Log));
	EXPECT_FALSE(run("displayMemlog", {"1", "2"}, out.Log));
	const std::vector<std::string> lines = out.Shown.texts();
	ASSERT_GE(lines.size(), 10u);
	EXPECT_EQ(lines[1], "----------------------------------------- display MemDisplayer history -------\n");
	EXPECT_EQ(lines.back(), "------------------------------------------------------------------------------\n");
	EXPECT_EQ(lines[lines.size() - 2],
	          "----------------------------------------- end of MemDisplayer display --------\n");
	std::string all;
	for (const std::string &line : lines)
		all += line;
	EXPECT_NE(all.find(" : a line for the ring\n"), std::string::npos);
	EXPECT_NE(all.find("display MemDisplayer callstack"), std::string::npos);
	// The walk names the frames above the dump, this test among them.
	EXPECT_NE(all.find("   "), std::string::npos);
	EXPECT_NE(all.find("Command_DisplayMemlogPrintsTheRingAndTheCallStack_Test::TestBody()"), std::string::npos) << all;
}

namespace
{

class CSecondHelp : public ICommand
{
public:
	CSecondHelp() : ICommand("help", "another help", "") {}
	bool execute(const std::vector<std::string> &, CLogger &) override { return true; }
};

} // namespace

TEST(Command, ASecondCommandOfTheSameNameIsRefused)
{
	// The constructor stops once, and so does the destructor, which finds nothing to remove.
	KVTEST::expectAssertions(2);
	ICommand *first = ICommand::findCommand("help");
	{
		CSecondHelp second;
		EXPECT_EQ(second.Kind, 0);
		EXPECT_TRUE(second.Help.empty());
		EXPECT_EQ(ICommand::findCommand("help"), first);
	}
	EXPECT_EQ(ICommand::findCommand("help"), first);
	EXPECT_EQ(ICommand::registeredCommands().size(), 17u);
}
