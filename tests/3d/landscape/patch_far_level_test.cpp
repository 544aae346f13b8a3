#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/render_pass.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "tests/support/assertion_check.h"

#include "tests/3d/landscape/tessellation_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace KV3D;

TEST(PatchFarLevels, FollowTheDistanceOfThePatchsNearSide)
{
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	// Distance of the sphere's near side, radius: far levels 0 up to 50, 1 up to 200, 2 up to 400, 3 beyond; the
	// next level fades in when the near side is within 2 radii and the transition width of the limit.
	const struct
	{
		float nearSide, radius;
		sint far0, far1;
	} cases[] = {{49.f, 10.f, 0, 1},   {50.f, 10.f, 1, 0},   {175.f, 10.f, 1, 2}, {160.f, 10.f, 1, 0},
	             {369.9f, 10.f, 2, 0}, {370.1f, 10.f, 2, 3}, {450.f, 10.f, 3, 0}, {1e6f, 10.f, 3, 0}};
	for (const auto &c : cases)
	{
		CTerrainPatch patch;
		patch.BoundingSphere = CBoundingSphere(CVector(c.nearSide + c.radius, 0.f, 0.f), c.radius);
		sint far0 = -2, far1 = -2;
		patch.chooseFarLevel(far0, far1);
		EXPECT_EQ(far0, c.far0) << c.nearSide;
		EXPECT_EQ(far1, c.far1) << c.nearSide;
	}
}

TEST(PatchFarLevels, TakeTheirPassesFromTheFarTexturesAndHandTheFadingLayerOver)
{
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	CTerrain land;
	CTerrainZone zone;
	zone.build(0, {KVTEST::flatPatch(4, 4, CVector::Null)}, {});
	zone.Landscape = &land;
	CTerrainPatch &patch = *zone.patchAt(0);
	patch.Zone = &zone;
	// A 4 x 4-tile patch: 16 x 16 far pixels at level 1, 8 x 8 at level 2, 4 x 4 at level 3.
	auto levels = [&](float nearSide)
	{
		patch.BoundingSphere = CBoundingSphere(CVector(nearSide + 10.f, 0.f, 0.f), 10.f);
		sint far0 = 0, far1 = 0;
		patch.chooseFarLevel(far0, far1);
		patch.Far0Level = far0;
		patch.Far1Level = far1;
		return std::pair(far0, far1);
	};

	ASSERT_EQ(levels(175.f), std::pair(1, 2));
	// The band ends at 200: squared distances from 190^2 over 200^2 - 190^2.
	EXPECT_FLOAT_EQ(patch.TransitionSqrMin, 36100.f);
	EXPECT_FLOAT_EQ(patch.OOTransitionSqrDelta, 1.f / 3900.f);
	ASSERT_NE(patch.Pass0.PatchRdrPass, nullptr);
	ASSERT_NE(patch.Pass1.PatchRdrPass, nullptr);
	EXPECT_NE(patch.Pass0.PatchRdrPass, patch.Pass1.PatchRdrPass);
	EXPECT_EQ(land._ULTotalFarPixels, 256 + 64);
	EXPECT_EQ(land._FarPasses.size(), 2u);

	// A layer: its pass, uv mapping and turn, as Far0 or as Far1.
	auto layer = [&](bool far1)
	{
		const CTerrainFarUvMapping &m = far1 ? patch.Far1Mapping : patch.Far0Mapping;
		const uint8 flag = far1 ? CTerrainPatch::Far1RotatedFlag : CTerrainPatch::Far0RotatedFlag;
		return std::tuple(far1 ? patch.Pass1.PatchRdrPass : patch.Pass0.PatchRdrPass, m.UScale, m.VScale, m.UBias,
		                  m.VBias, (patch.Flags & flag) != 0);
	};

	// Going to level 2 keeps the level-2 picture, its place and its turn, and gives the level-1 one back.
	const auto level2 = layer(true);
	ASSERT_EQ(levels(300.f), std::pair(2, 0));
	EXPECT_EQ(layer(false), level2);
	EXPECT_EQ(patch.Pass1.PatchRdrPass, nullptr);
	EXPECT_EQ(land._ULTotalFarPixels, 64);
	// The emptied level-1 pass is the only free one of its class, so it is kept.
	EXPECT_EQ(land._FarPasses.size(), 2u);

	// Coming back, the level-2 layer fades out as Far1 with its own picture, place and turn; level 1 is new.
	ASSERT_EQ(levels(175.f), std::pair(1, 2));
	EXPECT_EQ(layer(true), level2);
	ASSERT_NE(patch.Pass0.PatchRdrPass, nullptr);
	EXPECT_NE(patch.Pass0.PatchRdrPass, std::get<0>(level2));
	EXPECT_EQ(land._ULTotalFarPixels, 256 + 64);
	// Level 3 fades in over 390^2 .. 400^2.
	ASSERT_EQ(levels(375.f), std::pair(2, 3));
	EXPECT_EQ(patch.TransitionSqrMin, 152100.f);
	EXPECT_EQ(patch.OOTransitionSqrDelta, 1.f / 7900.f);
	EXPECT_EQ(land._ULTotalFarPixels, 64 + 16);

	// Near: tile mode, fading in level 1 again over 40^2 .. 50^2.
	ASSERT_EQ(levels(35.f), std::pair(0, 1));
	EXPECT_EQ(patch.Pass0.PatchRdrPass, nullptr);
	ASSERT_NE(patch.Pass1.PatchRdrPass, nullptr);
	EXPECT_EQ(land._ULTotalFarPixels, 256);
	EXPECT_EQ(patch.TransitionSqrMin, 1600.f);
	EXPECT_EQ(patch.OOTransitionSqrDelta, 1.f / 900.f);

	patch.releaseFarRenderPasses();
	EXPECT_EQ(land._ULTotalFarPixels, 0);
	EXPECT_EQ(patch.Pass1.PatchRdrPass, nullptr);
	EXPECT_EQ(patch.Far0Level, -1);
	EXPECT_EQ(patch.Far1Level, -1);
	land.removeAllZones();
	EXPECT_TRUE(land._FarPasses.empty());
}

TEST(PatchFarLevels, AFarLevelWithoutItsPassIsReported)
{
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	const struct
	{
		sint far0, far1;
	} cases[] = {{1, 0}, {0, 1}};
	for (const auto &c : cases)
	{
		CTerrainPatch patch;
		patch.BoundingSphere = CBoundingSphere(CVector(1000.f, 0.f, 0.f), 10.f);
		patch.Far0Level = c.far0;
		patch.Far1Level = c.far1;
		sint far0 = 0, far1 = 0;
		patch.chooseFarLevel(far0, far1);
		EXPECT_EQ(far0, 3);
	}
	KVTEST::expectAssertions(2);
}
