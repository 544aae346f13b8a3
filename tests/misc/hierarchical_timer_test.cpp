/*
 * Drives CHierarchicalTimer through scope guards and checks the call tree they leave in the
 * class's static members. While benching is on, a guard makes a node under the current one or
 * finds it again, and on leaving books the visit and returns to the node above, so guards must
 * nest as scopes do. A node stands for a timer under one particular caller, which lets a single
 * timer own several nodes. Since the tree and its settings are global, the tests that turn
 * benching on do so through CBenching and put back the settings they change.
 */
#include "recording_displayer.h"

#include "kiv/misc/hierarchical_timer.h"

#include <gtest/gtest.h>

using namespace KVMISC;

namespace
{

// Turns benching on for one test, from a clean tree, and puts everything back.
class CBenching
{
public:
	// Must be declared before the guards of a test, so that it is destroyed after them and no
	// guard leaves a node that is already deleted.
	CBenching()
	{
		clearTree();
		CHierarchicalTimer::BenchingOn = true;
	}
	~CBenching()
	{
		CHierarchicalTimer::BenchingOn = false;
		clearTree();
	}

private:
	// The root is a static object and is emptied, not deleted; the current pointers go back to it
	// because they could refer to a deleted node. The timers' own Parent and Children are left
	// alone, so each test uses timers of its own.
	static void clearTree()
	{
		for (CTimerNode *child : CHierarchicalTimer::RootNode.Children)
			delete child;
		CHierarchicalTimer::RootNode.Children.clear();
		CHierarchicalTimer::CurrentNode = &CHierarchicalTimer::RootNode;
		CHierarchicalTimer::CurrentTimer = &CHierarchicalTimer::RootTimer;
	}
};

// Volatile obliges the compiler to perform each read and write, so the loop is not optimised away.
volatile int Sink = 0;
void work()
{
	for (int i = 0; i < 1000; ++i)
		Sink = Sink + i;
}

} // namespace

TEST(HierarchicalTimer, DoesNothingWhileBenchingIsOff)
{
	ASSERT_FALSE(CHierarchicalTimer::BenchingOn);
	static CHierarchicalTimer timer("KV3D_Test_Off");
	{
		CHierarchicalTimerGuard guard(timer, true);
		work();
	}
	EXPECT_TRUE(CHierarchicalTimer::RootNode.Children.empty());
	EXPECT_EQ(timer.Parent, nullptr);
	EXPECT_EQ(CHierarchicalTimer::CurrentNode, &CHierarchicalTimer::RootNode);
}

TEST(HierarchicalTimer, OneTimerUnderTwoCallersGetsTwoNodes)
{
	CBenching benching;
	// Static, because timers hold pointers to one another that clearTree does not remove; a local
	// timer would leave them dangling.
	static CHierarchicalTimer first("KV3D_Test_First"), second("KV3D_Test_Second"), shared("KV3D_Test_Shared");
	// The third pass must find the first node again: two roots come out, not three, and the first
	// has two visits.
	for (CHierarchicalTimer *caller : {&first, &second, &first})
	{
		CHierarchicalTimerGuard outer(*caller);
		CHierarchicalTimerGuard inner(shared);
		work();
	}
	const auto &roots = CHierarchicalTimer::RootNode.Children;
	ASSERT_EQ(roots.size(), 2u);
	EXPECT_EQ(roots[0]->Owner, &first);
	EXPECT_EQ(roots[1]->Owner, &second);
	EXPECT_EQ(roots[0]->NumVisits, 2u);
	for (CTimerNode *root : roots)
	{
		ASSERT_EQ(root->Children.size(), 1u);
		EXPECT_EQ(root->Children[0]->Owner, &shared);
		EXPECT_EQ(root->Children[0]->Parent, root);
		// The sons' sum may pass the caller's own total by the overhead booked for them; one tick
		// more is allowed.
		EXPECT_LE(root->SonsTotalTime, root->TotalTime + root->SonsOverhead + 1);
	}
	EXPECT_EQ(roots[0]->Children[0]->NumVisits, 2u);
	// The timer keeps the parent of its first entry.
	EXPECT_EQ(shared.Parent, &first);
	EXPECT_EQ(first.Children, std::vector<CHierarchicalTimer *>{&shared});
	EXPECT_EQ(first.Parent, &CHierarchicalTimer::RootTimer);
	EXPECT_EQ(CHierarchicalTimer::CurrentNode, &CHierarchicalTimer::RootNode);
	EXPECT_EQ(CHierarchicalTimer::CurrentTimer, &CHierarchicalTimer::RootTimer);
}

TEST(HierarchicalTimer, TheRootTimerMakesNoNode)
{
	CBenching benching;
	CHierarchicalTimer::RootTimer.findOrAddNode();
	EXPECT_TRUE(CHierarchicalTimer::RootNode.Children.empty());
}

TEST(HierarchicalTimer, AVisitShorterThanTheOverheadCountsAsNothing)
{
	CBenching benching;
	const uint64 savedOverhead = CHierarchicalTimer::ClockOverheadTicks;
	// An overhead of 2^60 ticks exceeds any visit made here, so a plain unsigned subtraction would
	// wrap to a huge time; the result has to stop at zero.
	CHierarchicalTimer::ClockOverheadTicks = uint64(1) << 60;
	static CHierarchicalTimer timer("KV3D_Test_Short");
	{
		CHierarchicalTimerGuard guard(timer);
		work();
	}
	CHierarchicalTimer::ClockOverheadTicks = savedOverhead;
	const CTimerNode *node = CHierarchicalTimer::RootNode.Children.at(0);
	EXPECT_EQ(node->TotalTime, 0u);
	EXPECT_EQ(node->MaxTime, 0u);
	EXPECT_EQ(node->MinTime, 0u);
}

TEST(HierarchicalTimer, KeepsSamplesInMilliseconds)
{
	CBenching benching;
	CHierarchicalTimer::KeepSamples = true;
	const double savedScale = CHierarchicalTimer::MillisecondsPerTick;
	// Halving is exact in binary, so the samples add up to the scaled total: visits of 10, 12 and
	// 14 ticks give 5 + 6 + 7 = 18, which is 36 * 0.5.
	CHierarchicalTimer::MillisecondsPerTick = 0.5;
	static CHierarchicalTimer timer("KV3D_Test_Samples");
	for (int i = 0; i < 3; ++i)
	{
		CHierarchicalTimerGuard guard(timer);
		work();
	}
	CHierarchicalTimer::KeepSamples = false;
	// The scale is put back before the samples are read, so they must have been converted as each
	// visit ended.
	CHierarchicalTimer::MillisecondsPerTick = savedScale;
	const CTimerNode *node = CHierarchicalTimer::RootNode.Children.at(0);
	ASSERT_EQ(node->Samples.size(), 3u);
	double total = 0;
	for (double sample : node->Samples)
		total += sample;
	EXPECT_DOUBLE_EQ(total, double(node->TotalTime) * 0.5);
	EXPECT_LE(node->MinTime, node->MaxTime);
}

TEST(HierarchicalTimer, ADisplayedVisitWritesItsTimeAndNumberOnInfoLog)
{
	CBenching benching;
	KVTEST::CRecordingDisplayer &info = KVTEST::linesShown(KVMISC::InfoLog);
	const double savedScale = CHierarchicalTimer::MillisecondsPerTick;
	// With a scale of zero any duration prints as 0.000ms, which makes the text the same on each
	// run.
	CHierarchicalTimer::MillisecondsPerTick = 0;
	static CHierarchicalTimer timer("KV3D_Test_Shown");
	testing::internal::CaptureStdout();
	for (bool shown : {true, false, true})
	{
		CHierarchicalTimerGuard guard(timer, shown);
		work();
	}
	testing::internal::GetCapturedStdout();
	CHierarchicalTimer::MillisecondsPerTick = savedScale;
	// The second visit is not shown but still counts, so the number goes from 1 to 3.
	EXPECT_EQ(info.texts(), (std::vector<std::string>{"TIMER> KV3D_Test_Shown 0.000ms loop number 1\n",
	                                                  "TIMER> KV3D_Test_Shown 0.000ms loop number 3\n"}));
}
