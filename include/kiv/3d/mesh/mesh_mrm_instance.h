/// The scene model of a progressive mesh (`CMeshMRM`). Beside what every mesh instance holds it keeps the two caches
/// of a skinned instance, and takes part in load balancing: its shape draws fewer polygons when fewer are granted.
#pragma once

#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_mrm_skin.h"

#include <memory>

namespace KV3D
{

class CMeshMRM;

class CMeshMRMInstance : public CMeshBaseInstance
{
public:
	static void registerBasic();
	static IModel *creator() { return new CMeshMRMInstance; }

	CMeshMRMInstance() = default;
	/// Detaches the instance from a skeleton that still holds it as a skin.
	~CMeshMRMInstance() override;

	/// True when the progressive geometry is skinned.
	[[nodiscard]] bool isSkinnable() const override;
	/// Binds the geometry's bones to the father skeleton when skinned, counts the bones' use up or down, and drops
	/// the caches when the skin is removed.
	void setIsSkinned(bool skinned) override;
	[[nodiscard]] const std::vector<sint32> *getSkinBoneUsage() const override;
	/// Draws the skinned geometry unless the instance is hidden; alpha is the detail value.
	void renderSkin(float alpha) override;
	[[nodiscard]] bool supportSkinGrouping() const override;
	/// The vertices written at dest, 0 when nothing is drawn, -1 when they do not fit.
	sint32 renderSkinGroupGeom(float alpha, uint32 remainingVertices, uint8 *dest) override;
	void renderSkinGroupPrimitives(uint32 baseVertex) override;
	[[nodiscard]] const CLevelDetail *getLevelDetail() const override;
	void setMRMDistances(float finest, float middle, float coarsest) override;

	// The caches the geometry fills.
	[[nodiscard]] CRawSkinNormalCache *getRawSkinCache() const { return _RawSkinCache.get(); }
	CRawSkinNormalCache &makeRawSkinCache();
	void clearRawSkinCache() { _RawSkinCache.reset(); }
	[[nodiscard]] CShiftedTriangleCache *getShiftedTriangleCache() const { return _ShiftedTriangleCache.get(); }
	CShiftedTriangleCache &makeShiftedTriangleCache();
	void clearShiftedTriangleCache() { _ShiftedTriangleCache.reset(); }

private:
	friend class CMeshMRMGeom;

	[[nodiscard]] CMeshMRM *getMeshMRM() const;

	std::unique_ptr<CRawSkinNormalCache> _RawSkinCache;
	std::unique_ptr<CShiftedTriangleCache> _ShiftedTriangleCache;
};

} // namespace KV3D
