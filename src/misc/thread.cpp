#include "kiv/misc/thread.h"

#include "kiv/misc/debug.h"

#include "platform/windows/thread.h"

namespace KVMISC
{

namespace
{

// The slot in which each thread object stores itself for its own thread.
DWORD TLSThreadPointer = TLS_OUT_OF_INDEXES;

DWORD threadStartRoutine(LPVOID parameter)
{
	auto *parent = static_cast<CWinThread *>(parameter);
	kvassertAs(TLSThreadPointer != 0xffffffff, "TLSThreadPointer != 0xffffffff");
	kvassertAs(TlsSetValue(TLSThreadPointer, (void *)parent), "TlsSetValue (TLSThreadPointer, (void*)parent)");
	parent->getRunnable()->run();
	return 0;
}

} // namespace

CWinThread::CWinThread(IRunnable *runnable) : _Runnable(runnable) {}

CWinThread::CWinThread(void *threadHandle, uint32 threadId)
    : _ThreadHandle(threadHandle), _ThreadId(threadId), _MainThread(true)
{
	TLSThreadPointer = TlsAlloc();
	kvassertAs(TLSThreadPointer != 0xffffffff, "TLSThreadPointer!=0xffffffff");
	kvassertAs(TlsSetValue(TLSThreadPointer, (void *)this), "TlsSetValue (TLSThreadPointer, (void*)this)");
}

CWinThread::~CWinThread()
{
	if (_MainThread)
	{
		kvassertAs(TLSThreadPointer != 0xffffffff, "TLSThreadPointer!=0xffffffff");
		TlsFree(TLSThreadPointer);
		TLSThreadPointer = TLS_OUT_OF_INDEXES;
	}
	else if (_ThreadHandle)
		terminate();
}

void CWinThread::start()
{
	DWORD id = 0;
	_ThreadHandle = CreateThread(nullptr, 0, threadStartRoutine, this, 0, &id);
	if (!_ThreadHandle)
		throw EThread("Cannot create new thread");
	_ThreadId = id;
	SetThreadPriorityBoost(_ThreadHandle, TRUE);
}

void CWinThread::terminate()
{
	TerminateThread(_ThreadHandle, 0);
	CloseHandle(_ThreadHandle);
	_ThreadHandle = nullptr;
}

void CWinThread::wait()
{
	if (!_ThreadHandle)
		return;
	WaitForSingleObject(_ThreadHandle, INFINITE);
	CloseHandle(_ThreadHandle);
	_ThreadHandle = nullptr;
}

bool CWinThread::setAffinityMask(uint64 mask)
{
	if (!_ThreadHandle)
		return false;
	return SetThreadAffinityMask(_ThreadHandle, DWORD_PTR(uint32(mask))) != 0;
}

uint64 CWinThread::getAffinityMask()
{
	if (!_ThreadHandle)
		return 1;
	// The only way to read a thread's mask is to set one and look at what it had.
	const DWORD_PTR old = SetThreadAffinityMask(_ThreadHandle, DWORD_PTR(CurrentProcess.getAffinityMask()));
	kvassertAs(old != 0, "old != 0");
	if (old == 0)
		return 1;
	SetThreadAffinityMask(_ThreadHandle, old);
	return uint64(old);
}

std::string CWinThread::userName()
{
	char name[512];
	DWORD size = sizeof(name);
	if (!GetUserNameA(name, &size))
		return std::string();
	return std::string(name);
}

IProcess *IProcess::getCurrentProcess()
{
	return &CurrentProcess;
}

uint64 CWinProcess::getAffinityMask()
{
	DWORD_PTR processMask = 0, systemMask = 0;
	if (!GetProcessAffinityMask(_ProcessHandle, &processMask, &systemMask))
		return 1;
	return uint64(processMask);
}

CWinThread MainThread(GetCurrentThread(), GetCurrentThreadId());
CWinProcess CurrentProcess(GetCurrentProcess());

} // namespace KVMISC
