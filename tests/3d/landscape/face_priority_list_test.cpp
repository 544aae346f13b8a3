#include "kiv/3d/landscape/face_priority_list.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace KV3D;

namespace
{

/// The landscape's parameters: entries of 1/16 unit, 2048 of them, distances beyond wrapping into the last 30%.
void initLandscapeList(CTerrainFacePriorityList &list, uint32 quadrants)
{
	list.init(0.0625f, 2048, 0.7f, quadrants);
}

std::set<const CTerrainFace *> facesOf(CTerrainPriorityNode &root)
{
	std::set<const CTerrainFace *> out;
	for (CTerrainPriorityNode *n = root.PrioNext; n != &root; n = n->PrioNext)
		out.insert(static_cast<const CTerrainFace *>(n));
	return out;
}

} // namespace

TEST(FacePriorityList, ReturnsAFaceOnceTheCentreTravelledItsDistance)
{
	CTerrainFacePriorityList list;
	initLandscapeList(list, 0);
	CTerrainFace zero, negative, near, far;
	list.insert(0, 0.f, &zero);
	list.insert(0, -3.f, &negative);
	list.insert(0, 1.f, &near); // entry 16
	list.insert(0, 10.f, &far); // entry 160

	// A still centre returns exactly the faces of entry 0.
	CTerrainPriorityNode out;
	list.shift(CVector(0.f, 0.f, 0.f), out);
	EXPECT_EQ(facesOf(out), (std::set<const CTerrainFace *>{&zero, &negative}));

	// 1.0 unit rolls 16 entries: entries 0..15 come back, entry 16 is entry 0 now.
	list.shift(CVector(0.6f, 0.8f, 0.f), out);
	EXPECT_TRUE(facesOf(out).empty());
	list.shift(CVector(0.f, 0.f, 0.f), out);
	EXPECT_EQ(facesOf(out), (std::set<const CTerrainFace *>{&near}));

	// A move longer than the table returns every face.
	list.shift(CVector(0.f, 200.f, 0.f), out);
	EXPECT_EQ(facesOf(out), (std::set<const CTerrainFace *>{&far}));
	out.unlinkAll();
}

TEST(FacePriorityList, ReturnsTheEntriesPassedInFrontOfEntryZeroLastEntryFirst)
{
	// Entry 0 holds a, entry 1 b, entry 2 d then c (an insert goes to the front of its entry). A move of 3 entries
	// takes entry 0 out first, then splices entries 0, 1 and 2 in turn at the front: d c b a.
	CTerrainFacePriorityList list;
	list.init(1.f, 16, 0.5f, 0);
	CTerrainFace a, b, c, d;
	list.insert(0, 0.f, &a);
	list.insert(0, 1.5f, &b);
	list.insert(0, 2.5f, &c);
	list.insert(0, 2.2f, &d);
	CTerrainPriorityNode out;
	list.shift(CVector(3.f, 0.f, 0.f), out);
	std::vector<const CTerrainPriorityNode *> order;
	for (CTerrainPriorityNode *n = out.PrioNext; n != &out; n = n->PrioNext)
		order.push_back(n);
	EXPECT_EQ(order, (std::vector<const CTerrainPriorityNode *>{&d, &c, &b, &a}));
	out.unlinkAll();
}

TEST(FacePriorityList, AnEntryIsTheFloorOfTheExactProduct)
{
	// A step whose inverse is the float 0.7f: 10 x 0.7f = 6.99999988 is entry 6, though its nearest float is 7.
	CTerrainFacePriorityList list;
	list.init(1.f / 0.7f, 64, 0.5f, 0);
	CTerrainFace face;
	list.insert(0, 10.f, &face);
	// 10.5 x 0.7f = 7.35 rolls 7 entries: entries 0 to 6 come back.
	CTerrainPriorityNode out;
	list.shift(CVector(10.5f, 0.f, 0.f), out);
	EXPECT_EQ(facesOf(out), (std::set<const CTerrainFace *>{&face}));
	out.unlinkAll();
}

TEST(FacePriorityList, AnEntryIsTheFloorOfTheExactSumWithTheRemainder)
{
	// With inverse step 0.7f, 262.857147f is 183.99999991825644 steps; the remainder left by a move of
	// 1.16776512e-7 along table 1 is 8.17435577e-8, and the two add up to 184 - 7.1e-15, whose nearest double is 184.
	// The face is in entry 183.
	CTerrainFacePriorityList list;
	list.init(1.f / 0.7f, 256, 0.5f, 4);
	CTerrainPriorityNode out;
	list.shift(CVector(0.f, 0x1.f58d22p-24f, 0.f), out);
	CTerrainFace face;
	list.insert(1, 0x1.06db6ep+8f, &face);
	// 262 x 0.7f rolls 183 entries, leaving the face in entry 0, which the next refine returns.
	list.shift(CVector(0.f, 262.f, 0.f), out);
	EXPECT_TRUE(facesOf(out).empty());
	list.shift(CVector(0.f, 0.f, 0.f), out);
	EXPECT_EQ(facesOf(out), (std::set<const CTerrainFace *>{&face}));
	out.unlinkAll();
}

TEST(FacePriorityList, WrapsDistancesBeyondTheTableIntoItsLastPart)
{
	CTerrainFacePriorityList list;
	initLandscapeList(list, 0);
	// Entry 2047 + k lands on 1434 + (k mod 614).
	const struct
	{
		uint32 computed;
		uint32 expected;
	} cases[] = {{1434, 1434},       {2047, 2047},       {2048, 1435},
	             {2047 + 614, 1434}, {2047 + 615, 1435}, {100000, 1434 + 97953 % 614}};
	for (const auto &[computed, expected] : cases)
	{
		CTerrainFace face;
		list.insert(0, float(computed) / 16.f, &face);
		// Moving `expected` entries returns entries 0 .. expected - 1; the face then stands in entry 0.
		CTerrainPriorityNode out;
		list.shift(CVector(float(expected) / 16.f, 0.f, 0.f), out);
		EXPECT_TRUE(facesOf(out).empty()) << computed;
		list.shift(CVector(0.f, 0.f, 0.f), out);
		EXPECT_EQ(facesOf(out), (std::set<const CTerrainFace *>{&face})) << computed;
		out.unlinkAll();
	}
}

TEST(FacePriorityList, QuadrantTablesCountOnlyTheMotionAlongTheirDirection)
{
	CTerrainFacePriorityList list;
	initLandscapeList(list, 16);
	// Table j looks along (-sin a, cos a) with a = (j - 1) * 2 pi / 16. The candidates of a sign case stop one table
	// short, so +y picks table 16 rather than table 1 (the direction of +y), unless its x is a negative zero.
	const struct
	{
		CVector rel;
		uint32 table;
	} cases[] = {{{1.f, 0.f, 0.f}, 13}, {{0.f, 1.f, 0.f}, 16}, {{-1.f, 0.f, 0.f}, 4},    {{0.f, -1.f, 0.f}, 9},
	             {{1.f, 1.f, 0.f}, 15}, {{-0.f, 1.f, 0.f}, 1}, {{0.3f, -0.95f, 0.f}, 10}};
	for (const auto &[rel, table] : cases)
		EXPECT_EQ(list.selectQuadrant(rel), table) << rel.x << " " << rel.y;

	CTerrainFace ahead;
	list.insert(13, 2.f, &ahead);
	CTerrainPriorityNode out;
	// Moving away from +x, or across it, does not bring the face nearer.
	list.shift(CVector(-50.f, 0.f, 0.f), out);
	list.shift(CVector(0.f, 50.f, 0.f), out);
	EXPECT_TRUE(facesOf(out).empty());
	list.shift(CVector(2.f, 0.f, 0.f), out);
	list.shift(CVector(0.f, 0.f, 0.f), out);
	EXPECT_EQ(facesOf(out), (std::set<const CTerrainFace *>{&ahead}));
	out.unlinkAll();

	// Without quadrants every direction selects table 0.
	CTerrainFacePriorityList plain;
	initLandscapeList(plain, 0);
	EXPECT_EQ(plain.selectQuadrant(CVector(1.f, 0.f, 0.f)), 0u);
}

TEST(FacePriorityList, ShiftAllReturnsEveryFaceAndClearUnlinksThem)
{
	CTerrainFacePriorityList list;
	initLandscapeList(list, 16);
	std::vector<CTerrainFace> faces(40);
	for (size_t i = 0; i < faces.size(); ++i)
		list.insert(uint32(i % 17), float(i) * 7.f, &faces[i]);
	CTerrainPriorityNode out;
	list.shiftAll(out);
	EXPECT_EQ(facesOf(out).size(), faces.size());

	// Inserting takes a face out of the ring it is in.
	list.insert(3, 1.f, &faces[0]);
	EXPECT_EQ(facesOf(out).size(), faces.size() - 1);
	list.clear();
	EXPECT_FALSE(faces[0].isInPriorityList());
	out.unlinkAll();
}

TEST(FacePriorityList, RefusesBadParameters)
{
	CTerrainFacePriorityList list;
	list.init(0.0625f, 1000, 0.7f, 0);
	CTerrainFace face;
	list.insert(0, 1.f, &face);
	EXPECT_FALSE(face.isInPriorityList());
	initLandscapeList(list, 16);
	list.insert(17, 1.f, &face);
	EXPECT_FALSE(face.isInPriorityList());
	KVTEST::expectAssertions(3);
}
