/*
 * Presents a progressive geometry as a scene shape. The base part holds the materials, while
 * clipping, drawing, bounds and triangle counts are passed on to the geometry. Reading a stream
 * also checks that the two agree on material indices.
 */
#include "kiv/3d/mesh/mesh_mrm.h"

#include "kiv/3d/mesh/mesh_mrm_instance.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/stream.h"

namespace KV3D
{

CMeshMRM::~CMeshMRM() = default;

void CMeshMRM::serialize(IStream &f)
{
	f.serializeVersion(0);
	serializeMeshBase(f);
	_MeshMRMGeom.serialize(f);
	if (f.isReading())
	{
		// Every pass draws with one of the shape's materials.
		const uint32 numMaterials = getNbMaterial();
		for (uint32 lod = 0; lod < _MeshMRMGeom.getNbLod(); ++lod)
			for (const CMRMRenderPass &pass : _MeshMRMGeom.getLod(lod).RenderPasses)
				if (pass.MaterialId >= numMaterials)
					throw EInvalidDataStream(f);
	}
}

CTransformShape *CMeshMRM::createInstance(CScene &scene)
{
	auto *mi = dynamic_cast<CMeshMRMInstance *>(scene.createModel(MeshMRMInstanceId));
	if (!mi)
		return nullptr;
	mi->Shape = this;
	// The vertex program is prepared last, so that it is given an instance that already has its
	// shape and base setup.
	setupInstance(mi, &scene);
	_MeshMRMGeom.prepareInstance(mi);
	return mi;
}

bool CMeshMRM::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	return _MeshMRMGeom.clip(pyramid, worldMatrix);
}

void CMeshMRM::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	const uint32 flags = opaquePass ? CMeshMRMGeom::DrawOpaqueMaterials | CMeshMRMGeom::OpaquePass
	                                : CMeshMRMGeom::DrawTransparentMaterials;
	// The balanced triangle count decides which LOD is drawn. The alpha of 1 changes nothing, as
	// neither set of flags asks for a global alpha.
	_MeshMRMGeom.render(driver, instance, instance->_NumTrianglesAfterLoadBalancing, flags, 1.f);
}

void CMeshMRM::getAABBox(CAxisBox &box) const
{
	const CAxisBoxExt &bounds = _MeshMRMGeom.getBoundingBox();
	box.Center = bounds.Center;
	box.HalfSize = bounds.HalfSize;
}

float CMeshMRM::getNumTriangles(float distance)
{
	return _MeshMRMGeom.getNumTriangles(distance);
}

} // namespace KV3D
