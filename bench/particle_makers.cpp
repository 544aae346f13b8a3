// Rows for the attribute makers: a located of 60,000 mortal elements, spread over their lives, filled by a float
// blender over the age, a colour gradient into quad corners, a float memory through the operator that multiplies it by
// a blender, and a spinner with a LOD step. Beside them, a plain loop that blends the same ages. Fills count no
// allocation.
#include "bench/allocation_count.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_attrib_makers.h"
#include "kiv/3d/particle/ps_located.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace KV3D;

namespace
{

// Every row passes fillRow a lambda that runs one maker, or a plain loop, and fillRow owns the
// located, the destination array, the timing loop and the counters. The located is never stepped,
// so each pass of a row reads the same ages and writes over the same destination.
constexpr uint32 NumElements = 60000;

// Hold shares ownership of the system and keeps it alive as long as the struct, while System and
// Located are plain pointers for access.
struct CAgedLocated
{
	CAgedLocated()
	{
		System = new CParticleSystem;
		Hold = System;
		Located = new CPSLocated;
		System->attach(Located);
		Located->setCapacity(NumElements);
		Located->setLastForever(false);
		for (uint32 i = 0; i < NumElements; ++i)
			Located->createElement(CVector(float(i), 0.f, 0.f), CVector(0.f, 0.f, 1.f), nullptr, 0);
		// Ages climb evenly from 0 and stop just short of 1: element 30,000 gets 0.5 and the last
		// one 59,999 / 60,000.
		for (uint32 i = 0; i < NumElements; ++i)
			Located->getAges()[i] = float(i) / float(NumElements);
	}

	CParticleSystem *System = nullptr;
	CCountedPtr<CParticleSystem> Hold;
	CPSLocated *Located = nullptr;
};

// T is the attribute's type and copies the number of values written for each element, so fill must
// write no more than NumElements * copies values from the pointer it receives.
template <class T, class TFill>
void fillRow(benchmark::State &state, uint32 copies, TFill fill)
{
	CAgedLocated loc;
	std::vector<T> dest(size_t(NumElements) * copies);
	// Read after the located and the destination are built, so that their allocations stay out of
	// the count.
	const uint64 before = benchAllocationCount();
	uint64 fills = 0;
	for (auto _ : state)
	{
		fill(loc.Located, dest.data());
		benchmark::DoNotOptimize(dest.data());
		++fills;
	}
	// With no fills the divisor becomes 1, which avoids dividing by zero.
	state.counters["allocations_per_fill"] = double(benchAllocationCount() - before) / double(fills ? fills : 1);
	state.SetItemsProcessed(int64_t(fills) * NumElements);
}

void BM_ParticleMakerFloatBlenderFill(benchmark::State &state)
{
	CPSFloatBlender blender(0.1f, 1.f);
	fillRow<float>(state, 1,
	               [&](CPSLocated *loc, float *dest)
	               { blender.fill(loc, 0, dest, sizeof(float), NumElements, false, 0x10000); });
}
BENCHMARK(BM_ParticleMakerFloatBlenderFill)->Unit(benchmark::kMicrosecond);

void BM_ParticleMakerPlainBlendLoop(benchmark::State &state)
{
	fillRow<float>(state, 1,
	               [](CPSLocated *loc, float *dest)
	               {
		               const float *ages = loc->getAges().data();
		               // Blends between the same ends as the blender row, 0.1 and 1, in double
		               // before narrowing to float: an age of 0.25 gives 0.75 * 0.1 + 0.25 * 1 =
		               // 0.325.
		               for (uint32 i = 0; i < NumElements; ++i)
			               dest[i] = float((1.0 - double(ages[i])) * 0.1 + double(ages[i]) * 1.0);
	               });
}
BENCHMARK(BM_ParticleMakerPlainBlendLoop)->Unit(benchmark::kMicrosecond);

void BM_ParticleMakerColorGradientFill4(benchmark::State &state)
{
	CPSColorGradient gradient;
	// Four colours for each element make a destination of 240,000.
	fillRow<CRGBA>(state, 4,
	               [&](CPSLocated *loc, CRGBA *dest)
	               { gradient.fill4(loc, 0, dest, sizeof(CRGBA), NumElements, 0x10000); });
}
BENCHMARK(BM_ParticleMakerColorGradientFill4)->Unit(benchmark::kMicrosecond);

void BM_ParticleMakerBinOpOfMemoryFill(benchmark::State &state)
{
	CPSFloatBinOp op;
	op.setOperator(OpMultiply);
	auto *memory = new CPSFloatMemory;
	op.setArg(0, memory);
	op.setArg(1, new CPSFloatBlender(0.f, 2.f));
	// The memory is sized by hand here, to the element count that the fill asks for.
	memory->onResize(NumElements, NumElements);
	fillRow<float>(state, 1,
	               [&](CPSLocated *loc, float *dest)
	               { op.fill(loc, 0, dest, sizeof(float), NumElements, false, 0x10000); });
}
BENCHMARK(BM_ParticleMakerBinOpOfMemoryFill)->Unit(benchmark::kMicrosecond);

void BM_ParticleMakerSpinnerLodStepFill(benchmark::State &state)
{
	CPSBasisSpinner spinner(3.f);
	// The step is twice that of the other rows and the count is halved to match, so 30,000 bases
	// span the 60,000 elements.
	fillRow<CPlaneBasis>(state, 1,
	                     [&](CPSLocated *loc, CPlaneBasis *dest)
	                     { spinner.fill(loc, 0, dest, sizeof(CPlaneBasis), NumElements / 2, false, 0x20000); });
}
BENCHMARK(BM_ParticleMakerSpinnerLodStepFill)->Unit(benchmark::kMicrosecond);

} // namespace
