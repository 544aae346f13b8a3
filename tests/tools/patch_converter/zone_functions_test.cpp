/*
 * Drives the terrain script functions as a script would and checks three things: the printed
 * answer, the text written to the output and the files left on disk. The fixture builds a terrain
 * of two patches, and tests change its record directly before a script call reads it. Zone tests
 * export to a temporary folder and read the file back into patch descriptions, or import it again
 * as a new node. Output gathers until it is taken, so a test drops old text before it checks a
 * message.
 */
#include "tests/tools/patch_converter/converter_fixture.h"

#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "platform/max/inode.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/module.h"
#include "platform/windows/scripted_user.h"
#include "tests/support/tile_bank_generator.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;
using namespace KV3D;
using namespace KVMISC;

// A file that can't be opened gives an empty vector, the same as an empty file, so comparing two
// missing files would succeed. Check that the file exists where that matters.
std::vector<char> bytesOf(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string &path, const std::vector<char> &bytes)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(bytes.data(), std::streamsize(bytes.size()));
}

// Unpacks the zone and keeps just the patches; the border vertices are needed for the call and
// then dropped.
std::vector<CPatchDesc> descriptionsOf(const CTerrainZone &zone)
{
	std::vector<CPatchDesc> descs;
	std::vector<CZoneBorderVertex> border;
	zone.retrieve(descs, border);
	return descs;
}

class ZoneFunctions : public ConverterTest
{
protected:
	void SetUp() override
	{
		ConverterTest::SetUp();
		terrain = makeGridNode("T", 2, 1);
		record = terrainOf(terrain)->tpatch;
	}
	// A script that yields no value becomes "<error>", which keeps a failed call apart from one
	// that answers false, -1 or undefined.
	std::string printed(const std::string &text)
	{
		Value *result = run(text);
		return result ? result->printed() : "<error>";
	}
	std::string quoted(const std::string &path) const { return "\"" + path + "\""; }
	int nodeCount() { return host().GetRootNode()->NumberOfChildren(); }

	INode *terrain = nullptr;
	// Points into the object of the terrain node, which owns it, so it is of no use once that node
	// is deleted.
	CTiledPatchMesh *record = nullptr;
};

} // namespace

TEST_F(ZoneFunctions, TileCountTakesAZeroBasedPatch)
{
	// 2 and 1 are powers of two, so patch 1 has 4 by 2 = 8 tiles, while patch 0 keeps the 256 it
	// was made with. The grid has two patches, which makes 2 the first index past the end.
	record->getUIPatch(1).setTileSize(2, 1);
	EXPECT_EQ(printed("GetTrelkTileCount $T 0"), "256");
	EXPECT_EQ(printed("GetTrelkTileCount $T 1"), "8");
	EXPECT_EQ(printed("GetTrelkTileCount $T 2"), "-1");
	EXPECT_EQ(printed("GetTrelkTileCount $T -1"), "-1");
}

TEST_F(ZoneFunctions, TileNumbersAndTheirMessages)
{
	// A node that is no terrain. Its rows below pass a bad layer or noise value as well and expect
	// the message about that value, so the number has to be checked before the node.
	run("Box name:\"B\"");
	// Scripts count patches, tiles and layers from 1 here, so this is their patch 2, tile 5. Tile
	// numbers are shifted too: the stored 41 reads as 42, which leaves 0 to mean an unused layer.
	CPatchTileDesc &tile = record->getUIPatch(1).getTile(4);
	tile.LayerCount = 1;
	tile.Layers[0].Tile = 41;
	tile.Layers[1].Tile = 12;
	const struct
	{
		const char *call, *result, *message;
	} cases[] = {
	    {"KivGetTileTileNumber $T 2 5 1", "42", ""},
	    // The second layer holds a number but is not in use.
	    {"KivGetTileTileNumber $T 2 5 2", "0", ""},
	    {"KivGetTileTileNumber $T 2 5 0", "-1", "Error: layer must be 1, 2, or 3\n"},
	    {"KivGetTileTileNumber $T 2 5 4", "-1", "Error: layer must be 1, 2, or 3\n"},
	    {"KivGetTileTileNumber $B 2 5 4", "-1", "Error: layer must be 1, 2, or 3\n"},
	    {"KivGetTileTileNumber $T 3 5 1", "-1", "Error: patch index is invalid.\n"},
	    {"KivGetTileTileNumber $T 0 5 1", "-1", "Error: patch index is invalid.\n"},
	    {"KivGetTileTileNumber $T 2 257 1", "-1", "Error: tile index is invalid.\n"},
	    {"KivGetTileTileNumber $T 2 0 1", "-1", "Error: tile index is invalid.\n"},
	    {"KivGetTileNoiseNumber $T 2 5", "1", ""},
	    {"KivGetTileNoiseNumber $T 3 1", "-1", "Error: patch index is invalid.\n"},
	    {"KivGetTileNoiseNumber $T 1 257", "-1", "Error: tile index is invalid.\n"},
	    {"KivSetTileNoiseNumber $T 2 5 17", "false", "Error: noise value must be 1~16\n"},
	    {"KivSetTileNoiseNumber $B 2 5 0", "false", "Error: noise value must be 1~16\n"},
	    {"KivSetTileNoiseNumber $T 2 300 3", "false", "Error: tile index is invalid.\n"},
	    {"KivSetTileNoiseNumber $T 2 5 16", "true", ""},
	    {"KivGetTileNoiseNumber $T 2 5", "16", ""},
	};
	takeOutput();
	// The rows share one tile and run in order: noise reads 1 at first, and the last row reads the
	// 16 set by the row before it.
	for (const auto &c : cases)
	{
		EXPECT_EQ(printed(c.call), c.result) << c.call;
		EXPECT_EQ(takeOutput(), c.message) << c.call;
	}
	// Noise is stored from 0, so the script's 16 is 15 in the record.
	EXPECT_EQ(tile.getDisplaceIndex(), 15);
}

TEST_F(ZoneFunctions, TileBankLoadsFromTheBankPath)
{
	// Nothing loaded, no path set.
	EXPECT_EQ(printed("KivGetTileSet 1"), "-1");
	// The upper bound is the number of tiles loaded, so an empty bank gives the range 1 ~ 0.
	EXPECT_EQ(takeOutput(), "Error: tile number is wrong. (1 ~ 0)\n");
	// Without a path, loading fails silently; with a path that can't be opened it also names the
	// file, as checked below.
	EXPECT_EQ(printed("KivLoadBank()"), "false");
	EXPECT_EQ(takeOutput(), "");

	const std::string missing = at("missing.bank");
	// Setting the path succeeds even though the file doesn't exist. The file is first needed when
	// the bank is loaded.
	EXPECT_EQ(printed("KivSetTileBank " + quoted(missing)), "true");
	EXPECT_EQ(readTileBankPath(), missing);
	EXPECT_EQ(printed("KivLoadBank()"), "false");
	EXPECT_EQ(takeOutput(), "Error: can't open bank file " + missing + "\n");

	ASSERT_TRUE(writeExampleTileBank(_Folder.string()));
	run("KivSetTileBank " + quoted(at("example.bank")));
	EXPECT_EQ(printed("KivLoadBank()"), "true");
	using L = CExampleBankLayout;
	const sint tileCount = L::SetCount * L::TilesPerSet;
	// Tile and set numbers are both counted from 0 in the layout and from 1 in scripts: the first
	// tile of set 0 is asked for as 1 and answers 1.
	const struct
	{
		sint tile, set;
	} cases[] = {{L::tile128(0, 0), 1}, {L::tile128(1, 2), 2}, {L::tile256(2, 1), 3}, {L::transition(1, 47), 2}};
	for (const auto &c : cases)
		EXPECT_EQ(printed("KivGetTileSet " + std::to_string(c.tile + 1)), std::to_string(c.set)) << c.tile;
	takeOutput();
	EXPECT_EQ(printed("KivGetTileSet " + std::to_string(tileCount + 1)), "-1");
	EXPECT_EQ(takeOutput(), "Error: tile number is wrong. (1 ~ " + std::to_string(tileCount) + ")\n");

	// A bank cut short: its error, and nothing left of the bank that was being read.
	std::vector<char> bytes = bytesOf(at("example.bank"));
	// Half the file still opens, so the failure comes while reading.
	bytes.resize(bytes.size() / 2);
	writeFile(at("cut.bank"), bytes);
	run("KivSetTileBank " + quoted(at("cut.bank")));
	EXPECT_EQ(printed("KivLoadBank()"), "false");
	// Finding the text at position 0 tests for a prefix, which leaves the rest of the message
	// open.
	EXPECT_EQ(takeOutput().rfind("Error: ", 0), 0u);
	// The example bank was loaded before this, so the empty range also shows that a failed load
	// doesn't bring the earlier bank back.
	EXPECT_EQ(printed("KivGetTileSet 1"), "-1");
	EXPECT_EQ(takeOutput(), "Error: tile number is wrong. (1 ~ 0)\n");
}

TEST_F(ZoneFunctions, AnOldBankLoadedAfterAnotherAnswersFromItsOwnTiles)
{
	// The order matters: the larger example bank goes first, so that any tile entries it left
	// behind would show up in the answers for the old one.
	ASSERT_TRUE(writeExampleTileBank(_Folder.string()));
	run("KivSetTileBank " + quoted(at("example.bank")));
	ASSERT_EQ(printed("KivLoadBank()"), "true");
	// Tile 7 of the example bank is a transition; in the old bank it is in no set.
	ASSERT_EQ(printed("KivGetTileSet 7"), "1");
	writeVersion2Bank(at("old.bank"));
	run("KivSetTileBank " + quoted(at("old.bank")));
	takeOutput();
	EXPECT_EQ(printed("KivLoadBank()"), "true");
	// The old bank has 8 tiles. A tile within range that no set lists answers 0, while 9 is past
	// the end and answers -1.
	const struct
	{
		int tile;
		const char *set;
	} cases[] = {{1, "1"}, {4, "1"}, {5, "0"}, {7, "0"}, {8, "0"}, {9, "-1"}};
	for (const auto &[tile, set] : cases)
		EXPECT_EQ(printed("KivGetTileSet " + std::to_string(tile)), set) << tile;
	// Read once after the loop, so this also proves that the rows answering 0 wrote no message:
	// the only text is from tile 9.
	EXPECT_EQ(takeOutput(), "Error: tile number is wrong. (1 ~ 8)\n");
}

TEST_F(ZoneFunctions, ExportWritesTheZoneOfTheNode)
{
	// The record holds exponents and the zone holds tile counts: 1 becomes an order of 2, 2
	// becomes 4 and 0 becomes 1.
	record->getUIPatch(0).setTileSize(1, 1);
	record->getUIPatch(1).setTileSize(2, 0);
	EXPECT_EQ(printed("ExportTrelkZone $T " + quoted(at("t.zone")) + " 12"), "true");
	CTerrainZone zone;
	readZone(at("t.zone"), zone);
	EXPECT_EQ(zone.ZoneId, 12);
	const std::vector<CPatchDesc> descs = descriptionsOf(zone);
	ASSERT_EQ(descs.size(), 2u);
	EXPECT_EQ(descs[0].OrderS, 2);
	EXPECT_EQ(descs[1].OrderS, 4);
	EXPECT_EQ(descs[1].OrderT, 1);

	// Marked not to export: false, and the file stays as it was.
	writeFile(at("kept.zone"), {'k', 'e', 'p', 't'});
	run("setAppData $T 0x54D23625 \"1\"");
	EXPECT_EQ(printed("ExportTrelkZone $T " + quoted(at("kept.zone")) + " 1"), "false");
	EXPECT_EQ(bytesOf(at("kept.zone")), (std::vector<char>{'k', 'e', 'p', 't'}));
	// The mark is cleared so that the false answers below come from the paths and not from the
	// mark.
	run("setAppData $T 0x54D23625 \"0\"");
	EXPECT_EQ(printed("ExportTrelkZone $T " + quoted(at("missing/t.zone")) + " 1"), "false");
	EXPECT_FALSE(fs::exists(at("missing")));
	// A write that fails is an answer too, not an error that reaches the host.
	ASSERT_TRUE(fs::exists("/dev/full"));
	EXPECT_EQ(printed("ExportTrelkZone $T \"/dev/full\" 1"), "false");
}

TEST_F(ZoneFunctions, JoinedPatchesExportWithTheirLinks)
{
	struct CBinding
	{
		int vertex, type;
	};
	// What one edge must hold after export: its kind of link, then for each slot the neighbouring
	// patch and the edge of that patch it meets.
	struct CLink
	{
		int patch, edge, kind;
		std::vector<int> next, edges;
	};
	// Edge e of a quad runs from its corner e to the next one, with edge 3 closing the loop. In
	// the first case edge 1 of patch 0 joins vertices 1 and 2, and patch 1 has the same pair as
	// its last and first corners, which is its edge 3.
	const struct
	{
		const char *name;
		std::vector<Point3> corners;
		std::vector<std::array<int, 4>> quads;
		std::vector<CBinding> bindings;
		std::vector<CLink> links;
	} cases[] = {
	    {"1:1",
	     {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 20, 0}, {10, 20, 0}},
	     {{0, 1, 2, 3}, {1, 4, 5, 2}},
	     {},
	     {{0, 1, CPatchEdgeBind::SameSize, {1}, {3}}, {1, 3, CPatchEdgeBind::SameSize, {0}, {1}}}},
	    // Edge 1 of the big patch (from vertex 1 to 2) meets two patches, glued by vertex 4 in its middle.
	    {"1:2",
	     {{0, 0, 0}, {0, 20, 0}, {20, 20, 0}, {20, 0, 0}, {10, 20, 0}, {0, 30, 0}, {10, 30, 0}, {20, 30, 0}},
	     {{0, 1, 2, 3}, {1, 5, 6, 4}, {4, 6, 7, 2}},
	     {{4, BIND_SINGLE}},
	     {{0, 1, CPatchEdgeBind::TwoSmaller, {1, 2}, {3, 3}},
	      {1, 3, CPatchEdgeBind::PartOfBigger, {0}, {1}},
	      {2, 3, CPatchEdgeBind::PartOfBigger, {0}, {1}}}},
	    // The same edge meets four patches, glued at a quarter, the middle and three quarters.
	    {"1:4",
	     {{0, 0, 0},
	      {0, 40, 0},
	      {40, 40, 0},
	      {40, 0, 0},
	      {10, 40, 0},
	      {20, 40, 0},
	      {30, 40, 0},
	      {0, 50, 0},
	      {10, 50, 0},
	      {20, 50, 0},
	      {30, 50, 0},
	      {40, 50, 0}},
	     {{0, 1, 2, 3}, {1, 7, 8, 4}, {4, 8, 9, 5}, {5, 9, 10, 6}, {6, 10, 11, 2}},
	     {{4, BIND_25}, {5, BIND_50}, {6, BIND_75}},
	     {{0, 1, CPatchEdgeBind::FourSmaller, {1, 2, 3, 4}, {3, 3, 3, 3}},
	      {1, 3, CPatchEdgeBind::PartOfBigger, {0}, {1}},
	      {2, 3, CPatchEdgeBind::PartOfBigger, {0}, {1}},
	      {3, 3, CPatchEdgeBind::PartOfBigger, {0}, {1}},
	      {4, 3, CPatchEdgeBind::PartOfBigger, {0}, {1}},
	      {1, 2, CPatchEdgeBind::SameSize, {2}, {0}},
	      {4, 0, CPatchEdgeBind::SameSize, {3}, {2}}}},
	};
	for (const auto &c : cases)
	{
		INode *node = makeTerrainNode("J", c.corners, c.quads);
		// In each case with bindings the big patch is patch 0 and the glued edge is its edge 1,
		// hence the fixed 0 and 1. A new case must keep to that layout.
		for (const CBinding &b : c.bindings)
			terrainOf(node)->tpatch->bindVertex(b.vertex, 0, 1, b.vertex, uint8(b.type));
		// The digit after the colon picks the file name, so the cases don't write over each other.
		const std::string path = at(std::string(c.name) == "1:1" ? "a.zone" : c.name[2] == '2' ? "b.zone" : "c.zone");
		ASSERT_EQ(printed("ExportTrelkZone $J " + quoted(path) + " 5"), "true") << c.name;
		CTerrainZone zone;
		readZone(path, zone);
		const std::vector<CPatchDesc> descs = descriptionsOf(zone);
		ASSERT_EQ(descs.size(), c.quads.size()) << c.name;
		for (const CLink &link : c.links)
		{
			const CPatchEdgeBind &bind = descs[size_t(link.patch)].BindEdges[link.edge];
			EXPECT_EQ(bind.NPatchs, link.kind) << c.name << " patch " << link.patch << " edge " << link.edge;
			// The neighbours lie in the same zone, so their links carry the id given to the
			// export.
			EXPECT_EQ(bind.ZoneId, 5);
			// Only the slots a case lists are compared: one for an equal or bigger neighbour, two
			// or four for smaller ones.
			for (size_t i = 0; i < link.next.size(); ++i)
			{
				EXPECT_EQ(bind.Next[i], link.next[i]) << c.name << " patch " << link.patch << " slot " << i;
				EXPECT_EQ(bind.Edge[i], link.edges[i]) << c.name << " patch " << link.patch << " slot " << i;
			}
		}
		// The next case makes another node called J, and $J must then find that one.
		host().DeleteNode(node);
	}
}

TEST_F(ZoneFunctions, ImportReportsFilesThatDoNotRead)
{
	const int nodes = nodeCount();
	const std::string missing = at("missing.zone");
	takeOutput();
	EXPECT_EQ(printed("KivImportZone " + quoted(missing) + " false"), "undefined");
	EXPECT_EQ(takeOutput(), "Can't open the file " + missing + " for reading.\n");

	ASSERT_EQ(printed("ExportTrelkZone $T " + quoted(at("t.zone")) + " 1"), "true");
	std::vector<char> bytes = bytesOf(at("t.zone"));
	// Short of its last 40 bytes the file opens but can't be read to its end, which gives a
	// different message from a missing file.
	bytes.resize(bytes.size() - 40);
	writeFile(at("cut.zone"), bytes);
	EXPECT_EQ(printed("KivImportZone " + quoted(at("cut.zone")) + " false"), "undefined");
	EXPECT_EQ(takeOutput().rfind("Error when loading file " + at("cut.zone") + ": ", 0), 0u);
	// Neither failure may leave a half-built node in the scene.
	EXPECT_EQ(nodeCount(), nodes);

	// With dialogError the report is a warning box.
	EXPECT_EQ(printed("KivImportZone " + quoted(missing) + " true"), "undefined");
	EXPECT_EQ(takeOutput(), "");
	bool shown = false;
	for (const std::string &line : KVWIN::CScriptedUser::instance().transcript())
		shown = shown || (line.find("Kiv import zone") != std::string::npos &&
		                  line.find("Can't open the file " + missing + " for reading.") != std::string::npos);
	EXPECT_TRUE(shown);
	EXPECT_EQ(nodeCount(), nodes);
}

TEST_F(ZoneFunctions, ImportWeldAndExportGiveBackLinksTilesAndColours)
{
	INode *grid = makeGridNode("G", 2, 2);
	CTiledPatchMesh &tiles = *terrainOf(grid)->tpatch;
	for (int p = 0; p < 4; ++p)
	{
		CUIPatch &patch = tiles.getUIPatch(p);
		patch.setTileSize(1, 1);
		for (int i = 0; i < 4; ++i)
		{
			// The count runs through 1, 2 and 3 across tiles and patches: tile 2 of patch 3 gets 1
			// + 5 % 3 = 3. All three layers are filled whatever the count.
			patch.getTile(i).LayerCount = uint16(1 + (i + p) % 3);
			for (int k = 0; k < 3; ++k)
				patch.getTile(i).Layers[k] = {uint16(10 * p + i + k), uint8((i + k) & 3)};
			patch.getTile(i).setDisplaceIndex((p + i) % 16);
		}
		// Colours that the 5:6:5 packing keeps whole.
		const uint32 colors[] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x848284, 0x000000};
		// 2 by 2 tiles have 3 by 3 corners, hence nine colours.
		for (int i = 0; i < 9; ++i)
			patch.setColor(i, colors[(i + p) % 6]);
		patch.setEdgeFlag(p, true);
	}
	ASSERT_EQ(printed("ExportTrelkZone $G " + quoted(at("first.zone")) + " 3"), "true");
	Value *imported = run("z = KivImportZone " + quoted(at("first.zone")) + " false");
	ASSERT_NE(imported, nullptr);
	INode *node = imported->to_node();
	ASSERT_NE(node, nullptr);
	TPO *object = terrainOf(node);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->tpatch->_DisplaySubdivision, -5);
	// Imported patches share no corners: 4 patches with 4 each make 16. Welding merges them into
	// the 3 by 3 points of the grid, and the second export needs those shared corners to find the
	// links again.
	EXPECT_EQ(object->patch.getNumVerts(), 16);
	EXPECT_EQ(printed("KivWeldPatchMesh z 0.01"), "true");
	EXPECT_EQ(object->patch.getNumVerts(), 9);
	ASSERT_EQ(printed("ExportTrelkZone z " + quoted(at("second.zone")) + " 3"), "true");

	CTerrainZone first, second;
	readZone(at("first.zone"), first);
	readZone(at("second.zone"), second);
	const std::vector<CPatchDesc> a = descriptionsOf(first), b = descriptionsOf(second);
	ASSERT_EQ(a.size(), 4u);
	ASSERT_EQ(b.size(), 4u);
	int linked = 0;
	for (size_t p = 0; p < 4; ++p)
	{
		EXPECT_EQ(a[p].Flags, b[p].Flags) << p;
		EXPECT_EQ(a[p].TileColors, b[p].TileColors) << p;
		// Stops the test on a mismatch, since the loop below indexes both lists by the size of the
		// first.
		ASSERT_EQ(a[p].Tiles.size(), b[p].Tiles.size());
		for (size_t i = 0; i < a[p].Tiles.size(); ++i)
		{
			EXPECT_EQ(a[p].Tiles[i].Flags, b[p].Tiles[i].Flags) << p << " " << i;
			for (int k = 0; k < 3; ++k)
				EXPECT_EQ(a[p].Tiles[i].TilesId[k], b[p].Tiles[i].TilesId[k]) << p << " " << i;
		}
		for (int e = 0; e < 4; ++e)
		{
			const CPatchEdgeBind &x = a[p].BindEdges[e], &y = b[p].BindEdges[e];
			EXPECT_EQ(x.NPatchs, y.NPatchs) << p << " edge " << e;
			// The first slot is enough, because patches in this grid meet one to one.
			EXPECT_EQ(x.Next[0], y.Next[0]) << p << " edge " << e;
			EXPECT_EQ(x.Edge[0], y.Edge[0]) << p << " edge " << e;
			linked += x.NPatchs == CPatchEdgeBind::SameSize;
		}
	}
	// Four inner edges, each seen from both sides.
	EXPECT_EQ(linked, 8);
}

TEST_F(ZoneFunctions, ExportModelWritesTheSameZoneAsTheScriptFunction)
{
	// Static, so the plugin is loaded and started once per process and stays loaded.
	static HMODULE exporter = []
	{
		// Without KIV_BIN_DIR the plugin is looked for in the working directory.
		const char *bin = std::getenv("KIV_BIN_DIR");
		HMODULE handle = LoadLibraryA((std::string(bin ? bin : ".") + "/kivexport.dlu").c_str());
		if (handle)
			if (auto entry = reinterpret_cast<DllMainProc>(reinterpret_cast<void *>(GetProcAddress(handle, "DllMain"))))
				entry(handle, DLL_PROCESS_ATTACH, nullptr);
		return handle;
	}();
	ASSERT_NE(exporter, nullptr);
	auto libClassDesc =
	    reinterpret_cast<LibClassDescProc>(reinterpret_cast<void *>(GetProcAddress(exporter, "LibClassDesc")));
	ASSERT_NE(libClassDesc, nullptr);
	record->getUIPatch(0).getTile(3).LayerCount = 1;
	record->getUIPatch(0).getTile(3).Layers[0].Tile = 77;
	// Zone id 0 matters here: the file from the panel is compared byte for byte, and another id
	// would make the two differ.
	ASSERT_EQ(printed("ExportTrelkZone $T " + quoted(at("script.zone")) + " 0"), "true");

	// A patch object is exported as a zone before its vegetable setting is looked at.
	printed("setAppData $T 0x54D23634 \"1\"");
	ASSERT_TRUE(host().openUtility(libClassDesc(0)));
	// The terrain is left as the only selected node, so the panel has just that one to export.
	host().ClearNodeSelection();
	host().SelectNode(terrain);
	// The scripted answers are queued before act runs them: first the button, then the path for
	// the file dialog it brings up.
	KVWIN::CScriptedUser::instance().parse("click 1001\nfile \"" + at("panel.zone") + "\"", "panel");
	KVWIN::CScriptedUser::instance().act();
	host().closeUtility();
	// Needed before the comparison, as a missing file would read as empty bytes and give a less
	// clear failure.
	ASSERT_TRUE(fs::exists(at("panel.zone")));
	EXPECT_EQ(bytesOf(at("panel.zone")), bytesOf(at("script.zone")));
}

} // namespace KVTEST
