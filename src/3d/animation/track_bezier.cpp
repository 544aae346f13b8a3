#include "kiv/3d/animation/track_keyframer.h"

#include "track_value.h"

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// Float and vector keys

template <class KeyT, class T>
void CTrackKeyFramerBezier<KeyT, T>::precompute()
{
	ITrackKeyFramer<KeyT>::precompute();
}

template <class KeyT, class T>
void CTrackKeyFramerBezier<KeyT, T>::evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev,
                                                     float dateNext, float date)
{
	if (previous && (!next || previous->Step))
	{
		TrackValue::convert(previous->Value, _Value.Value);
		return;
	}
	if (!previous)
	{
		if (next)
			TrackValue::convert(next->Value, _Value.Value);
		return;
	}

	// The tangents are per second: over the segment's length they place the inner control points a third of the
	// way along, the incoming one backwards from the next key.
	constexpr float Third = 0.33333334f;
	const float t = this->segmentParameter(*previous, datePrev, date);
	const float u = 1.f - t;
	const float dt = dateNext - datePrev;
	const auto p0 = previous->Value;
	const auto p1 = p0 + previous->OutTan * dt * Third;
	const auto p3 = next->Value;
	const auto p2 = p3 + next->InTan * dt * Third;
	const auto value = p0 * (u * u * u) + p1 * (3.f * t * u * u) + p2 * (3.f * t * t * u) + p3 * (t * t * t);
	TrackValue::convert(value, _Value.Value);
}

// ---------------------------------------------------------------------------------------------------------------------
// Rotation keys

template <>
void CTrackKeyFramerBezier<CKeyBezier<CQuat>, CQuat>::precompute()
{
	ITrackKeyFramer<CKeyBezier<CQuat>>::precompute();
	if (_Keys.size() < 2)
		return;

	// Every key first joins its predecessor's hemisphere, so that each control sees its neighbours as they will be
	// stored: a key whose sign the exporter left negative then gives the same curve as its positive twin.
	const CQuat *previous = nullptr;
	for (auto &[time, key] : _Keys)
	{
		if (previous)
			key.Value.flipToHemisphereOf(*previous);
		previous = &key.Value;
	}

	for (auto it = _Keys.begin(); it != _Keys.end(); ++it)
	{
		CKeyBezier<CQuat> &key = it->second;
		const auto next = std::next(it);
		const CQuat *before = it != _Keys.begin() ? &std::prev(it)->second.Value : nullptr;
		const CQuat *after = next != _Keys.end() ? &next->second.Value : nullptr;
		const CQuat &qa = before ? *before : *after;
		const CQuat &qb = after ? *after : *before;
		const CQuat l = CQuat::logOfDifference(key.Value, qa) + CQuat::logOfDifference(key.Value, qb);
		key.Control = key.Value * (-0.25f * l).exp();
	}
}

template <>
void CTrackKeyFramerBezier<CKeyBezier<CQuat>, CQuat>::evalBetweenKeys(const CKeyBezier<CQuat> *previous,
                                                                      const CKeyBezier<CQuat> *next, float datePrev,
                                                                      float, float date)
{
	if (previous && next)
	{
		const float t = segmentParameter(*previous, datePrev, date);
		_Value.Value = CQuat::squad(previous->Value, previous->Control, next->Control, next->Value, t);
	}
	else if (const CKeyBezier<CQuat> *key = previous ? previous : next)
		_Value.Value = key->Value;
}

template class CTrackKeyFramerBezier<CKeyBezier<float>, float>;
template class CTrackKeyFramerBezier<CKeyBezier<float>, sint32>;
template class CTrackKeyFramerBezier<CKeyBezier<CVector>, CVector>;
template class CTrackKeyFramerBezier<CKeyBezier<CVector>, CRGBA>;
template class CTrackKeyFramerBezier<CKeyBezier<CQuat>, CQuat>;

} // namespace KV3D
