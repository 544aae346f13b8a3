/// A group of instances placed in a scene together, as the scene's visibility sees it: the portal clusters the
/// group brings and the portals between them. The clusters are models of the scene; the group holds the portals.
#pragma once

#include "kiv/3d/scene/portal.h"

#include <vector>

namespace KV3D
{

class CCluster;

class CInstanceGroup
{
public:
	/// The clusters the group placed in the scene, in its order; the clip pass searches them in that order.
	std::vector<CCluster *> _ClusterInstances;
	std::vector<CPortal> _Portals;
};

} // namespace KV3D
