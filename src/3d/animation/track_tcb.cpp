/*
 * Evaluates spline tracks whose keys carry tension, continuity, bias and ease settings.
 * Preparation starts with the base class's precompute, then derives the ease constants, and then
 * the tangents of float and vector keys or the control quaternions of rotation keys. Evaluation
 * eases the segment parameter with the constants stored on the segment's first key, then blends
 * the two keys by a Hermite curve or a quaternion spline. Rotation keys are relative to the key
 * before them, so they are first accumulated into absolute quaternions.
 */
#include "kiv/3d/animation/track_keyframer.h"

#include "track_value.h"

#include "kiv/misc/matrix.h"

#include <cmath>
#include <numbers>

namespace KV3D
{

namespace
{

// A local rotation within this of a whole turn counts as one: its logarithm cannot tell it from no rotation.
constexpr double FullTurnLimit = 2.0 * std::numbers::pi - 1e-6;

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// The shared computations

template <class KeyT, class T, class TMap>
float CTCBTools<KeyT, T, TMap>::ease(const KeyT &key, float t)
{
	// A gain of exactly 0.5 means no easing at either end, so the parameter passes unchanged.
	if (t == 0.f || t == 1.f || key.EaseGain == 0.5f)
		return t;
	// The speed rises linearly up to EaseStart, stays constant, then falls over the last EaseEnd.
	// With EaseStart 0.5 and EaseEnd 0 the gain is 2/3, and at t = 0.5 both this formula and the
	// next give 1/3, so the pieces join.
	if (t < key.EaseStart)
		return t * t * key.EaseGainOverStart;
	if (t < 1.f - key.EaseEnd)
		return (2.f * t - key.EaseStart) * key.EaseGain;
	const float left = 1.f - t;
	return 1.f - left * left * key.EaseGainOverEnd;
}

// Stores on each key the easing of the segment that starts there, from its own EaseOut and the
// successor's EaseIn.
template <class KeyT, class T, class TMap>
void CTCBTools<KeyT, T, TMap>::prepareEase(TMap &keys, bool loop)
{
	for (auto it = keys.begin(); it != keys.end(); ++it)
	{
		KeyT &key = it->second;
		auto successor = std::next(it);
		if (successor == keys.end())
		{
			// No segment leaves this key, so it gets the gain that ease treats as no easing.
			if (!loop || keys.size() < 2)
			{
				key.EaseGain = 0.5f;
				continue;
			}
			successor = keys.begin();
		}
		float e0 = key.EaseOut;
		float e1 = successor->second.EaseIn;
		// The two ramps may not overlap, so they are scaled to fill the segment: 0.8 and 0.4
		// become 2/3 and 1/3, with a gain of 1.
		if (e0 + e1 > 1.f)
		{
			const float sum = e0 + e1;
			e0 /= sum;
			e1 /= sum;
		}
		key.EaseStart = e0;
		key.EaseEnd = e1;
		key.EaseGain = 1.f / (2.f - e0 - e1);
		// A ramp of zero length would divide by zero; its constant stays unset because ease does
		// not enter that branch.
		if (e0 != 0.f)
			key.EaseGainOverStart = key.EaseGain / e0;
		if (e1 != 0.f)
			key.EaseGainOverEnd = key.EaseGain / e1;
	}
}

template <class KeyT, class T, class TMap>
typename CTCBTools<KeyT, T, TMap>::CFactors
CTCBTools<KeyT, T, TMap>::tangentFactors(const KeyT &key, float prevTime, float time, float nextTime, float tailTime,
                                         bool firstKey, bool lastKey, bool loop)
{
	// The time adjustment makes the tangents of unevenly spaced keys match the lengths of their two segments; the
	// segment round the loop is the tail.
	float fp = 1.f;
	float fn = 1.f;
	bool adjusted = true;
	if (!firstKey && !lastKey)
	{
		// Keys at 0, 10 and 40 give the middle one m = 20, fp = 0.5 and fn = 1.5; evenly spaced
		// keys give 1 and 1.
		const float m = (nextTime - prevTime) / 2.f;
		fp = (time - prevTime) / m;
		fn = (nextTime - time) / m;
	}
	else if (loop && firstKey)
	{
		// The tail stands in for the missing segment before the first key. A tail of 0 gives fp =
		// 0 and fn = 2.
		const float m = (tailTime + nextTime - time) / 2.f;
		fp = tailTime / m;
		fn = (nextTime - time) / m;
	}
	else if (loop && lastKey)
	{
		const float m = (tailTime + time - prevTime) / 2.f;
		fp = (time - prevTime) / m;
		fn = tailTime / m;
	}
	else
		adjusted = false;
	if (adjusted)
	{
		const float ac = std::fabs(key.Continuity);
		// Moves the adjustment toward 1 as continuity nears 1 or -1: 0.5 with continuity 0.5
		// becomes 0.75.
		fp = fp + ac - ac * fp;
		fn = fn + ac - ac * fn;
	}

	const float tension = 1.f - key.Tension;
	const float cm = 1.f - key.Continuity;
	const float cp = 1.f + key.Continuity;
	const float bm = 1.f - key.Bias;
	const float bp = 1.f + key.Bias;
	// With tension, continuity and bias at 0 and even spacing all four factors are 0.5, so a
	// tangent is the mean of the two neighbouring differences. Tension 1 makes them all 0.
	return {tension * cm * bp / 2.f * fp, tension * cp * bm / 2.f * fp, tension * cp * bp / 2.f * fn,
	        tension * cm * bm / 2.f * fn};
}

// Weights of the start value, end value, outgoing tangent and incoming tangent. At t = 0.5 they
// are 0.5, 0.5, 0.125 and -0.125.
template <class KeyT, class T, class TMap>
typename CTCBTools<KeyT, T, TMap>::CBasis CTCBTools<KeyT, T, TMap>::hermiteBasis(float t)
{
	const float t2 = t * t;
	const float t3 = t2 * t;
	const float c = 3.f * t2 - 2.f * t3;
	return {1.f - c, c, t3 - 2.f * t2 + t, t3 - t2};
}

template <class KeyT, class T, class TMap>
void CTCBTools<KeyT, T, TMap>::computeTangents(const KeyT &previous, KeyT &key, const KeyT &next, float prevTime,
                                               float time, float nextTime, float tailTime, bool firstKey, bool lastKey,
                                               bool loop)
{
	const CFactors f = tangentFactors(key, prevTime, time, nextTime, tailTime, firstKey, lastKey, loop);
	const auto dm = key.Value - previous.Value;
	const auto dp = next.Value - key.Value;
	// Both tangents mix the same two differences; uneven spacing or a non-zero continuity makes
	// them differ. Only neighbouring values are read, never their tangents, so the keys can be
	// handled in any order.
	key.TangentIn = dm * f.ksm + dp * f.ksp;
	key.TangentOut = dm * f.kdm + dp * f.kdp;
}

template <class KeyT, class T, class TMap>
void CTCBTools<KeyT, T, TMap>::computeQuatControls(const KeyT &previous, KeyT &key, const KeyT &next, float prevTime,
                                                   float time, float nextTime, float tailTime, bool firstKey,
                                                   bool lastKey, bool loop)
{
	// A key that turns a whole time or more has the same quaternion as its neighbour: its axis gives the direction.
	CQuat qm(0.f, 0.f, 0.f, 0.f);
	CQuat qp(0.f, 0.f, 0.f, 0.f);
	if (!firstKey || loop)
	{
		const CAngleAxis &local = key.LocalAngleAxis;
		if (double(local.Angle) > FullTurnLimit)
			qm = CQuat(local.Axis.x, local.Axis.y, local.Axis.z, 0.f).log();
		else
		{
			// A quaternion and its negative are the same rotation; flipping a copy to the key's
			// side makes the difference take the short way and leaves the neighbour unchanged.
			CQuat a = previous.Quat;
			a.flipToHemisphereOf(key.Quat);
			qm = CQuat::logOfDifference(a, key.Quat);
		}
	}
	if (!lastKey || loop)
	{
		const CAngleAxis &local = next.LocalAngleAxis;
		if (double(local.Angle) > FullTurnLimit)
			qp = CQuat(local.Axis.x, local.Axis.y, local.Axis.z, 0.f).log();
		else
		{
			CQuat b = next.Quat;
			b.flipToHemisphereOf(key.Quat);
			qp = CQuat::logOfDifference(key.Quat, b);
		}
	}
	// An end of an open track has one neighbour, whose difference serves for both sides.
	if (!loop)
	{
		if (firstKey)
			qm = qp;
		if (lastKey)
			qp = qm;
	}

	const CFactors f = tangentFactors(key, prevTime, time, nextTime, tailTime, firstKey, lastKey, loop);
	// With all factors at 0.5 both exponents are (qm - qp) / 4, so the two controls coincide.
	// Where qm equals qp they are the key's own quaternion.
	key.ControlOut = key.Quat * (0.5f * (f.kdm * qm + (f.kdp - 1.f) * qp)).exp();
	key.ControlIn = key.Quat * (0.5f * ((1.f - f.ksm) * qm - f.ksp * qp)).exp();
}

// ---------------------------------------------------------------------------------------------------------------------
// Float and vector keys

template <class KeyT, class T>
void CTrackKeyFramerTCB<KeyT, T>::precompute()
{
	// This has to come first, because the tangents below read the tail time it computes.
	ITrackKeyFramer<KeyT>::precompute();
	auto &keys = this->_Keys;
	const bool loop = this->_LoopMode;
	this->prepareEase(keys, loop);
	if (keys.size() < 2)
		return;

	auto &first = *keys.begin();
	auto &last = *keys.rbegin();
	// Two open keys have no inner key to take a tangent from. At tension 0 both tangents equal the
	// difference and the motion is a straight line; at tension 1 it starts and stops at rest.
	if (keys.size() == 2 && !loop)
	{
		const auto delta = last.second.Value - first.second.Value;
		first.second.TangentOut = delta * (1.f - first.second.Tension);
		last.second.TangentIn = delta * (1.f - last.second.Tension);
		return;
	}

	for (auto it = keys.begin(); it != keys.end(); ++it)
	{
		const bool firstKey = it == keys.begin();
		const bool lastKey = std::next(it) == keys.end();
		// The ends of an open track wait until their neighbours' tangents are known.
		if (!loop && (firstKey || lastKey))
			continue;
		const auto &previous = firstKey ? last : *std::prev(it);
		const auto &next = lastKey ? first : *std::next(it);
		this->computeTangents(previous.second, it->second, next.second, previous.first, it->first, next.first,
		                      this->_TailTime, firstKey, lastKey, loop);
	}

	if (!loop)
	{
		// The ends take the tangent that makes their segment's second derivative vanish there.
		const KeyT &second = std::next(keys.begin())->second;
		const KeyT &beforeLast = std::prev(keys.end(), 2)->second;
		// With values 0 and 10, an incoming tangent of 10 at the second key and tension 0, this
		// gives (30 - 10) / 2 = 10.
		first.second.TangentOut =
		    ((second.Value - first.second.Value) * 3.f - second.TangentIn) * (1.f - first.second.Tension) / 2.f;
		last.second.TangentIn =
		    ((last.second.Value - beforeLast.Value) * 3.f - beforeLast.TangentOut) * (1.f - last.second.Tension) / 2.f;
	}
}

template <class KeyT, class T>
void CTrackKeyFramerTCB<KeyT, T>::evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev, float,
                                                  float date)
{
	if (previous && next)
	{
		// The easing belongs to the segment, so it is read from the key that starts it.
		const float t = this->ease(*previous, this->segmentParameter(*previous, datePrev, date));
		const auto h = this->hermiteBasis(t);
		const auto value =
		    previous->Value * h.h1 + next->Value * h.h2 + previous->TangentOut * h.h3 + next->TangentIn * h.h4;
		TrackValue::convert(value, _Value.Value);
	}
	else if (const KeyT *key = previous ? previous : next)
		TrackValue::convert(key->Value, _Value.Value);
}

// ---------------------------------------------------------------------------------------------------------------------
// Rotation keys

template <>
void CTrackKeyFramerTCB<CKeyTCB<CAngleAxis>, CQuat>::precompute()
{
	ITrackKeyFramer<CKeyTCB<CAngleAxis>>::precompute();
	auto &keys = _Keys;
	const bool loop = _LoopMode;
	prepareEase(keys, loop);

	// Each key turns from the previous one: express its axis in the previous key's frame and accumulate.
	const CKeyTCB<CAngleAxis> *previous = nullptr;
	// Each quaternion builds on the one before, so this pass must run in time order, and a change
	// to one key moves all later ones.
	for (auto &[time, key] : keys)
	{
		CVector axis = key.Value.Axis;
		if (previous)
		{
			CMatrix rotation;
			rotation.setRotationQuat(previous->Quat);
			// The inverse of the accumulated rotation takes the axis into the previous key's
			// frame.
			axis = rotation.inverted().transformVector(axis);
		}
		axis.normalize();
		float angle = key.Value.Angle;
		// A turn of -1 about Z is kept as 1 about -Z, because the whole-turn test in
		// computeQuatControls compares the angle with a positive limit.
		if (angle < 0.f)
		{
			axis = -axis;
			angle = -angle;
		}
		// The angle is kept beside the quaternion, which cannot record whole turns.
		key.LocalAngleAxis = CAngleAxis(axis, angle);
		key.Quat.setAngleAxis(axis, angle);
		if (previous)
			key.Quat = previous->Quat * key.Quat;
		previous = &key;
	}
	if (keys.size() < 2)
		return;

	auto &first = *keys.begin();
	auto &last = *keys.rbegin();
	// A second pass is needed because the controls read the next key's quaternion and local turn
	// as well.
	for (auto it = keys.begin(); it != keys.end(); ++it)
	{
		const bool firstKey = it == keys.begin();
		const bool lastKey = std::next(it) == keys.end();
		const auto &before = firstKey ? last : *std::prev(it);
		const auto &after = lastKey ? first : *std::next(it);
		computeQuatControls(before.second, it->second, after.second, before.first, it->first, after.first, _TailTime,
		                    firstKey, lastKey, loop);
	}
}

template <>
void CTrackKeyFramerTCB<CKeyTCB<CAngleAxis>, CQuat>::evalBetweenKeys(const CKeyTCB<CAngleAxis> *previous,
                                                                     const CKeyTCB<CAngleAxis> *next, float datePrev,
                                                                     float, float date)
{
	if (previous && next)
	{
		const float t = ease(*previous, segmentParameter(*previous, datePrev, date));
		// The next key's local turn goes along because the two quaternions alone do not show how
		// many whole turns lie between them.
		_Value.Value = CQuat::squadWithTurns(next->LocalAngleAxis, previous->Quat, previous->ControlOut,
		                                     next->ControlIn, next->Quat, t);
	}
	else if (const CKeyTCB<CAngleAxis> *key = previous ? previous : next)
		_Value.Value = key->Quat;
}

template class CTrackKeyFramerTCB<CKeyTCB<float>, float>;
template class CTrackKeyFramerTCB<CKeyTCB<float>, sint32>;
template class CTrackKeyFramerTCB<CKeyTCB<CVector>, CVector>;
template class CTrackKeyFramerTCB<CKeyTCB<CVector>, CRGBA>;
template class CTrackKeyFramerTCB<CKeyTCB<CAngleAxis>, CQuat>;

} // namespace KV3D
