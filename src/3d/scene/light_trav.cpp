#include "kiv/3d/scene/light_trav.h"

#include "kiv/3d/scene/default_obs.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

namespace
{

constexpr size_t VisibleListCapacity = 1024;

} // namespace

CLightTrav::CLightTrav()
{
	_VisibleList.reserve(VisibleListCapacity);
}

IObs *CLightTrav::createDefaultObs() const
{
	return new CDefaultLightObs;
}

void CLightTrav::setLightModelRoot(IModel *lightModelRoot)
{
	kvassert(lightModelRoot);
	LightModelRoot = lightModelRoot;
}

void CLightTrav::traverse()
{
	static CHierarchicalTimer timer("KV3D_TravLight");
	CHierarchicalTimerGuard guard(timer);

	if (!LightingSystemEnabled)
		return;
	kvassert(LightModelRoot);
	if (!LightModelRoot)
		return;

	LightingManager.clearDynamicLights();
	// The light models file themselves again as this frame's dynamic lights.
	if (IObs *rootObs = LightModelRoot->getObs(LightTravId))
		rootObs->traverse(nullptr);
	// Then each visible lightable model whose lighting is pending chooses among them.
	for (IBaseLightObs *obs : _VisibleList)
		obs->traverse(nullptr);
}

} // namespace KV3D
