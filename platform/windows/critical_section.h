/// The critical section: a lock that the thread holding it may take again, and must then leave as often.
#pragma once

#include "platform/windows/types.h"

/// Opaque to callers; InitializeCriticalSection makes it usable and DeleteCriticalSection releases it.
struct CRITICAL_SECTION
{
	void *Lock = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
/// TRUE when the section was free or already held by the calling thread; it is then held once more.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
