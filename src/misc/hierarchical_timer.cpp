/*
 * Times nested sections of code and gathers the results in a tree, with a separate node for each
 * timer under each calling node. Entering a timer moves the shared current node down to a child
 * and leaving moves it back up, so calls must pair up in strict nesting order. The timers' own
 * bookkeeping is clocked too and taken out of the enclosing section's time. The shared state has
 * no lock.
 */
#include "kiv/misc/hierarchical_timer.h"

#include "kiv/misc/clock.h"
#include "kiv/misc/debug.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace KVMISC
{

namespace
{

uint64 readCounter()
{
#if defined(__x86_64__) || defined(__i386__)
	return __rdtsc();
#else
	return CClock::getPerformanceTicks();
#endif
}

} // namespace

CTimerNode CHierarchicalTimer::RootNode;
CHierarchicalTimer CHierarchicalTimer::RootTimer("root", true);
CTimerNode *CHierarchicalTimer::CurrentNode = &CHierarchicalTimer::RootNode;
CHierarchicalTimer *CHierarchicalTimer::CurrentTimer = &CHierarchicalTimer::RootTimer;
CCycleClock CHierarchicalTimer::OverheadClock;
bool CHierarchicalTimer::BenchingOn = false;
uint64 CHierarchicalTimer::ClockOverheadTicks = 0;
// While this is 0, displayed times and samples come out as 0 ms.
double CHierarchicalTimer::MillisecondsPerTick = 0;
bool CHierarchicalTimer::KeepSamples = false;

void CCycleClock::start()
{
	_StartTick = readCounter();
}

void CCycleClock::stop()
{
	_NumTicks = readCounter() - _StartTick;
}

uint64 CCycleClock::getNumTicks() const
{
	kvassertAs(_NumTicks != 0, "_NumTicks != 0");
	return _NumTicks;
}

CTimerNode::~CTimerNode()
{
	for (CTimerNode *child : Children)
		delete child;
}

void CHierarchicalTimer::findOrAddNode()
{
	if (IsRoot)
		return;
	for (CTimerNode *child : CurrentNode->Children)
	{
		if (child->Owner == this)
		{
			CurrentNode = child;
			return;
		}
	}
	auto *node = new CTimerNode(CurrentNode, this);
	CurrentNode->Children.push_back(node);
	CurrentNode = node;
}

void CHierarchicalTimer::enterBenching()
{
	OverheadClock.start();
	findOrAddNode();
	CTimerNode *node = CurrentNode;
	++node->NumVisits;
	// Reset at each visit, unlike SonsTotalTime, which keeps growing across visits.
	node->SonsOverhead = 0;
	if (!Parent && this != CurrentTimer)
	{
		Parent = CurrentTimer;
		Parent->Children.push_back(this);
	}
	CurrentTimer = this;
	OverheadClock.stop();
	// This node's clock has not started yet, but the parent's is running, so the bookkeeping is
	// charged to the parent.
	if (node->Parent)
		node->Parent->SonsOverhead += OverheadClock.getNumTicks();
	node->Clock.start();
}

void CHierarchicalTimer::leaveBenching(bool displayAfter)
{
	CTimerNode *node = CurrentNode;
	node->Clock.stop();
	OverheadClock.start();
	// With 1000 ticks measured, 200 of child bookkeeping and a clock overhead of 30, the visit
	// counts 1000 - 200 - 60 = 740. Child run time stays included.
	sint64 elapsed = sint64(node->Clock.getNumTicks()) - sint64(node->SonsOverhead) - 2 * sint64(ClockOverheadTicks);
	// A visit shorter than what is taken out of it counts as nothing, not as a huge unsigned time.
	const uint64 visit = elapsed > 0 ? uint64(elapsed) : 0;
	node->TotalTime += visit;
	if (visit < node->MinTime)
		node->MinTime = visit;
	if (visit > node->MaxTime)
		node->MaxTime = visit;
	node->LastSonsTotalTime = node->SonsTotalTime;
	if (displayAfter)
		kvinfo("TIMER> %s %.3fms loop number %d", Name, double(visit) * MillisecondsPerTick, int(node->NumVisits));
	if (KeepSamples)
		node->Samples.push_back(double(visit) * MillisecondsPerTick);
	if (Parent)
		CurrentTimer = Parent;
	OverheadClock.stop();
	if (node->Parent)
	{
		// The node without a parent stays current, so the tree position never becomes null here.
		CurrentNode = node->Parent;
		CurrentNode->SonsTotalTime += visit;
		CurrentNode->SonsOverhead += OverheadClock.getNumTicks();
	}
}

} // namespace KVMISC
