#include "kiv/3d/scene/transform_shape.h"

#include "kiv/3d/scene/load_balancing_obs.h"

#include "kiv/misc/aabbox.h"

namespace KV3D
{

void CTransformShape::registerBasic()
{
	CMOT::registerModel(TransformShapeId, TransformId, CTransformShape::creator);
	CMOT::registerObs(LoadBalancingTravId, TransformShapeId, CTransformShapeLoadBalancingObs::creator);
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

} // namespace KV3D
