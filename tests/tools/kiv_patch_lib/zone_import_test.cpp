/*
 * Checks the import of a terrain zone into a patch mesh and the UI record beside it. Most tests
 * describe flat square patches, build a zone from them, import it and compare the mesh's geometry
 * and the record's tiles, colours, edge flags and bindings with the descriptions. One test sends
 * the zone through a byte stream and damages it first. The last one fills the packed zone by hand,
 * so the expansion of coordinates and flag words is checked without the zone builder taking part.
 */
#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/patch_mesh.h"
#include "tests/support/damaged.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include <gtest/gtest.h>

#include <set>

using namespace KV3D;

namespace
{

/// A flat square patch description of side 10 at x0, with the given orders and every tile and colour unset.
CPatchDesc squareDesc(float x0, uint8 orderS, uint8 orderT)
{
	// Corners run (x0, 0), (x0, 10), (x0 + 10, 10), (x0 + 10, 0), and edge k goes from corner k to
	// corner k + 1. So edge 0 lies on x = x0 and edge 2 on x = x0 + 10, which the bindings in the
	// tests rely on.
	CPatchDesc desc;
	const CVector corners[4] = {{x0, 0, 0}, {x0, 10, 0}, {x0 + 10, 10, 0}, {x0 + 10, 0, 0}};
	for (int k = 0; k < 4; ++k)
	{
		const CVector &a = corners[k], &b = corners[(k + 1) & 3];
		desc.Patch.Vertices[k] = a;
		// Each edge has two tangents, at a third of its length from either end: for x0 = 0, edge 0
		// gets (0, 3.33, 0) and (0, 6.67, 0). The & 3 above closes the loop from corner 3 to
		// corner 0.
		desc.Patch.Tangents[2 * k] = a + (b - a) / 3.f;
		desc.Patch.Tangents[2 * k + 1] = b + (a - b) / 3.f;
		// Interiors off the plane, so that a recomputation would show.
		desc.Patch.Interiors[k] = a + CVector(0, 0, 1.f + float(k));
		desc.BaseVertices[k] = uint16(k);
	}
	desc.OrderS = orderS;
	desc.OrderT = orderT;
	desc.Tiles.resize(size_t(orderS) * orderT);
	// Colours sit on tile corners, so there is one more than the order in each direction: 2 x 2
	// tiles need 9. Lumels come 16 to a tile.
	desc.TileColors.assign(size_t(orderS + 1) * (orderT + 1), 0);
	desc.Lumels.assign(size_t(orderS) * orderT * 16, 255);
	return desc;
}

// What one import writes. Passing the same object to import() twice shows whether the second
// import clears what the first left.
struct CImported
{
	PatchMesh mesh;
	CTiledPatchMesh record;
	// No zone built here has this id, so a value left unwritten would fail the comparison.
	sint zoneId = -1;
};

void import(const std::vector<CPatchDesc> &descs, CImported &out, uint16 zoneId = 7)
{
	CTerrainZone zone;
	zone.build(zoneId, descs, {});
	out.record.importZone(out.mesh, zone, out.zoneId);
}

// A zone holds coordinates as 16-bit integers with a scale and a bias, so they come back rounded
// and cannot be compared exactly.
void expectNear(const Point3 &p, const CVector &v)
{
	EXPECT_NEAR(p.x, v.x, 1e-3f);
	EXPECT_NEAR(p.y, v.y, 1e-3f);
	EXPECT_NEAR(p.z, v.z, 1e-3f);
}

} // namespace

TEST(ZoneImport, EveryPatchGetsVerticesAndVectorsOfItsOwn)
{
	// Two patches sharing the edge x = 10.
	std::vector<CPatchDesc> descs = {squareDesc(0, 2, 2), squareDesc(10, 2, 2)};
	// Edge 2 of patch 0 meets edge 0 of patch 1, and the second binding says the same from the
	// other side. The 7 is the zone's own id, the default of import().
	descs[0].BindEdges[2] = {CPatchEdgeBind::SameSize, 7, {1}, {0}};
	descs[1].BindEdges[0] = {CPatchEdgeBind::SameSize, 7, {0}, {2}};
	CImported out;
	import(descs, out);
	EXPECT_EQ(out.zoneId, 7);
	// Four corners and twelve vectors (four interiors, eight tangents) for each of the two
	// patches, although two corners of each coincide with the other's.
	ASSERT_EQ(out.mesh.getNumVerts(), 8);
	ASSERT_EQ(out.mesh.getNumVecs(), 24);
	ASSERT_EQ(out.mesh.getNumPatches(), 2);
	EXPECT_EQ(out.mesh.getNumEdges(), 8);
	EXPECT_EQ(out.record.getUIPatchSize(), 2u);
	EXPECT_EQ(out.record.getUIVertexSize(), 8u);
	std::set<int> used;
	for (int p = 0; p < 2; ++p)
	{
		const Patch &patch = out.mesh.patches[p];
		EXPECT_EQ(patch.type, PATCH_QUAD);
		// The mesh recomputes the interiors of an automatic patch from its edges, which would lose
		// those of the zone.
		EXPECT_FALSE(patch.IsAuto());
		EXPECT_EQ(patch.smGroup, 1u);
		for (int k = 0; k < 4; ++k)
		{
			EXPECT_EQ(patch.v[k], 4 * p + k);
			used.insert(patch.v[k]);
			expectNear(out.mesh.verts[patch.v[k]].p, descs[size_t(p)].Patch.Vertices[k]);
			// Each patch owns a run of 12 vectors, interiors first: patch 1 has its interiors at
			// 12 to 15 and its tangents at 16 to 23.
			EXPECT_EQ(patch.interior[k], 12 * p + k);
			EXPECT_TRUE(out.mesh.vecs[patch.interior[k]].flags & PVEC_INTERIOR);
			// The interiors are the zone's, not recomputed from the edges.
			expectNear(out.mesh.vecs[patch.interior[k]].p, descs[size_t(p)].Patch.Interiors[k]);
		}
		for (int j = 0; j < 8; ++j)
		{
			EXPECT_EQ(patch.vec[j], 12 * p + 4 + j);
			EXPECT_FALSE(out.mesh.vecs[patch.vec[j]].flags & PVEC_INTERIOR);
			expectNear(out.mesh.vecs[patch.vec[j]].p, descs[size_t(p)].Patch.Tangents[j]);
		}
	}
	EXPECT_EQ(used.size(), 8u);
	// The zone's edges are bound to each other, yet no vertex of the record may come out bound.
	for (uint i = 0; i < out.record.getUIVertexSize(); ++i)
		EXPECT_FALSE(out.record.getUIVertex(sint(i)).Binding.bBinded) << i;
}

TEST(ZoneImport, OrdersBecomeTileExponents)
{
	// An order that is no power of two rounds up: 3 gives exponent 2, so 3 x 1 becomes 4 x 1 tiles
	// with 5 x 2 = 10 colours.
	const struct
	{
		uint8 orderS, orderT;
		sint expU, expV, tiles, colors;
	} cases[] = {{4, 2, 2, 1, 8, 15}, {3, 1, 2, 0, 4, 10}, {1, 16, 0, 4, 16, 34}, {16, 16, 4, 4, 256, 289}};
	for (const auto &c : cases)
	{
		CImported out;
		import({squareDesc(0, c.orderS, c.orderT)}, out);
		CUIPatch &patch = out.record.getUIPatch(0);
		EXPECT_EQ(patch.NbTilesUExp, c.expU) << int(c.orderS);
		EXPECT_EQ(patch.NbTilesVExp, c.expV) << int(c.orderT);
		EXPECT_EQ(patch.getTileSize(), c.tiles);
		EXPECT_EQ(patch.getColorSize(), c.colors);
	}
}

TEST(ZoneImport, ColoursWidenToFullBytes)
{
	// The top bits of each 5 or 6 bit channel are repeated in the low bits of the byte. For
	// 0x8410, red 16 gives 128 + 4 = 0x84 and green 32 gives 128 + 2 = 0x82, while full channels
	// reach 0xFF.
	const struct
	{
		uint16 packed;
		uint32 color;
	} cases[] = {{0xFFFF, 0x00FFFFFF}, {0xF800, 0x00FF0000}, {0x07E0, 0x0000FF00},
	             {0x001F, 0x000000FF}, {0x0000, 0x00000000}, {0x8410, 0x00848284}};
	CPatchDesc desc = squareDesc(0, 2, 2);
	for (size_t i = 0; i < std::size(cases); ++i)
		desc.TileColors[i] = cases[i].packed;
	CImported out;
	import({desc}, out);
	for (size_t i = 0; i < std::size(cases); ++i)
		EXPECT_EQ(out.record.getUIPatch(0).getColor(sint(i)), cases[i].color) << std::hex << cases[i].packed;
}

TEST(ZoneImport, TileCellsBecomeTileDescriptors)
{
	CPatchDesc desc = squareDesc(0, 2, 2);
	// One layer; three turned layers on the second half of a 256 tile with displacement 9; no layer.
	desc.Tiles[0].TilesId[0] = 7;
	CPatchTileCell &full = desc.Tiles[1];
	full.TilesId[0] = 1;
	full.TilesId[1] = 2;
	full.TilesId[2] = 3;
	for (sint k = 0; k < 3; ++k)
		full.setLayerOrientation(k, uint8(k + 1));
	full.setLargeTileInfo(true, 2);
	full.setNoiseSubIndex(9);
	desc.Tiles[2].TilesId[0] = 4;
	desc.Tiles[2].TilesId[1] = 5;
	CImported out;
	import({desc}, out);
	CUIPatch &patch = out.record.getUIPatch(0);

	const CPatchTileDesc &single = patch.getTile(0);
	EXPECT_EQ(single.LayerCount, 1);
	EXPECT_EQ(single.Layers[0].Tile, 7);
	EXPECT_EQ(single.Layers[1].Tile, 0xFFFF);
	EXPECT_EQ(single.Layers[2].Tile, 0xFFFF);
	EXPECT_EQ(single.getCase(), 0);

	const CPatchTileDesc &three = patch.getTile(1);
	EXPECT_EQ(three.LayerCount, 3);
	for (sint k = 0; k < 3; ++k)
	{
		EXPECT_EQ(three.Layers[k].Tile, k + 1);
		EXPECT_EQ(three.Layers[k].Rotate, k + 1);
	}
	// The case is the quarter plus one, here 2 + 1, because 0 means a small tile, as for the tile
	// above.
	EXPECT_EQ(three.getCase(), 3);
	EXPECT_EQ(three.getDisplaceIndex(), 9);

	EXPECT_EQ(patch.getTile(2).LayerCount, 2);
	EXPECT_EQ(patch.getTile(3).LayerCount, 0);
}

TEST(ZoneImport, TilesKeepTheirPlaceWhenTheOrderIsNoPowerOfTwo)
{
	// Order 3 along s: the UI patch is 4 tiles wide, and tile (s, t) of the zone is tile (s, t) of the UI patch.
	CPatchDesc desc = squareDesc(0, 3, 2);
	// Rows have different lengths on the two sides: tile (1, 1), with id 11, is number 4 in the
	// zone and number 5 in the UI patch. Its colour moves from 5 to 6.
	for (uint16 t = 0; t < 2; ++t)
		for (uint16 s = 0; s < 3; ++s)
		{
			desc.Tiles[size_t(s + t * 3)].TilesId[0] = uint16(10 * t + s);
			desc.TileColors[size_t(s + t * 4)] = 0xF800;
		}
	CImported out;
	import({desc}, out);
	CUIPatch &patch = out.record.getUIPatch(0);
	ASSERT_EQ(patch.NbTilesUExp, 2);
	for (sint t = 0; t < 2; ++t)
	{
		for (sint s = 0; s < 3; ++s)
		{
			EXPECT_EQ(patch.getTile(s + t * 4).LayerCount, 1) << s << "," << t;
			EXPECT_EQ(patch.getTile(s + t * 4).Layers[0].Tile, 10 * t + s) << s << "," << t;
			EXPECT_EQ(patch.getColor(s + t * 5), 0xFF0000u) << s << "," << t;
		}
		// Beyond the zone's order: as sizing the patch left it.
		EXPECT_EQ(patch.getTile(3 + t * 4).LayerCount, 0);
		EXPECT_EQ(patch.getColor(4 + t * 5), 0xFFFFFFu);
	}
}

// The flag is the inverse of the zone's smooth bit: 0x5 smooths edges 0 and 2, leaving the flag on
// 1 and 3.
TEST(ZoneImport, EdgeFlagsAreSetWhereTheZoneDoesNotSmooth)
{
	const struct
	{
		uint8 flags;
		bool edges[4];
	} cases[] = {
	    {0x0, {true, true, true, true}}, {0xF, {false, false, false, false}}, {0x5, {false, true, false, true}}};
	for (const auto &c : cases)
	{
		CPatchDesc desc = squareDesc(0, 2, 2);
		desc.Flags = c.flags;
		CImported out;
		import({desc}, out);
		for (sint e = 0; e < 4; ++e)
			EXPECT_EQ(out.record.getUIPatch(0).getEdgeFlag(e), c.edges[e]) << int(c.flags) << " edge " << e;
	}
}

TEST(ZoneImport, OldContentIsDropped)
{
	CImported out;
	import({squareDesc(0, 2, 2), squareDesc(10, 2, 2), squareDesc(20, 2, 2)}, out);
	// Set by hand, as an import leaves it clear; only a record rebuilt by the second import loses
	// it.
	out.record.getUIVertex(0).Binding.bBinded = 1;
	import({squareDesc(0, 4, 4)}, out, 2);
	EXPECT_EQ(out.zoneId, 2);
	EXPECT_EQ(out.mesh.getNumPatches(), 1);
	EXPECT_EQ(out.mesh.getNumVerts(), 4);
	EXPECT_EQ(out.record.getUIPatchSize(), 1u);
	EXPECT_EQ(out.record.getUIVertexSize(), 4u);
	EXPECT_FALSE(out.record.getUIVertex(0).Binding.bBinded);
	EXPECT_EQ(out.record.getUIPatch(0).NbTilesUExp, 2);
}

TEST(ZoneImport, DamagedZonesAreRefusedBeforeTheImport)
{
	std::vector<CPatchDesc> descs = {squareDesc(0, 2, 4), squareDesc(10, 4, 2)};
	descs[0].BindEdges[2] = {CPatchEdgeBind::SameSize, 7, {1}, {0}};
	descs[1].Tiles[3].TilesId[0] = 9;
	descs[1].Tiles[3].setLargeTileInfo(true, 3);
	CTerrainZone zone;
	zone.build(7, descs, {});
	KVMISC::CMemStream stream;
	zone.serialize(stream);
	// An untouched copy of the serialized bytes, from which the damaged variants are made.
	const std::vector<uint8> valid(stream.getBuffer(), stream.getBuffer() + stream.getLength());
	// Whatever reads is imported whole: every order, tile and colour count was checked on the way in.
	KVTEST::expectDamagedDataFails(valid,
	                               [](KVMISC::IStream &s)
	                               {
		                               CTerrainZone damaged;
		                               damaged.serialize(s);
		                               CImported out;
		                               out.record.importZone(out.mesh, damaged, out.zoneId);
		                               return out.mesh.getNumPatches() == sint(damaged.getNumPatchs());
	                               });
	// Changed bytes may hold bind kinds that do not exist, which are reported as they are read.
	KVMISC::resetFailedAssertionCount();
}

TEST(ZoneImport, PackedPatchesAreExpandedByTheZoneScaleAndBias)
{
	// A patch put together as a file would hold it: packed coordinates, raw flag bytes and cell words.
	CTerrainZone zone;
	// A coordinate expands to bias + scale * packed value. Vertex 3 is packed as (12, -8, 40),
	// which gives (100 + 3, -50 - 2, 2 + 10) = (103, -52, 12).
	zone.ZoneId = 9;
	zone.PatchBias = CVector(100, -50, 2);
	zone.PatchScale = 0.25f;
	CTerrainPatch packed;
	for (sint16 k = 0; k < 4; ++k)
	{
		packed.Vertices[k] = {sint16(4 * k), -8, 40};
		packed.Interiors[k] = {0, 0, sint16(-4 * k)};
	}
	for (sint16 j = 0; j < 8; ++j)
		packed.Tangents[j] = {0, sint16(4 * j), 0};
	// Smooth bits 2..5 hold 0101; bits 0 and 6 lie outside them.
	packed.Flags = 0x55;
	packed.OrderS = 2;
	packed.OrderT = 2;
	packed.Tiles.resize(4);
	// Orientations 3, 1, 2; quarter 2 of a large tile; noise 13; a vegetable bit.
	packed.Tiles[0].Flags = 0x3BA7;
	packed.Tiles[0].TilesId[0] = 5;
	packed.Tiles[0].TilesId[1] = 6;
	packed.TileColors.assign(9, 0);
	zone.Patchs.push_back(packed);
	// One link entry for the one patch, since build() is not there to fill them.
	zone.PatchLinks.resize(1);

	CImported out;
	out.record.importZone(out.mesh, zone, out.zoneId);
	EXPECT_EQ(out.zoneId, 9);
	ASSERT_EQ(out.mesh.getNumPatches(), 1);
	for (int k = 0; k < 4; ++k)
	{
		expectNear(out.mesh.verts[k].p, CVector(100.f + float(k), -52, 12));
		expectNear(out.mesh.vecs[k].p, CVector(100, -50, 2.f - float(k)));
		EXPECT_EQ(out.mesh.patches[0].edge[k], k);
	}
	for (int j = 0; j < 8; ++j)
		expectNear(out.mesh.vecs[4 + j].p, CVector(100, -50.f + float(j), 2));

	CUIPatch &patch = out.record.getUIPatch(0);
	// 0x55 shifted right by 2 and masked to four bits is 5, so edges 0 and 2 are smooth and carry
	// no flag.
	const bool edges[4] = {false, true, false, true};
	for (sint e = 0; e < 4; ++e)
		EXPECT_EQ(patch.getEdgeFlag(e), edges[e]) << e;
	const CPatchTileDesc &tile = patch.getTile(0);
	EXPECT_EQ(tile.LayerCount, 2);
	EXPECT_EQ(tile.getCase(), 3);
	EXPECT_EQ(tile.getDisplaceIndex(), 13);
	// Layer 2 has no tile but still takes its orientation from the cell word, so rotation is
	// copied for all three layers whatever LayerCount says.
	const struct
	{
		uint16 tile;
		uint8 rotate;
	} layers[3] = {{5, 3}, {6, 1}, {0xFFFF, 2}};
	for (sint k = 0; k < 3; ++k)
	{
		EXPECT_EQ(tile.Layers[k].Tile, layers[k].tile) << k;
		EXPECT_EQ(tile.Layers[k].Rotate, layers[k].rotate) << k;
	}
}
