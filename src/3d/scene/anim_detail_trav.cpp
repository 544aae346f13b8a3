#include "kiv/3d/scene/anim_detail_trav.h"

#include "kiv/3d/scene/default_obs.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

namespace
{

constexpr size_t VisibleListCapacity = 1024;

// A model bound to a skeleton (stuck to one of its bones, or a skin), or below such a model in the hierarchy, is
// animated by the walk of that skeleton, after the bones.
bool hasAncestorSkeleton(IBaseHrcObs *hrcObs)
{
	const auto *transformObs = dynamic_cast<const CTransformHrcObs *>(hrcObs);
	return transformObs && transformObs->_AncestorSkeletonModel;
}

bool isSkeleton(const IModel *model)
{
	const auto *transform = dynamic_cast<const CTransform *>(model);
	return transform && transform->isSkeleton();
}

} // namespace

CAnimDetailTrav::CAnimDetailTrav()
{
	_VisibleList.reserve(VisibleListCapacity);
}

IObs *CAnimDetailTrav::createDefaultObs() const
{
	return new CDefaultAnimDetailObs;
}

void CAnimDetailTrav::traverseSkeleton(IBaseAnimDetailObs *obs)
{
	obs->traverse(nullptr);
	if (!obs->HrcObs)
		return;
	for (IObs *son : obs->HrcObs->SonList)
		if (auto *sonObs = dynamic_cast<IBaseAnimDetailObs *>(son->getObs(AnimDetailTravId)))
			traverseSkeleton(sonObs);
}

void CAnimDetailTrav::traverse()
{
	static CHierarchicalTimer timer("KV3D_TravAnimDetail");
	CHierarchicalTimerGuard guard(timer);

	++PassCounter;
	for (IBaseAnimDetailObs *obs : _VisibleList)
	{
		if (hasAncestorSkeleton(obs->HrcObs))
			continue;
		if (isSkeleton(obs->Model))
			traverseSkeleton(obs);
		else
			obs->traverse(nullptr);
	}
}

} // namespace KV3D
