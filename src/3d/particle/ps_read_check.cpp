#include "src/3d/particle/ps_read_check.h"

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_zone.h"

#include <algorithm>
#include <set>
#include <vector>

namespace KV3D
{

namespace
{

struct CReadContext
{
	CParticleSystem *Root = nullptr;
	/// Systems read inside the root's read: a process whose stored owner is not the root.
	std::vector<CParticleSystem *> OtherSystems;
	std::vector<CPSLocated *> Locateds;
	std::vector<CPSLocatedBindable *> Bindables;
};

// Particle systems are read on one thread at a time; each thread has its own read in progress.
thread_local CReadContext *Current = nullptr;

template <class T>
bool contains(const std::vector<T *> &v, const T *x)
{
	return std::find(v.begin(), v.end(), x) != v.end();
}

template <class T>
void appendUnique(std::vector<T *> &v, T *x)
{
	if (x && !contains(v, x))
		v.push_back(x);
}

} // namespace

void CPSReadCheck::noteLocated(CPSLocated *located)
{
	if (Current)
		appendUnique(Current->Locateds, located);
}

void CPSReadCheck::noteBindable(CPSLocatedBindable *bindable)
{
	if (Current)
		appendUnique(Current->Bindables, bindable);
}

bool CPSReadCheck::enter(CParticleSystem *system)
{
	if (!Current)
	{
		Current = new CReadContext;
		Current->Root = system;
		return true;
	}
	if (system != Current->Root)
		appendUnique(Current->OtherSystems, system);
	return false;
}

void CPSReadCheck::leave()
{
	delete Current;
	Current = nullptr;
}

void CPSReadCheck::refuse(IStream &f)
{
	throw EInvalidDataStream(f);
}

bool CPSReadCheck::check(CParticleSystem *system)
{
	const CReadContext &c = *Current;
	if (!c.OtherSystems.empty())
		return false;

	// The processes: locateds of this system, each once; and every located read is one of them.
	std::vector<CPSLocated *> locateds;
	for (CParticleSystemProcess *process : system->_Processes)
	{
		auto *located = dynamic_cast<CPSLocated *>(process);
		if (!located || located->getOwner() != system || contains(locateds, located))
			return false;
		locateds.push_back(located);
	}
	for (CPSLocated *located : c.Locateds)
	{
		if (!contains(locateds, located))
			return false;
	}

	// The bindables: each in exactly one located's list, the list of its owner; every one read is owned.
	std::set<const CPSLocatedBindable *> owned;
	std::set<const void *> collisionInfos;
	for (CPSLocated *located : locateds)
	{
		for (CPSLocatedBindable *bindable : located->_LocatedBoundCont)
		{
			if (!bindable || bindable->getOwner() != located || !owned.insert(bindable).second)
				return false;
		}
		if (located->_CollisionInfo && !collisionInfos.insert(located->_CollisionInfo).second)
			return false;
	}
	for (CPSLocatedBindable *bindable : c.Bindables)
	{
		if (!owned.count(bindable))
			return false;
	}

	// The two sides of every target link, and observers that are owned, each once per list. The collision records
	// have one user per zone that targets the located.
	for (CPSLocated *located : locateds)
	{
		const auto zones = std::count_if(located->_DtorObserversVect.begin(), located->_DtorObserversVect.end(),
		                                 [](CPSLocatedBindable *o) { return dynamic_cast<CPSZone *>(o) != nullptr; });
		if (uint32(zones) != located->_CollisionInfoNbRef)
			return false;
		std::set<const CPSLocatedBindable *> seen;
		for (CPSLocatedBindable *observer : located->_DtorObserversVect)
		{
			if (!observer || !owned.count(observer) || !seen.insert(observer).second)
				return false;
			if (auto *target = dynamic_cast<CPSTargetLocatedBindable *>(observer))
			{
				if (!contains(target->_Targets, located))
					return false;
			}
			else if (auto *emitter = dynamic_cast<CPSEmitter *>(observer); !emitter || emitter->_EmittedType != located)
			{
				return false;
			}
		}
	}

	// An emitter observes the located it emits into, outside any target list.
	for (CPSLocated *located : locateds)
	{
		for (CPSLocatedBindable *bindable : located->_LocatedBoundCont)
		{
			auto *emitter = dynamic_cast<CPSEmitter *>(bindable);
			if (emitter && emitter->_EmittedType &&
			    (!contains(locateds, emitter->_EmittedType) ||
			     !contains(emitter->_EmittedType->_DtorObserversVect, bindable)))
				return false;
		}
	}
	for (CPSLocated *located : locateds)
	{
		for (CPSLocatedBindable *bindable : located->_LocatedBoundCont)
		{
			auto *target = dynamic_cast<CPSTargetLocatedBindable *>(bindable);
			if (!target)
				continue;
			std::set<const CPSLocated *> seen;
			for (CPSLocated *t : target->_Targets)
			{
				if (!t || !contains(locateds, t) || !seen.insert(t).second ||
				    !contains(t->_DtorObserversVect, bindable))
					return false;
			}
		}
	}
	return true;
}

void CPSReadCheck::takeDown(CParticleSystem *system)
{
	CReadContext &c = *Current;

	// Every located read, each once, with this system as owner.
	std::vector<CPSLocated *> locateds;
	for (CParticleSystemProcess *process : system->_Processes)
	{
		if (auto *located = dynamic_cast<CPSLocated *>(process))
			appendUnique(locateds, located);
		else
			delete process;
	}
	for (CPSLocated *located : c.Locateds)
		appendUnique(locateds, located);
	for (CParticleSystem *other : c.OtherSystems)
	{
		for (CParticleSystemProcess *process : other->_Processes)
		{
			if (auto *located = dynamic_cast<CPSLocated *>(process))
				appendUnique(locateds, located);
			else
				delete process;
		}
		other->_Processes.clear();
	}

	// What only a link holds must be found before the links go: a bindable whose read failed early is known to the
	// stream only through the list that met it, and it may lead to a located that nothing else names.
	for (std::size_t known = 0; known != locateds.size() + c.Bindables.size();)
	{
		known = locateds.size() + c.Bindables.size();
		for (std::size_t k = 0; k < locateds.size(); ++k)
		{
			for (CPSLocatedBindable *observer : locateds[k]->_DtorObserversVect)
				appendUnique(c.Bindables, observer);
			for (CPSLocatedBindable *bindable : locateds[k]->_LocatedBoundCont)
				appendUnique(c.Bindables, bindable);
		}
		for (std::size_t k = 0; k < c.Bindables.size(); ++k)
		{
			appendUnique(locateds, c.Bindables[k]->_Owner);
			if (auto *target = dynamic_cast<CPSTargetLocatedBindable *>(c.Bindables[k]))
			{
				for (CPSLocated *t : target->_Targets)
					appendUnique(locateds, t);
			}
		}
	}

	// Bindables of other kinds hold links of their own (an emitter's emitted located), which they give back while
	// every located and its observer list still live.
	for (CPSLocatedBindable *bindable : c.Bindables)
	{
		// An emitter's link may be the broken side, and the observer lists are emptied below anyway.
		if (auto *emitter = dynamic_cast<CPSEmitter *>(bindable))
			emitter->_EmittedType = nullptr;
		else if (!dynamic_cast<CPSTargetLocatedBindable *>(bindable))
			bindable->releaseAllRefs();
	}

	// The links of targets go without a call through them: either side may be what the damage broke.
	for (CPSLocatedBindable *bindable : c.Bindables)
	{
		if (auto *target = dynamic_cast<CPSTargetLocatedBindable *>(bindable))
			target->_Targets.clear();
	}
	std::vector<CPSInstanceArray<CPSCollisionRecord> *> collisionInfos;
	for (CPSLocated *located : locateds)
	{
		located->_DtorObserversVect.clear();
		located->_IntegrableForces.clear();
		located->_NonIntegrableForceNbRefs = 0;
		located->_CrossBasisIntegrableForces = 0;
		located->_CollisionInfoNbRef = 0;
		appendUnique(collisionInfos, located->_CollisionInfo);
		located->_CollisionInfo = nullptr;
		located->_Owner = system;
	}
	for (auto *records : collisionInfos)
		delete records;

	// Each bindable in one list, owned by that list's located; those in none are deleted now.
	std::set<CPSLocatedBindable *> placed;
	for (CPSLocated *located : locateds)
	{
		std::vector<CPSLocatedBindable *> kept;
		for (CPSLocatedBindable *bindable : located->_LocatedBoundCont)
		{
			if (bindable && placed.insert(bindable).second)
			{
				bindable->_Owner = located;
				kept.push_back(bindable);
			}
		}
		located->_LocatedBoundCont = std::move(kept);
	}
	for (CPSLocatedBindable *bindable : c.Bindables)
	{
		if (placed.count(bindable))
			continue;
		std::erase_if(system->_BindablesById, [bindable](const auto &entry) { return entry.second == bindable; });
		bindable->_Owner = nullptr;
		delete bindable;
	}

	system->_Processes.assign(locateds.begin(), locateds.end());
	for (CParticleSystem *other : c.OtherSystems)
	{
		other->_BindablesById.clear();
		delete other;
	}
	c.OtherSystems.clear();
}

} // namespace KV3D
