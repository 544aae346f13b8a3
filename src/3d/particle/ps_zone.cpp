// The collision zones: the tests of each shape against the path of every target element, and their stored forms.
#include "kiv/3d/particle/ps_zone.h"

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/plane.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace KV3D
{

namespace
{

/// How far off the surface a bounced element is put, on the side it came from.
constexpr float SurfaceOffset = 0.01f;

// Expects a unit n; its sign makes no difference. With v = (1, 0, -2) and n = K the product is -2
// and the result is (1, 0, 2).
CVector reflect(const CVector &v, const CVector &n)
{
	return v - 2.f * (v * n) * n;
}

/// Each distinct target once: a damaged stream may name one twice, which the system's read refuses afterwards.
template <class TVisit>
void forEachDistinctTarget(const std::vector<CPSLocated *> &targets, TVisit &&visit)
{
	// Looks only at the entries before the current one, so the first mention is visited and
	// repeats are passed over, as are null pointers.
	for (auto it = targets.begin(); it != targets.end(); ++it)
		if (*it && std::find(targets.begin(), it, *it) == it)
			visit(**it);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// CPSZone

void CPSZone::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSTargetLocatedBindable::serialize(f);
	f.serializeEnum(_OnCollision);
	f.serialize(_BounceScale);
	// The targets keep their own collision records; that the zone is a force on them is not stored.
	if (f.isReading())
		forEachDistinctTarget(_Targets, [](CPSLocated &t) { t.addNonIntegrableForce(); });
}

void CPSZone::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)realEllapsedTime;
	// The collision pass only proposes collisions to the targets; positions and speeds are not
	// changed here.
	if (pass == PassCollision)
		computeCollisions(ellapsedTime);
	else if (pass == PassToolRender)
		drawMarks(ellapsedTime);
}

void CPSZone::addTarget(CPSLocated *located)
{
	const std::size_t before = _Targets.size();
	CPSTargetLocatedBindable::addTarget(located);
	// If the base class did not add the target, nothing may be acquired. Otherwise the counts
	// would rise without a matching drop in releaseTargetResources.
	if (_Targets.size() == before)
		return;
	located->acquireCollisionInfo();
	located->addNonIntegrableForce();
}

void CPSZone::releaseTargetResources(CPSLocated *located)
{
	located->dropCollisionInfo();
	located->dropNonIntegrableForce();
}

void CPSZone::checkStoredArray(IStream &f, uint32 size) const
{
	// The collision loops index the per-element arrays by the owner's element count, so a shorter
	// array would be read past its end. A longer one passes, and without an owner there is no
	// count to compare with.
	if (_Owner && size < _Owner->elementCount())
		throw EInvalidDataStream(f);
}

// Tests the straight path of one element against an unbounded plane, then lets accept narrow the
// hit to a shape. The callback gets the new position first and the start of the path second.
// Origin and normal must already be in the target's basis, and the target must have its collision
// records, which are dereferenced here unchecked.
template <class TAccept>
void CPSZone::collideWithPlane(CPSLocated &target, uint32 element, const CVector &origin, const CVector &normal,
                               float ellapsedTime, TAccept &&accept)
{
	const CVector &p = target.getPositions()[element];
	const CVector &v = target.getSpeeds()[element];
	const float timeFactor = (*target.getCollisionInfo())[element].TimeFactor;
	// End of the path if nothing is hit. The step is scaled by the element's own factor, so 0.1
	// with a factor of 0.5 covers 0.05 of travel time.
	const CVector d = p + (ellapsedTime * timeFactor) * v;
	CPlane plane;
	plane.make(normal, origin);
	// Read back from the plane, so that the offset and the reflection use the same normal as the
	// distances below.
	const CVector n = plane.getNormal();
	const float dp = plane * p, dd = plane * d;
	// One-sided: only paths from the normal's side, or from within the tolerance of the plane, collide.
	if (!(dp >= -0.005f && dd <= 0.005f))
		return;
	// Fraction of the path up to the plane: dp = 3 and dd = -1 give 0.75. When both ends are
	// equally far away the division has no meaning, and the contact is taken at the start.
	const float alpha = std::fabs(dp - dd) <= 1.1754944e-38f ? 0.f : dp / (dp - dd);
	const CVector travel = alpha * (d - p);
	const CVector newPos = p + travel + SurfaceOffset * n;
	if (!accept(newPos, p))
		return;
	CPSCollisionRecord record;
	// Measured to the contact itself, without the surface offset.
	record.Distance = travel.norm();
	record.NewPos = newPos;
	// The factor scales the whole reflected vector, not just the part along the normal: with 0.5,
	// a speed of (2, 0, -2) on a plane facing K becomes (1, 0, 1).
	record.NewSpeed = _BounceScale * reflect(v, n);
	record.Zone = this;
	target.proposeCollision(record, element);
}

void CPSZoneRadius::serialize(IStream &f)
{
	// Both values are stored and neither is recomputed on reading. Code that changes Radius has to
	// keep SquaredRadius in step, since the sphere test uses the two together.
	f.serialize(Radius, SquaredRadius);
}

// ---------------------------------------------------------------------------------------------------------------------
// Plane

void CPSZonePlane::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSZone::serialize(f);
	f.serialize(_Normal);
	if (f.isReading())
		checkStoredArray(f, _Normal.getSize());
}

void CPSZonePlane::computeCollisions(float ellapsedTime)
{
	for (CPSLocated *target : _Targets)
	{
		// collideWithPlane needs the records, so a target without them is left out.
		if (!target->getCollisionInfo())
			continue;
		// The zone is converted into the target's basis, once per zone element, which spares a
		// conversion for each target element.
		const CMatrix &m = CPSLocated::basisConversionMatrix(target, _Owner);
		for (uint32 z = 0; z < _Owner->elementCount(); ++z)
		{
			const CVector o = m.transformPoint(_Owner->getPositions()[z]);
			const CVector n = m.transformVector(_Normal[z]);
			for (uint32 i = 0; i < target->elementCount(); ++i)
				collideWithPlane(*target, i, o, n, ellapsedTime, [](const CVector &, const CVector &) { return true; });
		}
	}
}

void CPSZonePlane::elementCreated(CPSLocated *, uint32)
{
	kvassertAs(_Normal.getSize() != _Normal.getMaxSize(), "_Normal.getSize() != _Normal.getMaxSize()");
	// The array runs parallel to the owner's elements, so each creation must add exactly one
	// entry. A new plane faces along K.
	_Normal.insert(CVector::K);
}

void CPSZonePlane::elementRemoved(uint32 index)
{
	_Normal.remove(index);
}

void CPSZonePlane::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	_Normal.resize(size);
}

// ---------------------------------------------------------------------------------------------------------------------
// Sphere

CPSZoneSphere::CPSZoneSphere()
{
	_BindableName = "ZoneSphere";
}

void CPSZoneSphere::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSZone::serialize(f);
	f.serialize(_Radius);
	if (f.isReading())
		checkStoredArray(f, _Radius.getSize());
}

void CPSZoneSphere::computeCollisions(float ellapsedTime)
{
	for (CPSLocated *target : _Targets)
	{
		CPSInstanceArray<CPSCollisionRecord> *records = target->getCollisionInfo();
		if (!records)
			continue;
		const CMatrix &m = CPSLocated::basisConversionMatrix(target, _Owner);
		for (uint32 z = 0; z < _Owner->elementCount(); ++z)
		{
			const CVector o = m.transformPoint(_Owner->getPositions()[z]);
			const float r = _Radius[z].Radius, r2 = _Radius[z].SquaredRadius;
			for (uint32 i = 0; i < target->elementCount(); ++i)
			{
				const CVector &p = target->getPositions()[i];
				const CVector &speed = target->getSpeeds()[i];
				const CVector d = p + (ellapsedTime * (*records)[i].TimeFactor) * speed;
				// Only paths that start outside and end inside or on the sphere.
				if ((p - o).sqrnorm() <= r2 || (d - o).sqrnorm() > r2)
					continue;
				// Solves |p + t * v - o| = r for t, the fraction of the path. With o at the
				// origin, r = 1, p = (3, 0, 0) and d = (0.5, 0, 0): a = 6.25, b = -15, q = 8,
				// delta = 25 and t = 0.8, which puts the contact at (1, 0, 0).
				const CVector v = d - p;
				const float a = v.sqrnorm();
				const float b = 2.f * (v * (p - o));
				const float q = (p - o).sqrnorm() - r2;
				const float delta = b * b - 4.f * a * q;
				// Written as a negation so that a NaN is rejected too.
				if (!(delta > 0.f))
					continue;
				// The smaller root is where the path enters the sphere. The divisor is not zero,
				// because the start is outside and the end is not, so the two differ.
				const float t = (-b - std::sqrt(delta)) / (2.f * a);
				const CVector contact = p + t * v;
				// The contact lies at distance r from the centre, so dividing by r gives a unit
				// normal that points outwards.
				const CVector n = (contact - o) / r;
				CPSCollisionRecord record;
				record.Distance = (t * v).norm();
				record.NewPos = contact + SurfaceOffset * n;
				record.NewSpeed = _BounceScale * reflect(speed, n);
				record.Zone = this;
				target->proposeCollision(record, i);
			}
		}
	}
}

void CPSZoneSphere::elementCreated(CPSLocated *, uint32)
{
	kvassertAs(_Radius.getSize() != _Radius.getMaxSize(), "_Radius.getSize() != _Radius.getMaxSize()");
	_Radius.insert(CPSZoneRadius());
}

void CPSZoneSphere::elementRemoved(uint32 index)
{
	_Radius.remove(index);
}

void CPSZoneSphere::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	_Radius.resize(size);
}

// ---------------------------------------------------------------------------------------------------------------------
// Disc

CPSZoneDisc::CPSZoneDisc()
{
	_BindableName = "ZoneDisc";
}

void CPSZoneDisc::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSZone::serialize(f);
	f.serialize(_Normal);
	f.serialize(_Radius);
	if (f.isReading())
	{
		// Both arrays are indexed by the same element number in computeCollisions, so each has to
		// be long enough.
		checkStoredArray(f, _Normal.getSize());
		checkStoredArray(f, _Radius.getSize());
	}
}

void CPSZoneDisc::computeCollisions(float ellapsedTime)
{
	for (CPSLocated *target : _Targets)
	{
		if (!target->getCollisionInfo())
			continue;
		const CMatrix &m = CPSLocated::basisConversionMatrix(target, _Owner);
		for (uint32 z = 0; z < _Owner->elementCount(); ++z)
		{
			const CVector o = m.transformPoint(_Owner->getPositions()[z]);
			const CVector n = m.transformVector(_Normal[z]);
			// The surface offset adds 0.0001 to the squared distance tested below, so a radius of
			// 1 accepts contacts up to about 0.99995 from the centre.
			const float r2 = _Radius[z].SquaredRadius;
			// Tested with the new position, just off the plane.
			const auto inside = [&](const CVector &newPos, const CVector &) { return (newPos - o).sqrnorm() < r2; };
			for (uint32 i = 0; i < target->elementCount(); ++i)
				collideWithPlane(*target, i, o, n, ellapsedTime, inside);
		}
	}
}

void CPSZoneDisc::elementCreated(CPSLocated *, uint32)
{
	// Both arrays are resized, filled and emptied together, so testing one covers the other.
	kvassertAs(_Radius.getSize() != _Radius.getMaxSize(), "_Radius.getSize() != _Radius.getMaxSize()");
	_Normal.insert(CVector::K);
	_Radius.insert(CPSZoneRadius());
}

void CPSZoneDisc::elementRemoved(uint32 index)
{
	_Normal.remove(index);
	_Radius.remove(index);
}

void CPSZoneDisc::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	_Normal.resize(size);
	_Radius.resize(size);
}

// ---------------------------------------------------------------------------------------------------------------------
// Cylinder

CPSZoneCylinder::CPSZoneCylinder()
{
	_BindableName = "ZoneCylinder";
}

void CPSZoneCylinder::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSZone::serialize(f);
	f.serialize(_PlaneBases);
	f.serialize(_Dimensions);
	if (f.isReading())
	{
		checkStoredArray(f, _PlaneBases.getSize());
		checkStoredArray(f, _Dimensions.getSize());
	}
}

void CPSZoneCylinder::computeCollisions(float ellapsedTime)
{
	for (CPSLocated *target : _Targets)
	{
		CPSInstanceArray<CPSCollisionRecord> *records = target->getCollisionInfo();
		if (!records)
			continue;
		const CMatrix &m = CPSLocated::basisConversionMatrix(target, _Owner);
		for (uint32 z = 0; z < _Owner->elementCount(); ++z)
		{
			const CVector o = m.transformPoint(_Owner->getPositions()[z]);
			const CPlaneBasis &basis = _PlaneBases[z];
			const CVector a1 = m.transformVector(basis.X), a2 = m.transformVector(basis.Y);
			// The axis is the cross product of the two section axes, taken before the conversion
			// and then turned into the target's basis with them.
			const CVector k = m.transformVector(basis.X ^ basis.Y);
			const CVector &dim = _Dimensions[z];
			const float dx2 = dim.x * dim.x, dy2 = dim.y * dim.y;
			// Rescales an offset so that the elliptic section becomes a unit circle. With radii 2
			// and 1, an offset of 1 along a1 and 0.5 along a2 becomes (0.5, 0.5), whose squared
			// length of 0.5 is inside. Neither radius may be zero.
			const auto section = [&](const CVector &r) { return a1 * ((r * a1) / dim.x) + a2 * ((r * a2) / dim.y); };
			for (uint32 i = 0; i < target->elementCount(); ++i)
			{
				const CVector &p = target->getPositions()[i];
				const CVector &speed = target->getSpeeds()[i];
				const CVector d = p + (ellapsedTime * (*records)[i].TimeFactor) * speed;
				const CVector rp = p - o, rd = d - o;
				const float hp = rp * k, hd = rd * k;
				// Outside means beyond either end or outside the wall; dim.z is half the height.
				// Paths that start inside, or pass right through and end outside, give no
				// collision.
				const bool startsOutside = hp >= dim.z || hp <= -dim.z || section(rp).sqrnorm() >= 1.f;
				const bool endsInside = -dim.z < hd && hd < dim.z && section(rd).sqrnorm() < 1.f;
				if (!startsOutside || !endsInside)
					continue;

				const CVector delta = d - p;
				const float kd = delta * k;
				// Fractions of the path at which each surface is met; 1 stands for no usable hit.
				float tTop = 1.f, tBottom = 1.f;
				// A path that hardly changes height would divide by almost zero, so the ends are
				// left out for it.
				if (std::fabs(kd) >= 0.01f)
				{
					// With dim.z = 1, a start at height 3 and an end at height 0, the top is met
					// at 2/3 and the bottom at 4/3. A negative value lies behind the start and is
					// reset to 1.
					tTop = (dim.z - hp) / kd;
					tBottom = (-dim.z - hp) / kd;
					if (tTop < 0.f)
						tTop = 1.f;
					if (tBottom < 0.f)
						tBottom = 1.f;
				}
				const float da1 = delta * a1, da2 = delta * a2, r1 = rp * a1, r2 = rp * a2;
				// Quadratic for the wall, in the rescaled section. With both radii 1, r1 = 2, da1
				// = -2 and nothing along a2: qa = 4, qb = -8, qc = 3, disc = 16, and the smaller
				// root is 0.5, where the path is at distance 1.
				const float qa = da1 * da1 / dx2 + da2 * da2 / dy2;
				const float qb = 2.f * (da1 * r1 / dx2 + da2 * r2 / dy2);
				const float qc = r1 * r1 / dx2 + r2 * r2 / dy2 - 1.f;
				const float disc = qb * qb - 4.f * qa * qc;
				float tSide = 1.f;
				// Also keeps out paths parallel to the axis, for which qa and disc are both 0 and
				// the division below would fail.
				if (disc >= 0.01f)
				{
					const float root = std::sqrt(disc);
					const float t1 = (-qb - root) / (2.f * qa), t2 = (-qb + root) / (2.f * qa);
					const float lo = std::min(t1, t2), hi = std::max(t1, t2);
					// The earlier crossing that is not behind the start, or 1 if both are behind
					// it.
					tSide = lo >= 0.f ? lo : (hi >= 0.f ? hi : 1.f);
				}

				float t;
				CVector n, newPos;
				// The smallest fraction picks the surface. The wall takes the remaining cases,
				// including the one where all three are 1.
				if (tTop < tBottom && tTop < tSide)
				{
					t = tTop;
					n = k;
					newPos = p + t * delta + SurfaceOffset * k;
				}
				else if (tBottom < tSide)
				{
					t = tBottom;
					// The offset below goes along -k, out of the bottom, while n stays k; reflect
					// gives the same result for either sign.
					n = k;
					newPos = p + t * delta - SurfaceOffset * k;
				}
				else
				{
					t = tSide;
					// Dividing by the squared radii makes this perpendicular to the ellipse. The
					// plain radial direction would be right only for equal radii.
					n = a1 * ((r1 + t * da1) / dx2) + a2 * ((r2 + t * da2) / dy2);
					if (n.norm() != 0.f)
						n.normalize();
					newPos = p + t * delta + SurfaceOffset * n;
				}
				CPSCollisionRecord record;
				record.Distance = (t * delta).norm();
				record.NewPos = newPos;
				// The cylinder keeps the whole reflected speed, whatever the bounce factor.
				record.NewSpeed = reflect(speed, n);
				record.Zone = this;
				target->proposeCollision(record, i);
			}
		}
	}
}

void CPSZoneCylinder::elementCreated(CPSLocated *, uint32)
{
	// A new cylinder has both radii 1 and half height 1. The two arrays must grow together, since
	// an element's axes and dimensions are read with one index.
	_PlaneBases.insert(CPlaneBasis(CVector::K));
	_Dimensions.insert(CVector(1.f, 1.f, 1.f));
}

void CPSZoneCylinder::elementRemoved(uint32 index)
{
	_PlaneBases.remove(index);
	_Dimensions.remove(index);
}

void CPSZoneCylinder::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	_PlaneBases.resize(size);
	_Dimensions.resize(size);
}

// ---------------------------------------------------------------------------------------------------------------------
// Rectangle

CPSZoneRectangle::CPSZoneRectangle()
{
	_BindableName = "CPSZoneRectangle";
}

void CPSZoneRectangle::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSZone::serialize(f);
	f.serialize(_PlaneBases);
	f.serialize(_HalfWidth);
	f.serialize(_HalfHeight);
	if (f.isReading())
	{
		checkStoredArray(f, _PlaneBases.getSize());
		checkStoredArray(f, _HalfWidth.getSize());
		checkStoredArray(f, _HalfHeight.getSize());
	}
}

void CPSZoneRectangle::computeCollisions(float ellapsedTime)
{
	for (CPSLocated *target : _Targets)
	{
		if (!target->getCollisionInfo())
			continue;
		const CMatrix &m = CPSLocated::basisConversionMatrix(target, _Owner);
		for (uint32 z = 0; z < _Owner->elementCount(); ++z)
		{
			const CVector o = m.transformPoint(_Owner->getPositions()[z]);
			const CVector x = m.transformVector(_PlaneBases[z].X), y = m.transformVector(_PlaneBases[z].Y);
			// Half sizes, compared with absolute offsets along x and y, so the rectangle measures
			// 2 * hw by 2 * hh around its centre.
			const float hw = _HalfWidth[z], hh = _HalfHeight[z];
			// Tested with the start of the path, not the contact point.
			const auto inside = [&](const CVector &, const CVector &start)
			{ return std::fabs((start - o) * x) < hw && std::fabs((start - o) * y) < hh; };
			for (uint32 i = 0; i < target->elementCount(); ++i)
				collideWithPlane(*target, i, o, x ^ y, ellapsedTime, inside);
		}
	}
}

void CPSZoneRectangle::elementCreated(CPSLocated *, uint32)
{
	// A new rectangle measures 2 by 2.
	_PlaneBases.insert(CPlaneBasis(CVector::K));
	_HalfWidth.insert(1.f);
	_HalfHeight.insert(1.f);
}

void CPSZoneRectangle::elementRemoved(uint32 index)
{
	// The same index leaves all three arrays, so that axes, width and height still belong to one
	// element.
	_PlaneBases.remove(index);
	_HalfWidth.remove(index);
	_HalfHeight.remove(index);
}

void CPSZoneRectangle::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	_PlaneBases.resize(size);
	_HalfWidth.resize(size);
	_HalfHeight.resize(size);
}

// ---------------------------------------------------------------------------------------------------------------------
// Registration

namespace
{

// T needs a default constructor and must convert to IClassable. The registered factory returns a
// new object through a raw pointer, so whoever calls it takes over the ownership.
template <class T>
void registerZone(const char *name)
{
	// The name is given explicitly, because the text of typeid(T).name() is left to the compiler.
	CClassRegistry::registerClass(
	    name, []() -> IClassable * { return new T; }, typeid(T).name());
}

} // namespace

// Has to run before zones are created by name through the registry. A new zone class needs a line
// here as well.
void registerZoneClasses()
{
	registerZone<CPSZonePlane>("CPSZonePlane");
	registerZone<CPSZoneSphere>("CPSZoneSphere");
	registerZone<CPSZoneDisc>("CPSZoneDisc");
	registerZone<CPSZoneRectangle>("CPSZoneRectangle");
	registerZone<CPSZoneCylinder>("CPSZoneCylinder");
}

} // namespace KV3D
