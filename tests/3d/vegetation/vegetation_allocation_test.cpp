// A warm frame of the vegetation (lighting refresh, draw, blended layers) allocates nothing: every list it fills keeps
// its room from the frame before.
#include "kiv/3d/vegetation/vegetable_blend_layer_model.h"
#include "kiv/3d/vegetation/vegetation_manager.h"

#include "tests/3d/scene/scene_fixture.h"
#include "tests/3d/vegetation/vegetation_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<long> allocations{0};

} // namespace

// The program's own operator new counts; it takes its memory from malloc, so free is its match. Every form that
// the libraries may call is replaced, so that no block is taken by one allocator and given back to another.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{

void *countedAllocation(std::size_t size) noexcept
{
	++allocations;
	return std::malloc(size ? size : 1);
}

} // namespace

void *operator new(std::size_t size)
{
	if (void *p = countedAllocation(size))
		return p;
	throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
	if (void *p = countedAllocation(size))
		return p;
	throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
	return countedAllocation(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
	return countedAllocation(size);
}

void operator delete(void *p) noexcept
{
	std::free(p);
}

void operator delete[](void *p) noexcept
{
	std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
	std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
	std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
	std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
	std::free(p);
}

namespace KVTEST
{
namespace
{

/// Draws nothing and keeps no record of the calls that a frame repeats, so that only the vegetation's own
/// allocations count.
class CSilentDriver : public CRecordingDriver
{
public:
	bool setupMaterial(CMaterial &material) override
	{
		material.clearTouchedFlags();
		return true;
	}
	void setModelMatrix(const CMatrix &) override {}
	void setConstantMatrix(uint, uint, uint) override {}
	bool activeVertexProgram(CVertexProgram *) override { return true; }
	bool activateVertexBuffer(CVertexBuffer &) override { return true; }
	bool activateVertexBuffer(CVertexBuffer &, uint32, uint32) override { return true; }
	void activateVertexBufferHard(IVertexBufferHard *) override {}
	bool renderSimpleTriangles(const uint32 *, uint32 numTriangles) override
	{
		Triangles += numTriangles;
		return true;
	}
	void readPrimitiveCounters(CPrimitiveCounters &counters) override { counters.NTriangles = Triangles; }

	uint32 Triangles = 0;
};

using VegetationAllocation = SceneFixture;

TEST_F(VegetationAllocation, AWarmFrameAllocatesNothing)
{
	CSilentDriver driver;
	CVegetationManager manager(16000, 16000, 2, 20.f);
	manager.bindDriver(&driver);
	manager.createBlendLayerModels(&Scene);
	manager.lockAllocators();
	const auto lit = makeShape({.Lit = true, .TwoSided = true, .Precomputed = true});
	const auto blended = makeShape({.TwoSided = true, .Alpha = true});
	CVegetationClipBlock *clipBlock = manager.newClipBlock();
	CVegetationSortBlock *sortBlock = manager.newSortBlock(clipBlock, CVector(0.f, 5.f, 0.f), 1.f);
	CVegetationGroup *group = manager.newGroup(sortBlock);
	CVegetationGroupReserve reserve;
	manager.countGroupInstances(reserve, *lit, AboveSurface, 4);
	manager.countGroupInstances(reserve, *blended, AboveSurface, 4);
	manager.allocateGroupArrays(group, reserve);
	const CRGBAFloat white(1.f, 1.f, 1.f, 1.f);
	for (uint i = 0; i < 4; ++i)
	{
		CMatrix m;
		m.setTranslation(CVector(float(i), 5.f, 0.f));
		manager.appendInstance(group, lit.get(), m, white, white, 0.f, 0.f, 1.f, 10.f, AboveSurface, {});
		manager.appendInstance(group, blended.get(), m, white, white, 0.f, 0.f, 1.f, 10.f, AboveSurface, {});
	}
	sortBlock->rebuildOrder(manager);
	CVegetationManagerProbe::lightingRate(manager) = 0.5f;
	manager.unlockAllocators();

	long during = 0;
	for (uint frame = 0; frame < 4; ++frame)
	{
		const long before = allocations.load();
		manager.lockAllocators();
		manager.setLightingClock(double(frame));
		manager.refreshLighting();
		manager.unlockAllocators();
		manager.setWindClock(double(frame) * 0.3);
		manager.resetRenderedFaceCount();
		manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, &driver);
		manager.getBlendLayerModel(0, false)->render(&driver);
		if (frame > 0)
			during += allocations.load() - before;
		EXPECT_EQ(manager.getRenderedFaceCount(), 8u) << frame;
	}
	EXPECT_EQ(during, 0);

	manager.freeGroup(group);
	manager.freeSortBlock(sortBlock);
	manager.freeClipBlock(clipBlock);
}

} // namespace
} // namespace KVTEST
