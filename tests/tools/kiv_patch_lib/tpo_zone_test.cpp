/*
 * Converts small terrain objects into zones and checks the patch descriptions that come out, or
 * that a refused conversion leaves the zone empty. A helper builds the mesh and its record
 * together from corners and quads; the fixture puts the object on a node, runs makeZone and reads
 * the patches back. Neighbour links come from edges with the same two vertices and from bindings
 * in the record. The tests share the global scene, which is reset around each one, and one test
 * changes the tile bank path in the registry and puts it back.
 */
#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/windows/registry.h"
#include "tests/misc/recording_displayer.h"
#include "tests/tools/mesh_export/export_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <gtest/gtest.h>

#include <array>

using namespace KV3D;

namespace
{

/// Quad patches over a grid of vertices, each patch with its own edge and interior vectors at thirds, linked.
TPO *makeTerrain(const std::vector<Point3> &corners, const std::vector<std::array<int, 4>> &quads)
{
	auto *object = new TPO;
	PatchMesh &mesh = object->patch;
	mesh.setNumVerts(int(corners.size()));
	for (size_t i = 0; i < corners.size(); ++i)
		mesh.setVert(int(i), corners[i]);
	mesh.setNumVecs(int(quads.size()) * 12);
	mesh.setNumPatches(int(quads.size()));
	for (size_t p = 0; p < quads.size(); ++p)
	{
		const auto &q = quads[p];
		// Each patch has 12 vectors of its own, 8 on edges and 4 inside, so patch 1 starts at 12.
		// Neighbours therefore have just their vertices in common.
		const int base = int(p) * 12;
		for (int k = 0; k < 4; ++k)
		{
			// The mask wraps the last edge round to the first corner: for k = 3 the end is (3 + 1)
			// & 3 = 0.
			const Point3 a = corners[size_t(q[size_t(k)])], b = corners[size_t(q[size_t((k + 1) & 3)])];
			// For an edge from (0, 0, 0) to (0, 10, 0) the two vectors lie at y = 3.33 and y =
			// 6.67, which makes the edge straight. The interior vector is put on the corner
			// itself.
			mesh.setVec(base + 2 * k, a + (b - a) / 3.f);
			mesh.setVec(base + 2 * k + 1, b + (a - b) / 3.f);
			mesh.setVec(base + 8 + k, a);
		}
		mesh.MakeQuadPatch(int(p), q[0], base + 0, base + 1, q[1], base + 2, base + 3, q[2], base + 4, base + 5, q[3],
		                   base + 6, base + 7, base + 8, base + 9, base + 10, base + 11, 1);
	}
	EXPECT_TRUE(mesh.buildLinkages());
	object->tpatch = new CTiledPatchMesh;
	object->tpatch->setUIPatchCount(int(quads.size()));
	object->tpatch->setUIVertexCount(int(corners.size()));
	// The size arguments are exponents: 1 gives two tiles along a side, which the zone reports as
	// an order of 2.
	for (size_t p = 0; p < quads.size(); ++p)
		object->tpatch->getUIPatch(int(p)).setTileSize(1, 1);
	return object;
}

class ZoneConversion : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
	}
	// Removes the nodes made by the test, so the next one starts from an empty scene.
	void TearDown() override { ip->ResetScene(); }

	bool convert(TPO *object, CTerrainZone &zone)
	{
		INode *node = ip->CreateObjectNode(object);
		CZoneSymmetrisation symmetry;
		// The geometry comes from the mesh and the tiles and bindings from the record, so the two
		// must match in size. The 3 is the zone's id, which the edge links repeat.
		return object->tpatch->makeZone(node, object->patch, zone, symmetry, 3, 160.f, 1.f);
	}
	std::vector<CPatchDesc> retrieved(const CTerrainZone &zone)
	{
		std::vector<CPatchDesc> descs;
		std::vector<CZoneBorderVertex> border;
		zone.retrieve(descs, border);
		// The border vertices are read as well, because retrieve fills both lists, but no test
		// needs them.
		return descs;
	}

	Interface *ip = nullptr;
};

} // namespace

TEST_F(ZoneConversion, SharedEdgeTilesAndColours)
{
	// Two patches side by side, sharing the edge from vertex 1 to vertex 4.
	TPO *object = makeTerrain({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 20, 0}, {10, 20, 0}},
	                          {{0, 1, 2, 3}, {1, 4, 5, 2}});
	CUIPatch &first = object->tpatch->getUIPatch(0);
	// Packed to 5, 6 and 5 bits: FF becomes 31, 80 becomes 32 and 40 becomes 8, and 31 * 2048 + 32
	// * 32 + 8 is 0xFC08.
	first.setColor(4, 0xFF8040);
	// The flag works the other way round in the zone: setting it for edge 3 clears bit 3, so the
	// low four bits become 0x7 while the untouched edges keep theirs.
	first.setEdgeFlag(3, true);
	CPatchTileDesc &tile = first.getTile(1);
	tile.LayerCount = 2;
	tile.Layers[0] = {12, 1};
	tile.Layers[1] = {40, 3};
	// With layers present, 2 marks part of a large tile and comes out as quarter 1.
	tile.Flags = 2;
	tile.setDisplaceIndex(6);
	CPatchTileDesc &empty = first.getTile(2);
	// This tile has flags but no layer, so the flags must not make it a large tile in the zone.
	empty.Flags = 3;

	CTerrainZone zone;
	ASSERT_TRUE(convert(object, zone));
	const std::vector<CPatchDesc> descs = retrieved(zone);
	ASSERT_EQ(descs.size(), 2u);
	EXPECT_EQ(descs[0].OrderS, 2);
	EXPECT_EQ(descs[0].TileColors[4], 0xFC08);
	EXPECT_EQ(descs[0].TileColors[0], 0xFFFF);
	EXPECT_EQ(descs[0].Flags & 0xF, 0x7);
	const CPatchTileCell &cell = descs[0].Tiles[1];
	EXPECT_EQ(cell.TilesId[0], 12);
	EXPECT_EQ(cell.TilesId[1], 40);
	// Two layers were set, so the third slot holds the value for no tile.
	EXPECT_EQ(cell.TilesId[2], 0xFFFF);
	EXPECT_EQ(cell.getLayerOrientation(1), 3);
	EXPECT_EQ(cell.getNoiseSubIndex(), 6);
	bool is256 = false;
	uint8 quarter = 0;
	cell.getLargeTileInfo(is256, quarter);
	EXPECT_TRUE(is256);
	EXPECT_EQ(quarter, 1);
	descs[0].Tiles[2].getLargeTileInfo(is256, quarter);
	EXPECT_FALSE(is256);
	// Edge 1 of patch 0 runs from vertex 1 to 2, edge 3 of patch 1 from 2 to 1.
	EXPECT_EQ(descs[0].BindEdges[1].NPatchs, 1);
	EXPECT_EQ(descs[0].BindEdges[1].Next[0], 1);
	EXPECT_EQ(descs[0].BindEdges[1].Edge[0], 3);
	EXPECT_EQ(descs[1].BindEdges[3].Next[0], 0);
	EXPECT_EQ(descs[1].BindEdges[3].Edge[0], 1);
	// No other patch uses this edge, so it has no neighbour to name.
	EXPECT_EQ(descs[0].BindEdges[0].NPatchs, 0);
	EXPECT_EQ(descs[1].BindEdges[3].ZoneId, 3);
}

TEST_F(ZoneConversion, BoundVertexSplitsTheBigEdgeInTwo)
{
	// A big patch 0 of side 20 whose edge 1 (vertex 1 to 2, at y = 20) meets two small patches above it, glued by
	// vertex 4 in the middle of that edge.
	TPO *object =
	    makeTerrain({{0, 0, 0}, {0, 20, 0}, {20, 20, 0}, {20, 0, 0}, {10, 20, 0}, {0, 30, 0}, {10, 30, 0}, {20, 30, 0}},
	                {{0, 1, 2, 3}, {1, 5, 6, 4}, {4, 6, 7, 2}});
	// The vertex is tied to edge 1 of patch 0. Without this the edges 1 to 4 and 4 to 2 of the
	// small patches would match no edge of the big one, which runs from 1 to 2.
	CUIVertex::CBinding &binding = object->tpatch->getUIVertex(4).Binding;
	binding.bBinded = 1;
	binding.nType = BIND_SINGLE;
	binding.nPatch = 0;
	binding.nEdge = 1;
	CTerrainZone zone;
	ASSERT_TRUE(convert(object, zone));
	const std::vector<CPatchDesc> descs = retrieved(zone);
	ASSERT_EQ(descs.size(), 3u);
	const CPatchEdgeBind &big = descs[0].BindEdges[1];
	EXPECT_EQ(big.NPatchs, 2);
	// The big edge starts at vertex 1, which patch 1 touches.
	EXPECT_EQ(big.Next[0], 1);
	// Patch 1 lists its corners as 1, 5, 6, 4, so its edge 3 runs from 4 back to 1 along the big
	// edge. Edge 3 of patch 2 likewise runs from 2 to 4.
	EXPECT_EQ(big.Edge[0], 3);
	EXPECT_EQ(big.Next[1], 2);
	EXPECT_EQ(big.Edge[1], 3);
	// Just one patch lies across this edge, so 5 is not a count. It marks the small side of a
	// binding, and the first link names the big patch and its edge.
	EXPECT_EQ(descs[1].BindEdges[3].NPatchs, 5);
	EXPECT_EQ(descs[1].BindEdges[3].Next[0], 0);
	EXPECT_EQ(descs[1].BindEdges[3].Edge[0], 1);
	EXPECT_EQ(descs[2].BindEdges[3].NPatchs, 5);
}

TEST_F(ZoneConversion, MirroringOrTurningNeedsTheTileBank)
{
	// The bank path names no file.
	const std::string previous = readTileBankPath();
	HKEY key = nullptr;
	ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Sorvik\\Obrim\\Mosaiq", 0, nullptr, 0, KEY_ALL_ACCESS,
	                         nullptr, &key, nullptr),
	          ERROR_SUCCESS);
	const auto setPath = [&](const std::string &path) {
		// The size of a registry string includes its closing zero, hence the + 1.
		RegSetValueEx(key, "Bank Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
		              DWORD(path.size() + 1));
	};
	setPath("no such folder/none.bank");

	const struct
	{
		int symmetry, rotate;
		bool converted;
	} cases[] = {{0, 0, true}, {1, 0, false}, {0, 3, false}};
	for (const auto &c : cases)
	{
		TPO *object = makeTerrain({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, {{0, 1, 2, 3}});
		INode *node = ip->CreateObjectNode(object);
		// The settings must be on the node before the conversion reads them, so this test calls
		// makeZone itself and does not use convert.
		CSceneExporter::writeAppDataInt(node, 0x4B805E6B, c.symmetry);
		CSceneExporter::writeAppDataInt(node, 0x4B805E6A, c.rotate);
		KVTEST::CRecordingDisplayer &warnings = KVTEST::warningsShown();
		CTerrainZone zone;
		CZoneSymmetrisation symmetry;
		EXPECT_EQ(object->tpatch->makeZone(node, object->patch, zone, symmetry, 3, 160.f, 1.f), c.converted)
		    << c.symmetry << " " << c.rotate;
		EXPECT_EQ(zone.Patchs.size(), c.converted ? 1u : 0u);
		// The third case expects one message although the second has already caused one, so the
		// recorder has to start empty in each pass.
		EXPECT_EQ(warnings.texts(),
		          c.converted
		              ? std::vector<std::string>{}
		              : std::vector<std::string>{"Can't load any tile bank. Select on with the tessary plug-in\n"});
	}
	// The path is stored for the user and outlives the test, so the old value goes back.
	setPath(previous);
	RegCloseKey(key);
}

TEST_F(ZoneConversion, FailuresLeaveTheZoneAsItWas)
{
	// Three patches on the edge from vertex 0 to vertex 1.
	TPO *triple =
	    makeTerrain({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {-10, 10, 0}, {-10, 0, 0}, {5, 5, 5}, {5, 0, 5}},
	                {{0, 1, 2, 3}, {1, 0, 5, 4}, {0, 1, 6, 7}});
	CTerrainZone zone;
	{
		// The capture lives for one conversion, so its text holds the messages of that conversion
		// alone.
		KVTEST::CListenerCapture listener;
		EXPECT_FALSE(convert(triple, zone));
		// Patches are numbered from one in messages: this is index 2, the third to use the edge
		// between vertices 0 and 1.
		EXPECT_NE(listener.text().find("Error: triple edge detected in patch 3 "), std::string::npos)
		    << listener.text();
	}
	EXPECT_TRUE(zone.Patchs.empty());
	// A fourth patch on the same edge: the third and the fourth raised the count to three or more.
	TPO *quadruple = makeTerrain({{0, 0, 0},
	                              {0, 10, 0},
	                              {10, 10, 0},
	                              {10, 0, 0},
	                              {-10, 10, 0},
	                              {-10, 0, 0},
	                              {5, 5, 5},
	                              {5, 0, 5},
	                              {5, 5, -5},
	                              {5, 0, -5}},
	                             {{0, 1, 2, 3}, {1, 0, 5, 4}, {0, 1, 6, 7}, {1, 0, 9, 8}});
	{
		KVTEST::CListenerCapture listener;
		EXPECT_FALSE(convert(quadruple, zone));
		// The comparison is exact: the search goes on after the first excess patch and names both
		// in one message.
		EXPECT_EQ(listener.text(), "Error: triple edge detected in patch 3 patch 4 ");
	}

	TPO *bound =
	    makeTerrain({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {30, 0, 0}, {30, 10, 0}, {40, 10, 0}, {40, 0, 0}},
	                {{0, 1, 2, 3}, {4, 5, 6, 7}});
	// Vertex 4 is bound to patch 0, which it does not touch.
	CUIVertex::CBinding &binding = bound->tpatch->getUIVertex(4).Binding;
	binding.bBinded = 1;
	binding.nType = BIND_SINGLE;
	binding.nPatch = 0;
	binding.nEdge = 2;
	EXPECT_FALSE(convert(bound, zone));
	EXPECT_TRUE(zone.Patchs.empty());

	TPO *triangle = makeTerrain({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, {{0, 1, 2, 3}});
	// Only the type is changed, after the mesh was built and linked as a quad, so the type alone
	// must cause the refusal.
	triangle->patch.patches[0].type = PATCH_TRI;
	{
		KVTEST::CListenerCapture listener;
		EXPECT_FALSE(convert(triangle, zone));
		EXPECT_NE(listener.text().find("patch 1"), std::string::npos);
	}
	EXPECT_TRUE(zone.Patchs.empty());

	// Zone corner indices are 16 bits wide: vertex 65536 would wrap to 0.
	std::vector<Point3> many(65537, Point3(0.f, 0.f, 0.f));
	// The last index of 65537 vertices is 65536, one more than 16 bits can hold. The patch uses it
	// as a corner, and the vertices in between merely fill the range.
	many[65534] = {0, 10, 0};
	many[65535] = {10, 10, 0};
	many[65536] = {10, 0, 0};
	TPO *wide = makeTerrain(many, {{0, 65534, 65535, 65536}});
	{
		KVTEST::CListenerCapture listener;
		EXPECT_FALSE(convert(wide, zone));
		// The message gives the limit, not the 65537 vertices of this mesh.
		EXPECT_NE(listener.text().find("65536 vertices"), std::string::npos) << listener.text();
	}
	EXPECT_TRUE(zone.Patchs.empty());
}

TEST_F(ZoneConversion, RecognisesTerrainNodes)
{
	TPO *object = makeTerrain({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, {{0, 1, 2, 3}});
	INode *terrain = ip->CreateObjectNode(object);
	INode *plain = ip->CreateObjectNode(CreateNewPatchObject());
	// Both nodes carry patch objects, but only the terrain class counts; the test needs no
	// conversion.
	EXPECT_TRUE(isTpoNode(terrain, 0));
	EXPECT_FALSE(isTpoNode(plain, 0));
}
