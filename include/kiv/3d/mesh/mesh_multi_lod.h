/// A mesh shape made of several geometries, one per level of detail, each used up to its own distance from the
/// camera. The exporter builds it from a `CMeshMultiLodBuildData` when a node has LOD meshes and writes it into
/// `.shape` files under the class name "CMeshMultiLod". Up to two slots may be coarse meshes: very low-detail
/// `CMeshGeom`s that the scene's coarse mesh manager draws in batches instead of one by one.
///
/// The shape owns its slots and, through them, their geometries; a `CMeshMultiLodInstance` model shows it.
#pragma once

#include "kiv/3d/mesh/mesh_base.h"

#include <vector>

namespace KV3D
{

class CCoarseMeshManager;
class CMaterial;
class CMeshMultiLodInstance;
class IMeshGeom;

/// One level of detail of the build record; the shape takes the geometry over at build.
struct CMeshMultiLodBuildSlot
{
	IMeshGeom *MeshGeom = nullptr;
	float MaxDistance = 0.f;
	float BlendDistance = 0.f;
	/// `CMeshMultiLod::CMeshSlot` flags FadeIn, FadeOut, CoarseMesh, Opaque and Transparent.
	uint8 Flags = 0;
};

struct CMeshMultiLodBuildData
{
	bool IsStatic = false;
	CMeshBaseBuildData BaseData;
	std::vector<CMeshMultiLodBuildSlot> LodMeshes;
};

class CMeshMultiLod : public CMeshBase
{
public:
	/// One level of detail. A slot owns its geometry; moving a slot moves the pointer with it.
	class CMeshSlot
	{
	public:
		enum : uint8
		{
			/// Drawn with alpha 1 - BlendFactor over the previous slot in the blend zone before this one.
			FadeIn = 1,
			/// Drawn with alpha BlendFactor in the transparent pass in its own blend zone.
			FadeOut = 2,
			/// A coarse mesh, handed to the coarse mesh manager; its geometry is a `CMeshGeom`.
			CoarseMesh = 4,
			Opaque = 8,
			Transparent = 16,
			/// The coarse slot uses the instance's second coarse mesh record.
			SecondCoarseMesh = 32,
		};

		CMeshSlot() = default;
		CMeshSlot(const CMeshSlot &) = delete;
		CMeshSlot &operator=(const CMeshSlot &) = delete;
		CMeshSlot(CMeshSlot &&other) noexcept;
		CMeshSlot &operator=(CMeshSlot &&other) noexcept;
		~CMeshSlot();

		/// Version 0: the geometry by class name (or null), the five floats, the flags.
		void serialize(IStream &f);

		/// Null for a coarse slot whose build geometry was not a `CMeshGeom`, or a null pointer read from a stream.
		IMeshGeom *MeshGeom = nullptr;
		/// The triangle count over this slot's distance range is PolygonSlope x distance + PolygonOffset.
		float PolygonSlope = 0.f;
		float PolygonOffset = 0.f;
		float MaxDistance = 0.f;
		float PolygonCountAtEnd = 0.f;
		/// The length of the blend zone that ends at the previous slot's MaxDistance (for the last slot, also the
		/// one that ends at its own).
		float BlendDistance = 0.f;
		uint8 Flags = 0;
	};

	CMeshMultiLod();
	~CMeshMultiLod() override;

	/// Replaces the slots by the record's, takes its geometries over, sorts the slots by distance and fits the
	/// triangle model of each.
	void build(CMeshMultiLodBuildData &mbuild);

	std::string getClassName() override { return "CMeshMultiLod"; }
	/// Version 0: the base part, the static flag, the slots.
	void serialize(IStream &f) override;

	CTransformShape *createInstance(CScene &scene) override;
	/// The first geometry's answer; true when no slot has one.
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	/// The first geometry's box; unchanged when no slot has one.
	void getAABBox(CAxisBox &box) const override;
	/// The triangle model of the slot in use at that distance.
	float getNumTriangles(float distance) override;
	IMeshGeom *getGroupRenderGeom(CTransformShape *instance, float &factor) override;

	[[nodiscard]] uint32 getNumSlotMesh() const { return uint32(_Slots.size()); }
	[[nodiscard]] const IMeshGeom *getSlotMesh(uint32 slot) const;
	[[nodiscard]] const CMeshSlot &getSlot(uint32 slot) const { return _Slots[slot]; }
	[[nodiscard]] bool isStatic() const { return _IsStatic; }

	/// Turns the model's triangle budget into the slot to draw, the slot to blend in and the blend factor, and sets
	/// the model's transparent and opaque pass flags to match. The load-balancing pass runs it once per frame.
	void selectLod(CMeshMultiLodInstance &instance, float polygonBudget) const;

	/// The display limit becomes the last slot's MaxDistance, or no limit without slots.
	void updateMaxDistance();
	/// Hands the distances to the first slot's geometry when it is progressive; nothing otherwise.
	void setMRMDistances(float finest, float middle, float coarsest);

	/// The scene's coarse mesh manager that takes this shape's instances: the static one for a static shape.
	[[nodiscard]] CCoarseMeshManager *getCoarseMeshManager(const CMeshMultiLodInstance &instance) const;

	/// Switches the coarse meshes' material to drawing one coarse slot with global alpha in the given colour,
	/// and back. Only the colour and the blend factors are restored; blending ends switched off.
	static void setupCoarseBlend(CMaterial &material, IDriver *driver, CRGBA color, float alpha, bool noZWrite);
	static void restoreCoarseBlend(CMaterial &material, IDriver *driver, bool noZWrite);

private:
	void renderSlot(uint32 slot, IDriver *driver, CMeshMultiLodInstance &instance, float polygonCount,
	                uint32 renderFlags, float alpha, CCoarseMeshManager *manager);
	/// Keeps the instance's coarse mesh of that slot in the manager, placed and lit.
	void renderCoarseSlot(uint32 slot, CMeshMultiLodInstance &instance, CCoarseMeshManager *manager);

	bool _IsStatic = false;
	std::vector<CMeshSlot> _Slots;
};

} // namespace KV3D
