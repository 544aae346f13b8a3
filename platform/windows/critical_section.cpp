/*
 * Keeps a heap-allocated recursive mutex behind the opaque Lock pointer, so a section must be
 * initialized before it is entered, and each successful enter needs a leave on the same thread
 * before the section is deleted.
 */
#include "platform/windows/critical_section.h"

#include <mutex>

namespace
{

std::recursive_mutex &lockOf(LPCRITICAL_SECTION section)
{
	return *static_cast<std::recursive_mutex *>(section->Lock);
}

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
	section->Lock = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
	delete static_cast<std::recursive_mutex *>(section->Lock);
	section->Lock = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
	lockOf(section).lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
	return lockOf(section).try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
	lockOf(section).unlock();
}
