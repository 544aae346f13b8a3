/*
 * Shares out polygon budgets among groups of visible models in two passes over the same list. In
 * pass 0 the models add their wishes to their groups, then each group turns its sum into a ratio,
 * and in pass 1 the models apply it.
 */
#include "kiv/3d/scene/load_balancing_trav.h"

#include "kiv/3d/scene/default_obs.h"
#include "kiv/misc/hierarchical_timer.h"

#include <algorithm>

namespace KV3D
{

namespace
{

constexpr size_t VisibleListCapacity = 1024;
constexpr uint32 SmootherBuiltSize = 16;
constexpr uint32 SmootherSize = 50;

} // namespace

CLoadBalancingGroup::CLoadBalancingGroup() : ValueSmoother(SmootherBuiltSize)
{
	ValueSmoother.init(SmootherSize);
}

void CLoadBalancingGroup::updateFaceRatio(uint32 mode)
{
	// The default group is never balanced: its ratio is always 1.
	if (DefaultGroup)
		mode = PolygonBalancingOff;

	switch (mode)
	{
	case PolygonBalancingOff: FaceRatio = 1.f; break;
	case PolygonBalancingOn:
	case PolygonBalancingClamp:
		// 10000 wanted and 20000 asked give 0.5. A group that asked for nothing gets 1, which
		// avoids a division by zero.
		FaceRatio = NbFaceAsked == 0.f ? 1.f : float(NbFaceWanted) / NbFaceAsked;
		if (mode == PolygonBalancingClamp)
			FaceRatio = std::clamp(FaceRatio, 0.f, 1.f);
		break;
	default: break;
	}

	// A new mode starts its history afresh.
	if (mode != PrevBalancingMode)
	{
		ValueSmoother.init(SmootherSize);
		PrevBalancingMode = mode;
	}
	if (mode != PolygonBalancingOff)
	{
		ValueSmoother.addValue(FaceRatio);
		FaceRatio = ValueSmoother.getSmoothValue();
	}
}

CLoadBalancingTrav::CLoadBalancingTrav()
{
	_VisibleList.reserve(VisibleListCapacity);
	_DefaultGroup = getOrCreateGroup("Default");
	_DefaultGroup->DefaultGroup = true;
	getOrCreateGroup("Global");
}

IObs *CLoadBalancingTrav::createDefaultObs() const
{
	return new CDefaultLoadBalancingObs;
}

CLoadBalancingGroup *CLoadBalancingTrav::getOrCreateGroup(const std::string &name)
{
	// The constructor keeps the returned pointer, so later insertions must not move the map's
	// elements.
	auto [it, inserted] = _GroupMap.try_emplace(name);
	if (inserted)
		it->second.Name = name;
	return &it->second;
}

void CLoadBalancingTrav::traverseVisibleList()
{
	for (IBaseLoadBalancingObs *obs : _VisibleList)
		obs->traverse(nullptr);
}

void CLoadBalancingTrav::traverse()
{
	static CHierarchicalTimer timer("KV3D_TravLoadBalancing");
	CHierarchicalTimerGuard guard(timer);

	update();

	// The sums must start at zero, or the last frame's wishes would count again.
	for (auto &[name, group] : _GroupMap)
		group.NbFaceAsked = 0.f;

	_LoadPass = 0;
	traverseVisibleList();

	_SumNbFacesAsked = 0.f;
	for (auto &[name, group] : _GroupMap)
	{
		group.updateFaceRatio(PolygonBalancingMode);
		_SumNbFacesAsked += group.NbFaceAsked;
	}

	_LoadPass = 1;
	traverseVisibleList();
}

} // namespace KV3D
