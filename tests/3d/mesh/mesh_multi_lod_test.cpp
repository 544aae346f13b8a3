#include "kiv/3d/mesh/mesh_multi_lod.h"

#include "mesh_fixtures.h"

#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_multi_lod_instance.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/misc/stream.h"

#include <gtest/gtest.h>

namespace KVTEST
{
namespace
{

using CSlot = CMeshMultiLod::CMeshSlot;

/// A geometry whose triangle count falls linearly with the distance: Count - Fall x distance.
class CLinearGeom : public IMeshGeom
{
public:
	CLinearGeom(float count, float fall, int *deaths = nullptr) : Count(count), Fall(fall), Deaths(deaths) {}
	~CLinearGeom() override
	{
		if (Deaths)
			++*Deaths;
	}

	std::string getClassName() override { return "CLinearGeom"; }
	void serialize(IStream &) override {}
	void prepareInstance(CMeshBaseInstance *) override {}
	void render(IDriver *, CTransformShape *, float polygonCount, uint32 renderFlags, float globalAlpha) override
	{
		Draws.push_back({polygonCount, renderFlags, globalAlpha});
	}
	void renderSkinned(CTransformShape *, float) override {}
	float getNumTriangles(float distance) override { return Count - Fall * distance; }
	[[nodiscard]] const CAxisBoxExt &getBoundingBox() const override { return Box; }
	[[nodiscard]] bool canRenderInMeshBlock() const override { return true; }
	[[nodiscard]] bool isSortedPerMaterial() const override { return true; }
	[[nodiscard]] uint32 getBlockPassCount() const override { return 0; }
	void beginBlock(CMeshBlockRenderContext &) override {}
	void activateBlockInstance(CMeshBlockRenderContext &, CMeshBaseInstance *, float) override {}
	void renderBlockPass(CMeshBlockRenderContext &, CMeshBaseInstance *, float, uint32) override {}
	void endBlock(CMeshBlockRenderContext &) override {}

	struct CDraw
	{
		float Count;
		uint32 Flags;
		float Alpha;
	};
	float Count;
	float Fall;
	int *Deaths;
	CAxisBoxExt Box;
	std::vector<CDraw> Draws;
};

CMeshMultiLodBuildSlot buildSlot(IMeshGeom *geom, float maxDistance, float blendDistance, uint8 flags)
{
	CMeshMultiLodBuildSlot slot;
	slot.MeshGeom = geom;
	slot.MaxDistance = maxDistance;
	slot.BlendDistance = blendDistance;
	slot.Flags = flags;
	return slot;
}

TEST(MeshMultiLod, BuildSortsTheSlotsAndFitsEachTriangleModel)
{
	// Given far first: the build sorts by distance. Slot counts: near 1000 - 10 d, middle 400 - 2 d, far 100 flat.
	CMeshMultiLodBuildData build;
	build.LodMeshes = {buildSlot(new CLinearGeom(100, 0), 300, 5, CSlot::Opaque),
	                   buildSlot(new CLinearGeom(1000, 10), 50, 10, CSlot::FadeOut | CSlot::Opaque),
	                   buildSlot(new CLinearGeom(400, 2), 100, 20, CSlot::FadeIn | CSlot::Transparent)};
	CMeshMultiLod mesh;
	mesh.build(build);

	ASSERT_EQ(mesh.getNumSlotMesh(), 3u);
	EXPECT_EQ(mesh.getSlot(0).MaxDistance, 50.f);
	EXPECT_EQ(mesh.getSlot(1).MaxDistance, 100.f);
	EXPECT_EQ(mesh.getSlot(2).MaxDistance, 300.f);
	EXPECT_EQ(mesh.getSlot(0).Flags, CSlot::FadeOut | CSlot::Opaque);
	EXPECT_EQ(mesh.getSlot(1).Flags, CSlot::FadeIn | CSlot::Transparent);
	for (const CMeshMultiLodBuildSlot &s : build.LodMeshes)
		EXPECT_EQ(s.MeshGeom, nullptr) << "the shape owns the geometries";

	// Slot 0: from 1000 at d=0 to the middle slot's 300 at d=50. Slot 1: 300 at 50 to the far slot's 100 at 100.
	// Slot 2: flat, so its end count is half of its start count.
	const struct
	{
		float slope, offset, end;
	} expected[] = {{-14.f, 1000.f, 300.f}, {-4.f, 500.f, 100.f}, {-0.25f, 125.f, 50.f}};
	for (uint32 k = 0; k < 3; ++k)
	{
		EXPECT_FLOAT_EQ(mesh.getSlot(k).PolygonSlope, expected[k].slope) << k;
		EXPECT_FLOAT_EQ(mesh.getSlot(k).PolygonOffset, expected[k].offset) << k;
		EXPECT_FLOAT_EQ(mesh.getSlot(k).PolygonCountAtEnd, expected[k].end) << k;
	}
	EXPECT_EQ(mesh.getMaxDistance(), 300.f);

	const struct
	{
		float distance, triangles;
	} counts[] = {{0, 1000}, {50, 300}, {75, 200}, {200, 75}, {1000, -125}};
	for (const auto &[distance, triangles] : counts)
		EXPECT_FLOAT_EQ(mesh.getNumTriangles(distance), triangles) << distance;
}

TEST(MeshMultiLod, CoarseSlotsTakeOnlyPlainGeometriesAndNumberThemInBuildOrder)
{
	int deaths = 0;
	CMeshMultiLodBuildData build;
	auto *coarseA = new CMeshGeom;
	build.LodMeshes = {buildSlot(new CLinearGeom(10, 0), 10, 0, 0), buildSlot(coarseA, 500, 0, CSlot::CoarseMesh),
	                   buildSlot(new CLinearGeom(5, 0, &deaths), 200, 0, CSlot::CoarseMesh)};
	CMeshMultiLod mesh;
	mesh.build(build);

	EXPECT_EQ(deaths, 1) << "a coarse slot deletes a geometry that is not a plain one";
	EXPECT_EQ(mesh.getSlot(1).MeshGeom, nullptr);
	EXPECT_EQ(mesh.getSlot(1).Flags, CSlot::CoarseMesh | CSlot::SecondCoarseMesh);
	EXPECT_EQ(mesh.getSlot(2).MeshGeom, coarseA);
	EXPECT_EQ(mesh.getSlot(2).Flags, CSlot::CoarseMesh);
	// The slot without geometry counts no triangle.
	EXPECT_EQ(mesh.getNumTriangles(150), 0.f);
}

TEST(MeshMultiLod, TheFirstSlotWithAGeometryGivesTheBox)
{
	const CAxisBox before(CVector(1, 2, 3), CVector(4, 5, 6));
	CAxisBox box = before;
	CMeshMultiLod none;
	none.getAABBox(box);
	EXPECT_EQ(box.Center, before.Center);
	EXPECT_EQ(box.HalfSize, before.HalfSize);
	EXPECT_TRUE(none.clip({}, CMatrix()));

	// The nearest slot is a coarse one that lost its geometry: the next slot's box stands for the shape.
	auto *far = new CLinearGeom(5, 0);
	far->Box = CAxisBox(CVector(7, 8, 9), CVector(1, 1, 2));
	CMeshMultiLodBuildData build;
	build.LodMeshes = {buildSlot(new CLinearGeom(10, 0), 10, 0, CSlot::CoarseMesh), buildSlot(far, 20, 0, 0)};
	CMeshMultiLod mesh;
	mesh.build(build);
	ASSERT_EQ(mesh.getSlot(0).MeshGeom, nullptr);
	mesh.getAABBox(box);
	EXPECT_EQ(box.Center, CVector(7, 8, 9));
	EXPECT_EQ(box.HalfSize, CVector(1, 1, 2));
}

TEST(MeshMultiLod, RebuildingAndDestroyingFreeEveryGeometryOnce)
{
	int deaths = 0;
	{
		CMeshMultiLod mesh;
		CMeshMultiLodBuildData build;
		build.LodMeshes = {buildSlot(new CLinearGeom(1, 0, &deaths), 20, 0, 0),
		                   buildSlot(new CLinearGeom(1, 0, &deaths), 10, 0, 0)};
		mesh.build(build);
		EXPECT_EQ(deaths, 0) << "sorting moves geometries without deleting them";
		CMeshMultiLodBuildData again;
		again.LodMeshes = {buildSlot(new CLinearGeom(1, 0, &deaths), 5, 0, 0)};
		mesh.build(again);
		EXPECT_EQ(deaths, 2);
	}
	EXPECT_EQ(deaths, 3);
}

TEST(MeshMultiLod, StreamsVersionBaseStaticFlagAndSlots)
{
	// The base part is the mesh base's own form, built here from the same default record.
	CMeshMultiLod empty;
	CMeshMultiLodBuildData noSlots;
	empty.build(noSlots);
	empty.setMaxDistance(40.f); // the base part carries the display limit, the last slot's distance
	CBytes base;
	{
		CMemStream out(false);
		empty.serializeMeshBase(out);
		base.raw(out.getBuffer(), out.getLength());
	}

	CMeshMultiLodBuildData build;
	build.IsStatic = true;
	build.LodMeshes = {buildSlot(new CMeshGeom, 40, 4, CSlot::Opaque)};
	CMeshMultiLod mesh;
	mesh.build(build);
	// An empty plain geometry has no triangle: a flat model at 0.
	CBytes expected;
	expected.u8(0).bytes(base.Data).u8(1).u32(1);
	const std::vector<uint8> geom = writtenBytes(const_cast<IMeshGeom &>(*mesh.getSlotMesh(0)));
	expected.u8(0).u64(1).str("CMeshGeom").bytes(geom);
	expected.f32(0).f32(0).f32(40).f32(0).f32(4).u8(CSlot::Opaque);
	const std::vector<uint8> written = writtenBytes(mesh);
	ASSERT_EQ(written.size(), expected.Data.size());
	for (size_t i = 0; i < written.size(); ++i)
		ASSERT_EQ(written[i], expected.Data[i]) << i;

	register3dStreamableClasses();
	CMeshMultiLod read;
	readBytes(read, expected.Data);
	ASSERT_EQ(read.getNumSlotMesh(), 1u);
	EXPECT_NE(dynamic_cast<const CMeshGeom *>(read.getSlotMesh(0)), nullptr);
	EXPECT_EQ(read.getSlot(0).MaxDistance, 40.f);
	EXPECT_EQ(read.getSlot(0).BlendDistance, 4.f);
	EXPECT_TRUE(read.isStatic());
	EXPECT_EQ(read.getMaxDistance(), 40.f);

	// A slot holding a null geometry reads back empty; no slot at all means no display limit.
	CBytes nullSlot;
	nullSlot.u8(0).bytes(base.Data).u8(0).u32(1).u8(0).u64(0).f32(1).f32(2).f32(3).f32(4).f32(5).u8(0);
	readBytes(read, nullSlot.Data);
	EXPECT_EQ(read.getSlotMesh(0), nullptr);
	EXPECT_EQ(read.getMaxDistance(), 3.f);
	CBytes noSlot;
	noSlot.u8(0).bytes(base.Data).u8(0).u32(0);
	readBytes(read, noSlot.Data);
	EXPECT_EQ(read.getNumSlotMesh(), 0u);
	EXPECT_EQ(read.getMaxDistance(), -1.f);

	// Each slot owns its geometry: a second slot naming the first one's object is refused, not shared.
	CBytes shared;
	shared.u8(0).bytes(base.Data).u8(0).u32(2);
	shared.u8(0).u64(1).str("CMeshGeom").bytes(geom).f32(0).f32(0).f32(40).f32(0).f32(4).u8(0);
	shared.u8(0).u64(1).f32(0).f32(0).f32(50).f32(0).f32(4).u8(0);
	EXPECT_THROW(readBytes(read, shared.Data), EInvalidDataStream);
}

class MeshMultiLodSelection : public ::testing::Test
{
protected:
	// Near 1000 - 10 d up to 50 (fades out over the last 10), far 400 - 2 d up to 100 (fades in).
	void SetUp() override
	{
		Near = new CLinearGeom(1000, 10);
		Far = new CLinearGeom(400, 2);
		CMeshMultiLodBuildData build;
		build.LodMeshes = {buildSlot(Near, 50, 0, CSlot::FadeOut | CSlot::Opaque),
		                   buildSlot(Far, 100, 10, CSlot::FadeIn | CSlot::Opaque)};
		Mesh.build(build);
	}

	CMeshMultiLod Mesh;
	CLinearGeom *Near = nullptr;
	CLinearGeom *Far = nullptr;
	CMeshMultiLodInstance Instance;
};

TEST_F(MeshMultiLodSelection, OutsideTheBlendZoneDrawsOneOpaqueSlot)
{
	// Near slot model: 1000 - 14 d. A budget of 720 is d = 20.
	Mesh.selectLod(Instance, 720.f);
	EXPECT_EQ(Instance.MainSlot, 0u);
	EXPECT_EQ(Instance.BlendSlot, CMeshMultiLodInstance::NoSlot);
	EXPECT_FLOAT_EQ(Instance.MainPolygonCount, 800.f);
	EXPECT_EQ(Instance.LodFlags & CMeshMultiLodInstance::MainSlotFading, 0u);
	EXPECT_TRUE(Instance.getStateFlag(CTransform::IsOpaque));
	EXPECT_FALSE(Instance.getStateFlag(CTransform::IsTransparent));

	Mesh.render(nullptr, &Instance, true);
	Mesh.render(nullptr, &Instance, false);
	ASSERT_EQ(Near->Draws.size(), 2u);
	EXPECT_EQ(Near->Draws[0].Flags, CMeshGeom::DrawOpaqueMaterials | CMeshGeom::OpaquePass);
	EXPECT_EQ(Near->Draws[1].Flags, CMeshGeom::DrawTransparentMaterials);
	EXPECT_TRUE(Far->Draws.empty());
}

TEST_F(MeshMultiLodSelection, InTheBlendZoneCrossFadesTheTwoSlots)
{
	// d = 45: a quarter of the way... the zone is [40, 50], so the main slot keeps alpha (50 - 45) / 10.
	Mesh.selectLod(Instance, 1000.f - 14.f * 45.f);
	EXPECT_EQ(Instance.MainSlot, 0u);
	EXPECT_EQ(Instance.BlendSlot, 1u);
	EXPECT_FLOAT_EQ(Instance.BlendFactor, 0.5f);
	EXPECT_FLOAT_EQ(Instance.BlendPolygonCount, 310.f);
	EXPECT_NE(Instance.LodFlags & CMeshMultiLodInstance::MainSlotFading, 0u);
	EXPECT_TRUE(Instance.getStateFlag(CTransform::IsTransparent));

	Mesh.render(nullptr, &Instance, false);
	ASSERT_EQ(Far->Draws.size(), 1u);
	EXPECT_EQ(Far->Draws[0].Flags, 27u);
	EXPECT_FLOAT_EQ(Far->Draws[0].Alpha, 0.5f);
	ASSERT_EQ(Near->Draws.size(), 1u);
	EXPECT_EQ(Near->Draws[0].Flags, 11u);
	EXPECT_FLOAT_EQ(Near->Draws[0].Alpha, 0.5f);
}

TEST_F(MeshMultiLodSelection, TheLastSlotBlendsOverItsOwnBlendDistance)
{
	// Far slot model: 300 at d = 50 down to its own 200 at 100, so 400 - 2 d. A budget of 210 is d = 95, inside the
	// zone [100 - 10, 100]: the factor is (100 - 95) / 10. Without FadeOut the slot stays opaque and unfaded.
	Mesh.selectLod(Instance, 210.f);
	EXPECT_EQ(Instance.MainSlot, 1u);
	EXPECT_EQ(Instance.BlendSlot, CMeshMultiLodInstance::NoSlot);
	EXPECT_FLOAT_EQ(Instance.BlendFactor, 0.5f);
	EXPECT_FLOAT_EQ(Instance.MainPolygonCount, 210.f);
	EXPECT_EQ(Instance.LodFlags & CMeshMultiLodInstance::MainSlotFading, 0u);
	EXPECT_TRUE(Instance.getStateFlag(CTransform::IsOpaque));
	EXPECT_FALSE(Instance.getStateFlag(CTransform::IsTransparent));
}

TEST(MeshMultiLod, SelectionSurvivesFlatModelsAndShapesWithoutSlots)
{
	CMeshMultiLod none;
	CMeshMultiLodInstance instance;
	none.selectLod(instance, 100.f);
	EXPECT_EQ(instance.MainSlot, CMeshMultiLodInstance::NoSlot);
	none.render(nullptr, &instance, true);
	EXPECT_EQ(none.getNumTriangles(10.f), 0.f);

	// Two slots at the same distance give a flat model: the slot's own distance stands for the budget's.
	auto *flat = new CLinearGeom(100, 1);
	CMeshMultiLodBuildData build;
	build.LodMeshes = {buildSlot(new CLinearGeom(100, 1), 0, 0, CSlot::Opaque), buildSlot(flat, 0, 0, CSlot::Opaque)};
	CMeshMultiLod mesh;
	mesh.build(build);
	ASSERT_EQ(mesh.getSlot(1).PolygonSlope, 0.f);
	mesh.selectLod(instance, 10.f);
	EXPECT_EQ(instance.MainSlot, 1u);
	EXPECT_FLOAT_EQ(instance.MainPolygonCount, 100.f);
}

} // namespace
} // namespace KVTEST
