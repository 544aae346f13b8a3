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

TEST(Noise, NearestCellWrapsEvery32Cells)
{
	CFloorBracket bracket;
	EXPECT_EQ(CLatticeNoise::sampleNearest({0.5f, 0.5f, 0.5f}), CLatticeNoise::sampleNearest({32.5f, 0.5f, -31.5f}));
	EXPECT_EQ(CLatticeNoise::sampleNearest({-0.5f, 3.f, 7.f}), CLatticeNoise::sampleNearest({31.5f, 3.f, 7.f}));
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
