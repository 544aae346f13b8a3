/// An array of plain elements in one realloc'ed block whose capacity always equals its size: the bulk arrays of the
/// engine (memory-stream buffers, sampled keys, mesh and lighting arrays) that are resized rarely and must carry no
/// spare room. Elements are moved bitwise when the block moves and are not constructed when the array grows.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/types.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace KVMISC
{

/// Thrown when a `CPodArray` cannot get the block it asks for; the array is empty afterwards.
class EReallocationFailed : public Exception
{
public:
	EReallocationFailed() : Exception(std::string("Can't reallocate memory")) {}
};

template <class T>
class CPodArray
{
public:
	CPodArray() = default;
	explicit CPodArray(uint32 count) { resize(count); }
	CPodArray(const CPodArray &other) { *this = other; }
	CPodArray(CPodArray &&other) noexcept : _Start(other._Start), _Size(other._Size)
	{
		other._Start = nullptr;
		other._Size = 0;
	}
	~CPodArray() { clear(); }

	/// Copies the elements bitwise into a block of exactly the other array's size.
	CPodArray &operator=(const CPodArray &other)
	{
		if (this != &other)
		{
			resize(other._Size);
			if (_Size)
				std::memcpy(static_cast<void *>(_Start), other._Start, _Size * sizeof(T));
		}
		return *this;
	}
	CPodArray &operator=(CPodArray &&other) noexcept
	{
		if (this != &other)
		{
			clear();
			_Start = other._Start;
			_Size = other._Size;
			other._Start = nullptr;
			other._Size = 0;
		}
		return *this;
	}

	/// Resizes the block to exactly count elements; 0 frees it. Added elements are not initialised.
	void resize(uint32 count)
	{
		if (count == _Size)
			return;
		if (count == 0)
		{
			std::free(_Start);
			_Start = nullptr;
		}
		else
			reallocate(count);
		_Size = count;
	}

	/// Moves the block to count elements. On failure the old contents are lost: the array is emptied, then
	/// `EReallocationFailed` is thrown.
	void reallocate(uint32 count)
	{
		void *block = std::realloc(static_cast<void *>(_Start), std::size_t(count) * sizeof(T));
		if (!block)
		{
			std::free(_Start);
			_Start = nullptr;
			_Size = 0;
			throw EReallocationFailed();
		}
		_Start = static_cast<T *>(block);
	}

	/// Runs the destructor of every element, then frees the block.
	void clear()
	{
		destroyRange(0, _Size);
		std::free(_Start);
		_Start = nullptr;
		_Size = 0;
	}

	/// Runs the destructor of the elements first to last - 1.
	void destroyRange(uint32 first, uint32 last)
	{
		if constexpr (!std::is_trivially_destructible_v<T>)
			for (uint32 i = first; i < last; ++i)
				_Start[i].~T();
	}

	/// Copies the elements from src into [dstFirst, dstLast); the range must lie inside the array.
	void copy(uint32 dstFirst, uint32 dstLast, const T *src)
	{
		kvassertAs(dstLast <= _Size, "dstLast<=_Size");
		if (dstLast > _Size || dstFirst >= dstLast)
			return;
		std::memcpy(static_cast<void *>(_Start + dstFirst), src, (dstLast - dstFirst) * sizeof(T));
	}

	[[nodiscard]] uint32 size() const { return _Size; }
	[[nodiscard]] bool empty() const { return _Size == 0; }
	[[nodiscard]] T *getPtr() { return _Start; }
	[[nodiscard]] const T *getPtr() const { return _Start; }
	T &operator[](uint32 i) { return _Start[i]; }
	const T &operator[](uint32 i) const { return _Start[i]; }
	T *begin() { return _Start; }
	T *end() { return _Start + _Size; }
	const T *begin() const { return _Start; }
	const T *end() const { return _Start + _Size; }

private:
	T *_Start = nullptr;
	uint32 _Size = 0;
};

/// The same array under the name some of the engine's code knows it by.
template <class T>
using CObjectVector = CPodArray<T>;

} // namespace KVMISC
