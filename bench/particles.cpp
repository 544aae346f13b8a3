// Rows for the particle located's step. A located of 60,000 elements is stepped by its system at 60 steps a second,
// once with parametric motion (the closed form that gravity gives its targets) and once integrated; each stands
// beside a plain loop over flat arrays doing the same arithmetic (the move, the ageing, and for the parametric row
// the closed form). The located's row should stay within three times its plain loop, and count no allocation. The
// forces' row steps the same fountain under gravity and fluid friction, beside a plain loop that adds both to the
// speeds before the move.
#include "bench/allocation_count.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/3d/particle/ps_located.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace KV3D;

namespace
{

constexpr uint32 NumElements = 60000;
constexpr float StepTime = 1.f / 60.f;

struct CFountain
{
	explicit CFountain(bool parametric, bool forces = false)
	{
		System = new CParticleSystem;
		Hold = System;
		Located = new CPSLocated;
		System->attach(Located);
		Located->setCapacity(NumElements);
		for (uint32 i = 0; i < NumElements; ++i)
		{
			const float f = float(i) / float(NumElements);
			Located->createElement(CVector(f, 0.f, 1.f), CVector(1.f - f, f, 10.f), nullptr, 0);
		}
		if (forces)
		{
			// The forces' owner holds one element: one gravity and one friction instance.
			Emitters = new CPSLocated;
			System->attach(Emitters);
			Emitters->createElement(CVector::Null, CVector::Null, nullptr, 0);
			auto *gravity = new CPSGravity(9.8f);
			auto *friction = new CPSFluidFriction(0.5f);
			Emitters->bind(gravity);
			Emitters->bind(friction);
			gravity->addTarget(Located);
			friction->addTarget(Located);
		}
		if (parametric)
			Located->startParametricMotion();
	}

	CParticleSystem *System = nullptr;
	CCountedPtr<CParticleSystem> Hold;
	CPSLocated *Located = nullptr;
	CPSLocated *Emitters = nullptr;
};

void locatedStep(benchmark::State &state, bool parametric, bool forces = false)
{
	CFountain fountain(parametric, forces);
	const uint64 before = benchAllocationCount();
	uint64 steps = 0;
	for (auto _ : state)
	{
		fountain.System->step(SystemPassAnim, StepTime);
		benchmark::DoNotOptimize(fountain.Located->getPositions().data());
		++steps;
	}
	state.counters["allocations_per_step"] = double(benchAllocationCount() - before) / double(steps ? steps : 1);
	state.SetItemsProcessed(int64_t(steps) * NumElements);
}

void BM_ParticleLocatedStepParametric(benchmark::State &state)
{
	locatedStep(state, true);
}
BENCHMARK(BM_ParticleLocatedStepParametric)->Unit(benchmark::kMicrosecond);

void BM_ParticleLocatedStepIntegrated(benchmark::State &state)
{
	locatedStep(state, false);
}
BENCHMARK(BM_ParticleLocatedStepIntegrated)->Unit(benchmark::kMicrosecond);

void BM_ParticleForcesStep(benchmark::State &state)
{
	locatedStep(state, false, true);
}
BENCHMARK(BM_ParticleForcesStep)->Unit(benchmark::kMicrosecond);

/// Gravity and friction over flat arrays, then the move and the ageing.
void BM_ParticlePlainLoopForces(benchmark::State &state)
{
	std::vector<CVector> positions(NumElements), speeds(NumElements);
	std::vector<float> ages(NumElements, 0.f), invMasses(NumElements, 1.f);
	for (uint32 i = 0; i < NumElements; ++i)
	{
		const float f = float(i) / float(NumElements);
		positions[i] = CVector(f, 0.f, 1.f);
		speeds[i] = CVector(1.f - f, f, 10.f);
	}
	const CVector pull(0.f, 0.f, -9.8f * StepTime);
	const float friction = 0.5f * StepTime;
	for (auto _ : state)
	{
		for (uint32 i = 0; i < NumElements; ++i)
			speeds[i] += pull;
		for (uint32 i = 0; i < NumElements; ++i)
			speeds[i] -= speeds[i] * (invMasses[i] * friction);
		for (uint32 i = 0; i < NumElements; ++i)
			ages[i] += StepTime;
		for (uint32 i = 0; i < NumElements; ++i)
			positions[i] += StepTime * speeds[i];
		benchmark::DoNotOptimize(positions.data());
		benchmark::DoNotOptimize(ages.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * NumElements);
}
BENCHMARK(BM_ParticlePlainLoopForces)->Unit(benchmark::kMicrosecond);

/// The same work over flat arrays: move, age, and with the closed form, place each element from its start state.
void plainLoop(benchmark::State &state, bool parametric)
{
	struct CStart
	{
		CVector Pos, Speed;
		float Date;
	};
	std::vector<CVector> positions(NumElements), speeds(NumElements);
	std::vector<float> ages(NumElements, 0.f);
	std::vector<CStart> starts(NumElements);
	for (uint32 i = 0; i < NumElements; ++i)
	{
		const float f = float(i) / float(NumElements);
		positions[i] = CVector(f, 0.f, 1.f);
		speeds[i] = CVector(1.f - f, f, 10.f);
		starts[i] = {positions[i], speeds[i], 0.f};
	}
	float date = 0.f;
	for (auto _ : state)
	{
		for (uint32 i = 0; i < NumElements; ++i)
			ages[i] += StepTime;
		for (uint32 i = 0; i < NumElements; ++i)
			positions[i] += StepTime * speeds[i];
		date += StepTime;
		if (parametric)
		{
			for (uint32 i = 0; i < NumElements; ++i)
				positions[i] = starts[i].Pos + (date - starts[i].Date) * starts[i].Speed;
		}
		benchmark::DoNotOptimize(positions.data());
		benchmark::DoNotOptimize(ages.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * NumElements);
}

void BM_ParticlePlainLoopParametric(benchmark::State &state)
{
	plainLoop(state, true);
}
BENCHMARK(BM_ParticlePlainLoopParametric)->Unit(benchmark::kMicrosecond);

void BM_ParticlePlainLoopIntegrated(benchmark::State &state)
{
	plainLoop(state, false);
}
BENCHMARK(BM_ParticlePlainLoopIntegrated)->Unit(benchmark::kMicrosecond);

} // namespace
