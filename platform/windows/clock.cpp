#include "platform/windows/clock.h"

#include <ctime>

namespace
{

// The monotonic clock never steps back when the wall clock is set.
std::int64_t monotonicNanoseconds()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

constexpr LONGLONG NanosecondsPerSecond = 1000000000;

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
