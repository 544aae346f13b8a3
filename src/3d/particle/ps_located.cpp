/*
 * Keeps the elements of one located as parallel arrays, with collision and parametric records
 * added while they are in use; an index means the same element in all of them. createElement and
 * removeElement change the arrays together and pass the change on to the bindables, which follow
 * the same indices. While bindables are being told, _CreationLock turns new creations into
 * requests that the motion pass carries out later. The located owns its bindables and makers.
 * Observers hold references to it from outside, so they are told before it goes and give back
 * forces and collision records first.
 */
#include "kiv/3d/particle/ps_located.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_read_check.h"

#include <algorithm>

namespace KV3D
{

void CPSCollisionRecord::serialize(IStream &f)
{
	f.serializeVersion(1);
	f.serialize(Distance);
	f.serializeCVector(NewPos);
	f.serializeCVector(NewSpeed);
	if (f.isReading())
	{
		// The zone that found the collision is not stored, and the motion pass would need it.
		TimeFactor = 1.f;
		// A distance of -1 marks a record without a collision, so the value just read is dropped.
		// With TimeFactor at 1, resolveCollisions then moves the element by its speed over the
		// full time step.
		Distance = -1.f;
		Zone = nullptr;
	}
}

CPSLocated::CPSLocated() = default;

CPSLocated::~CPSLocated()
{
	// The observers let go of this located first: zones and forces give back what they took from it.
	const std::vector<CPSLocatedBindable *> observers = _DtorObserversVect;
	// targetRemoved takes the observer out of _DtorObserversVect, which would upset a loop over
	// the member itself; hence the copy.
	for (CPSLocatedBindable *observer : observers)
		observer->targetRemoved(this);
	// The observers must have returned their shares by now: a count left here means that a force
	// or zone still refers to this located.
	kvassertAs(_CollisionInfoNbRef == 0, "_CollisionInfoNbRef == 0");
	kvassertAs(_IntegrableForces.size() == 0, "_IntegrableForces.size() == 0");
	kvassertAs(_NonIntegrableForceNbRefs == 0, "_NonIntegrableForceNbRefs == 0");
	kvassert(!_CollisionInfo);
	deleteBindables();
	deleteMakers();
	delete _CollisionInfo;
	_CollisionInfo = nullptr;
}

void CPSLocated::deleteBindables()
{
	// Deleting a bindable may reach back into this list (a target of this very located), so each leaves the list
	// before it is finalised.
	while (!_LocatedBoundCont.empty())
	{
		CPSLocatedBindable *bindable = _LocatedBoundCont.front();
		_LocatedBoundCont.erase(_LocatedBoundCont.begin());
		// Gives back what the bindable holds on its targets while the object is still whole; the
		// destructor of a targeting bindable only leaves the observer lists.
		bindable->prepareForDeletion();
		delete bindable;
	}
}

void CPSLocated::deleteMakers()
{
	delete _LifeMaker;
	_LifeMaker = nullptr;
	delete _MassMaker;
	_MassMaker = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------------
// Elements

sint32 CPSLocated::createElement(const CVector &position, const CVector &speed, CPSLocated *emitterLocated,
                                 uint32 emitterIndex, bool convertSpeed)
{
	// The bindables are hearing of a creation or removal, so the indices are in the middle of a
	// change. The request keeps position and speed as given but not the emitter: when the motion
	// pass carries it out, nothing is converted, and the constant life and initial mass apply.
	if (_CreationLock)
	{
		_PendingCreations.push_back({position, speed});
		return -1;
	}
	// A full located refuses the element. Callers must expect -1, which also stands for a queued
	// request.
	if (_Size == _Capacity)
		return -1;
	// The optional arrays must grow with the others, or their indices would no longer match.
	if (_CollisionInfo)
		_CollisionInfo->insert(CPSCollisionRecord());

	// Without an emitter the position counts as being in this located's basis already.
	// convertSpeed decides for the speed alone.
	const CMatrix &m = emitterLocated ? basisConversionMatrix(this, emitterLocated) : CMatrix::Identity;
	const sint32 creationIndex = _Positions.insert(m.transformPoint(position));
	kvassertAs(creationIndex != -1, "creationIndex != -1");
	_Speeds.insert(convertSpeed ? m.transformVector(speed) : speed);

	// The maker is read for the emitting element, so without an emitter the constant applies. The
	// mass is stored inverted: 4 becomes 0.25.
	const float mass = _MassMaker && emitterLocated ? _MassMaker->valueFor(emitterLocated, emitterIndex) : _InitialMass;
	_InverseMasses.insert(1.f / mass);
	_Ages.insert(0.f);
	const float life =
	    _LifeMaker && emitterLocated ? _LifeMaker->valueFor(emitterLocated, emitterIndex) : _ConstantLife;
	// The rate is the share of a life that passes per second: 4 seconds give 0.25, and the element
	// is removed once its age reaches 1. A zero life cannot be inverted, so it gets a rate at
	// which a step of 0.01 seconds already adds 100000.
	_AgeRates.insert(life == 0.f ? 10000000.f : 1.f / life);
	if (_ParametricMotion)
	{
		kvassert(_Owner);
		// Parametric motion starts from this record, so it takes the converted position and speed.
		// Without forces, an element created at time 2 with speed (1, 0, 0) stands 3 units further
		// along x at time 5.
		_ParametricInfos.insert(
		    {_Positions[uint32(creationIndex)], _Speeds[uint32(creationIndex)], _Owner ? _Owner->systemTime() : 0.f});
	}

	// The bindables hear of the element before _Size counts it: they take the old size as its index.
	_CreationLock = true;
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->elementCreated(emitterLocated, emitterIndex);
	_CreationLock = false;
	++_Size;
	return creationIndex;
}

// The former last element takes the freed index, so a loop that removes elements must look at the
// same index again before moving on.
void CPSLocated::removeElement(uint32 index)
{
	kvassertAs(index < _Size, "index < _Size");
	if (index >= _Size)
		return;
	// The bindables are told while the arrays and _Size still include the element, so its position
	// and speed can still be read at this index.
	_CreationLock = true;
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->elementRemoved(index);
	_CreationLock = false;

	_InverseMasses.remove(index);
	_Positions.remove(index);
	_Speeds.remove(index);
	_Ages.remove(index);
	_AgeRates.remove(index);
	if (_CollisionInfo)
		_CollisionInfo->remove(index);
	if (_ParametricMotion)
		_ParametricInfos.remove(index);
	--_Size;

	// This comes after the removal, with the lock off and _Size lowered, so an element that the
	// emission creates here can be made at once instead of being queued.
	if (_EmitOnDeath)
	{
		kvassert(_Owner);
		if (!_Owner)
			return;
		const uint32 n = _Owner->getNumBindablesByExternalId(_DeathTriggerId);
		for (uint32 i = 0; i < n; ++i)
		{
			CPSLocatedBindable *b = _Owner->getBindableByExternalId(_DeathTriggerId, i);
			if (!b || b->getKind() != PSEmitterKind)
				continue;
			auto *e = dynamic_cast<CPSEmitter *>(b);
			if (!e)
				continue;
			kvassert(e->getOwner());
			if (!e->getOwner())
				continue;
			// The index belongs to the emitter's own located, not to the element that died. With 3
			// elements there, and none added meanwhile, emitNow is called for 0, 1 and 2.
			for (uint32 j = 0; j < e->getOwner()->elementCount(); ++j)
				e->emitNow(j, 1);
		}
	}
}

void CPSLocated::setCapacity(uint32 capacity)
{
	kvassert(capacity < PSMaxElementCount);
	if (capacity >= PSMaxElementCount)
		return;
	// Surplus elements go before the arrays shrink, and through removeElement so that the
	// bindables hear of them. Taking the last one leaves the other indices alone: from 10 elements
	// to 8, indices 9 and 8 go.
	while (_Size > capacity)
		removeElement(_Size - 1);
	_Capacity = capacity;
	_InverseMasses.resize(capacity);
	_Positions.resize(capacity);
	_Speeds.resize(capacity);
	_Ages.resize(capacity);
	_AgeRates.resize(capacity);
	if (_CollisionInfo)
		_CollisionInfo->resize(capacity);
	if (_ParametricMotion)
		_ParametricInfos.resize(capacity);
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->capacityChanged(capacity);
	updateMaxFaceCount();
	if (_Owner)
		_Owner->updateWantedFaceCount();
}

// Without a maker, ageing divides the time step by _ConstantLife, so for finite lives the new
// value also reaches living elements: one at age 0.5 has half of the new life left.
void CPSLocated::setInitialLife(float seconds)
{
	delete _LifeMaker;
	_LifeMaker = nullptr;
	_ConstantLife = seconds;
}

// Takes ownership of the maker; null brings the constant life back. Setting the current maker
// again must not delete it.
void CPSLocated::setLifeScheme(CPSAttribMaker<float> *maker)
{
	if (maker != _LifeMaker)
		delete _LifeMaker;
	_LifeMaker = maker;
}

void CPSLocated::setInitialMass(float mass)
{
	// The mass is inverted when an element is created, so zero is ruled out. Living elements keep
	// the inverse mass they have.
	kvassert(mass > 0);
	delete _MassMaker;
	_MassMaker = nullptr;
	_InitialMass = mass;
}

void CPSLocated::setMassScheme(CPSAttribMaker<float> *maker)
{
	if (maker != _MassMaker)
		delete _MassMaker;
	_MassMaker = maker;
}

// ---------------------------------------------------------------------------------------------------------------------
// Bindables

void CPSLocated::bind(CPSLocatedBindable *bindable)
{
	kvassert(bindable && !bindable->getOwner());
	// One that a located already holds, this one or another, stays where it is: the owner deletes it.
	if (!bindable || bindable->getOwner() ||
	    std::find(_LocatedBoundCont.begin(), _LocatedBoundCont.end(), bindable) != _LocatedBoundCont.end())
		return;
	_LocatedBoundCont.push_back(bindable);
	// Owner and capacity are set before the elements are announced, so that elementCreated finds
	// both in place.
	bindable->setOwner(this);
	bindable->capacityChanged(_Capacity);
	// The elements already present: each is announced with the count before it, as a creation would.
	const uint32 size = _Size;
	// With 3 elements the bindable sees counts of 0, 1 and 2, and a null emitter each time.
	for (_Size = 0; _Size < size; ++_Size)
		bindable->elementCreated(nullptr, 0);
	_Size = size;
	// The bindable takes the located's motion, whatever it held of its own: a trail that took itself for parametric
	// under a located that steps its elements would be drawn from whatever points were there before.
	bindable->parametricMotionChanged(_ParametricMotion);
	updateMaxFaceCount();
	if (_Owner)
		_Owner->updateWantedFaceCount();
}

CPSLocatedBindable *CPSLocated::getBoundObject(uint32 index) const
{
	kvassertAs(index < _LocatedBoundCont.size(), "index < _LocatedBoundCont.size()");
	return _LocatedBoundCont[index];
}

void CPSLocated::addDestructionObserver(CPSLocatedBindable *anObserver)
{
	kvassertAs(
	    std::find(_DtorObserversVect.begin(), _DtorObserversVect.end(), anObserver) == _DtorObserversVect.end(),
	    "std::find(_DtorObserversVect.begin(), _DtorObserversVect.end(), anObserver) == _DtorObserversVect.end()");
	_DtorObserversVect.push_back(anObserver);
}

void CPSLocated::removeDestructionObserver(CPSLocatedBindable *observer)
{
	auto it = std::find(_DtorObserversVect.begin(), _DtorObserversVect.end(), observer);
	kvassertAs(it != _DtorObserversVect.end(), "it != _DtorObserversVect.end()");
	if (it != _DtorObserversVect.end())
		_DtorObserversVect.erase(it);
}

void CPSLocated::updateMaxFaceCount()
{
	if (!_Owner)
		return;
	_MaxFaceCount = 0;
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
	{
		if (bindable->getKind() != PSParticleKind)
			continue;
		if (auto *particle = dynamic_cast<CPSParticle *>(bindable))
			_MaxFaceCount += particle->maxFaceCount();
	}
}

bool CPSLocated::queryParticleBindables()
{
	return std::any_of(_LocatedBoundCont.begin(), _LocatedBoundCont.end(),
	                   [](CPSLocatedBindable *b) { return b->getKind() == PSParticleKind && b->containsParticles(); });
}

bool CPSLocated::queryEmitterBindables()
{
	return std::any_of(_LocatedBoundCont.begin(), _LocatedBoundCont.end(),
	                   [](CPSLocatedBindable *b) { return b->getKind() == PSEmitterKind && b->containsEmitters(); });
}

// Returns false and leaves the box untouched when there are no elements or no bindable
// contributes. The box is in the basis of the stored positions.
bool CPSLocated::computeBBox(CAxisBox &box)
{
	if (_Size == 0)
		return false;
	if (std::none_of(_LocatedBoundCont.begin(), _LocatedBoundCont.end(),
	                 [](CPSLocatedBindable *b) { return b->contributesToBBox(); }))
		return false;
	CVector lo = _Positions[0], hi = _Positions[0];
	for (const CVector &p : _Positions)
	{
		lo.setComponentMin(lo, p);
		hi.setMaxOf(hi, p);
	}
	box.setCorners(lo, hi);
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
	{
		if (!bindable->contributesToBBox())
			continue;
		// The bindable works on a copy, and the union keeps what is already covered even if it
		// returns a smaller box.
		CAxisBox extended = box;
		if (bindable->extendBBox(extended))
			box = CAxisBox::computeUnion(extended, box);
	}
	return true;
}

// Cuts the links to a process in both directions: what the bindables here hold on it, then what
// its own bindable holds on this located.
void CPSLocated::notifyBindables(CParticleSystemProcess *process)
{
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->dropReferencesTo(process);
	for (CPSLocatedBindable *observer : _DtorObserversVect)
	{
		if (observer->getOwner() == process)
		{
			observer->targetRemoved(this);
			// targetRemoved has just erased an entry from the vector being walked, so the loop
			// cannot go on.
			break;
		}
	}
}

// Unlike the destructor, this leaves elements and bindables in place and only cuts references,
// both those held by the bindables and those that observers hold on this located.
void CPSLocated::releaseAllRefs()
{
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->releaseAllRefs();
	const std::vector<CPSLocatedBindable *> observers = _DtorObserversVect;
	for (CPSLocatedBindable *observer : observers)
		observer->targetRemoved(this);
	_DtorObserversVect.clear();
	kvassertAs(_CollisionInfoNbRef == 0, "_CollisionInfoNbRef == 0");
	kvassertAs(_IntegrableForces.size() == 0, "_IntegrableForces.size() == 0");
	kvassertAs(_NonIntegrableForceNbRefs == 0, "_NonIntegrableForceNbRefs == 0");
	kvassert(!_CollisionInfo);
}

// ---------------------------------------------------------------------------------------------------------------------
// Environment

CScene *CPSLocated::getScene() const
{
	kvassert(_Owner);
	return _Owner ? _Owner->getScene() : nullptr;
}

IDriver *CPSLocated::getDriver() const
{
	kvassert(_Owner);
	kvassertAs(_Owner && _Owner->getDriver(), "_Owner->getDriver()");
	return _Owner ? _Owner->getDriver() : nullptr;
}

void CPSLocated::applyModelMatrix() const
{
	kvassert(_Owner);
	IDriver *driver = getDriver();
	// Positions in the system's basis need its matrix to reach the world; the others are world
	// positions already.
	if (driver)
		driver->setModelMatrix(_SystemBasisEnabled ? _Owner->getSysMat() : CMatrix::Identity);
}

// The system matrix leads from the system's basis to the world, its inverse leads back, and equal
// bases need neither.
const CMatrix &CPSLocated::basisConversionMatrix(const CPSLocated *to, const CPSLocated *from)
{
	[[maybe_unused]] const CPSLocated *A = to, *B = from;
	kvassertAs(A->_Owner == B->_Owner, "A->_Owner == B->_Owner");
	if (to->_SystemBasisEnabled == from->_SystemBasisEnabled || !from->_Owner)
		return CMatrix::Identity;
	return from->_SystemBasisEnabled ? from->_Owner->getSysMat() : from->_Owner->getInvertedSysMat();
}

// The axes of the inverted view matrix are the camera's axes in the world. For a located in the
// system's basis they are taken back into it, because applyModelMatrix applies the system matrix
// again when drawing.
CVector CPSLocated::computeViewI() const
{
	kvassert(_Owner);
	const CVector v = _Owner->getInvertedViewMat().getAxisI();
	return _SystemBasisEnabled ? _Owner->getInvertedSysMat().transformVector(v) : v;
}

CVector CPSLocated::computeViewJ() const
{
	kvassert(_Owner);
	const CVector v = _Owner->getInvertedViewMat().getAxisJ();
	return _SystemBasisEnabled ? _Owner->getInvertedSysMat().transformVector(v) : v;
}

CVector CPSLocated::computeViewK() const
{
	kvassert(_Owner);
	const CVector v = _Owner->getInvertedViewMat().getAxisK();
	return _SystemBasisEnabled ? _Owner->getInvertedSysMat().transformVector(v) : v;
}

void CPSLocated::computeLodVector(CVector &v, float &offset, bool systemBasis) const
{
	kvassert(_Owner);
	_Owner->computeLodVector(v, offset, systemBasis);
}

float CPSLocated::getUserParamValue(uint32 numParam) const
{
	kvassert(_Owner);
	return _Owner ? _Owner->getUserParamValue(numParam) : 0.f;
}

} // namespace KV3D
