/*
 * Checks the size, block and destructor handling of CPodArray. Resizing keeps the leading
 * elements, a size of zero frees the block, and a failed reallocation leaves an empty array.
 */
#include "kiv/misc/pod_array.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KVMISC;

TEST(PodArray, ResizeKeepsTheElementsAndFreesAtZero)
{
	CPodArray<uint32> a;
	EXPECT_EQ(a.getPtr(), nullptr);
	a.resize(3);
	for (uint32 i = 0; i < 3; ++i)
		a[i] = 10 + i;
	const uint32 *block = a.getPtr();
	a.resize(3); // same count: the block is not touched
	EXPECT_EQ(a.getPtr(), block);
	a.resize(5);
	EXPECT_EQ(a.size(), 5u);
	EXPECT_EQ(a[0], 10u);
	EXPECT_EQ(a[2], 12u);
	a.resize(2);
	EXPECT_EQ(a[1], 11u);
	a.resize(0);
	EXPECT_EQ(a.getPtr(), nullptr);
	EXPECT_TRUE(a.empty());
}

TEST(PodArray, CopiesAndRangeCopies)
{
	CPodArray<uint32> a(4);
	const uint32 src[] = {7, 8};
	for (uint32 &v : a)
		v = 0;
	// Fills the half-open range 1 to 3 from the start of src: elements 1 and 2 become 7 and 8.
	a.copy(1, 3, src);
	CPodArray<uint32> b(a);
	EXPECT_NE(b.getPtr(), a.getPtr());
	EXPECT_EQ(std::vector<uint32>(b.begin(), b.end()), (std::vector<uint32>{0, 7, 8, 0}));

	// A range past the end asserts and copies nothing.
	a.copy(3, 5, src);
	KVTEST::expectAssertions(1);
	EXPECT_EQ(a[3], 0u);
}

namespace
{
struct CCounted
{
	static inline int Destroyed = 0;
	~CCounted() { ++Destroyed; }
	int Value;
};
} // namespace

TEST(PodArray, ClearAndDestroyRangeRunDestructors)
{
	CPodArray<CCounted> a(5);
	// Reset after construction, so that only the calls below are counted.
	CCounted::Destroyed = 0;
	a.destroyRange(1, 3);
	EXPECT_EQ(CCounted::Destroyed, 2);
	a.destroyRange(3, 3);
	EXPECT_EQ(CCounted::Destroyed, 2);
	// clear runs the destructor on all five elements, the two already destroyed included: 2 + 5 =
	// 7.
	a.clear();
	EXPECT_EQ(CCounted::Destroyed, 7);
	EXPECT_EQ(a.size(), 0u);
	CCounted::Destroyed = 0;
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under AddressSanitizer, whose allocator by default aborts on such a request instead of
// returning null.
TEST(PodArray, FailedReallocationEmptiesTheArrayAndThrows)
{
	struct CHuge
	{
		uint8 Bytes[1 << 20];
	};
	CPodArray<CHuge> a(1);
	try
	{
		a.resize(0xFFFFFFFFu); // 4 PiB
		ADD_FAILURE();
	}
	catch (const EReallocationFailed &e)
	{
		EXPECT_STREQ(e.what(), "Can't reallocate memory");
	}
	EXPECT_EQ(a.size(), 0u);
	EXPECT_EQ(a.getPtr(), nullptr);
}
#endif
