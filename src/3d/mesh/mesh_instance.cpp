/*
 * Connects a mesh instance to its shape and to the skeleton it may be attached to. The shape is
 * cast to CMesh at each use, so an instance with another kind of shape, or none, is not skinnable,
 * reports no bone usage and draws no skin.
 */
#include "kiv/3d/mesh/mesh_instance.h"

#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void CMeshInstance::registerBasic()
{
	CMOT::registerModel(MeshInstanceId, MeshBaseInstanceId, CMeshInstance::creator);
}

CMeshInstance::CMeshInstance()
{
	setIsLoadBalancable(false);
}

CMeshInstance::~CMeshInstance()
{
	// The skeleton must let go of the instance before it dies; detaching is expected to clear the
	// link that the assertion then tests.
	if (CSkeletonModel *skeleton = getSkeletonModel())
		skeleton->detachModel(this);
	kvassertAs(getSkeletonModel() == NULL, "_FatherSkeletonModel==NULL");
}

CMesh *CMeshInstance::getMesh() const
{
	return dynamic_cast<CMesh *>(Shape.getPtr());
}

bool CMeshInstance::isSkinnable() const
{
	const CMesh *mesh = getMesh();
	return mesh && mesh->getGeometry().isSkinned();
}

void CMeshInstance::setIsSkinned(bool skinned)
{
	CMeshBaseInstance::setIsSkinned(skinned);
	CMesh *mesh = getMesh();
	if (!mesh || !getSkeletonModel())
		return;
	if (skinned)
		mesh->bindBonesToSkeleton(getSkeletonModel());
	mesh->updateSkeletonBoneUsage(getSkeletonModel(), skinned);
}

const std::vector<sint32> *CMeshInstance::getSkinBoneUsage() const
{
	CMesh *mesh = getMesh();
	if (!mesh)
		return nullptr;
	// Without a skeleton the bone list is returned as it stands, with no binding.
	if (getSkeletonModel())
		mesh->bindBonesToSkeleton(getSkeletonModel());
	return &mesh->getGeometry().getSkinBoneIds();
}

void CMeshInstance::renderSkin(float alpha)
{
	CMesh *mesh = getMesh();
	if (mesh && getVisibility() != IBaseHrcObs::Hide)
		mesh->getGeometry().renderSkinned(this, alpha);
}

} // namespace KV3D
