/// The scene model of a plain mesh (`CMesh`). It adds nothing to the mesh base instance but the skin operations
/// that a skeleton calls when it binds the mesh as a skin, and it never takes part in load balancing: a plain mesh
/// has one level of detail.
#pragma once

#include "kiv/3d/mesh/mesh_base_instance.h"

namespace KV3D
{

class CMesh;

class CMeshInstance : public CMeshBaseInstance
{
public:
	static void registerBasic();
	static IModel *creator() { return new CMeshInstance; }

	CMeshInstance();
	/// Detaches the instance from a skeleton that still holds it as a skin.
	~CMeshInstance() override;

	/// True when the mesh geometry is skinned.
	[[nodiscard]] bool isSkinnable() const override;
	/// Binds the geometry's bones to the father skeleton when skinned, and counts the bones' use up or down.
	void setIsSkinned(bool skinned) override;
	/// The skeleton bone id of each of the geometry's bone names, -1 for names the skeleton lacks.
	[[nodiscard]] const std::vector<sint32> *getSkinBoneUsage() const override;
	/// Draws the skinned geometry unless the instance is hidden.
	void renderSkin(float alpha) override;

private:
	[[nodiscard]] CMesh *getMesh() const;
};

} // namespace KV3D
