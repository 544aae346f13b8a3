/// CBoundingSphere: a centre and a radius, for culling and for the bounds stored in shapes.
#pragma once

#include "kiv/misc/plane.h"
#include "kiv/misc/vector.h"

namespace KVMISC
{

class CMatrix;

class CBoundingSphere
{
public:
	CVector Center;
	float Radius = 0.f;

	constexpr CBoundingSphere() = default;
	constexpr CBoundingSphere(const CVector &center, float radius) : Center(center), Radius(radius) {}

	/// True when the sphere is not wholly on the positive side of the plane.
	bool reachesBackSide(const CPlane &p) const { return p * Center <= Radius; }
	bool containsPoint(const CVector &q) const { return Radius * Radius >= (q - Center).sqrnorm(); }
	/// Touching counts.
	bool intersects(const CBoundingSphere &s) const
	{
		const float r = Radius + s.Radius;
		return r * r >= (Center - s.Center).sqrnorm();
	}
	/// The sphere moved by m: the radius grows by the matrix's uniform scale, or else by its longest axis.
	void applyMatrix(const CMatrix &m, CBoundingSphere &res) const;
};

} // namespace KVMISC
