#include "tests/misc/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <limits>
#include <new>

namespace
{

std::atomic<std::size_t> FailFrom{std::numeric_limits<std::size_t>::max()};

using TOperatorNew = void *(*)(std::size_t);

/// The allocator's own `operator new`, the one this program's replaces: the sanitizers' or the C++ library's.
TOperatorNew allocatorsNew()
{
	static const TOperatorNew next = reinterpret_cast<TOperatorNew>(dlsym(RTLD_NEXT, "_Znwm"));
	if (!next)
		std::abort();
	return next;
}

} // namespace

namespace KVTEST
{

CFailingAllocations::CFailingAllocations(std::size_t from)
{
	FailFrom = from;
}

CFailingAllocations::~CFailingAllocations()
{
	FailFrom = std::numeric_limits<std::size_t>::max();
}

} // namespace KVTEST

void *operator new(std::size_t size)
{
	if (size >= FailFrom.load(std::memory_order_relaxed))
		throw std::bad_alloc();
	return allocatorsNew()(size);
}
