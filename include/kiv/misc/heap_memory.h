/// A best-fit allocator over an address range that it does not own: the vertex-buffer heap places vertex ranges
/// inside one large buffer with it. Sizes are rounded up to the alignment; neighbouring free spaces always merge.
/// Allocation and release are logarithmic in the number of free spaces.
#pragma once

#include "kiv/misc/types.h"

#include <map>

namespace KVMISC
{

class CHeapMemory
{
public:
	CHeapMemory() = default;

	/// Manages [heapStart, heapStart + heapSize) as one free space; alignment is a power of two.
	void initHeap(void *heapStart, uint32 heapSize, uint32 alignment = 4);
	void reset() { initHeap(nullptr, 0, _Alignment); }

	/// The smallest free space that fits (the earliest freed among equal sizes); null when none fits or size is 0.
	[[nodiscard]] void *allocate(uint32 size);
	/// Gives a block back; null does nothing, an address that was not handed out asserts and changes nothing.
	void free(void *ptr);

	[[nodiscard]] uint32 getHeapSize() const { return _HeapSize; }
	[[nodiscard]] uint32 getAllocatedSize() const { return _AllocatedSize; }
	[[nodiscard]] uint32 getAlignment() const { return _Alignment; }
	/// The free spaces as address -> size, in address order.
	[[nodiscard]] std::map<const uint8 *, uint32> getEmptySpaces() const;

private:
	using TSizeIndex = std::multimap<uint32, uint8 *>;
	struct CEmptySpace
	{
		uint8 *Ptr = nullptr;
		uint32 Size = 0;
		TSizeIndex::iterator SizeIt;
	};

	void addEmptySpace(uint8 *ptr, uint32 size);
	void removeEmptySpace(std::map<uint8 *, CEmptySpace>::iterator it);

	uint8 *_HeapStart = nullptr;
	uint32 _HeapSize = 0;
	uint32 _AllocatedSize = 0;
	uint32 _Alignment = 4;
	std::map<uint8 *, CEmptySpace> _EmptySpaces;
	TSizeIndex _SizeIndex;
	std::map<uint8 *, uint32> _AllocatedSpaces;
};

} // namespace KVMISC
