/*
 * Reports how many triangles a shape wants at its distance from the camera, then takes its share.
 * Pass 0 adds the wish to the group's sum; pass 1 scales it by the ratio worked out in between:
 * 2000 wanted at a ratio of 0.5 gives 1000.
 */
#include "kiv/3d/scene/load_balancing_obs.h"

#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/transform_shape.h"

namespace KV3D
{

void CTransformShapeLoadBalancingObs::traverse(IObs *caller)
{
	(void)caller;
	auto *model = static_cast<CTransformShape *>(Model);
	auto *trav = static_cast<CLoadBalancingTrav *>(Trav);

	if (trav->getLoadPass() == 0)
	{
		// Skins and stuck objects stand where their skeleton's first bone is.
		CVector pos;
		if (const CSkeletonModel *skeleton = model->getSkeletonModel())
			pos = skeleton->getBoneWorldMatrix(0).getPos();
		else
			pos = HrcObs ? HrcObs->WorldMatrix.getPos() : model->getWorldMatrix().getPos();
		FacesInPass0 = model->getNumTriangles((trav->CamPos - pos).norm());
		if (LoadBalancingGroup)
			LoadBalancingGroup->NbFaceAsked += FacesInPass0;
	}
	else
		model->_NumTrianglesAfterLoadBalancing =
		    LoadBalancingGroup ? LoadBalancingGroup->FaceRatio * FacesInPass0 : FacesInPass0;
}

} // namespace KV3D
