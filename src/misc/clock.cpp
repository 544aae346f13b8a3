/*
 * Reads the performance counter and the millisecond timer, and turns ticks into seconds by the
 * system's frequency or, failing that, by one measured against the timer.
 */
#include "kiv/misc/clock.h"

#include "platform/windows/clock.h"

namespace KVMISC
{

namespace
{

// Measured once when the counter's frequency is unknown; written without a lock, once.
bool NotCalibrated = true;
uint64 CalibratedTicksPerSecond = 0;

void calibrate()
{
	const uint64 startMs = CClock::getMilliseconds();
	const uint64 startTicks = CClock::getPerformanceTicks();
	uint64 nowMs = startMs, nowTicks = startTicks;
	// Spins until more than 1000 ms have passed, so the divisor below is at least 1001.
	while (nowMs - startMs <= 1000)
	{
		nowMs = CClock::getMilliseconds();
		nowTicks = CClock::getPerformanceTicks();
	}
	// For example, 2,002,000 ticks over 1001 ms give 2,000,000 ticks per second.
	CalibratedTicksPerSecond = (nowTicks - startTicks) * 1000 / (nowMs - startMs);
	NotCalibrated = false;
}

} // namespace

uint64 CClock::getPerformanceTicks()
{
	LARGE_INTEGER count;
	if (!QueryPerformanceCounter(&count))
		return 0;
	return uint64(count.QuadPart);
}

uint64 CClock::getMilliseconds()
{
	return uint64(timeGetTime());
}

double CClock::ticksToSeconds(uint64 ticks)
{
	LARGE_INTEGER frequency;
	if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart != 0)
		return double(ticks) / double(frequency.QuadPart);
	if (NotCalibrated)
		calibrate();
	return double(ticks) / double(CalibratedTicksPerSecond);
}

} // namespace KVMISC
