/// The progressive mesh shape: the common mesh part and one owned `CMeshMRMGeom`. The exporter builds it from a mesh,
/// its blend shapes and the node's reduction settings, and writes it into `.shape` files under the class name
/// "CMeshMRM"; a scene shows it through `CMeshMRMInstance` models, which hold a counted reference to it.
#pragma once

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"

namespace KV3D
{

class CMeshMRM : public CMeshBase
{
public:
	CMeshMRM() = default;
	~CMeshMRM() override;

	/// The base part from baseBuild, then the geometry with baseBuild's material count.
	void build(CMeshBaseBuildData &baseBuild, CMeshBuildData &meshBuild,
	           const std::vector<CMeshBuildData *> &blendShapes, const CMeshMRMParams &params);

	std::string getClassName() override { return "CMeshMRM"; }
	/// Version 0, the base part, then the geometry.
	void serialize(IStream &f) override;

	CTransformShape *createInstance(CScene &scene) override;
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	void getAABBox(CAxisBox &box) const override;
	float getNumTriangles(float distance) override;

	[[nodiscard]] const CMeshMRMGeom &getMRMGeom() const { return _MeshMRMGeom; }
	[[nodiscard]] CMeshMRMGeom &getMRMGeom() { return _MeshMRMGeom; }
	void setDistanceSetup(float finest, float middle, float coarsest)
	{
		_MeshMRMGeom.setDistanceSetup(finest, middle, coarsest);
	}
	void resolveBoneIds(CSkeletonModel *skeleton) { _MeshMRMGeom.resolveBoneIds(skeleton); }
	void changeSkeletonUsage(CSkeletonModel *skeleton, bool increment)
	{
		_MeshMRMGeom.changeSkeletonUsage(skeleton, increment);
	}

private:
	CMeshMRMGeom _MeshMRMGeom;
};

} // namespace KV3D
