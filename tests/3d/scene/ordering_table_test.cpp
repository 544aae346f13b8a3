/*
 * Fills ordering tables with one-letter strings and checks the order they are read back in. Both
 * tests go through one helper that joins the letters, so each expected string spells out the
 * traversal.
 */
#include "kiv/3d/scene/ordering_table.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KV3D;

namespace
{

template <class TTable, class... TBegin>
std::string readAll(TTable &table, TBegin... forward)
{
	std::string order;
	// The pack is empty for the plain table and one bool for the layered one; a null from get ends
	// the loop.
	for (table.begin(forward...); const char *value = table.get(); table.next())
		order += value;
	return order;
}

} // namespace

TEST(OrderingTable, ReadsBucketsInOrderAndEachBucketLastInFirst)
{
	COrderingTable<const char> table;
	table.init(4);
	table.reset(5);
	EXPECT_EQ(readAll(table), "");
	table.insert(2, "a");
	table.insert(0, "b");
	table.insert(2, "c");
	table.insert(3, "d");
	table.insert(2, "e");
	EXPECT_EQ(table.getSize(), 4u);
	EXPECT_EQ(readAll(table), "becad");

	// Past the room reset gave, or past the buckets, nothing is inserted.
	KVTEST::expectAssertions(2);
	table.insert(1, "x");
	table.reset(1);
	// Buckets run from 0 to 3, and the reset left room for one, so only the bucket index can
	// refuse this.
	table.insert(4, "y");
	EXPECT_EQ(readAll(table), "");
}

TEST(OrderingTable, ReadsLayersForwardOrBackwardKeepingTheMiddleOneInInsertionOrder)
{
	CLayeredOrderingTable<const char> table;
	table.init(8);
	table.reset(8);
	table.insert(1, "m", 7);
	table.insert(2, "z", 5);
	table.insert(0, "b", 3);
	table.insert(1, "n", 0);
	table.insert(0, "a", 1);
	table.insert(2, "y", 2);
	EXPECT_EQ(readAll(table, true), "abmnyz");
	// Only the layers swap: buckets still ascend within layers 2 and 0, and layer 1 ignores its
	// buckets 7 and 0.
	EXPECT_EQ(readAll(table, false), "yzmnab");

	// Empty layers are skipped, whichever way.
	table.reset(8);
	table.insert(2, "z", 0);
	EXPECT_EQ(readAll(table, true), "z");
	table.reset(8);
	table.insert(0, "a", 0);
	EXPECT_EQ(readAll(table, false), "a");

	KVTEST::expectAssertions(1);
	table.insert(3, "q", 0);
	EXPECT_EQ(readAll(table, true), "a");
}
