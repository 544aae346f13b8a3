#include "kiv/misc/quat.h"

#include "kiv/misc/stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KVMISC
{

namespace
{

// Below this length the vector part of a quaternion counts as zero in log and exp.
constexpr double LogEpsilon = 1e-6;

} // namespace

CQuat CQuat::invert() const
{
	const float n = sqrnorm();
	CQuat q = *this;
	if (n != 0.f)
		q = {x / n, y / n, z / n, w / n};
	return q.conjugate();
}

CQuat CQuat::log() const
{
	const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
	if (length < LogEpsilon)
		return {0.f, 0.f, 0.f, 0.f};
	// Rounding can put w of a unit quaternion just outside [-1, 1], where acos has no value.
	const double angle = std::acos(std::clamp(double(w), -1.0, 1.0));
	const float f = float(angle / length);
	return {x * f, y * f, z * f, 0.f};
}

CQuat CQuat::exp() const
{
	const double angle = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
	if (angle < LogEpsilon)
		return {};
	const float f = float(std::sin(angle) / angle);
	return {x * f, y * f, z * f, float(std::cos(angle))};
}

CQuat CQuat::logOfDifference(const CQuat &a, const CQuat &b)
{
	CQuat d = a.invert() * b;
	d.normalize();
	return d.log();
}

CQuat CQuat::slerp(const CQuat &a, const CQuat &b, float t)
{
	const double c = a.dot(b);
	// A dot product of -1 is the same rotation with the opposite sign (an exported key may carry either): the arc is
	// undefined and sin(angle) is 0, so the first key stands for both.
	if (c < -1.0 + 1e-6)
		return a;
	float s0, s1;
	if (c < 1.0 - 1e-6)
	{
		const double angle = std::acos(c);
		const double sinAngle = std::sin(angle);
		s0 = float(std::sin((1.0 - t) * angle) / sinAngle);
		s1 = float(std::sin(t * angle) / sinAngle);
	}
	else
	{
		// Nearly equal (or not a number): a linear blend.
		s0 = 1.f - t;
		s1 = t;
	}
	return a * s0 + b * s1;
}

CQuat CQuat::squad(const CQuat &p, const CQuat &a, const CQuat &b, const CQuat &q, float t)
{
	return slerp(slerp(p, q, t), slerp(a, b, t), 2.f * t * (1.f - t));
}

CQuat CQuat::squadWithTurns(const CAngleAxis &r, const CQuat &p, const CQuat &a, const CQuat &b, const CQuat &q,
                            float t)
{
	const float s = r.Angle * 0.5f;
	if (double(s) < std::numbers::pi - 1e-6)
		return squad(p, a, b, q, t);

	// The segment turns n times about r's axis: the first half turn eases out of p, the last eases into q, and the
	// turns between are plain spherical blends of the half turn.
	const CQuat axisQ(r.Axis.x, r.Axis.y, r.Axis.z, 0.f);
	const float n = s / std::numbers::pi_v<float>;
	float u = 2.f * t * n;
	if (u < 1.f)
		return squad(p, a, p * axisQ, p * axisQ, u);
	const float w = u - (2.f * n - 1.f);
	if (w > 0.f)
	{
		const CQuat qe = (-q) * axisQ;
		return squad(qe, qe, b, q, w);
	}
	// The whole turns drop out. fmod is exactly the repeated subtraction of 2, which would never end for a u so large
	// that subtracting 2 leaves it unchanged.
	if (u >= 2.f)
		u = std::fmod(u, 2.f);
	return slerp(p, p * axisQ, u);
}

void CQuat::serialize(IStream &f)
{
	f.serialize(x, y, z, w);
}

} // namespace KVMISC
