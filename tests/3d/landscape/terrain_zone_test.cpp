/*
 * Tests how a zone is built from patch descriptions, packed to 16-bit points, written, read back
 * and bound to its neighbours. The helpers assemble zone files byte by byte, nested as patch
 * record and link record inside a zone file, and take the versions and counts as arguments so that
 * a test can spoil one of them and leave the rest consistent. Those bytes are read into a zone and
 * its fields compared, or a built zone is written and its bytes compared. The last tests use a
 * pair of zones that name each other by id, and resolve an edge from either side.
 */
#include "kiv/3d/landscape/terrain_zone.h"

#include "kiv/misc/o_xml.h"
#include "tests/3d/landscape/landscape_bytes.h"
#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::CBytes;
using KVTEST::flatPatch;

namespace
{

// Point i is (i, -i, 2i), so a value found in the wrong slot or axis shows up. The count restarts
// at 0 with each call: Tangents[7] reads back as (7, -7, 14) although it is the twelfth point of
// the record.
CBytes &packed(CBytes &b, int count)
{
	return b.repeat(count, [](CBytes &x, int i) { x.s16(i).s16(-i).s16(2 * i); });
}

/// A patch record of that version for an orderS by orderT patch, with all it needs.
CBytes patchRecord(uint8 version, uint8 orderS, uint8 orderT, uint tiles, uint colors)
{
	// The tile and colour counts are passed in rather than derived from the orders, which lets a
	// test write a count that does not match. A valid record has orderS * orderT tiles and (orderS
	// + 1) * (orderT + 1) colours.
	CBytes b;
	b.u8(version);
	packed(b, 4);
	packed(b, 8);
	packed(b, 4);
	// Tiles with every flag bit set, vegetable state included.
	b.s32(sint32(tiles)).repeat(int(tiles), [](CBytes &x, int i) { x.u16(0xFFFF).u16(i).u16(0xFFFF).u16(0xFFFF); });
	b.s32(sint32(colors));
	// Before version 7 three more bytes follow each colour; a reader that does not step over them
	// loses its place for the rest of the record.
	if (version < 7)
		b.repeat(int(colors), [](CBytes &x, int i) { x.u16(0x1000 + i).u8(1).u8(2).u8(3); });
	else
		b.repeat(int(colors), [](CBytes &x, int i) { x.u16(0x1000 + i); });
	b.u8(orderS).u8(orderT);
	// Lumels are stored compressed at 8 bytes a tile, so a 2 by 2 patch has 32 bytes.
	b.s32(orderS * orderT * 8).repeat(orderS * orderT * 8, [](CBytes &x, int i) { x.u8(i); });
	// Noise rotation first, then the corner smoothing flags.
	if (version >= 3)
		b.u8(2).u8(9);
	if (version >= 4)
		b.u8(0x14);
	if (version >= 5)
	{
		// Influences lie on a grid with one point for every two tiles plus one to close the row,
		// in integer division: 2 by 2 tiles need 4, 2 by 4 need 6 and 1 by 1 needs just 1.
		const int n = (orderS / 2 + 1) * (orderT / 2 + 1);
		b.s32(n).repeat(n, [](CBytes &x, int i) { x.u8(i).u8(0xFF).u8(0x0F); });
	}
	return b;
}

CBytes edgeBind(uint8 kind, uint16 zone, uint16 next0, uint8 edge0)
{
	CBytes b;
	// The first byte is the version, followed by the kind, the zone, four patch numbers and four
	// edge numbers. All four slots are stored whatever the kind, and the unused ones are zero
	// here.
	b.u8(0).u8(kind).u16(zone).u16(next0).u16(0).u16(0).u16(0).u8(edge0).u8(0).u8(0).u8(0);
	return b;
}

/// Kind 4 with a different patch and edge in every slot.
CBytes fourSmaller(uint16 zone)
{
	CBytes b;
	b.u8(0).u8(4).u16(zone).u16(0x0102).u16(0x0304).u16(0x0506).u16(0x0708).u8(3).u8(1).u8(0).u8(2);
	return b;
}

CBytes links(uint8 version, uint16 firstVertex)
{
	CBytes b;
	b.u8(version);
	// Version 0 has two order bytes that version 1 dropped.
	if (version == 0)
		b.u8(4).u8(6);
	// The error size and the four base vertices. The first is a parameter so that a test can point
	// it past the zone's vertex count.
	b.f32(2.5f).u16(firstVertex).u16(1).u16(2).u16(3);
	// One bind for each of the four edges, of kinds 1, 4, 5 and 0, so that different kinds pass
	// through the same reader.
	b.bytes(edgeBind(1, 3, 0, 2).Data).bytes(fourSmaller(9).Data);
	b.bytes(edgeBind(5, 3, 1, 1).Data).bytes(edgeBind(0, 0, 0, 0).Data);
	return b;
}

/// A whole zone file with one patch.
CBytes zoneFile(uint8 version, const CBytes &patch, const CBytes &link, sint32 numVertices = 4, int linkCount = 1)
{
	CBytes b;
	// The check word is written as an integer with its low byte first, so it appears in the file
	// as the letters ZONE.
	b.u8(version).u32(0x454E4F5A).u16(17);
	// The box has half sizes 3, 4 and 12 because their diagonal is a whole number: 9 + 16 + 144 is
	// 169, the square of 13.
	b.u8(0).f32(1.f).f32(2.f).f32(3.f).f32(3.f).f32(4.f).f32(12.f);
	b.f32(1.f).f32(2.f).f32(3.f).f32(0.5f).s32(numVertices);
	b.s32(1).u8(0).u16(3).u16(8).u16(11);
	b.s32(1).bytes(patch.Data);
	b.s32(linkCount).repeat(linkCount, [&](CBytes &x, int) { x.bytes(link.Data); });
	// From version 4 on the point lights follow: a version byte, no lights and an empty group map.
	if (version >= 4)
		b.u8(0).s32(0).s32(0);
	return b;
}

std::vector<uint8> bytesOf(CTerrainZone &zone)
{
	// One serialize method serves both reading and writing, which is why the zone is taken by a
	// reference that is not const.
	return KVTEST::written([&](IStream &f) { zone.serialize(f); });
}

} // namespace

TEST(TerrainZone, BuildsAnEmptyZoneAroundAUnitBox)
{
	CTerrainZone zone;
	// Without points the box falls back to half size 1 around the origin, so the pack scale stays
	// above zero and can be divided by.
	zone.build(7, {}, {}, 4);
	EXPECT_EQ(zone.ZoneId, 7);
	EXPECT_EQ(zone.BoundingBox.Center, CVector(0.f, 0.f, 0.f));
	EXPECT_EQ(zone.BoundingBox.HalfSize, CVector(1.f, 1.f, 1.f));
	EXPECT_FLOAT_EQ(zone.BoundingBox.RadiusMax, std::sqrt(3.f));
	EXPECT_EQ(zone.PatchScale, 1.f / 32760.f);
	EXPECT_EQ(zone.NumVertices, 4);
	EXPECT_TRUE(zone.Patchs.empty());
	EXPECT_TRUE(zone.PatchLinks.empty());

	CBytes file;
	// Written out by hand instead of through zoneFile, so that the byte layout is checked without
	// that helper.
	file.u8(4).bytes(KVTEST::chars("ZONE")).u16(7);
	file.u8(0).f32(0.f).f32(0.f).f32(0.f).f32(1.f).f32(1.f).f32(1.f);
	file.f32(0.f).f32(0.f).f32(0.f).f32(1.f / 32760.f).s32(4);
	// No border vertex, patch or link; an empty light array and its empty group map.
	file.s32(0).s32(0).s32(0).u8(0).s32(0).s32(0);
	EXPECT_EQ(bytesOf(zone), file.Data);
}

TEST(TerrainZone, PacksControlPointsTruncatedAndClamped)
{
	const struct
	{
		float value;
		sint16 packed;
	} cases[] = {{-0.7f, 0}, {0.7f, 0}, {-1.5f, -1}, {32767.9f, 32767}, {40000.f, 32767}, {-40000.f, -32768}};
	// With bias 0 and scale 1 the value itself is what gets cut. Fractions go toward zero on both
	// sides, so -1.5 gives -1, and values past the 16-bit range stop at its ends instead of
	// wrapping around.
	for (const auto &c : cases)
	{
		CPackedVector p;
		p.pack(CVector(c.value, 0.f, 0.f), CVector(0.f, 0.f, 0.f), 1.f);
		EXPECT_EQ(p.x, c.packed) << c.value;
	}

	// Every control point lies in the zone's box, which is one unit larger than the points: none packs past 32760.
	CTerrainZone zone;
	zone.build(0, {flatPatch(4, 2, CVector(-10.f, 5.f, 3.f), 5.f)}, {});
	const CTerrainPatch &p = zone.Patchs[0];
	for (const CPackedVector *v : {&p.Vertices[0], &p.Vertices[1], &p.Vertices[2], &p.Vertices[3], &p.Tangents[0]})
	{
		EXPECT_LE(std::abs(v->x), 32760);
		EXPECT_LE(std::abs(v->y), 32760);
	}
	// x runs over [-10, 10]: the half size grows to 11, and the corner at x = 10 packs to 10 / (11 / 32760).
	EXPECT_EQ(zone.BoundingBox.HalfSize.x, 11.f);
	// That is 10 * 32760 / 11 = 29781.8, cut to 29781.
	EXPECT_EQ(p.Vertices[3].x, sint16(10.f * (1.f / (11.f * CTerrainZone::PackScaleFactor))));

	// Unpacked against the zone, the points come back within one packing unit.
	CTerrainPatch attached = p;
	// The packed points need the zone's bias and scale, so a patch has to know its zone before it
	// can unpack or evaluate. The link is set on a copy, which leaves the built zone as it was.
	attached.Zone = &zone;
	CCubicPatch unpacked;
	attached.unpack(unpacked);
	EXPECT_NEAR(unpacked.Vertices[3].x, 10.f, zone.PatchScale);
	EXPECT_NEAR(unpacked.Vertices[1].y, 15.f, zone.PatchScale);
	EXPECT_NEAR(attached.evalPosition(0.5f, 0.5f).x, 0.f, 2 * zone.PatchScale);
}

TEST(TerrainZone, BuildCopiesTheDescriptionsAndDefaultsWhatDoesNotFit)
{
	CPatchDesc exact = flatPatch(2, 2, CVector(0.f, 0.f, 0.f));
	// Four edge bits, stored two places higher: 0b0101 becomes 0x14, and all four set become 0x3C.
	exact.Flags = 0b0101;
	exact.CornerSmoothFlags = 0b1001;
	exact.NoiseRotation = 3;
	exact.ErrorSize = 4.f;
	// Index 9 needs ten vertices, so the count of 4 passed to build is raised to 10.
	exact.BaseVertices[2] = 9;
	exact.BindEdges[1].NPatchs = 1;
	exact.BindEdges[1].Next[0] = 1;
	exact.Lumels.assign(2 * 2 * 16, 77);
	exact.TileLightInfluences.resize(4);
	exact.TileLightInfluences[3].Factors = 0x5A;

	CPatchDesc shortLists = flatPatch(2, 4, CVector(8.f, 0.f, 0.f));
	// One lumel a tile short of the 16 that are needed: 120 values instead of 128.
	shortLists.Lumels.assign(2 * 4 * 15, 77);

	CTerrainZone zone;
	zone.build(1, {exact, shortLists}, {}, 4);
	ASSERT_EQ(zone.Patchs.size(), 2u);
	EXPECT_EQ(zone.NumVertices, 10);

	const CTerrainPatch &a = zone.Patchs[0];
	EXPECT_EQ(a.Flags, 0x14);
	EXPECT_EQ(a.CornerSmoothFlags, 0b1001);
	EXPECT_EQ(a.NoiseRotation, 3);
	EXPECT_EQ(a.OrderS, 2);
	EXPECT_EQ(a.Tiles.size(), 4u);
	EXPECT_EQ(a.TileColors.size(), 9u);
	EXPECT_EQ(a.TileLightInfluences[3].Factors, 0x5A);
	ASSERT_EQ(a.CompressedLumels.size(), 32u);
	// Sixteen equal shades: both endpoints hold the shade, every index is 0.
	EXPECT_EQ(std::vector<uint8>(a.CompressedLumels.begin(), a.CompressedLumels.begin() + 8),
	          KVTEST::hex("4d 4d 00 00 00 00 00 00"));
	EXPECT_EQ(zone.PatchLinks[0].ErrorSize, 4.f);
	EXPECT_EQ(zone.PatchLinks[0].BaseVertices[2], 9);
	EXPECT_EQ(zone.PatchLinks[0].BindEdges[1].NPatchs, 1);

	// 15 lumels a tile and no influences: all lumels decode to 0, every influence is FF 00 00.
	const CTerrainPatch &b = zone.Patchs[1];
	// A list of the wrong length is dropped as a whole instead of being used as far as it goes.
	EXPECT_EQ(b.CompressedLumels, std::vector<uint8>(2 * 4 * 8, 0));
	ASSERT_EQ(b.TileLightInfluences.size(), 2u * 3u);
	for (const CLightInfluenceCell &cell : b.TileLightInfluences)
		EXPECT_EQ(KVTEST::written([&](IStream &f) { const_cast<CLightInfluenceCell &>(cell).serialize(f); }),
		          KVTEST::hex("ff 00 00"));

	// The other way round, a requested count above the highest index is kept.
	CTerrainZone wide;
	wide.build(1, {exact}, {}, 20);
	EXPECT_EQ(wide.NumVertices, 20);
}

TEST(TerrainZone, RetrievesTheDescriptionsItWasBuiltFrom)
{
	CPatchDesc desc = flatPatch(2, 4, CVector(-3.f, 7.f, 1.f), 2.5f, 12);
	desc.Patch.Interiors[2].z = 4.f;
	desc.Flags = 0b1001;
	desc.CornerSmoothFlags = 0b0110;
	desc.NoiseRotation = 2;
	desc.ErrorSize = 1.5f;
	desc.BaseVertices[3] = 6;
	// Two neighbours, so two slots are filled and have to survive the round trip.
	desc.BindEdges[1] = {CPatchEdgeBind::TwoSmaller, 4, {1, 2, 0, 0}, {3, 3, 0, 0}};
	desc.TileColors[4] = 0x1234;
	desc.Lumels.assign(2 * 4 * 16, 0);
	// Compression loses detail in general, but just two shades occur here, so a block can hold
	// both as its endpoints and give them back exactly.
	for (size_t i = 0; i < desc.Lumels.size(); ++i)
		desc.Lumels[i] = uint8(i % 8 == 0 ? 200 : 10);
	CTerrainZone zone;
	zone.build(2, {desc}, {{1, 5, 9}});

	std::vector<CPatchDesc> back;
	std::vector<CZoneBorderVertex> border;
	zone.retrieve(back, border);
	ASSERT_EQ(back.size(), 1u);
	const CPatchDesc &r = back[0];
	for (uint k = 0; k < 4; ++k)
	{
		// Packing cuts toward zero, so a point may come back off by up to one step of the scale.
		EXPECT_NEAR(r.Patch.Vertices[k].x, desc.Patch.Vertices[k].x, zone.PatchScale) << k;
		EXPECT_NEAR(r.Patch.Interiors[k].z, desc.Patch.Interiors[k].z, zone.PatchScale) << k;
	}
	EXPECT_EQ(r.Flags, 0b1001);
	EXPECT_EQ(r.CornerSmoothFlags, 0b0110);
	EXPECT_EQ(r.NoiseRotation, 2);
	EXPECT_EQ(r.ErrorSize, 1.5f);
	EXPECT_EQ(r.BaseVertices[3], 6);
	EXPECT_EQ(r.BindEdges[1].Next[1], 2);
	EXPECT_EQ(r.TileColors, desc.TileColors);
	EXPECT_EQ(r.Tiles[7].TilesId[0], 12);
	EXPECT_EQ(r.Lumels, desc.Lumels);
	// The description had no influences; the defaults made by build are what comes back, so this
	// list is not a true round trip.
	EXPECT_EQ(r.TileLightInfluences.size(), 2u * 3u);
	ASSERT_EQ(border.size(), 1u);
	EXPECT_EQ(border[0].NeighborVertex, 9);
}

TEST(TerrainZone, RenumbersTheInfluencesThroughTheSortedLights)
{
	CZoneBuildRecord record;
	record.PointLights.resize(3);
	record.PointLights[0]._Name = "torch";
	record.PointLights[1]._Name = "camp";
	record.PointLights[2]._Name = "lamp";
	record.Patchs = {flatPatch(2, 2, CVector(0.f, 0.f, 0.f))};
	record.Patchs[0].TileLightInfluences.resize(4);
	// Sorting by name gives camp, lamp, torch, so the old numbers 0, 1 and 2 become 2, 0 and 1.
	// The cell naming lights 0 and 2 must end up naming 2 and 1.
	record.Patchs[0].TileLightInfluences[0].LightIds[0] = 0;
	record.Patchs[0].TileLightInfluences[0].LightIds[1] = 2;
	// The first empty slot ends the record: its second slot is left as it is.
	record.Patchs[0].TileLightInfluences[1].LightIds[1] = 1;

	CTerrainZone zone;
	zone.buildFromRecord(record);
	ASSERT_EQ(zone.getPointLights().size(), 3u);
	EXPECT_EQ(zone.getPointLights()[0]._Name, "camp");
	const auto &cells = zone.Patchs[0].TileLightInfluences;
	EXPECT_EQ(cells[0].LightIds[0], 2);
	EXPECT_EQ(cells[0].LightIds[1], 1);
	// Had this slot been renumbered, its old light 1 would have become 0.
	EXPECT_EQ(cells[1].LightIds[1], 1);
}

TEST(TerrainZone, ReadsAVersion3ZoneWithOldPatchAndLinkRecords)
{
	CTerrainZone zone;
	// Three old formats at once: zone version 3, patch version 2 and link version 0.
	KVTEST::readFrom(zoneFile(3, patchRecord(2, 2, 2, 4, 9), links(0, 0)).Data, zone);

	EXPECT_EQ(zone.ZoneId, 17);
	EXPECT_EQ(zone.BoundingBox.HalfSize, CVector(3.f, 4.f, 12.f));
	// The maximum radius is the half diagonal of the box and the minimum its smallest half size.
	// Neither is in the file; both are derived on reading.
	EXPECT_EQ(zone.BoundingBox.RadiusMax, 13.f);
	EXPECT_EQ(zone.BoundingBox.RadiusMin, 3.f);
	EXPECT_EQ(zone.PatchBias, CVector(1.f, 2.f, 3.f));
	EXPECT_EQ(zone.PatchScale, 0.5f);
	ASSERT_EQ(zone.BorderVertices.size(), 1u);
	EXPECT_EQ(zone.BorderVertices[0].CurrentVertex, 3);
	EXPECT_EQ(zone.BorderVertices[0].NeighborZoneId, 8);
	EXPECT_EQ(zone.BorderVertices[0].NeighborVertex, 11);
	EXPECT_TRUE(zone.getPointLights().empty());

	ASSERT_EQ(zone.Patchs.size(), 1u);
	const CTerrainPatch &p = zone.Patchs[0];
	EXPECT_EQ(p.Tangents[7].x, 7);
	EXPECT_EQ(p.Tangents[7].y, -7);
	EXPECT_EQ(p.Interiors[3].z, 6);
	// Version 2 stores no rotation, corner flags or edge flags. The first two read as 0, but the
	// edge flags become 0x3C, since such patches have all four edges smooth.
	EXPECT_EQ(p.NoiseRotation, 0);
	EXPECT_EQ(p.CornerSmoothFlags, 0);
	EXPECT_EQ(p.Flags, 0x3C);
	EXPECT_EQ(p.TileColors,
	          (std::vector<uint16>{0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008}));
	ASSERT_EQ(p.Tiles.size(), 4u);
	// Bits 13 and 14 are cleared because they carried no vegetable state in that version: 0xFFFF
	// without 0x6000 is 0x9FFF.
	for (const CPatchTileCell &cell : p.Tiles)
		EXPECT_EQ(cell.Flags, 0x9FFF);
	EXPECT_EQ(p.Tiles[3].TilesId[0], 3);
	EXPECT_EQ(p.Tiles[3].TilesId[1], 0xFFFF);
	// The record holds no influences, so a full grid of empty ones is made, with 0xFF for no
	// light.
	ASSERT_EQ(p.TileLightInfluences.size(), 4u);
	EXPECT_EQ(p.TileLightInfluences[2].LightIds[0], 0xFF);
	EXPECT_EQ(p.CompressedLumels[31], 31);

	const CPatchLinks &l = zone.PatchLinks.at(0);
	EXPECT_EQ(l.LegacyOrderS, 4);
	EXPECT_EQ(l.LegacyOrderT, 6);
	EXPECT_EQ(l.ErrorSize, 2.5f);
	EXPECT_EQ(l.BaseVertices[3], 3);
	EXPECT_EQ(l.BindEdges[0].NPatchs, 1);
	EXPECT_EQ(l.BindEdges[0].ZoneId, 3);
	EXPECT_EQ(l.BindEdges[0].Edge[0], 2);
	EXPECT_EQ(l.BindEdges[2].NPatchs, 5);
	EXPECT_EQ(l.BindEdges[2].Next[0], 1);
	// All eight slots of this bind differ, so a swapped pair or a mix-up of patches and edges
	// would show.
	const CPatchEdgeBind &four = l.BindEdges[1];
	EXPECT_EQ(four.NPatchs, 4);
	EXPECT_EQ(four.ZoneId, 9);
	EXPECT_EQ(std::vector<uint16>(std::begin(four.Next), std::end(four.Next)),
	          (std::vector<uint16>{0x0102, 0x0304, 0x0506, 0x0708}));
	EXPECT_EQ(std::vector<uint8>(std::begin(four.Edge), std::end(four.Edge)), (std::vector<uint8>{3, 1, 0, 2}));
	EXPECT_EQ(l.BindEdges[3].NPatchs, 0);
}

TEST(TerrainZone, ReadsEachOlderPatchRecordWithWhatItsVersionHolds)
{
	// Tiles stored with every flag bit set. Up to version 6 the colours carry three light-vector bytes, and before
	// version 6 the vegetable state (bits 13 and 14) did not exist. Records from version 3 store noise rotation 2
	// and corner flags 9, from version 4 the edge flags 0x14 (older ones have all four edges smooth), and from
	// version 5 one influence naming light 0 with the factors 0x0F.
	const struct
	{
		uint8 version;
		uint16 tileFlags;
		uint8 firstLight;
		uint8 flags;
	} cases[] = {{3, 0x9FFF, 0xFF, 0x3C},
	             {4, 0x9FFF, 0xFF, 0x14},
	             {5, 0x9FFF, 0, 0x14},
	             {6, 0xFFFF, 0, 0x14},
	             {7, 0xFFFF, 0, 0x14}};
	for (const auto &c : cases)
	{
		CTerrainZone zone;
		// The smallest patch, 1 by 1, keeps each list at its minimum: one tile, four colours,
		// eight lumel bytes and one influence.
		KVTEST::readFrom(zoneFile(4, patchRecord(c.version, 1, 1, 1, 4), links(1, 0)).Data, zone);
		const CTerrainPatch &p = zone.Patchs.at(0);
		EXPECT_EQ(p.Tiles.at(0).Flags, c.tileFlags) << int(c.version);
		EXPECT_EQ(p.Tiles.at(0).TilesId[0], 0) << int(c.version);
		EXPECT_EQ(p.TileColors, (std::vector<uint16>{0x1000, 0x1001, 0x1002, 0x1003})) << int(c.version);
		ASSERT_EQ(p.TileLightInfluences.size(), 1u) << int(c.version);
		EXPECT_EQ(p.TileLightInfluences[0].LightIds[0], c.firstLight) << int(c.version);
		// Older records have no influence to compare, and their default cell is covered by the
		// first light alone.
		if (c.version >= 5)
		{
			EXPECT_EQ(p.TileLightInfluences[0].LightIds[1], 0xFF) << int(c.version);
			EXPECT_EQ(p.TileLightInfluences[0].Factors, 0x0F) << int(c.version);
		}
		EXPECT_EQ(p.Flags, c.flags) << int(c.version);
		EXPECT_EQ(p.NoiseRotation, 2) << int(c.version);
		EXPECT_EQ(p.CornerSmoothFlags, 9) << int(c.version);
		EXPECT_EQ(p.Vertices[1].x, 1) << int(c.version);
		EXPECT_EQ(p.Vertices[3].y, -3) << int(c.version);
		EXPECT_EQ(p.Interiors[2].z, 4) << int(c.version);
		EXPECT_EQ(p.OrderS, 1) << int(c.version);
		EXPECT_EQ(p.CompressedLumels, (std::vector<uint8>{0, 1, 2, 3, 4, 5, 6, 7})) << int(c.version);
	}
}

TEST(TerrainZone, WritesVersion4WithEveryItem)
{
	CTerrainZone zone;
	KVTEST::readFrom(zoneFile(4, patchRecord(7, 1, 1, 1, 4), links(1, 0)).Data, zone);
	// The input already uses the newest version of its records, so writing must give back the same
	// bytes, including fields that no other check looks at.
	EXPECT_EQ(bytesOf(zone), zoneFile(4, patchRecord(7, 1, 1, 1, 4), links(1, 0)).Data);

	// An older file is written back in the current versions of every record.
	CTerrainZone old;
	KVTEST::readFrom(zoneFile(3, patchRecord(4, 1, 1, 1, 4), links(0, 0)).Data, old);
	const auto rewritten = bytesOf(old);
	EXPECT_EQ(rewritten[0], 4);
	EXPECT_EQ(std::vector<uint8>(rewritten.begin() + 1, rewritten.begin() + 5), KVTEST::chars("ZONE"));
	// Old bytes cannot be compared with new ones directly. Instead the rewritten file is read and
	// written once more: if nothing changes, the conversion was complete after the first pass.
	CTerrainZone again;
	KVTEST::readFrom(rewritten, again);
	EXPECT_EQ(bytesOf(again), rewritten);
	EXPECT_EQ(again.Patchs[0].Flags, 0x14);
	EXPECT_EQ(again.Patchs[0].TileLightInfluences.size(), 1u);
}

TEST(TerrainZone, NamesItsItemsOnTheXmlStream)
{
	CTerrainZone zone;
	KVTEST::readFrom(zoneFile(4, patchRecord(7, 1, 1, 1, 4), links(1, 0)).Data, zone);
	CMemStream out(false);
	COXml xml;
	ASSERT_TRUE(xml.attachOutput(out, "1.0"));
	// The zone's items are pushed under this node, which gives the document a single root.
	xml.xmlPushNode("ZONE_FILE");
	zone.serialize(xml);
	xml.xmlPop();
	// The document has to be written out before the buffer is read, or the text below would lack
	// it.
	xml.writeDocument();
	const std::string text(out.getBuffer(), out.getBuffer() + out.getLength());
	// The misspellings are those of every stored file.
	for (const char *name : {"<ZONE_ID>",
	                         "<BB>",
	                         "<PATCH_SCALE>",
	                         "<BORDER_VERTICES>",
	                         "<NEIGHTBOR_ZONE_ID>",
	                         "<NEIGHTBOR_VERTEX>",
	                         "<PATCHES>",
	                         "<VERTICIES>",
	                         "<TILES>",
	                         "<FLAGS>",
	                         "<TILES_ID>",
	                         "<TILE_COLORS>",
	                         "<COLOR>",
	                         "<COMPRESSED_LUMELS>",
	                         "<CORNER_SMOOTH_FLAG>",
	                         "<TILE_LIGHT_INFLUENCES>",
	                         "<PATCH_CONNECTS>",
	                         "<BASE_VERTICES>",
	                         "<BIND_EDGES>",
	                         "<NPATCH>",
	                         "<NEXT_PATCH>",
	                         "<NEXT_EDGE>",
	                         "<POINT_LIGHTS>"})
		EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST(TerrainZone, RefusesDataOutsideItsModel)
{
	const auto refuse = [](const CBytes &file)
	{
		// A fresh zone for every file, so nothing is left over from an earlier refusal.
		CTerrainZone zone;
		EXPECT_THROW(KVTEST::readFrom(file.Data, zone), EStream);
	};
	CBytes wrongCheck = zoneFile(4, patchRecord(7, 2, 2, 4, 9), links(1, 0));
	// Byte 0 is the version, so byte 1 is the first letter of the check word.
	wrongCheck.Data[1] = 'X';
	refuse(wrongCheck);
	refuse(zoneFile(2, patchRecord(7, 2, 2, 4, 9), links(1, 0)));
	refuse(zoneFile(4, patchRecord(1, 2, 2, 4, 9), links(1, 0)));
	// Two link records for one patch: links are matched to patches by position, so the counts must
	// agree.
	refuse(zoneFile(4, patchRecord(7, 2, 2, 4, 9), links(1, 0), 4, 2));
	// Base vertices must lie below the vertex count. Here index 4 meets a count of 4; in the next
	// file the count drops to 3 while the links still use index 3.
	refuse(zoneFile(4, patchRecord(7, 2, 2, 4, 9), links(1, 4)));
	refuse(zoneFile(4, patchRecord(7, 2, 2, 4, 9), links(1, 0), 3));
	// Attaching allocates a shared vertex per index, and indices are 16 bits wide.
	refuse(zoneFile(4, patchRecord(7, 2, 2, 4, 9), links(1, 0), -1));
	refuse(zoneFile(4, patchRecord(7, 2, 2, 4, 9), links(1, 0), 0x10001));
	// The tile and colour counts fit the orders here, 0 and 3 for 0 by 2, then 17 and 36 for 17 by
	// 1, so that the order alone causes the refusal.
	refuse(zoneFile(4, patchRecord(7, 0, 2, 0, 3), links(1, 0)));
	refuse(zoneFile(4, patchRecord(7, 17, 1, 17, 36), links(1, 0)));
	// One tile too few, then one colour too few. These lists are required at full length, unlike
	// lumels and influences, which are reset when short.
	refuse(zoneFile(4, patchRecord(7, 2, 2, 3, 9), links(1, 0)));
	refuse(zoneFile(4, patchRecord(7, 2, 2, 4, 8), links(1, 0)));

	// Orders 1 and 3 are odd but read.
	CTerrainZone odd;
	KVTEST::readFrom(zoneFile(4, patchRecord(7, 3, 1, 3, 8), links(1, 0)).Data, odd);
	EXPECT_EQ(odd.Patchs[0].OrderS, 3);
	CTerrainZone widest;
	// A count of 0x10000 is the largest that fits, its highest index being 0xFFFF.
	KVTEST::readFrom(zoneFile(4, patchRecord(7, 2, 2, 4, 9), links(1, 0), 0x10000).Data, widest);
	EXPECT_EQ(widest.NumVertices, 0x10000);
}

TEST(TerrainZone, RefusesNewerRecordsAndOlderZonesEachWithItsException)
{
	CBytes newerBorder = zoneFile(4, patchRecord(7, 1, 1, 1, 4), links(1, 0));
	// Version, check word, zone id, box (a version byte and six floats), bias, scale, vertex count
	// and border count: 56 bytes come before the first border record.
	const size_t borderVersion = 1 + 4 + 2 + 25 + 12 + 4 + 4 + 4;
	// Guards the offset: if the layout changes, the test stops here instead of altering some other
	// byte.
	ASSERT_EQ(newerBorder.Data[borderVersion], 0);
	newerBorder.Data[borderVersion] = 1;
	CBytes newerBind = links(1, 0);
	// Version, error size and four 16-bit base vertices: 13 bytes.
	const size_t firstBindVersion = 1 + 4 + 8;
	ASSERT_EQ(newerBind.Data[firstBindVersion], 0);
	newerBind.Data[firstBindVersion] = 1;
	CBytes wrongCheck = zoneFile(4, patchRecord(7, 1, 1, 1, 4), links(1, 0));
	wrongCheck.Data[4] = 'z';

	// Turns the exception type into a word, since callers may treat an old file differently from a
	// new or a broken one. An exception of another type escapes and fails the test.
	const auto outcome = [](const CBytes &file) -> std::string
	{
		CTerrainZone zone;
		try
		{
			KVTEST::readFrom(file.Data, zone);
		}
		catch (const EOlderStream &)
		{
			return "older";
		}
		catch (const ENewerStream &)
		{
			return "newer";
		}
		catch (const EInvalidDataStream &e)
		{
			// An unexpected message is returned as it is, so the failure report shows it.
			return std::string(e.what()).find("Invalid data format") != std::string::npos ? "invalid" : e.what();
		}
		return "read";
	};
	const struct
	{
		const char *what;
		CBytes file;
		std::string outcome;
	} cases[] = {
	    {"zone 2", zoneFile(2, patchRecord(7, 1, 1, 1, 4), links(1, 0)), "older"},
	    {"zone 5", zoneFile(5, patchRecord(7, 1, 1, 1, 4), links(1, 0)), "newer"},
	    {"patch 1", zoneFile(4, patchRecord(1, 1, 1, 1, 4), links(1, 0)), "older"},
	    {"patch 8", zoneFile(4, patchRecord(8, 1, 1, 1, 4), links(1, 0)), "newer"},
	    {"links 2", zoneFile(4, patchRecord(7, 1, 1, 1, 4), links(2, 0)), "newer"},
	    {"edge bind 1", zoneFile(4, patchRecord(7, 1, 1, 1, 4), newerBind), "newer"},
	    {"border vertex 1", newerBorder, "newer"},
	    {"check word", wrongCheck, "invalid"},
	    {"zone 3", zoneFile(3, patchRecord(7, 1, 1, 1, 4), links(1, 0)), "read"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(outcome(c.file), c.outcome) << c.what;
}

TEST(TerrainZone, AVersion3ZoneReadOverOneWithLightsHasNone)
{
	CZoneBuildRecord record;
	record.ZoneId = 2;
	record.Patchs = {flatPatch(2, 2, CVector(0.f, 0.f, 0.f))};
	record.PointLights.resize(1);
	record.PointLights[0]._Name = "lamps";
	CTerrainZone zone;
	zone.buildFromRecord(record);
	// Makes sure there is a light to lose, or the checks after reading would prove nothing.
	ASSERT_EQ(zone.getPointLights().size(), 1u);

	// Version 3 has no light section, so the reader has to clear the array itself; otherwise the
	// old zone's lights would stay on in the new one.
	KVTEST::readFrom(zoneFile(3, patchRecord(7, 1, 1, 1, 4), links(1, 0)).Data, zone);
	EXPECT_TRUE(zone.getPointLights().empty());
	EXPECT_TRUE(zone.getPointLightArray().getPointLightGroupMap().empty());
	EXPECT_EQ(zone.ZoneId, 17);
	EXPECT_EQ(zone.Patchs.size(), 1u);
}

TEST(TerrainZone, ResetsShortLumelAndInfluenceListsOnReading)
{
	CBytes record;
	record.u8(7);
	packed(record, 16);
	record.s32(4).repeat(4, [](CBytes &x, int) { x.u16(0).u16(1).u16(0xFFFF).u16(0xFFFF); });
	record.s32(9).repeat(9, [](CBytes &x, int) { x.u16(0); });
	// Three lumel bytes where 32 are needed and one influence where four are needed. Both lists
	// are replaced by defaults of the right size, and the zone still loads.
	record.u8(2).u8(2).s32(3).u8(1).u8(2).u8(3).u8(0).u8(0).u8(0x3C).s32(1).u8(0).u8(0).u8(0);
	CTerrainZone zone;
	KVTEST::readFrom(zoneFile(4, record, links(1, 0)).Data, zone);
	EXPECT_EQ(zone.Patchs[0].CompressedLumels, std::vector<uint8>(32, 0));
	// The influence that was read named light 0. The 0xFF in its place shows that the stored cell
	// was discarded and not just padded.
	EXPECT_EQ(zone.Patchs[0].TileLightInfluences.size(), 4u);
	EXPECT_EQ(zone.Patchs[0].TileLightInfluences[0].LightIds[0], 0xFF);
}

TEST(TerrainZone, ReportsUnknownBindKindsWithoutRefusingTheFile)
{
	CBytes link;
	link.u8(1).f32(0.f).u16(0).u16(1).u16(2).u16(3);
	// Kind 3 is no known kind. The other three edges are unbound, so exactly one report is due.
	link.bytes(edgeBind(3, 0, 0, 0).Data).repeat(3, [](CBytes &x, int) { x.bytes(edgeBind(0, 0, 0, 0).Data); });
	CTerrainZone zone;
	KVTEST::expectAssertions(1);
	KVTEST::readFrom(zoneFile(4, patchRecord(7, 1, 1, 1, 4), link).Data, zone);
	// The value is kept as read; resolving the edge later treats it as a border.
	EXPECT_EQ(zone.PatchLinks[0].BindEdges[0].NPatchs, 3);
}

TEST(TerrainZone, RefusesEveryDamagedCopy)
{
	// The first patch brings a bind and lumels and the second has neither, so the damaged bytes
	// fall in filled as well as in default records.
	CPatchDesc a = flatPatch(2, 2, CVector(0.f, 0.f, 0.f)), b = flatPatch(2, 4, CVector(2.f, 0.f, 0.f));
	a.BindEdges[2].NPatchs = 1;
	a.BindEdges[2].Next[0] = 1;
	a.Lumels.assign(64, 30);
	CTerrainZone zone;
	zone.build(3, {a, b}, {{1, 2, 3}}, 8);
	// The second file uses old records, so the reading paths for earlier versions meet damaged
	// data too.
	for (const std::vector<uint8> &valid : {bytesOf(zone), zoneFile(3, patchRecord(2, 2, 2, 4, 9), links(0, 0)).Data})
		KVTEST::expectDamagedDataFails(valid,
		                               [](IStream &s)
		                               {
			                               // Each damaged copy is read into a zone of its own, so
			                               // a half-read zone does not influence the next attempt.
			                               CTerrainZone damaged;
			                               damaged.serialize(s);
			                               return true;
		                               });
	// Changed bytes may hold bind kinds that do not exist, which are reported as they are read.
	KVMISC::resetFailedAssertionCount();
}

namespace
{

/// Two zones: zone 1 holds a big patch whose edge 2 is bound to two smaller patches of zone 2, which see it as
/// the bigger neighbour.
struct CBoundZones
{
	CTerrainZone Big, Small;

	CBoundZones()
	{
		CPatchDesc big = flatPatch(4, 4, CVector(0.f, 0.f, 0.f));
		// Slot order matters: small patch 0 is in slot 0 and small patch 1 in slot 1, and that
		// position is the number a small patch gets back when it asks from its side.
		big.BindEdges[2] = {CPatchEdgeBind::TwoSmaller, 2, {0, 1, 0, 0}, {0, 0, 0, 0}};
		big.BindEdges[1] = {CPatchEdgeBind::SameSize, 2, {1, 0, 0, 0}, {3, 0, 0, 0}};
		CPatchDesc s0 = flatPatch(2, 2, CVector(4.f, 2.f, 0.f)), s1 = flatPatch(2, 2, CVector(4.f, 0.f, 0.f));
		// Both small patches carry the same bind, edge 2 of patch 0 in zone 1. Nothing in it tells
		// which part of the long edge they cover.
		s0.BindEdges[0] = {CPatchEdgeBind::PartOfBigger, 1, {0, 0, 0, 0}, {2, 0, 0, 0}};
		s1.BindEdges[0] = {CPatchEdgeBind::PartOfBigger, 1, {0, 0, 0, 0}, {2, 0, 0, 0}};
		Big.build(1, {big}, {});
		Small.build(2, {s0, s1}, {});
	}
};

} // namespace

TEST(TerrainZone, ResolvesEdgeBindingsAgainstANeighbourZone)
{
	CBoundZones zones;
	CEdgeBindInfo info;
	// Seen from the big patch there are two neighbours, and the multiple bind count stays 0
	// because that field describes the small side.
	zones.Big.resolveEdgeBind(0, 2, &zones.Small, info);
	EXPECT_EQ(info.Zone, &zones.Small);
	EXPECT_EQ(info.NPatchs, 2);
	EXPECT_EQ(info.MultipleBindCount, 0);
	EXPECT_EQ(info.Next[0], &zones.Small.Patchs[0]);
	EXPECT_EQ(info.Next[1], &zones.Small.Patchs[1]);

	// Seen from a small patch there is one neighbour. Count 2 and id 1 cannot come from its own
	// bind, so they are looked up in the big patch's edge, where patch 1 is in slot 1.
	zones.Small.resolveEdgeBind(1, 0, &zones.Big, info);
	EXPECT_EQ(info.NPatchs, 1);
	EXPECT_EQ(info.Next[0], &zones.Big.Patchs[0]);
	EXPECT_EQ(info.Edge[0], 2);
	EXPECT_EQ(info.MultipleBindCount, 2);
	EXPECT_EQ(info.MultipleBindId, 1);

	EXPECT_TRUE(zones.Big.touchesOtherZone(zones.Big.PatchLinks[0]));
	// A bind to zone 1 from within zone 1 stays inside, so it does not count as touching another
	// zone.
	CPatchLinks own;
	own.BindEdges[0] = {CPatchEdgeBind::SameSize, 1, {}, {}};
	EXPECT_FALSE(zones.Big.touchesOtherZone(own));

	TZoneMap loaded = {{2, &zones.Small}};
	EXPECT_EQ(CTerrainZone::findLoadedPatch(loaded, 2, 1), &zones.Small.Patchs[1]);
	// Zone 1 is not in the map. A neighbour that is not loaded is an ordinary case and gives null.
	EXPECT_EQ(CTerrainZone::findLoadedPatch(loaded, 1, 0), nullptr);

	// The patch side of the same question goes through the zone bound across the edge.
	CTerrainPatch &small = zones.Small.Patchs[1];
	// The patch needs its zone, its own number and the neighbour across the edge before it can
	// ask. The zones are not attached here, so the test sets all three by hand.
	small.Zone = &zones.Small;
	small.PatchId = 1;
	small.EdgeNeighborZones[0] = &zones.Big;
	small.getEdgeBindInfo(0, info);
	EXPECT_EQ(info.MultipleBindId, 1);
	// info still holds the previous answer; an unbound edge must overwrite it with no zone and no
	// neighbours.
	small.getEdgeBindInfo(3, info);
	EXPECT_EQ(info.Zone, nullptr);
	EXPECT_EQ(info.NPatchs, 0);
}

TEST(TerrainZone, ResolvesBindingsToMissingPatchesOrEdgesAsBorders)
{
	CBoundZones zones;
	// In turn: an unknown kind with a valid target, patch 2 of a zone that has two, edge 4 of a
	// patch whose last is 3, edge 9 in the second slot of a two-way bind, and patch 7 as the
	// bigger neighbour.
	const struct
	{
		uint8 kind;
		uint16 next;
		uint8 edge;
	} cases[] = {{3, 0, 0}, {1, 2, 0}, {1, 0, 4}, {2, 0, 9}, {5, 7, 2}};
	for (const auto &c : cases)
	{
		zones.Big.PatchLinks[0].BindEdges[3] = {c.kind, 2, {0, c.next, 0, 0}, {0, c.edge, 0, 0}};
		// For kind 2 the first slot stays valid and just the second is bad, which shows that one
		// broken slot makes the whole edge a border. The other kinds here are given the bad values
		// in slot 0.
		if (c.kind != 2)
			zones.Big.PatchLinks[0].BindEdges[3].Next[0] = c.next,
			zones.Big.PatchLinks[0].BindEdges[3].Edge[0] = c.edge;
		CEdgeBindInfo info;
		// Preset to a real zone, so that the null below proves the call cleared it.
		info.Zone = &zones.Big;
		zones.Big.resolveEdgeBind(0, 3, &zones.Small, info);
		EXPECT_EQ(info.Zone, nullptr) << int(c.kind);
		EXPECT_EQ(info.NPatchs, 0) << int(c.kind);
	}
	// Only the unknown kind is a contract failure; the others are data the file got wrong.
	KVTEST::expectAssertions(1);
}
