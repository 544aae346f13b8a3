/// The clocks: a millisecond clock and a high-resolution counter, and the sleep of the calling thread.
#pragma once

#include "platform/windows/types.h"

/// Milliseconds since an arbitrary start, in 32 bits: it wraps after about 49.7 days.
DWORD timeGetTime();

/// The counter, in units of QueryPerformanceFrequency per second. Both answer TRUE.
BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);

/// Suspends the calling thread for at least that many milliseconds; 0 only gives up the rest of its time slice.
void Sleep(DWORD milliseconds);
