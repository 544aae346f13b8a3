#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/render_pass.h"
#include "kiv/3d/landscape/terrain_patch.h"

#include "tests/3d/landscape/tessellation_fixture.h"

#include <gtest/gtest.h>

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

TEST(PatchFarLevels, HandTheFadingLayerOverToTheMainOne)
{
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	CTerrainPatch patch;
	patch.BoundingSphere = CBoundingSphere(CVector(185.f, 0.f, 0.f), 10.f);
	sint far0 = 0, far1 = 0;
	patch.chooseFarLevel(far0, far1);
	ASSERT_EQ(far0, 1);
	ASSERT_EQ(far1, 2);
	// The band ends at 200: squared distances from 190^2 over 200^2 - 190^2.
	EXPECT_FLOAT_EQ(patch.TransitionSqrMin, 36100.f);
	EXPECT_FLOAT_EQ(patch.OOTransitionSqrDelta, 1.f / 3900.f);
	patch.Far0Level = far0;
	patch.Far1Level = far1;

	CTerrainRenderPass level2;
	patch.Pass1.PatchRdrPass = &level2;
	patch.Far1Mapping = CTerrainFarUvMapping{0.25f, 0.5f, 0.125f, 0.0625f};
	patch.Flags = CTerrainPatch::Far1RotatedFlag;
	// Going to level 2 keeps the level-2 picture, its place and its turn.
	patch.BoundingSphere.Center = CVector(300.f, 0.f, 0.f);
	patch.chooseFarLevel(far0, far1);
	EXPECT_EQ(far0, 2);
	EXPECT_EQ(far1, 0);
	EXPECT_EQ(patch.Pass0.PatchRdrPass, &level2);
	EXPECT_FLOAT_EQ(patch.Far0Mapping.UScale, 0.25f);
	EXPECT_FLOAT_EQ(patch.Far0Mapping.VBias, 0.0625f);
	EXPECT_TRUE(patch.Flags & CTerrainPatch::Far0RotatedFlag);
	EXPECT_EQ(patch.Pass1.PatchRdrPass, nullptr);
}
