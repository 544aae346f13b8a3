/*
 * Runs a particle system as an owned list of processes, stepped together in list order. An
 * animation pass cuts the elapsed time into sub-steps and refreshes the nearness factor, which the
 * drawing passes turn into the system colour. Distances are measured between the system matrix and
 * the camera matrix derived from the view matrix, so both should be set before stepping or asking
 * for face counts. A face budget works by shortening the LOD distance, kept as an inverse beside
 * that of the visible distance. Reading a stream replaces the processes and rebuilds the values
 * derived from them.
 */
#include "kiv/3d/particle/particle_system.h"

#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "src/3d/particle/ps_read_check.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

CParticleSystem::CParticleSystem() = default;

CParticleSystem::~CParticleSystem()
{
	deleteProcesses();
	delete _DistanceColorMaker;
	_DistanceColorMaker = nullptr;
	_BindablesById.clear();
}

void CParticleSystem::deleteProcesses()
{
	// Each process goes alone; the locateds keep their links to each other consistent whatever the order.
	while (!_Processes.empty())
	{
		CParticleSystemProcess *process = _Processes.front();
		// Unlinked before the delete, so the list never holds a dangling pointer while the
		// destructor runs.
		_Processes.erase(_Processes.begin());
		delete process;
	}
}

void CParticleSystem::attach(CParticleSystemProcess *process)
{
	// The system takes ownership. A process listed twice would also be deleted twice by
	// deleteProcesses.
	kvassert(process && std::find(_Processes.begin(), _Processes.end(), process) == _Processes.end());
	if (!process)
		return;
	_Processes.push_back(process);
	process->setOwner(this);
	// A located refreshes its own maximum first, since the total computed next adds up those
	// maxima.
	if (auto *located = dynamic_cast<CPSLocated *>(process))
		located->updateMaxFaceCount();
	updateWantedFaceCount();
}

void CParticleSystem::remove(CParticleSystemProcess *process)
{
	auto it = std::find(_Processes.begin(), _Processes.end(), process);
	kvassert(it != _Processes.end());
	if (it == _Processes.end())
		return;
	// Taken off the list first, so that only the remaining processes are told to drop their links
	// to it; it then releases its own references and can be deleted.
	_Processes.erase(it);
	for (CParticleSystemProcess *other : _Processes)
		other->notifyBindables(process);
	process->releaseAllRefs();
	delete process;
	updateWantedFaceCount();
}

void CParticleSystem::setSystemMatrix(const CMatrix &m)
{
	_SystemMatrix = m;
	// Inverted from a copy: the inversion fills the cached parts of its operand, which would change what is stored.
	_InverseSystemMatrix = CMatrix(m).inverted();
}

void CParticleSystem::setViewMatrix(const CMatrix &m)
{
	_ViewMatrix = m;
	// The inverse of the view matrix places the camera in the world; the distance and LOD code
	// takes its position and J axis from here.
	_CameraMatrix = m.inverted();
}

void CParticleSystem::setUserParamValue(uint32 numParam, float value)
{
	kvassertAs(numParam < MaxPSUserParam, "numParam < MaxPSUserParam");
	// Values are clamped to 0..1, so 1.5 is kept as 1; an index out of range changes nothing.
	if (numParam < MaxPSUserParam)
		_UserParams[numParam] = std::clamp(value, 0.f, 1.f);
}

float CParticleSystem::getUserParamValue(uint32 numParam) const
{
	kvassertAs(numParam < MaxPSUserParam, "numParam < MaxPSUserParam");
	return numParam < MaxPSUserParam ? _UserParams[numParam] : 0.f;
}

void CParticleSystem::setMaxViewDist(float distance)
{
	_VisibleDistance = distance;
	_InverseVisibleDistance = 1.f / distance;
	// The LOD distance goes back to the full visible distance, which cancels an earlier
	// setFaceBudget. The budget therefore has to be set after this call.
	_InverseLodDistance = _InverseVisibleDistance;
}

void CParticleSystem::setAutoLod(bool on, float startFraction, uint8 exponent, bool spread)
{
	_StoredLODFlag = on;
	_StoredLODRatio = startFraction;
	_StoredLODExponent = exponent;
	_StoredLODSkipFlag = spread;
}

void CParticleSystem::setGlobalColorMaker(CPSAttribMaker<CRGBA> *maker)
{
	// The system owns the maker. Setting the current one again must stop here, or it would be
	// deleted and then kept.
	if (maker == _DistanceColorMaker)
		return;
	delete _DistanceColorMaker;
	_DistanceColorMaker = maker;
}

// ---------------------------------------------------------------------------------------------------------------------
// Stepping

void CParticleSystem::updateLodRatio()
{
	const float d = (_SystemMatrix.getPos() - _CameraMatrix.getPos()).norm();
	// Falls linearly from 1 at the camera to 0 at the LOD distance and beyond: with a LOD distance
	// of 100, a system 25 away gets 0.75.
	_NearnessFactor = std::max(0.f, 1.f - d * _InverseLodDistance);
}

void CParticleSystem::updateGlobalColor()
{
	if (!_DistanceColorMaker)
		return;
	// Starting from 0.99 keeps the input below 1 even when the nearness is 0. Close to the camera
	// the difference turns negative (0.99 - 1 = -0.01) and is raised to 0.
	float input = 0.99f - _NearnessFactor;
	if (!(input > 0.f))
		input = 0.f;
	_SystemColor = _DistanceColorMaker->valueAt(input);
}

void CParticleSystem::step(TPSSystemPass pass, float ellapsedTime)
{
	switch (pass)
	{
	case SystemPassAnim:
	{
		_BBoxDirty = true;
		uint32 n = 1;
		float stepTime = ellapsedTime;
		if (_SubStepping && ellapsedTime > _MaxSubStep)
		{
			// Compared before the conversion, so that a stored sub-step of 0 cannot overflow the count.
			const float quotient = std::ceil(ellapsedTime / _MaxSubStep);
			if (quotient > float(_MaxSubStepCount))
			{
				n = _MaxSubStepCount;
				// At the sub-step limit, slow motion keeps the sub-step short and loses time. For
				// 0.25 elapsed, a maximum of 0.1 and at most 2 sub-steps, it simulates 2 * 0.1 =
				// 0.2; otherwise each sub-step grows to 0.125.
				stepTime = _AllowSlowMotion ? _MaxSubStep : ellapsedTime / float(n);
			}
			else
			{
				// Under the limit the time is shared evenly, so no sub-step exceeds the maximum:
				// 0.25 with a maximum of 0.1 gives 3 sub-steps of about 0.083.
				n = uint32(quotient);
				stepTime = ellapsedTime / float(n);
			}
		}
		updateLodRatio();
		// Ages may follow the real time even when motion is slowed: in the slow motion case of
		// 0.25 over 2 sub-steps, particles age by 0.125 while moving by 0.1.
		const float lifeTime = _AgeWithUnclampedTime && n != 0 ? ellapsedTime / float(n) : stepTime;
		for (uint32 s = 0; s < n; ++s)
		{
			// Each pass finishes for all processes before the next begins, so no process moves
			// until every one has done its collision pass. Emission comes last, after the
			// simulated time has advanced.
			for (CParticleSystemProcess *process : _Processes)
				process->step(PassCollision, stepTime, lifeTime);
			for (CParticleSystemProcess *process : _Processes)
			{
				process->addTimeToAges(lifeTime);
				process->step(PassMotion, stepTime, lifeTime);
			}
			_SimulatedTime += lifeTime;
			for (CParticleSystemProcess *process : _Processes)
				process->step(PassEmit, stepTime, lifeTime);
		}
		for (CParticleSystemProcess *process : _Processes)
		{
			// Parametric motion is evaluated from the simulated time, so it runs once at the final
			// time instead of once per sub-step.
			if (process->isParametricMotionEnabled())
				process->stepParametricMotion(_SimulatedTime, ellapsedTime, lifeTime);
		}
		break;
	}
	case SystemPassSolidRender:
	case SystemPassBlendRender:
	{
		// A shared system measures its distance again for each drawing pass; the others keep the
		// nearness factor of their last animation pass.
		if (_Shared)
			updateLodRatio();
		++_RenderCount;
		updateGlobalColor();
		const TPSStepPass processPass = pass == SystemPassSolidRender ? PassSolidRender : PassBlendRender;
		for (CParticleSystemProcess *process : _Processes)
			process->step(processPass, ellapsedTime, ellapsedTime);
		break;
	}
	case SystemPassToolRender:
		for (CParticleSystemProcess *process : _Processes)
			process->step(PassToolRender, ellapsedTime, ellapsedTime);
		break;
	default: break;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Level of detail and faces

void CParticleSystem::computeLodVector(CVector &v, float &offset, bool systemBasis) const
{
	const CVector j = _CameraMatrix.getAxisJ();
	const CVector p = _CameraMatrix.getPos();
	if (!systemBasis)
	{
		// The vector and offset form a linear function, v * position + offset, that is 0 at the
		// camera and 1 at the LOD distance along its J axis. The other branch expresses the same
		// camera axis and position in the system's basis.
		v = j * _InverseLodDistance;
		offset = -(p * v);
	}
	else
	{
		v = _InverseSystemMatrix.transformVector(j) * _InverseLodDistance;
		offset = -(_InverseSystemMatrix.transformPoint(p) * v);
	}
}

uint32 CParticleSystem::detailLevel() const
{
	const CVector v = (_SystemMatrix.getPos() - _CameraMatrix.getPos()) * _InverseLodDistance;
	// Compares the depth along the view axis, as a fraction of the LOD distance, with the
	// boundary. With a distance of 100 and a boundary of 0.5, depth 60 gives 2 and depth 40 gives
	// 1; the absolute value treats positions behind the camera alike.
	return std::fabs(v * _CameraMatrix.getAxisJ()) > _DetailBoundary ? 2 : 1;
}

float CParticleSystem::wantedFaceCount(float distance) const
{
	if (distance > _VisibleDistance)
		return 0.f;
	return (1.f - distance * _InverseVisibleDistance) * float(_WantedFaceCount);
}

void CParticleSystem::setFaceBudget(uint32 numFaces)
{
	const float d = (_SystemMatrix.getPos() - _CameraMatrix.getPos()).norm();
	const float wanted = wantedFaceCount(d);
	const uint32 w = wanted > 0.f ? uint32(wanted) : 0;
	// Picks the LOD distance at which the linear falloff yields numFaces at the current distance.
	// With 1000 faces wanted, a visible distance of 100 and d = 50, the system wants 500; a budget
	// of 200 gives 800 / (1000 * 50) = 0.016, and 1 - 50 * 0.016 = 0.2 of 1000 is 200. The tests
	// on the count and on d keep the divisor from being zero.
	if (numFaces < w && w != 0 && _WantedFaceCount != 0 && d >= 0.0001f)
		_InverseLodDistance = float(_WantedFaceCount - numFaces) / (float(_WantedFaceCount) * d);
	else
		_InverseLodDistance = _InverseVisibleDistance;
}

void CParticleSystem::updateWantedFaceCount()
{
	_WantedFaceCount = 0;
	// Summed afresh from the processes, so it must run again whenever the list or a process's
	// maximum changes.
	for (CParticleSystemProcess *process : _Processes)
		_WantedFaceCount += process->getMaxFaceCount();
}

void CParticleSystem::computeBBox(CAxisBox &box)
{
	// The stored box serves both as the fixed box and as the cache of the computed one. Only an
	// animation pass marks it dirty here, so repeated queries between two steps cost no
	// recomputation.
	if (!_AutoBBox || !_BBoxDirty)
	{
		box = _StoredBBox;
		return;
	}
	bool found = false;
	CAxisBox result;
	for (CParticleSystemProcess *process : _Processes)
	{
		CAxisBox processBox;
		if (!process->computeBBox(processBox))
			continue;
		// Boxes must share the system's basis before they are united; a process working outside it
		// has its box brought in by the inverse system matrix.
		if (!process->systemBasisFlag())
			processBox = CAxisBox::transformBox(_InverseSystemMatrix, processBox);
		result = found ? CAxisBox::computeUnion(result, processBox) : processBox;
		found = true;
	}
	// With no box from any process, the result is a single point at the origin.
	if (!found)
		result = CAxisBox(CVector::Null, CVector::Null);
	_StoredBBox = result;
	_BBoxDirty = false;
	box = result;
}

// ---------------------------------------------------------------------------------------------------------------------
// Queries

bool CParticleSystem::containsParticles() const
{
	return std::any_of(_Processes.begin(), _Processes.end(),
	                   [](CParticleSystemProcess *p) { return p->queryParticleBindables(); });
}

bool CParticleSystem::containsEmitters() const
{
	return std::any_of(_Processes.begin(), _Processes.end(),
	                   [](CParticleSystemProcess *p) { return p->queryEmitterBindables(); });
}

namespace
{

template <class TTest>
bool anyParticle(const std::vector<CParticleSystemProcess *> &processes, TTest &&test)
{
	for (CParticleSystemProcess *process : processes)
	{
		auto *located = dynamic_cast<CPSLocated *>(process);
		if (!located)
			continue;
		for (uint32 k = 0; k < located->getNbBoundObjects(); ++k)
		{
			CPSLocatedBindable *bindable = located->getBoundObject(k);
			// The kind is tested before the cast, so other bindables are skipped cheaply; the walk
			// ends at the first particle that passes the test.
			if (bindable->getKind() != PSParticleKind)
				continue;
			if (auto *particle = dynamic_cast<CPSParticle *>(bindable); particle && test(*particle))
				return true;
		}
	}
	return false;
}

} // namespace

bool CParticleSystem::containsOpaque() const
{
	return anyParticle(_Processes, [](const CPSParticle &p) { return p.drawsOpaque(); });
}

bool CParticleSystem::containsTransparent() const
{
	return anyParticle(_Processes, [](const CPSParticle &p) { return p.drawsTransparent(); });
}

// ---------------------------------------------------------------------------------------------------------------------
// External identifiers

void CParticleSystem::registerBindableExternalId(uint32 id, CPSLocatedBindable *lb)
{
	kvassert(lb);
	if (!lb)
		return;
	// The bindable must already belong to a located of this system. The map does not own it, and
	// several bindables may share one identifier.
	kvassertAs(lb->getOwner() && lb->getOwner()->getOwner() == this,
	           "lb->getOwner() && lb->getOwner()->getOwner() == this");
	_BindablesById.emplace(id, lb);
}

void CParticleSystem::unregisterBindableExternalId(CPSLocatedBindable *lb)
{
	kvassert(lb);
	if (!lb)
		return;
	kvassertAs(lb->getOwner() && lb->getOwner()->getOwner() == this,
	           "lb->getOwner() && lb->getOwner()->getOwner() == this");
	if (lb->getExternalId() == 0)
		return;
	// The entry is looked up under the bindable's current identifier, so unregister it before that
	// identifier changes. Among entries sharing it, only the one for this pointer goes.
	auto [first, last] = _BindablesById.equal_range(lb->getExternalId());
	auto el = std::find_if(first, last, [lb](const auto &entry) { return entry.second == lb; });
	[[maybe_unused]] const auto ubd = last;
	kvassertAs(el != ubd, "el != ubd");
	if (el != last)
		_BindablesById.erase(el);
}

uint32 CParticleSystem::getNumBindablesByExternalId(uint32 id) const
{
	return uint32(_BindablesById.count(id));
}

CPSLocatedBindable *CParticleSystem::getBindableByExternalId(uint32 id, uint32 index) const
{
	auto [first, last] = _BindablesById.equal_range(id);
	// The index counts down through the entries sharing the identifier and is tested before each
	// decrement, so it cannot wrap. An index past the last entry yields null.
	for (; first != last; ++first, --index)
	{
		if (index == 0)
			return first->second;
	}
	return nullptr;
}

void CParticleSystem::setHighlighted(CPSLocated *located, CPSLocatedBindable *bindable, uint32 index)
{
	_HighlightedLocated = located;
	_HighlightedBindable = bindable;
	_HighlightedIndex = index;
}

// ---------------------------------------------------------------------------------------------------------------------
// Stored form

void CParticleSystem::serialize(IStream &f)
{
	CPSReadCheck::readSystem(this, f, [&] { serializeBody(f); });
}

void CParticleSystem::serializeBody(IStream &f)
{
	const uint32 version = f.serializeVersion(10);
	f.serialize(_SystemMatrix);
	f.serialize(_RenderCount);
	if (f.isReading())
	{
		// The old contents go before the new process pointers are read, since the vector is about
		// to be overwritten and would leak them.
		delete _DistanceColorMaker;
		_DistanceColorMaker = nullptr;
		_BindablesById.clear();
		deleteProcesses();
	}
	f.serializePolyPointerVector(_Processes);
	if (f.isReading())
	{
		_InverseSystemMatrix = CMatrix(_SystemMatrix).inverted();
		_ToolFontGenerator = nullptr;
		_ToolFontManager = nullptr;
	}
	// Each block belongs to the version that introduced it, so the order of fields must stay as it
	// is. Reading an older stream leaves the members it lacks at their present values.
	if (version > 1)
		f.serialize(_Name);
	if (version > 2)
	{
		f.serialize(_SubStepping);
		if (_SubStepping)
			f.serialize(_AllowSlowMotion, _MaxSubStep, _MaxSubStepCount);
		f.serialize(_InverseVisibleDistance, _DetailBoundary);
		_InverseLodDistance = _InverseVisibleDistance;
		// Only the inverse is stored; the distance and the LOD distance are derived from it.
		_VisibleDistance = 1.f / _InverseVisibleDistance;
	}
	if (version > 3)
	{
		f.serialize(_AutoBBox);
		if (!_AutoBBox)
			f.serialize(_StoredBBox);
	}
	if (version > 4)
	{
		f.serialize(_StoredFlagV5);
		f.serializeEnum(_EndCondition);
		if (_EndCondition != EndNever)
			f.serialize(_EndTestDelay);
	}
	if (version > 5)
		f.serialize(_StoredFlagV6);
	if (version == 7)
	{
		// Version 7 held a flag where later versions hold the whole mode, so false becomes
		// AnimateInFrustum.
		bool animatedWhenTraversed = _AnimationMode == AnimateWhenTraversed;
		f.serialize(animatedWhenTraversed);
		_AnimationMode = animatedWhenTraversed ? AnimateWhenTraversed : AnimateInFrustum;
		_EditorPreset = 5;
	}
	if (version > 7)
	{
		f.serializeEnum(_AnimationMode);
		f.serialize(_EditorPreset);
	}
	if (version > 8)
	{
		f.serialize(_Shared, _StoredLODFlag);
		if (_StoredLODFlag)
			f.serialize(_StoredLODRatio, _StoredLODExponent, _StoredLODSkipFlag);
		f.serialize(_AgeWithUnclampedTime);
		serializeAttribMaker(f, _DistanceColorMaker);
	}
	// The processes read were never passed to attach, so their face total has to be computed here.
	if (f.isReading())
		updateWantedFaceCount();
}

} // namespace KV3D
