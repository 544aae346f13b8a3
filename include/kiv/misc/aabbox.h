/// CAxisBox, the axis-aligned box stored as centre and half size, and CAxisBoxExt, which caches two radii so that
/// most plane tests are answered from the centre's distance alone. Plain values.
#pragma once

#include "kiv/misc/plane.h"
#include "kiv/misc/vector.h"

#include <algorithm>
#include <cmath>

namespace KVMISC
{

class IStream;
class CMatrix;

class CAxisBox
{
public:
	CVector Center;
	CVector HalfSize;

	constexpr CAxisBox() = default;
	constexpr CAxisBox(const CVector &center, const CVector &halfSize) : Center(center), HalfSize(halfSize) {}

	CVector getMin() const { return Center - HalfSize; }
	CVector getMax() const { return Center + HalfSize; }
	void setCorners(const CVector &min, const CVector &max)
	{
		Center = (min + max) * 0.5f;
		HalfSize = max - Center;
	}

	/// Bounds included.
	bool include(const CVector &p) const
	{
		const CVector lo = getMin();
		const CVector hi = getMax();
		return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z;
	}
	/// True when other lies wholly inside this box, bounds included.
	bool contains(const CAxisBox &other) const
	{
		const CVector lo = getMin(), hi = getMax();
		const CVector olo = other.getMin(), ohi = other.getMax();
		return ohi.x <= hi.x && ohi.y <= hi.y && ohi.z <= hi.z && olo.x >= lo.x && olo.y >= lo.y && olo.z >= lo.z;
	}
	/// Boxes that touch intersect.
	bool intersect(const CAxisBox &other) const
	{
		const CVector lo = getMin(), hi = getMax();
		const CVector olo = other.getMin(), ohi = other.getMax();
		return !(lo.x > ohi.x || olo.x > hi.x || lo.y > ohi.y || olo.y > hi.y || lo.z > ohi.z || olo.z > hi.z);
	}

	/// True when a corner lies in front of the plane (the box is not wholly behind it).
	bool clipFront(const CPlane &p) const { return extremeCorner(p, true) > 0.f; }
	/// True when a corner lies behind the plane.
	bool clipBack(const CPlane &p) const { return extremeCorner(p, false) < 0.f; }

	void extend(const CVector &p)
	{
		CVector lo, hi;
		lo.setComponentMin(getMin(), p);
		hi.setMaxOf(getMax(), p);
		setCorners(lo, hi);
	}
	static CAxisBox computeUnion(const CAxisBox &box1, const CAxisBox &box2)
	{
		CVector lo, hi;
		lo.setComponentMin(box1.getMin(), box2.getMin());
		hi.setMaxOf(box1.getMax(), box2.getMax());
		CAxisBox r;
		r.setCorners(lo, hi);
		return r;
	}
	/// The axis-aligned box that bounds the eight transformed corners of box.
	static CAxisBox transformBox(const CMatrix &m, const CAxisBox &box);

	/// Version 0, then the centre and the half size as six floats.
	void serialize(IStream &f);

private:
	/// The largest (or smallest) value of the plane over the eight corners, computed at the corner that reaches it:
	/// on each axis the coordinate whose product with the normal is larger (smaller). Every step of the evaluation is
	/// monotonic, so this is exactly the extreme of the eight corners evaluated one by one.
	float extremeCorner(const CPlane &p, bool largest) const
	{
		const CVector lo = getMin();
		const CVector hi = getMax();
		const auto pick = [largest](float n, float l, float h) { return (n * h > n * l) == largest ? h : l; };
		return p * CVector(pick(p.a, lo.x, hi.x), pick(p.b, lo.y, hi.y), pick(p.c, lo.z, hi.z));
	}
};

class CAxisBoxExt : public CAxisBox
{
public:
	/// The smallest absolute half-size component, and the length of the half size.
	float RadiusMin = 0.f;
	float RadiusMax = 0.f;

	CAxisBoxExt() = default;
	explicit CAxisBoxExt(const CAxisBox &box) : CAxisBox(box) { updateRadii(); }
	CAxisBoxExt &operator=(const CAxisBox &box)
	{
		static_cast<CAxisBox &>(*this) = box;
		updateRadii();
		return *this;
	}

	void updateRadii()
	{
		RadiusMin = std::min({std::fabs(HalfSize.x), std::fabs(HalfSize.y), std::fabs(HalfSize.z)});
		RadiusMax = HalfSize.norm();
	}

	/// True when part of the box is on the positive side of the plane.
	bool clipFront(const CPlane &p) const
	{
		const float dist = p * Center;
		if (dist < -RadiusMax)
			return false;
		if (dist > -RadiusMin)
			return true;
		return CAxisBox::clipFront(p);
	}
	/// True when part of the box is on the negative side of the plane.
	bool clipBack(const CPlane &p) const
	{
		const float dist = p * Center;
		if (dist > RadiusMax)
			return false;
		if (dist < RadiusMin)
			return true;
		return CAxisBox::clipBack(p);
	}

	/// The CAxisBox form; reading recomputes the radii.
	void serialize(IStream &f);
};

} // namespace KVMISC
