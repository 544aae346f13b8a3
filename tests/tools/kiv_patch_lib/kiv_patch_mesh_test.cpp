/*
 * Checks the tiled patch record by comparing it with bytes built by hand and by reading its state
 * back. CRecordBytes and onePatchRecord produce record bodies without a chunk, saved does the same
 * from a live record, and loadFrom wraps such a body in a chunk and loads it. Saving is compared
 * byte for byte with the version 9 layout, while loading is tried with older versions, single
 * damaged fields, and the body cut at each length. The remaining tests cover resizing, tile
 * indexing, copying and channel invalidation. Offsets into the hand-written body depend on its
 * exact layout, so a change to onePatchRecord has to be carried over to DamagedRecordsFail.
 */
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include "kiv/misc/common.h"
#include "platform/max/ioapi.h"
#include "tools/3d/plugin_max/shared/patch_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace KV3D;

namespace
{

// loadFrom opens whichever chunk comes next and never compares its id, so the number is arbitrary.
constexpr USHORT TestChunk = 77;

/// Bytes of a record written by hand, in a chunk of their own.
class CRecordBytes
{
public:
	// The argument's type fixes how many bytes go out, so callers cast literals to the width of
	// the field. A bare 1 in place of uint8(1) would write a whole int and shift every later
	// field.
	template <typename T>
	CRecordBytes &put(T value)
	{
		ULONG written = 0;
		_Save.Write(&value, sizeof(T), &written);
		return *this;
	}
	std::vector<uint8> bytes() const { return _Save.bytes(); }

private:
	// No chunk is begun on this stream, so bytes() returns the bare body and offset 0 is the
	// version.
	ISave _Save;
};

/// Loads a record body from a chunk of its own.
IOResult loadFrom(const std::vector<uint8> &body, CTiledPatchMesh &record)
{
	ISave save;
	// The chunk gives the body its end. The body may be empty, as in the first cut made by
	// DamagedRecordsFail, and the load then has to fail at its first read.
	save.BeginChunk(TestChunk);
	ULONG written = 0;
	save.Write(body.data(), ULONG(body.size()), &written);
	save.EndChunk();
	const std::vector<uint8> &bytes = save.bytes();
	ILoad load(bytes.data(), bytes.size());
	// EXPECT rather than ASSERT, because the fatal gtest macros return without a value and cannot
	// be used in a function that returns one.
	EXPECT_EQ(load.OpenChunk(), IO_OK);
	const IOResult result = record.load(&load);
	load.CloseChunk();
	return result;
}

// Returns the body without a chunk around it, so it can be compared with CRecordBytes output or
// handed to loadFrom.
std::vector<uint8> saved(const CTiledPatchMesh &record)
{
	ISave save;
	record.save(&save);
	return save.bytes();
}

/// One patch of 1 by 1 tiles in the given version, its tile using two layers, then one unbound vertex.
std::vector<uint8> onePatchRecord(uint32 version, uint16 flags, uint32 colour)
{
	CRecordBytes out;
	out.put(version).put(uint32(1)).put(sint32(0)).put(sint32(0)).put(uint32(1));
	// Before version 3 a tile is just two words with no layer data; OlderRecordsLoad expects such
	// a tile to come out with no layers.
	if (version < 3)
		out.put(uint32(5)).put(uint32(6));
	else
	{
		out.put(uint16(2));
		if (version >= 5)
			out.put(flags);
		if (version >= 9)
			out.put(uint8(11));
		// All three layer slots are written although the layer count is 2. Each takes 9 bytes: one
		// byte, the tile number in four and the rotation in four. Slot 1 holds tile 101, which
		// OlderRecordsLoad looks for.
		for (uint32 layer = 0; layer < 3; ++layer)
			out.put(uint8(0)).put(uint32(100 + layer)).put(sint32(layer));
	}
	// Colours belong to tile corners, so 1 by 1 tiles need (1 + 1) * (1 + 1) = 4. They are present
	// in every version, even those below 6 whose colours load as white, and must still be consumed
	// to reach the fields behind them.
	out.put(uint32(4));
	for (int i = 0; i < 4; ++i)
		out.put(colour);
	if (version >= 7)
		out.put(uint32(1)).put(uint32(0)).put(uint32(1)).put(uint32(0));
	// An unbound vertex still carries its ten binding words, so the size of a vertex does not
	// depend on its flag byte.
	out.put(uint32(1)).put(uint8(0));
	for (int i = 0; i < 10; ++i)
		out.put(uint32(0xFFFF));
	out.put(sint32(-1)).put(uint8(0)).put(uint8(1));
	if (version >= 4)
		out.put(sint32(2));
	// The selection level comes last, so reading 4 back shows that the fields before it were
	// consumed at their right widths.
	out.put(sint32(4));
	return out.bytes();
}

} // namespace

TEST(TiledPatchMesh, SavedAndLoadedRecordIsTheSame)
{
	CTiledPatchMesh record;
	record.setUIPatchCount(2);
	record.setUIVertexCount(3);
	CUIPatch &patch = record.getUIPatch(1);
	// The arguments are exponents: 4 by 2 tiles, so tile 5 is the second tile of the second row.
	// The corners number 5 * 3 = 15, which makes colour 14 the last one.
	patch.setTileSize(2, 1);
	CPatchTileDesc &tile = patch.getTile(5);
	tile.LayerCount = 3;
	// Flags is assigned whole, so this must come before setDisplaceIndex, whose value shares the
	// same word.
	tile.Flags = 3;
	tile.setDisplaceIndex(13);
	tile.Layers[2] = {0x1234, 3};
	patch.setColor(14, 0x00ABCDEF);
	patch.setEdgeFlag(2, true);
	CUIVertex::CBinding &binding = record.getUIVertex(2).Binding;
	// The patch named here must exist in the record, since the binding of a bound vertex is
	// checked on load; patch 1 is the last of the two.
	binding = {1, BIND_75, 1, 3, 0, 0, 0xFFFF, 7, 8, 9, 10};
	record._DisplaySubdivision = -2;
	record._TileDisplay = false;
	record._KeepMapping = true;
	record._ViewLayer = 3;
	record._SelLevel = 2;

	CTiledPatchMesh loaded;
	ASSERT_EQ(loadFrom(saved(record), loaded), IO_OK);
	ASSERT_EQ(loaded.getUIPatchSize(), 2u);
	ASSERT_EQ(loaded.getUIVertexSize(), 3u);
	const CUIPatch &back = loaded.getUIPatch(1);
	EXPECT_EQ(back.NbTilesUExp, 2);
	EXPECT_EQ(back.NbTilesVExp, 1);
	const CPatchTileDesc &backTile = back.Tiles[5];
	EXPECT_EQ(backTile.LayerCount, 3);
	EXPECT_EQ(backTile.getCase(), 3);
	EXPECT_EQ(backTile.getDisplaceIndex(), 13);
	EXPECT_EQ(backTile.Layers[2].Tile, 0x1234);
	EXPECT_EQ(backTile.Layers[2].Rotate, 3);
	EXPECT_EQ(back.Colors[14], 0x00ABCDEFu);
	EXPECT_EQ(back.Colors[13], 0xFFFFFFu);
	EXPECT_TRUE(back.getEdgeFlag(2));
	EXPECT_FALSE(back.getEdgeFlag(0));
	const CUIVertex::CBinding &backBinding = loaded.getUIVertex(2).Binding;
	EXPECT_EQ(backBinding.bBinded, 1);
	EXPECT_EQ(backBinding.nType, BIND_75);
	EXPECT_EQ(backBinding.nPatch, 1);
	EXPECT_EQ(backBinding.nEdge, 3);
	EXPECT_EQ(backBinding.nVecB, 0xFFFF);
	EXPECT_EQ(backBinding.nVecT, 10);
	EXPECT_EQ(loaded._DisplaySubdivision, -2);
	EXPECT_FALSE(loaded._TileDisplay);
	EXPECT_TRUE(loaded._KeepMapping);
	EXPECT_EQ(loaded._ViewLayer, 3);
	EXPECT_EQ(loaded._SelLevel, 2);
	// Validity is not restored from the record. Empty intervals make the next validateBindings
	// compute the bindings afresh.
	EXPECT_TRUE(loaded.ValidBindingPos.Empty());
	EXPECT_TRUE(loaded.ValidBindingInfo.Empty());
	EXPECT_TRUE(loaded._GeomValid.Empty());
}

TEST(TiledPatchMesh, WritesVersion9FieldByField)
{
	CTiledPatchMesh record;
	record.setUIPatchCount(1);
	record.setUIVertexCount(1);
	CUIPatch &patch = record.getUIPatch(0);
	patch.setTileSize(1, 0);
	CPatchTileDesc &tile = patch.getTile(1);
	tile.LayerCount = 1;
	tile.Flags = 2;
	tile.setDisplaceIndex(5);
	tile.Layers[0] = {0x0102, 3};
	patch.setColor(4, 0x00112233);
	patch.setEdgeFlag(3, true);
	// Patch 6 does not exist in this record of one patch. That does not matter here because the
	// record is only saved, and the distinct values reveal any swapped fields.
	record.getUIVertex(0).Binding = {1, BIND_50, 6, 2, 9, 0, 10, 11, 12, 13, 14};
	record._DisplaySubdivision = 1;
	record._ViewLayer = 2;
	record._SelLevel = 3;

	CRecordBytes expected;
	// Version, one patch of 2 by 1 tiles.
	expected.put(uint32(9)).put(uint32(1)).put(sint32(1)).put(sint32(0)).put(uint32(2));
	// Tile 0 is empty with layers 0 and rotations 0.
	expected.put(uint16(0)).put(uint16(0)).put(uint8(0));
	for (int layer = 0; layer < 3; ++layer)
		expected.put(uint8(0)).put(uint32(0)).put(sint32(0));
	// Tile 1: case 2 and displacement 5 in its flags (2 + 5 * 8), the index again on its own.
	expected.put(uint16(1)).put(uint16(42)).put(uint8(5));
	expected.put(uint8(0)).put(uint32(0x0102)).put(sint32(3));
	for (int layer = 1; layer < 3; ++layer)
		expected.put(uint8(0)).put(uint32(0)).put(sint32(0));
	// 3 by 2 colours, white but one; the edge flags.
	expected.put(uint32(6));
	for (int i = 0; i < 6; ++i)
		expected.put(uint32(i == 4 ? 0x00112233 : 0x00FFFFFF));
	expected.put(uint32(0)).put(uint32(0)).put(uint32(0)).put(uint32(1));
	// One bound vertex: type, edge, patch, the five vector indices, the type again and the middle vertex.
	expected.put(uint32(1)).put(uint8(1));
	// The edge goes out before the patch, the reverse of their order in CBinding: 2, then 6.
	for (const uint32 value : {uint32(BIND_50), 2u, 6u, 10u, 11u, 12u, 13u, 14u, uint32(BIND_50), 9u})
		expected.put(value);
	// Subdivision, tile display, keep mapping, view layer, selection level.
	expected.put(sint32(1)).put(uint8(1)).put(uint8(0)).put(sint32(2)).put(sint32(3));
	EXPECT_EQ(saved(record), expected.bytes());
}

TEST(TiledPatchMesh, OlderRecordsLoad)
{
	const struct
	{
		uint32 version;
		uint16 layers;
		uint16 flags;
		bool randomDisplace;
		bool whiteColours;
		bool edgeFlags;
		sint32 viewLayer;
	} cases[] = {
	    {1, 0, 0, false, true, false, 1}, {2, 0, 0, false, true, false, 1}, {3, 2, 0, true, true, false, 1},
	    {4, 2, 0, true, true, false, 2},  {5, 2, 3, true, true, false, 2},  {6, 2, 3, true, false, false, 2},
	    {7, 2, 3, true, false, true, 2},  {9, 2, 3, false, false, true, 2},
	};
	for (const auto &c : cases)
	{
		// Older records draw the displacement map from the process's generator.
		const uint32 seed = 40 + c.version;
		// The generator is seeded twice with the same value, so the first number the load draws is
		// the one predicted here. Any other draw between the second seeding and the load would
		// break the match.
		kvsrand(seed);
		const sint drawn = kvrand() & 7;
		kvsrand(seed);
		CTiledPatchMesh record;
		ASSERT_EQ(loadFrom(onePatchRecord(c.version, 3, 0x123456), record), IO_OK) << c.version;
		const CPatchTileDesc &tile = record.getUIPatch(0).Tiles[0];
		EXPECT_EQ(tile.LayerCount, c.layers) << c.version;
		EXPECT_EQ(tile.getCase(), c.flags) << c.version;
		if (c.version >= 9)
		{
			// The flags word holds 3, which leaves its displacement bits at 0, so the 11 can only
			// come from the separate byte.
			EXPECT_EQ(tile.getDisplaceIndex(), 11);
		}
		else if (c.randomDisplace)
		{
			EXPECT_EQ(tile.getDisplaceIndex(), drawn) << c.version;
		}
		if (c.layers)
		{
			EXPECT_EQ(tile.Layers[1].Tile, 101);
		}
		EXPECT_EQ(record.getUIPatch(0).Colors[3], c.whiteColours ? 0xFFFFFFu : 0x123456u) << c.version;
		EXPECT_EQ(record.getUIPatch(0).getEdgeFlag(0), c.edgeFlags) << c.version;
		EXPECT_EQ(record._ViewLayer, c.viewLayer) << c.version;
		EXPECT_EQ(record._SelLevel, 4) << c.version;
		EXPECT_EQ(record._DisplaySubdivision, -1);
	}
}

TEST(TiledPatchMesh, DamagedRecordsFail)
{
	const std::vector<uint8> good = onePatchRecord(9, 0, 0);
	// Overwrites bytes in a copy and keeps the length, so exactly one field is wrong. The copy is
	// unchecked: offset plus value size must stay within the record.
	auto patched = [&](size_t offset, std::vector<uint8> value)
	{
		std::vector<uint8> bytes = good;
		std::memcpy(bytes.data() + offset, value.data(), value.size());
		return bytes;
	};
	// version 0..4, count 4..8, exps 8..16, tile count 16..20, LayerCount 20..22, Flags 22..24, displace 24,
	// first layer 25..34, colour count 52..56.
	const struct
	{
		// Most values lie just past a limit: tile exponents end at 4, layers at 3, rotations at 3.
		// The tile and colour counts must instead agree with the exponents, which here call for 1
		// and 4.
		const char *what;
		size_t offset;
		std::vector<uint8> value;
	} cases[] = {
	    {"version 0", 0, {0, 0, 0, 0}},     {"version 10", 0, {10, 0, 0, 0}},
	    {"exponent 5", 8, {5, 0, 0, 0}},    {"tile count", 16, {2, 0, 0, 0}},
	    {"layer count 4", 20, {4, 0}},      {"case 5", 22, {5, 0}},
	    {"displace 16", 24, {16}},          {"rotation 4", 30, {4, 0, 0, 0}},
	    {"colour count", 52, {5, 0, 0, 0}}, {"patch count", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
	};
	for (const auto &c : cases)
	{
		CTiledPatchMesh record;
		EXPECT_EQ(loadFrom(patched(c.offset, c.value), record), IO_ERROR) << c.what;
	}
	// The display subdivision, 14 bytes from the end (then the two flags, the view layer and the selection level),
	// is kept within -5..5.
	const size_t subdivision = good.size() - 14;
	// The bytes are little-endian two's complement: 0xFB followed by three 0xFF is -5, still
	// accepted, and 0xFA is -6, refused.
	const struct
	{
		std::vector<uint8> value;
		int result;
	} subdivisions[] = {
	    {{5, 0, 0, 0}, IO_OK},     {{0xFB, 0xFF, 0xFF, 0xFF}, IO_OK},
	    {{6, 0, 0, 0}, IO_ERROR},  {{0xFA, 0xFF, 0xFF, 0xFF}, IO_ERROR},
	    {{30, 0, 0, 0}, IO_ERROR},
	};
	for (const auto &[value, result] : subdivisions)
	{
		CTiledPatchMesh record;
		EXPECT_EQ(loadFrom(patched(subdivision, value), record), result) << int(value[0]);
	}
	// Every cut of the body ends in the error.
	CTiledPatchMesh whole;
	// The uncut body has to load first; otherwise the errors below would say nothing about the
	// cuts.
	ASSERT_EQ(loadFrom(good, whole), IO_OK);
	for (size_t length = 0; length < good.size(); ++length)
	{
		CTiledPatchMesh record;
		EXPECT_EQ(loadFrom(std::vector<uint8>(good.begin(), good.begin() + std::ptrdiff_t(length)), record), IO_ERROR)
		    << length;
	}
}

TEST(TiledPatchMesh, BindingsAreCheckedOnlyWhenBound)
{
	auto withBinding = [](uint8 binded, uint32 type, uint32 edge, uint32 patch, uint32 mid)
	{
		CRecordBytes out;
		out.put(uint32(9)).put(uint32(0)).put(uint32(2));
		// Vertex 0 is unbound and filled with 0xFFFFFFFF, so the load must step over its ten words
		// unchecked before it reaches the vertex under test.
		for (int v = 0; v < 2; ++v)
		{
			out.put(uint8(v == 1 ? binded : 0));
			const uint32 values[10] = {type, edge, patch, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, type, mid};
			for (uint32 value : values)
				out.put(v == 1 ? value : 0xFFFFFFFFu);
		}
		out.put(sint32(0)).put(uint8(1)).put(uint8(0)).put(sint32(1)).put(sint32(0));
		return out.bytes();
	};
	const struct
	{
		uint8 binded;
		uint32 type, edge, patch, mid;
		IOResult result;
	} cases[] = {
	    // No patch at all, so a bound vertex can name none; an unbound one is never looked at.
	    {0, 9, 9, 9, 9, IO_OK},
	    {1, BIND_50, 0, 0, 0, IO_ERROR},
	    {2, 0, 0, 0, 0, IO_ERROR},
	};
	for (const auto &c : cases)
	{
		CTiledPatchMesh record;
		EXPECT_EQ(loadFrom(withBinding(c.binded, c.type, c.edge, c.patch, c.mid), record), c.result) << int(c.binded);
	}
}

TEST(TiledPatchMesh, PatchCountGrowsWithEmptyTiles)
{
	CTiledPatchMesh record;
	record.setUIPatchCount(3);
	record.getUIPatch(2).setTileSize(1, 1);
	record.getUIPatch(2).getTile(0).LayerCount = 1;
	// Each patch owns 256 selection bits whatever its tile size, so bit 700 is number 188 of patch
	// 2 (700 - 2 * 256), and five patches need 1280.
	record._TileSelection.Set(700);
	record.setUIPatchCount(5);
	EXPECT_EQ(record._TileSelection.GetSize(), 1280);
	EXPECT_TRUE(record._TileSelection[700]);
	EXPECT_EQ(record.getUIPatch(2).NbTilesUExp, 1);
	EXPECT_EQ(record.getUIPatch(2).Tiles[0].LayerCount, 1);
	for (sint p = 3; p < 5; ++p)
	{
		// A new patch starts at the full 16 by 16 tiles, with 17 * 17 = 289 corner colours, the
		// last at index 288.
		const CUIPatch &patch = record.getUIPatch(p);
		EXPECT_EQ(patch.getTileSize(), 256);
		EXPECT_EQ(patch.Tiles[255].LayerCount, 0);
		EXPECT_EQ(patch.Colors[288], 0xFFFFFFu);
		EXPECT_FALSE(patch.getEdgeFlag(3));
	}
}

TEST(TiledPatchMesh, DisplayTileCountAndSelectionIndex)
{
	CTiledPatchMesh record;
	record.setUIPatchCount(1);
	record.getUIPatch(0).setTileSize(2, 3);
	const struct
	{
		sint32 subdivision;
		sint u, v;
	} cases[] = {{-3, 1, 1}, {-2, 1, 2}, {0, 4, 8}, {1, 8, 16}};
	// A negative subdivision halves the count per step but never below one tile: at -3, 4 by 8
	// tiles give 4 / 8, raised to 1, and 8 / 8 = 1.
	for (const auto &c : cases)
	{
		record._DisplaySubdivision = c.subdivision;
		sint u = 0, v = 0;
		record.getDisplayTileCount(0, u, v);
		EXPECT_EQ(u, c.u) << c.subdivision;
		EXPECT_EQ(v, c.v) << c.subdivision;
	}
	// The index is 2 * 256 + 4 * 16 + 3 = 579.
	EXPECT_EQ(CTiledPatchMesh::tileSelectionIndex(2, 3, 4), 579);
	// The patch number times 256 exceeds 32 bits and wraps: 0x1000001 * 256 keeps only 0x100,
	// which is 256.
	EXPECT_EQ(CTiledPatchMesh::tileSelectionIndex(0x1000001, 15, 15), 256 + 255);
}

TEST(TiledPatchMesh, CopiesAndInvalidatesItsChannels)
{
	// The pool is shared by the process, so counts are compared with this starting value. The
	// inner block destroys both records before the last check, which shows that each gave its
	// patch back.
	const sint32 before = GetAllocator()._UIPatchPool.allocated();
	{
		CTiledPatchMesh record;
		record.setUIPatchCount(1);
		record._ViewLayer = 2;
		record._MeshBuildId = 7;
		record._TopoValid = FOREVER;
		record._DisplayValid = FOREVER;
		CTiledPatchMesh copy(record);
		EXPECT_EQ(copy.getUIPatchSize(), 1u);
		EXPECT_NE(copy._UIPatches, record._UIPatches);
		EXPECT_EQ(copy._ViewLayer, 2);
		EXPECT_EQ(copy._MeshBuildId, 7);
		copy.invalidateChannels(0x41);
		EXPECT_TRUE(copy._TopoValid.Empty());
		EXPECT_TRUE(copy._DisplayValid.Empty());
		EXPECT_FALSE(record._TopoValid.Empty());
		EXPECT_EQ(GetAllocator()._UIPatchPool.allocated(), before + 2);
	}
	EXPECT_EQ(GetAllocator()._UIPatchPool.allocated(), before);
}
