#include "tests/support/assertion_check.h"

#include "kiv/misc/debug.h"

#include <gtest/gtest.h>

namespace KVTEST
{

namespace
{

KVMISC::uint32 Expected = 0;

class CAssertionListener : public testing::EmptyTestEventListener
{
	void OnTestStart(const testing::TestInfo &) override
	{
		// A test that resets the count itself has accounted for the assertions before the reset.
		Expected = 0;
		KVMISC::resetFailedAssertionCount();
	}
	void OnTestEnd(const testing::TestInfo &) override
	{
		EXPECT_EQ(KVMISC::failedAssertionCount(), Expected) << "failed assertions in this test";
	}
};

const bool Installed = []
{
	testing::UnitTest::GetInstance()->listeners().Append(new CAssertionListener);
	return true;
}();

} // namespace

void expectAssertions(KVMISC::uint32 count)
{
	Expected = count;
}

} // namespace KVTEST
