/*
 * Wraps a Windows critical section: the owning thread may enter again, but must leave as often as
 * it entered.
 */
#include "kiv/misc/mutex.h"

namespace KVMISC
{

CNamedMutex::CNamedMutex(const std::string &name) : Name(name)
{
	InitializeCriticalSection(&_Section);
}

CNamedMutex::~CNamedMutex()
{
	DeleteCriticalSection(&_Section);
}

void CNamedMutex::enter()
{
	EnterCriticalSection(&_Section);
}

void CNamedMutex::leave()
{
	LeaveCriticalSection(&_Section);
}

} // namespace KVMISC
