/// Pools of equal-sized elements carved from large blocks, for records that are made and destroyed in great numbers
/// (quad-grid nodes, list nodes, tessellation faces). A free element holds the free-list link in its first bytes, so
/// taking and giving back an element is a few pointer moves; a block is malloc'ed only when the free list is empty,
/// and blocks go back to the system only all together, on purge or destruction.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/types.h"

#include <cstddef>
#include <cstdlib>
#include <list>
#include <new>
#include <utility>

namespace KVMISC
{

/// The untyped pool: hands out raw elements of one size.
class CBlockPoolBase
{
public:
	/// A purge checks that no element is still out. Nothing changes it.
	static inline bool CheckOnPurge = true;

	/// blockSize: elements per block. Nothing is allocated before the first element is asked for.
	explicit CBlockPoolBase(uint32 blockSize, uint32 eltSize = sizeof(void *))
	    : _BlockSize(blockSize), _EltSize(slotSize(eltSize))
	{
		kvassert(blockSize);
	}
	CBlockPoolBase(const CBlockPoolBase &) = delete;
	CBlockPoolBase &operator=(const CBlockPoolBase &) = delete;
	~CBlockPoolBase() { purge(); }

	/// Raw memory for one element; the most recently freed element comes back first. Null only when the
	/// pool has no room per block at all.
	[[nodiscard]] void *allocateRaw()
	{
		if (!_NextFreeElt)
			buildFreeList();
		kvassert(_NextFreeElt);
		if (!_NextFreeElt)
			return nullptr;
		void *elt = _NextFreeElt;
		_NextFreeElt = *static_cast<void **>(elt);
		++_NAllocatedElts;
		return elt;
	}

	void freeRaw(void *elt)
	{
		if (!elt)
			return;
		kvassertAs(_NAllocatedElts > 0, "_NAllocatedElts>0");
		// Nothing is out, so this element was freed already: linking it again would corrupt the free list.
		if (_NAllocatedElts <= 0)
			return;
		*static_cast<void **>(elt) = _NextFreeElt;
		_NextFreeElt = elt;
		--_NAllocatedElts;
	}

	/// The size of the elements to come, at least that of a pointer. It may change only while no block exists.
	void setElementSize(uint32 bytes)
	{
		const uint32 size = slotSize(bytes);
		if (size == _EltSize)
			return;
		kvassert(_Blocks.empty());
		_EltSize = size;
	}

	/// Frees every block at once; every element still out dies with it.
	void purge()
	{
		if (CheckOnPurge)
			kvassertAs(_NAllocatedElts == 0, "_NAllocatedElts==0");
		for (void *block : _Blocks)
			std::free(block);
		_Blocks.clear();
		_NextFreeElt = nullptr;
		_NAllocatedElts = 0;
	}

	[[nodiscard]] uint32 getBlockSize() const { return _BlockSize; }
	[[nodiscard]] uint32 getElementSize() const { return _EltSize; }
	[[nodiscard]] sint32 getNumAllocatedElts() const { return _NAllocatedElts; }
	[[nodiscard]] std::size_t getNumBlocks() const { return _Blocks.size(); }

private:
	/// A new block at the front of the list, its elements chained in address order.
	void buildFreeList()
	{
		const std::size_t bytes = std::size_t(_BlockSize) * _EltSize;
		if (bytes == 0)
			return;
		auto *block = static_cast<uint8 *>(std::malloc(bytes));
		if (!block)
			throw std::bad_alloc();
		_Blocks.push_front(block);
		for (uint32 i = 0; i + 1 < _BlockSize; ++i)
			*reinterpret_cast<void **>(block + std::size_t(i) * _EltSize) = block + std::size_t(i + 1) * _EltSize;
		*reinterpret_cast<void **>(block + std::size_t(_BlockSize - 1) * _EltSize) = nullptr;
		_NextFreeElt = block;
	}

	/// At least a pointer, and a whole number of pointers: every element starts aligned for the free-list link (and
	/// for its own type, whose size is a multiple of its alignment).
	static uint32 slotSize(uint32 bytes)
	{
		constexpr uint32 link = uint32(sizeof(void *));
		return bytes < link ? link : (bytes + link - 1) / link * link;
	}

	uint32 _BlockSize;
	uint32 _EltSize;
	sint32 _NAllocatedElts = 0;
	void *_NextFreeElt = nullptr;
	std::list<void *> _Blocks;
};

/// The pool of elements of type T: `allocate` hands out a default-constructed element and `free` destroys it.
template <class T>
class CBlockPool : public CBlockPoolBase
{
public:
	explicit CBlockPool(uint32 blockSize = 16) : CBlockPoolBase(blockSize, uint32(sizeof(T))) {}

	[[nodiscard]] T *allocate()
	{
		void *elt = allocateRaw();
		return elt ? new (elt) T() : nullptr;
	}

	void free(T *elt)
	{
		if (!elt)
			return;
		elt->~T();
		freeRaw(elt);
	}
};

/// Lets a standard container take its nodes from a shared pool. The pool hands out raw memory: the container
/// constructs its own nodes. Containers sharing one pool must have nodes of one size.
template <class T>
class CBlockPoolAllocator
{
public:
	using value_type = T;

	explicit CBlockPoolAllocator(CBlockPoolBase *pool) : _Pool(pool) {}
	template <class U>
	CBlockPoolAllocator(const CBlockPoolAllocator<U> &other) : _Pool(other.getPool())
	{
	}

	[[nodiscard]] T *allocate(std::size_t n)
	{
		// Lists ask for one node at a time; anything else is not the pool's business.
		if (n != 1)
			return static_cast<T *>(::operator new(n * sizeof(T)));
		_Pool->setElementSize(uint32(sizeof(T)));
		void *elt = _Pool->allocateRaw();
		if (!elt)
			throw std::bad_alloc();
		return static_cast<T *>(elt);
	}

	void deallocate(T *p, std::size_t n)
	{
		if (n != 1)
		{
			::operator delete(p);
			return;
		}
		_Pool->setElementSize(uint32(sizeof(T)));
		_Pool->freeRaw(p);
	}

	[[nodiscard]] CBlockPoolBase *getPool() const { return _Pool; }

	template <class U>
	bool operator==(const CBlockPoolAllocator<U> &other) const
	{
		return _Pool == other.getPool();
	}

private:
	CBlockPoolBase *_Pool;
};

} // namespace KVMISC
