/*
 * Joins the mesh data of the base class, such as materials and default transform, with a CMeshGeom
 * that does the drawing. build and serialize handle the base first and the geometry second, and
 * the geometry's passes refer to the base's materials by index. createInstance makes a scene
 * object that points back to this shape.
 */
#include "kiv/3d/mesh/mesh.h"

#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

namespace KV3D
{

CMesh::CMesh() : _MeshGeom(std::make_unique<CMeshGeom>()) {}

CMesh::~CMesh()
{
	_MeshGeom.reset();
}

void CMesh::build(CMeshBaseBuildData &baseBuild, CMeshBuildData &meshBuild)
{
	buildFromBaseData(baseBuild);
	_MeshGeom->build(meshBuild, uint32(baseBuild.Materials.size()));
}

void CMesh::setBlendShapes(const std::vector<CMorphTarget> &targets)
{
	_MeshGeom->setBlendShapes(targets);
}

void CMesh::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(6);
	if (version < 6)
		throw EStream(f, "Mesh in Stream is too old (Mesh version < 6)");
	serializeMeshBase(f);
	_MeshGeom->serialize(f);
	if (f.isReading())
	{
		// Every pass draws with one of the shape's materials.
		const uint32 numMaterials = getNbMaterial();
		// Refuses a damaged stream here, before a draw could look up a material that does not
		// exist. In a mesh of three materials, a pass with material 3 throws.
		for (uint32 b = 0; b < _MeshGeom->getNbMatrixBlock(); ++b)
			for (uint32 p = 0; p < _MeshGeom->getNbRenderPass(b); ++p)
				if (_MeshGeom->getRenderPassMaterial(b, p) >= numMaterials)
					throw EInvalidDataStream(f);
	}
}

CTransformShape *CMesh::createInstance(CScene &scene)
{
	CMeshBaseInstance *mi = dynamic_cast<CMeshBaseInstance *>(scene.createModel(MeshInstanceId));
	if (!mi)
		return nullptr;
	mi->Shape = this;
	setupInstance(mi, &scene);
	// Runs last, on an instance that already has its shape and its own materials.
	_MeshGeom->prepareInstance(mi);
	return mi;
}

bool CMesh::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	return _MeshGeom->clip(pyramid, worldMatrix);
}

void CMesh::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	// Each call draws one kind of material, so a mesh with both opaque and transparent ones needs
	// both passes.
	const uint32 flags =
	    opaquePass ? CMeshGeom::DrawOpaqueMaterials | CMeshGeom::OpaquePass : CMeshGeom::DrawTransparentMaterials;
	_MeshGeom->render(driver, instance, 0.f, flags, 1.f);
}

void CMesh::getAABBox(CAxisBox &box) const
{
	const CAxisBoxExt &bounds = _MeshGeom->getBoundingBox();
	box.Center = bounds.Center;
	box.HalfSize = bounds.HalfSize;
}

float CMesh::getNumTriangles(float)
{
	return 0.f;
}

// Returns null, and leaves factor untouched, when the geometry cannot join a mesh block.
IMeshGeom *CMesh::getGroupRenderGeom(CTransformShape *, float &factor)
{
	if (!_MeshGeom->canRenderInMeshBlock())
		return nullptr;
	factor = 0.f;
	return _MeshGeom.get();
}

void CMesh::bindBonesToSkeleton(CSkeletonModel *skeleton)
{
	kvassert(_MeshGeom);
	if (_MeshGeom)
		_MeshGeom->bindBonesToSkeleton(skeleton);
}

void CMesh::updateSkeletonBoneUsage(CSkeletonModel *skeleton, bool increment)
{
	kvassert(_MeshGeom);
	if (_MeshGeom)
		_MeshGeom->updateSkeletonBoneUsage(skeleton, increment);
}

} // namespace KV3D
