// The emitter kinds: the position and speed of each element they emit, and the per-element shapes of the spherical
// and rectangle emitters.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/common.h"

#include <typeinfo>

namespace KV3D
{

namespace
{

/// Three draws a, b, c taken in that order, each mapped to [-1, 1), as the vector (c, b, a).
CVector randomCube()
{
	// The draws go into locals because C++ does not fix the order in which constructor arguments
	// are evaluated; calls written there could swap the components. A draw of 0 maps to -1.
	constexpr double k = 2.0 / 32767.0;
	const double a = double(kvrand());
	const double b = double(kvrand());
	const double c = double(kvrand());
	return CVector(float(c * k - 1.0), float(b * k - 1.0), float(a * k - 1.0));
}

// A null vector comes back unchanged instead of being divided by zero; a speed built from it is
// zero too.
CVector normalizedWhenNotNull(const CVector &v)
{
	const float n = v.norm();
	return n != 0.f ? v / n : v;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Emission speed

CPSModulatedEmitter::~CPSModulatedEmitter()
{
	delete _EmissionSpeedMaker;
}

// Takes ownership of the maker, and keeps it when the present one is set again. A maker set while
// there is no owner is left for modulatedCapacityChanged to size.
void CPSModulatedEmitter::setSpeedScheme(CPSAttribMaker<float> *maker)
{
	if (maker != _EmissionSpeedMaker)
		delete _EmissionSpeedMaker;
	_EmissionSpeedMaker = maker;
	if (CPSLocated *owner = getModulatedOwner())
		makerCapacityChanged(maker, owner->maxElementCount(), owner->elementCount());
}

void CPSModulatedEmitter::setEmissionSpeed(float speed)
{
	delete _EmissionSpeedMaker;
	_EmissionSpeedMaker = nullptr;
	_EmissionSpeed = speed;
}

void CPSModulatedEmitter::serializeEmissionSpeed(IStream &f)
{
	bool hasMaker = _EmissionSpeedMaker != nullptr;
	f.serialize(hasMaker);
	if (f.isReading())
	{
		delete _EmissionSpeedMaker;
		_EmissionSpeedMaker = nullptr;
	}
	if (hasMaker)
		serializeAttribMaker(f, _EmissionSpeedMaker);
	else
		f.serialize(_EmissionSpeed);
}

float CPSModulatedEmitter::speedAt(uint32 index)
{
	return _EmissionSpeedMaker ? _EmissionSpeedMaker->valueFor(getModulatedOwner(), index) : _EmissionSpeed;
}

void CPSModulatedEmitterBase::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSEmitter::elementCreated(emitterLocated, emitterIndex);
	makerElementCreated(_EmissionSpeedMaker, emitterLocated, emitterIndex);
}

void CPSModulatedEmitterBase::elementRemoved(uint32 index)
{
	// The base goes first, because an emission at death asks speedAt for this index and the maker
	// must still hold its value.
	CPSEmitter::elementRemoved(index);
	makerElementRemoved(_EmissionSpeedMaker, index);
}

void CPSModulatedEmitterBase::capacityChanged(uint32 capacity)
{
	kvassertAs(capacity < (1 << 16), "capacity < (1 << 16)");
	modulatedCapacityChanged(capacity);
}

// The kinds with arrays of their own call this from their capacityChanged and then resize those
// arrays.
void CPSModulatedEmitterBase::modulatedCapacityChanged(uint32 capacity)
{
	CPSEmitter::capacityChanged(capacity);
	makerCapacityChanged(_EmissionSpeedMaker, capacity, _Owner ? _Owner->elementCount() : 0);
}

// Handles its own version number, then the emitter's data, then the speed. Kinds with more fields
// add them after this call, and loading depends on that order.
void CPSModulatedEmitterBase::serializeModulated(IStream &f)
{
	f.serializeVersion(1);
	CPSEmitter::serialize(f);
	serializeEmissionSpeed(f);
}

// ---------------------------------------------------------------------------------------------------------------------
// Omni, directional, radial, conic

CPSEmitterOmni::CPSEmitterOmni()
{
	_BindableName = "EmitterOmni";
}

void CPSEmitterOmni::serialize(IStream &f)
{
	serializeModulated(f);
}

void CPSEmitterOmni::computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed)
{
	kvassert(_EmittedType);
	const sint32 a = kvrand();
	const sint32 b = kvrand();
	const sint32 c = kvrand();
	// A remainder of 0 to 999 becomes -1 to 0.998: a draw of 1250 leaves 250, then -250, then
	// -0.5. After normalising, only the direction is random and the length is speedAt; three
	// remainders of 500 give a null speed.
	const CVector v(float((c % 1000) - 500) * 0.002f, float((b % 1000) - 500) * 0.002f,
	                float((a % 1000) - 500) * 0.002f);
	speed = speedAt(index) * normalizedWhenNotNull(v);
	pos = sourcePos;
}

CPSEmitterDirectionnal::CPSEmitterDirectionnal()
{
	_BindableName = "DirectionnalEmitter";
}

void CPSEmitterDirectionnal::serialize(IStream &f)
{
	serializeModulated(f);
	f.serializeCVector(_Direction);
}

void CPSEmitterDirectionnal::computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed)
{
	kvassert(_EmittedType);
	// _Direction is not normalised here, so its length scales the speed.
	speed = speedAt(index) * _Direction;
	pos = sourcePos;
}

CPSRadialEmitter::CPSRadialEmitter()
{
	_BindableName = "RadialEmitter";
}

void CPSRadialEmitter::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSEmitterDirectionnal::serialize(f);
}

void CPSRadialEmitter::computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed)
{
	kvassert(_EmittedType);
	CVector r = randomCube();
	// Removes the part of r along _Direction, which must have length 1 for this to work, and
	// leaves a vector perpendicular to it. With a direction of (0, 0, 1), r = (0.3, 0.4, 0.5)
	// becomes (0.3, 0.4, 0) and the speed points along (0.6, 0.8, 0).
	r -= (r * _Direction) * _Direction;
	speed = speedAt(index) * normalizedWhenNotNull(r);
	pos = sourcePos;
}

CPSEmitterConic::CPSEmitterConic()
{
	_BindableName = "EmitterConic";
}

void CPSEmitterConic::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSEmitterDirectionnal::serialize(f);
	f.serialize(_ConicRadius);
}

void CPSEmitterConic::computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed)
{
	kvassert(_EmittedType);
	const CVector r = randomCube();
	// A random vector of length _ConicRadius is flattened perpendicular to _Direction, then added
	// to it. For a direction of length 1 the tilt has a tangent of at most _ConicRadius, so a
	// radius of 1 keeps within 45 degrees.
	CVector v = r * (_ConicRadius / r.norm());
	v -= (v * _Direction) * _Direction;
	speed = speedAt(index) * normalizedWhenNotNull(v + _Direction);
	pos = sourcePos;
}

// ---------------------------------------------------------------------------------------------------------------------
// Spherical

CPSSphericalEmitter::CPSSphericalEmitter()
{
	_BindableName = "spherical emitter";
}

void CPSSphericalEmitter::serialize(IStream &f)
{
	serializeModulated(f);
	f.serialize(_Radius);
	if (f.isReading())
		checkStoredArray(f, _Radius.getSize());
}

// One random direction serves both the place on the sphere and the speed, so with a positive speed
// elements start on the surface and move straight away from the centre.
void CPSSphericalEmitter::computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed)
{
	const CVector r = normalizedWhenNotNull(randomCube());
	pos = sourcePos + _Radius[index] * r;
	speed = speedAt(index) * r;
}

void CPSSphericalEmitter::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSModulatedEmitterBase::elementCreated(emitterLocated, emitterIndex);
	_Radius.insert(1.f);
}

void CPSSphericalEmitter::elementRemoved(uint32 index)
{
	// The radius is removed last, since an emission at death still reads it.
	CPSModulatedEmitterBase::elementRemoved(index);
	_Radius.remove(index);
}

void CPSSphericalEmitter::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	modulatedCapacityChanged(size);
	_Radius.resize(size);
}

CVector CPSSphericalEmitter::getInstanceScale(uint32 index) const
{
	const float r = _Radius[index];
	return CVector(r, r, r);
}

// Only the translation is taken: a sphere has no orientation, and its size is what
// getInstanceScale reports.
void CPSSphericalEmitter::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	_Owner->getPositions()[index] = m.getPos();
}

CMatrix CPSSphericalEmitter::getInstanceMatrix(uint32 index) const
{
	CMatrix m;
	m.setTranslation(_Owner->getPositions()[index]);
	return m;
}

void CPSSphericalEmitter::drawMarks()
{
	const uint32 n = _Owner->elementCount();
	if (n == 0)
		return;
	IDriver &driver = *getDriver();
	applyModelMatrix();
	for (uint32 e = 0; e < n; ++e)
		CPSToolkit::drawSphere(driver, _Radius[e], _Owner->getPositions()[e], 5, psMarkColor(*this, e));
}

// ---------------------------------------------------------------------------------------------------------------------
// Rectangle

CPSEmitterRectangle::CPSEmitterRectangle()
{
	_BindableName = "EmitterRectangle";
}

void CPSEmitterRectangle::serialize(IStream &f)
{
	serializeModulated(f);
	f.serialize(_PlaneBases);
	f.serialize(_HalfWidth);
	f.serialize(_HalfHeight);
	f.serializeCVector(_Direction);
	if (f.isReading())
	{
		// All three arrays are indexed by element, so each has to cover the elements present.
		checkStoredArray(f, _PlaneBases.getSize());
		checkStoredArray(f, _HalfWidth.getSize());
		checkStoredArray(f, _HalfHeight.getSize());
	}
}

void CPSEmitterRectangle::computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed)
{
	const CPlaneBasis &basis = _PlaneBases[index];
	const sint32 a = kvrand();
	const sint32 b = kvrand();
	// Maps a remainder of 0 to 31999 onto -1 up to just below 1; 16000 gives 0. The first draw
	// places the element along the height and the second along the width.
	const float u = float(a % 32000) * 0.0000625f - 1.f;
	const float w = float(b % 32000) * 0.0000625f - 1.f;
	pos = sourcePos + (w * _HalfWidth[index]) * basis.X + (u * _HalfHeight[index]) * basis.Y;
	// _Direction is read in the rectangle's own axes, the third being the normal X ^ Y; (0, 0, 1)
	// emits straight off the plane.
	speed = speedAt(index) * (_Direction.x * basis.X + _Direction.y * basis.Y + _Direction.z * (basis.X ^ basis.Y));
}

void CPSEmitterRectangle::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSModulatedEmitterBase::elementCreated(emitterLocated, emitterIndex);
	// With half sizes of 1, a new rectangle spans 2 by 2 around its element.
	_PlaneBases.insert(CPlaneBasis(CVector::K));
	_HalfWidth.insert(1.f);
	_HalfHeight.insert(1.f);
}

void CPSEmitterRectangle::elementRemoved(uint32 index)
{
	CPSModulatedEmitterBase::elementRemoved(index);
	_PlaneBases.remove(index);
	_HalfWidth.remove(index);
	_HalfHeight.remove(index);
}

void CPSEmitterRectangle::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	modulatedCapacityChanged(size);
	_PlaneBases.resize(size);
	_HalfWidth.resize(size);
	_HalfHeight.resize(size);
}

// The third component is ignored, as the shape is flat; getInstanceScale reports 1 for it.
void CPSEmitterRectangle::setInstanceScale3(uint32 index, const CVector &scale)
{
	_HalfWidth[index] = scale.x;
	_HalfHeight[index] = scale.y;
}

void CPSEmitterRectangle::setInstanceScale(uint32 index, float scale)
{
	_HalfWidth[index] = scale;
	_HalfHeight[index] = scale;
}

CVector CPSEmitterRectangle::getInstanceScale(uint32 index) const
{
	return CVector(_HalfWidth[index], _HalfHeight[index], 1.f);
}

void CPSEmitterRectangle::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	_Owner->getPositions()[index] = m.getPos();
	_PlaneBases[index] = CPlaneBasis(m.getAxisI(), m.getAxisJ());
}

CMatrix CPSEmitterRectangle::getInstanceMatrix(uint32 index) const
{
	const CPlaneBasis &basis = _PlaneBases[index];
	CMatrix m;
	m.setRotationAxes(basis.X, basis.Y, basis.X ^ basis.Y, true);
	m.setTranslation(_Owner->getPositions()[index]);
	return m;
}

void CPSEmitterRectangle::drawMarks()
{
	const uint32 n = _Owner->elementCount();
	if (n == 0)
		return;
	IDriver &driver = *getDriver();
	for (uint32 e = 0; e < n; ++e)
	{
		CPSToolkit::drawBasis(driver, localToWorldMatrix(), getInstanceMatrix(e), 1.f, getFontGenerator(),
		                      getFontManager());
		// Set for each element and after drawBasis, which works with the world matrix it is given;
		// the corners below are in local coordinates.
		applyModelMatrix();
		const CVector &p = _Owner->getPositions()[e];
		const CVector x = _HalfWidth[e] * _PlaneBases[e].X;
		const CVector y = _HalfHeight[e] * _PlaneBases[e].Y;
		CPSToolkit::drawQuad(driver, p + x + y, p + x - y, p - x - y, p - x + y, psMarkColor(*this, e));
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Registration

namespace
{

// The factory default-constructs a T, so each registered kind needs a default constructor.
template <class T>
void registerEmitter(const char *name)
{
	CClassRegistry::registerClass(
	    name, []() -> IClassable * { return new T; }, typeid(T).name());
}

} // namespace

// A new emitter kind needs its own line here for the registry to be able to create it by name.
void registerEmitterClasses()
{
	registerEmitter<CPSEmitterOmni>("CPSEmitterOmni");
	registerEmitter<CPSEmitterDirectionnal>("CPSEmitterDirectionnal");
	registerEmitter<CPSEmitterRectangle>("CPSEmitterRectangle");
	registerEmitter<CPSEmitterConic>("CPSEmitterConic");
	registerEmitter<CPSSphericalEmitter>("CPSSphericalEmitter");
	registerEmitter<CPSRadialEmitter>("CPSRadialEmitter");
}

} // namespace KV3D
