/*
 * Checks how a terrain patch is cut into blocks of at most four by four tiles, how the quads of a
 * block become triangles, and which block keys are refused. A key names a patch, its orders and a
 * tile range; collecting by box produces keys, and a vertex block carries one along with a grid of
 * five vertices per row. The last test feeds bad keys to the vertex filling and reads the
 * assertion text back through a recording displayer.
 */
#include "kiv/3d/landscape/patch_block.h"
#include "kiv/3d/landscape/terrain_zone.h"

#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"

#include "kiv/misc/debug.h"

#include <gtest/gtest.h>

using namespace KV3D;

TEST(PatchBlocks, HalvesThePatchDownToBlocksOfFourTiles)
{
	CTerrainZone zone;
	zone.build(5, {KVTEST::flatPatch(16, 16, CVector(0.f, 0.f, 0.f), 10.f)}, {});
	CTerrainPatch &patch = zone.Patchs[0];
	// The zone is not inserted into a landscape here, so the patch's link to it is set by hand.
	patch.Zone = &zone;

	std::vector<CPatchBlockKey> keys;
	// The box is given as centre and half size: it spans -20 to 180 on x and y, covering the whole
	// 160 by 160 patch, so no block is culled.
	patch.collectBlocksInBox(5, 3, CAxisBox(CVector(80.f, 80.f, 0.f), CVector(100.f, 100.f, 5.f)), keys);
	// Lower halves first; a square range splits along t.
	const uint8 expected[16][2] = {{0, 0}, {4, 0}, {0, 4},  {4, 4},  {8, 0}, {12, 0}, {8, 4},  {12, 4},
	                               {0, 8}, {4, 8}, {0, 12}, {4, 12}, {8, 8}, {12, 8}, {8, 12}, {12, 12}};
	ASSERT_EQ(keys.size(), 16u);
	for (size_t i = 0; i < keys.size(); ++i)
	{
		EXPECT_EQ(keys[i].S0, expected[i][0]) << i;
		EXPECT_EQ(keys[i].T0, expected[i][1]) << i;
		EXPECT_EQ(keys[i].S1, expected[i][0] + 4) << i;
		EXPECT_EQ(keys[i].T1, expected[i][1] + 4) << i;
		EXPECT_EQ(keys[i].PatchId, (CPatchIdent{5, 3})) << i;
		EXPECT_EQ(keys[i].OrderS, 16) << i;
	}

	// A small box near corner 0 meets one block only, and a box away from the patch none.
	keys.clear();
	patch.collectBlocksInBox(5, 3, CAxisBox(CVector(5.f, 5.f, 0.f), CVector(1.f, 1.f, 1.f)), keys);
	ASSERT_EQ(keys.size(), 1u);
	EXPECT_EQ(keys[0].S1, 4);
	keys.clear();
	patch.collectBlocksInBox(5, 3, CAxisBox(CVector(5.f, 5.f, 50.f), CVector(1.f, 1.f, 1.f)), keys);
	EXPECT_TRUE(keys.empty());
}

TEST(PatchBlocks, CutsEachTileIntoTwoTrianglesWithTheirParameters)
{
	CPatchVertexBlock block;
	block.PatchBlockId.PatchId = {2, 9};
	block.PatchBlockId.OrderS = 8;
	block.PatchBlockId.OrderT = 4;
	block.PatchBlockId.S0 = 4, block.PatchBlockId.S1 = 8;
	block.PatchBlockId.T0 = 0, block.PatchBlockId.T1 = 2;
	for (uint r = 0; r < 5; ++r)
		for (uint k = 0; k < 5; ++k)
			block.Vertices[r * 5 + k] = CVector(float(k), float(r), 0.f);

	// Quad 5: column 1, row 1 of the block, tile (5, 1) of the patch.
	CPatchTriangle tri[2];
	// With four quads to a row, quad 5 is 1 * 4 + 1. Adding S0 = 4 gives patch column 5, hence U =
	// 5 / 8 on its left side and 6 / 8 on its right.
	block.buildQuadTriangles(5, tri);
	EXPECT_EQ(tri[0].V0, CVector(1.f, 1.f, 0.f));
	EXPECT_EQ(tri[0].V1, CVector(1.f, 2.f, 0.f));
	EXPECT_EQ(tri[0].V2, CVector(2.f, 2.f, 0.f));
	EXPECT_EQ(tri[1].V0, CVector(2.f, 2.f, 0.f));
	EXPECT_EQ(tri[1].V1, CVector(2.f, 1.f, 0.f));
	EXPECT_EQ(tri[1].V2, CVector(1.f, 1.f, 0.f));
	EXPECT_FLOAT_EQ(tri[0].Uv0.U, 5.f / 8.f);
	EXPECT_FLOAT_EQ(tri[0].Uv1.V, 2.f / 4.f);
	EXPECT_FLOAT_EQ(tri[1].Uv1.U, 6.f / 8.f);
	EXPECT_FLOAT_EQ(tri[1].Uv1.V, 1.f / 4.f);
	EXPECT_EQ(tri[1].PatchId, (CPatchIdent{2, 9}));

	CPatchBlockKey a = block.PatchBlockId, b = a;
	// The orders take no part in equality, and the patch id outranks the tile range when ordering.
	b.OrderS = 16;
	EXPECT_TRUE(a == b);
	b.T0 = 1;
	EXPECT_TRUE(a < b);
	b.PatchId.ZoneId = -1;
	EXPECT_TRUE(b < a);

	// Row 2 lies outside a block two tiles high.
	KVTEST::expectAssertions(1);
	block.buildQuadTriangles(8, tri);
}

TEST(PatchBlocks, RefusesAKeyThatDoesNotFitThePatchWithItsText)
{
	// Static because the logger is given its address and it is never detached here; the static
	// initializer below attaches it only once.
	static KVTEST::CRecordingDisplayer asserts;
	static const bool attached = []
	{
		KVMISC::createDebugLoggers();
		KVMISC::AssertLog->addDisplayer(&asserts, true);
		return true;
	}();
	(void)attached;

	CTerrainZone zone;
	zone.build(5, {KVTEST::flatPatch(8, 4, CVector(0.f, 0.f, 0.f), 10.f)}, {});
	CTerrainPatch &patch = zone.Patchs[0];
	patch.Zone = &zone;
	const struct
	{
		uint8 orderS, s0, s1, t0, t1;
		const char *text;
	} cases[] = {
	    {16, 0, 4, 0, 4, "pbId.OrderS==OrderS"}, {8, 5, 9, 0, 4, "pbId.S1<=OrderS"},
	    {8, 0, 4, 2, 5, "pbId.T1<=OrderT"},      {8, 3, 3, 0, 4, "pbId.S0<pbId.S1"},
	    {8, 0, 4, 2, 2, "pbId.T0<pbId.T1"},      {8, 0, 5, 0, 4, "lenS<=KV_PATCH_BLOCK_MAX_QUAD"},
	};
	// Each key breaks one rule only: 5 to 9 is four tiles long but passes order 8, while 0 to 5
	// fits the order but is five long.
	for (const auto &c : cases)
	{
		asserts.Lines.clear();
		CPatchVertexBlock block;
		block.PatchBlockId = {{5, 0}, c.orderS, 4, c.s0, c.s1, c.t0, c.t1};
		// A marker outside the flat patch, so any evaluation of this vertex would show.
		block.Vertices[0] = CVector(-7.f, -7.f, -7.f);
		patch.fillBlockVertices(block);
		ASSERT_EQ(asserts.Lines.size(), 1u) << c.text;
		EXPECT_EQ(asserts.Lines[0].Text, std::string("\"") + c.text + "\" \n");
		// Nothing is evaluated for a refused key.
		EXPECT_EQ(block.Vertices[0], CVector(-7.f, -7.f, -7.f)) << c.text;
	}
	KVTEST::expectAssertions(sizeof(cases) / sizeof(cases[0]));
}
