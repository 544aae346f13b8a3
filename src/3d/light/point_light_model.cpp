#include "kiv/3d/light/point_light_model.h"

#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

// The blend back to the live spot direction loses this much weight each pass.
constexpr float SpotTransitionStep = 0.05f;

// The nearest skeleton that the model, or a model above it in the hierarchy, is bound to.
CSkeletonModel *findAncestorSkeleton(const CTransform *model)
{
	for (const IObs *obs = model->getHrcObs(); obs; obs = obs->FatherList.empty() ? nullptr : obs->FatherList.front())
		if (const auto *transform = dynamic_cast<const CTransform *>(obs->Model))
			if (CSkeletonModel *skeleton = transform->getSkeletonModel())
				return skeleton;
	return nullptr;
}

} // namespace

void CPointLightModel::registerModelClass()
{
	CMOT::registerModel(PointLightModelId, TransformId, CPointLightModel::creator);
	CMOT::registerObs(LightTravId, PointLightModelId, CPointLightModelLightObs::creator);
}

void CPointLightModel::initModel()
{
	CTransform::initModel();
	auto *lightTrav = getLightObs() ? dynamic_cast<CLightTrav *>(getLightObs()->Trav) : nullptr;
	// clang-format off
	kvassert(lightTrav && lightTrav->LightModelRoot);
	// clang-format on
	if (lightTrav && lightTrav->LightModelRoot)
		lightTrav->link(lightTrav->LightModelRoot, this);
}

void CPointLightModelLightObs::traverse(IObs *caller)
{
	(void)caller;
	auto *model = static_cast<CPointLightModel *>(Model);
	auto *trav = static_cast<CLightTrav *>(Trav);
	CPointLight &light = model->PointLight;

	// Whatever happens below, the models it lit must choose again.
	light.resetLightedModels();
	if (!HrcObs || !HrcObs->WorldVis)
		return;

	const bool spot = light.getKind() == CPointLight::SpotKind;
	if (ClipObs && ClipObs->Visible)
	{
		light.setPosition(HrcObs->WorldMatrix.getPos());
		if (spot)
		{
			model->_SpotTransition -= SpotTransitionStep;
			const CVector live = HrcObs->WorldMatrix.getAxisJ();
			const float t = model->_SpotTransition;
			light.setSpotDirection(t <= 0.f ? live : live * (1.f - t) + model->_SavedSpotDirection * t);
		}
	}
	else
	{
		CSkeletonModel *skeleton = findAncestorSkeleton(model);
		// clang-format off
		kvassert(skeleton);
		// clang-format on
		light.setPosition(skeleton ? skeleton->getWorldMatrix() * model->_DeltaPosToSkeleton
		                           : HrcObs->WorldMatrix.getPos());
		if (spot && model->_SpotTransition != 1.f)
		{
			model->_SavedSpotDirection = light.getSpotDirection();
			model->_SpotTransition = 1.f;
		}
	}

	trav->LightingManager.addDynamicLight(light);
}

} // namespace KV3D
