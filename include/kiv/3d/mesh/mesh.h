/// The plain mesh shape: the common mesh part and one owned `CMeshGeom`. The exporter builds it from an ordinary host
/// mesh and writes it into a `.shape` file under the class name "CMesh"; a scene shows it through `CMeshInstance`
/// models.
#pragma once

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_geom.h"

#include <memory>

namespace KV3D
{

struct CMeshBuildData;

class CMesh : public CMeshBase
{
public:
	CMesh();
	~CMesh() override;

	/// The base part from the first record, then the geometry from the second, with the first's material count.
	void build(CMeshBaseBuildData &baseBuild, CMeshBuildData &meshBuild);
	/// Hands blend shapes to the geometry's morpher (after the build, once the corner links exist).
	void setBlendShapes(const std::vector<CMorphTarget> &targets);

	std::string getClassName() override { return "CMesh"; }
	/// Version 6, the base part, then the geometry. Older meshes are refused.
	void serialize(IStream &f) override;

	CTransformShape *createInstance(CScene &scene) override;
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	void getAABBox(CAxisBox &box) const override;
	/// Always 0; the geometry's own count is available through getGeometry.
	float getNumTriangles(float distance) override;
	IMeshGeom *getGroupRenderGeom(CTransformShape *instance, float &factor) override;

	[[nodiscard]] const CMeshGeom &getGeometry() const { return *_MeshGeom; }
	[[nodiscard]] CMeshGeom &getGeometry() { return *_MeshGeom; }
	[[nodiscard]] const CVertexBuffer &getGeomVertexBuffer() const { return _MeshGeom->getVertexBuffer(); }
	[[nodiscard]] uint32 getNbMatrixBlock() const { return _MeshGeom->getNbMatrixBlock(); }
	[[nodiscard]] uint32 getNumRenderPasses(uint32 block) const { return _MeshGeom->getNbRenderPass(block); }
	[[nodiscard]] const CRenderPrimitiveBlock &getRenderPassPrimitives(uint32 block, uint32 pass) const
	{
		return _MeshGeom->getRenderPassPrimitiveBlock(block, pass);
	}
	[[nodiscard]] uint32 getRenderPassMaterialId(uint32 block, uint32 pass) const
	{
		return _MeshGeom->getRenderPassMaterial(block, pass);
	}

	void bindBonesToSkeleton(CSkeletonModel *skeleton);
	void updateSkeletonBoneUsage(CSkeletonModel *skeleton, bool increment);

private:
	std::unique_ptr<CMeshGeom> _MeshGeom;
};

} // namespace KV3D
