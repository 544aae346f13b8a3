/*
 * Gives a transform a drawable shape, to which bounds, triangle count, culling and rendering are
 * delegated. A model without a shape has a point for a box and fails the clip test. That test
 * rejects by distance before it tries the frustum. Rendering first settles which lights apply,
 * then either queues a mesh instance for block drawing or draws the shape at once.
 */
#include "kiv/3d/scene/transform_shape.h"

#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/load_balancing_obs.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

namespace
{

CHierarchicalTimer TimerTrShapeRender("KV3D_TrShape_Render");

} // namespace

void CTransformShape::registerBasic()
{
	CMOT::registerModel(TransformShapeId, TransformId, CTransformShape::creator);
	CMOT::registerObs(LoadBalancingTravId, TransformShapeId, CTransformShapeLoadBalancingObs::creator);
	CMOT::registerObs(ClipTravId, TransformShapeId, CTransformShapeClipObs::creator);
	CMOT::registerObs(RenderTravId, TransformShapeId, CTransformShapeRenderObs::creator);
}

CTransformShape::CTransformShape()
{
	setIsRenderable(true);
	setIsLoadBalancable(true);
}

void CTransformShape::getAABBox(CAxisBox &box) const
{
	if (Shape)
		Shape->getAABBox(box);
	else
		box = CAxisBox(CVector(0, 0, 0), CVector(0, 0, 0));
}

float CTransformShape::getNumTriangles(float distance)
{
	return Shape ? Shape->getNumTriangles(distance) : 0.f;
}

void CTransformShape::changeLightSetup(CRenderTrav *renderTrav)
{
	// _LightContribution is here a pointer set by the render observer, not the CTransform member
	// of the same name. It is null for a model that is not lightable.
	renderTrav->changeLightSetup(_LightContribution, _LightUseLocalAttenuation);
}

bool CTransformShapeClipObs::clip(IBaseClipObs *caller)
{
	(void)caller;
	// Reset on each test, so it is true only when the latest test failed on distance.
	ClippedByDistance = false;
	auto *model = static_cast<CTransformShape *>(Model);
	IShape *shape = model->Shape;
	if (!shape)
		return false;

	auto *clipTrav = static_cast<CClipTrav *>(Trav);
	const float maxDistance = shape->getMaxDistance();
	// A value of -1 means no limit. Otherwise squared lengths are compared to spare a square root:
	// a limit of 50 rejects beyond 2500.
	if (maxDistance != -1.f)
	{
		model->updateMatrix();
		// The world position, not the local one: a parented model is culled by its distance to the camera.
		const CVector position = model->getWorldMatrix().getPos();
		if ((clipTrav->CamPos - position).sqrnorm() > maxDistance * maxDistance)
		{
			ClippedByDistance = true;
			return false;
		}
	}
	// This option lifts only the frustum test; the distance limit has already been applied.
	if (clipTrav->ForceNoFrustumClip)
		return true;
	return shape->clip(clipTrav->WorldPyramid, model->getWorldMatrix());
}

void CTransformShapeRenderObs::traverse(IObs *caller)
{
	(void)caller;
	// The guard covers the whole method, whichever return leaves it.
	CHierarchicalTimerGuard guard(TimerTrShapeRender);
	auto *model = static_cast<CTransformShape *>(Model);
	auto *renderTrav = static_cast<CRenderTrav *>(Trav);
	IShape *shape = model->Shape;

	if (model->getStateFlag(CTransform::IsFinalLightable))
	{
		model->_LightUseLocalAttenuation = shape && shape->getInstanceFlag();
		const auto *hrcObs = dynamic_cast<const CTransformHrcObs *>(HrcObs);
		const CSkeletonModel *skeleton = hrcObs ? hrcObs->_AncestorSkeletonModel : nullptr;
		// Set before the shape is queued or drawn, so both paths find it. A model under a skeleton
		// borrows the skeleton's lights.
		model->_LightContribution = skeleton ? &skeleton->getLightContribution() : &model->getLightContribution();
	}
	else
	{
		model->_LightUseLocalAttenuation = false;
		model->_LightContribution = nullptr;
	}
	if (!shape)
		return;

	// Blocks are formed only in the opaque pass. Without a group geometry, or with a model that is
	// no mesh instance, the shape is drawn directly below.
	if (renderTrav->isCurrentPassOpaque())
	{
		float numFaces = 0;
		IMeshGeom *geom = shape->getGroupRenderGeom(model, numFaces);
		// Only mesh instances are drawn in blocks.
		if (auto *instance = geom ? dynamic_cast<CMeshBaseInstance *>(model) : nullptr)
		{
			renderTrav->getMeshBlockManager().queueInstance(geom, instance, numFaces);
			return;
		}
	}
	model->changeLightSetup(renderTrav);
	shape->render(renderTrav->getDriver(), model, renderTrav->isCurrentPassOpaque());
}

} // namespace KV3D
