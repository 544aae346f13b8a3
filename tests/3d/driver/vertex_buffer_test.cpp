/*
 * Checks how a vertex buffer lays out its values, tracks changes, copies itself and goes through a
 * stream. The layout tests compare sizes, offsets and raw bytes with sums worked out by hand. The
 * stream tests spell out whole streams as hex and floats, read them into a fresh buffer and often
 * write them back, covering the typed form and the older flag-word forms. The last tests feed in
 * streams with impossible types, counts or versions, or with bytes missing, and expect an error
 * instead of a buffer that claims more vertices than it has room for.
 */
#include "kiv/3d/driver/vertex_buffer.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

using VB = CVertexBuffer;

std::vector<uint8> bytesOf(const void *data, size_t size)
{
	const auto *p = static_cast<const uint8 *>(data);
	return std::vector<uint8>(p, p + size);
}

// Takes the four bytes of each float as they lie in memory. Expected streams mix them with hex
// text that has the low byte first, so the two agree on a machine that stores its numbers that
// way.
std::vector<uint8> floats(std::initializer_list<float> values)
{
	std::vector<uint8> out;
	for (float v : values)
	{
		uint8 b[4];
		std::memcpy(b, &v, 4);
		out.insert(out.end(), b, b + 4);
	}
	return out;
}

// An exception from serialize passes straight through to the caller, which the tests of refused
// streams rely on.
VB readBuffer(const std::vector<uint8> &bytes)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	VB vb;
	vb.serialize(stream);
	return vb;
}

// Counts its destructions in the caller's variable, which it holds by reference, so that variable
// must outlive the record.
struct CCountingRecord : IDriverRecord
{
	explicit CCountingRecord(int &deaths) : Deaths(deaths) {}
	~CCountingRecord() override { ++Deaths; }
	int &Deaths;
};

} // namespace

TEST(VertexBuffer, LayoutPacksPresentValuesInIdOrder)
{
	// Sizes add up in id order, whatever the order of the flags: position 12, normal 12 and one
	// texture stage 8 make 32, and the primary colour then sits at 32 and brings the size to 36.
	// Weights take four floats, 16 bytes, and the palette 4 more. An offset is listed only where
	// it is worth checking.
	const struct
	{
		uint32 flags;
		uint16 size;
		std::vector<std::pair<uint8, uint16>> offsets;
	} cases[] = {
	    {VB::PositionFlag | VB::NormalFlag | VB::TexCoord0Flag, 32, {{VB::Normal, 12}, {VB::TexCoord0, 24}}},
	    {VB::PositionFlag | VB::NormalFlag | VB::TexCoord0Flag | VB::PrimaryColorFlag, 36, {{VB::PrimaryColor, 32}}},
	    {VB::WeightFlag, 16, {{VB::Weight, 0}}},
	    {VB::PaletteSkinFlag & ~VB::WeightFlag, 0, {}},
	    {VB::PaletteSkinFlag, 20, {{VB::Weight, 0}, {VB::PaletteSkin, 16}}},
	    {VB::PositionFlag | VB::FogFlag | VB::SecondaryColorFlag, 20, {{VB::SecondaryColor, 12}, {VB::Fog, 16}}},
	    {VB::EmptyFlag, 0, {}},
	};
	for (const auto &c : cases)
	{
		VB vb;
		vb.setVertexFormat(c.flags);
		EXPECT_EQ(vb.getVertexSize(), c.size) << c.flags;
		for (auto [id, offset] : c.offsets)
			EXPECT_EQ(vb.getValueOffset(id), offset) << c.flags << " value " << int(id);
		// Neither the palette bit alone nor the empty bit declares anything.
		EXPECT_EQ(vb.getVertexFormat(), c.size ? c.flags : 0);
	}
}

TEST(VertexBuffer, DeclaringALayoutKeepsTheBytes)
{
	VB vb;
	vb.setVertexFormat(VB::PositionFlag | VB::NormalFlag | VB::TexCoord0Flag | VB::TexCoord1Flag);
	vb.setNumVertices(30); // 30 x 40 = 1,200 bytes
	vb.setPosition(29, 1.f, 2.f, 3.f);
	vb.clearValues();
	vb.addValue(VB::Position, VB::Float3);
	vb.addValue(VB::Normal, VB::Float3);
	vb.finishValueLayout();
	EXPECT_EQ(vb.getVertexSize(), 24);
	// The 1,200 bytes are kept and only counted anew: 1,200 / 24 = 50 vertices.
	EXPECT_EQ(vb.getCapacity(), 50u);
	EXPECT_EQ(vb.getNumVertices(), 0u);
	// The position was written with the old vertex size, so it still lies at 29 x 40 = 1,160,
	// although the new layout has a vertex start at every 24 bytes.
	EXPECT_EQ(bytesOf(vb.getVertexData() + 29 * 40, 12), floats({1, 2, 3}));
}

TEST(VertexBuffer, TouchWordRecordsCountChangesOnly)
{
	VB vb;
	vb.setVertexFormat(VB::PositionFlag);
	EXPECT_EQ(vb.getTouchFlags(), 0xFFFF);
	vb.resetTouchFlags();
	// The count is 0 already, so setting it to 0 is no change and must leave the word clear.
	vb.setNumVertices(0);
	EXPECT_EQ(vb.getTouchFlags(), 0);
	vb.setNumVertices(8);
	EXPECT_EQ(vb.getTouchFlags(), VB::TouchedNumVertices);
	vb.resetTouchFlags();
	vb.setNumVertices(4); // lowering keeps the room
	EXPECT_EQ(vb.getCapacity(), 8u);
	vb.reserve(16);
	// Lowering the count from 8 to 4 accounts for this bit; making room for 16 must add no other.
	EXPECT_EQ(vb.getTouchFlags(), VB::TouchedNumVertices);
	EXPECT_EQ(vb.getNumVertices(), 4u);
	vb.resetTouchFlags();
	// Unlike a lower count, this gives up the room as well, and going from 4 vertices to 0 is
	// recorded as a count change.
	vb.releaseVertices();
	EXPECT_EQ(vb.getCapacity(), 0u);
	EXPECT_EQ(vb.getNumVertices(), 0u);
	EXPECT_EQ(vb.getTouchFlags(), VB::TouchedNumVertices);
}

TEST(VertexBuffer, PointersAreNullForAbsentValues)
{
	VB vb;
	vb.setVertexFormat(VB::PositionFlag | VB::TexCoord3Flag | VB::WeightFlag);
	vb.setNumVertices(2);
	// The result is the highest stage present plus one: stage 3 alone gives 4, though stages 0 to
	// 2 are absent.
	EXPECT_EQ(vb.getNumTexCoordUsed(), 4);
	EXPECT_EQ(vb.getNormalPointer(1), nullptr);
	EXPECT_EQ(vb.getUVPointer(1, 0), nullptr);
	EXPECT_EQ(vb.getPrimaryColorPointer(1), nullptr);
	EXPECT_EQ(vb.getPaletteSkinDataPointer(1), nullptr);
	// A vertex takes 36 bytes: position at 0, stage 3 at 12 and the weights at 20. Vertex 1
	// therefore starts at 36, and its weight 2 lies two floats, 8 bytes, into the weights.
	const uint8 *base = vb.getVertexData();
	EXPECT_EQ(vb.getUVPointer(1, 3), base + 36 + 12);
	EXPECT_EQ(vb.getSkinWeightPointer(1, 2), base + 36 + 20 + 8);
}

TEST(VertexBuffer, SettersWriteTheirValueOnly)
{
	VB vb;
	vb.setVertexFormat(VB::PositionFlag | VB::NormalFlag | VB::TexCoord0Flag | VB::PrimaryColorFlag |
	                   VB::SecondaryColorFlag | VB::PaletteSkinFlag);
	vb.setNumVertices(2);
	vb.setPosition(1, CVector(1, 2, 3));
	vb.setNormal(1, CVector(0, 0, 1));
	vb.setUV(1, 0, 0.5f, 0.25f);
	vb.setPrimaryColor(1, CRGBA(1, 2, 3, 4));
	vb.setSecondaryColor(1, CRGBA(5, 6, 7, 8));
	vb.setSkinWeight(1, 3, 0.75f);
	const uint8 palette[4] = {9, 10, 11, 12};
	vb.setPaletteSkin(1, palette);
	// Only weight 3 was set, so the three before it must still hold the zeros that new vertices
	// start with.
	const auto expected =
	    floats({1, 2, 3, 0, 0, 1, 0.5f, 0.25f}) + hex("01020304 05060708") + floats({0, 0, 0, 0.75f}) + hex("090a0b0c");
	EXPECT_EQ(bytesOf(vb.getVertexData() + vb.getVertexSize(), vb.getVertexSize()), expected);
	// Vertex 0 was never written: a setter that mistook the vertex index or an offset would leave
	// a trace here.
	EXPECT_EQ(bytesOf(vb.getVertexData(), vb.getVertexSize()), std::vector<uint8>(vb.getVertexSize(), 0));

	// A three-float write into a four-float value keeps the fourth.
	VB v4;
	v4.clearValues();
	v4.addValue(VB::TexCoord0, VB::Float4);
	v4.finishValueLayout();
	v4.setNumVertices(1);
	std::memcpy(v4.getUVPointer(0, 0), floats({9, 9, 9, 9}).data(), 16);
	v4.setValueFloat(VB::TexCoord0, 0, 1, 2, 3);
	EXPECT_EQ(bytesOf(v4.getVertexData(), 16), floats({1, 2, 3, 9}));
}

TEST(VertexBuffer, CopyTakesLayoutAndBytesButNotTheDriverRecord)
{
	int deaths = 0;
	{
		// The inner block ends the life of all three buffers before the final count, which must be
		// exactly one: a copy that shared the record without owning it properly could destroy it
		// twice or too early.
		VB vb;
		vb.setVertexFormat(VB::PositionFlag | VB::PrimaryColorFlag);
		vb.setNumVertices(3);
		vb.setPrimaryColor(2, CRGBA(9, 8, 7, 6));
		vb.resetTouchFlags();
		vb.setDriverInfo(new CCountingRecord(deaths));
		VB copy(vb);
		EXPECT_EQ(copy.getDriverInfo(), nullptr);
		// The source's word was cleared above, but a copy has nothing on the driver's side yet, so
		// all its bits are set.
		EXPECT_EQ(copy.getTouchFlags(), 0xFFFF);
		EXPECT_EQ(copy.getPrimaryColorOffset(), 12);
		EXPECT_EQ(bytesOf(copy.getVertexData(), 48), bytesOf(vb.getVertexData(), 48));
		VB assigned;
		assigned = vb;
		EXPECT_EQ(assigned.getNumVertices(), 3u);
		EXPECT_EQ(assigned.getTouchFlags(), 0xFFFF);
		EXPECT_EQ(deaths, 0);
	}
	EXPECT_EQ(deaths, 1);
}

TEST(VertexBuffer, ConvertsOldFlagWords)
{
	// Texture stages start at old bit 0x100, so 0x8100 is stages 0 and 7. The highest weight bit
	// gives the number of weights: 0x000A holds 0x2 and 0x8 and gives 3. Weight bits yield the
	// palette flag too, and 0x10000 yields it with a count of 0.
	const struct
	{
		uint32 old;
		uint16 flags;
		uint32 weights;
	} cases[] = {
	    {0x0001, VB::PositionFlag, 0},
	    {0x0021, VB::PositionFlag | VB::NormalFlag, 0},
	    {0x00C0, VB::PrimaryColorFlag | VB::SecondaryColorFlag, 0},
	    {0x8100, VB::TexCoord0Flag | VB::TexCoord7Flag, 0},
	    {0x000A, VB::PaletteSkinFlag, 3},
	    {0x0010, VB::PaletteSkinFlag, 4},
	    {0x10000, VB::PaletteSkinFlag, 0},
	};
	for (const auto &c : cases)
	{
		// Starts at a value no case expects, so a conversion that leaves the count unset is
		// noticed, even where 0 is right.
		uint32 weights = 99;
		EXPECT_EQ(VB::convertOldVertexFormat(c.old, weights), c.flags) << std::hex << c.old;
		EXPECT_EQ(weights, c.weights) << std::hex << c.old;
	}
}

TEST(VertexBuffer, WritesTheTypedForm)
{
	VB vb;
	vb.setVertexFormat(VB::PositionFlag | VB::PrimaryColorFlag);
	vb.setNumVertices(2);
	vb.setPosition(0, 1, 2, 3);
	vb.setPrimaryColor(0, CRGBA(0x11, 0x22, 0x33, 0x44));
	vb.setPosition(1, -1, 0, 0.5f);
	vb.setPrimaryColor(1, CRGBA(0xAA, 0xBB, 0xCC, 0xDD));
	// In order: buffer version, header version, flags 0x0401 with the low byte first, one type
	// byte for each of the 16 values, present or not, the vertex count and the version of the
	// vertex range. Then come the vertices, 16 bytes each.
	const auto expected = hex("02 01 0104 07070404040404040404 0c0c0a0c 0101 02000000 01") + floats({1, 2, 3}) +
	                      hex("11223344") + floats({-1, 0, 0.5f}) + hex("aabbccdd");
	const auto bytes = KVTEST::written([&](IStream &s) { vb.serialize(s); });
	EXPECT_EQ(bytes, expected);

	VB back = readBuffer(bytes);
	EXPECT_EQ(back.getVertexFormat(), vb.getVertexFormat());
	EXPECT_EQ(back.getNumVertices(), 2u);
	EXPECT_EQ(back.getPrimaryColorOffset(), 12);
	EXPECT_EQ(back.getTouchFlags(), 0xFFFF);
	EXPECT_EQ(bytesOf(back.getVertexData(), 32), bytesOf(vb.getVertexData(), 32));
	for (uint id = 0; id < VB::NumValue; ++id)
		EXPECT_EQ(back.getValueType(id), vb.getValueType(id));
}

TEST(VertexBuffer, ReadsUnpackedOldWeightsValueByValue)
{
	// Version 1 of a two-weight skinned vertex: position, two weights, then the palette.
	const auto v1 = hex("01 0b000000 01000000") + floats({4, 5, 6, 0.25f, 0.75f, 0}) + hex("01020304");
	VB vb = readBuffer(v1);
	EXPECT_EQ(vb.getVertexFormat(), VB::PositionFlag | VB::PaletteSkinFlag);
	EXPECT_EQ(vb.getValueType(VB::Weight), VB::Float3); // highest weight bit 0x8 -> three weights
	// In memory the weights keep room for four floats although their type is three, so the vertex
	// takes 32 bytes where the stream held 28. Copying the stream as one block would put the
	// palette in the wrong place.
	EXPECT_EQ(vb.getVertexSize(), 12 + 16 + 4);
	EXPECT_EQ(bytesOf(vb.getSkinWeightPointer(0, 0), 12), floats({0.25f, 0.75f, 0}));
	EXPECT_EQ(bytesOf(vb.getPaletteSkinDataPointer(0), 4), hex("01020304"));
	EXPECT_EQ(vb.getTouchFlags(), 0xFFFF);
	// Written back, each value takes the size of its type: three weights, and no room for a fourth.
	const auto rewritten = hex("02 01 0130 07070404040404040404 0c0c070c 0101 01000000 01") +
	                       floats({4, 5, 6, 0.25f, 0.75f, 0}) + hex("01020304");
	EXPECT_EQ(KVTEST::written([&](IStream &s) { vb.serialize(s); }), rewritten);
	EXPECT_EQ(readBuffer(rewritten).getVertexSize(), 12 + 12 + 4);

	// The same vertex in version 0 carries no palette bytes: two vertices follow each other directly.
	const auto v0 = hex("00 03000000 02000000") + floats({1, 2, 3, 0.5f}) + floats({7, 8, 9, 1});
	// Each vertex takes 16 bytes of the stream, a position and one weight. Skipping four palette
	// bytes after the first would shift the whole second vertex.
	VB old = readBuffer(v0);
	EXPECT_EQ(old.getNumVertices(), 2u);
	EXPECT_EQ(old.getValueType(VB::Weight), VB::Float1);
	EXPECT_EQ(bytesOf(old.getPositionPointer(1), 12), floats({7, 8, 9}));
	EXPECT_EQ(bytesOf(old.getSkinWeightPointer(1, 0), 4), floats({1}));

	// A typed header of version 0 holds the old flag word.
	const auto header0 = hex("02 00 21000000 01000000 01") + floats({1, 2, 3, 0, 1, 0});
	// The word 0x21 is position and normal, and the vertex count follows it at once, with no list
	// of types between them.
	VB typed = readBuffer(header0);
	EXPECT_EQ(typed.getVertexFormat(), VB::PositionFlag | VB::NormalFlag);
	EXPECT_EQ(bytesOf(typed.getNormalPointer(0), 12), floats({0, 1, 0}));
	// There the weight type sizes the vertex: one weight takes 4 bytes, and the palette follows it.
	const auto oneWeight = hex("02 00 03000000 01000000 01") + floats({1, 2, 3, 0.5f}) + hex("0a0b0c0d");
	VB weighted = readBuffer(oneWeight);
	EXPECT_EQ(weighted.getVertexFormat(), VB::PositionFlag | VB::PaletteSkinFlag);
	EXPECT_EQ(weighted.getValueType(VB::Weight), VB::Float1);
	EXPECT_EQ(weighted.getVertexSize(), 12 + 4 + 4);
	EXPECT_EQ(bytesOf(weighted.getSkinWeightPointer(0, 0), 4), floats({0.5f}));
	EXPECT_EQ(bytesOf(weighted.getPaletteSkinDataPointer(0), 4), hex("0a0b0c0d"));
}

TEST(VertexBuffer, ReadsOldValuesInIdOrderAndWritesThemBackTyped)
{
	// Version 1 of position, normal, texture stages 0 and 2 and both colours (old bits 0x1, 0x20, 0x100, 0x400, 0x40,
	// 0x80): the values follow each other in id order, so the typed form written back holds the same vertex bytes.
	const auto vertex = floats({1, 2, 3, 0, 0, 1, 0.25f, 0.5f, 0.75f, 1}) + hex("11223344 55667788");
	VB vb = readBuffer(hex("01 e1050000 01000000") + vertex);
	EXPECT_EQ(vb.getVertexFormat(), 0x0C17);
	EXPECT_EQ(vb.getVertexSize(), 48);
	// Stage 1 is absent and takes no room: 12 + 12 + 8 = 32. The secondary colour follows stage 2
	// and the primary colour, at 32 + 8 + 4 = 44.
	EXPECT_EQ(vb.getUVOffset(2), 32);
	EXPECT_EQ(vb.getSecondaryColorOffset(), 44);
	EXPECT_EQ(bytesOf(vb.getUVPointer(0, 2), 8), floats({0.75f, 1}));
	EXPECT_EQ(KVTEST::written([&](IStream &s) { vb.serialize(s); }),
	          hex("02 01 170c 07070404040404040404 0c0c0a0c 0101 01000000 01") + vertex);
}

TEST(VertexBuffer, RefusesVersionsNewerThanItWrites)
{
	// The buffer's version at byte 0, the header's at 1, the vertex range's after flags, types and count, at 24.
	const auto good = hex("02 01 0100 07070404040404040404 0c0c0a0c 0101 01000000 01") + floats({1, 2, 3});
	// The unchanged stream must read well first, so that each error below can only come from the
	// one byte changed.
	ASSERT_EQ(readBuffer(good).getNumVertices(), 1u);
	for (const auto &[at, version] : {std::pair<size_t, uint8>{0, 3}, {1, 2}, {24, 2}})
	{
		auto bytes = good;
		// Makes sure the offset really points at a version byte, and that the new value is just
		// one above the version written.
		ASSERT_EQ(bytes[at], version - 1) << at;
		bytes[at] = version;
		EXPECT_THROW(readBuffer(bytes), ENewerStream) << at;
	}
}

TEST(VertexBuffer, ReadsOldPalettesWithoutWeightsAndBoundsTheirCount)
{
	// A palette without weights: each vertex streams its position only, and reading it asserts nothing.
	const auto twoVertices = hex("00 01000100 02000000") + floats({1, 2, 3, 4, 5, 6});
	VB vb = readBuffer(twoVertices);
	EXPECT_EQ(vb.getNumVertices(), 2u);
	EXPECT_EQ(bytesOf(vb.getPositionPointer(1), 12), floats({4, 5, 6}));

	// Vertices that stream nothing cannot be counted against the bytes left: 134 million of them are refused.
	EXPECT_THROW(readBuffer(hex("00 00000100 00000008")), EInvalidDataStream);
	// Vertices without bytes are not refused as such: a small count of them still reads.
	EXPECT_EQ(readBuffer(hex("00 00000100 03000000")).getNumVertices(), 3u);
}

TEST(VertexBuffer, RefusesTypesAndCountsThatCannotBe)
{
	// Types of absent values are arbitrary in valid files.
	const auto absentJunk = hex("02 01 0100 07ffffffffffffffffffffffffffffff 01000000 01") + floats({1, 2, 3});
	VB junk = readBuffer(absentJunk);
	EXPECT_EQ(bytesOf(junk.getPositionPointer(0), 12), floats({1, 2, 3}));
	EXPECT_EQ(KVTEST::written([&](IStream &s) { junk.serialize(s); }), absentJunk) << "all 16 types are kept";

	// The first stream gives the position, which is present, the type 0x0d. The second declares
	// all 16 values and 0xFFFFFFFF vertices, and the third 134 million vertices, both with no
	// vertex bytes behind the header.
	const std::vector<uint8> refused[] = {
	    hex("02 01 0100 0d070707070707070707070707070707 01000000 01") + floats({1, 2, 3}),
	    hex("02 01 ffff 07070404040404040404 0c0c0a0c 0101 ffffffff 01"),
	    hex("02 01 0100 09070707070707070707070707070707 00000008 01"),
	    // No values, and so no bytes to count 268 million vertices against.
	    hex("02 01 0000 07070707070707070707070707070707 ffffff0f 01"),
	};
	for (const auto &bytes : refused)
		EXPECT_THROW(readBuffer(bytes), EInvalidDataStream);
	EXPECT_EQ(readBuffer(hex("02 01 0000 07070707070707070707070707070707 03000000 01")).getNumVertices(), 3u);
}

TEST(VertexBuffer, DamagedStreamsEndInErrors)
{
	VB vb;
	vb.setVertexFormat(VB::PositionFlag | VB::NormalFlag | VB::TexCoord0Flag | VB::PrimaryColorFlag);
	vb.setNumVertices(40);
	for (uint i = 0; i < 40; ++i)
		vb.setPosition(i, float(i), 0, 0);
	const auto bytes = KVTEST::written([&](IStream &s) { vb.serialize(s); });
	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               VB read;
		                               read.serialize(s);
		                               // A damaged stream may still read without an error, for
		                               // instance when only a coordinate changed. Whatever count
		                               // it ends with must fit the room, or later access would run
		                               // past the bytes.
		                               EXPECT_LE(read.getNumVertices(), read.getCapacity());
		                               return true;
	                               });
}

TEST(VertexBuffer, ACutStreamLeavesOnlyVerticesWithBytes)
{
	VB vb;
	vb.setVertexFormat(VB::PositionFlag);
	vb.setNumVertices(10000);
	auto bytes = KVTEST::written([&](IStream &s) { vb.serialize(s); });
	ASSERT_GT(bytes.size(), 12u);
	// Vertices are the last thing in the stream, so this removes exactly the 12 bytes of the last
	// one while the header still announces 10,000.
	bytes.erase(bytes.end() - 12, bytes.end());
	// The stream is read here and not through readBuffer, because an exception there would take
	// the buffer with it, and the state it is left in is what this test looks at.
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	VB read;
	EXPECT_ANY_THROW(read.serialize(stream));
	EXPECT_LE(read.getNumVertices(), read.getCapacity());
}
