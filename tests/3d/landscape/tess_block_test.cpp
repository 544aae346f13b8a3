#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/tess_block.h"

#include "tests/3d/landscape/tessellation_fixture.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;

TEST(TessList, LinksFirstAndRefusesWhatIsLinkedTwiceOrNotAtAll)
{
	CTessList<CTerrainFarVertex> list;
	CTerrainFarVertex a, b;
	list.append(&a);
	list.append(&b);
	EXPECT_EQ(list.Root, &b);
	EXPECT_EQ(b.Next, &a);
	EXPECT_EQ(a.Prec, &b);
	list.append(&a);
	list.append(&b);
	EXPECT_EQ(list.size(), 2);
	list.remove(&a);
	list.remove(&a);
	EXPECT_EQ(list.size(), 1);
	list.remove(&b);
	EXPECT_EQ(list.Root, nullptr);
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(b.Next, nullptr);
	KVTEST::expectAssertions(3);
}

TEST(TessBlocks, FileFarVerticesOnBlockBordersInTheMasterBlock)
{
	KVTEST::CTestLandscape t;
	t.addZone(1, std::vector<CPatchDesc>{KVTEST::flatPatch(4, 4, CVector(0.f, 0.f, 0.f), 10.f)});
	t.compileAndBind();
	CTerrainPatch &patch = t.Zones[0]->Patchs[0];
	// 2 x 2 blocks: a block border every 16384 in s and t.
	const struct
	{
		uint16 s, t;
		sint block; // -1: the master block
	} cases[] = {{16384, 8000, -1}, {8000, 16384, -1}, {16384, 16384, -1}, {0, 8000, -1},
	             {8000, 8000, 0},   {24000, 8000, 1},  {8000, 24000, 2},   {24000, 24000, 3}};
	for (const auto &c : cases)
	{
		CTerrainFarVertex fv;
		fv.Pc = CTerrainParamCoord(c.s, c.t);
		patch.addFarVertexToBlock(&fv);
		const CTessBlock *expected = c.block < 0 ? &patch.MasterBlock : &patch.TessBlocks[size_t(c.block)];
		EXPECT_EQ(fv.OwnerBlock, expected) << c.s << ", " << c.t;
		patch.removeFarVertexFromBlock(&fv);
		EXPECT_EQ(fv.OwnerBlock, nullptr);
	}
}

TEST(TessBlocks, ExistWhileFacesDeepEnoughUseThem)
{
	KVTEST::publishTestGlobals(0.05f, 0, CVector(0.f, 0.f, 0.f));
	KVTEST::CTestLandscape t;
	t.addZone(1, std::vector<CPatchDesc>{KVTEST::flatPatch(8, 8, CVector(0.f, 0.f, 0.f), 10.f)});
	t.compileAndBind();
	CTerrainPatch &patch = t.Zones[0]->Patchs[0];
	// The roots lie above the block level: no tess block yet.
	EXPECT_TRUE(patch.TessBlocks.empty());
	t.refine(CVector(40.f, 40.f, 2.f));
	EXPECT_EQ(patch.TessBlocks.size(), 16u);
	for (const CTessBlock &block : patch.TessBlocks)
		EXPECT_EQ(block.Patch, &patch);
	for (int i = 0; i < 4; ++i)
		t.refine(CVector(9000.f, 9000.f, 2.f));
	EXPECT_TRUE(patch.TessBlocks.empty());
	EXPECT_EQ(patch.TessBlockRefCount, 0);

	// A patch one tile wide cannot hold blocks of 2 x 2 tiles.
	CTerrainPatch thin;
	thin.OrderS = 1;
	thin.OrderT = 4;
	thin.acquireTessBlocks();
	EXPECT_TRUE(thin.TessBlocks.empty());
	KVTEST::expectAssertions(1);
}

TEST(TessBlocks, LeaveTheModifiedListWhenThePatchIsReleased)
{
	KVTEST::publishTestGlobals(0.05f, 0, CVector(0.f, 0.f, 0.f));
	KVTEST::CTestLandscape t;
	t.addZone(1, std::vector<CPatchDesc>{KVTEST::flatPatch(8, 8, CVector(0.f, 0.f, 0.f), 10.f)});
	t.compileAndBind();
	CTerrainPatch &patch = t.Zones[0]->Patchs[0];
	// A visible patch queues the blocks its refine changes.
	patch.RenderClipped = false;
	t.refine(CVector(40.f, 40.f, 2.f));
	CTessBlock &root = t.Land.getTessBlockModificationRoot();
	ASSERT_NE(root.getNextToModify(), nullptr);
	patch.unbind();
	patch.RenderClipped = true;
	patch.release();
	EXPECT_EQ(root.getNextToModify(), nullptr);
}
