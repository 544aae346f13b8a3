/*
 * Checks a bit set stored in 32-bit words through both its bit calls and its raw words, so that
 * stale bits past the size show up too.
 */
#include "kiv/misc/bit_set.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KVMISC;

TEST(BitSet, SizesAndMasks)
{
	const struct
	{
		// The mask covers the used bits of the last word: 33 bits leave one in the second word,
		// while 64 fill it, giving all ones rather than 0.
		uint32 bits, words, mask;
	} cases[] = {{1, 1, 0x1}, {31, 1, 0x7FFFFFFF}, {32, 1, 0xFFFFFFFF}, {33, 2, 0x1}, {64, 2, 0xFFFFFFFF}};
	for (const auto &[bits, words, mask] : cases)
	{
		CBitSet set;
		set.resizeCleared(bits);
		EXPECT_EQ(set.size(), bits);
		EXPECT_EQ(set.getWords().size(), words) << bits;
		EXPECT_EQ(set.getLastWordMask(), mask) << bits;
	}
}

TEST(BitSet, BitsLiveInLittleEndianWords)
{
	CBitSet set;
	set.resizeCleared(40);
	set.set(0, true);
	set.set(33, true);
	set.set(31, true);
	// Bits 0 and 31 share the first word; bit 33 is bit 1 of the second, hence 0x2.
	EXPECT_EQ(set.getWords(), (std::vector<uint32>{0x80000001u, 0x2u}));
	set.set(31, false);
	EXPECT_FALSE(set.get(31));
	EXPECT_TRUE(set.get(33));
	set.clearAll();
	EXPECT_EQ(set.getWords(), (std::vector<uint32>{0u, 0u}));
	EXPECT_EQ(set.size(), 40u);
}

TEST(BitSet, ResizeKeepsBitsAndFillsTheNewOnes)
{
	CBitSet set;
	set.resize(10, true);
	set.resize(20, false);
	for (sint32 i = 0; i < 20; ++i)
		EXPECT_EQ(set.get(i), i < 10) << i;
	set.resize(40, true);
	EXPECT_TRUE(set.get(39));
	EXPECT_FALSE(set.get(19));
	// Shrinking keeps the bits past the end in their word; growing again sets only the bits it adds.
	set.resizeCleared(10);
	for (sint32 i = 0; i < 10; ++i)
		set.set(i, true);
	set.resize(5, false);
	EXPECT_EQ(set.getWords(), (std::vector<uint32>{0x3FFu}));
	EXPECT_EQ(set.getLastWordMask(), 0x1Fu);
	set.resize(8, false);
	// Growing from 5 to 8 clears bits 5 to 7 only, so 0x3FF becomes 0x31F with stale bits 8 and 9
	// still set.
	EXPECT_EQ(set.getWords(), (std::vector<uint32>{0x31Fu}));
	// A copy is independent.
	CBitSet copy(set);
	copy.set(0, false);
	EXPECT_TRUE(set.get(0));
}

TEST(BitSet, OutOfRangeBitsAssertAndChangeNothing)
{
	CBitSet set;
	set.resizeCleared(8);
	set.clear();
	EXPECT_TRUE(set.getWords().empty());
	EXPECT_FALSE(set.get(0));
	set.resizeCleared(8);
	set.set(8, true);
	set.set(-1, true);
	// The three are get(0) on the emptied set, set(8) just past the end and set(-1).
	KVTEST::expectAssertions(3);
	EXPECT_EQ(set.getWords(), (std::vector<uint32>{0u}));
}
