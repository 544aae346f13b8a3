#include "kiv/misc/block_memory.h"
#include "kiv/misc/heap_memory.h"

#include "kiv/misc/debug.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <list>

using namespace KVMISC;

namespace
{

/// Counts live elements, so that a test sees the pool construct and destroy them.
struct CElement
{
	static inline int Alive = 0;
	CElement() { ++Alive; }
	~CElement() { --Alive; }
	uint64 Payload[3] = {1, 2, 3};
};

} // namespace

TEST(BlockPool, ConstructsOnAllocateAndDestroysOnFree)
{
	CBlockPool<CElement> pool(4);
	EXPECT_EQ(pool.getNumBlocks(), 0u);
	CElement *a = pool.allocate();
	EXPECT_EQ(CElement::Alive, 1);
	EXPECT_EQ(a->Payload[2], 3u);
	EXPECT_EQ(pool.getNumAllocatedElts(), 1);
	pool.free(a);
	pool.free(nullptr);
	EXPECT_EQ(CElement::Alive, 0);
	EXPECT_EQ(pool.getNumAllocatedElts(), 0);
}

TEST(BlockPool, ReusesTheLastFreedFirstAndGrowsByWholeBlocks)
{
	CBlockPool<uint64> pool(2);
	uint64 *a = pool.allocate();
	uint64 *b = pool.allocate();
	EXPECT_EQ(b, a + 1); // chained in address order
	EXPECT_EQ(pool.getNumBlocks(), 1u);
	pool.free(a);
	pool.free(b);
	EXPECT_EQ(pool.allocate(), b);
	EXPECT_EQ(pool.allocate(), a);
	uint64 *c = pool.allocate();
	EXPECT_EQ(pool.getNumBlocks(), 2u);
	for (uint64 *e : {a, b, c})
		pool.free(e);

	// One element per block: only freed elements are ever on the free list.
	CBlockPool<uint64> single(1);
	uint64 *elements[3];
	for (uint64 *&e : elements)
		e = single.allocate();
	EXPECT_EQ(single.getNumBlocks(), 3u);
	single.free(elements[1]);
	EXPECT_EQ(single.allocate(), elements[1]);
	EXPECT_EQ(single.getNumBlocks(), 3u);
	for (uint64 *e : elements)
		single.free(e);
	single.purge();
	EXPECT_EQ(single.getNumBlocks(), 0u);
}

TEST(BlockPool, KeepsElementsOfOddSizesAligned)
{
	struct CTwelve
	{
		float v[3];
	};
	CBlockPool<CTwelve> pool(5);
	std::vector<CTwelve *> out;
	for (int i = 0; i < 12; ++i)
		out.push_back(pool.allocate());
	for (CTwelve *p : out)
		EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(void *), 0u);
	for (CTwelve *p : out)
		pool.free(p);
}

TEST(BlockPool, ElementSizeRulesAndAssertions)
{
	CBlockPool<uint8> pool(8);
	EXPECT_EQ(pool.getElementSize(), sizeof(void *)); // room for the free-list link
	pool.setElementSize(2);
	EXPECT_EQ(pool.getElementSize(), sizeof(void *));
	pool.setElementSize(32);
	EXPECT_EQ(pool.getElementSize(), 32u);
	// A size between pointers is rounded up, so that every element can hold the aligned free-list link.
	pool.setElementSize(44);
	EXPECT_EQ(pool.getElementSize(), 48u);
	pool.setElementSize(32);

	const uint32 before = failedAssertionCount();
	uint8 *e = pool.allocate();
	pool.setElementSize(64); // a block exists
	EXPECT_EQ(failedAssertionCount() - before, 1u);
	// The report does not refuse the change: the blocks still to come take the new size.
	EXPECT_EQ(pool.getElementSize(), 64u);
	pool.free(e);
	pool.free(e); // nothing is out: refused, so the element is not linked twice
	EXPECT_EQ(failedAssertionCount() - before, 2u);
	EXPECT_EQ(pool.allocate(), e);
	EXPECT_NE(pool.allocate(), e);
	pool.purge(); // elements are still out
	EXPECT_EQ(failedAssertionCount() - before, 3u);
	EXPECT_EQ(pool.getNumBlocks(), 0u);
	KVTEST::expectAssertions(3);
}

TEST(BlockPool, ListsTakeTheirNodesFromASharedPool)
{
	CBlockPoolBase pool(16);
	{
		using TList = std::list<void *, CBlockPoolAllocator<void *>>;
		TList a{CBlockPoolAllocator<void *>(&pool)};
		TList b{CBlockPoolAllocator<void *>(&pool)};
		for (int i = 0; i < 5; ++i)
		{
			a.push_back(&a);
			b.push_front(&b);
		}
		EXPECT_EQ(pool.getNumAllocatedElts(), 10);
		EXPECT_EQ(pool.getNumBlocks(), 1u);
		a.clear();
		EXPECT_EQ(pool.getNumAllocatedElts(), 5);
	}
	EXPECT_EQ(pool.getNumAllocatedElts(), 0);
}

namespace
{

struct HeapFixture : ::testing::Test
{
	uint8 Range[256] = {};
	CHeapMemory Heap;
	uint32 offset(void *p) const { return uint32(static_cast<uint8 *>(p) - Range); }
	std::map<uint32, uint32> spaces() const
	{
		std::map<uint32, uint32> out;
		for (const auto &[ptr, size] : Heap.getEmptySpaces())
			out[uint32(ptr - Range)] = size;
		return out;
	}
};

} // namespace

TEST_F(HeapFixture, SizesAreRoundedToTheAlignment)
{
	Heap.initHeap(Range, 256, 16);
	EXPECT_EQ(Heap.allocate(0), nullptr);
	void *a = Heap.allocate(1);
	void *b = Heap.allocate(17);
	EXPECT_EQ(offset(a), 0u);
	EXPECT_EQ(offset(b), 16u);
	EXPECT_EQ(Heap.getAllocatedSize(), 48u);
	EXPECT_EQ(spaces(), (std::map<uint32, uint32>{{48, 208}}));
	EXPECT_EQ(Heap.allocate(209), nullptr);
}

TEST_F(HeapFixture, BestFitTakesTheSmallestSufficientSpace)
{
	// Free spaces of 64 bytes at 0 and of 32 at 96, with blocks between them.
	Heap.initHeap(Range, 160, 4);
	void *a = Heap.allocate(64);
	(void)Heap.allocate(32);
	void *c = Heap.allocate(32);
	(void)Heap.allocate(32);
	Heap.free(a);
	Heap.free(c);
	EXPECT_EQ(spaces(), (std::map<uint32, uint32>{{0, 64}, {96, 32}}));
	EXPECT_EQ(offset(Heap.allocate(20)), 96u);
	EXPECT_EQ(spaces(), (std::map<uint32, uint32>{{0, 64}, {116, 12}}));
}

TEST_F(HeapFixture, NeighboursMergeWhateverTheOrderOfRelease)
{
	Heap.initHeap(Range, 96, 4);
	void *blocks[3] = {Heap.allocate(32), Heap.allocate(32), Heap.allocate(32)};
	Heap.free(blocks[0]);
	Heap.free(blocks[2]);
	EXPECT_EQ(spaces().size(), 2u);
	Heap.free(blocks[1]);
	EXPECT_EQ(spaces(), (std::map<uint32, uint32>{{0, 96}}));
	EXPECT_EQ(Heap.getAllocatedSize(), 0u);
}

TEST_F(HeapFixture, FreeingAForeignAddressAssertsAndChangesNothing)
{
	Heap.initHeap(Range, 64, 4);
	void *a = Heap.allocate(16);
	Heap.free(Range + 4);
	Heap.free(nullptr);
	KVTEST::expectAssertions(1);
	EXPECT_EQ(Heap.getAllocatedSize(), 16u);
	Heap.free(a);
	EXPECT_EQ(spaces(), (std::map<uint32, uint32>{{0, 64}}));
}

TEST_F(HeapFixture, AmongEqualSpacesTheEarliestFreedFitsFirst)
{
	Heap.initHeap(Range, 128, 4);
	void *blocks[4] = {Heap.allocate(32), Heap.allocate(32), Heap.allocate(32), Heap.allocate(32)};
	Heap.free(blocks[2]);
	Heap.free(blocks[0]);
	// Both spaces hold 32 bytes: the one at 64 was freed first, whatever the lower address.
	EXPECT_EQ(offset(Heap.allocate(32)), 64u);
	EXPECT_EQ(offset(Heap.allocate(32)), 0u);
	EXPECT_EQ(Heap.allocate(4), nullptr);
	for (void *block : blocks)
		Heap.free(block);
	EXPECT_EQ(spaces(), (std::map<uint32, uint32>{{0, 128}}));
}
