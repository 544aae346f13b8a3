#include "kiv/misc/task_manager.h"

#include "kiv/misc/common.h"

namespace KVMISC
{

namespace
{

/// How long the worker and the destructor wait between two looks.
constexpr uint32 PollMs = 10;

} // namespace

CTaskManager::CTaskManager()
{
	_Thread = std::make_unique<CWinThread>(this);
	_Thread->start();
}

CTaskManager::~CTaskManager()
{
	_ThreadRunning = false;
	while (!_ThreadRunning)
		sleepMs(PollMs);
	_Thread->wait();
}

void CTaskManager::addTask(IRunnable *task)
{
	CNamedMutexGuard guard(_TaskQueueMutex);
	_TaskQueue.push_back(task);
}

size_t CTaskManager::getNumWaitingTasks()
{
	CNamedMutexGuard guard(_TaskQueueMutex);
	return _TaskQueue.size();
}

void CTaskManager::run()
{
	while (_ThreadRunning)
	{
		IRunnable *task = nullptr;
		{
			CNamedMutexGuard guard(_TaskQueueMutex);
			if (!_TaskQueue.empty())
			{
				task = _TaskQueue.front();
				_TaskQueue.pop_front();
			}
		}
		if (task)
			task->run();
		else
			sleepMs(PollMs);
	}
	// Tells the destructor that the loop is left.
	_ThreadRunning = true;
}

} // namespace KVMISC
