/// Bucket sorts for the render pass: elements are inserted by a bucket index and read back bucket by bucket, with no
/// comparison. Within a bucket the last inserted comes first.
///
/// The buckets form one chain of cells; inserting into a bucket takes a spare cell and links it in right behind the
/// bucket's own cell, so reading follows the chain from bucket 0. `reset` sizes the spare cells for the frame, and
/// inserting allocates nothing.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{
using namespace KVMISC;

template <class T>
class COrderingTable
{
public:
	/// n empty buckets.
	void init(uint n)
	{
		_Buckets.assign(n, CCell());
		chainBuckets();
	}

	/// Room for maxElements inserts (at least one); every bucket empty again.
	void reset(uint maxElements)
	{
		_Spares.resize(maxElements > 0 ? maxElements : 1);
		_NextFreeSpare = 0;
		for (CCell &cell : _Buckets)
			cell.Value = nullptr;
		chainBuckets();
		_Cursor = nullptr;
	}

	/// index < getSize (), and no more inserts than reset allowed; anything else is refused.
	void insert(uint index, T *value)
	{
		kvassert(index < _Buckets.size() && _NextFreeSpare < _Spares.size());
		if (index >= _Buckets.size() || _NextFreeSpare >= _Spares.size())
			return;
		CCell &bucket = _Buckets[index];
		CCell &spare = _Spares[_NextFreeSpare++];
		spare = bucket;
		bucket.Value = value;
		bucket.Next = &spare;
	}

	[[nodiscard]] uint getSize() const { return uint(_Buckets.size()); }

	void begin()
	{
		_Cursor = _Buckets.empty() ? nullptr : &_Buckets.front();
		skipEmpty();
	}
	/// The element at the cursor, or null at the end.
	[[nodiscard]] T *get() const { return _Cursor ? _Cursor->Value : nullptr; }
	void next()
	{
		if (!_Cursor)
			return;
		_Cursor = _Cursor->Next;
		skipEmpty();
	}

private:
	struct CCell
	{
		T *Value = nullptr;
		CCell *Next = nullptr;
	};

	void chainBuckets()
	{
		for (size_t i = 0; i < _Buckets.size(); ++i)
			_Buckets[i].Next = i + 1 < _Buckets.size() ? &_Buckets[i + 1] : nullptr;
	}

	void skipEmpty()
	{
		while (_Cursor && !_Cursor->Value)
			_Cursor = _Cursor->Next;
	}

	std::vector<CCell> _Buckets;
	std::vector<CCell> _Spares;
	size_t _NextFreeSpare = 0;
	CCell *_Cursor = nullptr;
};

/// Three layers read in turn: layers 0 and 2 bucket-sorted, layer 1 kept in insertion order. Read forward, layer 0
/// comes first; backward, layer 2.
template <class T>
class CLayeredOrderingTable
{
public:
	void init(uint n)
	{
		_Layer0.init(n);
		_Layer2.init(n);
	}

	void reset(uint maxElements)
	{
		_Layer0.reset(maxElements);
		_Layer2.reset(maxElements);
		_Layer1.clear();
	}

	[[nodiscard]] uint getSize() const
	{
		kvassertAs(_Layer0.getSize() == _Layer2.getSize(), "_Layer0.getSize() == _Layer2.getSize()");
		return _Layer0.getSize();
	}

	/// The index sorts layers 0 and 2 only.
	void insert(uint layer, T *value, uint index = 0)
	{
		switch (layer)
		{
		case 0: _Layer0.insert(index, value); break;
		case 1: _Layer1.push_back(value); break;
		case 2: _Layer2.insert(index, value); break;
		default: kvassert(0); break;
		}
	}

	void begin(bool forward = true)
	{
		_Forward = forward;
		_State = forward ? 0 : 2;
		startLayer();
	}

	/// The element at the cursor, or null at the end.
	[[nodiscard]] T *get() const
	{
		switch (_State)
		{
		case 0: return _Layer0.get();
		case 1: return _IndexInLayer1 < _Layer1.size() ? _Layer1[_IndexInLayer1] : nullptr;
		case 2: return _Layer2.get();
		case Ended: return nullptr;
		default: kvassert(0); return nullptr;
		}
	}

	void next()
	{
		switch (_State)
		{
		case 0: _Layer0.next(); break;
		case 1: ++_IndexInLayer1; break;
		case 2: _Layer2.next(); break;
		default: return;
		}
		if (!get())
			nextLayer();
	}

private:
	static constexpr uint Ended = 3;

	void startLayer()
	{
		switch (_State)
		{
		case 0: _Layer0.begin(); break;
		case 1: _IndexInLayer1 = 0; break;
		case 2: _Layer2.begin(); break;
		default: return;
		}
		if (!get())
			nextLayer();
	}

	void nextLayer()
	{
		if (_Forward)
			_State = _State >= 2 ? Ended : _State + 1;
		else
			_State = _State == 0 ? Ended : _State - 1;
		startLayer();
	}

	COrderingTable<T> _Layer0;
	std::vector<T *> _Layer1;
	COrderingTable<T> _Layer2;
	uint _State = Ended;
	size_t _IndexInLayer1 = 0;
	bool _Forward = true;
};

} // namespace KV3D
