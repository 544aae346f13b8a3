/// Threads and the process: creation, waiting, affinity, thread-local slots, the last error and the user name.
/// A thread handle is owned by its creator and released with CloseHandle; the thread itself may outlive it.
#pragma once

#include "platform/windows/types.h"

using LPDWORD = DWORD *;
using PDWORD_PTR = DWORD_PTR *;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

struct SECURITY_ATTRIBUTES;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
constexpr DWORD CREATE_SUSPENDED = 0x4;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

DWORD GetLastError();
void SetLastError(DWORD error);

/// Starts a thread running start(parameter) at once; stackSize 0 is the default size. CREATE_SUSPENDED is not
/// offered: the call fails with ERROR_INVALID_PARAMETER. Null on failure.
HANDLE CreateThread(SECURITY_ATTRIBUTES *security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);

/// The pseudo handles of the calling thread and of the process: they need no closing and stand for whichever
/// thread uses them.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

/// Waits until the thread has ended, or the time has passed: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
/// Asks the thread to end at its next Sleep or WaitForSingleObject (a sleeping thread wakes for it); the objects on
/// its stack are destroyed on the way out. Returns at once.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
/// The exit code of an ended thread; STILL_ACTIVE while it runs.
constexpr DWORD STILL_ACTIVE = 259;
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL CloseHandle(HANDLE handle);

/// Scheduling hint; recorded and answered TRUE.
BOOL SetThreadPriorityBoost(HANDLE thread, BOOL disableBoost);
/// Gives the thread the processors of the mask and answers the mask it had, or 0 when the mask is refused (no
/// processor of the process in it) or the handle is not a live thread.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask);

/// Thread-local slots: one pointer per thread per slot, null until the thread sets it.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
LPVOID TlsGetValue(DWORD index);

/// The name of the user the process runs as. size holds the buffer's size and comes back with the length written
/// (its final zero included), or with the size needed when the buffer is too small.
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
