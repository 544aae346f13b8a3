#include "kiv/collision/collision_edge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace KVCOLL
{

namespace
{

/// Rates below this are taken as no motion along a line.
constexpr double StillRate = 1e-5;
/// A box already touching at the start stays stopped unless it leaves five times faster than it went in.
constexpr double LeaveFactor = 0.2;

struct CDouble2
{
	double x = 0.0, y = 0.0;
	CDouble2() = default;
	CDouble2(double x_, double y_) : x(x_), y(y_) {}
	explicit CDouble2(const CVector2 &v) : x(v.x), y(v.y) {}
	CDouble2 operator+(const CDouble2 &v) const { return {x + v.x, y + v.y}; }
	CDouble2 operator-(const CDouble2 &v) const { return {x - v.x, y - v.y}; }
	CDouble2 operator*(double f) const { return {x * f, y * f}; }
	double operator*(const CDouble2 &v) const { return x * v.x + y * v.y; }
	double cross(const CDouble2 &v) const { return x * v.y - y * v.x; }
	double sqrnorm() const { return x * x + y * y; }
};

/// The times during which the parameter p + rate * t stays in [0, 1]; still is set when the rate is too small to
/// matter, and false comes back when the parameter then stays outside.
bool parameterInterval(double p, double rate, double &t0, double &t1, bool &still)
{
	still = std::fabs(rate) < StillRate;
	if (still)
	{
		t0 = t1 = 0.0;
		return p >= 0.0 && p <= 1.0;
	}
	t0 = -p / rate;
	t1 = (1.0 - p) / rate;
	if (t0 > t1)
		std::swap(t0, t1);
	return true;
}

} // namespace

void CCollisionEdge::set(const CVector2 &start, const CVector2 &end)
{
	Start = start;
	End = end;
	Direction = end - start;
	Direction.normalize();
	Normal = CVector2(Direction.y, -Direction.x);
	StartProjection = Direction * start;
	EndProjection = Direction * end;
	LineOffset = -(Normal * start);
}

float CCollisionEdge::testMovingCircleOnPoint(const CVector2 &point, const CVector2 &start, const CVector2 &delta,
                                              float radius)
{
	const CDouble2 w = CDouble2(start) - CDouble2(point), d(delta);
	const double a = d * d, b = 2.0 * (w * d), c = w * w - double(radius) * radius;
	// Without motion the quadratic has no roots to order: the circle covers the point or never reaches it.
	if (a == 0.0)
		return c <= 0.0 ? 0.f : 1.f;
	const double disc = b * b - 4.0 * a * c;
	if (disc < 0.0)
		return 1.f;
	const double root = std::sqrt(disc);
	double t1 = (-b - root) / (2.0 * a), t2 = (-b + root) / (2.0 * a);
	if (t1 > t2)
		std::swap(t1, t2);
	if (t2 <= 0.0)
		return 1.f;
	if (t1 >= 0.0)
		return static_cast<float>(std::min(t1, 1.0));
	return b > 0.0 ? 1.f : 0.f;
}

float CCollisionEdge::testMovingCircle(const CVector2 &start, const CVector2 &delta, float radius,
                                       CVector2 &normal) const
{
	const CDouble2 s(start), d(delta), n(Normal), dir(Direction);
	const double dist = n * s + LineOffset;
	const double gap = std::fabs(dist) - radius;
	const double speed = n * d;
	if (gap > std::fabs(speed))
		return 1.f;
	const bool toward = (dist > 0.0) != (speed > 0.0);
	const CVector2 facing = dist > 0.0 ? Normal : Normal * -1.f;

	if (gap >= 0.0)
	{
		// Without motion across the line the band is never entered: a zero speed counts as not toward it.
		if (!toward || speed == 0.0)
			return 1.f;
		const double t = gap / std::fabs(speed);
		const CDouble2 q = s + d * t + n * (speed > 0.0 ? double(radius) : -double(radius));
		const double along = dir * q;
		if (StartProjection <= along && along <= EndProjection)
		{
			normal = facing;
			return static_cast<float>(t);
		}
	}
	else
	{
		const double along = dir * s;
		if (StartProjection <= along && along <= EndProjection)
		{
			// Less than half the radius inside and moving out: let it go.
			if (!toward && radius * 0.5 > -gap)
				return 1.f;
			normal = facing;
			return 0.f;
		}
	}

	const float t0 = testMovingCircleOnPoint(Start, start, delta, radius);
	const float t1 = testMovingCircleOnPoint(End, start, delta, radius);
	const float t = std::min(t0, t1);
	if (t < 1.f)
	{
		const CVector2 touched = t == t1 ? End : Start;
		normal = start + delta * t - touched;
		normal.normalize();
	}
	return t;
}

bool CCollisionEdge::testMovingSegment(const CVector2 &a, const CVector2 &b, const CVector2 &delta, float &enterTime,
                                       float &exitTime, bool &segmentFirst) const
{
	const CDouble2 pa(a), seg = CDouble2(b) - pa, es(Start), edge = CDouble2(End) - es, d(delta);
	const CDouble2 u = seg * (1.0 / seg.sqrnorm()), e = edge * (1.0 / edge.sqrnorm());
	const double det = u.cross(e);
	if (det == 0.0 || std::fabs(det) < double(1e-5f) * std::sqrt(d.sqrnorm()))
		return false;

	// Where the two lines meet, and how fast that point runs along the edge while the segment's line moves by d.
	const double cross = seg.cross(edge);
	const double r = seg.cross(pa - es) / cross;
	const CDouble2 meet = es + edge * r;
	const CDouble2 rate = edge * (seg.cross(d) / cross);

	const double p = (meet - pa) * u, pRate = (rate - d) * u;
	const double q = (meet - es) * e, qRate = rate * e;
	double s0, s1, e0, e1;
	bool segmentStill, edgeStill;
	if (!parameterInterval(p, pRate, s0, s1, segmentStill) || !parameterInterval(q, qRate, e0, e1, edgeStill))
		return false;

	segmentFirst = false;
	if (segmentStill)
	{
		enterTime = static_cast<float>(e0), exitTime = static_cast<float>(e1);
		segmentFirst = true;
		return true;
	}
	if (edgeStill)
	{
		enterTime = static_cast<float>(s0), exitTime = static_cast<float>(s1);
		return true;
	}
	if (s1 < e0 || e1 < s0)
		return false;
	enterTime = static_cast<float>(std::max(s0, e0));
	exitTime = static_cast<float>(std::min(s1, e1));
	segmentFirst = s0 < e0;
	return true;
}

float CCollisionEdge::testMovingBox(const CVector2 &start, const CVector2 &delta, const CVector2 corners[4],
                                    CVector2 &normal) const
{
	const bool startSide = Normal * start + LineOffset > 0.f;
	float tMin = std::numeric_limits<float>::max(), tMax = -std::numeric_limits<float>::max();
	bool hit = false, sideFirst = false;
	CVector2 sideNormal;
	for (int i = 0; i < 4; ++i)
	{
		const CVector2 &c0 = corners[i], &c1 = corners[(i + 1) % 4];
		float tIn, tOut;
		bool flag;
		if (!testMovingSegment(c0, c1, delta, tIn, tOut, flag))
			continue;
		hit = true;
		tMin = std::min(tMin, tIn);
		tMax = std::max(tMax, tOut);
		if (tIn == tMin)
		{
			sideFirst = flag;
			if (flag)
				sideNormal = CVector2(-(c1.y - c0.y), c1.x - c0.x);
		}
	}
	if (!hit || tMin >= 1.f || tMax <= 0.f)
		return 1.f;
	normal = sideFirst ? sideNormal : (startSide ? Normal : Normal * -1.f);
	if (tMin > 0.f)
		return tMin;
	return -tMin * LeaveFactor > tMax ? 1.f : 0.f;
}

} // namespace KVCOLL
