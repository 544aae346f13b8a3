/*
 * Connects the observers that one model has in different traversals, so that a pass can reach its
 * siblings through stored pointers without a lookup. CMOT::createModel() calls init() once all
 * observers of the model are in its map; called sooner, the lookups would store nulls. A sibling
 * that is absent or of another type also gives null, and the asserted ones are those a model is
 * expected to have. Clip observers also pass clip notices down to their sons and leave the visible
 * list when destroyed.
 */
#include "kiv/3d/scene/obs_bases.h"

#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void IBaseHrcObs::init()
{
	ClipObs = dynamic_cast<IBaseClipObs *>(getObs(ClipTravId));
	AnimDetailObs = dynamic_cast<IBaseAnimDetailObs *>(getObs(AnimDetailTravId));
}

// Resets WorldDate when the first father changes. On a tree node, replacing father A by B gives
// -1, while adding A again keeps the date.
void IBaseHrcObs::addFather(IObs *father)
{
	IObs *before = FatherList.empty() ? nullptr : FatherList.front();
	IObs::addFather(father);
	if (FatherList.empty() || FatherList.front() != before)
		WorldDate = -1;
}

IBaseClipObs::~IBaseClipObs()
{
	// A negative index means that the observer is not in the visible list.
	if (_IndexInVisibleList < 0)
		return;
	auto *clipTrav = dynamic_cast<CClipTrav *>(Trav);
	if (!clipTrav)
		return;
	kvassertAs(_IndexInVisibleList < (sint)clipTrav->_VisibleList.size(),
	           "_IndexInVisibleList < (sint)clipTrav->_VisibleList.size()");
	// Otherwise the list would keep an entry for a destroyed observer.
	clipTrav->removeVisibleObs(this);
}

// Does nothing but hand the notice on; a son that is not a clip observer ends its branch.
void IBaseClipObs::forceClipNotify(bool reason)
{
	for (IObs *son : SonList)
		if (auto *clipSon = dynamic_cast<IBaseClipObs *>(son))
			clipSon->forceClipNotify(reason);
}

// clang-format off
void IBaseClipObs::init()
{
	kvassertAs(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)), "dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId))");
	HrcObs = dynamic_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassertAs(dynamic_cast<IBaseRenderObs*> (getObs(RenderTravId)), "dynamic_cast<IBaseRenderObs*> (getObs(RenderTravId))");
	RenderObs = dynamic_cast<IBaseRenderObs *>(getObs(RenderTravId));
	// Not asserted, so this pointer and the next may be null.
	AnimDetailObs = dynamic_cast<IBaseAnimDetailObs *>(getObs(AnimDetailTravId));
	LoadBalancingObs = dynamic_cast<IBaseLoadBalancingObs *>(getObs(LoadBalancingTravId));
}

void IBaseAnimDetailObs::init()
{
	kvassertAs(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)), "dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId))");
	HrcObs = dynamic_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassertAs(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)), "dynamic_cast<IBaseClipObs*> (getObs(ClipTravId))");
	ClipObs = dynamic_cast<IBaseClipObs *>(getObs(ClipTravId));
}

void IBaseLightObs::init()
{
	kvassertAs(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)), "dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId))");
	HrcObs = dynamic_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassertAs(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)), "dynamic_cast<IBaseClipObs*> (getObs(ClipTravId))");
	ClipObs = dynamic_cast<IBaseClipObs *>(getObs(ClipTravId));
}

void IBaseRenderObs::init()
{
	kvassertAs(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)), "dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId))");
	HrcObs = dynamic_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassertAs(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)), "dynamic_cast<IBaseClipObs*> (getObs(ClipTravId))");
	ClipObs = dynamic_cast<IBaseClipObs *>(getObs(ClipTravId));
	kvassertAs(dynamic_cast<IBaseLightObs*> (getObs(LightTravId)), "dynamic_cast<IBaseLightObs*> (getObs(LightTravId))");
	LightObs = dynamic_cast<IBaseLightObs *>(getObs(LightTravId));
}

void IBaseLoadBalancingObs::init()
{
	kvassertAs(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)), "dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId))");
	HrcObs = dynamic_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassertAs(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)), "dynamic_cast<IBaseClipObs*> (getObs(ClipTravId))");
	ClipObs = dynamic_cast<IBaseClipObs *>(getObs(ClipTravId));
	// In a traversal of another type the group keeps the value it had.
	if (auto *trav = dynamic_cast<CLoadBalancingTrav *>(Trav))
		LoadBalancingGroup = trav->getDefaultGroup();
}
// clang-format on

} // namespace KV3D
