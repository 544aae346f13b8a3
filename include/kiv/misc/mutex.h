/// The re-entrant lock of the base library: the log channels and each displayer hold one while they write.
/// The owning thread may enter it again and must then leave it as often.
#pragma once

#include "platform/windows/critical_section.h"

#include <string>

namespace KVMISC
{

class CNamedMutex
{
public:
	/// The name is a label only; it may be empty.
	explicit CNamedMutex(const std::string &name = std::string());
	~CNamedMutex();
	CNamedMutex(const CNamedMutex &) = delete;
	CNamedMutex &operator=(const CNamedMutex &) = delete;

	void enter();
	void leave();

	std::string Name;

private:
	CRITICAL_SECTION _Section;
};

/// Holds a mutex for the life of a scope.
class CNamedMutexGuard
{
public:
	explicit CNamedMutexGuard(CNamedMutex &mutex) : _Mutex(mutex) { _Mutex.enter(); }
	~CNamedMutexGuard() { _Mutex.leave(); }
	CNamedMutexGuard(const CNamedMutexGuard &) = delete;
	CNamedMutexGuard &operator=(const CNamedMutexGuard &) = delete;

private:
	CNamedMutex &_Mutex;
};

} // namespace KVMISC
