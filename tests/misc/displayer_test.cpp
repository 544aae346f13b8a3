/*
 * Feeds log headers and messages to the displayers and compares the text that reaches standard
 * output, the debugger, a file, the in-memory ring, the clipboard and the assertion report. Small
 * builders supply the headers, and tests blank or change single fields to show which parts of a
 * line go with them. The file and ring displayers put a starting header before their first line,
 * so tests check it by its fixed beginning or push it out of the ring before comparing.
 */
#include "clipboard_text.h"
#include "recording_displayer.h"
#include "traced_child.h"

#include "kiv/misc/displayer.h"
#include "kiv/misc/exception.h"

#include "kiv/misc/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

using namespace KVMISC;
using KVTEST::clipboardText;

namespace
{

// 2003/05/12 14:03:07, local time.
std::time_t sampleDate()
{
	std::tm local{};
	local.tm_year = 2003 - 1900;
	local.tm_mon = 4;
	local.tm_mday = 12;
	local.tm_hour = 14;
	local.tm_min = 3;
	local.tm_sec = 7;
	// A negative value makes mktime work out whether daylight saving applies, so the hour stays 14
	// in whatever zone the tests run.
	local.tm_isdst = -1;
	return std::mktime(&local);
}

// The folder in FileName matters: the debugger form keeps misc/displayer whole, while the
// standard, file and clipboard forms print just displayer.
CLogHeader sampleWarning()
{
	CLogHeader header;
	header.Date = sampleDate();
	header.LogType = LogWarning;
	header.ProcessName = "editor.exe";
	header.ThreadId = 1234;
	header.FileName = "misc/displayer";
	header.Line = 296;
	return header;
}

// An error from a file stored with Windows separators, with no line, thread or process.
CLogHeader windowsFileNoLine()
{
	CLogHeader header;
	header.LogType = LogError;
	header.FileName = "C:\\src\\misc\\log.cpp";
	return header;
}

std::string readFile(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

std::string stdForm(const CLogHeader &header, const char *text)
{
	CStdDisplayer displayer;
	testing::internal::CaptureStdout();
	displayer.display(header, text);
	return testing::internal::GetCapturedStdout();
}

// A scratch folder of its own for each test that writes files.
class CScratchFolder
{
public:
	explicit CScratchFolder(const char *name) : _Path(std::filesystem::current_path() / name)
	{
		// Clears what an interrupted run may have left, since the folder's name is fixed and must
		// differ between tests.
		std::filesystem::remove_all(_Path);
		std::filesystem::create_directories(_Path);
	}
	~CScratchFolder() { std::filesystem::remove_all(_Path); }
	std::string file(const char *name) const { return (_Path / name).string(); }

private:
	std::filesystem::path _Path;
};

} // namespace

namespace
{

class CFailingDisplayer : public IDisplayer
{
public:
	int Calls = 0;

protected:
	void doDisplay(const CLogHeader &, const char *) override
	{
		// Counted before the throw, so Calls tells that the displayer was reached even though it
		// never finishes.
		++Calls;
		throw Exception();
	}
};

} // namespace

TEST(Displayer, AFailureStaysInsideTheDisplayer)
{
	CLogger log(LogInfo);
	// Shared with the thread below, so that one left blocked by a fault does not outlive it.
	const auto failing = std::make_shared<CFailingDisplayer>();
	KVTEST::CRecordingDisplayer after;
	// The failing displayer goes first, so the line arriving in the second one shows that the
	// logger carried on past the exception.
	log.addDisplayer(failing.get());
	log.addDisplayer(&after);
	EXPECT_NO_THROW(log.displayLine("still shown"));
	EXPECT_EQ(failing->Calls, 1);
	EXPECT_EQ(after.texts(), std::vector<std::string>{"still shown\n"});

	// The failing displayer's lock was left: another thread gets through it at once.
	auto done = std::make_shared<std::promise<void>>();
	std::future<void> finished = done->get_future();
	// Detached rather than joined: if the lock were still held, a join would hang the whole run,
	// while the wait below gives up after five seconds. display must also swallow the exception
	// here, because one leaving a thread's function ends the program.
	std::thread(
	    [failing, done]
	    {
		    failing->display(CLogHeader(), "again\n");
		    done->set_value();
	    })
	    .detach();
	ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	// The promise is set after the call, so a ready future orders the thread's increment before
	// this read and Calls needs no atomic.
	EXPECT_EQ(failing->Calls, 2);
}

TEST(StdDisplayer, FieldOrderOfTheStandardOutput)
{
	// The expected strings give the thread id five columns right after the type: 1234 gets one
	// leading space, while 123456 overflows the width and touches WRN.
	CLogHeader sixDigits = sampleWarning();
	sixDigits.ThreadId = 123456;
	CLogHeader noProcess = sampleWarning();
	noProcess.ProcessName.clear();
	CLogHeader withStack = sampleWarning();
	withStack.CallStack = "\nstack\n";
	// A missing field takes its separator with it, and a header with no fields prints the bare
	// text without the colon.
	const struct
	{
		CLogHeader header;
		const char *printed;
	} cases[] = {
	    {sampleWarning(), "WRN 1234 displayer 296 editor.exe : text\n"},
	    {sixDigits, "WRN123456 displayer 296 editor.exe : text\n"},
	    {noProcess, "WRN 1234 displayer 296 : text\n"},
	    {CLogHeader(), "text\n"},
	    {withStack, "WRN 1234 displayer 296 editor.exe : text\n\nstack\n"},
	    {windowsFileNoLine(), "ERR log.cpp : text\n"},
	};
	for (const auto &[header, printed] : cases)
		EXPECT_EQ(stdForm(header, "text\n"), printed);
}

namespace
{

// What the standard displayer sends to the debugger's output, which is the traced child's error stream.
bool debuggerForm(const CLogHeader &header, const std::string &text, std::string &sent)
{
	const KVTEST::CTracedRun run = KVTEST::runTraced(
	    [&]
	    {
		    // The displayer also writes its standard form, which is sent to /dev/null in the child
		    // so that it does not mix with the test's own output.
		    const int nothing = open("/dev/null", O_WRONLY);
		    dup2(nothing, STDOUT_FILENO);
		    CStdDisplayer displayer;
		    displayer.display(header, text.c_str());
	    });
	sent = run.Output;
	return run.Traced && run.ExitCode == 0;
}

} // namespace

TEST(StdDisplayer, TheDebuggerGetsItsOwnFormInPieces)
{
	CLogHeader noThread;
	noThread.LogType = LogInfo;
	noThread.FileName = "a/b.cpp";
	noThread.Line = 3;
	CLogHeader withStack = sampleWarning();
	withStack.CallStack = "\nstack\n";
	// Sent 1000 characters at a time: every piece arrives.
	CLogHeader longStack = sampleWarning();
	longStack.CallStack = std::string(2500, 'c');
	const std::string prefix = "misc/displayer(296) : WRN 1234: "; // 32 characters
	// Without a thread id the colon after it goes too, hence INFtext. With the 32 character
	// prefix, 2015 characters make 2047 and 2016 make 2048, where the added newline starts. In the
	// last case the text is broken after 2048 of its 2099 x's, and the other 51 follow on a line
	// indented by three tabs, keeping their own newline before the added one.
	const struct
	{
		CLogHeader header;
		std::string text;
		std::string sent;
	} cases[] = {
	    {sampleWarning(), "text\n", prefix + "text\n"},
	    {CLogHeader(), "raw\n", "raw\n"},
	    {noThread, "text\n", "a/b.cpp(3) : INFtext\n"},
	    {withStack, "text\n", prefix + "text\n\nstack\n"},
	    {longStack, "text\n", prefix + "text\n" + std::string(2500, 'c')},
	    // 2047 characters in all go in one piece; from 2048 on, a newline follows the text.
	    {sampleWarning(), std::string(2015, 'x'), prefix + std::string(2015, 'x')},
	    {sampleWarning(), std::string(2016, 'x'), prefix + std::string(2016, 'x') + "\n"},
	    {sampleWarning(), std::string(2099, 'x') + "\n",
	     prefix + std::string(2048, 'x') + "\n\t\t\t" + std::string(51, 'x') + "\n\n"},
	};
	for (const auto &[header, text, expected] : cases)
	{
		std::string sent;
		ASSERT_TRUE(debuggerForm(header, text, sent)) << "processes cannot be traced here";
		EXPECT_EQ(sent, expected) << text.size();
	}
}

TEST(FileDisplayer, WritesTheStartingHeaderOnceThenAppends)
{
	CScratchFolder folder("file_displayer");
	const std::string path = folder.file("log.log");
	{
		std::ofstream earlier(path);
		earlier << "earlier\n";
	}
	CFileDisplayer displayer(path, false);
	displayer.display(sampleWarning(), "text\n");
	CLogHeader raw;
	displayer.display(raw, "raw\n");
	// Read while the displayer still lives, so each line has to reach the file by the end of its
	// display call.
	const std::string text = readFile(path);
	const std::string starting = "earlier\n\nLog Starting [";
	ASSERT_EQ(text.compare(0, starting.size(), starting), 0) << text;
	// The text inside the brackets is skipped rather than compared. Comparing all that follows
	// shows that the second line brought no second starting header.
	const std::string rest = text.substr(text.find("]\n") + 2);
	EXPECT_EQ(rest, "2003/05/12 14:03:07 editor.exe WRN 1234 displayer 296 : text\nraw\n");

	// Erasing the last log empties the file.
	CFileDisplayer fresh(path, true);
	EXPECT_EQ(readFile(path), "");
}

TEST(FileDisplayer, AnEmptyOrUnopenableNameIsReportedAndDropsItsLines)
{
	CScratchFolder folder("file_unopenable");
	const std::string missing = folder.file("no_such_folder/log.log");
	const struct
	{
		std::string name;
		bool reset;
		std::vector<std::string> warnings;
	} cases[] = {
	    {"", false, {"CFileDisplayer::setParam(): Can't create file with empty filename, don't log\n"}},
	    {"", true, {"CFileDisplayer::setParam(): Can't create file with empty filename, don't log\n"}},
	    {missing,
	     true,
	     {"CFileDisplayer::setParam(): Can't open and clear the log file '" + missing + "', don't log\n"}},
	    // Without the reset nothing is opened yet, so nothing is reported.
	    {missing, false, {}},
	};
	for (const auto &[name, reset, warnings] : cases)
	{
		// Fetched before the constructor, which is what reports, and again for each case, because
		// the comparison expects that case's warnings alone.
		KVTEST::CRecordingDisplayer &shown = KVTEST::warningsShown();
		testing::internal::CaptureStdout();
		CFileDisplayer displayer(name, reset);
		displayer.display(sampleWarning(), "dropped\n");
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(shown.texts(), warnings) << name << " " << reset;
	}
	EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(FileDisplayer, MovesAsideALogAboveFiveMillionBytes)
{
	CScratchFolder folder("file_rollover");
	const std::string path = folder.file("log.log");
	const struct
	{
		std::size_t size;
		// A file of exactly the limit stays in place; one byte more moves it to log000.log.
		bool movedAside;
	} cases[] = {{CFileDisplayer::MaxFileSize, false}, {CFileDisplayer::MaxFileSize + 1, true}};
	for (const auto &[size, movedAside] : cases)
	{
		std::filesystem::remove(path);
		std::filesystem::remove(folder.file("log000.log"));
		{
			std::ofstream big(path, std::ios::binary);
			big << std::string(size, 'x');
		}
		CFileDisplayer displayer(path, false);
		displayer.display(CLogHeader(), "next\n");
		EXPECT_EQ(CFile::fileExists(folder.file("log000.log")), movedAside) << size;
		if (movedAside)
		{
			EXPECT_EQ(CFile::getFileSize(folder.file("log000.log")), size);
			EXPECT_LT(CFile::getFileSize(path), 100u);
		}
		else
			EXPECT_GT(CFile::getFileSize(path), size);
	}
}

TEST(MemDisplayer, KeepsTheLast51LinesInTheFileForm)
{
	CMemDisplayer ring;
	ring.display(sampleWarning(), "line 0\n");
	std::string first;
	ring.writeToString(first);
	EXPECT_EQ(first.rfind("\nLog Starting [", 0), 0u) << first;
	EXPECT_NE(first.find("]\n2003/05/12 14:03:07 editor.exe WRN 1234 displayer 296 : line 0\n"), std::string::npos);

	for (int i = 1; i < 60; ++i)
		ring.display(CLogHeader(), ("line " + std::to_string(i) + "\n").c_str());
	std::string kept;
	ring.writeToString(kept);
	std::string expected;
	for (int i = 9; i < 60; ++i)
		expected += "line " + std::to_string(i) + "\n";
	EXPECT_EQ(kept, expected);
}

TEST(MemDisplayer, FieldsThatArePresentMakeTheFileForm)
{
	CLogHeader noDate = sampleWarning();
	noDate.Date = 0;
	CLogHeader sixDigits = noDate;
	sixDigits.ThreadId = 123456;
	CLogHeader threadOnly;
	threadOnly.ThreadId = 1234;
	CLogHeader lineOnly;
	lineOnly.Line = 12;
	const struct
	{
		CLogHeader header;
		const char *kept;
	} cases[] = {
	    {noDate, "editor.exe WRN 1234 displayer 296 : text\n"},
	    {sixDigits, "editor.exe WRN123456 displayer 296 : text\n"},
	    {windowsFileNoLine(), "ERR log.cpp : text\n"},
	    {threadOnly, " 1234 : text\n"},
	    {lineOnly, "12 : text\n"},
	    {CLogHeader(), "text\n"},
	};
	for (const auto &[header, kept] : cases)
	{
		// A ring of one line: the first line, which carries the starting header, slides out.
		CMemDisplayer ring;
		// The ring keeps one line more than the number given: 0 keeps one here, and 1 and 2 keep
		// two and three in the tests below.
		ring.setMaxStrings(0);
		ring.display(CLogHeader(), "first\n");
		ring.display(header, "text\n");
		std::string text;
		ring.writeToString(text);
		EXPECT_EQ(text, kept);
	}
}

TEST(MemDisplayer, TheDumpGoesRawToTheFilteredDisplayersAndCutsEachLineAt255)
{
	CMemDisplayer ring;
	ring.setMaxStrings(1);
	// With its newline the line has 301 characters; the cut at 255 takes the newline away too, so
	// the dump shows it without one.
	const std::string longLine = std::string(300, 'a') + "\n";
	for (const std::string &line : {std::string("first\n"), std::string("short\n"), longLine})
		ring.display(CLogHeader(), line.c_str());

	CLogger log(LogInfo);
	KVTEST::CRecordingDisplayer shown;
	KVTEST::CRecordingDisplayer bypass;
	log.addDisplayer(&shown);
	log.addDisplayer(&bypass, true);
	// No frame line holds this, so the frames reach only the bypass list; the raw lines test no filter.
	log.addPositiveFilter("no frame holds this");
	ring.write(&log);

	const std::string rule = "------------------------------------------------------------------------------\n";
	// The line "first" slid out of the two-line ring. The callstack title has nothing between its
	// rules because the frames fail the filter that the raw lines skip.
	EXPECT_EQ(shown.texts(),
	          (std::vector<std::string>{
	              rule, "----------------------------------------- display MemDisplayer history -------\n", rule,
	              "short\n", std::string(255, 'a'), rule,
	              "----------------------------------------- display MemDisplayer callstack -----\n", rule, rule,
	              "----------------------------------------- end of MemDisplayer display --------\n", rule}));
	for (const auto &line : shown.Lines)
	{
		EXPECT_EQ(line.Header.Date, 0);
		EXPECT_EQ(line.Header.LogType, LogNone);
		EXPECT_EQ(line.Header.Line, -1);
	}
	ASSERT_FALSE(bypass.Lines.empty());
	// Each line here starts with three spaces, so none of the rules, titles or stored lines went
	// to the bypass list.
	for (const std::string &frame : bypass.texts())
		EXPECT_EQ(frame.rfind("   ", 0), 0u) << frame;
}

TEST(MemDisplayer, StoresNothingWhileStopped)
{
	CMemDisplayer ring;
	ring.setMaxStrings(2);
	ring.setCanUseStrings(false);
	ring.display(CLogHeader(), "dropped\n");
	ring.setCanUseStrings(true);
	for (const char *line : {"a\n", "b\n", "c\n", "d\n"})
		ring.display(CLogHeader(), line);
	std::string kept;
	ring.writeToString(kept);
	// The header went with the first line that was stored, which has slid out since.
	EXPECT_EQ(kept, "b\nc\nd\n");
}

TEST(MsgBoxDisplayer, CopiesTheClipboardFormAndReportsWithoutWaiting)
{
	CMsgBoxDisplayer displayer;
	CLogHeader header = sampleWarning();
	displayer.display(header, "text\n");
	EXPECT_EQ(clipboardText(), "2003/05/12 14:03:07 WRN editor.exe displayer 296: text\n");

	// With nobody at the screen the report is printed; a report without a file says so.
	const char *ignore = std::getenv("KIV_IGNORE_ASSERT");
	// Copied before unsetenv, which may make the pointer from getenv invalid; afterwards ignore is
	// used just to tell whether the variable was set.
	const std::string saved = ignore ? ignore : "";
	unsetenv("KIV_IGNORE_ASSERT");
	// A null name prints as <?} in the report body, leaves two spaces in its title line and
	// disappears from the clipboard form.
	header.FileName = nullptr;
	header.LogType = LogAssert;
	testing::internal::CaptureStderr();
	displayer.display(header, "broken\n");
	const std::string report = testing::internal::GetCapturedStderr();
	if (ignore)
		setenv("KIV_IGNORE_ASSERT", saved.c_str(), 1);
	EXPECT_NE(report.find("editor.exe Kiv Assert"), std::string::npos) << report;
	EXPECT_NE(report.find("editor.exe Kiv AST  296"), std::string::npos) << report;
	EXPECT_NE(
	    report.find("A failed assertion occurs\nDate: 2003/05/12 14:03:07\nFile: <?}\nLine: 296\nReason: broken\n"),
	    std::string::npos)
	    << report;
	EXPECT_EQ(clipboardText(), "2003/05/12 14:03:07 AST editor.exe 296: broken\n");
}
