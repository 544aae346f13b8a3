/*
 * Checks a heap that hands out ranges of vertices from one shared buffer, each named by the index
 * of its first vertex. One test takes a heap through its whole life, from init through allocate,
 * free, lock and activate to release, once with a driver that offers hard vertex buffers and once
 * without. The other checks that a heap without a successful init gives out neither ranges nor
 * memory.
 */
#include "kiv/3d/driver/vertex_buffer_heap.h"

#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KV3D;

namespace
{

// Position, normal and one set of coordinates: 32 bytes a vertex.
constexpr uint32 Format = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;

} // namespace

TEST(VertexBufferHeap, HandsOutRangesAsFirstVertexIndices)
{
	for (bool hard : {false, true})
	{
		KVTEST::CRecordingDriver driver;
		driver.Caps.VertexBufferHard = hard;
		CVertexBufferHeap heap;
		ASSERT_TRUE(heap.init(&driver, Format, 100));
		EXPECT_EQ(heap.isHardMode(), hard);
		EXPECT_EQ(heap.getVertexSize(), 32u);

		uint32 first = 99, second = 99, third = 99;
		ASSERT_TRUE(heap.allocate(20, first));
		ASSERT_TRUE(heap.allocate(30, second));
		// Either order of placement is accepted: with the first range at 0 the second must start
		// at 20, otherwise the second must start at 0.
		EXPECT_EQ(second, first == 0 ? 20u : 0u) << "two ranges side by side";
		const uint32 low = std::min(first, second);
		EXPECT_EQ(low, 0u);

		// 50 vertices are left: 51 do not fit, and the index is left alone.
		EXPECT_FALSE(heap.allocate(51, third));
		EXPECT_EQ(third, 99u);
		heap.free(second);
		ASSERT_TRUE(heap.allocate(30, third));
		EXPECT_EQ(third, second);

		// A range 20 vertices in starts 640 bytes after the start.
		uint8 *start = heap.lock(0);
		heap.unlock();
		uint8 *at = heap.lock(20);
		EXPECT_EQ(at, start + 640);
		const float x = 7.5f;
		std::memcpy(at, &x, sizeof(x));
		heap.unlock();

		heap.activate();
		if (hard)
		{
			ASSERT_EQ(driver.hardBuffers().size(), 1u);
			const auto &buffer = *driver.hardBuffers()[0];
			EXPECT_EQ(buffer.getNumVertices(), 100u);
			EXPECT_EQ(buffer.getVertexSize(), 32u);
			float read = 0;
			// The float written through lock(20) must turn up at vertex 20 of the buffer the
			// driver holds.
			std::memcpy(&read, buffer.vertex(20), sizeof(read));
			EXPECT_EQ(read, 7.5f);
		}
		else
		{
			EXPECT_TRUE(driver.hardBuffers().empty());
			EXPECT_EQ(driver.ActivateVertexBufferCount, 1u);
		}
		heap.release();
		EXPECT_TRUE(driver.hardBuffers().empty());
		EXPECT_FALSE(heap.enabled());
	}
}

TEST(VertexBufferHeap, ADisabledHeapRefusesEverything)
{
	CVertexBufferHeap heap;
	uint32 index = 5;
	EXPECT_FALSE(heap.allocate(1, index));
	EXPECT_EQ(heap.lock(0), nullptr);
	// Refused calls must leave the caller's 5 as it was.
	EXPECT_EQ(index, 5u);
	KVTEST::CRecordingDriver driver;
	EXPECT_FALSE(heap.init(&driver, 0, 10));
	EXPECT_FALSE(heap.enabled());
	KVTEST::expectAssertions(2);
}
