/// The scene model of a multi-LOD mesh: which slot is drawn, which one is blended in and how far, and the records
/// of the coarse meshes it keeps in the scene's coarse mesh manager. The load-balancing pass fills the slot choice
/// from the model's triangle budget; the shape's render reads it.
#pragma once

#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/scene/load_balancing_obs.h"

namespace KV3D
{

class CMeshMultiLodInstance : public CMeshBaseInstance
{
public:
	enum : uint32
	{
		/// The main slot is drawn with alpha in the transparent pass.
		MainSlotFading = 1,
		/// Coarse mesh 0, and coarse mesh 1, is held by a coarse mesh manager.
		CoarseMesh0Held = 2,
		CoarseMesh1Held = 4,
	};
	static constexpr uint32 NoSlot = ~0u;

	static void registerBasic();
	static IModel *creator() { return new CMeshMultiLodInstance; }

	CMeshMultiLodInstance() = default;
	~CMeshMultiLodInstance() override;

	/// The shape's progressive first slot takes the distances.
	void setMRMDistances(float finest, float middle, float coarsest) override;

	/// The colour of the instance's coarse meshes: the scene's sun, weighed by the instance's share of it.
	[[nodiscard]] CRGBA computeCoarseMeshColor() const;
	/// Takes the instance's coarse meshes out of the manager that holds them.
	void removeCoarseMeshes();

	/// The matrix date of the model last sent to the coarse mesh manager, per coarse index.
	uint64 LastCoarseMatrixDates[2] = {0, 0};
	/// The hierarchy-pass date of the world matrix last sent, per coarse index; -1 when none was sent.
	sint64 LastCoarseWorldDates[2] = {-1, -1};
	/// The hierarchy-pass date of the last colour sent, per coarse index.
	sint64 LastCoarseLightingDates[2] = {-256, -256};
	uint32 MainSlot = NoSlot;
	uint32 BlendSlot = NoSlot;
	uint32 LodFlags = 0;
	/// Ids given by the coarse mesh manager, per coarse index.
	uint64 CoarseMeshIds[2] = {0, 0};
	float MainPolygonCount = 0.f;
	float BlendPolygonCount = 0.f;
	/// 0..1: the alpha of the main slot while blending.
	float BlendFactor = 0.f;

private:
	friend class CMeshMultiLod;
	friend class CMeshMultiLodBalancingObs;

	/// The pass flags that the render traversal sorts the model by.
	void setPassFlags(bool transparent, bool opaque)
	{
		setStateFlag(IsTransparent, transparent);
		setStateFlag(IsOpaque, opaque);
	}
	void setTransparent() { setStateFlag(IsTransparent, true); }
};

/// Turns the triangle budget that the load-balancing pass grants the model into its slot choice.
class CMeshMultiLodBalancingObs : public CTransformShapeLoadBalancingObs
{
public:
	static IObs *creator() { return new CMeshMultiLodBalancingObs; }

	void traverse(IObs *caller) override;
};

/// Takes the model's coarse meshes out of their manager when the model is culled by its distance.
class CMeshMultiLodClipObs : public CTransformShapeClipObs
{
public:
	static IObs *creator() { return new CMeshMultiLodClipObs; }

	bool clip(IBaseClipObs *caller) override;
	void forceClipNotify(bool reason) override;
};

} // namespace KV3D
