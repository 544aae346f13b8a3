// What a located does in each animation step of its system: the ageing before its motion pass, the motion pass with
// its level-of-detail thinning, frame skip, deferred creations and collisions, the other passes handed to the
// bindables, the bookkeeping of the forces acting on it, and parametric motion.
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_zone.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace KV3D
{

namespace
{

/// Four floats in one vector register; each lane is computed as the scalar code would.
using TFloat4 = float __attribute__((vector_size(16)));

/// dst[i] += k * src[i] (k alone without src), for n floats: eight at a time, then the rest.
void addScaled(float *dst, const float *src, float k, std::size_t n)
{
	const std::size_t blocks = n & ~std::size_t(7);
	const TFloat4 step = {k, k, k, k};
	for (std::size_t i = 0; i < blocks; i += 4)
	{
		TFloat4 d, s = step;
		std::memcpy(&d, dst + i, sizeof(d));
		if (src)
		{
			std::memcpy(&s, src + i, sizeof(s));
			s = step * s;
		}
		d += s;
		std::memcpy(dst + i, &d, sizeof(d));
	}
	for (std::size_t i = blocks; i < n; ++i)
		dst[i] += src ? k * src[i] : k;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Ageing

void CPSLocated::ageAndRemove(float delta, bool perElementRate)
{
	// An element removed here is replaced by the former last one, which is examined at the same index: each element
	// ages exactly once per pass.
	for (uint32 i = 0; i < _Size;)
	{
		_Ages[i] += perElementRate ? delta * _AgeRates[i] : delta;
		if (_Ages[i] >= 1.f)
			removeElement(i);
		else
			++i;
	}
}

void CPSLocated::addTimeToAges(float ellapsedTime)
{
	if (_Size == 0)
		return;
	if (_InfiniteLife)
	{
		addScaled(_Ages.data(), nullptr, ellapsedTime, _Size);
		return;
	}
	if (_LifeMaker)
	{
		ageAndRemove(ellapsedTime, true);
		return;
	}
	if (_ConstantLife == 0.f)
	{
		for (uint32 n = _Size; n > 0; --n)
			removeElement(0);
		return;
	}
	// Stored elements may be older than the system itself, so every age is tested.
	ageAndRemove(ellapsedTime / _ConstantLife, false);
}

// ---------------------------------------------------------------------------------------------------------------------
// The step

void CPSLocated::thinByLod()
{
	kvassert(_Owner);
	if (!_Owner)
		return;
	const uint32 keep = uint32(_Owner->oneMinusLodRatio() * float(_Capacity));
	if (_Size <= keep)
		return;
	uint32 start = 0, stride = 0;
	if (keep > 0)
	{
		start = uint32(kvrand()) % keep;
		stride = uint32(kvrand()) % keep;
	}
	while (_Size > keep)
	{
		removeElement(start);
		start += stride;
		if (start >= keep)
			start -= keep;
	}
}

void CPSLocated::moveElements(float ellapsedTime)
{
	addScaled(&_Positions.data()->x, &_Speeds.data()->x, ellapsedTime, 3 * std::size_t(_Size));
}

void CPSLocated::resolveCollisions(float ellapsedTime)
{
	CPSInstanceArray<CPSCollisionRecord> &records = *_CollisionInfo;
	for (uint32 i = 0; i < _Size;)
	{
		CPSCollisionRecord &r = records[i];
		if (r.Distance == -1.f)
		{
			_Positions[i] += (ellapsedTime * r.TimeFactor) * _Speeds[i];
			r.reset();
			++i;
			continue;
		}
		_Positions[i] = r.NewPos;
		_Speeds[i] = r.NewSpeed;
		for (CPSLocatedBindable *bindable : _LocatedBoundCont)
			bindable->elementBounced(i);
		// Any response other than destroy bounces: a stored value the motion pass cannot act on must not hold the
		// element for ever.
		const bool destroy = r.Zone && r.Zone->getCollisionResponse() == CPSZone::ResponseDestroy;
		if (destroy)
		{
			removeElement(i);
		}
		else
		{
			records[i].reset();
			++i;
		}
	}
}

void CPSLocated::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	if (_Size == 0)
		return;
	if (pass != PassMotion)
	{
		kvassert(_Owner);
		if (!_Owner)
			return;
		const uint32 level = _Owner->detailLevel();
		for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		{
			if (bindable->getLOD() == PSLodAll || uint32(bindable->getLOD()) == level)
				bindable->step(pass, ellapsedTime, realEllapsedTime);
		}
		return;
	}

	if (_LodThinning && ellapsedTime > 0.f)
		thinByLod();
	if (_FrameSkip != 0)
	{
		kvassert(_Owner);
		// Counted wide: a stored skip of 0xFFFFFFFF would otherwise divide by 0.
		if (_Owner && uint32(_Owner->getRenderCount()) % (uint64(_FrameSkip) + 1) != 0)
			return;
	}
	// The top request leaves the stack before it is carried out: a creation that queues another puts it on top,
	// where it is carried out next. The loop ends, since only an element that is really created can queue more.
	while (!_PendingCreations.empty())
	{
		const CPSCreationRequest request = _PendingCreations.back();
		_PendingCreations.pop_back();
		createElement(request.Pos, request.Speed, nullptr, 0, true);
	}
	if (_CollisionInfo)
		resolveCollisions(ellapsedTime);
	else
		moveElements(ellapsedTime);
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->step(PassMotion, ellapsedTime, realEllapsedTime);
}

// ---------------------------------------------------------------------------------------------------------------------
// Collision records

void CPSLocated::acquireCollisionInfo()
{
	if (_CollisionInfoNbRef > 0)
	{
		++_CollisionInfoNbRef;
		return;
	}
	_CollisionInfo = new CPSInstanceArray<CPSCollisionRecord>;
	_CollisionInfoNbRef = 1;
	_CollisionInfo->resize(_Capacity);
	for (uint32 i = 0; i < _Size; ++i)
		_CollisionInfo->insert(CPSCollisionRecord());
}

void CPSLocated::dropCollisionInfo()
{
	kvassert(_CollisionInfoNbRef);
	if (_CollisionInfoNbRef == 0)
		return;
	if (--_CollisionInfoNbRef == 0)
	{
		delete _CollisionInfo;
		_CollisionInfo = nullptr;
	}
}

void CPSLocated::proposeCollision(const CPSCollisionRecord &record, uint32 index)
{
	kvassert(_CollisionInfo);
	if (!_CollisionInfo)
		return;
	CPSCollisionRecord &stored = (*_CollisionInfo)[index];
	if (stored.Distance == -1.f || record.Distance < stored.Distance)
		stored = record;
}

// ---------------------------------------------------------------------------------------------------------------------
// Forces

void CPSLocated::addNonIntegrableForce()
{
	++_NonIntegrableForceNbRefs;
	stopParametricMotion();
}

void CPSLocated::dropNonIntegrableForce()
{
	kvassertAs(_NonIntegrableForceNbRefs != 0, "_NonIntegrableForceNbRefs != 0");
	if (_NonIntegrableForceNbRefs != 0)
		--_NonIntegrableForceNbRefs;
}

void CPSLocated::addIntegrableForce(CPSForce *f)
{
	kvassertAs(std::find(_IntegrableForces.begin(), _IntegrableForces.end(), f) == _IntegrableForces.end(),
	           "std::find(_IntegrableForces.begin(), _IntegrableForces.end(), f) == _IntegrableForces.end()");
	_IntegrableForces.push_back(f);
	if (f->getOwner() && f->getOwner()->systemBasisFlag() != _SystemBasisEnabled)
	{
		++_CrossBasisIntegrableForces;
		stopParametricMotion();
	}
}

void CPSLocated::removeIntegrableForce(CPSForce *f)
{
	kvassert(f->getOwner());
	auto it = std::find(_IntegrableForces.begin(), _IntegrableForces.end(), f);
	kvassertAs(it != _IntegrableForces.end(), "it != _IntegrableForces.end()");
	if (it == _IntegrableForces.end())
		return;
	_IntegrableForces.erase(it);
	if (f->getOwner() && f->getOwner()->systemBasisFlag() != _SystemBasisEnabled && _CrossBasisIntegrableForces != 0)
		--_CrossBasisIntegrableForces;
}

void CPSLocated::forceBasisChanged(bool forceOwnerUsesSystemBasis)
{
	if (forceOwnerUsesSystemBasis == _SystemBasisEnabled)
	{
		if (_CrossBasisIntegrableForces != 0)
			--_CrossBasisIntegrableForces;
	}
	else
	{
		++_CrossBasisIntegrableForces;
		stopParametricMotion();
	}
}

void CPSLocated::setSystemBasis(bool systemBasis)
{
	if (systemBasis == _SystemBasisEnabled)
		return;
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->setSystemBasis(systemBasis);
	_SystemBasisEnabled = systemBasis;
	for (CPSForce *force : _IntegrableForces)
		forceBasisChanged(force->getOwner() && force->getOwner()->systemBasisFlag());
}

// ---------------------------------------------------------------------------------------------------------------------
// Parametric motion

void CPSLocated::rebuildParametricInfos()
{
	_ParametricInfos.release();
	_ParametricInfos.resize(_Capacity);
	const float date = _Owner ? _Owner->systemTime() : 0.f;
	for (uint32 i = 0; i < _Size; ++i)
		_ParametricInfos.insert({_Positions[i], _Speeds[i], date});
}

void CPSLocated::startParametricMotion()
{
	if (_ParametricMotion)
		return;
	kvassert(supportParametricMotion());
	kvassert(_Owner);
	rebuildParametricInfos();
	_ParametricMotion = true;
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->parametricMotionChanged(true);
}

void CPSLocated::stopParametricMotion()
{
	if (!_ParametricMotion)
		return;
	_ParametricInfos.release();
	_ParametricMotion = false;
	for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		bindable->parametricMotionChanged(false);
}

void CPSLocated::stepParametricMotion(float date, float ellapsedTime, float realEllapsedTime)
{
	(void)ellapsedTime;
	(void)realEllapsedTime;
	if (_Size == 0)
		return;
	kvassertAs(supportParametricMotion() && _ParametricMotion, "supportParametricMotion() && _ParametricMotion");
	if (!_ParametricMotion)
		return;
	if (_IntegrableForces.empty())
	{
		const CPSParametricRecord *__restrict records = _ParametricInfos.data();
		CVector *__restrict positions = _Positions.data();
		for (std::size_t i = 0, n = _Size; i < n; ++i)
			positions[i] = records[i].Pos + (date - records[i].Date) * records[i].Speed;
		return;
	}
	bool accumulate = false;
	for (auto it = _IntegrableForces.begin(); it != _IntegrableForces.end(); ++it)
	{
		CPSForce *force = *it;
		kvassertAs((*it)->isIntegrable(), "(*it)->isIntegrable()");
		force->integrateClosedForm(date, this, 0, _Size, _Positions.data(), _Speeds.data(), accumulate, sizeof(CVector),
		                           sizeof(CVector));
		accumulate = true;
	}
}

void CPSLocated::sampleElementPath(float startDate, float deltaT, uint32 numStep, uint32 index, CVector *dest,
                                   uint32 stride) const
{
	kvassertAs(supportParametricMotion() && _ParametricMotion, "supportParametricMotion() && _ParametricMotion");
	if (!_ParametricMotion || index >= _ParametricInfos.getSize())
		return;
	if (_IntegrableForces.empty())
	{
		const CPSParametricRecord &r = _ParametricInfos[index];
		uint8 *out = fillSteps(r.Pos, r.Date, startDate, deltaT, numStep, reinterpret_cast<uint8 *>(dest), stride);
		float currDate = startDate - r.Date;
		if (numStep != 0)
			kvassertAs(currDate >= 0, "currDate >= 0");
		float t = currDate;
		for (uint32 k = 0; k < numStep; ++k, t += deltaT, out += stride)
			*reinterpret_cast<CVector *>(out) = r.Pos + t * r.Speed;
		return;
	}
	bool accumulate = false;
	for (auto it = _IntegrableForces.begin(); it != _IntegrableForces.end(); ++it)
	{
		CPSForce *force = *it;
		kvassertAs((*it)->isIntegrable(), "(*it)->isIntegrable()");
		force->integratePath(startDate, deltaT, numStep, const_cast<CPSLocated *>(this), index, dest, accumulate,
		                     stride);
		accumulate = true;
	}
}

} // namespace KV3D
