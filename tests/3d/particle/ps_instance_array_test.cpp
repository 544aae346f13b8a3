/*
 * Checks the container that holds per-particle values, and the plane basis built from a normal.
 * The array tests insert, resize and remove, then compare what iteration yields with plain
 * vectors. The stream tests build bytes by hand, read them into an array and look at its size,
 * maximum and contents, so they pin the stored layout field by field. Malformed input must end in
 * an EStream.
 */
#include "kiv/3d/particle/ps_instance_array.h"

#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_plane_basis.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

std::vector<float> valuesOf(const CPSInstanceArray<float> &a)
{
	return {a.begin(), a.end()};
}

} // namespace

TEST(PSInstanceArray, InsertHonoursTheMaximumAboveOne)
{
	CPSInstanceArray<float> one;
	EXPECT_EQ(one.insert(1), 0);
	EXPECT_EQ(one.insert(2), 1); // a maximum of 1 accepts every value
	CPSInstanceArray<float> three;
	three.resize(3);
	for (sint32 i = 0; i < 3; ++i)
		EXPECT_EQ(three.insert(float(i)), i);
	EXPECT_EQ(three.insert(9), -1);
	EXPECT_EQ(valuesOf(three), (std::vector<float>{0, 1, 2}));
	// Raising the maximum must leave the stored values and their order alone; only the limit goes
	// from 3 to 100.
	three.resize(100);
	EXPECT_EQ(three.getMaxSize(), 100u);
	EXPECT_EQ(valuesOf(three), (std::vector<float>{0, 1, 2}));
}

TEST(PSInstanceArray, RemoveMovesTheLastValueIntoTheHole)
{
	// From {1, 2, 3}, removing index 0 puts 3 in its place and leaves {3, 2}. Removing index 2
	// takes the last value itself, so nothing moves. Order is therefore not kept, and an index
	// held across a removal may name another value.
	const struct
	{
		uint32 Index;
		std::vector<float> Left;
	} cases[] = {{0, {3, 2}}, {1, {1, 3}}, {2, {1, 2}}};
	for (const auto &c : cases)
	{
		CPSInstanceArray<float> a;
		a.resize(8);
		for (float v : {1.f, 2.f, 3.f})
			a.insert(v);
		a.remove(c.Index);
		EXPECT_EQ(valuesOf(a), c.Left) << c.Index;
	}
}

TEST(PSInstanceArray, StoredFormsOfVersionsThreeAndOne)
{
	CBytes v3;
	// The fields are version, maximum 10, size 2, capacity 10, then the two values.
	v3.u8(3).u32(10).u32(2).u32(10).f32(1.5f).f32(-2.f);
	CPSInstanceArray<float> a;
	a.insert(99); // reading replaces what was there
	readBytes(a, v3.Data);
	EXPECT_EQ(valuesOf(a), (std::vector<float>{1.5f, -2.f}));
	EXPECT_EQ(a.getMaxSize(), 10u);
	EXPECT_EQ(writtenBytes(a), v3.Data);

	CBytes v1;
	// Version 1 has its maximum second and its size third: 4 and 1 here. The leading 7 shows in
	// neither result.
	v1.u8(1).u32(7).u32(4).u32(1).f32(1).f32(2).f32(3);
	CPSInstanceArray<CVector> vectors;
	readBytes(vectors, v1.Data);
	ASSERT_EQ(vectors.getSize(), 1u);
	EXPECT_EQ(vectors[0], CVector(1, 2, 3));
	EXPECT_EQ(vectors.getMaxSize(), 4u);

	// Plane bases travel as six floats.
	CBytes bases;
	// The six floats are X = (0, 1, 0) then Y = (-1, 0, 0), the axes that the normal (0, 0, 1)
	// gives.
	bases.u8(3).u32(1).u32(1).u32(1).f32(0).f32(1).f32(0).f32(-1).f32(0).f32(0);
	CPSInstanceArray<CPlaneBasis> b;
	b.insert(CPlaneBasis(CVector(0, 0, 1)));
	EXPECT_EQ(writtenBytes(b), bases.Data);
}

TEST(PSInstanceArray, RefusesWhatItCannotHold)
{
	const std::vector<uint8> refused[] = {
	    CBytes().u8(0).u32(1).u32(0).u32(0).Data,                // no such version
	    CBytes().u8(2).u32(1).u32(0).u32(0).Data,                // version 2 stores nothing it could read
	    CBytes().u8(3).u32(65536).u32(0).u32(0).Data,            // a maximum beyond any located
	    CBytes().u8(3).u32(4).u32(65536).u32(0).Data,            // a size beyond any located
	    CBytes().u8(3).u32(4).u32(2).u32(0x7fffffff).f32(1).Data // a capacity is never reserved: the data ends first
	};
	for (const auto &bytes : refused)
	{
		CPSInstanceArray<float> a;
		// The pointer difference prints the index of the failing row.
		EXPECT_THROW(readBytes(a, bytes), EStream) << &bytes - refused;
	}
	CPSInstanceArray<float> a;
	a.resize(6);
	for (float v : {1.f, 2.f, 3.f})
		a.insert(v);
	expectDamagedDataFails(writtenBytes(a),
	                       [](IStream &s)
	                       {
		                       // A new array for each call keeps values of an earlier read from
		                       // carrying over.
		                       CPSInstanceArray<float> r;
		                       r.serialize(s);
		                       return true;
	                       });
}

TEST(PSInstanceArray, ReadCollisionRecordsHoldNoCollision)
{
	CBytes b;
	// After the array's four header fields comes one record: its own version byte, 2.5 and six
	// floats. The 2.5 must not come back as a distance.
	b.u8(3).u32(4).u32(1).u32(4).u8(1).f32(2.5f).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
	CPSInstanceArray<CPSCollisionRecord> records;
	readBytes(records, b.Data);
	ASSERT_EQ(records.getSize(), 1u);
	// The zone that found it is not stored, so the motion pass must not apply it.
	EXPECT_EQ(records[0].Distance, -1.f);
	EXPECT_EQ(records[0].TimeFactor, 1.f);
	EXPECT_EQ(records[0].Zone, nullptr);
}

TEST(PlaneBasis, BuiltFromANormal)
{
	const struct
	{
		CVector Normal, X, Y;
	} cases[] = {
	    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
	    {{0, 0, 5}, {0, 1, 0}, {-1, 0, 0}},
	    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, // along the first reference axis: the second one serves
	};
	for (const auto &c : cases)
	{
		const CPlaneBasis b(c.Normal);
		for (int k = 0; k < 3; ++k)
		{
			// Indexing from x relies on x, y and z lying next to each other as floats.
			EXPECT_NEAR((&b.X.x)[k], (&c.X.x)[k], 1e-6) << c.Normal.x;
			EXPECT_NEAR((&b.Y.x)[k], (&c.Y.x)[k], 1e-6) << c.Normal.x;
		}
		// The normal of length 5 must come back with length 1, hence the comparison with the
		// normalized input.
		EXPECT_NEAR((b.getNormal() - c.Normal.normalized()).norm(), 0.f, 1e-6);
	}
}
