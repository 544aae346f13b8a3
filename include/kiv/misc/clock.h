/// The clocks of the engine: a millisecond clock and the high-resolution performance counter.
#pragma once

#include "kiv/misc/types.h"

namespace KVMISC
{

class CClock
{
public:
	/// The performance counter; 0 when it cannot be read.
	static uint64 getPerformanceTicks();
	/// The system's 32-bit millisecond clock, zero-extended: it wraps after about 49.7 days.
	static uint64 getMilliseconds();
	/// Counter ticks as seconds. Without a known counter frequency the rate is measured once, over a second,
	/// against the millisecond clock.
	static double ticksToSeconds(uint64 ticks);
};

} // namespace KVMISC
