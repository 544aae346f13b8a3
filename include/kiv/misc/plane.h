/// CPlane: the points p with a.p.x + b.p.y + c.p.z + d = 0; (a, b, c) is the normal. The distance tests of the
/// boxes and spheres assume a normalised normal. Moving a plane by a matrix is transformPlane (matrix.h).
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <cmath>

namespace KVMISC
{

class CPlane
{
public:
	float a = 0.f;
	float b = 0.f;
	float c = 0.f;
	float d = 0.f;

	constexpr CPlane() = default;
	constexpr CPlane(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}

	constexpr CVector getNormal() const { return {a, b, c}; }
	/// The signed distance of p for a normalised normal.
	constexpr float operator*(const CVector &p) const { return a * p.x + b * p.y + c * p.z + d; }

	/// The plane through point with the given normal, normalised (a zero normal stays zero).
	void make(const CVector &normal, const CVector &point)
	{
		const CVector n = normal.normalized();
		a = n.x;
		b = n.y;
		c = n.z;
		d = -(n * point);
	}
	/// Counter-clockwise points seen from the normal's side give a normal towards the viewer.
	void makeFromPoints(const CVector &p0, const CVector &p1, const CVector &p2) { make((p1 - p0) ^ (p2 - p1), p1); }
	/// Divides all four by the length of the normal; nothing when that length is 0.
	void normalize()
	{
		const float n = getNormal().norm();
		if (n == 0.f)
			return;
		a /= n;
		b /= n;
		c /= n;
		d /= n;
	}

	/// Where the line through p0 and p1 crosses the plane; p0 when the line is parallel to it.
	CVector intersectSegment(const CVector &p0, const CVector &p1) const
	{
		const float d0 = *this * p0;
		const float d1 = *this * p1;
		if (d1 == d0)
			return p0;
		return p0 + (p1 - p0) * (-d0 / (d1 - d0));
	}

	/// Clips the convex polygon in[0, count) to the side where the plane is negative. out needs room for count + 1
	/// points. Returns the number of points written, 0 when count <= 2.
	sint clipPolygonBack(const CVector *in, CVector *out, sint count) const;
	/// The same, keeping the side where the plane is positive.
	sint clipPolygonFront(const CVector *in, CVector *out, sint count) const;

	constexpr bool operator==(const CPlane &p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
};

} // namespace KVMISC
