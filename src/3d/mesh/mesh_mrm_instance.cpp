/*
 * Ties a placed progressive mesh to its shared shape. Almost every call looks the shape up afresh
 * and either passes the work to the mesh and its geometry or returns a neutral answer when the
 * shape is of another kind. Skinning adds an order: bones are resolved against the skeleton before
 * their use is registered with it, and the per-instance skin caches are dropped when skinning
 * ends.
 */
#include "kiv/3d/mesh/mesh_mrm_instance.h"

#include "kiv/3d/mesh/mesh_mrm.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void CMeshMRMInstance::registerBasic()
{
	CMOT::registerModel(MeshMRMInstanceId, MeshBaseInstanceId, CMeshMRMInstance::creator);
}

CMeshMRMInstance::~CMeshMRMInstance()
{
	// The detach comes first, because the asserts below expect the skeleton link and both skin
	// caches to be gone by then.
	if (CSkeletonModel *skeleton = getSkeletonModel())
		skeleton->detachModel(this);
	kvassertAs(getSkeletonModel() == NULL, "_FatherSkeletonModel==NULL");
	kvassertAs(_RawSkinCache == NULL, "_RawSkinCache== NULL");
	kvassertAs(_ShiftedTriangleCache == NULL, "_ShiftedTriangleCache== NULL");
}

CMeshMRM *CMeshMRMInstance::getMeshMRM() const
{
	return dynamic_cast<CMeshMRM *>(Shape.getPtr());
}

CRawSkinNormalCache &CMeshMRMInstance::makeRawSkinCache()
{
	// Replaces the cache held so far, so references from an earlier call dangle after this one.
	_RawSkinCache = std::make_unique<CRawSkinNormalCache>();
	return *_RawSkinCache;
}

CShiftedTriangleCache &CMeshMRMInstance::makeShiftedTriangleCache()
{
	_ShiftedTriangleCache = std::make_unique<CShiftedTriangleCache>();
	return *_ShiftedTriangleCache;
}

bool CMeshMRMInstance::isSkinnable() const
{
	const CMeshMRM *mesh = getMeshMRM();
	return mesh && mesh->getMRMGeom().isSkinned();
}

void CMeshMRMInstance::setIsSkinned(bool skinned)
{
	CMeshBaseInstance::setIsSkinned(skinned);
	CMeshMRM *mesh = getMeshMRM();
	CSkeletonModel *skeleton = getSkeletonModel();
	if (mesh && skeleton)
	{
		// Usage is registered by bone id, so the ids must be resolved first.
		if (skinned)
			mesh->resolveBoneIds(skeleton);
		mesh->changeSkeletonUsage(skeleton, skinned);
	}
	if (!skinned)
	{
		clearRawSkinCache();
		clearShiftedTriangleCache();
	}
}

const std::vector<sint32> *CMeshMRMInstance::getSkinBoneUsage() const
{
	CMeshMRM *mesh = getMeshMRM();
	if (!mesh)
		return nullptr;
	if (CSkeletonModel *skeleton = getSkeletonModel())
		mesh->resolveBoneIds(skeleton);
	// Points into the shared geometry, so the caller must not keep it beyond the mesh.
	return &mesh->getMRMGeom().getSkinBoneIds();
}

void CMeshMRMInstance::renderSkin(float alpha)
{
	CMeshMRM *mesh = getMeshMRM();
	if (mesh && getVisibility() != IBaseHrcObs::Hide)
		mesh->getMRMGeom().renderSkinned(this, alpha);
}

bool CMeshMRMInstance::supportSkinGrouping() const
{
	const CMeshMRM *mesh = getMeshMRM();
	return mesh && mesh->getMRMGeom().isSkinGroupable();
}

sint32 CMeshMRMInstance::renderSkinGroupGeom(float alpha, uint32 remainingVertices, uint8 *dest)
{
	CMeshMRM *mesh = getMeshMRM();
	if (!mesh)
		return 0;
	const uint32 written = mesh->getMRMGeom().skinIntoGroup(this, alpha, remainingVertices, dest);
	// -1 says the room was too small, which keeps it apart from 0 for no mesh.
	return written == CMeshMRMGeom::GroupRoomTooSmall ? -1 : sint32(written);
}

void CMeshMRMInstance::renderSkinGroupPrimitives(uint32 baseVertex)
{
	if (CMeshMRM *mesh = getMeshMRM())
		mesh->getMRMGeom().renderGroupPrimitives(this, baseVertex);
}

const CLevelDetail *CMeshMRMInstance::getLevelDetail() const
{
	const CMeshMRM *mesh = getMeshMRM();
	return mesh ? &mesh->getMRMGeom().getLevelDetail() : nullptr;
}

void CMeshMRMInstance::setMRMDistances(float finest, float middle, float coarsest)
{
	if (CMeshMRM *mesh = getMeshMRM())
		mesh->setDistanceSetup(finest, middle, coarsest);
}

} // namespace KV3D
