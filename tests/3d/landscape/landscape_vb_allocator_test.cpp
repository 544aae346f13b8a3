/*
 * Checks how the landscape vertex buffer allocator hands out vertex ids, grows its storage, lays
 * out vertices and lets go of a driver. Each test attaches a recording driver with setDriver and
 * then allocates, because allocation is what brings the storage to its first size. Results are
 * read back from the allocator's own queries and from the hard buffers and current program that
 * the driver recorded. Deliberate misuse is accounted for by expectAssertions with an exact count.
 */
#include "kiv/3d/landscape/landscape_vb_allocator.h"

#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <set>

using namespace KV3D;

TEST(LandscapeVBAllocator, HandsOutTheLowestIdsFirstAndGrowsInLargeSteps)
{
	KVTEST::CRecordingDriver driver;
	CTerrainVBAllocator alloc(CTerrainVBAllocator::Far0);
	alloc.setDriver(&driver);
	EXPECT_EQ(alloc.allocateVertex(), 0u);
	EXPECT_EQ(alloc.getNumVerticesAllocated(), 4048u);
	EXPECT_TRUE(alloc.reallocationOccurs());
	// The flag stays set until cleared, so without this call the check after the loop could not
	// show that filling the first block causes no reallocation.
	alloc.clearReallocationFlag();
	// Uses up ids 1 to 4047, leaving the first block of 4048 exactly full.
	for (uint32 i = 1; i < 4048; ++i)
		ASSERT_EQ(alloc.allocateVertex(), i);
	EXPECT_FALSE(alloc.reallocationOccurs());
	// The 4049th vertex grows the buffer by 1024 and re-creates it.
	EXPECT_EQ(alloc.allocateVertex(), 4048u);
	EXPECT_EQ(alloc.getNumVerticesAllocated(), 5072u);
	EXPECT_TRUE(alloc.reallocationOccurs());
	ASSERT_TRUE(alloc.hasHardBuffer());
	EXPECT_EQ(driver.hardBuffers().back()->getNumVertices(), 5072u);

	// A freed id is the next one out.
	alloc.deleteVertex(17);
	EXPECT_EQ(alloc.allocateVertex(), 17u);
}

TEST(LandscapeVBAllocator, RefusesToFreeAnIdTwiceOrOneItNeverGave)
{
	KVTEST::CRecordingDriver driver;
	CTerrainVBAllocator alloc(CTerrainVBAllocator::Tile);
	alloc.setDriver(&driver);
	const uint32 a = alloc.allocateVertex();
	const uint32 b = alloc.allocateVertex();
	alloc.deleteVertex(a);
	alloc.deleteVertex(a);
	// Ids in the first block run from 0 to 4047, so 4048 is the first one out of range. With the
	// second free of a, that makes the two expected assertions.
	alloc.deleteVertex(4048);
	KVTEST::expectAssertions(2);
	// The double free did not put the id twice on the free list: two allocations give two ids.
	std::set<uint32> ids{alloc.allocateVertex(), alloc.allocateVertex()};
	// A duplicate on the free list would collapse the set to one element. Since b is still in use,
	// it must not come out again either.
	EXPECT_EQ(ids.size(), 2u);
	EXPECT_FALSE(ids.contains(b));
}

TEST(LandscapeVBAllocator, FallsBackToSoftwareAboveTheHardLimit)
{
	KVTEST::CRecordingDriver driver;
	CTerrainVBAllocator alloc(CTerrainVBAllocator::Far1);
	alloc.setDriver(&driver);
	// 4048 + 36 * 1024 = 40912 vertices: no hard buffer is asked for above 40000.
	while (alloc.getNumVerticesAllocated() <= 40000)
		(void)alloc.allocateVertex();
	// After 35 growth steps the capacity is 4048 + 35 * 1024 = 39888, still within the limit, so
	// the loop runs on until the 36th step crosses it.
	EXPECT_FALSE(alloc.hasHardBuffer());
	EXPECT_FALSE(alloc.isHardAllowed());
	EXPECT_EQ(alloc.getSoftwareBuffer().getNumVertices(), alloc.getNumVerticesAllocated());
	// Not even a driver that would take more is asked.
	KVTEST::CRecordingDriver other;
	// 100000 is well above the 40912 vertices held, so the refusal can only come from the
	// allocator's own limit.
	other.Caps.MaxHardVertices = 100000;
	alloc.setDriver(&other);
	EXPECT_FALSE(alloc.hasHardBuffer());
	EXPECT_TRUE(other.hardBuffers().empty());
	EXPECT_EQ(alloc.getSoftwareBuffer().getNumVertices(), alloc.getNumVerticesAllocated());
}

TEST(LandscapeVBAllocator, LaysOutEachLayerForTheVertexProgramOrTheFixedPipeline)
{
	// Offsets are in bytes from the start of the vertex. Position sits at 0, so a 0 in any other
	// column means the layout lacks that value. Far1 with a program, for example, has geom at 28,
	// delta at 36 and alpha at 48, and ends at 56.
	struct Expected
	{
		CTerrainVBAllocator::TType type;
		bool vertexPrograms;
		bool emulated;
		uint32 vertexSize;
		uint32 uv0, uv1, uv2, geom, delta, alpha, color;
		bool hasProgram;
	};
	// Values are packed in value order: Position, TexCoord0..5, PrimaryColor.
	const Expected cases[] = {
	    {CTerrainVBAllocator::Far0, true, false, 48, 12, 20, 0, 28, 36, 0, 0, true},
	    {CTerrainVBAllocator::Far1, true, false, 56, 12, 20, 0, 28, 36, 48, 0, true},
	    {CTerrainVBAllocator::Tile, true, false, 56, 12, 20, 48, 28, 36, 0, 0, true},
	    {CTerrainVBAllocator::Far0, false, false, 28, 12, 20, 0, 0, 0, 0, 0, false},
	    {CTerrainVBAllocator::Far1, false, false, 32, 12, 20, 0, 0, 0, 0, 28, false},
	    {CTerrainVBAllocator::Tile, false, false, 36, 12, 20, 28, 0, 0, 0, 0, false},
	    // Emulated programs run on the processor anyway: the fixed layout and no program.
	    {CTerrainVBAllocator::Far1, true, true, 32, 12, 20, 0, 0, 0, 0, 28, false},
	};
	for (const Expected &e : cases)
	{
		// The same offsets must hold for hard and software storage; only the place of the memory
		// differs.
		for (const bool hard : {true, false})
		{
			KVTEST::CRecordingDriver driver;
			driver.Caps.VertexPrograms = e.vertexPrograms;
			driver.Caps.EmulatedVertexPrograms = e.emulated;
			driver.Caps.VertexBufferHard = hard;
			CTerrainVBAllocator alloc(e.type);
			alloc.setDriver(&driver);
			(void)alloc.allocateVertex();
			EXPECT_EQ(alloc.hasVertexProgram(), e.hasProgram);
			EXPECT_EQ(alloc.hasHardBuffer(), hard);
			// The near info fills no alpha or color and the far info no uv2, so these zeros stand
			// in for the absent columns.
			uint32 size = 0, uv0 = 0, uv1 = 0, uv2 = 0, geom = 0, delta = 0, alpha = 0, color = 0;
			uint8 *base = nullptr, *pUv0 = nullptr;
			if (e.type == CTerrainVBAllocator::Tile)
			{
				CTerrainNearVBInfo info;
				alloc.lockBuffer(info);
				size = info.VertexSize, uv0 = info.TexCoordOff0, uv1 = info.TexCoordOff1, uv2 = info.TexCoordOff2;
				geom = info.GeomInfoOff, delta = info.DeltaPosOff, base = info.VertexPointer,
				pUv0 = info.TexCoordPointer0;
				// This is the capacity, not the number of ids in use: only one vertex was
				// allocated.
				EXPECT_EQ(info.NumVertices, 4048u);
			}
			else
			{
				CTerrainFarVBInfo info;
				alloc.lockBuffer(info);
				size = info.VertexSize, uv0 = info.TexCoordOff0, uv1 = info.TexCoordOff1, geom = info.GeomInfoOff;
				delta = info.DeltaPosOff, alpha = info.AlphaInfoOff, color = info.ColorOff, base = info.VertexPointer;
				pUv0 = info.TexCoordPointer0;
				EXPECT_EQ(info.ColorPointer != nullptr, e.color != 0);
			}
			EXPECT_TRUE(alloc.bufferLocked());
			const std::string where =
			    std::to_string(e.type) + (e.vertexPrograms ? " vp" : " fixed") + (hard ? " hard" : " soft");
			EXPECT_EQ(size, e.vertexSize) << where;
			EXPECT_EQ(uv0, e.uv0) << where;
			EXPECT_EQ(uv1, e.uv1) << where;
			EXPECT_EQ(uv2, e.uv2) << where;
			EXPECT_EQ(geom, e.geom) << where;
			EXPECT_EQ(delta, e.delta) << where;
			EXPECT_EQ(alpha, e.alpha) << where;
			EXPECT_EQ(color, e.color) << where;
			EXPECT_EQ(pUv0, base + e.uv0) << where;
			if (hard)
			{
				// Locking a hard buffer must expose the driver's memory itself, not a copy.
				EXPECT_EQ(base, driver.hardBuffers().back()->vertex(0)) << where;
			}
			alloc.unlockBuffer();

			// Activating puts the program and the buffer in place; the Tile's program 1 is the lightmap program.
			alloc.activate(0);
			EXPECT_EQ(driver.currentProgram(), e.hasProgram ? alloc.getVertexProgram(0) : nullptr) << where;
			if (e.type == CTerrainVBAllocator::Tile && e.hasProgram)
			{
				alloc.activate(1);
				EXPECT_EQ(driver.currentProgram(), alloc.getVertexProgram(1)) << where;
			}
		}
	}
}

TEST(LandscapeVBAllocator, ClearingForgetsTheDriverAndDropsItsBuffer)
{
	KVTEST::CRecordingDriver driver;
	CTerrainVBAllocator alloc(CTerrainVBAllocator::Far0);
	alloc.setDriver(&driver);
	(void)alloc.allocateVertex();
	// Without a hard buffer at this point, the checks after clear would pass without proving
	// anything.
	ASSERT_TRUE(alloc.hasHardBuffer());
	alloc.clear();
	EXPECT_FALSE(alloc.hasHardBuffer());
	EXPECT_EQ(alloc.getNumVerticesAllocated(), 0u);
	// The first allocation raised the flag and nothing here cleared it, so clear itself must reset
	// it.
	EXPECT_FALSE(alloc.reallocationOccurs());
	EXPECT_TRUE(driver.hardBuffers().empty());
	// Without a driver there is nothing to activate.
	alloc.activate(0);
	KVTEST::expectAssertions(1);
}
