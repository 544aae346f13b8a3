#include "kiv/3d/light/point_light_model.h"

#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

// The blend back to the live spot direction loses this much weight each pass.
constexpr float SpotTransitionStep = 0.05f;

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
	kvassertAs(lightTrav && lightTrav->LightModelRoot, "lightTrav->LightModelRoot");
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
		const auto *hrcObs = dynamic_cast<const CTransformHrcObs *>(HrcObs);
		CSkeletonModel *skeleton = hrcObs ? hrcObs->_AncestorSkeletonModel : nullptr;
		// A light out of view is carried by a character; one that is not stays where it was last seen.
		kvassertAs(skeleton, "plModel->getHrcObs()->_AncestorSkeletonModel");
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
