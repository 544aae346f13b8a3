#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/tile_material.h"
#include "tests/3d/landscape/landscape_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace KV3D;

namespace
{

/// A landscape holding one zone of one flat patch of orderS by orderT tiles of the given size.
struct COnePatchLand
{
	std::unique_ptr<CTerrain> Land = std::make_unique<CTerrain>();
	CTerrainPatch *Patch = nullptr;

	COnePatchLand(uint8 orderS, uint8 orderT, float errorSize = 0.f, float tile = 1.f)
	{
		Land->initRenderState();
		Land->enableNoise(false);
		CPatchDesc desc = KVTEST::flatPatch(orderS, orderT, CVector(0.f, 0.f, 0.f), tile);
		desc.ErrorSize = errorSize;
		for (uint c = 0; c < 4; ++c)
			desc.BaseVertices[c] = uint16(c);
		CTerrainZone zone;
		zone.build(1, {desc}, {}, 4);
		EXPECT_TRUE(Land->insertZone(zone));
		Patch = &Land->findZone(1)->Patchs[0];
	}
	~COnePatchLand() { Land->removeAllZones(); }
};

void forEachLeaf(CTerrainPatch &patch, const std::function<void(CTerrainFace &)> &visit)
{
	std::vector<CTerrainFace *> stack = {patch.Son0, patch.Son1};
	while (!stack.empty())
	{
		CTerrainFace *f = stack.back();
		stack.pop_back();
		if (f->isLeaf())
			visit(*f);
		else
		{
			stack.push_back(f->SonLeft);
			stack.push_back(f->SonRight);
		}
	}
}

} // namespace

TEST(PatchCompile, RootFacesSplitAcrossTheLongerSideAndLevelsFollowTheOrders)
{
	// Corners are numbered 0 (0,0), 1 (0,1), 2 (1,1), 3 (1,0).
	const struct
	{
		uint8 orderS, orderT;
		uint son0[3], son1[3];
		sint32 tileLimit, blockLimit, rectLimit;
	} cases[] = {
	    {4, 16, {0, 1, 3}, {2, 3, 1}, 6, 4, 2}, {16, 4, {1, 2, 0}, {3, 0, 2}, 6, 4, 2},
	    {4, 4, {1, 2, 0}, {3, 0, 2}, 4, 2, 0},  {16, 16, {1, 2, 0}, {3, 0, 2}, 8, 6, 0},
	    {2, 16, {0, 1, 3}, {2, 3, 1}, 5, 3, 3},
	};
	const CTerrainParamCoord cornerPc[4] = {{0, 0}, {0, 0x8000}, {0x8000, 0x8000}, {0x8000, 0}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << int(c.orderS) << " by " << int(c.orderT));
		COnePatchLand one(c.orderS, c.orderT, 6.f);
		CTerrainPatch &p = *one.Patch;
		EXPECT_EQ(p.TileLimitLevel, c.tileLimit);
		EXPECT_EQ(p.BlockLevelLimit, c.blockLimit);
		EXPECT_EQ(p.RectLimitLevel, c.rectLimit);
		ASSERT_TRUE(p.Son0 && p.Son1);
		for (const auto &[face, corners] : {std::pair{p.Son0, c.son0}, std::pair{p.Son1, c.son1}})
		{
			EXPECT_EQ(face->Level, 0);
			EXPECT_TRUE(face->isLeaf());
			EXPECT_EQ(face->VBase, p.CornerVertices[corners[0]]);
			EXPECT_EQ(face->VLeft, p.CornerVertices[corners[1]]);
			EXPECT_EQ(face->VRight, p.CornerVertices[corners[2]]);
			EXPECT_EQ(face->PcBase, cornerPc[corners[0]]);
			EXPECT_EQ(face->PcLeft, cornerPc[corners[1]]);
			EXPECT_EQ(face->PcRight, cornerPc[corners[2]]);
			EXPECT_EQ(face->FVBase->SourceVertex, face->VBase);
			EXPECT_EQ(face->FVRight->Pc, cornerPc[corners[2]]);
			EXPECT_FLOAT_EQ(face->FaceSize, 3.f);
			// The patch is alone, so its roots have no neighbour but each other.
			EXPECT_EQ(face->FLeft, nullptr);
			EXPECT_EQ(face->FRight, nullptr);
		}
		EXPECT_EQ(p.Son0->FBase, p.Son1);
		EXPECT_EQ(p.Son1->FBase, p.Son0);
		const CVector st[4] = {{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {1.f, 1.f, 0.f}, {1.f, 0.f, 0.f}};
		for (uint i = 0; i < 4; ++i)
		{
			const CVector corner(st[i].x * c.orderS, st[i].y * c.orderT, 0.f);
			EXPECT_NEAR((p.CornerVertices[i]->EndPos - corner).norm(), 0.f, 1e-3f) << i;
			EXPECT_EQ(p.CornerVertices[i]->MaxSize, 1.f) << i;
			EXPECT_EQ(p.CornerVertices[i]->MaxNearLimit, 1.f) << i;
		}
		// The sphere holds the control-point box: a flat orderS by orderT rectangle.
		EXPECT_NEAR(p.BoundingSphere.Radius, 0.5f * std::hypot(float(c.orderS), float(c.orderT)), 1e-3f);
	}
}

TEST(PatchCompile, AZeroErrorSizeBecomesTheAreaOfTheCornerParallelogram)
{
	// A flat square of side 10: the cross product of its diagonal and its side is 10 * 10.
	const struct
	{
		float given, expected;
	} cases[] = {{0.f, 100.f}, {-3.f, -3.f}, {7.f, 7.f}};
	for (const auto &[given, expected] : cases)
	{
		COnePatchLand one(4, 4, given, 2.5f);
		// The control points are stored packed, to about 1 / 32760 of the zone's size.
		EXPECT_NEAR(one.Patch->ErrorSize, expected, 0.05f) << given;
		EXPECT_NEAR(one.Patch->defaultErrorSize(), 100.f, 0.05f);
	}
}

TEST(PatchCompile, RefineAllFacesStopsAtTheTileSubdivisionLimitAndMergesBackToTheRoots)
{
	COnePatchLand one(4, 4);
	CTerrainPatch &p = *one.Patch;
	// A threshold this small splits every face that may split.
	one.Land->setRefineThreshold(1e-9f);
	one.Land->setTileSubdivisionLimit(1);
	for (int pass = 0; pass < 3; ++pass)
		one.Land->refineAllZones(CVector(2.f, 2.f, 1.f));
	const sint32 maxLevel = p.TileLimitLevel + 1;
	uint leaves = 0;
	forEachLeaf(p,
	            [&](CTerrainFace &f)
	            {
		            EXPECT_EQ(sint32(f.Level), maxLevel);
		            ++leaves;
	            });
	EXPECT_EQ(leaves, 2u << maxLevel);

	// Far off, every face is below a large threshold and merges; a face merges only with a neighbour whose sons
	// are leaves too, so that a walk takes the tree up by one level at least.
	one.Land->setRefineThreshold(1.f);
	for (sint32 pass = 0; pass <= maxLevel; ++pass)
		one.Land->refineAllZones(CVector(2.f, 2.f, 5000.f));
	EXPECT_TRUE(p.Son0->isLeaf());
	EXPECT_TRUE(p.Son1->isLeaf());
}

TEST(PatchCompile, DeletingAndRecreatingTileMaterialsRestoresTheRenderLists)
{
	COnePatchLand one(4, 4);
	CTerrainPatch &p = *one.Patch;
	one.Land->refineAllZones(CVector(1.f, 1.f, 1.f));

	// Per tess block: its near vertices, and per tile slot whether a material is there and its four list sizes.
	const auto lists = [&]
	{
		std::vector<sint32> sizes;
		for (const CTessBlock &block : p.TessBlocks)
		{
			sizes.push_back(block.NearVertexList.Size);
			for (const CTerrainTileMaterial *tm : block.TileMaterials)
			{
				sizes.push_back(tm ? 1 : 0);
				if (tm)
					for (const auto &list : tm->PassFaceLists)
						sizes.push_back(list.Size);
			}
		}
		return sizes;
	};
	const auto leafTiles = [&]
	{
		std::vector<sint32> tiles;
		forEachLeaf(p, [&](CTerrainFace &f) { tiles.push_back(f.TileMaterial ? sint32(f.TileId) : -1); });
		return tiles;
	};
	const std::vector<sint32> listsBefore = lists();
	const std::vector<sint32> tilesBefore = leafTiles();
	const sint32 materials = one.Land->_TileMaterialAllocator.getNumAllocatedElts();
	const sint32 tileFaces = one.Land->_TileFaceAllocator.getNumAllocatedElts();
	ASSERT_EQ(materials, 16);
	ASSERT_GT(tileFaces, 0);

	one.Land->publishFrameGlobals(CVector::Null);
	p.deleteTileMaterials();
	EXPECT_EQ(one.Land->_TileMaterialAllocator.getNumAllocatedElts(), 0);
	EXPECT_EQ(one.Land->_TileFaceAllocator.getNumAllocatedElts(), 0);
	p.recreateTileMaterials();
	one.Land->unlockVertexBuffers();
	one.Land->flushModifiedTessBlocks();

	EXPECT_EQ(one.Land->_TileMaterialAllocator.getNumAllocatedElts(), materials);
	EXPECT_EQ(one.Land->_TileFaceAllocator.getNumAllocatedElts(), tileFaces);
	EXPECT_EQ(lists(), listsBefore);
	EXPECT_EQ(leafTiles(), tilesBefore);
}
