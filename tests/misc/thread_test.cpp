/*
 * Runs real threads through CWinThread and checks what the object reports before, during and after
 * its task. Tasks report back through atomics, so the test can wait for them and compare results.
 * An endless task serves where the thread must still be running.
 */
#include "tests/support/assertion_check.h"

#include "kiv/misc/common.h"
#include "kiv/misc/thread.h"

#include "platform/windows/thread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace KVMISC;

namespace
{

class CCountingTask : public IRunnable
{
public:
	std::atomic<int> Runs{0};
	std::atomic<uint32> RanOn{0};
	void run() override
	{
		RanOn = GetCurrentThreadId();
		++Runs;
	}
};

class CEndlessTask : public IRunnable
{
public:
	std::atomic<bool> Started{false};
	void run() override
	{
		Started = true;
		for (;;)
			sleepMs(1);
	}
};

} // namespace

TEST(Thread, RunsItsTaskOnANewThread)
{
	CCountingTask task;
	CWinThread thread(&task);
	EXPECT_EQ(thread.getRunnable(), &task);
	thread.start();
	thread.wait();
	EXPECT_EQ(task.Runs, 1);
	EXPECT_EQ(task.RanOn, thread.getThreadId());
	EXPECT_NE(task.RanOn, GetCurrentThreadId());
	// Waiting again returns at once.
	thread.wait();
}

TEST(Thread, WithoutAThreadAffinityIsOneAndCannotBeSet)
{
	CCountingTask task;
	CWinThread thread(&task);
	EXPECT_EQ(thread.getAffinityMask(), 1u);
	EXPECT_FALSE(thread.setAffinityMask(1));
	EXPECT_EQ(task.Runs, 0);
}

TEST(Thread, AffinityOfARunningThreadIsReadWithoutChangingIt)
{
	CEndlessTask task;
	CWinThread thread(&task);
	thread.start();
	// Start returns without waiting for the task, so the test waits until the thread is certainly
	// running.
	while (!task.Started)
		sleepMs(1);
	const uint64 process = IProcess::getCurrentProcess()->getAffinityMask();
	ASSERT_NE(process, 0u);
	EXPECT_EQ(thread.getAffinityMask(), process);
	// Keeps only the lowest set bit: 1100 gives 0100. The result lies within the process mask, as
	// Windows requires of a thread's mask.
	const uint64 lowest = process & (~process + 1);
	EXPECT_TRUE(thread.setAffinityMask(lowest));
	EXPECT_EQ(thread.getAffinityMask(), lowest);
	// A second read would differ if the first had left another mask behind.
	EXPECT_EQ(thread.getAffinityMask(), lowest);
	// Deleting a thread object that still runs ends the thread.
}

TEST(Thread, TerminateEndsARunningTask)
{
	CEndlessTask task;
	CWinThread thread(&task);
	thread.start();
	while (!task.Started)
		sleepMs(1);
	thread.terminate();
	// After termination the object answers like one never started.
	EXPECT_EQ(thread.getAffinityMask(), 1u);
	thread.wait();
}

TEST(Thread, TheLoadingThreadIsDescribedAndKnowsItsUser)
{
	EXPECT_EQ(MainThread.getRunnable(), nullptr);
	EXPECT_NE(MainThread.getThreadId(), 0u);
	EXPECT_FALSE(MainThread.userName().empty());
	EXPECT_EQ(IProcess::getCurrentProcess(), &CurrentProcess);
	EXPECT_NE(CurrentProcess.getAffinityMask(), 0u);
}
