#include "kiv/3d/effect/water_height_map.h"
#include "kiv/3d/effect/water_model.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/effect/water_shape.h"

#include <gtest/gtest.h>

using namespace KV3D;

TEST(WaterModel, IsATransparentModelOfTheFirstLayer)
{
	CWaterModel model;
	EXPECT_EQ(model.getStateFlag(0x30), 0x10u);
	EXPECT_EQ(model.getOrderingLayer(), 1);
}

TEST(WaterModel, HeightsAreThePoolsScaledByTheFactorAndFadeWithTheViewersDistance)
{
	// A map of 16 cells of 2 units: the fade radius is 2 x (16 / 2) = 16.
	CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(93);
	map.setSize(16);
	map._UnitSize = 2.f;
	map.setUserPos(0, 0);
	map.animate(1.f);
	map.animate(0.03f);
	map.perturbatePoint(5, 5, 1.f);
	map.animate(0.1f);
	map.animate(0.05f); // halfway into the next step, so that the latest state counts
	const CVectorXY pos(10.5f, 11.f);
	const float h = map.getHeight(pos);
	ASSERT_NE(h, 0.f);

	CCountedPtr<CWaterShape> shape = new CWaterShape;
	shape->setWaterPoolId(93);
	shape->setHeightFactor(3.f);
	CWaterModel model;
	model.Shape = shape;
	model.setPos(CVector(0, 0, 10));

	EXPECT_EQ(model.getWaterHeightMapID(), 93u);
	EXPECT_EQ(model.getHeightFactor(), 3.f);
	EXPECT_FLOAT_EQ(model.getHeight(pos), 3.f * h + 10.f);

	const struct
	{
		CVector Viewer;
		float Expected;
	} cases[] = {
	    {CVector(10.5f, 11.f, 10.f), 3.f * h + 10.f},              // on the surface: the whole height
	    {CVector(10.5f, 11.f, 14.f), 0.75f * 3.f * h + 10.f},      // 4 of 16 above it
	    {CVector(10.5f, 11.f - 8.f, 10.f), 0.5f * 3.f * h + 10.f}, // half the radius beside it
	    {CVector(10.5f, 11.f, 26.f), 10.f},                        // exactly on the radius
	    {CVector(10.5f, 11.f, 26.5f), 10.f},                       // beyond it: the model's height alone
	};
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(model.getAttenuatedHeight(pos, c.Viewer), c.Expected) << c.Viewer.z;
}
