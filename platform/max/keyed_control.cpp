// The keyed controller families. Linear keys interpolate straight (rotations spherically). Bezier keys run a
// cubic through each key's value and tangents: the control points of a segment of dt ticks are
// value + out tangent * dt / 3 and next value + next in tangent * dt / 3. TCB keys run a Kochanek-Bartels spline:
// tension, continuity and bias shape the tangent at each key and the ease values slow the segment's ends.
// Rotations interpolate by squad between controls derived from the neighbouring keys.
#include "platform/max/keyed_control.h"

#include "platform/max/class_desc.h"

#include <memory>

namespace keyed
{

// Gives rotations the same call as numbers and points, so that LinearControl::segment can be
// written once for its four value types.
Quat lerp(const Quat &a, const Quat &b, float t)
{
	return Slerp(a, b, t);
}

ScaleValue lerp(const ScaleValue &a, const ScaleValue &b, float t)
{
	// Size and axis rotation blend separately with the same t: the three factors go straight, the
	// quaternion along its arc.
	return ScaleValue(lerp(a.s, b.s, t), Slerp(a.q, b.q, t));
}

// Turns a unit quaternion (axis * sin h, cos h) into the vector axis * h, where h is half the
// turn. A half turn about z, (0, 0, 1, 0), becomes (0, 0, 1.5708, 0). In this form turns can be
// added and scaled, which the control computations rely on; splineExp goes back.
Quat splineLog(const Quat &q)
{
	const double length = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
	// The vector part also vanishes near w = -1, a whole revolution, so such a turn yields the
	// zero vector as well. TCBRotationControl therefore handles full turns apart.
	if (length < 1e-6)
		return {0.0f, 0.0f, 0.0f, 0.0f};
	// Rounding can push w slightly past 1, where acos would give NaN; the clamp prevents that.
	const float k = float(std::acos(std::clamp(double(q.w), -1.0, 1.0)) / length);
	return {q.x * k, q.y * k, q.z * k, 0.0f};
}

Quat splineExp(const Quat &v)
{
	const double angle = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
	// Near zero sin(angle) / angle cannot be computed reliably, so a vanishing vector answers with
	// the default quaternion.
	if (angle < 1e-6)
		return Quat();
	const float k = float(std::sin(angle) / angle);
	return {v.x * k, v.y * k, v.z * k, float(std::cos(angle))};
}

// The turn that leads from a to b, seen in a's frame: a * splineExp(result) gives b again. The
// result depends on the signs of both quaternions, so callers first bring them into one hemisphere
// when they want the short way.
Quat logOfDifference(const Quat &a, const Quat &b)
{
	return splineLog(Normalize(a.Inverse() * b));
}

Quat slerpAsIs(const Quat &a, const Quat &b, float t)
{
	const double c = QuatDot(a, b);
	// A negative dot product is kept, so the path then runs the long way round. Close to 1 the
	// sine in the divisor goes to zero, and a straight blend replaces the arc.
	if (c < 1.0 - 1e-6)
	{
		const double angle = std::acos(std::max(c, -1.0));
		const double s = std::sin(angle);
		return a * float(std::sin((1.0 - t) * angle) / s) + b * float(std::sin(t * angle) / s);
	}
	return a * (1.0f - t) + b * t;
}

Quat squad(const Quat &p, const Quat &a, const Quat &b, const Quat &q, float t)
{
	// The weight 2t(1 - t) is 0 at t = 0 and t = 1, so the curve passes exactly through p and q;
	// at t = 0.5 it reaches 0.5, where the controls a and b pull hardest.
	return slerpAsIs(slerpAsIs(p, q, t), slerpAsIs(a, b, t), 2.0f * t * (1.0f - t));
}

namespace
{

// q and -q are the same rotation, but slerpAsIs and splineLog treat them differently. Choosing the
// sign with a non-negative dot product makes them take the shorter turn.
Quat flipToHemisphereOf(const Quat &q, const Quat &of)
{
	return QuatDot(q, of) < 0.0f ? -q : q;
}

// ---- Linear --------------------------------------------------------------------------------------------------

template <typename Key, typename Value>
class LinearControl : public KeyedControl<Key, Value>
{
public:
	using KeyedControl<Key, Value>::KeyedControl;

protected:
	// Clone casts this result to KeyedControl and copies keys and constant into it, so it must be
	// the same instantiation with the same ids.
	Control *makeEmpty() override { return new LinearControl(this->SuperClassID(), this->ClassID().PartA(), ""); }
	Value segment(size_t i, TimeValue t) override
	{
		// Works on the sorted keys directly, so this family needs no precompute. The base calls it
		// only when key i + 1 exists.
		return lerp(this->_Keys[i].val, this->_Keys[i + 1].val, this->segmentParameter(i, t));
	}
	Value keyValue(size_t i) override { return this->_Keys[i].val; }
	void setKeyValue(Key &key, const Value &v) override { key.val = v; }
};

// ---- Bezier --------------------------------------------------------------------------------------------------

// The part of a key that runs on the cubic, and the value made from it.
inline float &curvePart(IBezFloatKey &k)
{
	return k.val;
}
inline Point3 &curvePart(IBezPoint3Key &k)
{
	return k.val;
}
// Only the size of a scale has tangents and runs on the cubic; its axis rotation is added by
// finish. The return type of curvePart also fixes BezierControl::Part.
inline Point3 &curvePart(IBezScaleKey &k)
{
	return k.val.s;
}
inline float finish(const IBezFloatKey &, const IBezFloatKey &, float, float a)
{
	return a;
}
inline Point3 finish(const IBezPoint3Key &, const IBezPoint3Key &, float, const Point3 &a)
{
	return a;
}
// Joins the size from the cubic with an axis rotation interpolated between the two keys. The
// overloads for numbers and points have nothing to add and pass the cubic's result through.
inline ScaleValue finish(const IBezScaleKey &k0, const IBezScaleKey &k1, float u, const Point3 &a)
{
	return ScaleValue(a, Slerp(k0.val.q, k1.val.q, u));
}
// The setWhole overloads replace the value and leave flags and tangents alone, so a key that
// SetValue copied from its neighbour keeps that neighbour's tangent types.
inline void setWhole(IBezFloatKey &k, float v)
{
	k.val = v;
}
inline void setWhole(IBezPoint3Key &k, const Point3 &v)
{
	k.val = v;
}
inline void setWhole(IBezScaleKey &k, const ScaleValue &v)
{
	k.val = v;
}

template <typename Key, typename Value>
class BezierControl : public KeyedControl<Key, Value>
{
public:
	using KeyedControl<Key, Value>::KeyedControl;

protected:
	using Part = std::remove_reference_t<decltype(curvePart(std::declval<Key &>()))>;

	Control *makeEmpty() override { return new BezierControl(this->SuperClassID(), this->ClassID().PartA(), ""); }

	// Writes the derived tangents into the keys themselves, as value change per tick, so GetKey
	// hands them out too. They depend on values and times only, not on other tangents, so the keys
	// can be updated in place in one pass. The base has sorted the keys before the call.
	void precompute() override
	{
		auto &keys = this->_Keys;
		const size_t n = keys.size();
		for (size_t i = 0; i < n; ++i)
		{
			Key &key = keys[i];
			const Part v = curvePart(key);
			// A neighbour at the same time does not count: the slope would divide by zero. Such a
			// key is treated as an end of the curve on that side.
			const bool hasPrev = i > 0 && keys[i].time > keys[i - 1].time;
			const bool hasNext = i + 1 < n && keys[i + 1].time > keys[i].time;
			const Part slopePrev =
			    hasPrev ? (v - curvePart(keys[i - 1])) * (1.0f / float(key.time - keys[i - 1].time)) : Part{};
			const Part slopeNext =
			    hasNext ? (curvePart(keys[i + 1]) - v) * (1.0f / float(keys[i + 1].time - key.time)) : Part{};
			// The smooth slope is the chord between both neighbours. Values 0, 10, 40 at ticks 0,
			// 100, 200 give the middle key 40 / 200 = 0.2, between the side slopes 0.1 and 0.3. An
			// end key takes the slope of its one segment, a lone key zero.
			Part smooth{};
			if (hasPrev && hasNext)
				smooth = (curvePart(keys[i + 1]) - curvePart(keys[i - 1])) *
				         (1.0f / float(keys[i + 1].time - keys[i - 1].time));
			else if (hasNext)
				smooth = slopeNext;
			else if (hasPrev)
				smooth = slopePrev;

			switch (GetOutTanType(key.flags))
			{
			// Custom tangents are the caller's; a step holds the value, so its tangent is kept but unused.
			case BEZKEY_USER:
			case BEZKEY_STEP: break;
			case BEZKEY_LINEAR: key.outtan = slopeNext; break;
			case BEZKEY_FLAT: key.outtan = Part{}; break;
			default: key.outtan = smooth; break;
			}
			switch (GetInTanType(key.flags))
			{
			case BEZKEY_USER:
			case BEZKEY_STEP: break;
			// In tangents point back in time and so carry the opposite sign of the slope: segment
			// adds intan * third to the end value to reach the control point before it.
			case BEZKEY_LINEAR: key.intan = -slopePrev; break;
			case BEZKEY_FLAT: key.intan = Part{}; break;
			default: key.intan = -smooth; break;
			}
		}
	}

	Value segment(size_t i, TimeValue t) override
	{
		Key &k0 = this->_Keys[i];
		Key &k1 = this->_Keys[i + 1];
		const float u = this->segmentParameter(i, t);
		// The value holds until k1's time; from there valueInRange picks k1 as the starting key,
		// which makes the jump.
		if (GetOutTanType(k0.flags) == BEZKEY_STEP)
			return keyValue(i);
		// Tangents are per tick, so a third of the duration turns them into offsets. From 0 to 30
		// over 300 ticks with outtan 0.1 and intan -0.1, third is 100 and the control points are
		// 10 and 20; at u = 0.5 the sum is 15, the straight line's middle.
		const float third = float(k1.time - k0.time) / 3.0f;
		const Part p0 = curvePart(k0), p3 = curvePart(k1);
		const Part p1 = p0 + k0.outtan * third, p2 = p3 + k1.intan * third;
		const float v = 1.0f - u;
		const Part a = p0 * (v * v * v) + p1 * (3.0f * u * v * v) + p2 * (3.0f * u * u * v) + p3 * (u * u * u);
		return finish(k0, k1, u, a);
	}

	Value keyValue(size_t i) override { return this->_Keys[i].val; }
	void setKeyValue(Key &key, const Value &v) override { setWhole(key, v); }
	// The in tangent is negated to give a slope forward in time. The caller, evaluate, has already
	// run precompute, so automatic tangents are current. Scales do not extrapolate and answer with
	// an empty value.
	Value endSlope(bool last) override
	{
		if constexpr (std::is_same_v<Value, Part>)
			return last ? -this->_Keys.back().intan : this->_Keys.front().outtan;
		else
			return Value{};
	}
};

/// Bezier rotation keys have no tangents: the curve is a squad through controls from the neighbours.
class BezierRotationControl : public KeyedControl<IBezQuatKey, Quat>
{
public:
	using KeyedControl::KeyedControl;

protected:
	Control *makeEmpty() override { return new BezierRotationControl(SuperClassID(), ClassID().PartA(), ""); }

	void precompute() override
	{
		const size_t n = _Keys.size();
		_Spline.assign(n, Quat());
		_Control.assign(n, Quat());
		// Each rotation is put in the hemisphere of the one before it, already flipped itself, so
		// every segment turns the short way. The keys keep their own sign.
		for (size_t i = 0; i < n; ++i)
			_Spline[i] = i == 0 ? toSpline(_Keys[i].val) : flipToHemisphereOf(toSpline(_Keys[i].val), _Spline[i - 1]);
		// A lone key has no neighbour to derive a control from, and evaluate answers it through
		// keyValue without using a segment.
		if (n < 2)
			return;
		for (size_t i = 0; i < n; ++i)
		{
			const Quat &q = _Spline[i];
			// An end key uses its one neighbour for both sides, which makes the two logarithms
			// below equal.
			const Quat &qa = i > 0 ? _Spline[i - 1] : _Spline[i + 1];
			const Quat &qb = i + 1 < n ? _Spline[i + 1] : _Spline[i - 1];
			// The control leans away from the closer neighbour. For turns of 0, 30 and 90 degrees
			// about one axis the half-angle logarithms at the middle key are -15 and 30; their sum
			// times -0.25 is -3.75, which puts the control at 22.5 degrees. Evenly spaced turns
			// cancel, and the control is the key itself.
			const Quat l = logOfDifference(q, qa) + logOfDifference(q, qb);
			_Control[i] = q * splineExp(l * -0.25f);
		}
	}

	Quat segment(size_t i, TimeValue t) override
	{
		// Controls and curve live in spline space; the result is conjugated back into the host's
		// convention.
		return fromSpline(squad(_Spline[i], _Control[i], _Control[i + 1], _Spline[i + 1], segmentParameter(i, t)));
	}
	Quat keyValue(size_t i) override { return _Keys[i].val; }
	void setKeyValue(IBezQuatKey &key, const Quat &v) override { key.val = v; }

private:
	std::vector<Quat> _Spline;
	std::vector<Quat> _Control;
};

// ---- TCB -----------------------------------------------------------------------------------------------------

struct Ease
{
	float start = 0.0f, end = 0.0f, gain = 0.5f, overStart = 0.0f, overEnd = 0.0f;

	float apply(float t) const
	{
		// A gain of exactly 0.5 means that the eases add up to zero, so the parameter passes
		// unchanged. Returning 0 and 1 untouched keeps the segment's ends exactly on the keys.
		if (t == 0.0f || t == 1.0f || gain == 0.5f)
			return t;
		if (t < start)
			return t * t * overStart;
		if (t < 1.0f - end)
			return (2.0f * t - start) * gain;
		return 1.0f - (1.0f - t) * (1.0f - t) * overEnd;
	}
};

/// The ease of the segment from key to next.
Ease makeEase(const ITCBKey &key, const ITCBKey &next)
{
	Ease e;
	float e0 = key.easeOut, e1 = next.easeIn;
	// Two ease zones longer than the segment would overlap, so they are scaled to fill it: 0.9 and
	// 0.6 become 0.6 and 0.4, with a gain of 1. The sum is then at most 1, which keeps the divisor
	// of gain at 1 or more.
	if (e0 + e1 > 1.0f)
	{
		const float sum = e0 + e1;
		e0 /= sum, e1 /= sum;
	}
	e.start = e0;
	e.end = e1;
	e.gain = 1.0f / (2.0f - e0 - e1);
	// With a zero ease the factor stays 0; apply does not reach that quadratic piece, as its zone
	// has no length.
	if (e0 != 0.0f)
		e.overStart = e.gain / e0;
	if (e1 != 0.0f)
		e.overEnd = e.gain / e1;
	return e;
}

struct Factors
{
	float ksm = 0, ksp = 0, kdm = 0, kdp = 0;
};

/// The tangent weights at key i: how much of the incoming (m) and outgoing (p) differences make the tangent
/// arriving at the key (s) and leaving it (d). End keys use no time adjustment.
template <typename Key>
Factors tangentFactors(const std::vector<Key> &keys, size_t i)
{
	const Key &k = keys[i];
	float fp = 1.0f, fn = 1.0f;
	if (i > 0 && i + 1 < keys.size())
	{
		// Tangents here measure change over a whole segment, so uneven spacing needs a correction.
		// With keys at 0, 100 and 400, m is 200, fp is 0.5 and fn is 1.5: the tangent over 300
		// ticks is three times that over 100, and with continuity 0 the speed per tick matches on
		// both sides.
		const float prev = float(keys[i - 1].time), time = float(k.time), next = float(keys[i + 1].time);
		const float m = (next - prev) / 2.0f;
		// Fails when all three keys share one time; the factors then stay 1.
		if (m > 0.0f)
		{
			fp = (time - prev) / m;
			fn = (next - time) / m;
		}
		// Moves both factors towards 1 as continuity grows in either direction: at 0.5 a factor of
		// 0.5 becomes 0.75, and at 1 or -1 no time adjustment is left.
		const float ac = std::fabs(k.cont);
		fp = fp + ac - ac * fp;
		fn = fn + ac - ac * fn;
	}
	// Tension 1 makes all four weights zero. With tension, continuity and bias at 0 and even
	// spacing each weight is 0.5, so the tangent is the mean of both differences.
	const float t = 1.0f - k.tens;
	Factors f;
	f.ksm = t * (1.0f - k.cont) * (1.0f + k.bias) / 2.0f * fp;
	f.ksp = t * (1.0f + k.cont) * (1.0f - k.bias) / 2.0f * fp;
	f.kdm = t * (1.0f + k.cont) * (1.0f + k.bias) / 2.0f * fn;
	f.kdp = t * (1.0f - k.cont) * (1.0f - k.bias) / 2.0f * fn;
	return f;
}

inline float &splinePart(ITCBFloatKey &k)
{
	return k.val;
}
inline Point3 &splinePart(ITCBPoint3Key &k)
{
	return k.val;
}
inline Point3 &splinePart(ITCBScaleKey &k)
{
	return k.val.s;
}
inline float finish(const ITCBFloatKey &, const ITCBFloatKey &, float, float a)
{
	return a;
}
inline Point3 finish(const ITCBPoint3Key &, const ITCBPoint3Key &, float, const Point3 &a)
{
	return a;
}
inline ScaleValue finish(const ITCBScaleKey &k0, const ITCBScaleKey &k1, float u, const Point3 &a)
{
	return ScaleValue(a, Slerp(k0.val.q, k1.val.q, u));
}
inline void setWhole(ITCBFloatKey &k, float v)
{
	k.val = v;
}
inline void setWhole(ITCBPoint3Key &k, const Point3 &v)
{
	k.val = v;
}
inline void setWhole(ITCBScaleKey &k, const ScaleValue &v)
{
	k.val = v;
}

template <typename Key, typename Value>
class TCBControl : public KeyedControl<Key, Value>
{
public:
	using KeyedControl<Key, Value>::KeyedControl;

protected:
	using Part = std::remove_reference_t<decltype(splinePart(std::declval<Key &>()))>;

	Control *makeEmpty() override { return new TCBControl(this->SuperClassID(), this->ClassID().PartA(), ""); }

	// Unlike the Bezier family, this leaves the keys untouched and keeps tangents in arrays
	// parallel to them. The arrays are sized before the early returns, so they match the key count
	// for one or no key too. The last ease belongs to no segment and keeps its default.
	void precompute() override
	{
		auto &keys = this->_Keys;
		const size_t n = keys.size();
		_In.assign(n, Part{});
		_Out.assign(n, Part{});
		_Ease.assign(n, Ease());
		for (size_t i = 0; i + 1 < n; ++i)
			_Ease[i] = makeEase(keys[i], keys[i + 1]);
		if (n < 2)
			return;
		if (n == 2)
		{
			// Two keys have no interior tangent to lean on, so both ends use the plain difference,
			// scaled down by tension. With tension 0 the result is a straight line.
			const Part d = splinePart(keys[1]) - splinePart(keys[0]);
			_Out[0] = d * (1.0f - keys[0].tens);
			_In[1] = d * (1.0f - keys[1].tens);
			return;
		}
		// Inner keys come first: the end formulas below read _In[1] and _Out[n - 2].
		for (size_t i = 1; i + 1 < n; ++i)
		{
			const Factors f = tangentFactors(keys, i);
			const Part dm = splinePart(keys[i]) - splinePart(keys[i - 1]);
			const Part dp = splinePart(keys[i + 1]) - splinePart(keys[i]);
			_In[i] = dm * f.ksm + dp * f.ksp;
			_Out[i] = dm * f.kdm + dp * f.kdp;
		}
		// The ends take their tangent from the neighbour's, so the curve leaves them without a kink.
		_Out[0] = ((splinePart(keys[1]) - splinePart(keys[0])) * 3.0f - _In[1]) * ((1.0f - keys[0].tens) / 2.0f);
		// With tension 0 this makes the curvature zero at the end. For values 0, 10, 20 at even
		// spacing with neutral settings the inner tangent is 10, and the end gets (10 * 3 - 10) /
		// 2 = 10, so the line stays straight.
		_In[n - 1] = ((splinePart(keys[n - 1]) - splinePart(keys[n - 2])) * 3.0f - _Out[n - 2]) *
		             ((1.0f - keys[n - 1].tens) / 2.0f);
	}

	Value segment(size_t i, TimeValue t) override
	{
		Key &k0 = this->_Keys[i];
		Key &k1 = this->_Keys[i + 1];
		// Ease changes the speed along the spline, not its path. A scale's axis rotation gets the
		// plain time parameter in finish below.
		const float u = _Ease[i].apply(this->segmentParameter(i, t));
		const float c = 3.0f * u * u - 2.0f * u * u * u;
		// The Hermite weights: at u = 0 only h1 is 1, at u = 1 only h2, and the other weights are
		// zero there, so both keys are hit exactly. The tangents already cover the whole segment
		// and need no factor for its duration.
		const float h1 = 1.0f - c, h2 = c, h3 = u * u * u - 2.0f * u * u + u, h4 = u * u * u - u * u;
		const Part a = splinePart(k0) * h1 + splinePart(k1) * h2 + _Out[i] * h3 + _In[i + 1] * h4;
		return finish(k0, k1, this->segmentParameter(i, t), a);
	}

	Value keyValue(size_t i) override { return this->_Keys[i].val; }
	void setKeyValue(Key &key, const Value &v) override { setWhole(key, v); }
	Value endSlope(bool last) override
	{
		// TCB tangents are per segment: divide by the end segment's length.
		const auto &keys = this->_Keys;
		// Needs two keys; evaluate has dealt with shorter lists before it asks for a slope.
		const size_t n = keys.size();
		const float length = last ? float(keys[n - 1].time - keys[n - 2].time) : float(keys[1].time - keys[0].time);
		if constexpr (std::is_same_v<Value, Part>)
			return length > 0.0f ? (last ? _In[n - 1] : _Out[0]) * (1.0f / length) : Value{};
		else
			return Value{};
	}

private:
	std::vector<Part> _In, _Out;
	std::vector<Ease> _Ease;
};

/// TCB rotation keys hold the turn from the previous key; the absolute rotations accumulate. A turn of a full
/// revolution or more spins the segment about the key's axis instead of standing still.
class TCBRotationControl : public KeyedControl<ITCBRotKey, Quat>
{
public:
	using KeyedControl::KeyedControl;

protected:
	Control *makeEmpty() override { return new TCBRotationControl(SuperClassID(), ClassID().PartA(), ""); }

	// Builds absolute rotations in key order, each from the one before, then the squad controls
	// around them. As keys store relative turns, changing one key shifts the rotation of all later
	// keys.
	void precompute() override
	{
		const size_t n = _Keys.size();
		_Local.assign(n, AngAxis());
		_Spline.assign(n, Quat());
		_In.assign(n, Quat());
		_Out.assign(n, Quat());
		_Ease.assign(n, Ease());
		for (size_t i = 0; i + 1 < n; ++i)
			_Ease[i] = makeEase(_Keys[i], _Keys[i + 1]);

		for (size_t i = 0; i < n; ++i)
		{
			// The key's axis is given in the parent's frame: bring it into the previous key's.
			Point3 axis = _Keys[i].val.axis;
			if (i > 0)
			{
				Matrix3 previous;
				fromSpline(_Spline[i - 1]).MakeMatrix(previous);
				axis = VectorTransform(Inverse(previous), axis);
			}
			axis = axis.Normalize();
			// In the spline's right-handed space the host's angle has the opposite sign; keep it positive.
			float angle = -_Keys[i].val.angle;
			if (angle < 0.0f)
				axis = -axis, angle = -angle;
			// The angle is kept beside the quaternion because a quaternion cannot count
			// revolutions: 90 and 810 degrees give the same one, and squadWithTurns needs the
			// difference.
			_Local[i] = AngAxis(axis, angle);
			const float s = std::sin(angle / 2.0f);
			const Quat turn(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
			// The axis was brought into the previous key's frame above, so the turn is multiplied
			// on the right.
			_Spline[i] = i == 0 ? turn : _Spline[i - 1] * turn;
		}
		if (n < 2)
			return;

		constexpr double fullTurn = 2.0 * 3.14159265358979323846 - 1e-6;
		for (size_t i = 0; i < n; ++i)
		{
			const Quat &q = _Spline[i];
			Quat qm, qp;
			// The logarithm of a full turn would be zero and lose the direction of spin. For such
			// segments a half turn about the key's axis stands in; otherwise the flip makes the
			// logarithm measure the shorter turn.
			if (i > 0)
				qm = _Local[i].angle > fullTurn ? splineLog(Quat(_Local[i].axis, 0.0f))
				                                : logOfDifference(flipToHemisphereOf(_Spline[i - 1], q), q);
			if (i + 1 < n)
				qp = _Local[i + 1].angle > fullTurn ? splineLog(Quat(_Local[i + 1].axis, 0.0f))
				                                    : logOfDifference(q, flipToHemisphereOf(_Spline[i + 1], q));
			// End keys mirror their one neighbouring turn, as if the motion went on at the same
			// rate.
			if (i == 0)
				qm = qp;
			if (i + 1 == n)
				qp = qm;
			const Factors f = tangentFactors(_Keys, i);
			// These are the Kochanek-Bartels tangents turned into squad controls. With neutral
			// settings and even spacing both exponents come to (qm - qp) / 4, so the controls
			// coincide; at a steady turn they are the key itself.
			_Out[i] = q * splineExp((qm * f.kdm + qp * (f.kdp - 1.0f)) * 0.5f);
			_In[i] = q * splineExp((qm * (1.0f - f.ksm) - qp * f.ksp) * 0.5f);
		}
	}

	Quat segment(size_t i, TimeValue t) override
	{
		const float u = _Ease[i].apply(segmentParameter(i, t));
		// The turn of a segment is stored with the key it arrives at, hence _Local[i + 1]. The
		// accumulated rotations go in unflipped: a 270 degree turn has the dot product cos 135,
		// which is negative, and slerpAsIs then goes the long way as the key asks.
		return fromSpline(squadWithTurns(_Local[i + 1], _Spline[i], _Out[i], _In[i + 1], _Spline[i + 1], u));
	}
	Quat keyValue(size_t i) override { return fromSpline(_Spline[i]); }
	void setKeyValue(ITCBRotKey &key, const Quat &v) override
	{
		// The key holds the turn from the key before it, with the axis in the parent's frame.
		Quat previous;
		// Finds the rotation of the last key before this one, so key.time must be set before the
		// call; SetValue does so for a new key. Before the first key, previous stays at its
		// default. The bound on _Spline covers keys that precompute has not seen yet.
		for (size_t k = 0; k < _Keys.size() && k < _Spline.size() && _Keys[k].time < key.time; ++k)
			previous = fromSpline(_Spline[k]);
		AngAxis turn(Normalize(v * previous.Inverse()));
		Matrix3 frame;
		previous.MakeMatrix(frame);
		// Undoes the step in precompute that takes the axis from the parent's frame into the
		// previous key's.
		turn.axis = VectorTransform(frame, turn.axis);
		key.val = turn;
	}

private:
	// Runs a segment whose turn r may exceed a revolution. The parameter u counts half turns, and
	// the path has three parts: a squad out of p, an even spin about the axis, and a squad into q.
	// For 720 degrees turns is 2 and u runs from 0 to 4: t = 0.1 falls in the first part, t = 0.5
	// in the spin and t = 0.9 in the last with w = 0.6.
	static Quat squadWithTurns(const AngAxis &r, const Quat &p, const Quat &a, const Quat &b, const Quat &q, float t)
	{
		const double s = r.angle / 2.0;
		constexpr double pi = 3.14159265358979323846;
		if (s < pi - 1e-6)
			return squad(p, a, b, q, t);
		const Quat axisQ(r.axis, 0.0f);
		const double turns = s / pi;
		double u = 2.0 * t * turns;
		if (u < 1.0)
			return squad(p, a, p * axisQ, p * axisQ, float(u));
		const double w = u - (2.0 * turns - 1.0);
		if (w > 0.0)
		{
			// The rotation half a turn before q: multiplying it by axisQ once more gives q with
			// its own sign, so the last squad arrives without a jump.
			const Quat qe = (-q) * axisQ;
			return squad(qe, qe, b, q, float(w));
		}
		// Two half turns bring the rotation back, so whole revolutions can be dropped. What is
		// left may lie between 1 and 2; slerpAsIs carries on past p * axisQ there, since the two
		// are a quarter circle apart as quaternions.
		while (u >= 2.0)
			u -= 2.0;
		return slerpAsIs(p, p * axisQ, float(u));
	}

	std::vector<AngAxis> _Local;
	std::vector<Quat> _Spline, _In, _Out;
	std::vector<Ease> _Ease;
};

// ---- Class descriptors ---------------------------------------------------------------------------------------

using Factory = Control *(*)();

// Describes one controller class to the class directory. The constructor registers the object, so
// the namespace-scope descriptors below enter the directory during static initialisation and have
// to outlive its use.
class ControllerDesc : public ClassDesc
{
public:
	ControllerDesc(const char *name, SClass_ID superClass, ulong classA, Factory factory)
	    : _Name(name), _SuperClass(superClass), _ClassA(classA), _Factory(factory)
	{
		ClassDirectory::instance().AddClass(this);
	}

	int IsPublic() override { return 1; }
	void *Create(BOOL) override { return _Factory(); }
	const TCHAR *ClassName() override { return _Name; }
	SClass_ID SuperClassID() override { return _SuperClass; }
	// The second part is 0, as in KeyedControl::ClassID, so the descriptor and the controllers it
	// makes answer with the same id.
	Class_ID ClassID() override { return Class_ID(_ClassA, 0); }
	const TCHAR *Category() override { return ""; }

private:
	// Holds the pointer without copying the text, so the name must live as long as the descriptor;
	// the table below passes literals.
	const char *_Name;
	SClass_ID _SuperClass;
	ulong _ClassA;
	Factory _Factory;
};

template <template <typename, typename> class Family, typename Key, typename Value>
Control *make(SClass_ID superClass, ulong classA, const char *name)
{
	return new Family<Key, Value>(superClass, classA, name);
}

// Defines a factory function and its registered descriptor. The expression argument needs its own
// parentheses, as the commas in a template argument list would otherwise split it into several
// macro arguments.
#define KEYED_CLASS(var, name, sclass, classA, expr)                                                                   \
	Control *create_##var()                                                                                            \
	{                                                                                                                  \
		return expr;                                                                                                   \
	}                                                                                                                  \
	ControllerDesc var##Desc(name, sclass, classA, create_##var);

// The ids appear twice in an entry, for the descriptor and for the object, and must agree.
// Position and Point3 entries share a key type; the super class tells them apart, and
// applyRelative uses it to choose between moving a matrix and adding to a point.
KEYED_CLASS(linearFloat, "Linear Float", CTRL_FLOAT_CLASS_ID, LININTERP_FLOAT_CLASS_ID,
            (make<LinearControl, ILinFloatKey, float>(CTRL_FLOAT_CLASS_ID, LININTERP_FLOAT_CLASS_ID, "Linear Float")))
KEYED_CLASS(linearPosition, "Linear Position", CTRL_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID,
            (make<LinearControl, ILinPoint3Key, Point3>(CTRL_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID,
                                                        "Linear Position")))
KEYED_CLASS(linearRotation, "Linear Rotation", CTRL_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID,
            (make<LinearControl, ILinRotKey, Quat>(CTRL_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID,
                                                   "Linear Rotation")))
KEYED_CLASS(linearScale, "Linear Scale", CTRL_SCALE_CLASS_ID, LININTERP_SCALE_CLASS_ID,
            (make<LinearControl, ILinScaleKey, ScaleValue>(CTRL_SCALE_CLASS_ID, LININTERP_SCALE_CLASS_ID,
                                                           "Linear Scale")))
KEYED_CLASS(bezierFloat, "Bezier Float", CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID,
            (make<BezierControl, IBezFloatKey, float>(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID,
                                                      "Bezier Float")))
KEYED_CLASS(bezierPosition, "Bezier Position", CTRL_POSITION_CLASS_ID, HYBRIDINTERP_POSITION_CLASS_ID,
            (make<BezierControl, IBezPoint3Key, Point3>(CTRL_POSITION_CLASS_ID, HYBRIDINTERP_POSITION_CLASS_ID,
                                                        "Bezier Position")))
KEYED_CLASS(bezierRotation, "Bezier Rotation", CTRL_ROTATION_CLASS_ID, HYBRIDINTERP_ROTATION_CLASS_ID,
            (new BezierRotationControl(CTRL_ROTATION_CLASS_ID, HYBRIDINTERP_ROTATION_CLASS_ID, "Bezier Rotation")))
KEYED_CLASS(bezierPoint3, "Bezier Point3", CTRL_POINT3_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID,
            (make<BezierControl, IBezPoint3Key, Point3>(CTRL_POINT3_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID,
                                                        "Bezier Point3")))
KEYED_CLASS(bezierScale, "Bezier Scale", CTRL_SCALE_CLASS_ID, HYBRIDINTERP_SCALE_CLASS_ID,
            (make<BezierControl, IBezScaleKey, ScaleValue>(CTRL_SCALE_CLASS_ID, HYBRIDINTERP_SCALE_CLASS_ID,
                                                           "Bezier Scale")))
KEYED_CLASS(tcbFloat, "TCB Float", CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID,
            (make<TCBControl, ITCBFloatKey, float>(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID, "TCB Float")))
KEYED_CLASS(tcbPosition, "TCB Position", CTRL_POSITION_CLASS_ID, TCBINTERP_POSITION_CLASS_ID,
            (make<TCBControl, ITCBPoint3Key, Point3>(CTRL_POSITION_CLASS_ID, TCBINTERP_POSITION_CLASS_ID,
                                                     "TCB Position")))
KEYED_CLASS(tcbRotation, "TCB Rotation", CTRL_ROTATION_CLASS_ID, TCBINTERP_ROTATION_CLASS_ID,
            (new TCBRotationControl(CTRL_ROTATION_CLASS_ID, TCBINTERP_ROTATION_CLASS_ID, "TCB Rotation")))
KEYED_CLASS(tcbPoint3, "TCB Point3", CTRL_POINT3_CLASS_ID, TCBINTERP_POINT3_CLASS_ID,
            (make<TCBControl, ITCBPoint3Key, Point3>(CTRL_POINT3_CLASS_ID, TCBINTERP_POINT3_CLASS_ID, "TCB Point3")))
KEYED_CLASS(tcbScale, "TCB Scale", CTRL_SCALE_CLASS_ID, TCBINTERP_SCALE_CLASS_ID,
            (make<TCBControl, ITCBScaleKey, ScaleValue>(CTRL_SCALE_CLASS_ID, TCBINTERP_SCALE_CLASS_ID, "TCB Scale")))

#undef KEYED_CLASS

} // namespace
} // namespace keyed

Control *CreateBuiltinController(SClass_ID superClass, Class_ID classId)
{
	// The directory returns a void pointer, and a cast from it cannot adjust the address.
	// ControllerDesc::Create is fed by a factory returning Control *, which makes the cast back
	// valid even though KeyedControl has two bases.
	return static_cast<Control *>(ClassDirectory::instance().CreateInstance(superClass, classId));
}

// The defaults are Bezier controllers for numbers, points, positions and scales, and TCB for
// rotations.
Control *NewDefaultFloatController()
{
	return CreateBuiltinController(CTRL_FLOAT_CLASS_ID, Class_ID(HYBRIDINTERP_FLOAT_CLASS_ID, 0));
}
Control *NewDefaultPoint3Controller()
{
	return CreateBuiltinController(CTRL_POINT3_CLASS_ID, Class_ID(HYBRIDINTERP_POINT3_CLASS_ID, 0));
}
Control *NewDefaultColorController()
{
	// A colour is animated as a Point3, so both share one class.
	return NewDefaultPoint3Controller();
}
Control *NewDefaultPositionController()
{
	return CreateBuiltinController(CTRL_POSITION_CLASS_ID, Class_ID(HYBRIDINTERP_POSITION_CLASS_ID, 0));
}
Control *NewDefaultRotationController()
{
	return CreateBuiltinController(CTRL_ROTATION_CLASS_ID, Class_ID(TCBINTERP_ROTATION_CLASS_ID, 0));
}
Control *NewDefaultScaleController()
{
	return CreateBuiltinController(CTRL_SCALE_CLASS_ID, Class_ID(HYBRIDINTERP_SCALE_CLASS_ID, 0));
}
Control *NewDefaultMatrix3Controller()
{
	// A matrix has no keyed class in the table above; the lookup needs PRS_CONTROL_CLASS_ID to be
	// registered under the matrix super class.
	return CreateBuiltinController(CTRL_MATRIX3_CLASS_ID, Class_ID(PRS_CONTROL_CLASS_ID, 0));
}
