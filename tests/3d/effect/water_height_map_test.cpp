#include "kiv/3d/effect/water_height_map.h"

#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/misc/common.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr uint32 Size = 16;

/// A map of 16 cells of unit size whose window sits at (x, y) and holds a smoothed disturbance around window
/// cell (5, 5): a disturbance made after its row was propagated in the step, then filtered and swapped in.
void makeRippled(CWaterHeightMap &map, sint32 x, sint32 y, sint32 movedX, sint32 movedY)
{
	map.setSize(Size);
	map._UnitSize = 1.f;
	map.setUserPos(x, y);
	map.animate(1.f); // one whole step: the window moves to (x, y)
	map.animate(0.03f);
	map.perturbatePoint(x + 5, y + 5, 1.f);
	map.setUserPos(movedX, movedY);
	map.animate(0.08f); // the rest of the step, then the swap moves the window
}

} // namespace

TEST(WaterHeightMap, SlidingWindowKeepsRipplesAtTheirWorldCells)
{
	const struct
	{
		sint32 X, Y, NewX, NewY;
	} moves[] = {
	    {0, 0, 5, 0},       {0, 0, -5, 0},      {0, 0, 0, 7},   {0, 0, 0, -7},  {-8, -8, -13, -3},
	    {-20, -4, -9, -15}, {30, -40, 21, -33}, {-1, -1, 8, 6}, {5, 9, -3, -2},
	};
	for (const auto &m : moves)
	{
		CWaterHeightMap still, moved;
		makeRippled(still, m.X, m.Y, m.X, m.Y);
		makeRippled(moved, m.X, m.Y, m.NewX, m.NewY);
		sint32 bx = 0, by = 0;
		moved.getBufferPos(bx, by);
		ASSERT_EQ(bx, m.NewX);
		ASSERT_EQ(by, m.NewY);

		uint nonZero = 0;
		for (sint32 y = m.NewY; y < m.NewY + sint32(Size); ++y)
			for (sint32 x = m.NewX; x < m.NewX + sint32(Size); ++x)
			{
				const bool kept = x >= m.X && x < m.X + sint32(Size) && y >= m.Y && y < m.Y + sint32(Size);
				for (uint buffer = 0; buffer < 3; ++buffer)
				{
					const float expected = kept ? still.getCell(buffer, x, y) : 0.f;
					EXPECT_EQ(moved.getCell(buffer, x, y), expected)
					    << "move " << m.X << "," << m.Y << " -> " << m.NewX << "," << m.NewY << " cell " << x << ","
					    << y << " buffer " << buffer;
					nonZero += expected != 0.f;
				}
			}
		// The ripple is in the overlap: the comparison is not between empty maps.
		EXPECT_GT(nonZero, 0u) << m.X << "," << m.Y;
	}
}

TEST(WaterHeightMap, JumpWithoutOverlapStartsFromCalmWater)
{
	CWaterHeightMap map;
	makeRippled(map, 0, 0, 0, 0);
	map.setUserPos(40, -25);
	map.animate(1.f);
	sint32 bx = 0, by = 0;
	map.getBufferPos(bx, by);
	EXPECT_EQ(bx, 40);
	EXPECT_EQ(by, -25);
	for (sint32 y = by; y < by + sint32(Size); ++y)
		for (sint32 x = bx; x < bx + sint32(Size); ++x)
			for (uint buffer = 0; buffer < 3; ++buffer)
				ASSERT_EQ(map.getCell(buffer, x, y), 0.f) << x << "," << y;
}

TEST(WaterHeightMap, WindowMovesOnlyAtTheSwapAndALongFrameSwapsOnce)
{
	CWaterHeightMap map;
	map.setSize(Size);
	const auto bufferPos = [&]
	{
		std::pair<sint32, sint32> p;
		map.getBufferPos(p.first, p.second);
		return p;
	};
	map.setUserPos(3, -2);
	map.animate(0.05f);
	EXPECT_EQ(bufferPos(), std::make_pair(0, 0));
	EXPECT_EQ(map.getBufferRatio(), 0.5f);
	map.animate(0.05f); // the end of the step: the swap moves the window
	EXPECT_EQ(bufferPos(), std::make_pair(3, -2));
	EXPECT_EQ(map.getBufferRatio(), 0.f);

	// Fifty steps' worth in one frame: one step and one swap, the computed buffer becoming the latest.
	const float *computing = map.getPointer(1);
	map.setUserPos(40, 40);
	map.animate(5.f);
	EXPECT_EQ(bufferPos(), std::make_pair(40, 40));
	EXPECT_EQ(map.getPointer(0), computing);
	EXPECT_EQ(map.getBufferRatio(), 0.f);
}

TEST(WaterHeightMap, HeightIsBilinearInsideTheWindowAndZeroOutside)
{
	CWaterHeightMap map;
	makeRippled(map, -16, -16, -16, -16);
	// A fifth of the next step: the latest state counts for 0.2, the one before for 0.8.
	map.animate(0.02f);
	const auto h = [&](sint32 x, sint32 y) { return 0.2f * map.getCell(0, x, y) + 0.8f * map.getCell(2, x, y); };
	const float h00 = h(-11, -11), h10 = h(-10, -11), h01 = h(-11, -10), h11 = h(-10, -10);
	ASSERT_NE(h00, 0.f);
	const float expected = 0.75f * (0.5f * h00 + 0.5f * h01) + 0.25f * (0.5f * h10 + 0.5f * h11);
	EXPECT_NEAR(map.getHeight(CVectorXY(-10.75f, -10.5f)), expected, 1e-6f);

	// Just below the corner (truncation would call it inside), on the last row or column, and beyond.
	for (const CVectorXY &p : {CVectorXY(-16.5f, -10), CVectorXY(-10, -16.25f), CVectorXY(-0.5f, -10),
	                           CVectorXY(-10, -1.f), CVectorXY(3, 3)})
		EXPECT_EQ(map.getHeight(p), 0.f) << p.x << "," << p.y;
}

TEST(WaterHeightMap, DisturbancesAreRingsSetIntoTheNextState)
{
	CWaterHeightMap map;
	map.setSize(Size);
	map._UnitSize = 0.5f;
	// Radius 1 touches only its centre, and sets it to 0.
	map.perturbatePoint(3, 3, 7.f);
	map.perturbate(3, 3, 1, 5.f);
	EXPECT_EQ(map.getCell(1, 3, 3), 0.f);

	// Radius 3 around (8, 8): intensity cos(q pi / 2), q = (3 - d) / 3, over [-2, 3) in each direction.
	map.perturbate(CVectorXY(4.2f, 4.4f), 2.f, 3.9f);
	for (sint32 j = -3; j <= 3; ++j)
		for (sint32 i = -3; i <= 3; ++i)
		{
			const bool inside = i >= -2 && i < 3 && j >= -2 && j < 3;
			const float q = (3.f - std::sqrt(float(i * i + j * j))) / 3.f;
			const float expected = inside ? 2.f * std::cos(q * 3.14159265f / 2.f) : 0.f;
			EXPECT_NEAR(map.getCell(1, 8 + i, 8 + j), expected, 1e-6f) << i << "," << j;
		}
	EXPECT_EQ(map.getCell(0, 8, 9), 0.f);

	// Positions whose cells lie past the integers touch no cell of the window, and the ring around one overflows
	// nothing.
	map.setSize(Size);
	map.perturbate(CVectorXY(-1e12f, 1e12f), 2.f, 3.f);
	map.perturbatePoint(CVectorXY(1e12f, -1e12f), 2.f);
	for (sint32 y = 0; y < sint32(2 * Size); ++y)
		for (sint32 x = 0; x < sint32(2 * Size); ++x)
			ASSERT_EQ(map.getCell(1, x, y), 0.f) << x << "," << y;
}

TEST(WaterHeightMap, RandomWavesFollowTheirPeriod)
{
	// Each wave without border draws two numbers; with a border, one edge then one number per wave.
	const auto draws = [](float period, float dt, bool border, float before = 0.f)
	{
		CWaterHeightMap map;
		map.setSize(Size);
		map.setWaves(1.f, period, 2, border);
		map._WavesEnabled = true;
		if (before > 0.f)
			map.animate(before);
		kvsrand(77);
		map.animate(dt);
		const sint32 after = kvrand();
		kvsrand(77);
		uint n = 0;
		while (kvrand() != after && n < 100)
			++n;
		return n;
	};
	EXPECT_EQ(draws(0.f, 0.01f, false), 2u);
	EXPECT_EQ(draws(0.f, 0.01f, true), 2u);
	EXPECT_EQ(draws(0.02f, 0.07f, false), 6u);
	EXPECT_EQ(draws(0.02f, 0.07f, true), 4u);
	EXPECT_EQ(draws(0.02f, 0.01f, true), 1u);
	EXPECT_EQ(draws(0.02f, 0.01f, false), 0u);
	// At most ten waves a call.
	EXPECT_EQ(draws(0.001f, 0.09f, false), 20u);
	// 2^33 periods of 2^-20 s in 8192 s: ten waves, and every whole period is taken off, so 1.5 periods later one more.
	EXPECT_EQ(draws(0x1p-20f, 8192.f, false), 20u);
	EXPECT_EQ(draws(0x1p-20f, 0x1.8p-20f, false, 8192.f), 2u);
}

TEST(WaterPoolManager, CreatesMissingPoolsWithTheDefaultsAndKeepsThem)
{
	CWaterPoolManager pools;
	EXPECT_FALSE(pools.hasPool(12));
	CWaterHeightMap &map = pools.getPool(12);
	EXPECT_EQ(map.getSize(), 256u);
	EXPECT_FLOAT_EQ(map.getDamping(), 0.99f);
	EXPECT_FLOAT_EQ(map.getUnitSize(), 0.3f);
	EXPECT_FLOAT_EQ(map.getFilterWeight(), 3.f);
	EXPECT_FLOAT_EQ(map.getWaveIntensity(), 1.5f);
	EXPECT_FALSE(map.getWavesEnabled());

	map.perturbatePoint(10, 10, 1.f);
	EXPECT_EQ(&pools.getPool(12), &map);
	EXPECT_EQ(map.getCell(1, 10, 10), 1.f);

	CWaterPoolParams params;
	params.ID = 12;
	params.Size = 32;
	params.Name = "lake";
	EXPECT_EQ(&pools.createWaterPool(params), &map);
	EXPECT_EQ(map.getSize(), 32u);
	EXPECT_EQ(map.getName(), "lake");
	EXPECT_EQ(map.getCell(1, 10, 10), 0.f);
}

TEST(WaterHeightMap, SmoothingDividesEachCellByTheWeightPlusFour)
{
	CWaterHeightMap map;
	map.setSize(Size);
	map._UnitSize = 1.f;
	map._FilterWeight = 3.f;
	map.animate(0.03f); // rows 1 to 8 of the first half propagated (all calm)
	map.perturbatePoint(5, 5, 1.f);
	map.animate(0.04f); // the other rows propagated, then rows 1 to 5 smoothed in scan order

	// The cell before it and the one above it each take 1/7 of it; the cell itself is (3 + 1/7 + 1/7) / 7, which is
	// 0x1.e0a72ep-2 when divided and 0x1.e0a730p-2 when multiplied by the rounded 1/7.
	const float seventh = 1.f / 7.f;
	EXPECT_EQ(map.getCell(1, 4, 5), seventh);
	EXPECT_EQ(map.getCell(1, 5, 4), seventh);
	EXPECT_EQ(map.getCell(1, 5, 5), 0x1.e0a72ep-2f);
	EXPECT_EQ(map.getCell(1, 5, 6), 0.f); // the next row is not smoothed yet
}
