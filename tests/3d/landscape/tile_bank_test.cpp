/*
 * Checks the terrain tile bank mostly by feeding it hand-built byte streams and comparing what
 * comes out. Small builders append records to a byte buffer, read() turns the bytes into a bank,
 * and the tests then look at its fields or write it back and compare the bytes. Old layouts are
 * built next to the current one, so upgrades, refusals and round trips need no stored samples.
 * Other tests fill a bank by hand; they must call rebuildTileXRef() before asking which set a tile
 * belongs to, which reading a bank already does. The displacement tests write real grey images to
 * a temporary directory that is removed afterwards.
 */
#include "kiv/3d/landscape/tile_bank.h"

#include "kiv/misc/bitmap.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/o_xml.h"
#include "tests/3d/landscape/landscape_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"
#include "tests/support/tile_bank_generator.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace KV3D;
using KVTEST::CBytes;

namespace
{

// Appends one border record: version, set flag, width, height and four sides. The height repeats
// the width, so the borders built here are square. A set border has one colour on each side, an
// unset one has a zero count there. Returning the buffer lets calls be nested to append several
// records in a row.
CBytes &border(CBytes &b, bool set = false, sint32 width = 0, uint8 version = 0)
{
	b.u8(version).u8(set).s32(width).s32(width);
	for (int side = 0; side < 4; ++side)
	{
		if (set)
			b.s32(1).u8(1).u8(2).u8(3).u8(4);
		else
			b.s32(0);
	}
	return b;
}

/// A version-0 or version-1 tile set named S: one 128 tile (tile 0) and transition 0 on tile 1. Its 256 diffuse
/// border is the only one of 256 pixels.
CBytes &setOld(CBytes &b, uint8 version)
{
	b.u8(version);
	// Version 1 has 16 displacement names in place of the indices; version 0 has neither.
	if (version == 1)
		b.repeat(16, [](CBytes &x, int) { x.str("old_noise"); });
	// After the name come two counted lists: one 128 tile, number 0, and an empty list of 256
	// tiles.
	b.str("S").s32(1).s32(0).s32(0);
	// Version-0 slots carry one more bool.
	b.repeat(48, [](CBytes &x, int t) { x.u8(0).s32(t == 0 ? 1 : -1).u8(1); });
	b.s32(1).str("linked");
	// The stored order is 128 diffuse, 128 additive, 256 diffuse, 256 additive, and version 0 adds
	// a third border after each pair. The extra ones are 64 wide, a width no other border here
	// has, so a reader that kept one or lost its place would show it.
	border(b, true, 128);
	border(b);
	if (version == 0)
		border(b, true, 64); // read and dropped
	border(b, true, 256);
	border(b);
	if (version == 0)
		border(b, true, 64); // read and dropped
	// The innermost call runs first, and each call appends one border, which gives three per
	// transition: diffuse, additive, alpha. They are alike and set, so a later reset of just some
	// of them can be seen.
	b.repeat(48, [](CBytes &x, int) { border(border(border(x, true, 128), true, 128), true, 128); });
	return b;
}

CBytes &setVersion0(CBytes &b)
{
	return setOld(b, 0);
}

// A version-2 bank has neither displacement maps nor a path, so the count of lands follows the
// version byte directly. The test of refused data patches bytes 7 and 8 of this buffer, so nothing
// may be put before the check string and the version.
CBytes bankVersion2()
{
	CBytes b;
	b.str("BANK").u8(2);
	b.s32(1).u8(0).str("land").s32(1).str("S");
	b.s32(1);
	setVersion0(b);
	b.s32(2);
	// Version 2 keeps the free flag in bit 8; bit 9 is one that the current flags no longer have.
	b.u8(2).u32(0x305).str("d0").str("a0").str("");
	b.u8(2).u32(0).str("d1").str("a1").str("al1");
	return b;
}

// The caller picks the name of map 0 because reading does not keep it: whatever stands here, the
// bank ends up with its own empty map under that index.
CBytes bankVersion4(const std::string &firstMap)
{
	CBytes b;
	b.str("BANK").u8(4);
	b.s32(2).u8(0).str(firstMap).u8(0).str("ridge.tga");
	b.str("C:\\tiles\\");
	b.s32(0);
	b.s32(1);
	// A version-5 set: user value, oriented flag, attached file, displacement indices.
	b.u8(5).u32(77).u8(1).str("att").repeat(16, [](CBytes &x, int i) { x.u32(i == 3 ? 1 : 0); });
	// No 128 tile and one 256 tile, number 1; the slots that follow put tile 0 on transition 5.
	// Both numbers depend on the two tiles at the end of the buffer, since a set that names a tile
	// beyond the bank is refused.
	b.str("T").s32(0).s32(1).s32(1);
	b.repeat(48, [](CBytes &x, int t) { x.u8(1).s32(t == 5 ? 0 : -1); });
	b.s32(0);
	b.repeat(4, [](CBytes &x, int) { border(x); });
	b.repeat(48 * 3, [](CBytes &x, int) { border(x); });
	b.s32(2);
	// Version 3 keeps the free flag in bit 12; version 0 has a free bool and an unused third name.
	b.u8(3).u32(0x1005 | 0x2000).str("d").str("").str("alpha");
	b.u8(0).u8(1).str("old_d").str("old_a").str("dropped");
	return b;
}

/// The version of each record of a bank, the current ones by default.
struct CBankVersions
{
	// Raising a record's version changes just its version byte, with the layout left as it is.
	// Bank is the exception, as it also decides which blocks are written: 2 leaves out maps and
	// path, 3 leaves out the maps, and 4 or more writes both.
	uint8 Bank = 4, Map = 0, Land = 0, Set = 5, Slot = 1, Border = 0, Tile = 4;
};

/// A bank of the current form: two maps, one land, and one set with two 128 tiles (0, 1), one 256 tile (2) and
/// transition 3 on tile 3; tile 4 is free.
CBytes bankCurrent(const CBankVersions &v = {})
{
	CBytes b;
	b.str("BANK").u8(v.Bank);
	// Maps from version 4, the path from version 3.
	if (v.Bank >= 4)
		b.s32(2).u8(v.Map).str("EmptyDisplacementMap").u8(v.Map).str("hill.tga");
	if (v.Bank >= 3)
		b.str("D:\\bank\\");
	b.s32(1).u8(v.Land).str("plains").s32(2).str("grass").str("rock");
	b.s32(1).u8(v.Set).u32(0xA1B2C3D4).u8(1).str("grass.tileset");
	b.repeat(16, [](CBytes &x, int i) { x.u32(i == 7 ? 1 : 0); });
	// Counts and numbers alternate here: 2 tiles of 128, namely 0 and 1, then 1 tile of 256,
	// namely 2.
	b.str("grass").s32(2).s32(0).s32(1).s32(1).s32(2);
	b.repeat(48, [&](CBytes &x, int t) { x.u8(v.Slot).s32(t == 3 ? 3 : -1); });
	b.s32(1).str("rock");
	border(b, true, 128, v.Border);
	border(b, false, 0, v.Border);
	border(b, false, 0, v.Border);
	border(b, true, 256, v.Border);
	// Borders run transition by transition with three bitmaps each, so index 3 * 3 + 2 = 11 is the
	// alpha border of transition 3. It is the one transition border that is set, and it belongs to
	// the tile with the alpha name t3alpha.
	b.repeat(48 * 3, [&](CBytes &x, int i) { border(x, i == 3 * 3 + 2, i == 3 * 3 + 2 ? 128 : 0, v.Border); });
	b.s32(5);
	// The three names of a tile are diffuse, additive and alpha, in that order. The last tile has
	// just bit 31, the free flag, and no names.
	b.u8(v.Tile).u32(0x3).str("g0").str("g0add").str("");
	b.u8(v.Tile).u32(0).str("g1").str("").str("");
	b.u8(v.Tile).u32(0).str("g256").str("").str("");
	b.u8(v.Tile).u32(0x1).str("t3").str("").str("t3alpha");
	b.u8(v.Tile).u32(0x80000000).str("").str("").str("");
	return b;
}

// Reads into a new bank, so no earlier content can hide a field the stream failed to fill.
// Exceptions from reading pass through, which the tests of refused data rely on.
CTerrainTileBank read(const std::vector<uint8> &bytes)
{
	CTerrainTileBank bank;
	KVTEST::readFrom(bytes, bank);
	return bank;
}

} // namespace

TEST(TileBank, ReadsAVersion2BankAndDropsWhatItsTransitionsNeverShowed)
{
	const CTerrainTileBank bank = read(bankVersion2().Data);

	// Version 2 stores no path and no maps, yet the bank still gets map 0: 32 * 32 = 1024 zeros
	// under its fixed name.
	EXPECT_EQ(bank._AbsPath, "");
	ASSERT_EQ(bank.getDisplacementMapCount(), 1u);
	EXPECT_EQ(bank._DisplacementMap[0]._FileName, "EmptyDisplacementMap");
	EXPECT_EQ(bank._DisplacementMap[0]._TileNoiseMap, std::vector<sint8>(1024, 0));
	ASSERT_EQ(bank.getLandCount(), 1);
	EXPECT_EQ(bank._LandVector[0]._TileSets, std::set<std::string>{"S"});

	ASSERT_EQ(bank.getTileCount(), 2);
	// The stored 0x305 has bits 0, 2, 8 and 9. Bits 0 and 2 stay, the free flag moves from bit 8
	// to bit 31 and bit 9 goes, which leaves 0x80000005.
	EXPECT_EQ(bank._TileVector[0]._Flags, 0x80000005u);
	EXPECT_EQ(bank._TileVector[1]._Flags, 0u);
	// The transition tile loses its diffuse and alpha names; its additive name stays.
	EXPECT_EQ(bank._TileVector[1]._BitmapName[0], "");
	EXPECT_EQ(bank._TileVector[1]._BitmapName[1], "a1");
	EXPECT_EQ(bank._TileVector[1]._BitmapName[2], "");
	EXPECT_EQ(bank._TileVector[0]._BitmapName[0], "d0");

	const CTileSet &set = bank._TileSetVector.at(0);
	EXPECT_EQ(set._Name, "S");
	EXPECT_EQ(set._LinkedNames, std::set<std::string>{"linked"});
	EXPECT_EQ(set._TileTransition[0]._Tile, 1);
	EXPECT_EQ(set._TileTransition[1]._Tile, -1);
	// Tile 0 still has a diffuse name, so the set's diffuse border stays.
	EXPECT_TRUE(set._Border128[0]._Set);
	ASSERT_EQ(set._Border128[0]._Borders[2].size(), 1u);
	EXPECT_EQ(set._Border128[0]._Borders[2][0], CBGRA(1, 2, 3, 4));
	// A version-0 set resets the diffuse and alpha borders of its transitions.
	for (uint t = 0; t < CTileSet::count; ++t)
	{
		EXPECT_FALSE(set._BorderTransition[t][0]._Set) << t;
		EXPECT_TRUE(set._BorderTransition[t][0]._Borders[0].empty()) << t;
		EXPECT_EQ(set._BorderTransition[t][0]._Width, 128) << t;
		EXPECT_TRUE(set._BorderTransition[t][1]._Set) << t;
		EXPECT_FALSE(set._BorderTransition[t][2]._Set) << t;
	}

	sint tileSet, number;
	CTileXRef::TKind kind;
	// Nothing here asked for the cross reference to be rebuilt, so a correct answer shows that
	// reading does it. Tile 1 sits on transition 0, hence the number 0.
	bank.lookupTileXRef(1, tileSet, number, kind);
	EXPECT_EQ(tileSet, 0);
	EXPECT_EQ(number, 0);
	EXPECT_EQ(kind, CTileXRef::Transition);
}

TEST(TileBank, ReadsVersion0And1SetsEachWithItsOwnFields)
{
	CBytes b;
	// The bank is version 4 on purpose: a version-2 bank would itself clear transition names and
	// borders and hide what the version of the set does. Both sets name the same tiles 0 and 1, so
	// the bank needs just two.
	b.str("BANK").u8(4).s32(1).u8(0).str("").str("").s32(0);
	b.s32(2);
	setOld(b, 0);
	setOld(b, 1);
	// A version-1 tile: a bool that nothing reads, then a version-0 tile in use.
	b.s32(2).u8(4).u32(0).str("d").str("").str("");
	// After the version byte, the first bool is skipped and the second is the free flag, here 0.
	// The flags therefore become 0, and the third name is read but not kept.
	b.u8(1).u8(1).u8(0).str("d1").str("a1").str("dropped");
	const CTerrainTileBank bank = read(b.Data);
	ASSERT_EQ(bank.getTileCount(), 2);
	EXPECT_EQ(bank._TileVector[1]._Flags, 0u);
	EXPECT_EQ(bank._TileVector[1]._BitmapName[0], "d1");
	EXPECT_EQ(bank._TileVector[1]._BitmapName[1], "a1");
	EXPECT_EQ(bank._TileVector[1]._BitmapName[2], "");
	ASSERT_EQ(bank.getTileSetCount(), 2);
	for (uint8 version : {0, 1})
	{
		const CTileSet &set = bank._TileSetVector[version];
		EXPECT_EQ(set._Name, "S") << int(version);
		EXPECT_EQ(set._Tile128, std::vector<sint32>{0}) << int(version);
		EXPECT_EQ(set._TileTransition[0]._Tile, 1) << int(version);
		EXPECT_EQ(set._TileTransition[47]._Tile, -1) << int(version);
		EXPECT_EQ(set._LinkedNames, std::set<std::string>{"linked"}) << int(version);
		// Neither version stores displacement indices, a user value, the oriented flag or an attached file.
		for (uint32 index : set._DisplacementBitmap)
			EXPECT_EQ(index, 0u) << int(version);
		EXPECT_EQ(set._UserValue, 0u) << int(version);
		EXPECT_FALSE(set._NoRotation) << int(version);
		EXPECT_EQ(set._AttachedFileName, "") << int(version);
		// The dropped borders of version 0 are of 64 pixels; none of them lands in the set.
		EXPECT_EQ(set._Border128[0]._Width, 128) << int(version);
		EXPECT_EQ(set._Border128[1]._Width, 0) << int(version);
		EXPECT_EQ(set._Border256[0]._Width, 256) << int(version);
		EXPECT_EQ(set._Border256[1]._Width, 0) << int(version);
		// Only version 0 resets the diffuse and alpha borders of its transitions.
		EXPECT_EQ(set._BorderTransition[47][0]._Set, version == 1) << int(version);
		EXPECT_TRUE(set._BorderTransition[47][1]._Set) << int(version);
		EXPECT_EQ(set._BorderTransition[47][2]._Set, version == 1) << int(version);
	}
}

TEST(TileBank, ReadsAVersion4BankWithOlderTilesAndKeepsMap0Empty)
{
	const CTerrainTileBank bank = read(bankVersion4("named.tga").Data);

	ASSERT_EQ(bank.getDisplacementMapCount(), 2u);
	// The stream called this map named.tga. Index 0 stands for no displacement, so its stored name
	// is replaced and its samples are zeros.
	EXPECT_EQ(bank._DisplacementMap[0]._FileName, "EmptyDisplacementMap");
	EXPECT_EQ(bank._DisplacementMap[0]._TileNoiseMap.size(), 1024u);
	EXPECT_EQ(bank._DisplacementMap[1]._FileName, "ridge.tga");
	// Reading a bank brings in the file name alone; the samples stay empty until a noise map is
	// asked for.
	EXPECT_TRUE(bank._DisplacementMap[1]._TileNoiseMap.empty());
	EXPECT_EQ(bank._AbsPath, "C:\\tiles\\");

	const CTileSet &set = bank._TileSetVector.at(0);
	EXPECT_EQ(set._UserValue, 77u);
	EXPECT_TRUE(set._NoRotation);
	EXPECT_EQ(set._AttachedFileName, "att");
	EXPECT_EQ(set._DisplacementBitmap[3], 1u);
	EXPECT_EQ(set._Tile256, std::vector<sint32>{1});

	// Bits 12, 2 and 0 of a version-3 tile become 31, 2 and 0; bit 13 is dropped.
	EXPECT_EQ(bank._TileVector[0]._Flags, 0x80000005u);
	EXPECT_EQ(bank._TileVector[0]._BitmapName[2], "alpha");
	// A version-0 tile stores its free flag as a bool, which turns into bit 31 with no other bits
	// set.
	EXPECT_EQ(bank._TileVector[1]._Flags, 0x80000000u);
	EXPECT_EQ(bank._TileVector[1]._BitmapName[0], "old_d");
	EXPECT_EQ(bank._TileVector[1]._BitmapName[1], "old_a");
	EXPECT_EQ(bank._TileVector[1]._BitmapName[2], "");
}

TEST(TileBank, AVersion4BankWithoutDisplacementMapsGetsTheEmptyOne)
{
	CBytes b;
	b.str("BANK").u8(4).s32(0).str("").s32(0).s32(0).s32(0);
	// The expected number of assertions has to be given before the read, because the assertion
	// fires inside it. The missing map is reported, but the bank stays usable.
	KVTEST::expectAssertions(1);
	const CTerrainTileBank bank = read(b.Data);
	ASSERT_EQ(bank.getDisplacementMapCount(), 1u);
	EXPECT_EQ(bank._DisplacementMap[0]._FileName, "EmptyDisplacementMap");
	EXPECT_EQ(bank._DisplacementMap[0]._TileNoiseMap, std::vector<sint8>(1024, 0));
}

TEST(TileBank, CrossReferenceTellsSetNumberAndKind)
{
	// Set 1 stays empty, so a lookup that counted only filled sets would answer 1 instead of 2 for
	// the last set.
	CTerrainTileBank bank;
	bank._TileVector.resize(12);
	bank._TileSetVector.resize(3);
	bank._TileSetVector[0]._Tile128 = {0, 1};
	bank._TileSetVector[2]._Tile256 = {4, 5, 6, 7};
	bank._TileSetVector[2]._TileTransition[9]._Tile = 8;
	// Listed twice: the last entry wins.
	bank._TileSetVector[2]._Tile128 = {1};
	// The sets were filled by hand, so the cross reference knows nothing of them until this call.
	// It must come after the last change to the sets and tiles.
	bank.rebuildTileXRef();

	const struct
	{
		sint tile, set, number;
		CTileXRef::TKind kind;
	} cases[] = {
	    {0, 0, 0, CTileXRef::Tile128},    {1, 2, 0, CTileXRef::Tile128},  {7, 2, 3, CTileXRef::Tile256},
	    {8, 2, 9, CTileXRef::Transition}, {11, -1, 0, CTileXRef::Unused},
	};
	for (const auto &c : cases)
	{
		sint set, number;
		CTileXRef::TKind kind;
		bank.lookupTileXRef(c.tile, set, number, kind);
		EXPECT_EQ(set, c.set) << c.tile;
		// A set of -1 means the tile is in no set. Number and kind then carry no meaning and are
		// not compared.
		if (c.set >= 0)
		{
			EXPECT_EQ(number, c.number) << c.tile;
			EXPECT_EQ(kind, c.kind) << c.tile;
		}
	}
	sint set, number;
	CTileXRef::TKind kind;
	KVTEST::expectAssertions(1);
	// The bank holds tiles 0 to 11, so 12 is the first number out of range. It raises the
	// assertion and still answers with set -1.
	bank.lookupTileXRef(12, set, number, kind);
	EXPECT_EQ(set, -1);
}

TEST(TileBank, ATileGrowsTheVegetationOfItsSetAndOthersNone)
{
	CTerrainTileBank bank;
	bank._TileVector.resize(4);
	bank._TileSetVector.resize(2);
	bank._TileSetVector[1]._Tile128 = {2};
	bank._TileSetVector[1]._TileVegetableDesc._Seeds[0] = 77;
	bank._TileSetVector[1]._TileVegetableDesc._SpeciesLists[3].resize(2);
	bank.rebuildTileXRef();

	// Addresses are compared, not contents: the caller gets the description held by the set
	// itself.
	EXPECT_EQ(&bank.getTileVegetableDesc(2), &bank._TileSetVector[1]._TileVegetableDesc);
	// Tile 3 is in no set, tile 9 is not in the bank, and a cross reference may name a set that is gone.
	bank._TileXRef[1].TileSet = 5;
	for (uint16 tile : {uint16(3), uint16(9), uint16(1)})
	{
		const CTileVegetationDesc &desc = bank.getTileVegetableDesc(tile);
		EXPECT_EQ(desc._Seeds[0], 0u) << tile;
		EXPECT_TRUE(desc._SpeciesLists[3].empty()) << tile;
		EXPECT_EQ(&desc, &bank.getTileVegetableDesc(3)) << "one shared empty description";
	}
}

TEST(TileBank, RefusesBadCheckOlderVersionsAndSetsNamingMissingTiles)
{
	auto wrongCheck = bankVersion2().Data;
	// A string is a four-byte length followed by its characters, so the K of BANK is byte 7 and
	// the version of the bank is byte 8.
	wrongCheck[7] = 'C';
	EXPECT_THROW(read(wrongCheck), EInvalidDataStream);

	auto older = bankVersion2().Data;
	older[8] = 1;
	EXPECT_THROW(read(older), EOlderStream);

	// The set's 128 tile is tile 0; making it tile 2 names a tile the bank does not hold.
	CBytes b;
	b.str("BANK").u8(2).s32(0).s32(1);
	setVersion0(b);
	b.s32(2).u8(2).u32(0).str("").str("").str("").u8(2).u32(0).str("").str("").str("");
	const std::vector<uint8> good = b.Data;
	// The unchanged bytes must read without error, or the refusal below could have some other
	// cause than the one byte that is changed.
	EXPECT_NO_THROW(read(good));
	auto missing = good;
	// The terms are the check string's length and text, the bank version, the count of lands, the
	// count of sets, the set version, the name S with its length, and the count of 128 tiles. They
	// add up to 27, the low byte of the first tile number.
	const size_t tile128 = 4 + 4 + 1 + 4 + 4 + 1 + (4 + 1) + 4;
	ASSERT_EQ(missing[tile128], 0);
	missing[tile128] = 2;
	EXPECT_THROW(read(missing), EInvalidDataStream);
}

TEST(TileBank, ReadsAndWritesTheCurrentFormByteForByte)
{
	// These bytes are both the input and the expected output, so the builder must use the current
	// version of each record; an older one would be written back in a newer layout.
	const std::vector<uint8> bytes = bankCurrent().Data;
	CTerrainTileBank bank = read(bytes);

	ASSERT_EQ(bank.getDisplacementMapCount(), 2u);
	EXPECT_EQ(bank._DisplacementMap[1]._FileName, "hill.tga");
	EXPECT_EQ(bank._AbsPath, "D:\\bank\\");
	ASSERT_EQ(bank.getLandCount(), 1);
	EXPECT_EQ(bank._LandVector[0]._Name, "plains");
	EXPECT_EQ(bank._LandVector[0]._TileSets, (std::set<std::string>{"grass", "rock"}));

	ASSERT_EQ(bank.getTileSetCount(), 1);
	const CTileSet &set = bank._TileSetVector[0];
	EXPECT_EQ(set._UserValue, 0xA1B2C3D4u);
	EXPECT_TRUE(set._NoRotation);
	EXPECT_EQ(set._AttachedFileName, "grass.tileset");
	for (uint i = 0; i < CTileSet::CountDisplace; ++i)
		EXPECT_EQ(set._DisplacementBitmap[i], i == 7 ? 1u : 0u) << i;
	EXPECT_EQ(set._Name, "grass");
	EXPECT_EQ(set._Tile128, (std::vector<sint32>{0, 1}));
	EXPECT_EQ(set._Tile256, (std::vector<sint32>{2}));
	for (uint t = 0; t < CTileSet::count; ++t)
		EXPECT_EQ(set._TileTransition[t]._Tile, t == 3 ? 3 : -1) << t;
	EXPECT_EQ(set._LinkedNames, std::set<std::string>{"rock"});
	EXPECT_TRUE(set._Border128[0]._Set);
	EXPECT_EQ(set._Border128[0]._Width, 128);
	EXPECT_FALSE(set._Border128[1]._Set);
	EXPECT_FALSE(set._Border256[0]._Set);
	EXPECT_TRUE(set._Border256[1]._Set);
	EXPECT_EQ(set._Border256[1]._Height, 256);
	for (uint t = 0; t < CTileSet::count; ++t)
		for (uint bitmap = 0; bitmap < 3; ++bitmap)
			EXPECT_EQ(set._BorderTransition[t][bitmap]._Set, t == 3 && bitmap == 2) << t << " " << bitmap;

	ASSERT_EQ(bank.getTileCount(), 5);
	const struct
	{
		uint32 flags;
		const char *names[3];
		sint set, number;
		CTileXRef::TKind kind;
	} tiles[] = {
	    {0x3, {"g0", "g0add", ""}, 0, 0, CTileXRef::Tile128}, {0, {"g1", "", ""}, 0, 1, CTileXRef::Tile128},
	    {0, {"g256", "", ""}, 0, 0, CTileXRef::Tile256},      {0x1, {"t3", "", "t3alpha"}, 0, 3, CTileXRef::Transition},
	    {0x80000000, {"", "", ""}, -1, 0, CTileXRef::Unused},
	};
	for (sint i = 0; i < 5; ++i)
	{
		const auto &c = tiles[i];
		const CBankTile &tile = bank._TileVector[size_t(i)];
		EXPECT_EQ(tile._Flags, c.flags) << i;
		for (uint n = 0; n < 3; ++n)
			EXPECT_EQ(tile._BitmapName[n], c.names[n]) << i << " " << n;
		sint tileSet, number;
		CTileXRef::TKind kind;
		// The last tile is named by no set, so it comes back with set -1, and its number and kind
		// are left unchecked.
		bank.lookupTileXRef(i, tileSet, number, kind);
		EXPECT_EQ(tileSet, c.set) << i;
		if (c.set >= 0)
		{
			EXPECT_EQ(number, c.number) << i;
			EXPECT_EQ(kind, c.kind) << i;
		}
	}

	// Equal bytes prove that fields not looked at above, such as the colours of the borders,
	// survive as well.
	EXPECT_EQ(KVTEST::written([&](IStream &f) { bank.serialize(f); }), bytes);
}

TEST(TileBank, ReadsEachBankVersionOverAnotherBankWithWhatThatVersionHolds)
{
	// Only a version-2 bank drops the diffuse and alpha names and borders of its transitions; the set keeps its 128
	// diffuse border, which tile 0 still shows.
	const struct
	{
		uint8 version;
		const char *absPath;
		uint maps;
		const char *transitionDiffuse, *transitionAlpha;
	} cases[] = {
	    {2, "", 1, "", ""},
	    {3, "D:\\bank\\", 1, "t3", "t3alpha"},
	    {4, "D:\\bank\\", 2, "t3", "t3alpha"},
	};
	for (const auto &c : cases)
	{
		// The bank already holds two maps, a path and named tiles before the second read. Anything
		// an older version does not store must be reset, not left over: version 2 has to end with
		// an empty path and one map.
		CTerrainTileBank bank = read(bankCurrent().Data);
		bank._AbsPath = "E:\\earlier\\";
		// Only the bank's own version changes, while the set stays at version 5. Cleared borders
		// at version 2 are therefore the work of the bank, not of the set's version.
		KVTEST::readFrom(bankCurrent({.Bank = c.version}).Data, bank);
		EXPECT_EQ(bank._AbsPath, c.absPath) << int(c.version);
		ASSERT_EQ(bank.getDisplacementMapCount(), c.maps) << int(c.version);
		EXPECT_EQ(bank._DisplacementMap[0]._FileName, "EmptyDisplacementMap") << int(c.version);
		EXPECT_EQ(bank._DisplacementMap[0]._TileNoiseMap, std::vector<sint8>(1024, 0)) << int(c.version);
		const CBankTile &transition = bank._TileVector.at(3);
		EXPECT_EQ(transition._BitmapName[0], c.transitionDiffuse) << int(c.version);
		EXPECT_EQ(transition._BitmapName[2], c.transitionAlpha) << int(c.version);
		const CTileSet &set = bank._TileSetVector.at(0);
		EXPECT_EQ(set._BorderTransition[3][2]._Set, c.version > 2) << int(c.version);
		EXPECT_TRUE(set._Border128[0]._Set) << int(c.version);
		EXPECT_EQ(bank._TileVector[0]._BitmapName[1], "g0add") << int(c.version);
	}
}

TEST(TileBank, RefusesEveryRecordNewerThanItsOwn)
{
	const struct
	{
		const char *record;
		CBankVersions versions;
	} cases[] = {
	    {"bank", {.Bank = 5}}, {"map", {.Map = 1}},       {"land", {.Land = 1}}, {"set", {.Set = 6}},
	    {"slot", {.Slot = 2}}, {"border", {.Border = 1}}, {"tile", {.Tile = 5}},
	};
	for (const auto &c : cases)
		EXPECT_THROW(read(bankCurrent(c.versions).Data), ENewerStream) << c.record;
}

TEST(TileBank, WritesWhatItReadsAndRefusesEveryDamagedCopy)
{
	const CTerrainTileBank bank = read(bankVersion4("x.tga").Data);
	// serialize() handles reading and writing alike and so is not const, which is why the cast is
	// needed to write from a const bank.
	const auto bytes = KVTEST::written([&](IStream &f) { const_cast<CTerrainTileBank &>(bank).serialize(f); });
	// Written in the current versions: the tiles come back as version 4 with the free flag in bit 31.
	const CTerrainTileBank again = read(bytes);
	EXPECT_EQ(again._TileVector[0]._Flags, 0x80000005u);
	EXPECT_EQ(again._TileSetVector[0]._UserValue, 77u);
	// The first output cannot be compared with its source, whose tiles were of versions 3 and 0.
	// Reading that output and writing it again must change nothing more.
	EXPECT_EQ(KVTEST::written([&](IStream &f) { const_cast<CTerrainTileBank &>(again).serialize(f); }), bytes);

	// The current form and the oldest one.
	for (const std::vector<uint8> &valid : {bytes, bankVersion2().Data})
		KVTEST::expectDamagedDataFails(valid,
		                               [](IStream &s)
		                               {
			                               // Each damaged copy goes into a new bank, so nothing
			                               // from an earlier copy can affect the result. The true
			                               // below is reached only if serialize() returns without
			                               // throwing.
			                               CTerrainTileBank damaged;
			                               damaged.serialize(s);
			                               return true;
		                               });
}

TEST(TileBank, NamesItsCheckAndContainersOnTheXmlStream)
{
	CTerrainTileBank bank = read(bankVersion4("x.tga").Data);
	CMemStream out(false);
	COXml xml;
	ASSERT_TRUE(xml.attachOutput(out, "1.0"));
	// The document needs one root node around what the bank writes. The node is closed and the
	// document written before the text is taken from the memory stream, since the stream is the
	// output of writeDocument().
	xml.xmlPushNode("BANK_FILE");
	bank.serialize(xml);
	xml.xmlPop();
	xml.writeDocument();
	const std::string text(out.getBuffer(), out.getBuffer() + out.getLength());
	// Two displacement maps, no land, one set with no linked names, two tiles.
	for (const char *name : {"<CHECK>", "<VECTOR size=\"2\"", "<VECTOR size=\"0\"", "<VECTOR size=\"1\"", "<ELM>",
	                         "<CONTAINER size=\"0\""})
		EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
	// The check string is one node of its own, before the version.
	const size_t check = text.find("<CHECK>");
	EXPECT_EQ(text.find("<CHECK>", check + 1), std::string::npos) << text;
	// find() gives npos, the largest value, when a text is absent, so a missing left-hand text
	// fails the comparison too.
	EXPECT_LT(text.find("<S>BANK</S>"), text.find("</CHECK>"));
	EXPECT_LT(text.find("</CHECK>"), text.find("<VERSION>"));
}

TEST(TileBank, FindsTransitionsByTheirBorders)
{
	// The arguments are the kinds at the top, bottom, left and right. A side of -1 matches any
	// kind, and the first fitting row is the answer, so four times -1 gives 0. Four times kind 0
	// fits no row and gives notfound.
	EXPECT_EQ(CTerrainTileBank::getTransitionByBorders(5, 0, 1, 1), 0);
	EXPECT_EQ(CTerrainTileBank::getTransitionByBorders(-1, -1, -1, -1), 0);
	EXPECT_EQ(CTerrainTileBank::getTransitionByBorders(0, 0, 0, 0), CTileSet::notfound);
	EXPECT_EQ(CTerrainTileBank::getTransitionByBorders(2, 0, 0, 3), 47);
	EXPECT_EQ(CTerrainTileBank::getTransitionByBorders(-1, 3, 5, -1), 33);

	// Kinds 1 and 2 swap, as do 3 and 4, while 0 and 5 are their own inverse. Edges 0 and 3 take
	// the inverse and edges 1 and 2 keep the kind.
	const sint inverse[6] = {0, 2, 1, 4, 3, 5};
	for (sint kind = 0; kind < 6; ++kind)
	{
		EXPECT_EQ(CTerrainTileBank::getInverseBorderKind(kind), inverse[kind]);
		EXPECT_EQ(CTerrainTileBank::getEdgeBorderKind(0, kind), inverse[kind]);
		EXPECT_EQ(CTerrainTileBank::getEdgeBorderKind(1, kind), kind);
		EXPECT_EQ(CTerrainTileBank::getEdgeBorderKind(2, kind), kind);
		EXPECT_EQ(CTerrainTileBank::getEdgeBorderKind(3, kind), inverse[kind]);
	}
	KVTEST::expectAssertions(2);
	// Kinds run from 0 to 5 and edges from 0 to 3. Kind 6 and edge 4 are each one too far; both
	// raise an assertion and give 5, which accounts for the two expected.
	EXPECT_EQ(CTerrainTileBank::getInverseBorderKind(6), 5);
	EXPECT_EQ(CTerrainTileBank::getEdgeBorderKind(4, 1), 5);
}

TEST(TileBank, EveryTransitionHasBordersThatAgreeAtItsCorners)
{
	// Top and bottom read from left to right, left and right from top to bottom: the corner samples shared by two
	// sides must agree, or no alpha mask could have these borders. This also checks the table's rows.
	for (sint t = 0; t < CTileSet::count; ++t)
	{
		const CTileSet::TBorder *k = CTileSet::TransitionBorders[t];
		const auto top = KVTEST::borderKindSamples(k[0]), bottom = KVTEST::borderKindSamples(k[1]);
		const auto left = KVTEST::borderKindSamples(k[2]), right = KVTEST::borderKindSamples(k[3]);
		// Samples 0 and 3 are the two ends of a side. The top left corner is the start of both top
		// and left, whereas the bottom left one is the start of the bottom but the end of the left
		// side.
		EXPECT_EQ(top[0], left[0]) << t;
		EXPECT_EQ(top[3], right[0]) << t;
		EXPECT_EQ(bottom[0], left[3]) << t;
		EXPECT_EQ(bottom[3], right[3]) << t;
		// No two rows are alike.
		EXPECT_EQ(CTerrainTileBank::getTransitionByBorders(k[0], k[1], k[2], k[3]), t);
	}
}

TEST(TileBank, ClearingATransitionResetsTheSetBordersOnceNoTileShowsTheBitmap)
{
	CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	CTileSet &set = bank._TileSetVector[0];
	// These flags are set by hand so that each reset below is a visible change from true to false.
	set._Border128[1]._Set = true;
	set._Border256[1]._Set = true;
	set._BorderTransition[4][1]._Set = true;

	// Tile 0 of the set still has an additive name.
	set.clearTransition(CTileSet::TTransition(4), CBankTile::Additive, bank);
	EXPECT_FALSE(set._BorderTransition[4][1]._Set);
	EXPECT_TRUE(set._Border128[1]._Set);

	// Clearing the name directly touches no border. The set's borders follow with the next
	// clearTransition(), even though transition 4 was already cleared.
	bank._TileVector[size_t(KVTEST::CExampleBankLayout::tile128(0, 0))]._BitmapName[CBankTile::Additive].clear();
	set.clearTransition(CTileSet::TTransition(4), CBankTile::Additive, bank);
	EXPECT_FALSE(set._Border128[1]._Set);
	EXPECT_FALSE(set._Border256[1]._Set);

	set.clearTransition(CTileSet::TTransition(7), CBankTile::Alpha, bank);
	EXPECT_EQ(bank._TileVector[size_t(KVTEST::CExampleBankLayout::transition(0, 7))]._BitmapName[2], "");
	EXPECT_FALSE(set._BorderTransition[7][2]._Set);
}

class TileNoiseMap : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The process number keeps test programs that run at the same time from deleting each
		// other's files.
		_Dir = std::filesystem::temp_directory_path() / ("kiv_noise_" + std::to_string(::getpid()));
		std::filesystem::create_directories(_Dir);
	}
	void TearDown() override { std::filesystem::remove_all(_Dir); }

	// Writes a square image with one byte per pixel as an 8-bit TGA. The pixel vector replaces the
	// whole buffer and must hold size * size bytes. The file is closed so that its content is
	// complete before a bank opens it.
	void writeGrey(const std::string &name, uint size, const std::vector<uint8> &pixels)
	{
		CBitmap bitmap;
		bitmap.resizeBuffer(size, size, CBitmap::Alpha);
		bitmap.getPixels() = pixels;
		COFile file((_Dir / name).string());
		ASSERT_TRUE(bitmap.writeTga(file, 8));
		file.close();
	}

	// Builds a bank whose tile 0 is in a set and whose tile 1 is in none. A new bank already has
	// map 0, so the given names become maps 1, 2 and so on. With one name, sub-indices 0 and 1
	// lead to maps 0 and 1, and the rest get 99, an index beyond the bank.
	CTerrainTileBank bankWithMaps(const std::vector<std::string> &names)
	{
		CTerrainTileBank bank;
		bank._AbsPath = _Dir.string() + "/";
		for (const std::string &name : names)
		{
			CTileDisplacementMap map;
			map._FileName = name;
			bank._DisplacementMap.push_back(map);
		}
		bank._TileVector.resize(2);
		bank._TileSetVector.resize(1);
		bank._TileSetVector[0]._Tile128 = {0};
		for (uint i = 0; i < CTileSet::CountDisplace; ++i)
			bank._TileSetVector[0]._DisplacementBitmap[i] = i < names.size() + 1 ? i : 99;
		bank.rebuildTileXRef();
		return bank;
	}

	std::filesystem::path _Dir;
};

TEST_F(TileNoiseMap, TurnsGreyBytesIntoSymmetricDisplacements)
{
	std::vector<uint8> pixels(1024, 128);
	pixels[0] = 0;
	pixels[1] = 255;
	pixels[2] = 129;
	writeGrey("n.tga", 32, pixels);
	CTerrainTileBank bank = bankWithMaps({"n.tga"});

	const std::vector<sint8> &map = bank.getTileNoiseMap(0, 1);
	ASSERT_EQ(map.size(), 1024u);
	// A sample is the grey byte minus 128, so 128 is flat, 129 gives 1 and 255 gives 127. Byte 0
	// would give -128 but is held at -127, which keeps the range the same on both sides.
	EXPECT_EQ(map[0], -127);
	EXPECT_EQ(map[1], 127);
	EXPECT_EQ(map[2], 1);
	EXPECT_EQ(map[3], 0);
	// Sub-index 0 names map 0, a tile of no set gets map 0 too.
	EXPECT_EQ(bank.getTileNoiseMap(0, 0), std::vector<sint8>(1024, 0));
	EXPECT_EQ(bank.getTileNoiseMap(1, 1), std::vector<sint8>(1024, 0));
	// Tile 7 is not in the bank at all and gets map 0 just like tile 1, which is there but in no
	// set.
	EXPECT_EQ(bank.getTileNoiseMap(7, 1), std::vector<sint8>(1024, 0));
}

TEST_F(TileNoiseMap, MissingOrMisSizedFilesGiveTheMarkedFallback)
{
	// A 16 by 16 image has 256 samples where 1024 are needed. Had its bytes been used, 200 would
	// show up as 72, a value that the fallback does not have at the positions checked below.
	writeGrey("small.tga", 16, std::vector<uint8>(256, 200));
	CTerrainTileBank bank = bankWithMaps({"absent.tga", "small.tga"});

	for (const uint sub : {1u, 2u})
	{
		const std::vector<sint8> &map = bank.getTileNoiseMap(0, sub);
		ASSERT_EQ(map.size(), 1024u) << sub;
		size_t marked = 0;
		for (const sint8 v : map)
			marked += v == 99;
		// Rows and columns of the two marks, counted by hand.
		EXPECT_EQ(marked, 8u + 7u + 6u + 5u + 10u + 7u + 1u + 8u) << sub;
		// Samples are stored row by row, 32 to a row, so this is index 33 and the next one is
		// index 990. The value 99 marks the fallback here and has nothing to do with the map index
		// 99 in bankWithMaps().
		EXPECT_EQ(map[1 * 32 + 1], 99) << sub;
		EXPECT_EQ(map[30 * 32 + 30], 99) << sub;
		EXPECT_EQ(map[0], 0) << sub;
	}
}

TEST_F(TileNoiseMap, AMapIndexBeyondTheBankGivesMap0)
{
	CTerrainTileBank bank = bankWithMaps({});
	KVTEST::expectAssertions(1);
	// With no names given the bank has just map 0, and sub-index 5 leads to map 99. That raises
	// the assertion, and the flat map is returned in its place.
	EXPECT_EQ(bank.getTileNoiseMap(0, 5), std::vector<sint8>(1024, 0));
}

TEST(ExampleTileBank, WritesABankThatReadsBack)
{
	const auto dir = std::filesystem::temp_directory_path() / ("kiv_bank_" + std::to_string(::getpid()));
	std::filesystem::create_directories(dir);
	ASSERT_TRUE(KVTEST::writeExampleTileBank(dir.string()));

	CIFile file;
	ASSERT_TRUE(file.open((dir / "example.bank").string()));
	CTerrainTileBank bank;
	bank.serialize(file);
	EXPECT_EQ(bank.getTileSetCount(), 3);
	EXPECT_EQ(bank.getTileCount(), 3 * KVTEST::CExampleBankLayout::TilesPerSet);
	EXPECT_TRUE(bank._TileSetVector[2]._NoRotation);
	// The displacement maps it names are real files of the right size.
	const std::vector<sint8> &map = bank.getTileNoiseMap(uint(KVTEST::CExampleBankLayout::tile128(0, 0)), 0 + 1);
	EXPECT_EQ(map.size(), 1024u);
	EXPECT_NE(map[5], 99);
	std::filesystem::remove_all(dir);
}
