/// The one allocator of the arrays of patch records, shared by every plug-in that holds patch code.
///
/// `kiv_3dsmax_shared` owns the single `CPatchAllocator`, reached through `GetAllocator`. The code that hands
/// arrays out and takes them back is in this header, compiled into each client, and works on the pools inside that
/// one instance: an array taken by one plug-in may be given back by another. Released arrays keep their elements
/// and their storage and are handed out again, so the pools only grow, to the peak number of arrays held at once.
/// Allocate and release are linear in the number of blocks of the pool. No lock: the host's interface thread only.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"
#include "tools/3d/plugin_max/kiv_patch_lib/ui_patch.h"

#include <list>
#include <vector>

namespace KV3D
{

/// One array and whether a client holds it. The pool's list entry is its only strong holder.
template <class T>
class CPatchVectorBlock : public KVMISC::CRefCount
{
public:
	bool _InUse = false;
	std::vector<T> _Vector;
};

template <class T>
class CPatchVectorPool
{
public:
	/// blockSize elements are reserved in every new block's array; 0 reserves nothing.
	explicit CPatchVectorPool(sint32 blockSize) : _BlockSize(blockSize) {}

	/// The array stays the caller's until release(); it holds whatever it held when it was last released.
	[[nodiscard]] std::vector<T> *allocate()
	{
		++_Allocated;
		kvdebug("Allocate, %d blocks %d max\n", _Allocated, countBlocks());
		for (auto &block : _Blocks)
			if (!block->_InUse)
			{
				block->_InUse = true;
				return &block->_Vector;
			}
		KVMISC::CCountedPtr<CPatchVectorBlock<T>> block = new CPatchVectorBlock<T>;
		if (_BlockSize > 0)
			block->_Vector.reserve(size_t(_BlockSize));
		_Blocks.push_back(block);
		block = nullptr;
		_Blocks.back()->_InUse = true;
		return &_Blocks.back()->_Vector;
	}

	/// Gives back an array that this pool handed out; its elements and storage stay for the next allocate().
	void release(std::vector<T> *vector)
	{
		--_Allocated;
		kvdebug("Allocate, %d blocks %d max\n", _Allocated, countBlocks());
		for (auto &block : _Blocks)
			if (&block->_Vector == vector)
			{
				block->_InUse = false;
				return;
			}
		kvassert(0);
	}

	[[nodiscard]] sint32 allocated() const { return _Allocated; }
	[[nodiscard]] sint32 countBlocks() const
	{
		sint32 count = 0;
		for ([[maybe_unused]] const auto &block : _Blocks)
			++count;
		return count;
	}

	const sint32 _BlockSize;
	sint32 _Allocated = 0;
	/// Every block this pool made, in creation order; none is removed while the library is loaded.
	std::list<KVMISC::CCountedPtr<CPatchVectorBlock<T>>> _Blocks;
};

/// The pools of the three arrays of a patch record.
class CPatchAllocator
{
public:
	CPatchVectorPool<CUIPatch> _UIPatchPool{100};
	CPatchVectorPool<CUIVertex> _UIVertexPool{100};
	/// Maps each face of a display mesh to the tile it lies in.
	CPatchVectorPool<uint32> _FaceTileIndexPool{0};
};

} // namespace KV3D

/// The single allocator of the shared library.
KV3D::CPatchAllocator &GetAllocator();
