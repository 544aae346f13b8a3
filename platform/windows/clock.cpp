#include "platform/windows/clock.h"

#include <ctime>
#include <sched.h>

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

void Sleep(DWORD milliseconds)
{
	if (milliseconds == 0)
	{
		sched_yield();
		return;
	}
	timespec wait{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
	while (nanosleep(&wait, &wait) != 0)
	{
		// Interrupted by a signal: sleep what is left.
	}
}
