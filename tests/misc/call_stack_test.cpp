#include "recording_displayer.h"
#include "tests/support/assertion_check.h"

#include "kiv/misc/call_stack.h"
#include "kiv/misc/debug.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KVMISC;

TEST(CallStack, FunctionNamesShowTheirParameterTypesCleaned)
{
	const struct
	{
		const char *undecorated;
		uint64 displacement;
		const char *shown;
	} cases[] = {
	    {"KVMISC::foo(int, char const*)", 42, "KVMISC::foo(int, char const*) + 42 bytes"},
	    {"foo(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)", 1,
	     "foo(string const&) + 1 bytes"},
	    {"std::vector<int, std::allocator<int> >::push_back(int const&)", 8,
	     "std::vector<int, std::allocator<int> >::push_back(int const&) + 8 bytes"},
	    {"foo(std::map<int, int, std::less<int> >, int) const", 5, "foo(map<int, int, less<int> >, int) + 5 bytes"},
	    {"(anonymous namespace)::helper(int)", 3, "(anonymous namespace)::helper(int) + 3 bytes"},
	    {"main", 17, "main"},
	    {"bare()", 2, "bare() + 2 bytes"},
	};
	for (const auto &[undecorated, displacement, shown] : cases)
		EXPECT_EQ(formatFunctionInfo(undecorated, displacement), shown);
}

TEST(CallStack, FramesWithoutSymbolsShowTheModuleAndTheAddress)
{
	EXPECT_EQ(functionInfoOf(nullptr), "NoSymbol");
	EXPECT_EQ(sourceLineOf(nullptr), "<NoModule>!0x0");
	const void *here = reinterpret_cast<const void *>(&formatFunctionInfo);
	EXPECT_EQ(sourceLineOf(here).rfind("libkivmisc.so!0x", 0), 0u) << sourceLineOf(here);
	EXPECT_EQ(functionInfoOf(here).rfind("KVMISC::formatFunctionInfo(", 0), 0u) << functionInfoOf(here);
}

namespace
{

std::string reasonOf(DWORD code, std::initializer_list<ULONG_PTR> parameters, void *address)
{
	EXCEPTION_RECORD record;
	record.ExceptionCode = code;
	record.ExceptionAddress = address;
	for (ULONG_PTR parameter : parameters)
		record.ExceptionInformation[record.NumberParameters++] = parameter;
	CONTEXT context;
	EXCEPTION_POINTERS pointers{&record, &context};
	// Named exceptions show the report window, which with nobody at the screen is printed.
	testing::internal::CaptureStderr();
	const EDebug report(&pointers);
	testing::internal::GetCapturedStderr();
	return report.what();
}

std::string headOf(const std::string &reason)
{
	return reason.substr(0, reason.find("\nCallstack:\n"));
}

} // namespace

TEST(CallStack, ExceptionReasonsNameTheExceptionAndItsPlace)
{
	createDebugLoggers();
	void *at = reinterpret_cast<void *>(std::uintptr_t(0x400000));
	const struct
	{
		DWORD code;
		std::initializer_list<ULONG_PTR> parameters;
		void *address;
		std::string head;
	} cases[] = {
	    {0xC0000005,
	     {1, 0x1234},
	     at,
	     "Access Violation exception generated at 0x400000, thread attempts to write at 0x1234.\nThe thread "
	     "attempted to read from or write to a virtual address for which it does not have the appropriate "
	     "access.\n"},
	    {0xC0000005,
	     {0, 0},
	     nullptr,
	     "Access Violation exception generated at <NULL>, thread attempts to read at <NULL>.\nThe thread attempted "
	     "to read from or write to a virtual address for which it does not have the appropriate access.\n"},
	    {0xC0000017,
	     {64},
	     at,
	     "No Memory exception generated at 0x400000, unable to allocate 64 bytes.\nCalled by HeapAlloc() if you "
	     "specify HEAP_GENERATE_EXCEPTIONS and there is no memory or heap corruption.\n"},
	    {0xC0000008, {}, at, "Invalid Handle exception generated at 0x400000.\n"},
	    {0x12345678, {}, at, "Unknown Exception exception generated at 0x400000.\nUnknown Exception 0x12345678.\n"},
	    {CallStackRequestCode, {0}, at, ""},
	};
	for (const auto &[code, parameters, address, head] : cases)
	{
		const std::string reason = reasonOf(code, parameters, address);
		EXPECT_EQ(headOf(reason), head) << std::hex << code;
		EXPECT_NE(reason.find("\nCallstack:\n-------------------------------\n"), std::string::npos);
		EXPECT_NE(reason.find("-------------------------------\n\nLog with no filter:\n"), std::string::npos);
	}
}

// A copy is the same report: it neither shows the window again nor takes a newer memory log into its reason.
TEST(CallStack, ACopyOfAReportKeepsItsReasonAndShowsNoWindow)
{
	createDebugLoggers();
	EXCEPTION_RECORD record;
	record.ExceptionCode = 0xC0000094;
	record.ExceptionAddress = reinterpret_cast<void *>(std::uintptr_t(0x400000));
	CONTEXT context;
	EXCEPTION_POINTERS pointers{&record, &context};
	testing::internal::CaptureStderr();
	const EDebug report(&pointers);
	const std::string firstReport = testing::internal::GetCapturedStderr();
	ASSERT_NE(firstReport.find("Integer Divide By Zero exception generated at 0x400000.\n"), std::string::npos);

	kvinfo("a line logged after the report");
	testing::internal::CaptureStderr();
	const EDebug copy(report);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_STREQ(copy.what(), report.what());
	EXPECT_EQ(std::string(copy.what()).find("a line logged after the report"), std::string::npos);
	EXPECT_EQ(copy.getRecord().ExceptionCode, 0xC0000094u);
}

TEST(CallStack, AnExceptionWithoutContextSaysSo)
{
	KVTEST::expectAssertions(1);
	const EDebug report(nullptr);
	EXPECT_STREQ(report.what(), "Unknown exception, don't have context.");
}

// Out of line and not ending in the call, so that it keeps a frame of its own.
__attribute__((noinline)) void reportingTestAppendCallStackHere(std::string &out)
{
	appendCallStack(out);
	__asm__ __volatile__("");
}

TEST(CallStack, AnyThreadCanTakeItsCallStack)
{
	createDebugLoggers();
	std::string fromMain, fromOther;
	reportingTestAppendCallStackHere(fromMain);
	std::thread other([&] { reportingTestAppendCallStackHere(fromOther); });
	other.join();
	for (const std::string *stack : {&fromMain, &fromOther})
	{
		EXPECT_EQ(stack->rfind("\nCallstack:\n-------------------------------\n", 0), 0u) << *stack;
		EXPECT_NE(stack->find(": reportingTestAppendCallStackHere(string&) + "), std::string::npos) << *stack;
		EXPECT_NE(stack->find("kivtest_misc!0x"), std::string::npos);
	}
	EXPECT_NE(fromMain.find("CallStack_AnyThreadCanTakeItsCallStack_Test::TestBody()"), std::string::npos);
}

TEST(CallStack, TheCurrentStackIsWrittenOneFramePerLine)
{
	CLogger log(LogInfo);
	KVTEST::CRecordingDisplayer out;
	log.addDisplayer(&out);
	writeCurrentCallStack(&log);
	ASSERT_GT(out.Lines.size(), 3u);
	for (const std::string &line : out.texts())
		EXPECT_EQ(line.rfind("   ", 0), 0u) << line;
	EXPECT_NE(out.Lines[0].Text.find(" : CallStack_TheCurrentStackIsWrittenOneFramePerLine_Test::TestBody() + "),
	          std::string::npos)
	    << out.Lines[0].Text;
}
