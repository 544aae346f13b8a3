#include "kiv/misc/fast_floor.h"

#include <gtest/gtest.h>

using namespace KVMISC;

TEST(FastFloor, FloorsInsideTheBracketAndRoundsOutside)
{
	EXPECT_EQ(fastFloor(2.7f), 3);
	EXPECT_EQ(fastFloor(2.5f), 2);
	EXPECT_EQ(fastFloor(3.5f), 4);
	EXPECT_EQ(fastFloor(-2.5f), -2);

	fastFloorBegin();
	EXPECT_EQ(fastFloor(2.7f), 2);
	EXPECT_EQ(fastFloor(-2.3f), -3);
	EXPECT_EQ(fastFloor(5.f), 5);
	EXPECT_EQ(fastFloor(-0.f), 0);
	EXPECT_FLOAT_EQ(fastFractionalPart(-2.25f), 0.75f);
	// Clamped rather than undefined outside the range.
	EXPECT_EQ(fastFloor(1e20f), 2147483647);
	EXPECT_EQ(fastFloor(-1e20f), -2147483647 - 1);
	fastFloorEnd();

	EXPECT_EQ(fastFloor(2.7f), 3);
}

TEST(FastFloor, ProductsAndFractionsRoundDownInsideTheBracket)
{
	// 10 x 0.7f = 6.99999988 and 100 x 0.01f = 0.99999998: their nearest floats are 7 and 1.
	EXPECT_EQ(fastProduct(10.f, 0.7f), 7.f);
	EXPECT_EQ(fastProduct(100.f, 0.01f), 1.f);
	fastFloorBegin();
	EXPECT_EQ(fastProduct(10.f, 0.7f), 0x1.bffffep+2f); // 7 - 2^-21
	EXPECT_EQ(fastFloor(fastProduct(10.f, 0.7f)), 6);
	EXPECT_EQ(fastProduct(100.f, 0.01f), 0x1.fffffep-1f);   // 1 - 2^-24
	EXPECT_EQ(fastProduct(0.5f, 3.f), 1.5f);                // exact products stay
	EXPECT_EQ(fastProduct(-10.f, 0.7f), -7.f);              // -6.99999988 rounds down to -7
	EXPECT_EQ(fastFractionalPart(-1e-30f), 0x1.fffffep-1f); // 1 - 1e-30 rounds down below 1
	EXPECT_EQ(fastFractionalPart(-2.25f), 0.75f);
	fastFloorEnd();
}

TEST(FastFloor, TwentyFourBitVariant)
{
	fastFloorBegin24();
	EXPECT_EQ(fastFloor24(255.9f) & 0xff, 255u);
	EXPECT_EQ(fastFloor24(0.4f), 0u);
	EXPECT_EQ(fastFloor24(1000.99f), 1000u);
	fastFloorEnd24();
	EXPECT_EQ(fastFloor24(0.6f), 1u);
}

TEST(FastFloor, EndRestoresTheModeBeforeBegin)
{
	// A bracket of one variant inside a floor mode set by the other comes back to the floor mode.
	fastFloorBegin24();
	fastFloorBegin();
	fastFloorEnd();
	EXPECT_EQ(fastFloor(2.7f), 2);
	fastFloorEnd24();
	EXPECT_EQ(fastFloor(2.7f), 3);
}
