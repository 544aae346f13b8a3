#include "kiv/misc/fast_floor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ios>
#include <limits>
#include <random>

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

TEST(FastFloor, DoubleOperationsRoundDown)
{
	const double big = std::numeric_limits<double>::max(), inf = std::numeric_limits<double>::infinity();
	const struct
	{
		const char *what;
		double result, expected;
	} cases[] = {
	    // Exact results stay.
	    {"3 x 0.5", productDown(3, 0.5), 1.5},
	    {"1 / 4", quotientDown(1, 4), 0.25},
	    {"sqrt 0.25", sqrtDown(0.25), 0.5},
	    {"1 + 2^-52", sumDown(1, 0x1p-52), 0x1.0000000000001p+0},
	    // (1 + 2^-52)(1 - 2^-52) = 1 - 2^-104, whose nearest double is 1.
	    {"just below 1", productDown(0x1.0000000000001p+0, 0x1.ffffffffffffep-1), 0x1.fffffffffffffp-1},
	    // 0.7 is stored 0.2 x 2^-52 low; ten times it lies 2^-51 below 7, half-way to the double below, and the
	    // nearest is 7.
	    {"10 x 0.7", productDown(10, 0.7), 0x1.bffffffffffffp+2},
	    // (1 + 2^-52)^2 = 1 + 2^-51 + 2^-104: its nearest lies below it, the nearest of its negative above.
	    {"(1 + 2^-52)^2", productDown(0x1.0000000000001p+0, 0x1.0000000000001p+0), 0x1.0000000000002p+0},
	    {"-(1 + 2^-52)^2", productDown(-0x1.0000000000001p+0, 0x1.0000000000001p+0), -0x1.0000000000003p+0},
	    // 1/10 = 0x1.999...p-4: the nearest rounds the nines up, the sign of the divisor decides the side.
	    {"1 / 10", quotientDown(1, 10), 0x1.9999999999999p-4},
	    {"-1 / 10", quotientDown(-1, 10), -0x1.999999999999ap-4},
	    {"1 / -10", quotientDown(1, -10), -0x1.999999999999ap-4},
	    {"-1 / -10", quotientDown(-1, -10), 0x1.9999999999999p-4},
	    // 2/3 = 0x1.555...p-1: the nearest is below it.
	    {"2 / 3", quotientDown(2, 3), 0x1.5555555555555p-1},
	    {"-2 / 3", quotientDown(-2, 3), -0x1.5555555555556p-1},
	    // The square root of 2 is 1.41421356237309504880..., its nearest double 1.41421356237309514547... above it;
	    // that of 3, 1.73205080756887729352..., has its nearest 1.73205080756887719317... below it.
	    {"sqrt 2", sqrtDown(2), 0x1.6a09e667f3bccp+0},
	    {"sqrt 3", sqrtDown(3), 0x1.bb67ae8584caap+0},
	    // Beyond the largest double, down is the largest double, or minus infinity below the negative one.
	    {"big x 2", productDown(big, 2), big},
	    {"-big x 2", productDown(-big, 2), -inf},
	    {"big / 0.5", quotientDown(big, 0.5), big},
	    {"inf x 2", productDown(inf, 2), inf},
	    {"1 / 0", quotientDown(1, 0), inf},
	    {"sqrt inf", sqrtDown(inf), inf},
	    {"sqrt 0", sqrtDown(0), 0},
	    // Exact down to 2^-969: the steps above, scaled there.
	    {"just below 2^-969", productDown(0x1.0000000000001p+0, 0x1.ffffffffffffep-970), 0x1.fffffffffffffp-970},
	    {"2^-969 / 10", quotientDown(0x1p-969, 10), 0x1.9999999999999p-973},
	    {"sqrt (1 + 2^-51) 2^-968", sqrtDown(0x1.0000000000002p-968), 0x1p-484},
	};
	for (const auto &[what, result, expected] : cases)
		EXPECT_EQ(result, expected) << what << ": " << std::hexfloat << result;
	EXPECT_TRUE(std::isnan(sqrtDown(-1)));

	// Rounding down, a sum that is exactly zero is -0 unless both terms are +0.
	const struct
	{
		double a, b;
		bool negative;
	} zeros[] = {{1, -1, true}, {-1, 1, true}, {0.0, -0.0, true}, {-0.0, -0.0, true}, {0.0, 0.0, false}};
	for (const auto &[a, b, negative] : zeros)
	{
		const double sum = sumDown(a, b);
		EXPECT_TRUE(sum == 0.0 && std::signbit(sum) == negative) << a << " + " << b << ": " << sum;
	}
}

TEST(FastFloor, StepsAndProductsMatchTheLibrarysOwn)
{
	// Dekker's product where its error is exact, the fused multiply-add elsewhere, and the pattern step in place of
	// the library's: each against the library on operands of every size, zeros, infinities and NaNs among them.
	const double inf = std::numeric_limits<double>::infinity();
	std::mt19937_64 random(7);
	const auto operand = [&]
	{
		switch (random() % 8)
		{
		case 0: return std::bit_cast<double>(random()); // any pattern
		case 1: return double(std::bit_cast<float>(uint32(random())));
		case 2: return random() % 2 ? 0.0 : -0.0;
		case 3: return random() % 2 ? inf : -inf;
		default: return std::ldexp(double(random() >> 11) * 0x1p-53 + 0.5, int(random() % 2100) - 1050);
		}
	};
	for (int i = 0; i < 200000; ++i)
	{
		const double a = operand(), b = random() % 2 ? operand() : -a;
		const double p = a * b;
		const double expected = std::fma(a, b, -p) < 0.0 ? std::nextafter(p, -inf) : p;
		const double got = productDown(a, b);
		ASSERT_EQ(std::bit_cast<uint64>(got), std::bit_cast<uint64>(expected)) << std::hexfloat << a << " x " << b;
		if (!std::isnan(a) && a != -inf)
		{
			ASSERT_EQ(std::bit_cast<uint64>(doubleBelow(a)), std::bit_cast<uint64>(std::nextafter(a, -inf))) << a;
			const float f = float(a);
			if (f != -std::numeric_limits<float>::infinity())
			{
				ASSERT_EQ(std::bit_cast<uint32>(floatBelow(f)),
				          std::bit_cast<uint32>(std::nextafter(f, -std::numeric_limits<float>::infinity())))
				    << f;
			}
		}
	}
}
