/*
 * During the light pass, gives a model whose lighting was reset a new set of lights, after
 * refreshing the factors of its frozen static lights if that was requested.
 */
#include "kiv/3d/scene/transform_light_obs.h"

#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>

namespace KV3D
{

void CTransformLightObs::traverse(IObs *caller)
{
	(void)caller;
	auto *model = static_cast<CTransform *>(Model);
	auto *trav = static_cast<CLightTrav *>(Trav);
	if (!model->getStateFlag(CTransform::IsNeedUpdateLighting))
		return;

	CModelLightContribution &contribution = model->_LightContribution;
	if (model->getStateFlag(CTransform::IsNeedUpdateFrozenStaticLightSetup))
	{
		CAxisBox box;
		model->getAABBox(box);
		const CVector pos = model->getWorldMatrix() * box.Center;
		for (uint i = 0; i < contribution.NumFrozenStaticLight && i < KV3D_MAX_LIGHT_CONTRIBUTION; ++i)
			if (const CPointLight *light = contribution.PointLight[i])
			{
				const float attenuation = light->computeSphereAttenuation(pos, (pos - light->getPosition()).norm(), 0);
				// Maps an attenuation of 0 to 1 onto a byte, rounding down: 0.5 gives 127.5 and is
				// stored as 127.
				contribution.Factor[i] = uint8(std::clamp(fastFloor(attenuation * 255.f), 0, 255));
			}
		model->setStateFlag(CTransform::IsNeedUpdateFrozenStaticLightSetup, false);
	}

	trav->LightingManager.computeModelLightContributions(model, contribution, model->getStaticLightProvider());
	// The flag must be lowered here, because resetLighting returns at once while it is up.
	model->setStateFlag(CTransform::IsNeedUpdateLighting, false);
}

} // namespace KV3D
