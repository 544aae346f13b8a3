/*
 * Feeds CLogger channels from one or more threads and inspects the text and header of the lines
 * that reach recording displayers. Pieces given to displayText are held back until a newline or
 * displayLine ends the line, and the header is that of the first piece. Setting a source position
 * also locks the channel until that thread finishes a line, so the two calls belong together. A
 * finished line goes to the displayers behind the filters and to those added with true, which
 * bypass them; raw lines take a different route.
 */
#include "recording_displayer.h"
#include "tests/support/assertion_check.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/log.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using namespace KVMISC;
using KVTEST::CRecordingDisplayer;

TEST(LogType, NamesAndUndefinedValues)
{
	const struct
	{
		// A plain integer, so that values outside the enumeration can be cast too; -1 and 8 lie
		// just beyond the two ends of the names.
		sint32 type;
		const char *shortName;
		const char *longName;
	} cases[] = {
	    {0, "", ""},
	    {1, "ERR", "Error"},
	    {2, "WRN", "Warning"},
	    {3, "INF", "Information"},
	    {4, "DBG", "Debug"},
	    {5, "STT", "Statistic"},
	    {6, "AST", "Assert"},
	    {7, "UKN", "Unknown"},
	    {8, "<NotDefined>", "<NotDefined>"},
	    {-1, "<NotDefined>", "<NotDefined>"},
	};
	for (const auto &[type, shortName, longName] : cases)
	{
		EXPECT_STREQ(logTypeToString(LogType(type)), shortName) << type;
		EXPECT_STREQ(logTypeToString(LogType(type), true), longName) << type;
	}
	EXPECT_STREQ(logTypeReportMessage(LogError), "A fatal error occurs. The program must quit");
	EXPECT_STREQ(logTypeReportMessage(LogAssert), "A failed assertion occurs");
	EXPECT_STREQ(logTypeReportMessage(LogWarning), "");
}

TEST(Logger, LinesAreCutTo255CharactersAndEndWithANewline)
{
	// A line holds 255 characters with its newline. 254 fit beside it, and from 255 on the text is
	// cut, not the newline.
	const struct
	{
		std::size_t length;
		std::string line;
	} cases[] = {
	    {0, "\n"},
	    {10, std::string(10, 'x') + "\n"},
	    {254, std::string(254, 'x') + "\n"},
	    {255, std::string(254, 'x') + "\n"},
	    {300, std::string(254, 'x') + "\n"},
	};
	for (const auto &[length, line] : cases)
	{
		CLogger log(LogInfo);
		CRecordingDisplayer out;
		log.addDisplayer(&out);
		log.displayLine("%s", std::string(length, 'x').c_str());
		ASSERT_EQ(out.Lines.size(), 1u) << length;
		EXPECT_EQ(out.Lines[0].Text, line) << length;
	}
}

TEST(Logger, PiecesMakeOneLineWithTheHeaderOfTheFirst)
{
	CLogger log(LogWarning);
	CRecordingDisplayer out;
	log.addDisplayer(&out);
	log.setSourcePosition(12, "first.cpp");
	log.displayText("abc");
	EXPECT_TRUE(out.Lines.empty());
	log.displayLine("def");
	ASSERT_EQ(out.Lines.size(), 1u);
	// A copy, since later lines make the vector grow and can move its elements.
	const CLogHeader header = out.Lines[0].Header;
	EXPECT_EQ(out.Lines[0].Text, "abcdef\n");
	EXPECT_EQ(header.LogType, LogWarning);
	EXPECT_EQ(header.Line, 12);
	EXPECT_STREQ(header.FileName, "first.cpp");
	EXPECT_EQ(header.ThreadId, CLogger::getThreadId());
	EXPECT_NE(header.Date, 0);
	EXPECT_FALSE(header.ProcessName.empty());

	// The line released the channel: another thread can write a line of its own.
	std::thread other(
	    [&]
	    {
		    log.setSourcePosition(40, "other.cpp");
		    log.displayLine("ghi");
	    });
	// Had the first line kept the channel locked, the other thread would block and this join would
	// not return.
	other.join();
	ASSERT_EQ(out.Lines.size(), 2u);
	EXPECT_EQ(out.Lines[1].Header.Line, 40);
	EXPECT_NE(out.Lines[1].Header.ThreadId, header.ThreadId);

	// And the position went with the line.
	log.displayLine("jkl");
	EXPECT_EQ(out.Lines[2].Header.Line, -1);
	EXPECT_EQ(out.Lines[2].Header.FileName, nullptr);
}

TEST(Logger, ALineWithoutAPositionLeavesAnotherThreadsLockAlone)
{
	// Shared with the threads, so that one left blocked by a fault does not outlive what it uses.
	struct CChannel
	{
		CLogger Log{LogInfo};
		CRecordingDisplayer Out;
	};
	const auto channel = std::make_shared<CChannel>();
	CLogger &log = channel->Log;
	const std::vector<CRecordingDisplayer::CLine> &lines = channel->Out.Lines;
	log.addDisplayer(&channel->Out);
	// The promises fix the order: the holder takes its position before the unpositioned line is
	// written and finishes its own line after it.
	std::promise<void> positionTaken, unpositionedLineDone;
	std::thread holder(
	    [&]
	    {
		    log.setSourcePosition(7, "holder.cpp");
		    positionTaken.set_value();
		    unpositionedLineDone.get_future().wait();
		    log.displayLine("held");
	    });
	positionTaken.get_future().wait();
	// This thread does not own the lock, so its line must neither wait for it nor release it.
	// Waiting would deadlock, because the holder goes on only after the set_value below.
	log.displayLine("unpositioned");
	unpositionedLineDone.set_value();
	holder.join();
	ASSERT_EQ(lines.size(), 2u);
	// The holder's line keeps the position it took.
	EXPECT_EQ(lines[1].Text, "held\n");
	EXPECT_EQ(lines[1].Header.Line, 7);

	// And the holder's line released the channel: a third thread takes it at once.
	auto third = std::make_shared<std::promise<void>>();
	std::future<void> thirdDone = third->get_future();
	// Detached, so that a lock left behind fails the five-second wait instead of hanging a join.
	// The thread shares ownership of the channel and the promise and can outlive the test.
	std::thread(
	    [channel, third]
	    {
		    channel->Log.setSourcePosition(9, "third.cpp");
		    channel->Log.displayLine("third");
		    third->set_value();
	    })
	    .detach();
	ASSERT_EQ(thirdDone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_EQ(lines.at(2).Header.Line, 9);
}

TEST(Logger, APieceFinishedOnAnotherChannelKeepsItsHeader)
{
	CLogger first(LogInfo), second(LogWarning);
	CRecordingDisplayer firstOut, secondOut;
	first.addDisplayer(&firstOut);
	second.addDisplayer(&secondOut);
	first.displayText("from info, ");
	// Text held back is not tied to its channel: the second channel completes the line and shows
	// it to its own displayers, under the first one's header.
	second.displayLine("ended on warning");
	EXPECT_TRUE(firstOut.Lines.empty());
	ASSERT_EQ(secondOut.Lines.size(), 1u);
	EXPECT_EQ(secondOut.Lines[0].Text, "from info, ended on warning\n");
	EXPECT_EQ(secondOut.Lines[0].Header.LogType, LogInfo);

	// The call stack follows the kind of the line, not of the channel that ends it.
	CLogger errors(LogError), info(LogInfo);
	CRecordingDisplayer infoOut;
	info.addDisplayer(&infoOut);
	errors.addDisplayer(&infoOut);
	errors.displayText("from error, ");
	info.displayLine("ended on info");
	// A fresh line takes the kind of its own channel again, so neither the error type nor the call
	// stack carries over.
	info.displayLine("plain info");
	ASSERT_EQ(infoOut.Lines.size(), 2u);
	EXPECT_EQ(infoOut.Lines[0].Header.LogType, LogError);
	EXPECT_NE(infoOut.Lines[0].Header.CallStack.find("\nCallstack:\n"), std::string::npos);
	EXPECT_EQ(infoOut.Lines[1].Header.CallStack, "");
}

TEST(Logger, ANewlineAnywhereInTheTextEndsTheLine)
{
	CLogger log(LogInfo);
	CRecordingDisplayer out;
	log.addDisplayer(&out);
	// The whole text goes out as one line: it is not split at the newline, and "second" is not
	// held back for later.
	log.displayText("first\nsecond");
	ASSERT_EQ(out.Lines.size(), 1u);
	EXPECT_EQ(out.Lines[0].Text, "first\nsecond");
	log.displayText("pending ");
	log.displayText("a\nb");
	EXPECT_EQ(out.Lines.at(1).Text, "pending a\nb");
	// A raw line is cut like any other, and gets no newline.
	log.displayRawUnfiltered("%s", std::string(300, 'r').c_str());
	// All 255 characters are text here, since no room is needed for a newline.
	EXPECT_EQ(out.Lines.at(2).Text, std::string(255, 'r'));
}

TEST(Logger, PositiveAndNegativeFilters)
{
	CLogger log(LogInfo);
	CRecordingDisplayer filtered, all;
	log.addDisplayer(&filtered);
	log.addDisplayer(&all, true);
	// Sends a real line and judges by whether the filtered displayer's count grew. Each call also
	// adds a line to the bypass displayer, which the totals at the end rely on.
	auto passes = [&](const char *text)
	{
		const std::size_t before = filtered.Lines.size();
		log.displayLine("%s", text);
		return filtered.Lines.size() > before;
	};

	EXPECT_TRUE(passes("anything"));
	log.addPositiveFilter("mesh");
	log.addPositiveFilter("bank");
	// Positive filters are alternatives: matching one of them is enough.
	EXPECT_TRUE(passes("bank"));
	EXPECT_FALSE(passes("zone"));
	log.addNegativeFilter("ban");
	// A negative match overrides a positive one, and filters match parts of a text: "bank"
	// contains "ban".
	EXPECT_FALSE(passes("bank"));
	EXPECT_TRUE(passes("mesh"));
	log.removeFilter("ban");
	EXPECT_TRUE(passes("bank"));
	log.addNegativeFilter("x");
	// Without an argument both lists are emptied; "zone x" would fail on either the positive
	// filters or the "x" left behind.
	log.removeFilter();
	EXPECT_TRUE(passes("zone x"));
	log.addPositiveFilter("mesh");
	log.addNegativeFilter("x");
	log.resetFilters();
	EXPECT_TRUE(passes("zone x"));
	// The bypass displayer saw every line, filtered or not.
	EXPECT_EQ(all.Lines.size(), 8u);
	// Of the eight lines, "zone" and the second "bank" were held back.
	EXPECT_EQ(filtered.Lines.size(), 6u);
}

TEST(Logger, FilterMatchingIsCaseSensitive)
{
	CLogger log(LogInfo);
	log.addPositiveFilter("Mesh");
	EXPECT_TRUE(log.passesFilters("a Mesh here"));
	EXPECT_FALSE(log.passesFilters("a mesh here"));
}

TEST(Logger, DisplayFilterListsBothLists)
{
	CLogger log(LogInfo), out(LogInfo);
	CRecordingDisplayer shown;
	out.addDisplayer(&shown);
	log.addPositiveFilter("a");
	// A repeated filter is kept and listed twice.
	log.addPositiveFilter("a");
	log.addNegativeFilter("b");
	// The list is written to the channel passed in; the channel being described needs no
	// displayer.
	log.displayFilter(out);
	EXPECT_EQ(shown.texts(),
	          (std::vector<std::string>{"Positive Filter(s):\n", "'a'\n", "'a'\n", "Negative Filter(s):\n", "'b'\n"}));
}

TEST(Logger, OnlyFilteredDisplayersOfAssertLinesSeeTheCallStack)
{
	CLogger log(LogAssert);
	CRecordingDisplayer filtered, all;
	log.addDisplayer(&filtered);
	log.addDisplayer(&all, true);
	log.displayLine("broken");
	ASSERT_EQ(all.Lines.size(), 1u);
	ASSERT_EQ(filtered.Lines.size(), 1u);
	EXPECT_EQ(all.Lines[0].Header.CallStack, "");
	// Only the heading is looked for, because the frames below it depend on the build.
	EXPECT_NE(filtered.Lines[0].Header.CallStack.find("\nCallstack:\n"), std::string::npos);
	// Warnings carry none.
	CLogger warnings(LogWarning);
	warnings.addDisplayer(&filtered);
	warnings.displayLine("minor");
	EXPECT_EQ(filtered.Lines.back().Header.CallStack, "");
}

TEST(Logger, RawLinesGoToFilteredDisplayersAsTheyStand)
{
	CLogger log(LogInfo);
	CRecordingDisplayer filtered, all;
	log.addDisplayer(&filtered);
	log.addDisplayer(&all, true);
	// No text here contains this filter, so what the filtered displayer receives has gone round
	// the filters.
	log.addPositiveFilter("never");
	log.displayText("pending ");
	log.displayRawUnfiltered("raw %d", 1);
	ASSERT_EQ(filtered.Lines.size(), 1u);
	// Raw lines turn the usual roles about: the displayer added to bypass the filters gets
	// nothing.
	EXPECT_TRUE(all.Lines.empty());
	EXPECT_EQ(filtered.Lines[0].Text, "raw 1");
	EXPECT_EQ(filtered.Lines[0].Header.LogType, LogNone);
	EXPECT_EQ(filtered.Lines[0].Header.Line, -1);
	// The pending line is untouched.
	log.displayLine("end");
	// The finished line fails the filter, so only the bypass displayer has it.
	EXPECT_EQ(all.Lines.at(0).Text, "pending end\n");
}

TEST(Logger, AChannelWithoutDisplayersIgnoresEverything)
{
	CLogger log(LogInfo);
	EXPECT_TRUE(log.noDisplayer());
	log.setSourcePosition(5, "ignored.cpp");
	log.displayText("lost ");
	log.displayLine("lost");
	log.displayRawUnfiltered("lost");
	CRecordingDisplayer out;
	log.addDisplayer(&out);
	log.displayLine("kept");
	ASSERT_EQ(out.Lines.size(), 1u);
	EXPECT_EQ(out.Lines[0].Text, "kept\n");
	EXPECT_EQ(out.Lines[0].Header.Line, -1);
}

TEST(Logger, ClearingThePositionOfAChannelWithoutDisplayersAsserts)
{
	KVTEST::expectAssertions(1);
	// Static, because the global assert channel keeps the pointer after the test has ended.
	static CRecordingDisplayer asserts;
	createDebugLoggers();
	AssertLog->addDisplayer(&asserts, true);
	CLogger log(LogInfo);
	log.clearSourcePosition();
	ASSERT_FALSE(asserts.Lines.empty());
	EXPECT_EQ(asserts.Lines.back().Text, "\"!noDisplayer()\" \n");
}

TEST(Logger, RefusesNullAndDuplicateDisplayersWithAWarning)
{
	createDebugLoggers();
	static CRecordingDisplayer warnings;
	WarningLog->addDisplayer(&warnings, true);
	warnings.Lines.clear();

	CLogger log(LogInfo);
	CRecordingDisplayer out;
	log.addDisplayer(nullptr);
	log.addDisplayer(&out);
	log.addDisplayer(&out);
	log.addDisplayer(&out, true);
	// Four additions give two warnings, for the null pointer and for the repeat within one list;
	// duplicates are looked for in each list separately.
	EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"Trying to add a NULL displayer\n",
	                                                      "Couldn't add the displayer, it was already added\n"}));
	// One displayer may sit in both lists, and then sees the line twice.
	log.displayLine("twice");
	EXPECT_EQ(out.Lines.size(), 2u);
}
