#include "platform/windows/clock.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <ctime>

namespace
{

// Set while a CClockHold lives; HeldNanoseconds is then the time both clocks read.
std::atomic<bool> Held = false;
std::atomic<std::int64_t> HeldNanoseconds = 0;

// The monotonic clock never steps back when the wall clock is set.
std::int64_t realNanoseconds()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

constexpr LONGLONG NanosecondsPerSecond = 1000000000;

std::int64_t monotonicNanoseconds()
{
	return Held.load() ? HeldNanoseconds.load() : realNanoseconds();
}

} // namespace

DWORD timeGetTime()
{
	return DWORD(monotonicNanoseconds() / 1000000);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER *count)
{
	if (!count)
		return FALSE;
	count->QuadPart = monotonicNanoseconds();
	return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency)
{
	if (!frequency)
		return FALSE;
	frequency->QuadPart = NanosecondsPerSecond;
	return TRUE;
}

// Sleep lives with the threads: a thread that is terminated wakes from it.

namespace KVWIN
{

CClockHold::CClockHold() : CClockHold((realNanoseconds() / NanosecondsPerSecond + 1) * NanosecondsPerSecond) {}

CClockHold::CClockHold(std::int64_t startNanoseconds)
{
	assert(!Held.load());
	HeldNanoseconds = startNanoseconds;
	Held = true;
}

CClockHold::~CClockHold()
{
	Held = false;
}

void CClockHold::advanceNanoseconds(std::int64_t nanoseconds)
{
	assert(nanoseconds >= 0);
	HeldNanoseconds += nanoseconds;
}

void CClockHold::advanceSeconds(double seconds)
{
	advanceNanoseconds(std::llround(seconds * double(NanosecondsPerSecond)));
}

std::int64_t CClockHold::nanoseconds() const
{
	return HeldNanoseconds.load();
}

} // namespace KVWIN
