/// The collision zones: target bindables whose owner elements are zone instances. In the collision pass each zone
/// looks whether the straight path of every target element during the step enters its surface from outside, and
/// offers the target the contact (distance, new position just outside, reflected speed); the target keeps the
/// nearest offer per element and applies it in its motion pass. The response decides whether the element bounces or
/// is removed.
///
/// A zone counts as a non-integrable force of each target and makes it keep collision records while it targets it.
/// The shapes keep one entry per owner element in their arrays, and editing tools move them through IPSMover.
#pragma once

#include "kiv/3d/particle/ps_edit.h"
#include "kiv/3d/particle/ps_instance_array.h"
#include "kiv/3d/particle/ps_located_bindable.h"
#include "kiv/3d/particle/ps_plane_basis.h"
#include "kiv/misc/rgba.h"

namespace KV3D
{

struct CPSCollisionRecord;

class CPSZone : public CPSTargetLocatedBindable
{
public:
	enum TCollisionResponse : sint32
	{
		/// The element takes the new position and speed.
		ResponseBounce = 0,
		/// The element is removed after its bindables heard of the bounce.
		ResponseDestroy = 1,
	};

	/// Version 1: the target part, the response, the bounce factor. A read counts as a force on every target again.
	void serialize(IStream &f) override;
	[[nodiscard]] TPSBindableKind getKind() const override { return PSZoneKind; }
	[[nodiscard]] uint32 getPriority() const override { return 3500; }
	/// Collision: computeCollisions; tool render: drawMarks.
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	/// Also takes the target's collision records and counts as a non-integrable force on it.
	void addTarget(CPSLocated *located) override;
	void releaseTargetResources(CPSLocated *located) override;

	virtual void computeCollisions(float ellapsedTime) = 0;
	virtual void drawMarks(float ellapsedTime) = 0;

	void setCollisionResponse(TCollisionResponse response) { _OnCollision = response; }
	/// As stored; a value that is neither bounce nor destroy is treated as bounce by the targets.
	[[nodiscard]] TCollisionResponse getCollisionResponse() const { return _OnCollision; }
	void setBounceFactor(float factor) { _BounceScale = factor; }
	[[nodiscard]] float getBounceFactor() const { return _BounceScale; }

protected:
	/// Refuses a stored per-element array shorter than the owner's elements.
	void checkStoredArray(IStream &f, uint32 size) const;
	/// Offers the target element the contact of a planar zone: its plane through origin with that normal.
	/// accept sees the new position and the element's start position.
	template <class TAccept>
	void collideWithPlane(CPSLocated &target, uint32 element, const CVector &origin, const CVector &normal,
	                      float ellapsedTime, TAccept &&accept);

	float _BounceScale = 1.f;
	TCollisionResponse _OnCollision = ResponseBounce;
};

/// Radius and its square, kept together.
struct CPSZoneRadius
{
	float Radius = 1.f;
	float SquaredRadius = 1.f;

	void serialize(IStream &f);
};

/// An infinite one-sided plane through each owner element.
class CPSZonePlane : public CPSZone, public IPSMover
{
public:
	std::string getClassName() override { return "CPSZonePlane"; }
	void serialize(IStream &f) override;
	void computeCollisions(float ellapsedTime) override;
	void drawMarks(float ellapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	[[nodiscard]] bool isNormalOnly() const override { return true; }
	[[nodiscard]] CVector getInstanceNormal(uint32 index) const override;
	void setInstanceNormal(uint32 index, const CVector &normal) override;
	void setInstanceMatrix(uint32 index, const CMatrix &m) override;
	[[nodiscard]] CMatrix getInstanceMatrix(uint32 index) const override;

protected:
	CPSInstanceArray<CVector> _Normal;
};

/// A sphere about each owner element; only elements that start outside are stopped.
class CPSZoneSphere : public CPSZone, public IPSMover
{
public:
	CPSZoneSphere();
	std::string getClassName() override { return "CPSZoneSphere"; }
	void serialize(IStream &f) override;
	void computeCollisions(float ellapsedTime) override;
	void drawMarks(float ellapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	[[nodiscard]] bool allowsUniformScale() const override { return true; }
	void setInstanceScale(uint32 index, float scale) override;
	[[nodiscard]] CVector getInstanceScale(uint32 index) const override;
	void setInstanceMatrix(uint32 index, const CMatrix &m) override;
	[[nodiscard]] CMatrix getInstanceMatrix(uint32 index) const override;

protected:
	CPSInstanceArray<CPSZoneRadius> _Radius;
};

/// A one-sided disc about each owner element.
class CPSZoneDisc : public CPSZone, public IPSMover
{
public:
	CPSZoneDisc();
	std::string getClassName() override { return "CPSZoneDisc"; }
	void serialize(IStream &f) override;
	void computeCollisions(float ellapsedTime) override;
	void drawMarks(float ellapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	[[nodiscard]] bool allowsUniformScale() const override { return true; }
	void setInstanceScale(uint32 index, float scale) override;
	[[nodiscard]] CVector getInstanceScale(uint32 index) const override;
	[[nodiscard]] bool isNormalOnly() const override { return true; }
	[[nodiscard]] CVector getInstanceNormal(uint32 index) const override;
	void setInstanceNormal(uint32 index, const CVector &normal) override;
	void setInstanceMatrix(uint32 index, const CMatrix &m) override;
	[[nodiscard]] CMatrix getInstanceMatrix(uint32 index) const override;

protected:
	CPSInstanceArray<CVector> _Normal;
	CPSInstanceArray<CPSZoneRadius> _Radius;
};

/// A closed elliptic cylinder about each owner element: the basis spans the section, X x Y is the axis, and the
/// dimensions are the half extents along X, Y and the axis.
class CPSZoneCylinder : public CPSZone, public IPSMover
{
public:
	CPSZoneCylinder();
	std::string getClassName() override { return "CPSZoneCylinder"; }
	void serialize(IStream &f) override;
	void computeCollisions(float ellapsedTime) override;
	void drawMarks(float ellapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	[[nodiscard]] bool allowsUniformScale() const override { return true; }
	[[nodiscard]] bool allowsNonUniformScale() const override { return true; }
	void setInstanceScale3(uint32 index, const CVector &scale) override;
	void setInstanceScale(uint32 index, float scale) override;
	[[nodiscard]] CVector getInstanceScale(uint32 index) const override;
	void setInstanceMatrix(uint32 index, const CMatrix &m) override;
	[[nodiscard]] CMatrix getInstanceMatrix(uint32 index) const override;

protected:
	CPSInstanceArray<CPlaneBasis> _PlaneBases;
	CPSInstanceArray<CVector> _Dimensions;
};

/// A one-sided rectangle about each owner element, of half extents along its basis's X and Y.
class CPSZoneRectangle : public CPSZone, public IPSMover
{
public:
	CPSZoneRectangle();
	std::string getClassName() override { return "CPSZoneRectangle"; }
	void serialize(IStream &f) override;
	void computeCollisions(float ellapsedTime) override;
	void drawMarks(float ellapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	[[nodiscard]] bool allowsUniformScale() const override { return true; }
	[[nodiscard]] bool allowsNonUniformScale() const override { return true; }
	void setInstanceScale3(uint32 index, const CVector &scale) override;
	void setInstanceScale(uint32 index, float scale) override;
	[[nodiscard]] CVector getInstanceScale(uint32 index) const override;
	void setInstanceMatrix(uint32 index, const CMatrix &m) override;
	[[nodiscard]] CMatrix getInstanceMatrix(uint32 index) const override;

protected:
	CPSInstanceArray<CPlaneBasis> _PlaneBases;
	CPSInstanceArray<float> _HalfWidth;
	CPSInstanceArray<float> _HalfHeight;
};

/// Registers the five zone classes with the class registry.
void registerZoneClasses();

} // namespace KV3D
