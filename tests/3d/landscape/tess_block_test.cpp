/*
 * Checks how a terrain patch's tessellation blocks bound, clip, file and queue themselves, along
 * with the intrusive list that links terrain nodes. The earlier tests drive standalone objects on
 * the stack, while the later ones compile a flat patch through the landscape fixture and, for
 * block lifetime, let refine create and queue the blocks. Clip planes and refine settings are
 * global state, so the tests that depend on them set them first, and the clip planes are put back
 * afterwards. Calls that are refused on purpose count as expected assertions at the end of a test.
 */
#include "kiv/3d/landscape/face_vector.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/tess_block.h"

#include "tests/3d/landscape/tessellation_fixture.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace KV3D;

TEST(TerrainNodeList, LinksFirstAndRefusesWhatIsLinkedTwiceOrNotAtAll)
{
	CTerrainNodeList<CTerrainFarVertex> list;
	CTerrainFarVertex a, b;
	list.insertFront(&a);
	list.insertFront(&b);
	EXPECT_EQ(list.Root, &b);
	EXPECT_EQ(b.Next, &a);
	EXPECT_EQ(a.Prec, &b);
	// Both ends are tried, a as the last node and b as the root; relinking either would corrupt
	// the links or the count.
	list.insertFront(&a);
	list.insertFront(&b);
	EXPECT_EQ(list.size(), 2);
	list.remove(&a);
	list.remove(&a);
	EXPECT_EQ(list.size(), 1);
	list.remove(&b);
	EXPECT_EQ(list.Root, nullptr);
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(b.Next, nullptr);
	// One for each refused call: the two repeated inserts and the second removal of a.
	KVTEST::expectAssertions(3);
}

TEST(TessBlocks, BoundTheirPositionsAndTestTheSphereAgainstPlanesAndTheFarTransition)
{
	CTessBlock block;
	block.addPosition(CVector(1.f, 2.f, 3.f));
	EXPECT_FALSE(block.BoxEmpty);
	// A single position gives a box without extent, so the first point must replace the empty box
	// rather than be merged with the origin.
	EXPECT_EQ(block.BlockBox.HalfSize, CVector(0.f, 0.f, 0.f));
	block.addPosition(CVector(3.f, 2.f, -1.f));
	// Lies inside the box already spanned and must not change it.
	block.addPosition(CVector(2.f, 2.f, 2.f));
	// The sphere follows from the finished box: half size (1, 0, 2) gives the radius sqrt(1 + 0 +
	// 4).
	block.updateSphere();
	// The box runs from (1, 2, -1) to (3, 2, 3).
	EXPECT_EQ(block.BlockSphere.Center, CVector(2.f, 2.f, 1.f));
	EXPECT_FLOAT_EQ(block.BlockSphere.Radius, std::sqrt(5.f));

	// Seen from the origin the centre is 3 away, the sphere from 3 - sqrt(5) = 0.76 to 3 + sqrt(5) = 5.24.
	const struct
	{
		float distance, width;
		bool beyond, inside;
	} cases[] = {
	    {0.5f, 0.f, true, false}, {1.f, 0.f, false, false}, {6.f, 0.5f, false, true}, {6.f, 1.f, false, false}};
	// Beyond needs the whole sphere farther than distance: 0.76 > 0.5, but not > 1. Inside needs
	// it nearer than distance - width: 5.24 < 6 - 0.5, but not < 6 - 1.
	for (const auto &c : cases)
	{
		// The test only sets flags, so without this a result would carry over into the next case.
		block.clearClipFlags();
		block.testFarTransition(CVector(0.f, 0.f, 0.f), c.distance, c.width);
		EXPECT_EQ(block.BeyondFarTransition, c.beyond) << c.distance << " " << c.width;
		EXPECT_EQ(block.InsideFarTransition, c.inside) << c.distance << " " << c.width;
	}
	// A test that finds neither keeps what an earlier one set.
	block.testFarTransition(CVector(0.f, 0.f, 0.f), 6.f, 0.5f);
	// On its own this call sets neither flag, as the second case above shows, so a set flag can
	// only come from the call before.
	block.testFarTransition(CVector(0.f, 0.f, 0.f), 1.f, 0.f);
	EXPECT_TRUE(block.InsideFarTransition);

	// Outside is the positive side. The sphere reaches x = 2 - 2.24 = -0.24.
	CPlane saved[4];
	std::copy(std::begin(CLandscapeGlobals::CurrentClipPlanes), std::end(CLandscapeGlobals::CurrentClipPlanes), saved);
	const struct
	{
		float planeX;
		bool clipped;
	} planes[] = {{-0.2f, false}, {-0.3f, true}};
	for (const auto &c : planes)
	{
		// All four planes are set so that only plane 2 decides: the sphere reaches z = 1 + 2.24 =
		// 3.24, far below the others at z = 100.
		for (CPlane &plane : CLandscapeGlobals::CurrentClipPlanes)
			plane.make(CVector(0.f, 0.f, 1.f), CVector(0.f, 0.f, 100.f));
		// At x = -0.2 a sliver of the sphere is still on the inner side; at -0.3 all of it is
		// outside.
		CLandscapeGlobals::CurrentClipPlanes[2].make(CVector(1.f, 0.f, 0.f), CVector(c.planeX, 0.f, 0.f));
		block.clip();
		EXPECT_EQ(block.Clipped, c.clipped) << c.planeX;
	}
	std::copy(std::begin(saved), std::end(saved), CLandscapeGlobals::CurrentClipPlanes);
}

TEST(TessBlocks, JoinTheModifiedListAfterItsRootAndWriteTheirFarIndicesInListOrder)
{
	CTerrainFaceVectorManager manager;
	CTessBlock root, a, b;
	a.Far0FaceVector = manager.takeFaceVector(3);
	a.linkModified(&root, manager);
	b.linkModified(&root, manager);
	a.linkModified(&root, manager);
	// The later one goes first; a block already listed stays where it is; a listed block gives its vectors back.
	EXPECT_EQ(root.getNextToModify(), &b);
	EXPECT_EQ(b.getNextToModify(), &a);
	EXPECT_EQ(a.getNextToModify(), nullptr);
	EXPECT_EQ(a.Far0FaceVector, nullptr);
	// Takes b out from between root and a, which must then be joined to each other.
	b.unlinkModified();
	EXPECT_EQ(root.getNextToModify(), &a);
	EXPECT_FALSE(b.isModified());
	a.unlinkModified();

	// Two faces; the one appended last heads the list and comes first.
	CTerrainFarVertex v[4];
	// The two index ranges differ, so a far 0 vector filled from Index1, or the reverse, shows up
	// in the values.
	for (sint32 i = 0; i < 4; ++i)
		v[i].Index0 = 10 + i, v[i].Index1 = 20 + i;
	CTerrainFace first, second;
	first.FVBase = &v[0], first.FVLeft = &v[1], first.FVRight = &v[2];
	second.FVBase = &v[3], second.FVLeft = &v[2], second.FVRight = &v[1];
	CTessBlock block;
	// With no faces in the block no vector is taken from the manager.
	block.buildFar0Indices(manager);
	EXPECT_EQ(block.Far0FaceVector, nullptr);
	block.FaceList.insertFront(&first);
	block.FaceList.insertFront(&second);
	block.buildFar0Indices(manager);
	block.buildFar1Indices(manager);
	ASSERT_NE(block.Far0FaceVector, nullptr);
	ASSERT_NE(block.Far1FaceVector, nullptr);
	EXPECT_EQ(block.Far0FaceVector->numTriangles(), 2u);
	// Each face writes base, left, right: second gives 13, 12, 11 and then first gives 10, 11, 12.
	EXPECT_EQ(std::vector<uint32>(block.Far0FaceVector->indices(), block.Far0FaceVector->indices() + 6),
	          (std::vector<uint32>{13, 12, 11, 10, 11, 12}));
	EXPECT_EQ(std::vector<uint32>(block.Far1FaceVector->indices(), block.Far1FaceVector->indices() + 6),
	          (std::vector<uint32>{23, 22, 21, 20, 21, 22}));
	manager.returnFaceVector(block.Far0FaceVector);
	manager.returnFaceVector(block.Far1FaceVector);
	block.FaceList.remove(&second);
	block.FaceList.remove(&first);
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
		// Blocks are numbered along s first: (8000, 24000) is column 0, row 1, so 0 + 1 * 2 = 2.
		// The patch's outer border, as at s = 0, also belongs to the master block.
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
		// The vertex lives only for this pass of the loop, so it must leave the block's list
		// before it goes out of scope.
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
	// 8 x 8 tiles in blocks of 2 x 2 tiles make 4 x 4 blocks.
	EXPECT_EQ(patch.TessBlocks.size(), 16u);
	for (const CTessBlock &block : patch.TessBlocks)
		EXPECT_EQ(block.Patch, &patch);
	// A face merges only once its sons are leaves, so folding a deep tree back to its roots may
	// take more than one refine.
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
	// The refused acquire on the thin patch.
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
	// Without a queued block the final check would pass without testing anything.
	ASSERT_NE(root.getNextToModify(), nullptr);
	patch.unbind();
	patch.RenderClipped = true;
	patch.release();
	// The root belongs to the landscape and outlives the patch's blocks, so a block still listed
	// here would leave it a dangling pointer.
	EXPECT_EQ(root.getNextToModify(), nullptr);
}
