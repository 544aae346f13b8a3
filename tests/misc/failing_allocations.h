#pragma once

#include <cstddef>

namespace KVTEST
{

/// While one lives, every request to `operator new` of at least the given size throws std::bad_alloc, as when the
/// system has no such memory to give; smaller requests go on to the allocator as ever. The sanitizers' allocator ends
/// the program at a request it cannot serve instead of failing it, so a test of what a failed allocation does makes
/// it fail this way.
class CFailingAllocations
{
public:
	explicit CFailingAllocations(std::size_t from);
	~CFailingAllocations();
	CFailingAllocations(const CFailingAllocations &) = delete;
	CFailingAllocations &operator=(const CFailingAllocations &) = delete;
};

} // namespace KVTEST
