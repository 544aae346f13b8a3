/// The forces: target bindables whose owner elements change the speeds of their targets' elements in the motion pass.
/// Each owner element is one instance of the force, acting from its position with its own intensity on every element
/// of every target. Gravity and the brownian force with a constant intensity are integrable: they also give their
/// targets' motion in closed form, so that those locateds may move parametrically instead of step by step.
///
/// A force registers with each target as an integrable or a non-integrable force, and registers again whenever its
/// intensity maker makes it change kind. The force owns its intensity maker.
#pragma once

#include "kiv/3d/particle/ps_attrib_maker.h"
#include "kiv/3d/particle/ps_edit.h"
#include "kiv/3d/particle/ps_instance_array.h"
#include "kiv/3d/particle/ps_located_bindable.h"

namespace KV3D
{

class CPSForce : public CPSTargetLocatedBindable
{
public:
	/// Version 1: the target part, then the whole bindable part (so the owner and the name are stored twice, with
	/// the LOD filter and the external id).
	void serialize(IStream &f) override;

	[[nodiscard]] TPSBindableKind getKind() const override { return PSForceKind; }
	[[nodiscard]] uint32 getPriority() const override { return 4000; }
	/// Motion: applyToTargets; tool render: drawToolIcons.
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	/// Integrable forces tell their targets that the owner's basis changed.
	void setSystemBasis(bool systemBasis) override;
	/// Also registers the force with the located, as integrable or not.
	void addTarget(CPSLocated *located) override;
	void releaseTargetResources(CPSLocated *located) override;

	/// Changes the speeds of the target elements.
	virtual void applyToTargets(float ellapsedTime) = 0;
	virtual void drawToolIcons() {}
	[[nodiscard]] virtual bool isIntegrable() const { return false; }
	/// The positions (and speeds) of count elements of src from startIndex at that date, from their parametric
	/// records; accumulate adds this force's term to what the destination holds. Null destinations are skipped.
	virtual void integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
	                                 CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride);
	/// The path of one element of src at numStep dates from startDate, deltaT apart.
	virtual void integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index,
	                           CVector *destPos, bool accumulate, uint32 stride);

	/// Registers the force with every target, as it is now; run after a read.
	void registerWithTargets();

protected:
	void serializeForcePart(IStream &f);
	/// The force leaves every target as one kind and joins it again as the other.
	void reregisterWithTargets(bool wasIntegrable);
};

/// The intensity of a force: one constant, or an owned float maker giving one value per owner element.
class CPSForceIntensity
{
public:
	CPSForceIntensity() = default;
	virtual ~CPSForceIntensity();
	CPSForceIntensity(const CPSForceIntensity &) = delete;
	CPSForceIntensity &operator=(const CPSForceIntensity &) = delete;

	/// Deletes the maker.
	virtual void setIntensityValue(float value);
	/// Takes the maker (not null), deleting the previous one, and sizes it to the owner when it keeps memory.
	virtual void setIntensityMaker(CPSAttribMaker<float> *maker);
	[[nodiscard]] float getIntensity() const { return _Intensity; }
	[[nodiscard]] CPSAttribMaker<float> *getIntensityMaker() const { return _IntensityMaker; }
	/// The located whose elements the maker follows: the force's owner.
	[[nodiscard]] virtual CPSLocated *getIntensityLocated() const = 0;

protected:
	/// Version 1: a bool "constant", then the intensity or the maker.
	void serializeForceIntensity(IStream &f);
	/// The intensity of owner element index.
	[[nodiscard]] float intensityAt(uint32 index) const;
	void intensityElementCreated(CPSLocated *emitterLocated, uint32 emitterIndex);
	void intensityElementRemoved(uint32 index);
	void intensityCapacityChanged(uint32 capacity);

	float _Intensity = 1.f;
	CPSAttribMaker<float> *_IntensityMaker = nullptr;
};

/// The base of the forces whose intensity is their own: it forwards the element events to the maker and registers
/// the force again with its targets when a maker makes it integrable or not.
class CPSForceIntensityHelper : public CPSForce, public CPSForceIntensity
{
public:
	/// Version 1: the force part, the intensity part; a read registers with the targets.
	void serialize(IStream &f) override;
	void setIntensityValue(float value) override;
	void setIntensityMaker(CPSAttribMaker<float> *maker) override;
	[[nodiscard]] CPSLocated *getIntensityLocated() const override { return _Owner; }

	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
};

/// Pulls every target element along -z of the owner's basis, whatever its mass.
class CPSGravity : public CPSForceIntensityHelper
{
public:
	explicit CPSGravity(float intensity = 9.8f);
	std::string getClassName() override { return "CPSGravity"; }
	void serialize(IStream &f) override;
	void applyToTargets(float ellapsedTime) override;
	void drawToolIcons() override;
	/// Only with a constant intensity.
	[[nodiscard]] bool isIntegrable() const override { return _IntensityMaker == nullptr; }
	void integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
	                         CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride) override;
	void integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index, CVector *destPos,
	                   bool accumulate, uint32 stride) override;
};

/// Pulls target elements towards each owner element with the inverse square of their distance.
class CPSCentralGravity : public CPSForceIntensityHelper
{
public:
	explicit CPSCentralGravity(float intensity = 1.f);
	std::string getClassName() override { return "CPSCentralGravity"; }
	void serialize(IStream &f) override;
	void applyToTargets(float ellapsedTime) override;
	void drawToolIcons() override;
};

/// Pulls target elements towards each owner element in proportion to their distance.
class CPSSpring : public CPSForceIntensityHelper
{
public:
	explicit CPSSpring(float intensity = 1.f);
	std::string getClassName() override { return "CPSSpring"; }
	void serialize(IStream &f) override;
	void applyToTargets(float ellapsedTime) override;
	void drawToolIcons() override;
};

/// Pushes target elements along one direction of the owner's basis, not normalised.
class CPSDirectionnalForce : public CPSForceIntensityHelper, public CPSDirection
{
public:
	explicit CPSDirectionnalForce(float intensity = 1.f);
	std::string getClassName() override { return "CPSDirectionnalForce"; }
	/// Version 1: the intensity helper part, then the direction.
	void serialize(IStream &f) override;
	void applyToTargets(float ellapsedTime) override;
	void drawToolIcons() override;
	void setDirection(const CVector &direction) override { _Direction = direction; }
	[[nodiscard]] CVector getDirection() const override { return _Direction; }

protected:
	CVector _Direction{0.f, 0.f, -1.f};
};

/// Turns target speeds about the direction: v += (v x D) K t w.
class CPSMagneticForce : public CPSDirectionnalForce
{
public:
	explicit CPSMagneticForce(float intensity = 1.f);
	std::string getClassName() override { return "CPSMagneticForce"; }
	/// Version 1, then the whole directional form.
	void serialize(IStream &f) override;
	void applyToTargets(float ellapsedTime) override;
};

/// Swirls target elements about each instance's axis, within its radius: the radial speed is damped and the
/// tangential speed relaxes towards 1 - distance / radius.
class CPSCylindricVortex : public CPSForceIntensityHelper, public IPSMover
{
public:
	explicit CPSCylindricVortex(float intensity = 1.f);
	std::string getClassName() override { return "CPSCylindricVortex"; }
	/// Version 1: the intensity helper part, the axes, the radii, the two dampings.
	void serialize(IStream &f) override;
	void applyToTargets(float ellapsedTime) override;
	void drawToolIcons() override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	// The mover: the radius scales uniformly; the matrix gives the axis and the position.
	[[nodiscard]] bool allowsUniformScale() const override { return true; }
	void setInstanceScale(uint32 index, float scale) override { _Radii[index] = scale; }
	[[nodiscard]] CVector getInstanceScale(uint32 index) const override;
	[[nodiscard]] bool isNormalOnly() const override { return true; }
	[[nodiscard]] CVector getInstanceNormal(uint32 index) const override { return _Normal[index]; }
	void setInstanceNormal(uint32 index, const CVector &normal) override { _Normal[index] = normal; }
	void setInstanceMatrix(uint32 index, const CMatrix &m) override;
	[[nodiscard]] CMatrix getInstanceMatrix(uint32 index) const override;

	void setRadialDamping(float damping) { _RadialDamping = damping; }
	[[nodiscard]] float getRadialDamping() const { return _RadialDamping; }
	void setTangentialDamping(float damping) { _TangentialDamping = damping; }
	[[nodiscard]] float getTangentialDamping() const { return _TangentialDamping; }

protected:
	CPSInstanceArray<CVector> _Normal;
	CPSInstanceArray<float> _Radii;
	float _RadialDamping = 0.1f;
	float _TangentialDamping = 0.1f;
};

/// Shakes target elements with impulses from a precomputed table; integrable through a smooth precomputed path.
class CPSBrownianForce : public CPSForceIntensityHelper
{
public:
	explicit CPSBrownianForce(float intensity = 1.f);
	std::string getClassName() override { return "CPSBrownianForce"; }
	/// Version 3: the intensity helper part and the path factor. Versions 1 and 2 are still read.
	void serialize(IStream &f) override;
	void applyToTargets(float ellapsedTime) override;
	[[nodiscard]] bool isIntegrable() const override { return _IntensityMaker == nullptr; }
	void integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
	                         CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride) override;
	void integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index, CVector *destPos,
	                   bool accumulate, uint32 stride) override;

	/// How fast the closed form walks along the path.
	void setParametricFactor(float factor) { _PathFactor = factor; }
	[[nodiscard]] float getParametricFactor() const { return _PathFactor; }

	/// Fills the three shared tables from the random generator; run once, when the force classes are registered.
	static void initBrownianTables();
	static constexpr uint32 PathTableSize = 8192;
	static constexpr uint32 ImpulseTableSize = 1024;
	static inline CVector BrownianPathTable[PathTableSize];
	static inline CVector BrownianSpeedTable[PathTableSize];
	static inline CVector BrownianImpulseTable[ImpulseTableSize];

protected:
	float _PathFactor = 1.f;
};

/// Applies the functor to every target element, the functor prepared for each owner element first.
template <class TFunctor>
class CIsotropicForceT : public CPSForce
{
public:
	void applyToTargets(float ellapsedTime) override;
	/// Copies what the functor needs of owner element index.
	virtual void prepareFunctor(uint32 index) = 0;

protected:
	/// Version 1 of the template, the force part, the functor.
	void serializeIsotropic(IStream &f);

	TFunctor _F;
};

struct CPSFluidFrictionFunctor
{
	float _FunctorIntensity = 1.f;

	void serialize(IStream &f);
	void operator()(const CVector *pos, CVector *speed, const float *invMass, uint32 count, float ellapsedTime) const;
};

/// Stored and carried along; turbulence changes no speed.
struct CPSTurbulForceFunc
{
	float _Scale = 1.f;
	float _FunctorIntensity = 1.f;
	uint32 _OctaveCount = 4;

	void serialize(IStream &f);
	void operator()(const CVector *pos, CVector *speed, const float *invMass, uint32 count, float ellapsedTime) const;
};

/// Slows target elements in proportion to their speed and inverse mass.
class CPSFluidFriction : public CIsotropicForceT<CPSFluidFrictionFunctor>, public CPSForceIntensity
{
public:
	explicit CPSFluidFriction(float intensity = 1.f);
	std::string getClassName() override { return "CPSFluidFriction"; }
	/// Version 1, the isotropic part, the intensity part; a read registers with the targets.
	void serialize(IStream &f) override;
	void prepareFunctor(uint32 index) override { _F._FunctorIntensity = intensityAt(index); }
	[[nodiscard]] CPSLocated *getIntensityLocated() const override { return _Owner; }
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
};

/// Keeps a noise scale and octave count with the system; it changes no speed.
class CPSTurbul : public CIsotropicForceT<CPSTurbulForceFunc>, public CPSForceIntensity
{
public:
	CPSTurbul(float scale = 1.f, uint32 octaveCount = 4);
	std::string getClassName() override { return "CPSTurbul"; }
	void serialize(IStream &f) override;
	void prepareFunctor(uint32 index) override { _F._FunctorIntensity = intensityAt(index); }
	[[nodiscard]] CPSLocated *getIntensityLocated() const override { return _Owner; }
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] float getScale() const { return _F._Scale; }
	[[nodiscard]] uint32 getOctaveCount() const { return _F._OctaveCount; }
};

/// Registers the nine force classes with the class registry, then fills the brownian tables.
void registerForceClasses();

} // namespace KV3D
