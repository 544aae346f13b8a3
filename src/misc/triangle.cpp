#include "kiv/misc/triangle.h"

namespace KVMISC
{

namespace
{

// The tolerance along the segment and across the edges, so that rays through a shared edge hit one of the faces.
constexpr float Epsilon = 0.0001f;

} // namespace

bool CTriangle::intersectSegment(const CVector &p0, const CVector &p1, CVector &hit, const CPlane &plane) const
{
	const CVector n = plane.getNormal();
	const float r = n * (p1 - p0);
	if (r == 0.f)
		return false;
	// t is the weight of p0 in the crossing point.
	const float t = (n * p1 + plane.d) / r;
	if (t < -Epsilon || t > 1.f + Epsilon)
		return false;
	hit = p0 * t + p1 * (1.f - t);

	const float e01 = (hit - V0) * ((V1 - V0) ^ n);
	const float e20 = (hit - V2) * ((V0 - V2) ^ n);
	const float e12 = (hit - V1) * ((V2 - V1) ^ n);
	// Inside (or on the border within the tolerance) whichever way the triangle winds.
	return (e01 < Epsilon && e20 < Epsilon && e12 < Epsilon) || (e01 > -Epsilon && e20 > -Epsilon && e12 > -Epsilon);
}

void CTriangle::computeGradient(float value0, float value1, float value2, CVector &grad) const
{
	const CVector e1 = V1 - V0;
	const CVector e2 = V2 - V0;
	// U and W span the triangle's plane.
	const CVector n = (e1 ^ e2).normalized();
	const CVector u = e1.normalized();
	const CVector w = n ^ u;
	const float e1w = e1 * w, e1u = e1 * u, e2w = e2 * w, e2u = e2 * u;
	const float q = e1w * e2u - e2w * e1u;
	const float k = q == 0.f ? 1.f : 1.f / q;
	const float d1 = value1 - value0, d2 = value2 - value0;
	const float gu = k * (d2 * e1w - d1 * e2w);
	const float gw = k * (d1 * e2u - d2 * e1u);
	grad = u * gu + w * gw;
}

} // namespace KVMISC
