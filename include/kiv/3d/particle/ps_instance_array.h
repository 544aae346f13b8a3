/// The per-element table of a located: one value per element, element i at index i. Removal moves the last value
/// into the hole in constant time, so every table of a located is compacted the same way and an index names the same
/// element in all of them. The maximum count follows the located's capacity and is what storage is reserved for, so
/// that creations up to the capacity never reallocate.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"

#include <algorithm>
#include <span>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

/// A located holds fewer elements than this; stored counts from this on are refused.
inline constexpr uint32 PSMaxElementCount = 1u << 16;

template <class T>
class CPSInstanceArray
{
public:
	using value_type = T;

	CPSInstanceArray() = default;

	T &operator[](uint32 index)
	{
		kvassertAs(index < _Tab.size(), "index < _Tab.size()");
		return _Tab[index];
	}
	const T &operator[](uint32 index) const
	{
		kvassertAs(index < _Tab.size(), "index < _Tab.size()");
		return _Tab[index];
	}

	[[nodiscard]] uint32 getSize() const { return uint32(_Tab.size()); }
	[[nodiscard]] uint32 getMaxSize() const { return _MaxCount; }
	[[nodiscard]] bool empty() const { return _Tab.empty(); }
	[[nodiscard]] T *data() { return _Tab.data(); }
	[[nodiscard]] const T *data() const { return _Tab.data(); }
	[[nodiscard]] std::span<T> values() { return _Tab; }
	[[nodiscard]] std::span<const T> values() const { return _Tab; }
	T *begin() { return _Tab.data(); }
	T *end() { return _Tab.data() + _Tab.size(); }
	const T *begin() const { return _Tab.data(); }
	const T *end() const { return _Tab.data() + _Tab.size(); }

	/// Appends the value and answers its index; -1, and nothing appended, when the array holds its maximum count and
	/// that count is above 1 (a maximum of 0 or 1 accepts every value).
	sint32 insert(const T &value)
	{
		if (_Tab.size() == _MaxCount && _MaxCount > 1)
			return -1;
		_Tab.push_back(value);
		return sint32(_Tab.size() - 1);
	}
	/// The last value moves into index; the order of the others is not kept. An index past the values is reported
	/// and removes nothing.
	void remove(uint32 index)
	{
		kvassertAs(index < _Tab.size(), "index < _Tab.size()");
		if (index >= _Tab.size())
			return;
		if (index + 1 < _Tab.size())
			_Tab[index] = _Tab.back();
		_Tab.pop_back();
	}
	/// Reserves room for nbInstances values (never shrinking, keeping the values) and makes it the maximum count.
	void resize(uint32 nbInstances)
	{
		kvassertAs(nbInstances < (1 << 16), "nbInstances < (1 << 16)");
		_Tab.reserve(nbInstances);
		_MaxCount = nbInstances;
	}
	/// Empties the array and gives its storage back: the constructed state.
	void release()
	{
		std::vector<T>().swap(_Tab);
		_MaxCount = 1;
	}
	void clear() { _Tab.clear(); }

	/// Version 3: maximum count, size, capacity, then the values. Version 1 (still read): a size that is ignored,
	/// the maximum count, the size, the values. A version 0 or 2, or a maximum count or size of 65536 or more,
	/// throws EInvalidDataStream; the stored capacity is read and reserves nothing.
	void serialize(IStream &f)
	{
		const uint32 version = f.serializeVersion(3);
		if (version != 1 && version != 3)
			throw EInvalidDataStream(f);
		if (!f.isReading())
		{
			f.serialize(_MaxCount);
			_Tab.reserve(_MaxCount);
			// The capacity written is the reservation, whatever the vector keeps beyond it.
			uint32 size = getSize();
			uint32 capacity = std::max(_MaxCount, size);
			f.serialize(size, capacity);
			for (T &value : _Tab)
				f.serialize(value);
			return;
		}
		uint32 maxCount = 0, size = 0;
		if (version == 1)
			f.serialize(size);
		f.serialize(maxCount);
		if (maxCount >= PSMaxElementCount)
			throw EInvalidDataStream(f);
		if (version == 1)
		{
			f.serialize(size);
		}
		else
		{
			uint32 capacity = 0;
			f.serialize(size, capacity);
		}
		if (size >= PSMaxElementCount)
			throw EInvalidDataStream(f);
		_MaxCount = maxCount;
		_Tab.clear();
		_Tab.reserve(std::max(maxCount, size));
		for (uint32 i = 0; i < size; ++i)
		{
			T value{};
			f.serialize(value);
			_Tab.push_back(value);
		}
		kvassertAs(_Tab.size() == size, "_Tab.size() == size");
	}

private:
	std::vector<T> _Tab;
	uint32 _MaxCount = 1;
};

} // namespace KV3D
