// The cost of the reporting points that sit on hot paths: a profiling guard while benching is off (the state of
// the system), and a debug line, which only the memory ring keeps.
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_TimerGuardWhileBenchingIsOff(benchmark::State &state)
{
	static KVMISC::CHierarchicalTimer timer("KV3D_Bench_Guard");
	for (auto _ : state)
	{
		KVMISC::CHierarchicalTimerGuard guard(timer);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_TimerGuardWhileBenchingIsOff);

void BM_DebugLineIntoTheMemoryRing(benchmark::State &state)
{
	KVMISC::createDebugLoggers();
	int i = 0;
	for (auto _ : state)
		kvdebug("frame %d", ++i);
}
BENCHMARK(BM_DebugLineIntoTheMemoryRing);

void BM_HoldingAssertion(benchmark::State &state)
{
	int value = 0;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(value);
		kvassert(value >= 0);
	}
}
BENCHMARK(BM_HoldingAssertion);

} // namespace
