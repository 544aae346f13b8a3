/// Runs tasks one after the other on a worker thread of its own, started by the constructor. Tasks are taken in
/// the order they were added; the caller keeps them alive until they have run.
///
/// Stopping is a handshake through one flag: the destructor clears it, the worker sees it between two tasks, sets
/// it again as it leaves, and the destructor, polling every 10 ms, then lets the thread go.
#pragma once

#include "kiv/misc/mutex.h"
#include "kiv/misc/thread.h"

#include <atomic>
#include <list>
#include <memory>

namespace KVMISC
{

class CTaskManager : public IRunnable
{
public:
	/// Starts the worker.
	CTaskManager();
	/// Waits for the task under way, then stops the worker; tasks still queued are not run.
	~CTaskManager() override;
	CTaskManager(const CTaskManager &) = delete;
	CTaskManager &operator=(const CTaskManager &) = delete;

	/// Queues a task for the worker.
	void addTask(IRunnable *task);
	/// Tasks queued and not yet taken by the worker.
	[[nodiscard]] size_t getNumWaitingTasks();

	/// The worker's loop.
	void run() override;

private:
	CNamedMutex _TaskQueueMutex{std::string()};
	std::list<IRunnable *> _TaskQueue;
	std::atomic<bool> _ThreadRunning{true};
	std::unique_ptr<CWinThread> _Thread;
};

} // namespace KVMISC
