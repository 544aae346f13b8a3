/// The clocks: a millisecond clock and a high-resolution counter, and the sleep of the calling thread.
#pragma once

#include "platform/windows/types.h"

#include <cstdint>

/// Milliseconds since an arbitrary start, in 32 bits: it wraps after about 49.7 days.
DWORD timeGetTime();

/// The counter, in units of QueryPerformanceFrequency per second. Both answer TRUE.
BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);

/// Suspends the calling thread for at least that many milliseconds; 0 only gives up the rest of its time slice.
void Sleep(DWORD milliseconds);

namespace KVWIN
{

/// Holds both clocks still for a test: while a hold lives, timeGetTime and QueryPerformanceCounter read the held time
/// (the millisecond clock its whole milliseconds), which moves only by advance. The real clock returns when the hold
/// goes out of scope, and may then be behind the held time. One hold at a time.
class CClockHold
{
public:
	/// Freezes the clocks at the monotonic time of now rounded up to a whole second, so that steps of binary
	/// fractions of a second give exact differences.
	CClockHold();
	/// Freezes them at that monotonic time.
	explicit CClockHold(std::int64_t startNanoseconds);
	~CClockHold();
	CClockHold(const CClockHold &) = delete;
	CClockHold &operator=(const CClockHold &) = delete;

	/// Moves the held time on by that many nanoseconds.
	void advanceNanoseconds(std::int64_t nanoseconds);
	/// Moves it on by that many seconds, rounded to the nanosecond.
	void advanceSeconds(double seconds);
	[[nodiscard]] std::int64_t nanoseconds() const;
};

} // namespace KVWIN
