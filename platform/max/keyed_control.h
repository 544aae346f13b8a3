/// The machinery shared by the keyed controllers: key storage, sorting, out-of-range times, saving, and the
/// key control interface. Each family (linear, Bezier, TCB) supplies its precompute and its segment evaluation.
/// Internal to the host; plug-ins reach keyed controllers through `Control` and `IKeyControl`.
#pragma once

#include "platform/max/control.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace keyed
{

inline float lerp(float a, float b, float t)
{
	return a + (b - a) * t;
}
inline Point3 lerp(const Point3 &a, const Point3 &b, float t)
{
	return a + (b - a) * t;
}
Quat lerp(const Quat &a, const Quat &b, float t);
ScaleValue lerp(const ScaleValue &a, const ScaleValue &b, float t);

/// Rotations as the key spline computes them: the right-handed quaternion of the same turn, which is the host
/// quaternion's conjugate. Turns and products below follow the usual algebra in that space.
inline Quat toSpline(const Quat &q)
{
	return q.Conjugate();
}
inline Quat fromSpline(const Quat &q)
{
	return q.Conjugate();
}
Quat splineLog(const Quat &q);
Quat splineExp(const Quat &v);
Quat logOfDifference(const Quat &a, const Quat &b);
/// Spherical interpolation without sign correction, for the inner steps of squad.
Quat slerpAsIs(const Quat &a, const Quat &b, float t);
Quat squad(const Quat &p, const Quat &a, const Quat &b, const Quat &q, float t);

enum ChunkIds : USHORT
{
	CHUNK_ORT = 0x0100,
	CHUNK_CONSTANT = 0x0110,
	CHUNK_KEYS = 0x0120,
};

template <typename Key, typename Value>
class KeyedControl : public Control, public IKeyControl
{
	static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Value>);

public:
	KeyedControl(SClass_ID superClass, ulong classA, const char *name)
	    : _SuperClass(superClass), _ClassA(classA), _Name(name)
	{
	}

	SClass_ID SuperClassID() override { return _SuperClass; }
	Class_ID ClassID() override { return Class_ID(_ClassA, 0); }
	void GetClassName(MSTR &s) override { s = _Name; }
	BOOL IsKeyable() override { return TRUE; }

	void *GetInterface(ULONG id) override
	{
		if (id == I_KEYCONTROL)
			return static_cast<IKeyControl *>(this);
		return Control::GetInterface(id);
	}

	int NumKeys() override { return int(_Keys.size()); }
	TimeValue GetKeyTime(int i) override
	{
		prepare();
		return i >= 0 && i < NumKeys() ? _Keys[size_t(i)].time : 0;
	}
	Interval GetTimeRange(DWORD) override
	{
		prepare();
		return _Keys.empty() ? NEVER : Interval(_Keys.front().time, _Keys.back().time);
	}

	// The key control interface.
	int GetNumKeys() override { return NumKeys(); }
	void SetNumKeys(int n) override
	{
		_Keys.resize(n > 0 ? size_t(n) : 0);
		_Dirty = true;
	}
	void GetKey(int i, IKey *key) override
	{
		if (i < 0 || i >= NumKeys() || !key)
			return;
		prepare();
		*static_cast<Key *>(key) = _Keys[size_t(i)];
	}
	void SetKey(int i, IKey *key) override
	{
		if (i < 0 || i >= NumKeys() || !key)
			return;
		_Keys[size_t(i)] = *static_cast<Key *>(key);
		_Dirty = true;
	}
	int AppendKey(IKey *key) override
	{
		if (!key)
			return -1;
		_Keys.push_back(*static_cast<Key *>(key));
		_Dirty = true;
		return NumKeys() - 1;
	}
	void SortKeys() override
	{
		std::stable_sort(_Keys.begin(), _Keys.end(), [](const Key &a, const Key &b) { return a.time < b.time; });
		_Dirty = true;
	}
	int GetKeySize() override { return int(sizeof(Key)); }

	void GetValue(TimeValue t, void *val, Interval &valid, GetSetMethod method) override
	{
		const Value v = evaluate(t);
		valid &= _Keys.size() > 1 ? Interval(t, t) : FOREVER;
		if (method == CTRL_RELATIVE)
			applyRelative(val, v);
		else
			*static_cast<Value *>(val) = v;
	}

	void SetValue(TimeValue t, void *val, int, GetSetMethod method) override
	{
		// Whatever the controller drives hears of the change, however the value was stored.
		struct NotifyOnExit
		{
			ReferenceTarget *self;
			~NotifyOnExit() { self->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }
		} notify{this};
		Value v = *static_cast<const Value *>(val);
		if constexpr (std::is_same_v<Value, float> || std::is_same_v<Value, Point3>)
			if (method == CTRL_RELATIVE)
				v = evaluate(t) + v;
		prepare();
		if (_Keys.empty())
		{
			// With the animate button on, the first change keys the old value at 0, then the new one at t.
			if (!GetCOREInterface()->IsAnimating() || t == 0)
			{
				_Constant = v;
				return;
			}
			Key first{};
			setKeyValue(first, _Constant);
			_Keys = {first};
			_Dirty = true;
			prepare();
		}
		for (Key &key : _Keys)
		{
			if (key.time == t)
			{
				setKeyValue(key, v);
				_Dirty = true;
				return;
			}
		}
		// A new key takes its neighbour's settings and the value asked for.
		const auto at = std::upper_bound(_Keys.begin(), _Keys.end(), t,
		                                 [](TimeValue time, const Key &key) { return time < key.time; });
		Key key = at == _Keys.begin() ? _Keys.front() : *(at - 1);
		key.time = t;
		setKeyValue(key, v);
		_Keys.insert(at, key);
		_Dirty = true;
	}

	void Copy(Control *from) override
	{
		if (!from || from->SuperClassID() != SuperClassID())
			return;
		Interval valid;
		Value v{};
		from->GetValue(0, &v, valid, CTRL_ABSOLUTE);
		_Constant = v;
	}

	RefTargetHandle Clone(RemapDir &remap) override
	{
		auto *copy = static_cast<KeyedControl *>(makeEmpty());
		copy->_Keys = _Keys;
		copy->_Constant = _Constant;
		copy->_Dirty = true;
		copy->SetORT(GetORT(ORT_BEFORE), ORT_BEFORE);
		copy->SetORT(GetORT(ORT_AFTER), ORT_AFTER);
		remap.AddEntry(this, copy);
		return copy;
	}

	IOResult Save(ISave *save) override
	{
		ULONG written = 0;
		save->BeginChunk(CHUNK_ORT);
		const int orts[2] = {GetORT(ORT_BEFORE), GetORT(ORT_AFTER)};
		save->Write(orts, sizeof(orts), &written);
		save->EndChunk();
		save->BeginChunk(CHUNK_CONSTANT);
		save->Write(&_Constant, sizeof(Value), &written);
		save->EndChunk();
		save->BeginChunk(CHUNK_KEYS);
		const std::uint32_t header[2] = {std::uint32_t(sizeof(Key)), std::uint32_t(_Keys.size())};
		save->Write(header, sizeof(header), &written);
		if (!_Keys.empty())
			save->Write(_Keys.data(), ULONG(_Keys.size() * sizeof(Key)), &written);
		save->EndChunk();
		return IO_OK;
	}

	IOResult Load(ILoad *load) override
	{
		IOResult result;
		while ((result = load->OpenChunk()) == IO_OK)
		{
			ULONG read = 0;
			switch (load->CurChunkID())
			{
			case CHUNK_ORT:
			{
				int orts[2] = {ORT_CONSTANT, ORT_CONSTANT};
				if (load->Read(orts, sizeof(orts), &read) != IO_OK)
					return IO_ERROR;
				SetORT(orts[0], ORT_BEFORE);
				SetORT(orts[1], ORT_AFTER);
				break;
			}
			case CHUNK_CONSTANT:
				if (load->Read(&_Constant, sizeof(Value), &read) != IO_OK)
					return IO_ERROR;
				break;
			case CHUNK_KEYS:
			{
				std::uint32_t header[2] = {0, 0};
				if (load->Read(header, sizeof(header), &read) != IO_OK || header[0] != sizeof(Key) ||
				    std::uint64_t(header[1]) * sizeof(Key) != load->CurChunkLength() - sizeof(header))
					return IO_ERROR;
				_Keys.resize(header[1]);
				if (header[1] && load->Read(_Keys.data(), ULONG(header[1] * sizeof(Key)), &read) != IO_OK)
					return IO_ERROR;
				_Dirty = true;
				break;
			}
			default: break;
			}
			if (load->CloseChunk() != IO_OK)
				return IO_ERROR;
		}
		return result == IO_END ? IO_OK : IO_ERROR;
	}

	/// The value at t, after the out-of-range rules.
	Value evaluate(TimeValue t)
	{
		prepare();
		const size_t n = _Keys.size();
		if (n == 0)
			return _Constant;
		if (n == 1)
			return keyValue(0);
		const TimeValue first = _Keys.front().time, last = _Keys.back().time;
		const long long span = (long long)last - first;
		if ((t >= first && t <= last) || span <= 0)
			return valueInRange(std::clamp(t, first, last));

		const int ort = t < first ? GetORT(ORT_BEFORE) : GetORT(ORT_AFTER);
		const long long offset = (long long)t - first;
		const long long cycles = offset >= 0 ? offset / span : -((-offset + span - 1) / span);
		const long long within = offset - cycles * span;
		switch (ort)
		{
		case ORT_CYCLE:
		case ORT_LOOP: return valueInRange(TimeValue(first + within));
		case ORT_OSCILLATE: return valueInRange(TimeValue(cycles % 2 == 0 ? first + within : last - within));
		case ORT_RELATIVE_REPEAT:
			if constexpr (std::is_same_v<Value, float> || std::is_same_v<Value, Point3>)
				return valueInRange(TimeValue(first + within)) + (keyValue(n - 1) - keyValue(0)) * float(cycles);
			else
				return valueInRange(TimeValue(first + within));
		case ORT_LINEAR:
			if constexpr (std::is_same_v<Value, float> || std::is_same_v<Value, Point3>)
			{
				// Straight on along the curve's slope at its end.
				const bool after = t > last;
				const TimeValue end = after ? last : first;
				return keyValue(after ? n - 1 : 0) + endSlope(after) * float((long long)t - end);
			}
			else
				return valueInRange(t < first ? first : last);
		default: return valueInRange(t < first ? first : last);
		}
	}

protected:
	/// A new controller of the same class, without keys.
	virtual Control *makeEmpty() = 0;
	/// Derives what the segments need (tangents, controls) from the sorted keys.
	virtual void precompute() {}
	/// The value between key i and key i + 1 at t, keys[i].time <= t < keys[i + 1].time.
	virtual Value segment(size_t i, TimeValue t) = 0;
	virtual Value keyValue(size_t i) = 0;
	/// The slope per tick with which the curve leaves its first key (or reaches its last), for linear
	/// extrapolation; only numbers and points extrapolate.
	virtual Value endSlope(bool last)
	{
		if constexpr (std::is_same_v<Value, float> || std::is_same_v<Value, Point3>)
		{
			const size_t a = last ? _Keys.size() - 2 : 0;
			const float dt = float(_Keys[a + 1].time - _Keys[a].time);
			return dt > 0.0f ? (keyValue(a + 1) - keyValue(a)) * (1.0f / dt) : Value{};
		}
		else
			return Value{};
	}
	virtual void setKeyValue(Key &key, const Value &v) = 0;

	float segmentParameter(size_t i, TimeValue t) const
	{
		const double length = double(_Keys[i + 1].time) - _Keys[i].time;
		return length > 0 ? float((double(t) - _Keys[i].time) / length) : 0.0f;
	}

	std::vector<Key> _Keys;

private:
	void prepare()
	{
		if (!_Dirty)
			return;
		std::stable_sort(_Keys.begin(), _Keys.end(), [](const Key &a, const Key &b) { return a.time < b.time; });
		precompute();
		_Dirty = false;
	}

	Value valueInRange(TimeValue t)
	{
		// The last key at or before t starts the segment; keys at one time end at the later one.
		const auto after = std::upper_bound(_Keys.begin(), _Keys.end(), t,
		                                    [](TimeValue time, const Key &key) { return time < key.time; });
		const size_t i = size_t(after - _Keys.begin()) - 1;
		if (i + 1 >= _Keys.size())
			return keyValue(_Keys.size() - 1);
		return segment(i, t);
	}

	void applyRelative(void *val, const Value &v)
	{
		if constexpr (std::is_same_v<Value, float>)
			*static_cast<float *>(val) += v;
		else if constexpr (std::is_same_v<Value, Point3>)
		{
			if (_SuperClass == CTRL_POSITION_CLASS_ID)
				static_cast<Matrix3 *>(val)->PreTranslate(v);
			else
				*static_cast<Point3 *>(val) += v;
		}
		else if constexpr (std::is_same_v<Value, Quat>)
			static_cast<Matrix3 *>(val)->PreRotate(v);
		else
		{
			Matrix3 axes;
			v.q.MakeMatrix(axes);
			Matrix3 &m = *static_cast<Matrix3 *>(val);
			m = Inverse(axes) * ScaleMatrix(v.s) * axes * m;
		}
	}

	SClass_ID _SuperClass;
	ulong _ClassA;
	const char *_Name;
	Value _Constant{};
	bool _Dirty = true;
};

} // namespace keyed
