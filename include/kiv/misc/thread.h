/// Threads and the process. A CWinThread either describes a thread that already runs (the one that loaded the
/// library: MainThread) or starts a new one for a task object. Thread objects are not guarded: start, wait and
/// terminate are called by their owner.
#pragma once

#include "kiv/misc/exception.h"
#include "kiv/misc/types.h"

#include <string>

namespace KVMISC
{

/// The task of a thread: run is its body.
class IRunnable
{
public:
	virtual void run() = 0;
	virtual ~IRunnable() = default;
};

class IThread
{
public:
	virtual ~IThread() = default;
	virtual void start() = 0;
	virtual void terminate() = 0;
	virtual void wait() = 0;
	virtual IRunnable *getRunnable() = 0;
	virtual bool setAffinityMask(uint64 mask) = 0;
	virtual uint64 getAffinityMask() = 0;
	virtual std::string userName() = 0;
};

/// Thrown when a thread cannot be created.
class EThread : public Exception
{
public:
	explicit EThread(const char *message) : Exception(std::string(message)) {}
};

class CWinThread : public IThread
{
public:
	/// A thread object for the runnable, not started yet.
	explicit CWinThread(IRunnable *runnable);
	/// Describes a thread that already runs, and stores itself in the thread-local slot for the calling thread.
	CWinThread(void *threadHandle, uint32 threadId);
	/// A started thread that still runs is terminated.
	~CWinThread() override;
	CWinThread(const CWinThread &) = delete;
	CWinThread &operator=(const CWinThread &) = delete;

	/// Throws EThread when the thread cannot be created.
	void start() override;
	void terminate() override;
	/// Waits for the thread to end; returns at once when none is attached.
	void wait() override;
	IRunnable *getRunnable() override { return _Runnable; }
	/// Only the low 32 bits of the mask are used; false without a thread.
	bool setAffinityMask(uint64 mask) override;
	/// 1 without a thread.
	uint64 getAffinityMask() override;
	std::string userName() override;

	uint32 getThreadId() const { return _ThreadId; }

private:
	IRunnable *_Runnable = nullptr;
	void *_ThreadHandle = nullptr;
	uint32 _ThreadId = 0;
	bool _MainThread = false;
};

class IProcess
{
public:
	virtual ~IProcess() = default;
	virtual uint64 getAffinityMask() = 0;
	static IProcess *getCurrentProcess();
};

class CWinProcess : public IProcess
{
public:
	explicit CWinProcess(void *processHandle) : _ProcessHandle(processHandle) {}
	/// 1 when the mask cannot be read.
	uint64 getAffinityMask() override;

private:
	void *_ProcessHandle;
};

/// The thread that loaded the library, and the process.
extern CWinThread MainThread;
extern CWinProcess CurrentProcess;

} // namespace KVMISC
