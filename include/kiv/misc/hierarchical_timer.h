/// Profiling of named sections of code, nested as they are called. Each section is a static CHierarchicalTimer;
/// entering and leaving it (through CHierarchicalTimerGuard) updates a tree of nodes that mirrors the real call
/// nesting, so one timer reached from two callers gets two nodes. Everything hangs on BenchingOn, which nothing in
/// the system sets: then a profiling point costs one test on entry and one on exit. The tree and the current
/// pointers are unguarded: profiling assumes one thread.
#pragma once

#include "kiv/misc/types.h"

#include <vector>

namespace KVMISC
{

/// A stopwatch on the processor's time-stamp counter.
class CCycleClock
{
public:
	void start();
	void stop();
	/// Asserts that a stopped visit took some ticks.
	uint64 getNumTicks() const;

private:
	uint64 _StartTick = 0;
	uint64 _NumTicks = 0;
};

class CHierarchicalTimer;

/// One place of a timer in the call tree; owns its children.
class CTimerNode
{
public:
	CTimerNode() = default;
	CTimerNode(CTimerNode *parent, CHierarchicalTimer *owner) : Parent(parent), Owner(owner) {}
	~CTimerNode();
	CTimerNode(const CTimerNode &) = delete;
	CTimerNode &operator=(const CTimerNode &) = delete;

	CTimerNode *Parent = nullptr;
	std::vector<CTimerNode *> Children;
	CHierarchicalTimer *Owner = nullptr;
	uint64 TotalTime = 0;
	uint64 LastSonsTotalTime = 0;
	uint64 SonsTotalTime = 0;
	/// Milliseconds per visit, kept only while KeepSamples is on.
	std::vector<double> Samples;
	uint64 MinTime = ~uint64(0);
	uint64 MaxTime = 0;
	uint64 NumVisits = 0;
	uint64 SonsOverhead = 0;
	CCycleClock Clock;
};

class CHierarchicalTimer
{
public:
	/// The name is not copied: it is a literal of the caller.
	explicit CHierarchicalTimer(const char *name, bool isRoot = false) : Name(name), IsRoot(isRoot) {}

	/// While benching is off, entering and leaving cost one test each.
	void enter()
	{
		if (BenchingOn)
			enterBenching();
	}
	/// With displayAfter, writes the visit's time on InfoLog.
	void leave(bool displayAfter = false)
	{
		if (BenchingOn)
			leaveBenching(displayAfter);
	}
	void findOrAddNode();

	const char *Name;
	/// The timer that was current at the first entry; it never changes afterwards.
	CHierarchicalTimer *Parent = nullptr;
	std::vector<CHierarchicalTimer *> Children;
	bool IsRoot;

	/// Process-wide state of the profiler.
	static CTimerNode RootNode;
	static CHierarchicalTimer RootTimer;
	static CTimerNode *CurrentNode;
	static CHierarchicalTimer *CurrentTimer;
	static CCycleClock OverheadClock;
	static bool BenchingOn;
	/// The cost of reading the clock, taken twice from every visit; calibrate before benching.
	static uint64 ClockOverheadTicks;
	static double MillisecondsPerTick;
	static bool KeepSamples;

private:
	void enterBenching();
	void leaveBenching(bool displayAfter);
};

/// Enters the timer for the life of a scope.
class CHierarchicalTimerGuard
{
public:
	explicit CHierarchicalTimerGuard(CHierarchicalTimer &timer, bool displayAfter = false)
	    : _Timer(timer), _DisplayAfter(displayAfter)
	{
		_Timer.enter();
	}
	~CHierarchicalTimerGuard() { _Timer.leave(_DisplayAfter); }
	CHierarchicalTimerGuard(const CHierarchicalTimerGuard &) = delete;
	CHierarchicalTimerGuard &operator=(const CHierarchicalTimerGuard &) = delete;

private:
	CHierarchicalTimer &_Timer;
	bool _DisplayAfter;
};

} // namespace KVMISC
