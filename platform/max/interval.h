/// Host time: an integer count of ticks, 4800 to the second, and intervals of it. The frame rate is a scene
/// setting; ticks per frame follow from it.
#pragma once

#include <climits>

using TimeValue = int;

constexpr TimeValue TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = INT_MIN;
constexpr TimeValue TIME_PosInfinity = INT_MAX;

/// Frames per second of the scene; 30 until set.
int GetFrameRate();
/// Sets the frame rate (1 to 4800); ticks per frame become 4800 / rate, rounded down.
void SetFrameRate(int rate);
int GetTicksPerFrame();
void SetTicksPerFrame(int ticks);
inline double TicksToSec(TimeValue t)
{
	return double(t) / TIME_TICKSPERSEC;
}
inline TimeValue SecToTicks(double seconds)
{
	return TimeValue(seconds * TIME_TICKSPERSEC);
}

/// A closed range of time [start, end]. Forever is (-infinity, +infinity); never is empty, with both ends at
/// -infinity.
class Interval
{
public:
	/// Never.
	Interval() = default;
	Interval(TimeValue start, TimeValue end) : _Start(start), _End(end) {}

	void Set(TimeValue start, TimeValue end) { _Start = start, _End = end; }
	void SetStart(TimeValue t) { _Start = t; }
	void SetEnd(TimeValue t) { _End = t; }
	void SetInfinite() { _Start = TIME_NegInfinity, _End = TIME_PosInfinity; }
	void SetEmpty() { _Start = _End = TIME_NegInfinity; }
	void SetInstant(TimeValue t) { _Start = _End = t; }
	TimeValue Start() const { return _Start; }
	TimeValue End() const { return _End; }
	/// The length in ticks, 0 for an instant; 0 when empty.
	TimeValue Duration() const { return Empty() ? 0 : _End - _Start + 1; }
	bool Empty() const { return _Start == TIME_NegInfinity && _End == TIME_NegInfinity; }
	bool IsInfinite() const { return _Start == TIME_NegInfinity && _End == TIME_PosInfinity; }
	bool InInterval(TimeValue t) const { return !Empty() && t >= _Start && t <= _End; }
	bool InInterval(const Interval &i) const { return InInterval(i._Start) && InInterval(i._End); }
	bool operator==(const Interval &i) const { return _Start == i._Start && _End == i._End; }
	bool operator!=(const Interval &i) const { return !(*this == i); }
	/// Intersection; disjoint intervals give never.
	Interval operator&(const Interval &i) const;
	Interval &operator&=(const Interval &i) { return *this = *this & i; }
	/// Grows to include t (or i).
	Interval &operator+=(TimeValue t);
	Interval &operator+=(const Interval &i);

private:
	TimeValue _Start = TIME_NegInfinity;
	TimeValue _End = TIME_NegInfinity;
};

inline const Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline const Interval NEVER(TIME_NegInfinity, TIME_NegInfinity);
