#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"

#include "tests/3d/landscape/tessellation_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace KV3D;
using KVTEST::CTestLandscape;

namespace
{

/// One 2 x 2 patch of 10-unit tiles at the origin, refined from right above it: every face reaches the tile level.
/// Tile 0 has a second layer; tile 3 is the large tile's quarter 2.
void buildTiledPatch(CTestLandscape &t, sint32 subdivision)
{
	KVTEST::publishTestGlobals(0.05f, subdivision, CVector(10.f, 10.f, 2.f));
	CPatchDesc desc = KVTEST::flatPatch(2, 2, CVector(0.f, 0.f, 0.f), 10.f, 7);
	desc.Tiles[0].TilesId[1] = 9;
	desc.Tiles[3].setLargeTileInfo(true, 2);
	desc.Tiles[1].setLayerOrientation(0, 1);
	desc.Tiles[2].setLayerOrientation(0, 3);
	t.addZone(1, std::vector<CPatchDesc>{desc});
	t.compileAndBind();
	t.refine(CVector(10.f, 10.f, 2.f));
}

sint32 allocated(const KVMISC::CBlockPoolBase &pool)
{
	return pool.getNumAllocatedElts();
}

} // namespace

TEST(TessellationTiles, TheTwoHalvesOfATileShareItsMaterialAndDiagonal)
{
	CTestLandscape t;
	buildTiledPatch(t, 0);

	std::map<uint8, std::set<const CTerrainTileMaterial *>> materials;
	std::set<const CTerrainNearVertex *> rgb0Corners;
	size_t leaves = 0;
	t.forEachLeaf(
	    [&](CTerrainFace *f)
	    {
		    ++leaves;
		    EXPECT_EQ(f->Level, 2);
		    materials[f->TileId].insert(f->TileMaterial);
		    // Layer 1 exists on tile 0 only; no tile has an additive bitmap.
		    EXPECT_NE(f->TileFaces[KV3D_TILE_PASS_RGB0], nullptr);
		    EXPECT_EQ(f->TileFaces[KV3D_TILE_PASS_RGB1] != nullptr, f->TileId == 0) << int(f->TileId);
		    EXPECT_EQ(f->TileFaces[KV3D_TILE_PASS_ADD], nullptr);
		    for (const CTerrainNearVertex *nv : f->TileFaces[KV3D_TILE_PASS_RGB0]->V)
			    rgb0Corners.insert(nv);
	    });
	EXPECT_EQ(leaves, 8u);
	ASSERT_EQ(materials.size(), 4u);
	for (const auto &[tile, set] : materials)
		EXPECT_EQ(set.size(), 1u) << int(tile);
	// Two apexes and the shared diagonal: four corners per tile and pass.
	EXPECT_EQ(rgb0Corners.size(), 16u);
	EXPECT_EQ(allocated(t.Land._TileMaterialAllocator), 4);
	EXPECT_EQ(allocated(t.Land._TileFaceAllocator), 8 + 2);
	EXPECT_EQ(allocated(t.Land._NearVertexAllocator), 16 + 4);

	// Far away everything merges back to the roots and every tile record goes.
	for (int i = 0; i < 4; ++i)
		t.refine(CVector(5000.f, 5000.f, 10.f));
	leaves = 0;
	t.forEachLeaf([&](CTerrainFace *) { ++leaves; });
	EXPECT_EQ(leaves, 2u);
	EXPECT_EQ(allocated(t.Land._TileMaterialAllocator), 0);
	EXPECT_EQ(allocated(t.Land._TileFaceAllocator), 0);
	EXPECT_EQ(allocated(t.Land._NearVertexAllocator), 0);
}

TEST(TessellationTiles, MapsTheCornersOfATileIntoItsTexture)
{
	CTestLandscape t;
	buildTiledPatch(t, 1);
	// Per tile, the texture coordinate of a tile corner's 0 and 1 after the half-texel factors of 128 and 256
	// textures, and its turn: a corner (s, t) of the tile reads (s, t), (1 - t, s), (1 - s, 1 - t) or (t, 1 - s).
	struct Expected
	{
		float lo, hi;
		uint orient;
	};
	const std::map<uint8, Expected> expected = {
	    {0, {0.00390625f, 0.99609375f, 0}},
	    {1, {0.00390625f, 0.99609375f, 1}},
	    {2, {0.00390625f, 0.99609375f, 3}},
	    // Quarter 2 of a large tile: the upper right quarter of its 256 texture.
	    {3, {0.5f, 0.998046875f, 0}},
	};
	std::set<std::pair<uint8, uint>> seen;
	t.forEachLeaf(
	    [&](CTerrainFace *f)
	    {
		    const auto it = expected.find(f->TileId);
		    if (it == expected.end())
			    return;
		    const uint ts = f->TileId % 2;
		    const uint tt = f->TileId / 2;
		    const CTerrainParamCoord pcs[3] = {f->PcBase, f->PcLeft, f->PcRight};
		    for (uint c = 0; c < 3; ++c)
		    {
			    const float s = pcs[c].getS() * 2.f - float(ts);
			    const float t01 = pcs[c].getT() * 2.f - float(tt);
			    // Corners inside the tile average their ends; the tile's own corners are checked.
			    if ((s != 0.f && s != 1.f) || (t01 != 0.f && t01 != 1.f))
				    continue;
			    const bool a = s == 1.f, b = t01 == 1.f;
			    const bool turned[4][2] = {{a, b}, {!b, a}, {!a, !b}, {b, !a}};
			    const bool *uv = turned[it->second.orient];
			    const CUV got = f->TileFaces[KV3D_TILE_PASS_RGB0]->V[c]->TileUv;
			    EXPECT_EQ(got.U, uv[0] ? it->second.hi : it->second.lo) << int(f->TileId) << " " << s << " " << t01;
			    EXPECT_EQ(got.V, uv[1] ? it->second.hi : it->second.lo) << int(f->TileId) << " " << s << " " << t01;
			    seen.insert({f->TileId, uint(a) * 2 + uint(b)});
		    }
	    });
	// Every corner of every tile was seen.
	EXPECT_EQ(seen.size(), 16u);
}
