#include "kiv/misc/common.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/noise.h"

#include <gtest/gtest.h>

#include <random>

using namespace KVMISC;

namespace
{

// The samplers floor their cell coordinates only inside the bracket.
struct CFloorBracket
{
	CFloorBracket() { fastFloorBegin(); }
	~CFloorBracket() { fastFloorEnd(); }
};

float lerp(float a, float b, float t)
{
	return a * (1.f - t) + b * t;
}

} // namespace

TEST(Noise, LatticeComesFromTheGeneratorSeededWithZero)
{
	CFloorBracket bracket;
	kvsrand(0);
	// Cell (x, y, z) is draw x + 32 y + 1024 z.
	std::vector<float> draws;
	for (int i = 0; i < 40; ++i)
		draws.push_back(float(uint8(kvrand() >> 5)) * (1.f / 255.f));
	EXPECT_EQ(CLatticeNoise::sampleNearest({0.5f, 0.f, 0.f}), draws[0]);
	EXPECT_EQ(CLatticeNoise::sampleNearest({3.2f, 0.f, 0.f}), draws[3]);
	EXPECT_EQ(CLatticeNoise::sampleNearest({2.9f, 1.1f, 0.f}), draws[34]);
}

TEST(Noise, ScaledCoordinatesFloorTheExactProduct)
{
	kvsrand(0);
	std::vector<float> draws;
	for (int i = 0; i < 8; ++i)
		draws.push_back(float(uint8(kvrand() >> 5)) * (1.f / 255.f));
	ASSERT_NE(draws[6], draws[7]);
	// 10 x 0.7f = 6.99999988 lies in cell 6, though its nearest float is 7; outside a bracket it rounds to 7.
	const CNoisyValue cells(0.f, 1.f, 10.f);
	{
		CFloorBracket bracket;
		EXPECT_EQ(cells.evalNearestCell({0.7f, 0.f, 0.f}), draws[6]);
	}
	EXPECT_EQ(cells.evalNearestCell({0.7f, 0.f, 0.f}), draws[7]);
}

TEST(Noise, SmoothSampleInterpolatesTheCells)
{
	CFloorBracket bracket;
	for (const CVector p : {CVector(0.f, 0.f, 0.f), CVector(5.f, 17.f, 31.f), CVector(-3.f, 40.f, 2.f)})
	{
		EXPECT_FLOAT_EQ(CLatticeNoise::sampleSmooth(p), CLatticeNoise::sampleNearest(p));
		// Halfway along one axis: the average of the two cells.
		const float a = CLatticeNoise::sampleNearest(p), b = CLatticeNoise::sampleNearest(p + CVector::J);
		EXPECT_NEAR(CLatticeNoise::sampleSmooth(p + CVector(0.f, 0.5f, 0.f)), (a + b) * 0.5f, 1e-6f);
	}
	// Off the grid lines, the trilinear blend with smoothstep weights.
	const CVector p(2.3f, 7.6f, 11.1f);
	const auto s = [](float t) { return 3 * t * t - 2 * t * t * t; };
	float blend[2][2];
	for (int dz = 0; dz < 2; ++dz)
		for (int dy = 0; dy < 2; ++dy)
			blend[dz][dy] = lerp(CLatticeNoise::sampleNearest({2.f, 7.f + dy, 11.f + dz}),
			                     CLatticeNoise::sampleNearest({3.f, 7.f + dy, 11.f + dz}), s(0.3f));
	const float expected =
	    lerp(lerp(blend[0][0], blend[0][1], s(0.6f)), lerp(blend[1][0], blend[1][1], s(0.6f)), s(0.1f));
	EXPECT_NEAR(CLatticeNoise::sampleSmooth(p), expected, 1e-5f);
}

TEST(Noise, NoisyValuesStayInTheirRange)
{
	CFloorBracket bracket;
	std::mt19937 rng(2);
	std::uniform_real_distribution<float> u(-100.f, 100.f);
	const CNoisyValue flat(3.f, 0.f, 1.f), ranged(0.5f, 1.f, 0.37f);
	float lo = 2.f, hi = -1.f;
	for (int i = 0; i < 2000; ++i)
	{
		const CVector p(u(rng), u(rng), u(rng));
		EXPECT_EQ(flat.eval(p), 3.f);
		const float v = ranged.eval(p);
		ASSERT_GE(v, 0.5f);
		ASSERT_LE(v, 1.5f);
		lo = std::min(lo, v), hi = std::max(hi, v);
		const float nearest = ranged.evalNearestCell(p);
		ASSERT_GE(nearest, 0.5f);
		ASSERT_LE(nearest, 1.5f);
	}
	// Varied, not constant.
	EXPECT_GT(hi - lo, 0.2f);
}

TEST(Noise, ColorGradientPicksBetweenKeys)
{
	CFloorBracket bracket;
	CRGBAFloat result(0.1f, 0.2f, 0.3f, 0.4f);
	CNoisyColorGradient gradient;
	gradient.eval({1.f, 2.f, 3.f}, result);
	EXPECT_EQ(result, CRGBAFloat(0.1f, 0.2f, 0.3f, 0.4f));

	gradient.Gradients = {CRGBAFloat(1.f, 0.f, 0.f, 1.f)};
	gradient.NoiseValue = CNoisyValue(0.f, 1.f, 1.f);
	gradient.eval({1.f, 2.f, 3.f}, result);
	EXPECT_EQ(result, CRGBAFloat(1.f, 0.f, 0.f, 1.f));

	// A noisy value of 2 everywhere: t clamps to 1, i to 0, f is 1: the second key.
	gradient.Gradients = {CRGBAFloat(1.f, 0.f, 0.f, 1.f), CRGBAFloat(0.f, 1.f, 0.f, 0.5f)};
	gradient.NoiseValue = CNoisyValue(2.f, 0.f, 1.f);
	gradient.eval({1.f, 2.f, 3.f}, result);
	EXPECT_EQ(result, CRGBAFloat(0.f, 1.f, 0.f, 0.5f));

	// Three keys and a value of 0.75: three quarters of the way, halfway between keys 1 and 2.
	gradient.Gradients = {CRGBAFloat(0.f, 0.f, 0.f, 0.f), CRGBAFloat(1.f, 0.f, 0.f, 0.f),
	                      CRGBAFloat(1.f, 1.f, 0.f, 0.f)};
	gradient.NoiseValue = CNoisyValue(0.75f, 0.f, 1.f);
	gradient.eval({1.f, 2.f, 3.f}, result);
	EXPECT_EQ(result, CRGBAFloat(1.f, 0.5f, 0.f, 0.f));
}

// The lattice after srand (0): rand () gives 38, 7719, 21238, ... (state x 214013 + 2531011, bits 16 to 30), and each
// byte is the low 8 bits of rand () >> 5, so cells 0, 1 and 2 along x hold 1, 241 and 151.
TEST(Noise, NearestCellReadsTheLatticeByteAndWrapsEvery32Cells)
{
	CFloorBracket bracket;
	const struct
	{
		CVector p;
		int byte;
	} cases[] = {
	    {{0.5f, 0.5f, 0.5f}, 1},         // cell (0, 0, 0)
	    {{1.9f, 0.f, 0.f}, 241},         // (1, 0, 0)
	    {{2.f, 0.f, 0.f}, 151},          // a cell edge belongs to the cell above it
	    {{0.f, 1.f, 0.f}, 26},           // (0, 1, 0): index 32
	    {{0.f, 0.f, 1.f}, 151},          // (0, 0, 1): index 1024
	    {{1.5f, 1.5f, 1.5f}, 28},        // (1, 1, 1): index 1057
	    {{31.99f, 31.99f, 31.99f}, 158}, // the last cell, index 32767
	    {{32.5f, 0.5f, -31.5f}, 1},      // 32 & 31 and -32 & 31 are 0
	    {{-0.5f, 0.f, 0.f}, 18},         // -1 & 31 = 31
	    {{0.f, -0.001f, 0.f}, 143},      // (0, 31, 0)
	    {{0.f, 0.f, -1.f}, 2},           // (0, 0, 31)
	    {{-32.5f, -0.5f, -0.5f}, 158},   // -33 & 31 = 31 on every axis
	};
	for (const auto &[p, byte] : cases)
		EXPECT_EQ(CLatticeNoise::sampleNearest(p), float(byte) * (1.f / 255.f)) << p.x << " " << p.y << " " << p.z;
	EXPECT_EQ(CLatticeNoise::sampleNearest({0.5f, 0.5f, 0.5f}), CLatticeNoise::sampleNearest({32.5f, 0.5f, -31.5f}));
	EXPECT_EQ(CLatticeNoise::sampleNearest({-0.5f, 3.f, 7.f}), CLatticeNoise::sampleNearest({31.5f, 3.f, 7.f}));
}

// The weight of the upper cell is 3f^2 - 2f^3: 5/32 at f = 1/4, 1/2 at f = 1/2, 27/32 at f = 3/4. The cells around
// the origin hold 1 (0,0,0), 241 (1,0,0), 26 (0,1,0), 68 (1,1,0), 151 (0,0,1), 231 (1,0,1), 38 (0,1,1), 28 (1,1,1),
// and 18 at (31,0,0).
TEST(Noise, SmoothSampleWeighsTheEightCells)
{
	CFloorBracket bracket;
	const struct
	{
		CVector p;
		double byteSum;
	} cases[] = {
	    {{0.f, 0.f, 0.f}, 1},
	    {{1.f, 0.f, 0.f}, 241},
	    {{0.25f, 0.f, 0.f}, (27 * 1 + 5 * 241) / 32.},
	    {{0.75f, 0.f, 0.f}, (5 * 1 + 27 * 241) / 32.},
	    {{0.25f, 0.5f, 0.f}, ((27 * 1 + 5 * 241) / 32. + (27 * 26 + 5 * 68) / 32.) / 2},
	    {{0.5f, 0.5f, 0.5f}, (1 + 241 + 26 + 68 + 151 + 231 + 38 + 28) / 8.},
	    {{31.5f, 0.f, 0.f}, (18 + 1) / 2.},            // across the wrap of the table
	    {{-0.75f, 0.f, 0.f}, (27 * 18 + 5 * 1) / 32.}, // floor -1, fraction 1/4
	};
	for (const auto &[p, byteSum] : cases)
		EXPECT_NEAR(CLatticeNoise::sampleSmooth(p), byteSum / 255, 1e-6) << p.x << " " << p.y << " " << p.z;
}

// Octaves 2 and 3 sample 2p + o2 and 4p + o3, weighted 4/7, 2/7 and 1/7. The offsets are the draws after the lattice
// and after the three of the unused first offset, each x 32 / 32767: o2 from 21169, 6417, 21669 = (20.673483,
// 6.266793, 21.161779), o3 from 3836, 3378, 28053 = (3.746208, 3.298929, 27.396343). The values were worked from
// the lattice bytes and these offsets in double precision.
TEST(Noise, OctavesSumThreeOffsetScales)
{
	CFloorBracket bracket;
	const struct
	{
		CVector p;
		double value;
	} cases[] = {
	    {{0.f, 0.f, 0.f}, 0.2043141799},
	    {{1.f, 2.f, 3.f}, 0.4046112693},
	    {{0.25f, 0.f, 0.f}, 0.3275936411},
	    {{0.5f, 0.25f, 0.75f}, 0.5622743426},
	};
	for (const auto &[p, value] : cases)
		EXPECT_NEAR(CLatticeNoise::sampleOctaves(p), value, 2e-6) << p.x << " " << p.y << " " << p.z;
}

TEST(Noise, NoisyValueScalesThePositionThenTheNoise)
{
	CFloorBracket bracket;
	const struct
	{
		CNoisyValue value;
		CVector p;
		bool nearest;
		double expected;
	} cases[] = {
	    {{0.25f, 2.f, 4.f}, {0.25f, 0.25f, 0.25f}, true, 0.25 + 2 * 28 / 255.},  // cell (1, 1, 1)
	    {{0.f, 1.f, -2.f}, {0.25f, 0.f, 0.f}, true, 18 / 255.},                  // x -0.5: cell 31
	    {{0.25f, 2.f, 0.5f}, {2.f, 4.f, 6.f}, false, 0.25 + 2 * 0.4046112693},   // the octaves at (1, 2, 3)
	    {{-1.f, 0.5f, 2.f}, {0.125f, 0.f, 0.f}, false, -1 + 0.5 * 0.3275936411}, // at (0.25, 0, 0)
	    {{3.f, 0.f, 1.f}, {0.3f, 7.1f, -2.f}, false, 3.},
	};
	for (const auto &[value, p, nearest, expected] : cases)
		EXPECT_NEAR(nearest ? value.evalNearestCell(p) : value.eval(p), expected, 4e-6)
		    << value.Abs << " " << value.Rand << " " << value.Frequency;
}

TEST(Noise, ColorGradientClampsThePositionOnTheKeys)
{
	CFloorBracket bracket;
	CNoisyColorGradient gradient;
	const CRGBAFloat k0(0.f, 0.f, 0.f, 0.f), k1(1.f, 0.f, 0.5f, 1.f), k2(1.f, 1.f, 0.f, 0.25f);
	gradient.Gradients = {k0, k1, k2};
	// A flat noisy value v puts t = 2v on the three keys.
	const struct
	{
		float abs;
		CRGBAFloat expected;
	} cases[] = {
	    {-0.5f, k0},                                       // t -1 clamps to 0
	    {0.375f, CRGBAFloat(0.75f, 0.f, 0.375f, 0.75f)},   // t 0.75: a quarter of k0, three quarters of k1
	    {0.5f, k1},                                        // t 1: i 1, f 0
	    {0.875f, CRGBAFloat(1.f, 0.75f, 0.125f, 0.4375f)}, // t 1.75: a quarter of k1, three quarters of k2
	    {1.f, k2},                                         // t 2: i held at 1, f 1
	    {5.f, k2},
	};
	for (const auto &[abs, expected] : cases)
	{
		gradient.NoiseValue = CNoisyValue(abs, 0.f, 1.f);
		CRGBAFloat result;
		gradient.eval({1.f, 2.f, 3.f}, result);
		EXPECT_EQ(result, expected) << abs;
	}

	// A noisy value 0.4046113 at (1, 2, 3): t 0.8092225 between k0 and k1.
	gradient.NoiseValue = CNoisyValue(0.f, 1.f, 1.f);
	CRGBAFloat result;
	gradient.eval({1.f, 2.f, 3.f}, result);
	const float f = 0.8092225f;
	EXPECT_NEAR(result.R, f, 4e-6f);
	EXPECT_NEAR(result.G, 0.f, 4e-6f);
	EXPECT_NEAR(result.B, 0.5f * f, 4e-6f);
	EXPECT_NEAR(result.A, f, 4e-6f);
}
