// The refine of a live landscape of 400 patches of 16 x 16 tiles, bound 1:1 into one grid: a still camera re-tests
// only the faces due at once, a moving camera those whose distance ran out, both against the first refine that
// tests every face. The records come from the landscape's pools, so a steady frame allocates nothing.
#include "bench/allocation_count.h"
#include "tests/3d/landscape/tessellation_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{

using namespace KV3D;
using KVTEST::bindTo;
using KVTEST::CPatchPlan;
using KVTEST::CTestLandscape;

constexpr uint GridSide = 20;
constexpr float PatchSize = 64.f;

std::unique_ptr<CTestLandscape> buildGrid()
{
	auto t = std::make_unique<CTestLandscape>();
	std::vector<CPatchPlan> plans;
	for (uint j = 0; j < GridSide; ++j)
		for (uint i = 0; i < GridSide; ++i)
		{
			CPatchPlan plan{16, 16, CVector(float(i) * PatchSize, float(j) * PatchSize, 0.f), 4.f, {}};
			const uint16 id = uint16(i + j * GridSide);
			if (i > 0)
				plan.Binds[0] = bindTo(CPatchEdgeBind::SameSize, 1, {uint16(id - 1)}, {2});
			if (i + 1 < GridSide)
				plan.Binds[2] = bindTo(CPatchEdgeBind::SameSize, 1, {uint16(id + 1)}, {0});
			if (j + 1 < GridSide)
				plan.Binds[1] = bindTo(CPatchEdgeBind::SameSize, 1, {uint16(id + GridSide)}, {3});
			if (j > 0)
				plan.Binds[3] = bindTo(CPatchEdgeBind::SameSize, 1, {uint16(id - GridSide)}, {1});
			plans.push_back(plan);
		}
	t->addZone(1, plans);
	t->compileAndBind();
	return t;
}

double secondsOf(CTestLandscape &t, const CVector &eye)
{
	const auto start = std::chrono::steady_clock::now();
	t.refine(eye);
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LandscapeRefine(benchmark::State &state)
{
	const bool moving = state.range(0) != 0;
	KVTEST::publishTestGlobals(0.001f, 0, CVector(0.f, 0.f, 0.f));
	auto t = buildGrid();
	CVector eye(GridSide * PatchSize * 0.5f, GridSide * PatchSize * 0.5f, 5.f);
	const double first = secondsOf(*t, eye);
	// Settle: the first refines bring the faces due at every step back to their lists.
	for (int i = 0; i < 8; ++i)
		t->refine(eye);
	double total = 0.0;
	uint64 frames = 0;
	const auto allocationsBefore = benchAllocationCount();
	for (auto _ : state)
	{
		if (moving)
			eye += CVector(0.5f, 0.25f, 0.f);
		total += secondsOf(*t, eye);
		++frames;
	}
	const auto allocations = benchAllocationCount() - allocationsBefore;
	state.counters["first_refine_ms"] = first * 1e3;
	state.counters["refine_over_first"] = total / double(frames ? frames : 1) / first;
	state.counters["allocations_per_frame"] = double(allocations) / double(frames ? frames : 1);
	size_t leaves = 0;
	t->forEachLeaf([&](CTerrainFace *) { ++leaves; });
	state.counters["leaves"] = double(leaves);
}

} // namespace

// 0: a still camera (at most a hundredth of the first refine), 1: a camera moving half a unit a frame (a tenth).
BENCHMARK(BM_LandscapeRefine)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);
