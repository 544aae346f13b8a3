/*
 * Holds a track's keys by time and turns a date into a value. Changes to the keys, the loop mode
 * or the range only raise a flag; the next evaluation or range query then rebuilds the derived
 * data, namely the range, the loop limits, the inverse segment lengths and a flat copy of the
 * times for searching. Evaluation wraps the date when looping, finds the keys on either side of it
 * and hands them to evalBetweenKeys, where the constant and linear tracks here compute the value.
 * Either key pointer may be null there, which means that the other key's value holds.
 */
#include "kiv/3d/animation/track_keyframer.h"

#include "track_value.h"

#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

template <class KeyT>
void ITrackKeyFramer<KeyT>::addKey(const KeyT &key, float time)
{
	_Keys.emplace(time, key);
	_NeedsPrecompute = true;
}

template <class KeyT>
void ITrackKeyFramer<KeyT>::setLoopMode(bool loop)
{
	_LoopMode = loop;
	_NeedsPrecompute = true;
}

template <class KeyT>
void ITrackKeyFramer<KeyT>::setExplicitRange(float begin, float end)
{
	// With this off, precompute keeps the two limits as given, and what they leave beyond the span
	// of the keys becomes the tail.
	_RangeFromKeys = false;
	_RangeBegin = begin;
	_RangeEnd = end;
	_NeedsPrecompute = true;
}

template <class KeyT>
void ITrackKeyFramer<KeyT>::setRangeFromKeys()
{
	// The next precompute overwrites any explicit limits with the first and last key times.
	_RangeFromKeys = true;
	_NeedsPrecompute = true;
}

// Index of the first time strictly above date, or the count if there is none. With times 0, 10, 20
// and date 10 the index goes 0, 1, 2 and the last test adds nothing, so the result is 2 and a key
// applies from its own time on.
template <class KeyT>
size_t ITrackKeyFramer<KeyT>::CKeySearch::upperBound(float date) const
{
	// Each step halves the run and keeps the half that holds the answer, by a conditional add rather than a branch.
	const float *times = Times.data();
	size_t index = 0;
	size_t length = Times.size();
	// The final comparison reads an element even when the loop does not run, so an empty run has
	// to leave here.
	if (length == 0)
		return 0;
	while (length > 1)
	{
		const size_t half = length / 2;
		index += times[index + half - 1] <= date ? half : 0;
		// Taking off the rounded-down half keeps the longer part of an odd run, so no candidate is
		// dropped.
		length -= half;
	}
	return index + (times[index] <= date ? 1 : 0);
}

template <class KeyT>
void ITrackKeyFramer<KeyT>::precomputeIfNeeded()
{
	// The size test also catches keys added or removed without raising the flag; an edit that
	// keeps the count must raise it.
	if (_NeedsPrecompute || _Search.Times.size() != _Keys.size())
	{
		precompute();
		_NeedsPrecompute = false;
	}
}

// Keys at 0 and 10 with an explicit range 0 to 12 give a tail of 2, a cycle from 0 to 12 and an
// inverse length of 0.5 on the last key.
template <class KeyT>
void ITrackKeyFramer<KeyT>::precompute()
{
	const float firstTime = _Keys.empty() ? 0.f : _Keys.begin()->first;
	const float lastTime = _Keys.empty() ? 0.f : _Keys.rbegin()->first;
	if (_RangeFromKeys)
	{
		_RangeBegin = firstTime;
		_RangeEnd = lastTime;
		_TailTime = 0.f;
	}
	else
		_TailTime = (_RangeEnd - _RangeBegin) - (lastTime - firstTime);

	_LoopDuration = _RangeEnd - _RangeBegin;
	// An empty range leaves the old inverse in place; eval does not read it unless the cycle has a
	// length.
	if (_LoopDuration > 0.f)
		_InvLoopDuration = 1.f / _LoopDuration;
	// A cycle starts at the first key whatever the range's begin is.
	_LoopStart = firstTime;
	_LoopEnd = firstTime + _LoopDuration;

	_Search.Times.clear();
	_Search.Keys.clear();
	_Search.Times.reserve(_Keys.size());
	_Search.Keys.reserve(_Keys.size());
	for (auto it = _Keys.begin(); it != _Keys.end(); ++it)
	{
		const auto next = std::next(it);
		// The last key's segment is the tail. Without a tail its inverse length is 0, which pins
		// the segment parameter to 0.
		if (next != _Keys.end())
			it->second.InvDeltaTime = 1.f / (next->first - it->first);
		else
			it->second.InvDeltaTime = _TailTime > 0.f ? 1.f / _TailTime : 0.f;
		_Search.Times.push_back(it->first);
		// These point at the values inside _Keys, so both arrays have to be rebuilt when the keys
		// change.
		_Search.Keys.push_back(&it->second);
	}
}

// Position of date within the segment that starts at previous, from 0 to 1. Keys at 10 and 30 with
// date 15 give 5 * 0.05 = 0.25.
template <class KeyT>
float ITrackKeyFramer<KeyT>::segmentParameter(const KeyT &previous, float datePrev, float date)
{
	// Written so that a parameter that is not a number (keys from a damaged file) becomes 0 as well.
	const float t = (date - datePrev) * previous.InvDeltaTime;
	return t > 0.f ? (t < 1.f ? t : 1.f) : 0.f;
}

template <class KeyT>
void ITrackKeyFramer<KeyT>::eval(const float &date)
{
	precomputeIfNeeded();
	// Without keys the track's value stays as it was.
	if (_Keys.empty())
		return;

	float d = date;
	const bool wraps = _LoopMode && _Keys.size() > 1;
	if (wraps)
	{
		kvassertAs(_LoopEnd > _LoopStart, "_LoopEnd > _LoopStart");
		// An empty cycle cannot wrap: the date is then taken as it is.
		if (_LoopEnd > _LoopStart && (d < _LoopStart || d >= _LoopEnd))
		{
			// With a cycle from 0 to 12, date 27 gives floor(2.25) = 2 and becomes 3, and date -3
			// gives -1 and becomes 9. Rounding can still leave the result just outside the cycle,
			// in which case it restarts at the first key.
			const double cycles = std::floor((double(d) - _LoopStart) * _InvLoopDuration);
			d = float(double(d) - cycles * _LoopDuration);
			if (d < _LoopStart || d >= _LoopEnd)
				d = _LoopStart;
		}
	}

	const std::vector<float> &times = _Search.Times;
	const std::vector<KeyT *> &keys = _Search.Keys;
	const size_t count = times.size();
	const size_t after = _Search.upperBound(d);
	const KeyT *previous = nullptr;
	const KeyT *next = nullptr;
	float datePrev = 0.f;
	float dateNext = 0.f;
	// Before the first key there is no previous one, so the first key's value holds.
	if (after == 0)
	{
		next = keys[0];
		dateNext = times[0];
	}
	else if (after < count)
	{
		previous = keys[after - 1];
		datePrev = times[after - 1];
		next = keys[after];
		dateNext = times[after];
	}
	else if (wraps)
	{
		// The segment from the last key round to the first, which exists when the range outlasts the keys.
		previous = keys[count - 1];
		// With keys at 0 and 10 and a cycle of 12, date 11 lies halfway from the last key to the
		// first.
		datePrev = times[count - 1];
		next = keys[0];
		dateNext = _LoopEnd;
	}
	else
	{
		// Past the last key, or a looping track with a single key: the last key holds.
		next = keys[count - 1];
		dateNext = times[count - 1];
	}
	evalBetweenKeys(previous, next, datePrev, dateNext, d);
}

template <class KeyT>
float ITrackKeyFramer<KeyT>::getBeginTime()
{
	precomputeIfNeeded();
	return _RangeBegin;
}

template <class KeyT>
float ITrackKeyFramer<KeyT>::getEndTime()
{
	precomputeIfNeeded();
	return _RangeEnd;
}

template <class KeyT>
void ITrackKeyFramer<KeyT>::getKeysInRange(float t1, float t2, std::vector<float> &result)
{
	// Both limits are inclusive: keys at 0, 10 and 20 asked for 10 to 20 give 10 and 20. A
	// reversed or not-a-number range gives an empty result.
	kvassertAs(t1 <= t2, "t1 <= t2");
	result.clear();
	if (!(t1 <= t2))
		return;
	const auto end = _Keys.upper_bound(t2);
	for (auto it = _Keys.lower_bound(t1); it != end; ++it)
		result.push_back(it->first);
}

template <class KeyT>
void ITrackKeyFramer<KeyT>::serialize(IStream &f)
{
	f.serializeVersion(0);
	// Only the keys and settings are stored, in this order; the derived data is rebuilt after
	// reading.
	f.serialize(_Keys);
	f.serialize(_RangeFromKeys, _RangeBegin, _RangeEnd, _LoopMode);
	if (f.isReading())
		_NeedsPrecompute = true;
}

// The member bodies are visible only in this source, so a key type must be listed here to link
// elsewhere.
template class ITrackKeyFramer<CKey<float>>;
template class ITrackKeyFramer<CKey<CVector>>;
template class ITrackKeyFramer<CKey<CQuat>>;
template class ITrackKeyFramer<CKey<sint32>>;
template class ITrackKeyFramer<CKey<CRGBA>>;
template class ITrackKeyFramer<CKey<bool>>;
template class ITrackKeyFramer<CKey<std::string>>;
template class ITrackKeyFramer<CKeyTCB<float>>;
template class ITrackKeyFramer<CKeyTCB<CVector>>;
template class ITrackKeyFramer<CKeyTCB<CAngleAxis>>;
template class ITrackKeyFramer<CKeyBezier<float>>;
template class ITrackKeyFramer<CKeyBezier<CVector>>;
template class ITrackKeyFramer<CKeyBezier<CQuat>>;

// ---------------------------------------------------------------------------------------------------------------------
// Constant and linear interpolation

template <class KeyT, class T, template <class> class TValue>
void CTrackKeyFramerConstOf<KeyT, T, TValue>::evalBetweenKeys(const KeyT *previous, const KeyT *next, float, float,
                                                              float)
{
	// The earlier key's value holds until the next key is reached, with no use of the dates.
	if (previous)
		_Value.Value = previous->Value;
	else if (next)
		_Value.Value = next->Value;
}

template class CTrackKeyFramerConstOf<CKey<float>, float, CAnimatedValueBlendable>;
template class CTrackKeyFramerConstOf<CKey<CVector>, CVector, CAnimatedValueBlendable>;
template class CTrackKeyFramerConstOf<CKey<CQuat>, CQuat, CAnimatedValueBlendable>;
template class CTrackKeyFramerConstOf<CKey<sint32>, sint32, CAnimatedValueBlendable>;
template class CTrackKeyFramerConstOf<CKey<CRGBA>, CRGBA, CAnimatedValueBlendable>;
template class CTrackKeyFramerConstOf<CKey<bool>, bool, CAnimatedValueNotBlendable>;
template class CTrackKeyFramerConstOf<CKey<std::string>, std::string, CAnimatedValueNotBlendable>;

namespace
{

float lerp(float a, float b, float t)
{
	return (1.f - t) * a + t * b;
}
CVector lerp(const CVector &a, const CVector &b, float t)
{
	return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
}
sint32 lerp(sint32 a, sint32 b, float t)
{
	// Computed in double because a float cannot hold every 32-bit integer; halfway from 1 to 4 is
	// 2.5 and gives 3.
	return TrackValue::roundToInt(double(1.f - t) * a + double(t) * b);
}
CRGBA lerp(CRGBA a, CRGBA b, float t)
{
	CRGBA result;
	// The weight is a whole number from 0 to 256, so 0.5 becomes 128.
	result.blend(a, b, uint32(t * 256.f));
	return result;
}
CQuat lerp(const CQuat &a, const CQuat &b, float t)
{
	return CQuat::slerp(a, b, t);
}

} // namespace

template <class KeyT, class T>
void CTrackKeyFramerLinear<KeyT, T>::evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev, float,
                                                     float date)
{
	// The parameter is clamped, so the result never runs past either key.
	if (previous && next)
		_Value.Value = lerp(previous->Value, next->Value, this->segmentParameter(*previous, datePrev, date));
	else if (previous)
		_Value.Value = previous->Value;
	else if (next)
		_Value.Value = next->Value;
}

template class CTrackKeyFramerLinear<CKey<float>, float>;
template class CTrackKeyFramerLinear<CKey<CVector>, CVector>;
template class CTrackKeyFramerLinear<CKey<CQuat>, CQuat>;
template class CTrackKeyFramerLinear<CKey<sint32>, sint32>;
template class CTrackKeyFramerLinear<CKey<CRGBA>, CRGBA>;

} // namespace KV3D
