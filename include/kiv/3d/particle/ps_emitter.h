/// The emitters: bindables whose owner elements emit new elements into a second located, the emitted type. The base
/// decides when and how many (regular emission with a period and a delay, at death, once, at bounce), spreads
/// regular emission over the step so that a fast emitter leaves an even trail, and hands each new element to the
/// emitted located with the position and speed that the kind computes.
///
/// An emitter keeps one phase (and, with an emission limit, one counter) per owner element. It observes the emitted
/// located's destruction and never deletes it; it owns its period, generation count and speed makers. Emission uses
/// shared scratch vectors, so it is not reentrant.
#pragma once

#include "kiv/3d/particle/ps_attrib_maker.h"
#include "kiv/3d/particle/ps_edit.h"
#include "kiv/3d/particle/ps_instance_array.h"
#include "kiv/3d/particle/ps_located_bindable.h"
#include "kiv/3d/particle/ps_plane_basis.h"

namespace KV3D
{

class CPSEmitter : public CPSLocatedBindable
{
public:
	enum TEmissionMode : sint32
	{
		/// Every period, from the emit pass.
		EmitRegular = 0,
		/// When an owner element is removed.
		EmitAtDeath = 1,
		/// Once per owner element, at the first emit pass after its creation.
		EmitOnce = 2,
		/// When an owner element bounces on a zone.
		EmitAtBounce = 3,
	};

	CPSEmitter() = default;
	/// Deletes the makers and leaves the emitted located's observers.
	~CPSEmitter() override;

	/// Version 4; versions 1 to 3 are still read.
	void serialize(IStream &f) override;
	[[nodiscard]] TPSBindableKind getKind() const override { return PSEmitterKind; }
	[[nodiscard]] uint32 getPriority() const override { return 500; }
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	/// The emitted located is going away.
	void targetRemoved(CPSLocated *located) override;
	void dropReferencesTo(CParticleSystemProcess *process) override;
	void releaseAllRefs() override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	void elementBounced(uint32 index) override;

	[[nodiscard]] virtual bool ownerHasElements() const;
	/// The tool-pass marks of the owner elements.
	virtual void drawMarks();
	/// The position and speed of an element emitted from an owner element at sourcePos, in the owner's basis.
	virtual void computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed) = 0;

	/// Emits quantity times the generation count from owner element index, now. The generation maker is asked for
	/// element 0.
	void emitNow(uint32 index, uint32 quantity);
	/// Leaves the previous emitted located's observers and joins those of the new one (null: emit nothing).
	void attachEmittedType(CPSLocated *located);
	[[nodiscard]] CPSLocated *getEmittedType() const { return _EmittedType; }

	void setEmissionType(TEmissionMode mode) { _EmissionMode = mode; }
	[[nodiscard]] TEmissionMode getEmissionType() const { return _EmissionMode; }
	/// A constant period in seconds; the period maker is deleted.
	void setPeriod(float period);
	[[nodiscard]] float getPeriod() const { return _EmissionPeriod; }
	/// Takes the maker and deletes the previous one.
	void setPeriodScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getPeriodScheme() const { return _PeriodMaker; }
	void setGenNb(uint32 count);
	[[nodiscard]] uint32 getGenNb() const { return _GenerationCount; }
	void setGenNbScheme(CPSAttribMaker<uint32> *maker);
	[[nodiscard]] CPSAttribMaker<uint32> *getGenNbScheme() const { return _GenerationCountMaker; }
	void setEmitDelay(float delay) { _EmissionDelay = delay; }
	[[nodiscard]] float getEmitDelay() const { return _EmissionDelay; }
	/// Regular emissions allowed per owner element (0: no limit); the counters restart at 0.
	void setMaxEmissionCount(uint8 count);
	[[nodiscard]] uint8 getMaxEmissionCount() const { return _EmissionLimit; }
	void setSpeedInheritanceFactor(float factor) { _SpeedInheritance = factor; }
	[[nodiscard]] float getSpeedInheritanceFactor() const { return _SpeedInheritance; }
	void enableSpeedBasisEmission(bool on) { _EmitInOwnerSpeedBasis = on; }
	[[nodiscard]] bool isSpeedBasisEmissionEnabled() const { return _EmitInOwnerSpeedBasis; }
	void setSpeedInOwnerBasis(bool on) { _DirectionInOwnerBasis = on; }
	[[nodiscard]] bool isSpeedInOwnerBasis() const { return _DirectionInOwnerBasis; }
	void enableTimeAccurateEmission(bool on) { _TimeAccurateEmission = on; }
	[[nodiscard]] bool isTimeAccurateEmissionEnabled() const { return _TimeAccurateEmission; }
	[[nodiscard]] const CPSInstanceArray<float> &getPhases() const { return _Phase; }
	[[nodiscard]] const CPSInstanceArray<uint8> &getEmissionCounts() const { return _EmissionCounts; }

	/// Sizes the counters to the owner and restarts them at 0; run after a read.
	void updateEmissionCounts();

protected:
	friend class CPSReadCheck;

	[[nodiscard]] uint32 generationCount(uint32 index) const;
	void createFromElement(uint32 index, uint32 count);
	/// Refuses a stored per-element array shorter than the owner's elements.
	void checkStoredArray(IStream &f, uint32 size) const;

	CPSLocated *_EmittedType = nullptr;
	CPSInstanceArray<float> _Phase;
	CPSInstanceArray<uint8> _EmissionCounts;
	float _SpeedInheritance = 0.f;
	TEmissionMode _EmissionMode = EmitRegular;
	float _EmissionPeriod = 0.02f;
	CPSAttribMaker<float> *_PeriodMaker = nullptr;
	uint32 _GenerationCount = 1;
	CPSAttribMaker<uint32> *_GenerationCountMaker = nullptr;
	float _EmissionDelay = 0.f;
	uint8 _EmissionLimit = 0;
	bool _EmitInOwnerSpeedBasis = false;
	bool _DirectionInOwnerBasis = true;
	bool _TimeAccurateEmission = true;

private:
	void runRegularEmission(float ellapsedTime);
	void runRegularEmissionTimeAccurate(float ellapsedTime, float ratio);
	/// The owner element's positions at the n latest emission dates, oldest first; answers how many.
	uint32 computeEmissionPositions(uint32 index, uint32 n, float t0, float period);
	void createFromPastPosition(const CVector &sourcePos, uint32 index, uint32 count, float dt, float ellapsedTime,
	                            float ratio);
	/// Ages and moves a just emitted element by the time since its emission date.
	void advanceEmittedElement(uint32 index, float dt, float ellapsedTime, float ratio);
	/// Turns the kind's speed into the emitted one and creates the element; its index or -1.
	sint32 emitOne(const CVector &pos, CVector speed, uint32 index);
};

/// The emission speed of the kinds: a constant, or an owned maker per owner element.
class CPSModulatedEmitter
{
public:
	CPSModulatedEmitter() = default;
	virtual ~CPSModulatedEmitter();
	CPSModulatedEmitter(const CPSModulatedEmitter &) = delete;
	CPSModulatedEmitter &operator=(const CPSModulatedEmitter &) = delete;

	[[nodiscard]] virtual CPSLocated *getModulatedOwner() = 0;
	/// Deletes the maker.
	void setSpeedScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getSpeedScheme() const { return _EmissionSpeedMaker; }
	void setEmissionSpeed(float speed);
	[[nodiscard]] float getEmissionSpeed() const { return _EmissionSpeed; }

protected:
	/// A bool, then the maker or the speed.
	void serializeEmissionSpeed(IStream &f);
	[[nodiscard]] float speedAt(uint32 index);

	float _EmissionSpeed = 1.f;
	CPSAttribMaker<float> *_EmissionSpeedMaker = nullptr;
};

/// The common frame of the kinds: the base's element events, then the speed maker's.
class CPSModulatedEmitterBase : public CPSEmitter, public CPSModulatedEmitter
{
public:
	[[nodiscard]] CPSLocated *getModulatedOwner() override { return _Owner; }
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

protected:
	/// Version 1: the emitter part and the speed part.
	void serializeModulated(IStream &f);
	/// The emitter part's capacity, then the speed maker's; each kind checks the capacity under its own text first.
	void modulatedCapacityChanged(uint32 capacity);
};

/// Emits in every direction, from the owner element.
class CPSEmitterOmni : public CPSModulatedEmitterBase
{
public:
	CPSEmitterOmni();
	std::string getClassName() override { return "CPSEmitterOmni"; }
	void serialize(IStream &f) override;
	void computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed) override;
};

/// Emits along its direction, not normalised.
class CPSEmitterDirectionnal : public CPSModulatedEmitterBase, public CPSDirection
{
public:
	CPSEmitterDirectionnal();
	std::string getClassName() override { return "CPSEmitterDirectionnal"; }
	/// Version 1: the speed part, then the direction.
	void serialize(IStream &f) override;
	void computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed) override;
	void setDirection(const CVector &direction) override { _Direction = direction; }
	[[nodiscard]] CVector getDirection() const override { return _Direction; }

protected:
	CVector _Direction{0.f, 0.f, 1.f};
};

/// Emits perpendicular to its direction.
class CPSRadialEmitter : public CPSEmitterDirectionnal
{
public:
	CPSRadialEmitter();
	std::string getClassName() override { return "CPSRadialEmitter"; }
	/// Version 1, then the whole directional form.
	void serialize(IStream &f) override;
	void computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed) override;
};

/// Emits inside a cone about its direction, of half-angle atan(radius / |direction|).
class CPSEmitterConic : public CPSEmitterDirectionnal
{
public:
	CPSEmitterConic();
	std::string getClassName() override { return "CPSEmitterConic"; }
	/// Version 1, the whole directional form, then the radius.
	void serialize(IStream &f) override;
	void computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed) override;
	void setRadius(float radius) { _ConicRadius = radius; }
	[[nodiscard]] float getRadius() const { return _ConicRadius; }

protected:
	float _ConicRadius = 1.f;
};

/// Emits outward from a sphere about each owner element.
class CPSSphericalEmitter : public CPSModulatedEmitterBase, public IPSMover
{
public:
	CPSSphericalEmitter();
	std::string getClassName() override { return "CPSSphericalEmitter"; }
	void serialize(IStream &f) override;
	void computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	void drawMarks() override;

	[[nodiscard]] bool allowsUniformScale() const override { return true; }
	void setInstanceScale(uint32 index, float scale) override { _Radius[index] = scale; }
	[[nodiscard]] CVector getInstanceScale(uint32 index) const override;
	void setInstanceMatrix(uint32 index, const CMatrix &m) override;
	[[nodiscard]] CMatrix getInstanceMatrix(uint32 index) const override;

protected:
	CPSInstanceArray<float> _Radius;
};

/// Emits from points spread over a rectangle about each owner element, along a direction given in its plane basis.
class CPSEmitterRectangle : public CPSModulatedEmitterBase, public IPSMover, public CPSDirection
{
public:
	CPSEmitterRectangle();
	std::string getClassName() override { return "CPSEmitterRectangle"; }
	void serialize(IStream &f) override;
	void computeEmission(const CVector &sourcePos, uint32 index, CVector &pos, CVector &speed) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	void drawMarks() override;
	void setDirection(const CVector &direction) override { _Direction = direction; }
	[[nodiscard]] CVector getDirection() const override { return _Direction; }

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
	CVector _Direction{0.f, 0.f, -1.f};
};

/// Registers the six emitter classes with the class registry.
void registerEmitterClasses();

} // namespace KV3D
