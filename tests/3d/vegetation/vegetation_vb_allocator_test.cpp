/*
 * Checks the vertex allocator by handing out and freeing ids and watching the two buffers behind
 * them, a software copy and a hard mirror made by the bound driver. Each test sets the vertex type
 * and a hard maximum first; those that allocate then bind a recording driver, whose buffers and
 * counters show what reached it. Vertices are written in the software copy between lock and
 * unlock, and a flush carries one of them to the mirror. Past the hard maximum the mirror goes
 * away and the software copy carries on alone.
 */
#include "kiv/3d/vegetation/vegetation_vb_allocator.h"

#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace KVTEST
{
namespace
{

TEST(VegetationVBAllocator, DeclaresTheLitAndUnlitLayouts)
{
	// Value, lit offset, unlit offset (-1: absent).
	const struct
	{
		uint8 value;
		// The unlit offsets are not the lit ones less the 12 bytes of the normal: TexCoord0 moves
		// down by 8 and TexCoord2 by 4, so each layout needs its own column.
		int lit, unlit;
	} rows[] = {
	    {CVertexBuffer::Position, 0, 0},         {CVertexBuffer::Normal, 12, -1},
	    {CVertexBuffer::TexCoord0, 24, 16},      {CVertexBuffer::TexCoord1, 32, 24},
	    {CVertexBuffer::TexCoord2, 44, 40},      {CVertexBuffer::PrimaryColor, 56, 52},
	    {CVertexBuffer::SecondaryColor, 60, 56},
	};
	CVegetationVBAllocator lit, unlit;
	// The layout is readable straight after this call, with no driver bound and no vertex
	// allocated.
	lit.setType(CVegetationVBAllocator::Lit, 0);
	unlit.setType(CVegetationVBAllocator::Unlit, 0);
	for (const auto &row : rows)
	{
		EXPECT_EQ(lit.getSoftwareVertexBuffer().getValueOffset(row.value), row.lit) << int(row.value);
		// The format holds one bit per value, so presence is tested before an offset is asked for.
		const bool present = (unlit.getSoftwareVertexBuffer().getVertexFormat() & (1u << row.value)) != 0;
		EXPECT_EQ(present, row.unlit >= 0) << int(row.value);
		if (present)
		{
			EXPECT_EQ(unlit.getSoftwareVertexBuffer().getValueOffset(row.value), row.unlit) << int(row.value);
		}
	}
	// The last colour starts at 60 lit and 56 unlit, and its 4 bytes end the vertex.
	EXPECT_EQ(lit.getSoftwareVertexBuffer().getVertexSize(), 64);
	EXPECT_EQ(unlit.getSoftwareVertexBuffer().getVertexSize(), 60);
}

TEST(VegetationVBAllocator, GrowsByLargeStepsAndReusesFreedIds)
{
	CRecordingDriver driver;
	CVegetationVBAllocator allocator;
	// A maximum of 16000 is far above the 5072 vertices reached here, so no growth step is cut.
	allocator.setType(CVegetationVBAllocator::Unlit, 16000);
	allocator.bindDriver(&driver);
	EXPECT_EQ(allocator.allocVertex(), 0u);
	EXPECT_EQ(allocator.getNumVerticesAllocated(), 4048u);
	EXPECT_EQ(allocator.allocVertex(), 1u);
	EXPECT_EQ(allocator.usedVertexCount(), 2u);
	allocator.freeVertex(0);
	// A freed id is preferred to a fresh one: 0 comes back although 2 is next in line.
	EXPECT_EQ(allocator.allocVertex(), 0u);
	ASSERT_NE(allocator.getHardBuffer(), nullptr);
	EXPECT_EQ(allocator.getHardBuffer()->getNumVertices(), 4048u);
	// Ids 0 and 1 are in use, so the last pass takes id 4048, one more than the first block holds,
	// and forces the second growth.
	for (uint32 i = 2; i < 4049; ++i)
		EXPECT_EQ(allocator.allocVertex(), i);
	EXPECT_EQ(allocator.getNumVerticesAllocated(), 4048u + 1024u);
}

TEST(VegetationVBAllocator, RefusesToFreeAnIdTwiceOrOneItNeverGave)
{
	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	CRecordingDriver driver;
	CVegetationVBAllocator allocator;
	allocator.setType(CVegetationVBAllocator::Lit, 16000);
	allocator.bindDriver(&driver);
	const uint32 a = allocator.allocVertex();
	(void)allocator.allocVertex();
	allocator.freeVertex(a);
	allocator.freeVertex(a);
	// An id past the count is refused before its flag is read: there is no flag to read.
	allocator.freeVertex(allocator.getNumVerticesAllocated());
	allocator.freeVertex(allocator.getNumVerticesAllocated() + 100000);
	const std::string past = "\"vid<_NumVerticesAllocated\" \n";
	// The double free fails on the flag, the two ids out of range on the count, in the order of
	// the calls.
	EXPECT_EQ(asserts.texts(), (std::vector<std::string>{"\"!_VertexInfos[vid].Free\" \n", past, past}));
	expectAssertions(3);

	// Neither refusal reached the free list: the freed id comes back first, then a fresh one.
	EXPECT_EQ(allocator.usedVertexCount(), 1u);
	EXPECT_EQ(allocator.allocVertex(), a);
	// Had the second free listed the id again, this call would return it a second time and two
	// owners would share a vertex.
	EXPECT_EQ(allocator.allocVertex(), 2u);
}

TEST(VegetationVBAllocator, StopsAtTheHardMaximumThenKeepsToTheSoftwareBuffer)
{
	CRecordingDriver driver;
	CVegetationVBAllocator allocator;
	allocator.setType(CVegetationVBAllocator::Lit, 5000);
	allocator.bindDriver(&driver);
	allocator.lockBuffer();
	for (uint32 i = 0; i < 4049; ++i)
		(void)allocator.allocVertex();
	// The second growth is cut to end at the maximum.
	EXPECT_EQ(allocator.getNumVerticesAllocated(), 5000u);
	ASSERT_NE(allocator.getHardBuffer(), nullptr);
	EXPECT_EQ(allocator.getHardBuffer()->getNumVertices(), 5000u);
	// 4049 of the 5000 vertices are used, so 951 more fit exactly and 952 do not.
	EXPECT_FALSE(allocator.wouldExceedHardCapacity(951));
	EXPECT_TRUE(allocator.wouldExceedHardCapacity(952));

	// Written vertices reach the mirror only when flushed.
	uint8 *vertex = allocator.vertexPointer(7);
	std::memset(vertex, 0xAB, 64);
	allocator.flushVertex(7);
	const auto *hard = static_cast<CRecordingVertexBufferHard *>(allocator.getHardBuffer());
	EXPECT_EQ(hard->vertex(7)[0], 0xAB);
	EXPECT_EQ(hard->vertex(7)[63], 0xAB);
	// The neighbour is still zero, so the flush copied just the 64 bytes of vertex 7.
	EXPECT_EQ(hard->vertex(8)[0], 0);

	// These 952 allocations bring the count to 5001, one past the maximum: the capacity grows by a
	// full 1024 to 6024 and the mirror is dropped.
	for (uint32 i = 4049; i < 5001; ++i)
		(void)allocator.allocVertex();
	EXPECT_EQ(allocator.getNumVerticesAllocated(), 6024u);
	EXPECT_EQ(allocator.getHardBuffer(), nullptr);
	// The software copy kept everything, and flushing is now a no-op.
	EXPECT_EQ(allocator.getSoftwareVertexBuffer().getVertexData()[7 * 64], 0xAB);
	allocator.flushVertex(7);
	allocator.unlockBuffer();
	allocator.flushVertex(7);
	allocator.activate();
	// Without a mirror, activation goes through the driver's ordinary vertex buffer, which this
	// counter records.
	EXPECT_EQ(driver.ActivateVertexBufferCount, 1u);
}

TEST(VegetationVBAllocator, RebindingMakesTheMirrorOnceAndCopiesTheSoftwareVertices)
{
	CRecordingDriver first, second;
	CVegetationVBAllocator allocator;
	allocator.setType(CVegetationVBAllocator::Unlit, 16000);
	allocator.bindDriver(&first);
	allocator.lockBuffer();
	const uint32 id = allocator.allocVertex();
	std::memset(allocator.vertexPointer(id), 0x5C, 60);
	allocator.flushVertex(id);
	allocator.unlockBuffer();
	IVertexBufferHard *mirror = allocator.getHardBuffer();
	allocator.bindDriver(&first);
	// Binding the same driver again keeps the existing mirror instead of making another.
	EXPECT_EQ(allocator.getHardBuffer(), mirror);
	EXPECT_EQ(first.hardBuffers().size(), 1u);

	allocator.bindDriver(&second);
	ASSERT_EQ(second.hardBuffers().size(), 1u);
	EXPECT_EQ(allocator.getHardBuffer(), second.hardBuffers()[0].get());
	// No flush follows the second bind, so the last byte of the 60 can only have come from the
	// copy made while binding.
	EXPECT_EQ(second.hardBuffers()[0]->vertex(id)[59], 0x5C);
	allocator.activate();
	// With a mirror present, activation leaves the software buffer's counter untouched on both
	// drivers.
	EXPECT_EQ(first.ActivateVertexBufferCount + second.ActivateVertexBufferCount, 0u);
	allocator.reset();
	// The id was never freed: reset alone brings the count back to zero.
	EXPECT_EQ(allocator.usedVertexCount(), 0u);
}

} // namespace
} // namespace KVTEST
