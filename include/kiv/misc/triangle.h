/// CTriangle: three corners, for the ray tracer of the lightmaps and for value gradients over faces.
#pragma once

#include "kiv/misc/plane.h"
#include "kiv/misc/vector.h"

namespace KVMISC
{

class CTriangle
{
public:
	CVector V0;
	CVector V1;
	CVector V2;

	constexpr CTriangle() = default;
	constexpr CTriangle(const CVector &v0, const CVector &v1, const CVector &v2) : V0(v0), V1(v1), V2(v2) {}

	/// Whether the segment p0-p1 crosses the triangle, within 0.0001 of its length and of each edge; both faces count.
	/// plane is the triangle's plane, given by the caller. hit receives the crossing point whenever the segment
	/// crosses the plane, even when the triangle is missed.
	bool intersectSegment(const CVector &p0, const CVector &p1, CVector &hit, const CPlane &plane) const;

	/// The gradient, in the triangle's plane, of the value that is value0, value1, value2 at the corners and linear
	/// in between. A degenerate triangle gives a finite, meaningless gradient.
	void computeGradient(float value0, float value1, float value2, CVector &grad) const;
};

} // namespace KVMISC
