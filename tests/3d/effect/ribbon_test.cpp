#include "kiv/3d/effect/ribbon.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KV3D;

namespace
{

std::vector<CVector> filled(const CRibbon &ribbon, uint32 slices, float sliceTime)
{
	std::vector<CVector> out(slices + 1, CVector(-99, -99, -99));
	ribbon.fillVertices(reinterpret_cast<uint8 *>(out.data()), sizeof(CVector), slices, sliceTime);
	return out;
}

void expectNear(const CVector &a, const CVector &b, const char *what, size_t i)
{
	EXPECT_NEAR(a.x, b.x, 1e-4f) << what << " " << i;
	EXPECT_NEAR(a.y, b.y, 1e-4f) << what << " " << i;
	EXPECT_NEAR(a.z, b.z, 1e-4f) << what << " " << i;
}

} // namespace

TEST(Ribbon, SamplesFreezeOncePerSliceTimeAndTheFrontFollows)
{
	CRibbon ribbon;
	ribbon.setNumSlices(2);
	ASSERT_EQ(ribbon.samples().size(), 5u);

	ribbon.samplePos(CVector(1, 0, 0), 0.03f, 0.05f); // not yet a slice time since date 0: moves the front
	EXPECT_EQ(ribbon.samples()[0].Pos, CVector(1, 0, 0));
	EXPECT_EQ(ribbon.samples()[1].Pos, CVector(0, 0, 0));
	EXPECT_FLOAT_EQ(ribbon.getLastSampleDate(), 0.f);

	ribbon.samplePos(CVector(2, 0, 0), 0.06f, 0.05f); // a new sample is frozen
	ribbon.samplePos(CVector(3, 0, 0), 0.08f, 0.05f);
	ASSERT_EQ(ribbon.samples().size(), 5u);
	EXPECT_EQ(ribbon.samples()[0].Pos, CVector(3, 0, 0));
	EXPECT_FLOAT_EQ(ribbon.samples()[0].Date, 0.08f);
	EXPECT_EQ(ribbon.samples()[1].Pos, CVector(1, 0, 0));
	EXPECT_FLOAT_EQ(ribbon.getLastSampleDate(), 0.06f);

	ribbon.duplicateFirst();
	for (const CRibbon::CSample &s : ribbon.samples())
	{
		EXPECT_EQ(s.Pos, CVector(3, 0, 0));
		EXPECT_FLOAT_EQ(s.Date, 0.08f);
	}
	// Collapsed: every vertex lies on the corner.
	for (const CVector &p : filled(ribbon, 2, 0.05f))
		EXPECT_EQ(p, CVector(3, 0, 0));
}

TEST(Ribbon, UniformMotionGivesEvenlySpacedVertices)
{
	// A corner moving along x at 10 units a second, sampled every 0.1 s: the Hermite curve through such samples is the
	// straight path itself, so vertex j lies where the corner was j slice times before the front, whatever the
	// sampling period.
	struct
	{
		float SamplePeriod;
		float SliceTime;
	} cases[] = {{0.1f, 0.1f}, {0.1f, 0.05f}, {0.1f, 0.15f}};
	for (const auto &c : cases)
	{
		const uint32 slices = 4;
		CRibbon ribbon;
		ribbon.setNumSlices(8);
		for (int k = 1; k <= 20; ++k)
		{
			const float date = float(k) * c.SamplePeriod;
			ribbon.samplePos(CVector(10.f * date, 0, 0), date, c.SamplePeriod * 0.5f);
		}
		const float front = 20 * c.SamplePeriod;
		const std::vector<CVector> out = filled(ribbon, slices, c.SliceTime);
		for (uint32 j = 0; j <= slices; ++j)
			expectNear(out[j], CVector(10.f * (front - float(j) * c.SliceTime), 0, 0), "slice", j);
	}
}

TEST(Ribbon, EqualDatesLeaveTheRestOnTheNewerSample)
{
	CRibbon ribbon;
	ribbon.setNumSlices(4);
	ribbon.samplePos(CVector(0, 0, 0), 1.0f, 0.1f);
	ribbon.samplePos(CVector(0, 1, 0), 1.2f, 0.1f);
	ribbon.duplicateFirst(); // samples 1.. now share the front's date
	ribbon.samplePos(CVector(0, 3, 0), 1.4f, 0.1f);
	// Segment 0 runs from (0, 3) back to (0, 1) over 0.2 s; then the dates are equal and the rest stays on (0, 1).
	const std::vector<CVector> out = filled(ribbon, 4, 0.1f);
	expectNear(out[0], CVector(0, 3, 0), "front", 0);
	// Halfway, with the tangents (0, -2, 0) and (0, -1, 0): 3 / 2 + 1 / 2 - 2 / 8 + 1 / 8.
	expectNear(out[1], CVector(0, 1.875f, 0), "halfway", 1);
	for (size_t j = 2; j < out.size(); ++j)
		expectNear(out[j], CVector(0, 1, 0), "rest", j);
}

TEST(Ribbon, EachSegmentTakesTheTangentsOfItsOwnEnds)
{
	// Samples y = k^2 at dates k / 8, the newest (k = 7) in front: 49, 36, 25, 16, ... Half a sample period per slice
	// puts a vertex on every sample and one halfway. Segment 0 has the tangents 36 - 49 = -13 and (25 - 49) / 2 = -12;
	// segment 1 has -12 and (16 - 36) / 2 = -10. Halfway, the Hermite weights are 1/2, 1/2, 1/8 and -1/8.
	CRibbon ribbon;
	ribbon.setNumSlices(4);
	for (int k = 1; k <= 7; ++k)
		ribbon.samplePos(CVector(0, float(k * k), 0), float(k) / 8.f, 1.f / 16.f);
	const std::vector<CVector> out = filled(ribbon, 4, 1.f / 16.f);
	const float expected[5] = {49.f, 42.5f - 13.f / 8.f + 12.f / 8.f, 36.f, 30.5f - 12.f / 8.f + 10.f / 8.f, 25.f};
	for (size_t j = 0; j < 5; ++j)
		expectNear(out[j], CVector(0, expected[j], 0), "vertex", j);
}
