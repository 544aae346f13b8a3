/*
 * Hands out blocks from one memory range supplied by the caller, keeping all bookkeeping in maps
 * outside that range. Free spaces are indexed twice, by address to find neighbours and by size to
 * pick the smallest that fits, and both indexes must change together. Allocation splits a space
 * and puts the rest back; freeing merges the block with the free spaces touching it.
 */
#include "kiv/misc/heap_memory.h"

#include "kiv/misc/debug.h"

namespace KVMISC
{

void CHeapMemory::initHeap(void *heapStart, uint32 heapSize, uint32 alignment)
{
	kvassert(alignment && (alignment & (alignment - 1)) == 0);
	_HeapStart = static_cast<uint8 *>(heapStart);
	_HeapSize = heapSize;
	_AllocatedSize = 0;
	// The rounding mask in allocate needs a power of two; 1 means no rounding.
	_Alignment = alignment ? alignment : 1;
	_EmptySpaces.clear();
	_SizeIndex.clear();
	_AllocatedSpaces.clear();
	if (_HeapStart && heapSize)
		addEmptySpace(_HeapStart, heapSize);
}

void CHeapMemory::addEmptySpace(uint8 *ptr, uint32 size)
{
	// multimap::insert puts an equal key after the ones already there, so equal sizes keep insertion order.
	CEmptySpace space{ptr, size, _SizeIndex.insert({size, ptr})};
	_EmptySpaces.insert({ptr, space});
}

void CHeapMemory::removeEmptySpace(std::map<uint8 *, CEmptySpace>::iterator it)
{
	// The size entry goes first, because its iterator is stored in the node erased next. Erasing
	// by iterator also picks the right one among equal sizes.
	_SizeIndex.erase(it->second.SizeIt);
	_EmptySpaces.erase(it);
}

void *CHeapMemory::allocate(uint32 size)
{
	if (size == 0)
		return nullptr;
	// With alignment 8, a size of 10 becomes (10 + 7) & ~7 = 16. The sum is done in 64 bits so
	// that a size near 4 GiB is refused below instead of wrapping to a small one. Only sizes are
	// rounded, so addresses are as aligned as the heap's start.
	const uint64 aligned = (uint64(size) + _Alignment - 1) & ~uint64(_Alignment - 1);
	if (aligned > 0xFFFFFFFFu)
		return nullptr;
	const auto fit = _SizeIndex.lower_bound(uint32(aligned));
	if (fit == _SizeIndex.end())
		return nullptr;
	// Both values are copied out before removeEmptySpace invalidates fit.
	uint8 *ptr = fit->second;
	const uint32 spaceSize = fit->first;
	removeEmptySpace(_EmptySpaces.find(ptr));
	if (spaceSize > aligned)
		addEmptySpace(ptr + aligned, spaceSize - uint32(aligned));
	_AllocatedSpaces[ptr] = uint32(aligned);
	_AllocatedSize += uint32(aligned);
	return ptr;
}

void CHeapMemory::free(void *address)
{
	if (!address)
		return;
	auto *ptr = static_cast<uint8 *>(address);
	const auto allocated = _AllocatedSpaces.find(ptr);
	if (allocated == _AllocatedSpaces.end())
	{
		kvstop;
		return;
	}
	const uint32 size = allocated->second;
	_AllocatedSpaces.erase(allocated);
	_AllocatedSize -= size;

	auto itNext = _EmptySpaces.lower_bound(ptr);
	if (itNext != _EmptySpaces.end())
		kvassertAs(itNext->second.Ptr >= (uint8 *)ptr + size, "itNext->second.Ptr >= (uint8*)ptr + size");
	auto itPrevious = _EmptySpaces.end();
	if (itNext != _EmptySpaces.begin())
	{
		itPrevious = std::prev(itNext);
		kvassertAs(itPrevious != _EmptySpaces.end(), "itPrevious!=_EmptySpaces.end()");
		kvassertAs(itPrevious->second.Ptr + itPrevious->second.Size <= (uint8 *)ptr,
		           "itPrevious->second.Ptr + itPrevious->second.Size <= (uint8*)ptr");
	}

	// Freeing 16 bytes at offset 16 between free spaces 0-15 and 32-63 leaves one space of 64
	// bytes. Erasing the next space keeps itPrevious valid, as a map erase invalidates only the
	// erased element.
	uint8 *start = ptr;
	uint32 merged = size;
	if (itNext != _EmptySpaces.end() && ptr + size == itNext->second.Ptr)
	{
		merged += itNext->second.Size;
		removeEmptySpace(itNext);
	}
	if (itPrevious != _EmptySpaces.end() && itPrevious->second.Ptr + itPrevious->second.Size == ptr)
	{
		start = itPrevious->second.Ptr;
		merged += itPrevious->second.Size;
		removeEmptySpace(itPrevious);
	}
	addEmptySpace(start, merged);
}

std::map<const uint8 *, uint32> CHeapMemory::getEmptySpaces() const
{
	std::map<const uint8 *, uint32> spaces;
	for (const auto &[ptr, space] : _EmptySpaces)
		spaces[ptr] = space.Size;
	return spaces;
}

} // namespace KVMISC
