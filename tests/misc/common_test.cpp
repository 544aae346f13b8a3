/*
 * Checks the number, text, random and smoothing helpers against exact expected results, then the
 * clock. Where a call is meant to assert, expectAssertions announces the count beforehand and the
 * test goes on to check what the call leaves behind. The generator keeps its state between calls,
 * so its test seeds it before reading. The clock is read once in real time and once under a hold,
 * whose scope decides when real time returns.
 */
#include "tests/support/assertion_check.h"

#include "kiv/misc/clock.h"
#include "kiv/misc/common.h"
#include "platform/windows/clock.h"

#include <gtest/gtest.h>

using namespace KVMISC;

TEST(Common, PowersOfTwo)
{
	const struct
	{
		uint32 v;
		uint32 roundedUp;
		uint32 log2;
	} cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {3, 4, 2}, {1025, 2048, 11}, {0x80000000u, 0x80000000u, 31}};
	for (const auto &[v, roundedUp, log2] : cases)
	{
		EXPECT_EQ(roundUpToPowerOf2(v), roundedUp) << v;
		EXPECT_EQ(ceilLog2(v), log2) << v;
	}
	// The next power is 2^32: its logarithm, 32, can be returned, but the power itself needs a
	// 33rd bit.
	EXPECT_EQ(ceilLog2(0x80000001u), 32u);
	EXPECT_EQ(roundUpToPowerOf2(0x80000001u), 0u) << "no power of two fits";

	// Zero counts as a power here, and INT32_MIN does not although it has a single bit set,
	// because negative values are refused.
	const struct
	{
		sint32 v;
		bool power;
	} powers[] = {{0, true}, {1, true}, {6, false}, {-8, false}, {1073741824, true}, {INT32_MIN, false}};
	for (const auto &[v, power] : powers)
		EXPECT_EQ(isPowerOf2(v), power) << v;
}

TEST(Common, TextToSint64ReadsDigitsUpToTheFirstOther)
{
	// Signs may be stacked, and capitals end the number, so "FF" gives 0. The last row is 2^64 +
	// 1, which leaves 1 after wrapping.
	const struct
	{
		const char *text;
		sint64 base;
		sint64 value;
	} cases[] = {
	    {"-42", 10, -42},
	    {"12ab", 10, 12},
	    {"ff", 16, 255},
	    {"FF", 10, 0},
	    {"+-7", 10, -7},
	    {"+7", 10, 7},
	    {"", 10, 0},
	    {"9", 8, 9},   // a digit is not checked against the base
	    {"g", 16, 16}, // nor is a letter
	    {"9223372036854775807", 10, INT64_MAX},
	    {"18446744073709551617", 10, 1}, // overflow wraps
	};
	for (const auto &[text, base, value] : cases)
		EXPECT_EQ(textToSint64(text, base), value) << text;
}

TEST(Common, TextToSint64OfNullAssertsAndGivesZero)
{
	KVTEST::expectAssertions(1);
	EXPECT_EQ(textToSint64(nullptr), 0);
}

TEST(Common, LowerCasingChangesOnlyCapitals)
{
	// '@' and '[' stand right beside 'A' and 'Z' in ASCII, so a range wrong by one would change
	// them; the bytes above 0x7F must pass through untouched.
	const std::string text = "ABC xyz 019 \xC0\xC9\xFF [@]";
	EXPECT_EQ(toLowerCase(text), "abc xyz 019 \xC0\xC9\xFF [@]");
	std::string inPlace = text;
	EXPECT_EQ(&makeLowerCase(inPlace), &inPlace);
	EXPECT_EQ(inPlace, toLowerCase(text));
}

TEST(Common, TheGeneratorFollowsItsSeed)
{
	// The sequence of the C library of the engine's first platform, seed 1.
	kvsrand(1);
	const sint32 expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
	for (sint32 value : expected)
		EXPECT_EQ(kvrand(), value);
	kvsrand(1);
	EXPECT_EQ(kvrand(), 41);
	for (int i = 0; i < 1000; ++i)
	{
		const sint32 value = kvrand();
		ASSERT_GE(value, 0);
		ASSERT_LE(value, KvRandMax);
	}
}

TEST(Common, ValueSmootherHoldsZerosAndRefusesNoValues)
{
	CValueSmoother smoother(16);
	EXPECT_EQ(smoother.getValues(), std::vector<float>(16, 0.0f));
	smoother.init(50);
	EXPECT_EQ(smoother.getValues().size(), 50u);

	KVTEST::expectAssertions(1);
	smoother.init(0);
	EXPECT_TRUE(smoother.getValues().empty());
}

TEST(Common, ValueSmootherAveragesTheLastValuesAdded)
{
	CValueSmoother smoother(2);
	EXPECT_EQ(smoother.getSmoothValue(), 0.f);
	smoother.addValue(4.f);
	EXPECT_EQ(smoother.getSmoothValue(), 4.f);
	smoother.addValue(2.f);
	smoother.addValue(8.f);
	// With room for two values the 4 has left, so the average is (2 + 8) / 2 = 5.
	EXPECT_EQ(smoother.getSmoothValue(), 5.f);
	smoother.init(2);
	EXPECT_EQ(smoother.getSmoothValue(), 0.f);

	// The oldest value leaves the sum before the new one joins it: (1e8 - 1e8) + 1 is exactly 1, where
	// 1e8 + (1 - 1e8) rounds to 0 in single precision.
	CValueSmoother one(1);
	one.addValue(1e8f);
	one.addValue(1.f);
	EXPECT_EQ(one.getSmoothValue(), 1.f);
}

TEST(Clock, TicksReadAsSecondsThroughTheCounterFrequency)
{
	const uint64 before = CClock::getPerformanceTicks();
	const uint64 beforeMs = CClock::getMilliseconds();
	sleepMs(3);
	const uint64 elapsed = CClock::getPerformanceTicks() - before;
	EXPECT_GE(CClock::ticksToSeconds(elapsed), 0.003);
	EXPECT_GE(CClock::getMilliseconds() - beforeMs, 2u);
	EXPECT_LT(CClock::getMilliseconds(), uint64(1) << 32);
	// 2500000000 ticks make 2.5 seconds, so one tick is one nanosecond.
	EXPECT_DOUBLE_EQ(CClock::ticksToSeconds(2500000000u), 2.5);
}

TEST(Clock, AHoldStopsBothClocksMovesThemTogetherAndGivesBackTheRealOne)
{
	{
		KVWIN::CClockHold hold;
		const uint64 ticks = CClock::getPerformanceTicks();
		const uint64 ms = CClock::getMilliseconds();
		EXPECT_EQ(ticks % 1000000000u, 0u);
		EXPECT_EQ(uint64(hold.nanoseconds()), ticks);
		EXPECT_EQ(ms, uint64(DWORD(ticks / 1000000)));
		sleepMs(3);
		EXPECT_EQ(CClock::getPerformanceTicks(), ticks);
		EXPECT_EQ(CClock::getMilliseconds(), ms);

		hold.advanceSeconds(0.25);
		EXPECT_EQ(CClock::getPerformanceTicks() - ticks, 250000000u);
		EXPECT_EQ(CClock::getMilliseconds() - ms, 250u);
		EXPECT_DOUBLE_EQ(CClock::ticksToSeconds(CClock::getPerformanceTicks() - ticks), 0.25);
		// The total is now 251.999999 ms. Milliseconds are cut, not rounded, and the hold began on
		// a whole second, so the difference is exactly 251.
		hold.advanceNanoseconds(1999999);
		EXPECT_EQ(CClock::getPerformanceTicks() - ticks, 251999999u);
		EXPECT_EQ(CClock::getMilliseconds() - ms, 251u);
	}
	// The hold ended with its block, so this sleep moves the clock again.
	const uint64 before = CClock::getPerformanceTicks();
	sleepMs(3);
	EXPECT_GE(CClock::getPerformanceTicks() - before, 3000000u);
}
