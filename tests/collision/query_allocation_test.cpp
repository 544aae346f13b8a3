// Locates and sweeps run in the world's workspace, whose lists keep their capacity: once warm, they allocate nothing.
#include "kiv/collision/global_retriever.h"
#include "world_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

namespace
{

std::atomic<long> allocations{0};

} // namespace

// The program's own operator new counts; it takes its memory from malloc, so free is its match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size)
{
	++allocations;
	if (void *p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
	std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
	std::free(p);
}

using namespace KVCOLL;

TEST(CollisionQueries, AWarmLocateOrSweepAllocatesNothing)
{
	KVTEST::CTestWorld w;
	w.add(KVTEST::roomWithIslandAndDoor());
	w.add(KVTEST::shiftedRoom(6, 6, 0, -6, {{44, 45}}));
	CGlobalRetriever &world = w.place();
	std::mt19937 random(7);
	std::uniform_real_distribution<float> x(0.3f, 5.7f), y(-5.7f, 5.7f), step(-3.f, 3.f);
	std::vector<std::pair<CVector, CVector>> moves(200);
	for (auto &[from, delta] : moves)
		from = CVector(x(random), y(random), 0), delta = CVector(step(random), step(random), 0);

	const auto run = [&]
	{
		for (const auto &[from, delta] : moves)
		{
			const CGlobalPosition start = world.locatePosition(from);
			world.testMovingCylinder(start, delta, 0.2f, world.getWorkspace());
		}
	};
	run();
	const long before = allocations.load();
	run();
	EXPECT_EQ(allocations.load() - before, 0);
	// The count sees what allocates.
	auto probe = std::make_unique<std::vector<CCollisionContact>>(4);
	EXPECT_EQ(allocations.load() - before, 2);
}
