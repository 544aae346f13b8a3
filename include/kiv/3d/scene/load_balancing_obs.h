/// The load-balancing observer of shape instances: in pass 0 the model asks its group for the triangles it would
/// draw at its distance from the camera; in pass 1 it takes the group's share of them.
#pragma once

#include "kiv/3d/scene/obs_bases.h"

namespace KV3D
{

class CTransformShapeLoadBalancingObs : public IBaseLoadBalancingObs
{
public:
	static IObs *creator() { return new CTransformShapeLoadBalancingObs; }

	void traverse(IObs *caller) override;

	/// The triangles asked in pass 0.
	float FacesInPass0 = 0.f;
};

} // namespace KV3D
