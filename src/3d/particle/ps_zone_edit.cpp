// What editing tools do with the zone instances: move, turn and scale them, and draw their marks in the tool pass.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/3d/particle/ps_zone.h"

namespace KV3D
{

namespace
{

// The third axis is the cross product of the basis's two vectors, so the frame is right-handed: X
// = (1, 0, 0) and Y = (0, 1, 0) give K = (0, 0, 1). Nothing is normalised here; X and Y must
// already be unit length and perpendicular if the caller needs a pure rotation.
CMatrix basisMatrix(const CPlaneBasis &basis, const CVector &position)
{
	CMatrix m;
	m.setRotationAxes(basis.X, basis.Y, basis.X ^ basis.Y);
	m.setTranslation(position);
	return m;
}

CMatrix normalMatrix(const CVector &normal, const CVector &position)
{
	CMatrix m;
	CPSToolkit::buildBasis(normal, m);
	m.setTranslation(position);
	return m;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Plane

CVector CPSZonePlane::getInstanceNormal(uint32 index) const
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	return _Normal[index];
}

void CPSZonePlane::setInstanceNormal(uint32 index, const CVector &normal)
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	_Normal[index] = normal;
}

// Keeps the K axis and the position. A turn about K leaves no trace, and K is stored at the length
// it has in the matrix, so an editing tool should pass one without scale if it needs a unit
// normal.
void CPSZonePlane::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	_Normal[index] = m.getAxisK();
	_Owner->getPositions()[index] = m.getPos();
}

CMatrix CPSZonePlane::getInstanceMatrix(uint32 index) const
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	return normalMatrix(_Normal[index], _Owner->getPositions()[index]);
}

void CPSZonePlane::drawMarks(float ellapsedTime)
{
	(void)ellapsedTime;
	IDriver &driver = *getDriver();
	for (uint32 e = 0; e < _Owner->elementCount(); ++e)
	{
		const CMatrix m = getInstanceMatrix(e);
		CPSToolkit::drawBasis(driver, localToWorldMatrix(), m, 1.f, getFontGenerator(), getFontManager());
		// Set again for each instance, after drawBasis, so that the lines, whose points are in the
		// zone's local space, do not depend on the model matrix drawBasis leaves in the driver.
		applyModelMatrix();
		const CVector p = m.getPos(), i = m.getAxisI(), j = m.getAxisJ();
		const CRGBA color = psMarkColor(*this, e);
		CPSToolkit::drawLine(p - 5.f * i + 2.f * j, p + 5.f * i + 2.f * j, color, driver);
		CPSToolkit::drawLine(p - 5.f * i - 2.f * j, p + 5.f * i - 2.f * j, color, driver);
		CPSToolkit::drawLine(p + 2.f * i - 5.f * j, p + 2.f * i + 5.f * j, color, driver);
		CPSToolkit::drawLine(p - 2.f * i - 5.f * j, p - 2.f * i + 5.f * j, color, driver);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Sphere

void CPSZoneSphere::setInstanceScale(uint32 index, float scale)
{
	kvassertAs(index < _Radius.getSize(), "index < _Radius.getSize()");
	// The radius and its square are stored together and must change together: a scale of 3 stores
	// {3, 9}.
	_Radius[index] = {scale, scale * scale};
}

CVector CPSZoneSphere::getInstanceScale(uint32 index) const
{
	kvassertAs(index < _Radius.getSize(), "index < _Radius.getSize()");
	const float r = _Radius[index].Radius;
	return CVector(r, r, r);
}

// A sphere has no orientation to store, so the rotation and scale in the matrix are ignored; the
// size changes through setInstanceScale. The index is checked against the radii but also addresses
// the owner's positions, so both arrays need an entry for it.
void CPSZoneSphere::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	kvassertAs(index < _Radius.getSize(), "index < _Radius.getSize()");
	_Owner->getPositions()[index] = m.getPos();
}

CMatrix CPSZoneSphere::getInstanceMatrix(uint32 index) const
{
	kvassertAs(index < _Radius.getSize(), "index < _Radius.getSize()");
	CMatrix m;
	m.setTranslation(_Owner->getPositions()[index]);
	return m;
}

void CPSZoneSphere::drawMarks(float ellapsedTime)
{
	(void)ellapsedTime;
	IDriver &driver = *getDriver();
	// Once is enough here, because the loop draws no basis that could change the model matrix.
	applyModelMatrix();
	for (uint32 e = 0; e < _Owner->elementCount(); ++e)
		CPSToolkit::drawSphere(driver, _Radius[e].Radius, _Owner->getPositions()[e], 5, psMarkColor(*this, e));
}

// ---------------------------------------------------------------------------------------------------------------------
// Disc

void CPSZoneDisc::setInstanceScale(uint32 index, float scale)
{
	kvassertAs(index < _Radius.getSize(), "index < _Radius.getSize()");
	// As for the sphere, the second number is the square of the first and has to follow it.
	_Radius[index] = {scale, scale * scale};
}

CVector CPSZoneDisc::getInstanceScale(uint32 index) const
{
	kvassertAs(index < _Radius.getSize(), "index < _Radius.getSize()");
	const float r = _Radius[index].Radius;
	return CVector(r, r, r);
}

CVector CPSZoneDisc::getInstanceNormal(uint32 index) const
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	return _Normal[index];
}

void CPSZoneDisc::setInstanceNormal(uint32 index, const CVector &normal)
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	_Normal[index] = normal;
}

// The radius is not touched: scale in the matrix would lengthen the stored normal and leave the
// disc's size as it was.
void CPSZoneDisc::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	_Owner->getPositions()[index] = m.getPos();
	_Normal[index] = m.getAxisK();
}

CMatrix CPSZoneDisc::getInstanceMatrix(uint32 index) const
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	return normalMatrix(_Normal[index], _Owner->getPositions()[index]);
}

void CPSZoneDisc::drawMarks(float ellapsedTime)
{
	(void)ellapsedTime;
	IDriver &driver = *getDriver();
	for (uint32 e = 0; e < _Owner->elementCount(); ++e)
	{
		const CMatrix m = getInstanceMatrix(e);
		// The previous turn of the loop ended with drawBasis, so the zone's matrix has to be put
		// back before the next disc.
		applyModelMatrix();
		CPSToolkit::drawDisc(driver, _Radius[e].Radius, m.getPos(), m, 32, psMarkColor(*this, e));
		CPSToolkit::drawBasis(driver, localToWorldMatrix(), m, 1.f, getFontGenerator(), getFontManager());
	}
	// Leaves the zone's own matrix in place after the last drawBasis, and also when there are no
	// elements.
	applyModelMatrix();
}

// ---------------------------------------------------------------------------------------------------------------------
// Cylinder

void CPSZoneCylinder::setInstanceScale3(uint32 index, const CVector &scale)
{
	// The three dimensions stay independent, so getInstanceScale returns exactly what was set. The
	// index must be below the size of _Dimensions.
	_Dimensions[index] = scale;
}

void CPSZoneCylinder::setInstanceScale(uint32 index, float scale)
{
	_Dimensions[index] = CVector(scale, scale, scale);
}

CVector CPSZoneCylinder::getInstanceScale(uint32 index) const
{
	return _Dimensions[index];
}

void CPSZoneCylinder::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	// K is not stored; getInstanceMatrix rebuilds it as I ^ J. A mirrored matrix with I = (1, 0,
	// 0), J = (0, 1, 0), K = (0, 0, -1) therefore comes back with K = (0, 0, 1).
	_PlaneBases[index] = CPlaneBasis(m.getAxisI(), m.getAxisJ());
	_Owner->getPositions()[index] = m.getPos();
}

CMatrix CPSZoneCylinder::getInstanceMatrix(uint32 index) const
{
	return basisMatrix(_PlaneBases[index], _Owner->getPositions()[index]);
}

void CPSZoneCylinder::drawMarks(float ellapsedTime)
{
	(void)ellapsedTime;
	IDriver &driver = *getDriver();
	for (uint32 e = 0; e < _Owner->elementCount(); ++e)
	{
		const CMatrix m = getInstanceMatrix(e);
		applyModelMatrix();
		CPSToolkit::drawCylinder(driver, m.getPos(), m, _Dimensions[e], 32, psMarkColor(*this, e));
		CPSToolkit::drawBasis(driver, localToWorldMatrix(), m, 1.f, getFontGenerator(), getFontManager());
	}
	applyModelMatrix();
}

// ---------------------------------------------------------------------------------------------------------------------
// Rectangle

void CPSZoneRectangle::setInstanceScale3(uint32 index, const CVector &scale)
{
	// A rectangle has no depth, so scale.z is dropped and getInstanceScale answers 1 in its place:
	// setting (3, 2, 7) reads back as (3, 2, 1).
	_HalfWidth[index] = scale.x;
	_HalfHeight[index] = scale.y;
}

void CPSZoneRectangle::setInstanceScale(uint32 index, float scale)
{
	_HalfWidth[index] = scale;
	_HalfHeight[index] = scale;
}

CVector CPSZoneRectangle::getInstanceScale(uint32 index) const
{
	return CVector(_HalfWidth[index], _HalfHeight[index], 1.f);
}

void CPSZoneRectangle::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	kvassert(_Owner);
	_Owner->getPositions()[index] = m.getPos();
	_PlaneBases[index] = CPlaneBasis(m.getAxisI(), m.getAxisJ());
}

CMatrix CPSZoneRectangle::getInstanceMatrix(uint32 index) const
{
	kvassert(_Owner);
	return basisMatrix(_PlaneBases[index], _Owner->getPositions()[index]);
}

void CPSZoneRectangle::drawMarks(float ellapsedTime)
{
	(void)ellapsedTime;
	kvassert(_Owner);
	const uint32 n = _Owner->elementCount();
	if (n == 0)
		return;
	IDriver &driver = *getDriver();
	for (uint32 e = 0; e < n; ++e)
	{
		CPSToolkit::drawBasis(driver, localToWorldMatrix(), getInstanceMatrix(e), 1.f, getFontGenerator(),
		                      getFontManager());
		applyModelMatrix();
		const CVector &p = _Owner->getPositions()[e];
		// The stored sizes are half extents, measured from the centre, so a half width of 3 draws
		// a side 6 long when X is a unit vector.
		const CVector x = _HalfWidth[e] * _PlaneBases[e].X;
		const CVector y = _HalfHeight[e] * _PlaneBases[e].Y;
		// The corners go round the outline, with one sign changing at each step, so that
		// neighbours share a side and not a diagonal. Half sizes 3 and 2 give (3, 2), (3, -2),
		// (-3, -2), (-3, 2) around p.
		CPSToolkit::drawQuad(driver, p + x + y, p + x - y, p - x - y, p - x + y, psMarkColor(*this, e));
	}
}

} // namespace KV3D
