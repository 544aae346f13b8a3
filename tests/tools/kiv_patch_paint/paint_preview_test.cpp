/*
 * Checks that ModifiedPatchSet hands out working copies of a patch's tiles and colours, holds
 * edits back from the terrain until applyChanges(), and then refreshes just the touched patches
 * and their bound neighbours. The fixture refines a small two-zone terrain, so there are faces to
 * measure. The refresh test moves control points behind the tessellation's back, then tells from
 * the leaf faces which patches were recomputed.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"

#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "tests/tools/kiv_patch_paint/paint_view_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace KVTEST
{
namespace
{

using namespace KV3D;

/// Leaf faces of the patch whose base vertex lies on its surface, and all its leaf faces.
std::pair<uint, uint> facesOnSurface(const CTerrainPatch &patch)
{
	uint on = 0, all = 0;
	// Depth-first walk of both root faces' trees; null sons may be pushed, since they are skipped
	// when popped.
	std::vector<CTerrainFace *> stack = {patch.Son0, patch.Son1};
	while (!stack.empty())
	{
		CTerrainFace *f = stack.back();
		stack.pop_back();
		if (!f)
			continue;
		if (!f->isLeaf())
		{
			stack.push_back(f->SonLeft);
			stack.push_back(f->SonRight);
			continue;
		}
		++all;
		// EndPos is the stored position and evalPosition() works from the current control points,
		// so a face left stale by lift() fails this.
		if ((f->VBase->EndPos - patch.evalPosition(f->PcBase.getS(), f->PcBase.getT())).norm() < 1e-4f)
			++on;
	}
	return {on, all};
}

/// Lifts the patch's control points without telling its tessellation.
void lift(CTerrainPatch &patch)
{
	// All control points rise equally, which shifts the whole surface. A z above 32367 would wrap
	// in 16 bits.
	for (CPackedVector &v : patch.Vertices)
		v.z = sint16(v.z + 400);
	for (CPackedVector &v : patch.Tangents)
		v.z = sint16(v.z + 400);
	for (CPackedVector &v : patch.Interiors)
		v.z = sint16(v.z + 400);
}

class PreviewPatchSet : public testing::Test
{
protected:
	void SetUp() override
	{
		land.initRenderState();
		land.enableNoise(false);
		ASSERT_TRUE(land.insertZone(*patchRowZone(1, 4)));
		ASSERT_TRUE(land.insertZone(*patchRowZone(2, 1)));
		land.refineAllZones(CVector(-4.f, 1.f, 1.f));
	}
	void TearDown() override { land.removeAllZones(); }

	CTerrain land;
};

TEST_F(PreviewPatchSet, TakesEachArrayOnceAndPutsOnlyTakenArraysBack)
{
	ModifiedPatchSet changes(&land);
	std::vector<CPatchTileCell> *tiles = changes.getTiles(1, 1);
	ASSERT_NE(tiles, nullptr);
	ASSERT_EQ(tiles->size(), 4u);
	EXPECT_EQ((*tiles)[0].TilesId[0], 11);
	(*tiles)[3].TilesId[0] = 77;
	// The same copy, with the change, on the next call.
	EXPECT_EQ(changes.getTiles(1, 1), tiles);
	EXPECT_EQ((*changes.getTiles(1, 1))[3].TilesId[0], 77);

	std::vector<uint16> *colors = changes.getColors(2, 0);
	ASSERT_NE(colors, nullptr);
	// Four tiles in a 2 x 2 square have 3 x 3 corners, so index 4 is the middle one.
	ASSERT_EQ(colors->size(), 9u);
	EXPECT_EQ((*colors)[4], 0x1000);
	(*colors)[4] = 0xF800;

	// Nothing reaches the engine before the changes are applied.
	EXPECT_EQ((*land.findZone(1)->patchTiles(1))[3].TilesId[0], 11);
	changes.applyChanges();
	EXPECT_EQ((*land.findZone(1)->patchTiles(1))[3].TilesId[0], 77);
	// Only the tiles of this patch were taken, so its colours must survive the write-back.
	EXPECT_EQ((*land.findZone(1)->patchTileColors(1))[4], 0x1001);
	EXPECT_EQ((*land.findZone(2)->patchTileColors(0))[4], 0xF800);
	EXPECT_EQ((*land.findZone(2)->patchTiles(0))[0].TilesId[0], 10);

	EXPECT_EQ(changes.patches().size(), 2u);
	changes.clear();
	EXPECT_TRUE(changes.patches().empty());
}

TEST_F(PreviewPatchSet, AZoneThatFailedToBuildGivesNoArrayAndNoEntry)
{
	ModifiedPatchSet changes(&land);
	EXPECT_EQ(changes.getTiles(3, 0), nullptr);
	EXPECT_EQ(changes.getColors(3, 0), nullptr);
	// Zone 1 has patches 0 to 3; 4 and -1 lie just outside.
	EXPECT_EQ(changes.getTiles(1, 4), nullptr);
	EXPECT_EQ(changes.getColors(1, -1), nullptr);
	EXPECT_TRUE(changes.patches().empty());
	changes.applyChanges();
}

TEST_F(PreviewPatchSet, RefreshesTheChangedPatchesAndTheirBoundNeighboursOnly)
{
	// Patches 0 and 2 of zone 1 change; 1 and 3 are their neighbours; zone 2 touches neither.
	CTerrainZone &zone = *land.findZone(1);
	for (CTerrainPatch &patch : zone.Patchs)
		lift(patch);
	lift(land.findZone(2)->Patchs[0]);
	// Without stale faces here, the equality check below would pass even if nothing were
	// refreshed.
	for (const CTerrainPatch &patch : zone.Patchs)
		ASSERT_LT(facesOnSurface(patch).first, facesOnSurface(patch).second);

	ModifiedPatchSet changes(&land);
	// Taking an array is enough to mark its patch, even with no value edited.
	ASSERT_NE(changes.getTiles(1, 0), nullptr);
	ASSERT_NE(changes.getColors(1, 2), nullptr);
	changes.applyChanges();
	for (uint p = 0; p < 4; ++p)
	{
		const auto [on, all] = facesOnSurface(zone.Patchs[p]);
		EXPECT_EQ(on, all) << p;
	}
	const auto [on, all] = facesOnSurface(land.findZone(2)->Patchs[0]);
	EXPECT_LT(on, all);
}

} // namespace
} // namespace KVTEST
