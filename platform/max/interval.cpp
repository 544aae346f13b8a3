/*
 * Holds the global frame rate and its tick length, each setter deriving the other value, and does
 * the interval arithmetic in which empty needs its own branch.
 */
#include "platform/max/interval.h"

#include <algorithm>

namespace
{
int FrameRate = 30;
int TicksPerFrame = TIME_TICKSPERSEC / 30;
} // namespace

int GetFrameRate()
{
	return FrameRate;
}

void SetFrameRate(int rate)
{
	FrameRate = std::clamp(rate, 1, int(TIME_TICKSPERSEC));
	// Rounds down: a rate of 7 gives 685 ticks.
	TicksPerFrame = TIME_TICKSPERSEC / FrameRate;
}

int GetTicksPerFrame()
{
	return TicksPerFrame;
}

void SetTicksPerFrame(int ticks)
{
	TicksPerFrame = std::clamp(ticks, 1, int(TIME_TICKSPERSEC));
	FrameRate = TIME_TICKSPERSEC / TicksPerFrame;
}

Interval Interval::operator&(const Interval &i) const
{
	if (Empty() || i.Empty())
		return Interval();
	const TimeValue start = std::max(_Start, i._Start), end = std::min(_End, i._End);
	// Ends are inclusive, so 0 to 10 and 10 to 20 meet in the instant 10.
	return start <= end ? Interval(start, end) : Interval();
}

Interval &Interval::operator+=(TimeValue t)
{
	// Without this branch the start would stay at minus infinity.
	if (Empty())
		SetInstant(t);
	else
		_Start = std::min(_Start, t), _End = std::max(_End, t);
	return *this;
}

Interval &Interval::operator+=(const Interval &i)
{
	if (i.Empty())
		return *this;
	if (Empty())
		return *this = i;
	_Start = std::min(_Start, i._Start);
	_End = std::max(_End, i._End);
	return *this;
}
