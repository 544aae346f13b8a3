/// The process that owns a population of elements. Each element has a position, a speed, an inverse mass and an age,
/// kept in parallel arrays (structure of arrays) so that particle kinds and makers stream over them with strides.
/// The located creates, moves, ages, collides and removes its elements; everything that gives them a meaning is a
/// bindable attached to it (particle kinds, emitters, forces, zones, sounds), told of every creation, removal and
/// capacity change so that its own per-element data stays parallel.
///
/// Removal moves the last element into the hole, so indices are not stable across removals. The located owns its
/// bindables, its life and mass makers and its collision records; the forces that integrate its motion and the
/// bindables that observe it belong to other locateds.
#pragma once

#include "kiv/3d/particle/particle_system_process.h"
#include "kiv/3d/particle/ps_attrib_maker.h"
#include "kiv/3d/particle/ps_instance_array.h"
#include "kiv/3d/particle/ps_located_bindable.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KV3D
{

class CParticleSystem;
class CPSForce;
class CPSZone;
class CScene;
class IDriver;

/// What a zone found for one element in the collision pass.
struct CPSCollisionRecord
{
	/// Multiplies the displacement of the step; an emitter sets it for an element it creates during the step.
	float TimeFactor = 1.f;
	/// -1: no collision in this step; else the distance of the nearest one found.
	float Distance = -1.f;
	CVector NewPos = CVector::Null;
	CVector NewSpeed = CVector::Null;
	/// Not owned; its collision response decides the outcome.
	CPSZone *Zone = nullptr;

	void reset()
	{
		TimeFactor = 1.f;
		Distance = -1.f;
	}
	/// Version 1: the distance, the new position, the new speed. A record read back holds no collision: without its
	/// zone it could not be applied.
	void serialize(IStream &f);
};

/// The start state of an element in parametric motion.
struct CPSParametricRecord
{
	CVector Pos;
	CVector Speed;
	float Date = 0.f;
};

/// A creation asked for while the located was telling its bindables of another one.
struct CPSCreationRequest
{
	CVector Pos;
	CVector Speed;
};

class CPSLocated : public CParticleSystemProcess
{
public:
	CPSLocated();
	/// Finalises and deletes the bindables, then the makers.
	~CPSLocated() override;
	CPSLocated(const CPSLocated &) = delete;
	CPSLocated &operator=(const CPSLocated &) = delete;

	std::string getClassName() override { return "CPSLocated"; }
	/// Version 4; every older version is read.
	void serialize(IStream &f) override;

	// The process slots.
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	bool computeBBox(CAxisBox &box) override;
	void notifyBindables(CParticleSystemProcess *process) override;
	void releaseAllRefs() override;
	void setSystemBasis(bool systemBasis) override;
	[[nodiscard]] bool queryParticleBindables() override;
	[[nodiscard]] bool queryEmitterBindables() override;
	[[nodiscard]] uint32 getMaxFaceCount() const override { return _MaxFaceCount; }
	[[nodiscard]] bool isParametricMotionEnabled() const override { return _ParametricMotion; }
	void stepParametricMotion(float date, float ellapsedTime, float realEllapsedTime) override;
	void addTimeToAges(float ellapsedTime) override;

	// Elements.
	/// The new element's index, or -1 when the located is full or the creation was deferred. Position and speed are
	/// in emitterLocated's basis (this located's own when it is null); the speed is converted only with convertSpeed.
	sint32 createElement(const CVector &position, const CVector &speed, CPSLocated *emitterLocated, uint32 emitterIndex,
	                     bool convertSpeed = true);
	void removeElement(uint32 index);
	[[nodiscard]] uint32 elementCount() const { return _Size; }
	[[nodiscard]] uint32 maxElementCount() const { return _Capacity; }
	/// Sets the capacity (below 65536): elements beyond it are removed, then every array and bindable is resized.
	void setCapacity(uint32 capacity);

	[[nodiscard]] CPSInstanceArray<CVector> &getPositions() { return _Positions; }
	[[nodiscard]] const CPSInstanceArray<CVector> &getPositions() const { return _Positions; }
	[[nodiscard]] CPSInstanceArray<CVector> &getSpeeds() { return _Speeds; }
	[[nodiscard]] const CPSInstanceArray<CVector> &getSpeeds() const { return _Speeds; }
	[[nodiscard]] CPSInstanceArray<float> &getInverseMasses() { return _InverseMasses; }
	[[nodiscard]] const CPSInstanceArray<float> &getInverseMasses() const { return _InverseMasses; }
	[[nodiscard]] CPSInstanceArray<float> &getAges() { return _Ages; }
	[[nodiscard]] const CPSInstanceArray<float> &getAges() const { return _Ages; }
	[[nodiscard]] const CPSInstanceArray<float> &getAgeRates() const { return _AgeRates; }
	[[nodiscard]] const CPSInstanceArray<CPSParametricRecord> &getParametricInfos() const { return _ParametricInfos; }
	[[nodiscard]] CPSInstanceArray<CPSParametricRecord> &getParametricInfos() { return _ParametricInfos; }
	/// Present while a zone targets the located.
	[[nodiscard]] CPSInstanceArray<CPSCollisionRecord> *getCollisionInfo() const { return _CollisionInfo; }

	// Life and mass of new elements.
	/// True: elements never die of age, and ages count seconds; false: ages are fractions of each element's life.
	void setLastForever(bool forever) { _InfiniteLife = forever; }
	[[nodiscard]] bool elementsLastForever() const { return _InfiniteLife; }
	/// A constant life in seconds; the life maker is deleted.
	void setInitialLife(float seconds);
	[[nodiscard]] float getInitialLife() const { return _ConstantLife; }
	/// The located takes the maker and deletes the previous one.
	void setLifeScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getLifeScheme() const { return _LifeMaker; }
	void setInitialMass(float mass);
	[[nodiscard]] float getInitialMass() const { return _InitialMass; }
	void setMassScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getMassScheme() const { return _MassMaker; }

	void setName(const std::string &name) { _LocatedName = name; }
	[[nodiscard]] const std::string &getName() const { return _LocatedName; }
	/// The motion pass runs only on every (skip + 1)-th render count of the system.
	void setFrameSkip(uint32 skip) { _FrameSkip = skip; }
	[[nodiscard]] uint32 getFrameSkip() const { return _FrameSkip; }
	/// Keep at most the LOD share of the capacity in the motion pass.
	void setLodThinning(bool on) { _LodThinning = on; }
	[[nodiscard]] bool getLodThinning() const { return _LodThinning; }
	/// A removed element fires the emitters registered under the trigger id.
	void setEmitOnDeath(bool on, uint32 triggerId = 0x4E4F4E45)
	{
		_EmitOnDeath = on;
		_DeathTriggerId = triggerId;
	}
	[[nodiscard]] bool getEmitOnDeath() const { return _EmitOnDeath; }
	[[nodiscard]] uint32 getDeathTriggerId() const { return _DeathTriggerId; }

	// Bindables. The located owns them.
	/// Attaches the bindable at the end of the list: its owner becomes this located, it is sized to the capacity,
	/// hears of the elements already present and is told the located's motion, parametric or stepped. One that already
	/// has an owner is refused (asserted) and stays with it.
	void bind(CPSLocatedBindable *bindable);
	[[nodiscard]] uint32 getNbBoundObjects() const { return uint32(_LocatedBoundCont.size()); }
	[[nodiscard]] CPSLocatedBindable *getBoundObject(uint32 index) const;
	/// A target bindable of another located starts or stops targeting this one.
	void addDestructionObserver(CPSLocatedBindable *observer);
	void removeDestructionObserver(CPSLocatedBindable *observer);
	[[nodiscard]] const std::vector<CPSLocatedBindable *> &getDestructionObservers() const
	{
		return _DtorObserversVect;
	}
	/// The sum of the particle kinds' largest face counts.
	void updateMaxFaceCount();

	// Environment; each needs the owning system.
	[[nodiscard]] CScene *getScene() const;
	[[nodiscard]] IDriver *getDriver() const;
	void applyModelMatrix() const;
	/// From's basis to to's: the identity, the system matrix or its inverse.
	[[nodiscard]] static const CMatrix &basisConversionMatrix(const CPSLocated *to, const CPSLocated *from);
	/// The camera's axes (right, view direction, up) in this located's basis.
	[[nodiscard]] CVector computeViewI() const;
	[[nodiscard]] CVector computeViewJ() const;
	[[nodiscard]] CVector computeViewK() const;
	void computeLodVector(CVector &v, float &offset, bool systemBasis = false) const;
	[[nodiscard]] float getUserParamValue(uint32 numParam) const;
	static void addDrawnParticles(uint32 n) { DrawnParticleCount += n; }
	/// Particles drawn, a statistic only.
	static inline uint32 DrawnParticleCount = 0;

	// Collision records, filled by the zones in the collision pass.
	void acquireCollisionInfo();
	void dropCollisionInfo();
	/// Keeps the offer when no collision was found yet for the element or when it is nearer.
	void proposeCollision(const CPSCollisionRecord &record, uint32 index);

	// Forces acting on the located, and parametric motion.
	void addNonIntegrableForce();
	void dropNonIntegrableForce();
	void addIntegrableForce(CPSForce *force);
	void removeIntegrableForce(CPSForce *force);
	/// An integrable force's owner changed its basis.
	void forceBasisChanged(bool forceOwnerUsesSystemBasis);
	[[nodiscard]] bool supportParametricMotion() const
	{
		return _NonIntegrableForceNbRefs == 0 && _CrossBasisIntegrableForces == 0;
	}
	[[nodiscard]] const std::vector<CPSForce *> &getIntegrableForces() const { return _IntegrableForces; }
	void startParametricMotion();
	void stopParametricMotion();
	/// numStep positions of element index at startDate, startDate + deltaT, ..., written stride bytes apart.
	void sampleElementPath(float startDate, float deltaT, uint32 numStep, uint32 index, CVector *dest,
	                       uint32 stride) const;

private:
	friend class CPSReadCheck;

	void deleteBindables();
	void deleteMakers();
	void moveElements(float ellapsedTime);
	void thinByLod();
	void resolveCollisions(float ellapsedTime);
	void ageAndRemove(float delta, bool perElementRate);
	void rebuildParametricInfos();
	void checkStoredArrays(IStream &f) const;

	uint32 _MaxFaceCount = 0;
	std::string _LocatedName = "located";
	uint32 _FrameSkip = 0;
	std::vector<CPSLocatedBindable *> _LocatedBoundCont;
	uint32 _Capacity = 1;
	uint32 _Size = 0;
	bool _InfiniteLife = true;
	CPSInstanceArray<float> _InverseMasses;
	CPSInstanceArray<CVector> _Positions;
	CPSInstanceArray<CVector> _Speeds;
	CPSInstanceArray<float> _Ages;
	CPSInstanceArray<float> _AgeRates;
	CPSInstanceArray<CPSParametricRecord> _ParametricInfos;
	CPSInstanceArray<CPSCollisionRecord> *_CollisionInfo = nullptr;
	uint32 _CollisionInfoNbRef = 0;
	float _ConstantLife = 1.f;
	CPSAttribMaker<float> *_LifeMaker = nullptr;
	float _InitialMass = 1.f;
	CPSAttribMaker<float> *_MassMaker = nullptr;
	/// A stack: the top is the back.
	std::vector<CPSCreationRequest> _PendingCreations;
	bool _CreationLock = false;
	std::vector<CPSLocatedBindable *> _DtorObserversVect;
	bool _LodThinning = false;
	uint16 _NonIntegrableForceNbRefs = 0;
	uint16 _CrossBasisIntegrableForces = 0;
	std::vector<CPSForce *> _IntegrableForces;
	bool _EmitOnDeath = false;
	uint32 _DeathTriggerId = 0x4E4F4E45;
	bool _ParametricMotion = false;
};

} // namespace KV3D
