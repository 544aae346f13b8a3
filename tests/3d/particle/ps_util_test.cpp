#include "kiv/3d/particle/ps_util.h"

#include "tests/3d/particle/ps_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

TEST(PSToolkit, ElementIconsShowTheHighlightedElementInRed)
{
	CSystemFixture f;
	f.fill(3);
	CRecordingDriver driver;
	f.System->setDriver(&driver);
	f.System->setHighlighted(f.Located, nullptr, 1);
	// One segment, along the camera's right axis (world x for the default camera).
	const CVector segment[2] = {CVector(-1, 0, 0), CVector(1, 0, 0)};
	f.Recorder->drawElementIcons(segment, 1, 0.5f);
	ASSERT_EQ(driver.Draws.size(), 3u);
	for (uint32 e = 0; e < 3; ++e)
	{
		const auto &draw = driver.Draws[e];
		EXPECT_EQ(draw.Material.getColor(), e == 1 ? CRGBA(255, 0, 0, 255) : CRGBA(127, 127, 127, 255)) << e;
		ASSERT_EQ(draw.Lines.size(), 2u);
		EXPECT_EQ(draw.position(draw.Lines[0]), CVector(float(e) - 0.5f, 0, 0)) << e;
		EXPECT_EQ(draw.position(draw.Lines[1]), CVector(float(e) + 0.5f, 0, 0)) << e;
	}
}

TEST(PSToolkit, ADiscIsDrawnInThePlaneOfItsBasis)
{
	CRecordingDriver driver;
	CMatrix basis;
	CPSToolkit::buildBasis(CVector(0, 0, 1), basis);
	CPSToolkit::drawDisc(driver, 2.f, CVector(1, 1, 1), basis, 8, CRGBA(1, 2, 3, 255));
	ASSERT_EQ(driver.Draws.size(), 8u);
	for (const auto &draw : driver.Draws)
	{
		for (uint32 v : draw.Lines)
		{
			const CVector p = draw.position(v);
			EXPECT_NEAR(p.z, 1.f, 1e-6);
			EXPECT_NEAR((p - CVector(1, 1, 1)).norm(), 2.f, 1e-5);
		}
		EXPECT_EQ(draw.Material.getColor(), CRGBA(1, 2, 3, 255));
	}
}
