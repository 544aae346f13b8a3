/*
 * Tests the painter's helpers around the patch mesh, the registry and the level configuration.
 * Tile descriptions are written by global number and read back through the patch that owns them,
 * and cloned arrays are then changed on both sides to show they are separate. The edge lookup is
 * compared with a plain search through the corner lists of two joined quads. Two fixtures keep
 * outside state from passing between tests: one deletes the registry value before and after, the
 * other writes its files in a temporary folder that it removes.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_utilities.h"

#include "kiv/misc/config_file.h"
#include "platform/max/patch_mesh.h"
#include "platform/windows/registry.h"
#include "tests/support/assertion_check.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;
using namespace KV3D;

constexpr const char *TileEditorKey = "Software\\Sorvik\\Obrim\\Mosaiq";

// Gives the two layers different content, so that a swapped or dropped layer shows up. The second
// takes the next tile and the next quarter turn, wrapped to 0..3: descOf(41, 3, 0x2B) holds {41,
// 3} and {42, 0}.
CPatchTileDesc descOf(uint16 tile, uint8 rotate, uint16 flags)
{
	CPatchTileDesc desc;
	desc.Layers[0] = {tile, rotate};
	desc.Layers[1] = {uint16(tile + 1), uint8((rotate + 1) & 3)};
	desc.LayerCount = 2;
	desc.Flags = flags;
	return desc;
}

void expectSameDesc(const CPatchTileDesc &a, const CPatchTileDesc &b)
{
	EXPECT_EQ(a.LayerCount, b.LayerCount);
	EXPECT_EQ(a.Flags, b.Flags);
	// Goes over all three layers whatever LayerCount says, so the unused one has to match too.
	for (int l = 0; l < 3; ++l)
	{
		EXPECT_EQ(a.Layers[l].Tile, b.Layers[l].Tile) << l;
		EXPECT_EQ(a.Layers[l].Rotate, b.Layers[l].Rotate) << l;
	}
}

TEST(PaintTileDesc, GlobalNumberAddressesPatchRowAndColumn)
{
	CTiledPatchMesh mesh;
	mesh.setUIPatchCount(2);
	mesh.getUIPatch(1).NbTilesUExp = 3;
	mesh.getUIPatch(1).NbTilesVExp = 2;
	// Patch 1, u = 3, v = 2 in a patch 8 tiles across: tile 2 * 8 + 3.
	EXPECT_EQ(&mesh.tileDescAt(0x0123), &mesh.getUIPatch(1).getTile(19));
	mesh.getUIPatch(0).NbTilesUExp = 4;
	// Patch 0, v = 15, u = 5 in a patch 16 tiles across: tile 245, equal to the low byte 0xF5
	// because the row here is as long as the 16 columns the number allows.
	EXPECT_EQ(&mesh.tileDescAt(0x00F5), &mesh.getUIPatch(0).getTile(15 * 16 + 5));

	const CPatchTileDesc desc = descOf(41, 3, 0x2B);
	CPatchTileDesc &stored = mesh.setTileDescAt(0x0123, desc);
	EXPECT_EQ(&stored, &mesh.getUIPatch(1).getTile(19));
	expectSameDesc(mesh.getUIPatch(1).getTile(19), desc);
	// Its neighbours in the row and the column are left alone.
	EXPECT_EQ(mesh.getUIPatch(1).getTile(18).LayerCount, 0);
	// Tile 27 is 19 + 8, the same column one row further.
	EXPECT_EQ(mesh.getUIPatch(1).getTile(27).LayerCount, 0);
}

TEST(PaintTileDesc, ClonedArraysAreEqualAndIndependent)
{
	CTiledPatchMesh source;
	source.setUIPatchCount(3);
	source.setUIVertexCount(5);
	source._FaceTileIndex->assign({7, 9, 11});
	// 2 * 256 + 17 is patch 2 with low byte 0x11, so u = 1 and v = 1.
	source.setTileDescAt(2 * 256 + 17, descOf(12, 1, 3));
	source.getUIPatch(2).setColor(4, 0x123456);

	CTiledPatchMesh copy;
	// Starts with another patch count than the source, so the clone has to replace an array of the
	// wrong size.
	copy.setUIPatchCount(1);
	auto *oldPatches = copy._UIPatches;
	copy.cloneArraysFrom(source);
	EXPECT_NE(copy._UIPatches, source._UIPatches);
	EXPECT_NE(copy._UIVertices, source._UIVertices);
	EXPECT_NE(copy._FaceTileIndex, source._FaceTileIndex);
	(void)oldPatches;
	ASSERT_EQ(copy.getUIPatchSize(), 3u);
	EXPECT_EQ(copy.getUIVertexSize(), 5u);
	EXPECT_EQ(*copy._FaceTileIndex, (std::vector<uint32>{7, 9, 11}));
	expectSameDesc(copy.tileDescAt(2 * 256 + 17), descOf(12, 1, 3));
	EXPECT_EQ(copy.getUIPatch(2).getColor(4), 0x123456u);

	// Painting the source afterwards leaves the copy as it was, and the reverse.
	source.setTileDescAt(2 * 256 + 17, descOf(99, 0, 0));
	source._FaceTileIndex->clear();
	expectSameDesc(copy.tileDescAt(2 * 256 + 17), descOf(12, 1, 3));
	EXPECT_EQ(copy._FaceTileIndex->size(), 3u);
	copy.getUIPatch(0).setColor(0, 0xABCDEF);
	EXPECT_NE(source.getUIPatch(0).getColor(0), 0xABCDEFu);
}

TEST(PaintEdgeIndex, FindsEachEdgeOfEachPatch)
{
	// Two quads side by side over six corners: they share the edge between corners 1 and 4.
	PatchMesh mesh;
	const std::vector<Point3> corners = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {20, 10, 0}, {20, 0, 0}};
	// Corners 2 and 3 belong to both quads. Their common edge is edge 2 of the first (2 to 3) and
	// edge 0 of the second (3 to 2), so it is met in both directions.
	const int quads[2][4] = {{0, 1, 2, 3}, {3, 2, 4, 5}};
	mesh.setNumVerts(int(corners.size()));
	for (size_t i = 0; i < corners.size(); ++i)
		mesh.setVert(int(i), corners[i]);
	// Twelve vectors for each quad: eight along its edges, placed below, and four interior ones
	// that are handed over without being set.
	mesh.setNumVecs(24);
	mesh.setNumPatches(2);
	for (int p = 0; p < 2; ++p)
	{
		const int base = p * 12;
		for (int k = 0; k < 4; ++k)
		{
			const Point3 a = corners[size_t(quads[p][k])], b = corners[size_t(quads[p][(k + 1) & 3])];
			// The two vectors of an edge sit at its thirds: from (0, 0, 0) to (0, 10, 0) they lie
			// at y = 3.33 and y = 6.67, which keeps the edge straight.
			mesh.setVec(base + 2 * k, a + (b - a) / 3.f);
			mesh.setVec(base + 2 * k + 1, b + (a - b) / 3.f);
		}
		mesh.MakeQuadPatch(p, quads[p][0], base + 0, base + 1, quads[p][1], base + 2, base + 3, quads[p][2], base + 4,
		                   base + 5, quads[p][3], base + 6, base + 7, base + 8, base + 9, base + 10, base + 11, 1);
	}
	ASSERT_TRUE(mesh.buildLinkages());
	// Two quads of four edges with one in common: 4 + 4 - 1.
	ASSERT_EQ(mesh.getNumEdges(), 7);

	for (int p = 0; p < 2; ++p)
	{
		for (int e = 0; e < mesh.getNumEdges(); ++e)
		{
			const PatchEdge &edge = mesh.edges[e];
			// The patch's edge i runs between its corners i and i + 1, in either direction.
			int expected = -1;
			for (int i = 0; i < 4 && expected < 0; ++i)
			{
				const int a = quads[p][i], b = quads[p][(i + 1) & 3];
				if ((edge.v1 == a && edge.v2 == b) || (edge.v1 == b && edge.v2 == a))
					expected = i;
			}
			// When no corner pair matches, -1 is expected, and the lookup also raises an
			// assertion, counted after the loops.
			EXPECT_EQ(getEdgeIndexInPatch(p, e, mesh), expected) << "patch " << p << " edge " << e;
		}
	}
	// Each patch misses the three outer edges of the other.
	expectAssertions(6);
}

class PaintTilesetSet : public testing::Test
{
protected:
	void SetUp() override { clearKey(); }
	void TearDown() override { clearKey(); }

	static void clearKey()
	{
		HKEY key = nullptr;
		// The open fails when the key does not exist, and then there is no value to delete.
		if (RegOpenKeyEx(HKEY_CURRENT_USER, TileEditorKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS)
		{
			RegDeleteValue(key, "Tileset Set");
			RegCloseKey(key);
		}
	}
	static void store(DWORD type, const void *data, DWORD size)
	{
		HKEY key = nullptr;
		// Creates the key or opens the existing one. ASSERT_EQ returns from the function it stands
		// in, which must therefore be void, and keeps the write below from using a key that was
		// not opened.
		ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, TileEditorKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
		          ERROR_SUCCESS);
		RegSetValueEx(key, "Tileset Set", 0, type, static_cast<const BYTE *>(data), size);
		RegCloseKey(key);
	}
};

TEST_F(PaintTilesetSet, ReadsOnlyAFourByteNumber)
{
	EXPECT_EQ(readTilesetSet(), -1);
	const sint32 five = 5;
	store(REG_DWORD, &five, sizeof(five));
	EXPECT_EQ(readTilesetSet(), 5);
	const sint32 zero = 0;
	store(REG_DWORD, &zero, sizeof(zero));
	// Zero is a real set number and has to stay distinct from the -1 for no set.
	EXPECT_EQ(readTilesetSet(), 0);
	// Text, or a number too wide for the value, is no tile set.
	store(REG_SZ, "3", 2);
	EXPECT_EQ(readTilesetSet(), -1);
	// Both byte arrays start with 2, so a reader that ignored the size would return 2 instead of
	// -1.
	const uint8 wide[8] = {2, 0, 0, 0, 0, 0, 0, 0};
	store(REG_BINARY, wide, sizeof(wide));
	EXPECT_EQ(readTilesetSet(), -1);
	const uint8 narrow[2] = {2, 0};
	store(REG_BINARY, narrow, sizeof(narrow));
	EXPECT_EQ(readTilesetSet(), -1);
}

class PaintLevelSettings : public testing::Test
{
protected:
	void SetUp() override
	{
		// The process id keeps test programs running at the same time out of each other's folder.
		// Tests in one process share the name, one after another.
		_Folder = fs::temp_directory_path() / ("kiv-paint-cfg-" + std::to_string(::getpid()));
		fs::create_directories(_Folder);
	}
	void TearDown() override { fs::remove_all(_Folder); }

	std::string write(const std::string &text)
	{
		const fs::path path = _Folder / "zorovivida.cfg";
		// The unnamed stream is destroyed at the end of the statement, so the text is flushed and
		// the file closed before the caller loads it. A second call overwrites the first file.
		std::ofstream(path) << text;
		return path.string();
	}

	fs::path _Folder;
};

TEST_F(PaintLevelSettings, ReadsTheThreeVariables)
{
	const struct
	{
		const char *text;
		float cellSize, snap;
		sint32 resolution;
	} cases[] = {
	    {"cell_size = 160.5;\nsnap = 0.25;\nzone_snapeshot_res = 128;\n", 160.5f, 0.25f, 128},
	    // Arrays give their first element.
	    {"cell_size = {40, 80};\nsnap = {0.5, 1.5};\nzone_snapeshot_res = {256, 512};\n", 40.f, 0.5f, 256},
	};
	for (const auto &c : cases)
	{
		CZorovividaConfig config;
		config.load(write(c.text));
		EXPECT_FLOAT_EQ(config.CellSize, c.cellSize) << c.text;
		EXPECT_FLOAT_EQ(config.Snap, c.snap) << c.text;
		EXPECT_EQ(config.ZoneSnapshotRes, c.resolution) << c.text;
	}
}

TEST_F(PaintLevelSettings, FailureKeepsWhatWasRead)
{
	CZorovividaConfig config;
	config.ZoneSnapshotRes = 77;
	// The file lacks the third variable: load throws, yet the two values it found stay set and the
	// missing one keeps its 77.
	EXPECT_THROW(config.load(write("cell_size = 100;\nsnap = 2;\n")), KVMISC::EConfigFile);
	EXPECT_FLOAT_EQ(config.CellSize, 100.f);
	EXPECT_FLOAT_EQ(config.Snap, 2.f);
	EXPECT_EQ(config.ZoneSnapshotRes, 77);

	CZorovividaConfig untouched;
	untouched.CellSize = 3.f;
	// Neither a value that does not parse nor a missing file may touch the settings.
	EXPECT_THROW(untouched.load(write("cell_size = ;")), KVMISC::EConfigFile);
	EXPECT_THROW(untouched.load((_Folder / "missing.cfg").string()), KVMISC::EConfigFile);
	EXPECT_FLOAT_EQ(untouched.CellSize, 3.f);
}

} // namespace
} // namespace KVTEST
