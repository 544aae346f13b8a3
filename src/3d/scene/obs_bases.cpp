#include "kiv/3d/scene/obs_bases.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

void IBaseHrcObs::init()
{
	ClipObs = static_cast<IBaseClipObs *>(getObs(ClipTravId));
	AnimDetailObs = static_cast<IBaseAnimDetailObs *>(getObs(AnimDetailTravId));
}

void IBaseHrcObs::addFather(IObs *father)
{
	IObs *before = FatherList.empty() ? nullptr : FatherList.front();
	IObs::addFather(father);
	if (FatherList.empty() || FatherList.front() != before)
		WorldDate = -1;
}

void IBaseClipObs::forceClipNotify(bool reason)
{
	for (IObs *son : SonList)
		if (auto *clipSon = dynamic_cast<IBaseClipObs *>(son))
			clipSon->forceClipNotify(reason);
}

// clang-format off
void IBaseClipObs::init()
{
	kvassert(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)));
	HrcObs = static_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassert(dynamic_cast<IBaseRenderObs*> (getObs(RenderTravId)));
	RenderObs = static_cast<IBaseRenderObs *>(getObs(RenderTravId));
	AnimDetailObs = static_cast<IBaseAnimDetailObs *>(getObs(AnimDetailTravId));
	LoadBalancingObs = static_cast<IBaseLoadBalancingObs *>(getObs(LoadBalancingTravId));
}

void IBaseAnimDetailObs::init()
{
	kvassert(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)));
	HrcObs = static_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassert(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)));
	ClipObs = static_cast<IBaseClipObs *>(getObs(ClipTravId));
}

void IBaseLightObs::init()
{
	kvassert(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)));
	HrcObs = static_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassert(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)));
	ClipObs = static_cast<IBaseClipObs *>(getObs(ClipTravId));
}

void IBaseRenderObs::init()
{
	kvassert(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)));
	HrcObs = static_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassert(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)));
	ClipObs = static_cast<IBaseClipObs *>(getObs(ClipTravId));
	kvassert(dynamic_cast<IBaseLightObs*> (getObs(LightTravId)));
	LightObs = static_cast<IBaseLightObs *>(getObs(LightTravId));
}

void IBaseLoadBalancingObs::init()
{
	kvassert(dynamic_cast<IBaseHrcObs*> (getObs(HrcTravId)));
	HrcObs = static_cast<IBaseHrcObs *>(getObs(HrcTravId));
	kvassert(dynamic_cast<IBaseClipObs*> (getObs(ClipTravId)));
	ClipObs = static_cast<IBaseClipObs *>(getObs(ClipTravId));
}
// clang-format on

} // namespace KV3D
