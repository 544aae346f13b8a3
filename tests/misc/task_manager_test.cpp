#include "kiv/misc/common.h"
#include "kiv/misc/task_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace KVMISC;

namespace
{

/// Appends its number to a shared list when run, and can hold the worker until released.
struct CNumberTask : IRunnable
{
	CNumberTask(std::vector<int> &done, std::mutex &lock, int number) : Done(done), Lock(lock), Number(number) {}
	void run() override
	{
		while (Hold)
			sleepMs(1);
		std::lock_guard guard(Lock);
		Done.push_back(Number);
	}
	std::vector<int> &Done;
	std::mutex &Lock;
	int Number;
	std::atomic<bool> Hold{false};
};

} // namespace

TEST(TaskManager, RunsTasksInTheirOrderOnItsWorkerAndStopsWhenDestroyed)
{
	std::vector<int> done;
	std::mutex lock;
	CNumberTask first(done, lock, 1), second(done, lock, 2), third(done, lock, 3);
	first.Hold = true;
	{
		CTaskManager manager;
		manager.addTask(&first);
		manager.addTask(&second);
		manager.addTask(&third);
		// The worker holds on the first task: the two others wait in the queue.
		for (int i = 0; i < 5000 && manager.getNumWaitingTasks() != 2; ++i)
			sleepMs(1);
		EXPECT_EQ(manager.getNumWaitingTasks(), 2u);
		first.Hold = false;
		for (int i = 0; i < 5000 && manager.getNumWaitingTasks() != 0; ++i)
			sleepMs(1);
		// Every task is taken; the destructor waits for the one under way.
	}
	EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
}

TEST(TaskManager, ADestroyedManagerWaitsForTheTaskUnderWay)
{
	std::vector<int> done;
	std::mutex lock;
	CNumberTask blocker(done, lock, 1), queued(done, lock, 2);
	blocker.Hold = true;
	auto manager = std::make_unique<CTaskManager>();
	manager->addTask(&blocker);
	manager->addTask(&queued);
	for (int i = 0; i < 5000 && manager->getNumWaitingTasks() != 1; ++i)
		sleepMs(1);
	blocker.Hold = false;
	manager.reset();
	std::lock_guard guard(lock);
	// The task under way ends; the one behind it may or may not have been taken before the stop.
	ASSERT_FALSE(done.empty());
	EXPECT_EQ(done.front(), 1);
}
