/*
 * Provides Windows-style threads, handles, thread-local slots, affinity masks and the user name on
 * top of pthreads and POSIX calls. CreateThread makes a state shared by the new thread and its
 * handle; threadEntry runs the start routine and marks the state finished, which
 * WaitForSingleObject waits for. Termination is cooperative: TerminateThread sets a flag, and the
 * target throws from Sleep or on entering WaitForSingleObject, unwinding to threadEntry. Handles
 * are looked up in the set of open ones before they are dereferenced.
 */
#include "platform/windows/thread.h"

#include "platform/windows/clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace
{

// Both pseudo handles are compared by value and point to no object; the thread one means whichever
// thread uses it.
HANDLE const CurrentProcessPseudoHandle = reinterpret_cast<HANDLE>(std::intptr_t(-1));
HANDLE const CurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(std::intptr_t(-2));

thread_local DWORD LastError = ERROR_SUCCESS;

// What the thread and the handles to it share: it lives until both the thread and the last handle are done.
struct CThreadState
{
	pthread_t Thread{};
	DWORD Id = 0;
	LPTHREAD_START_ROUTINE Start = nullptr;
	LPVOID Parameter = nullptr;
	std::mutex Mutex;
	std::condition_variable Ended;
	bool Finished = false;
	// Set by a join and by a detach alike, since after either the pthread must not be joined or
	// detached again.
	bool Joined = false;
	bool BoostDisabled = false;
	bool TerminateAsked = false;
	DWORD ExitCode = STILL_ACTIVE;
};

// Thrown through a thread's stack when it is terminated: its objects are destroyed on the way out. It derives from
// nothing, so that only a catch-all stops it, as with any forced ending of a thread.
struct CThreadTermination
{
};

// The state of the running thread when this layer started it, else null.
thread_local CThreadState *CurrentState = nullptr;

// The object a thread handle points to.
struct CThreadHandle
{
	std::shared_ptr<CThreadState> State;
};

// The handles that are open: anything else handed in, a closed handle included, is refused without being read.
std::mutex HandlesMutex;
// Callers hold HandlesMutex for as long as they use the returned reference.
std::set<CThreadHandle *> &openHandles()
{
	static std::set<CThreadHandle *> handles;
	return handles;
}

// Compares the pointer value only. The lock ends with the lookup, so a handle must stay open while
// a call is using it.
CThreadHandle *threadHandleOf(HANDLE handle)
{
	std::lock_guard lock(HandlesMutex);
	auto *thread = static_cast<CThreadHandle *>(handle);
	return openHandles().count(thread) ? thread : nullptr;
}

// Marks the thread ended however it leaves its body: by returning or by being cancelled.
struct CEndMarker
{
	// Still valid in the destructor: threadEntry declares its shared_ptr before the marker, and
	// locals are destroyed in reverse order.
	CThreadState &State;
	DWORD ExitCode = 0;
	~CEndMarker()
	{
		std::lock_guard lock(State.Mutex);
		// A code stored by TerminateThread is kept, even if the start routine then returns
		// normally; STILL_ACTIVE stands for none stored.
		if (State.ExitCode == STILL_ACTIVE)
			State.ExitCode = ExitCode;
		State.Finished = true;
		State.Ended.notify_all();
	}
};

// Handshake that lives on CreateThread's stack until the new thread has copied State and published
// its id.
struct CStartBlock
{
	std::shared_ptr<CThreadState> State;
	std::mutex Mutex;
	std::condition_variable IdKnown;
	bool HasId = false;
};

void *threadEntry(void *argument)
{
	auto *block = static_cast<CStartBlock *>(argument);
	std::shared_ptr<CThreadState> state = block->State;
	{
		// Notifying under the lock keeps the creator from leaving its wait and destroying the
		// condition variable while it is in use here.
		std::lock_guard lock(block->Mutex);
		state->Id = DWORD(gettid());
		block->HasId = true;
		block->IdKnown.notify_all();
	}
	// The creator frees the start block once it has read the id; only the state is used from here on.
	CEndMarker marker{*state};
	CurrentState = state.get();
	try
	{
		marker.ExitCode = state->Start(state->Parameter);
	}
	catch (const CThreadTermination &)
	{
		// The exit code was set by TerminateThread.
	}
	return nullptr;
}

// Call with state.Mutex held and Finished set, so that the join waits only for a thread already
// past its end marker. A thread cannot join itself, hence the second test.
void joinOnce(CThreadState &state)
{
	if (!state.Joined && !pthread_equal(state.Thread, pthread_self()))
	{
		pthread_join(state.Thread, nullptr);
		state.Joined = true;
	}
}

// Fails for a finished thread, whose pthread id may already have been joined and be meaningless.
bool threadOf(HANDLE handle, pthread_t &thread)
{
	if (handle == CurrentThreadPseudoHandle)
	{
		thread = pthread_self();
		return true;
	}
	CThreadHandle *object = threadHandleOf(handle);
	if (!object)
		return false;
	std::lock_guard lock(object->State->Mutex);
	if (object->State->Finished)
		return false;
	thread = object->State->Thread;
	return true;
}

// Bit n stands for CPU n: CPUs 0 and 2 give 1 + 4 = 5. CPUs beyond the width of DWORD_PTR are left
// out.
DWORD_PTR maskOf(const cpu_set_t &set)
{
	DWORD_PTR mask = 0;
	for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8; ++cpu)
		if (CPU_ISSET(cpu, &set))
			mask |= DWORD_PTR(1) << cpu;
	return mask;
}

} // namespace

DWORD GetLastError()
{
	return LastError;
}

void SetLastError(DWORD error)
{
	LastError = error;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES *, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
	// A suspended start is refused rather than ignored, because the thread below runs at once.
	if (!start || (creationFlags & CREATE_SUSPENDED))
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return nullptr;
	}
	auto state = std::make_shared<CThreadState>();
	state->Start = start;
	state->Parameter = parameter;
	CStartBlock block;
	block.State = state;

	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	// Zero keeps the default size; smaller requests are raised to the minimum that pthreads
	// accepts.
	if (stackSize != 0)
		pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(stackSize, SIZE_T(PTHREAD_STACK_MIN)));
	const int failed = pthread_create(&state->Thread, &attributes, threadEntry, &block);
	pthread_attr_destroy(&attributes);
	if (failed)
	{
		SetLastError(ERROR_NOT_ENOUGH_MEMORY);
		return nullptr;
	}
	{
		std::unique_lock lock(block.Mutex);
		block.IdKnown.wait(lock, [&] { return block.HasId; });
	}
	if (threadId)
		*threadId = state->Id;
	auto *handle = new CThreadHandle;
	handle->State = std::move(state);
	std::lock_guard lock(HandlesMutex);
	openHandles().insert(handle);
	return handle;
}

HANDLE GetCurrentThread()
{
	return CurrentThreadPseudoHandle;
}

HANDLE GetCurrentProcess()
{
	return CurrentProcessPseudoHandle;
}

DWORD GetCurrentThreadId()
{
	return DWORD(gettid());
}

DWORD GetCurrentProcessId()
{
	return DWORD(getpid());
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
	CThreadHandle *object = threadHandleOf(handle);
	if (!object)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return WAIT_FAILED;
	}
	CThreadState &state = *object->State;
	if (CurrentState && CurrentState->TerminateAsked)
		throw CThreadTermination{};
	std::unique_lock lock(state.Mutex);
	// INFINITE has its own branch because, taken as a count of milliseconds, it would run out. A
	// wait of 0 just polls: wait_for answers whether Finished is set.
	if (milliseconds == INFINITE)
		state.Ended.wait(lock, [&] { return state.Finished; });
	else if (!state.Ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return state.Finished; }))
		return WAIT_TIMEOUT;
	// The first successful wait joins the thread; later ones find Joined set and return at once.
	joinOnce(state);
	return WAIT_OBJECT_0;
}

// Returns without waiting: TRUE means that the request stands or the thread is over. The first
// request's exit code wins, and later calls change nothing.
BOOL TerminateThread(HANDLE thread, DWORD exitCode)
{
	CThreadHandle *object = threadHandleOf(thread);
	if (!object)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return FALSE;
	}
	CThreadState &state = *object->State;
	std::lock_guard lock(state.Mutex);
	if (state.Finished || state.TerminateAsked)
		return TRUE;
	state.ExitCode = exitCode;
	state.TerminateAsked = true;
	state.Ended.notify_all();
	return TRUE;
}

void Sleep(DWORD milliseconds)
{
	if (CurrentState)
	{
		// A thread of this layer sleeps on its own state, so that a termination wakes it.
		CThreadState &state = *CurrentState;
		std::unique_lock lock(state.Mutex);
		state.Ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return state.TerminateAsked; });
		// Unwinding releases this lock before the end marker takes the same mutex. Sleep(0) gets
		// here too, so it also honours a termination.
		if (state.TerminateAsked)
			throw CThreadTermination{};
		return;
	}
	if (milliseconds == 0)
	{
		sched_yield();
		return;
	}
	// 1500 ms becomes 1 s and 500000000 ns; nanosleep writes the remainder back into wait.
	timespec wait{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
	while (nanosleep(&wait, &wait) != 0)
	{
		// Interrupted by a signal: sleep what is left.
	}
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
	CThreadHandle *object = threadHandleOf(thread);
	if (!object || !exitCode)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return FALSE;
	}
	// TerminateThread stores its code while the thread still runs, so the code is given out only
	// once Finished is set.
	std::lock_guard lock(object->State->Mutex);
	*exitCode = object->State->Finished ? object->State->ExitCode : STILL_ACTIVE;
	return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
	if (handle == CurrentThreadPseudoHandle || handle == CurrentProcessPseudoHandle)
		return TRUE;
	CThreadHandle *object = threadHandleOf(handle);
	if (!object)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return FALSE;
	}
	{
		// This scope releases the lock before the delete below, which may destroy the state
		// together with its mutex.
		CThreadState &state = *object->State;
		std::lock_guard lock(state.Mutex);
		if (state.Finished)
			joinOnce(state);
		else if (!state.Joined)
		{
			// The thread runs on without a handle and cleans up after itself.
			pthread_detach(state.Thread);
			state.Joined = true;
		}
	}
	{
		// Taken out of the set before the delete, so that no lookup finds a freed object.
		std::lock_guard lock(HandlesMutex);
		openHandles().erase(object);
	}
	delete object;
	return TRUE;
}

// Records the setting in the state without touching the scheduler; for the pseudo handle nothing
// is recorded.
BOOL SetThreadPriorityBoost(HANDLE thread, BOOL disableBoost)
{
	if (thread == CurrentThreadPseudoHandle)
		return TRUE;
	CThreadHandle *object = threadHandleOf(thread);
	if (!object)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return FALSE;
	}
	std::lock_guard lock(object->State->Mutex);
	object->State->BoostDisabled = disableBoost != FALSE;
	return TRUE;
}

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask)
{
	pthread_t target;
	if (!threadOf(thread, target))
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return 0;
	}
	// Read before the change, because the old mask is the result; 0 means failure.
	cpu_set_t previous;
	CPU_ZERO(&previous);
	if (pthread_getaffinity_np(target, sizeof(previous), &previous) != 0)
		return 0;
	cpu_set_t wanted;
	CPU_ZERO(&wanted);
	for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8; ++cpu)
		if (mask & (DWORD_PTR(1) << cpu))
			CPU_SET(cpu, &wanted);
	if (mask == 0 || pthread_setaffinity_np(target, sizeof(wanted), &wanted) != 0)
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return 0;
	}
	return maskOf(previous);
}

BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask)
{
	if (process != CurrentProcessPseudoHandle || !processMask || !systemMask)
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return FALSE;
	}
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) != 0)
		return FALSE;
	*processMask = maskOf(set);
	// With 8 configured CPUs the mask is (1 << 8) - 1 = 0xFF. A shift by the full width of the
	// type would be undefined, so that case sets all bits directly.
	const long configured = sysconf(_SC_NPROCESSORS_CONF);
	const unsigned bits = unsigned(sizeof(DWORD_PTR) * 8);
	*systemMask = configured >= long(bits) ? ~DWORD_PTR(0) : (DWORD_PTR(1) << configured) - 1;
	return TRUE;
}

// The index is the pthread key itself. No destructor is registered, so whoever stores a pointer
// must free it before the thread ends.
DWORD TlsAlloc()
{
	pthread_key_t key;
	if (pthread_key_create(&key, nullptr) != 0)
		return TLS_OUT_OF_INDEXES;
	return DWORD(key);
}

BOOL TlsFree(DWORD index)
{
	return pthread_key_delete(pthread_key_t(index)) == 0 ? TRUE : FALSE;
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
	if (pthread_setspecific(pthread_key_t(index), value) != 0)
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return FALSE;
	}
	return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
	// Null is also what a slot not yet set on this thread gives; clearing the error keeps an older
	// one from being blamed on this call.
	SetLastError(ERROR_SUCCESS);
	return pthread_getspecific(pthread_key_t(index));
}

// On entry size holds the buffer's capacity, on return the length with the terminator: a
// four-letter name needs 5. A null or short buffer fails but still reports that length.
BOOL GetUserNameA(LPSTR buffer, LPDWORD size)
{
	if (!size)
	{
		SetLastError(ERROR_INVALID_PARAMETER);
		return FALSE;
	}
	// Holds the strings that entry points to, so it must outlive the copy below.
	std::vector<char> scratch(16384);
	passwd entry{};
	passwd *found = nullptr;
	if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) != 0 || !found)
		return FALSE;
	const DWORD needed = DWORD(std::strlen(found->pw_name) + 1);
	if (!buffer || *size < needed)
	{
		*size = needed;
		SetLastError(ERROR_INSUFFICIENT_BUFFER);
		return FALSE;
	}
	std::memcpy(buffer, found->pw_name, needed);
	*size = needed;
	return TRUE;
}
