#include "assertion_check.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace KVMISC;

namespace
{

std::string logFileText()
{
	std::ifstream file("log.log", std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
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
}
