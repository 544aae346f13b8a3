// A multi-LOD mesh in a scene: the load-balancing pass picks its slot, the render pass draws it, cross-fades two
// slots, and keeps its coarse slot in the scene's coarse mesh manager.
#include "kiv/3d/mesh/coarse_mesh_manager.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/mesh/mesh_multi_lod_instance.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"

#include "mesh_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KV3D;

namespace KVTEST
{
namespace
{

using CSlot = CMeshMultiLod::CMeshSlot;

/// A plain geometry of a w x 1 grid of unit quads (2 w triangles); coarse ones carry only positions and UVs.
CMeshGeom *gridGeom(uint32 w, bool coarse = false)
{
	CMeshBuildData build = gridBuild(w, 1);
	if (coarse)
		build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;
	auto *geom = new CMeshGeom;
	geom->build(build, 1);
	return geom;
}

CMeshMultiLodBuildSlot buildSlot(IMeshGeom *geom, float maxDistance, float blendDistance, uint8 flags)
{
	CMeshMultiLodBuildSlot slot;
	slot.MeshGeom = geom;
	slot.MaxDistance = maxDistance;
	slot.BlendDistance = blendDistance;
	slot.Flags = flags;
	return slot;
}

struct MeshMultiLodScene : testing::Test
{
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	MeshMultiLodScene()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		scene.createRootCluster();
		scene.setDriver(&driver);
		scene.createCoarseMeshManagers();
		camera = static_cast<CCamera *>(scene.createModel(CameraId));
		camera->setFrustumSize(1, 1, 1, 1000);
		scene.setCam(camera);
	}
	~MeshMultiLodScene() override { scene.release(); }

	/// The shape of the build, with one opaque material for every slot, and an instance of it at pos.
	CMeshMultiLodInstance *instanceOf(CMeshMultiLodBuildData &build, const CVector &pos)
	{
		build.BaseData.Materials = {CMaterial()};
		auto *mesh = new CMeshMultiLod;
		mesh->build(build);
		shape = mesh;
		auto *instance = static_cast<CMeshMultiLodInstance *>(mesh->createInstance(scene));
		instance->setPos(pos);
		return instance;
	}
	void frame()
	{
		driver.clearRecords();
		scene.render();
	}
	/// The coarse meshes the dynamic manager holds, over all its primitive blocks.
	size_t coarseMeshesHeld() const
	{
		size_t held = 0;
		for (const auto &[key, pass] : scene.getDynamicCoarseMeshManager()->getRenderPasses())
			for (const CCoarsePrimitiveBlock &block : pass.PrimitiveBlockInfoList)
				held += block.MeshIdList.size();
		return held;
	}
	/// The draws made from the coarse meshes' shared buffers.
	std::vector<const CRecordingDriver::CDraw *> coarseDraws() const
	{
		std::vector<const CRecordingDriver::CDraw *> draws;
		for (const CRecordingDriver::CDraw &d : driver.Draws)
			if (d.VertexFormat == CCoarseMeshManager::VertexFormat && !d.Triangles.empty())
				draws.push_back(&d);
		return draws;
	}

	CRecordingDriver driver;
	CScene scene;
	CCamera *camera = nullptr;
	CCountedPtr<IShape> shape;
};

TEST_F(MeshMultiLodScene, CrossFadesTwoSlotsInTheTransparentPass)
{
	// Slot 0 (8 triangles) up to 50, fading out over the 10 units before it; slot 1 (2 triangles) fades in.
	CMeshMultiLodBuildData build;
	build.LodMeshes = {buildSlot(gridGeom(4), 50, 0, CSlot::FadeOut | CSlot::Opaque),
	                   buildSlot(gridGeom(1), 100, 10, CSlot::FadeIn | CSlot::Opaque)};
	driver.Caps.BlendConstantColor = false; // the global alpha then shows in the drawn material's opacity
	CMeshMultiLodInstance *instance = instanceOf(build, CVector(0, 42, 0));
	frame();

	// 42 units away, 8 of the 10 units of the zone remain: the main slot keeps alpha 0.8.
	EXPECT_NEAR(instance->BlendFactor, 0.8f, 1e-4f);
	ASSERT_EQ(driver.Draws.size(), 2u);
	const CRecordingDriver::CDraw &fadeIn = driver.Draws[0];
	const CRecordingDriver::CDraw &fadeOut = driver.Draws[1];
	EXPECT_EQ(fadeIn.Triangles.size(), 2u * 3u);
	EXPECT_NEAR(fadeIn.Material.getOpacity(), 0.2f * 255.f, 1.f);
	EXPECT_FALSE(fadeIn.Material.getZWrite()) << "the slot fading in writes no depth";
	EXPECT_EQ(fadeOut.Triangles.size(), 8u * 3u);
	EXPECT_NEAR(fadeOut.Material.getOpacity(), 0.8f * 255.f, 1.f);
	EXPECT_TRUE(fadeOut.Material.getZWrite());
	for (const CRecordingDriver::CDraw &d : driver.Draws)
		EXPECT_TRUE(d.Material.getBlend());

	// Before the zone one slot is drawn, opaque and without alpha.
	instance->setPos(CVector(0, 20, 0));
	frame();
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_EQ(driver.Draws[0].Triangles.size(), 8u * 3u);
	EXPECT_FALSE(driver.Draws[0].Material.getBlend());
}

TEST_F(MeshMultiLodScene, ACoarseSlotIsPlacedLitAndRemovedThroughTheManager)
{
	CMeshGeom *coarseGeom = gridGeom(1, true);
	CMeshMultiLodBuildData build;
	build.LodMeshes = {buildSlot(gridGeom(4), 50, 0, CSlot::Opaque),
	                   buildSlot(coarseGeom, 200, 0, CSlot::CoarseMesh | CSlot::Opaque)};
	CRenderTrav *renderTrav = scene.getRenderTrav();
	renderTrav->SunDiffuse = CRGBA(200, 100, 50, 255);
	renderTrav->SunAmbient = CRGBA(10, 20, 250, 255);
	CMeshMultiLodInstance *instance = instanceOf(build, CVector(0, 100, 0));
	frame();

	// Half the sun (255 / 2 = 127) over its ambient: 200 x 127 >> 8 = 99, then + 10; the blue saturates.
	const CRGBA lit(109, 69, 255, 255);
	EXPECT_EQ(instance->computeCoarseMeshColor(), lit);
	std::vector<const CRecordingDriver::CDraw *> draws = coarseDraws();
	ASSERT_EQ(draws.size(), 1u) << "the coarse slot is drawn by the manager alone";
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_EQ(draws[0]->ModelMatrix.getPos(), CVector(0, 0, 0));
	EXPECT_EQ(draws[0]->Triangles.size(), 2u * 3u);
	for (uint32 v = 0; v < 4; ++v)
	{
		EXPECT_EQ(draws[0]->position(v), positionOf(coarseGeom->getVertexBuffer(), v) + CVector(0, 100, 0)) << v;
		EXPECT_EQ(draws[0]->color(v, CVertexBuffer::PrimaryColor), lit) << v;
	}

	// Moving sends the new place at once; the colour waits for the lighting period.
	instance->setPos(CVector(5, 100, 0));
	renderTrav->SunAmbient = CRGBA(0, 0, 0, 255);
	frame();
	draws = coarseDraws();
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0]->position(0), positionOf(coarseGeom->getVertexBuffer(), 0) + CVector(5, 100, 0));
	EXPECT_EQ(draws[0]->color(0, CVertexBuffer::PrimaryColor), lit);
	for (uint32 i = 0; i < scene.getCoarseMeshLightingUpdate(); ++i)
		frame();
	EXPECT_EQ(coarseDraws()[0]->color(0, CVertexBuffer::PrimaryColor), CRGBA(99, 49, 24, 255));

	// Nearer, the fine slot is drawn and the coarse mesh leaves the manager; beyond the last slot, too.
	EXPECT_EQ(coarseMeshesHeld(), 1u);
	instance->setPos(CVector(0, 20, 0));
	frame();
	EXPECT_EQ(coarseMeshesHeld(), 0u);
	EXPECT_TRUE(coarseDraws().empty());
	EXPECT_EQ(std::count_if(driver.Draws.begin(), driver.Draws.end(),
	                        [](const CRecordingDriver::CDraw &d) { return d.Triangles.size() == 8u * 3u; }),
	          1);
	instance->setPos(CVector(0, 100, 0));
	frame();
	EXPECT_EQ(coarseMeshesHeld(), 1u);
	instance->setPos(CVector(0, 300, 0));
	frame();
	EXPECT_EQ(coarseMeshesHeld(), 0u) << "clipped by its distance";
	EXPECT_TRUE(coarseDraws().empty());

	// An instance that dies gives its coarse mesh back.
	instance->setPos(CVector(0, 100, 0));
	frame();
	ASSERT_EQ(coarseMeshesHeld(), 1u);
	scene.deleteModel(instance);
	EXPECT_EQ(coarseMeshesHeld(), 0u);
}

TEST_F(MeshMultiLodScene, ACoarseMeshUnderAFatherIsPlacedAtItsWorldPositionAndFollowsIt)
{
	CMeshGeom *coarseGeom = gridGeom(1, true);
	CMeshMultiLodBuildData build;
	build.LodMeshes = {buildSlot(coarseGeom, 500, 0, CSlot::CoarseMesh | CSlot::Opaque)};
	auto *father = static_cast<CTransform *>(scene.createModel(TransformId));
	father->setPos(CVector(10, 0, 0));
	CMeshMultiLodInstance *instance = instanceOf(build, CVector(0, 100, 0));
	scene.getHrcTrav()->link(father, instance);
	frame();
	std::vector<const CRecordingDriver::CDraw *> draws = coarseDraws();
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0]->position(0), positionOf(coarseGeom->getVertexBuffer(), 0) + CVector(10, 100, 0));

	// Only the father moves: the son's local matrix keeps its date, yet its coarse mesh moves along.
	father->setPos(CVector(-20, 50, 0));
	frame();
	draws = coarseDraws();
	ASSERT_EQ(draws.size(), 1u);
	for (uint32 v = 0; v < 4; ++v)
		EXPECT_EQ(draws[0]->position(v), positionOf(coarseGeom->getVertexBuffer(), v) + CVector(-20, 150, 0)) << v;
}

TEST_F(MeshMultiLodScene, ACoarseMeshTheManagerCannotTakeIsRetriedWithoutGrowingIt)
{
	// 102 triangles: more than a primitive block holds.
	CMeshMultiLodBuildData build;
	build.LodMeshes = {buildSlot(gridGeom(51, true), 200, 0, CSlot::CoarseMesh | CSlot::Opaque)};
	CMeshMultiLodInstance *instance = instanceOf(build, CVector(0, 100, 0));
	for (int i = 0; i < 3; ++i)
	{
		frame();
		EXPECT_EQ(instance->LodFlags & CMeshMultiLodInstance::CoarseMesh0Held, 0u);
		ASSERT_EQ(scene.getDynamicCoarseMeshManager()->getRenderPasses().size(), 1u) << "the attempt made its pass";
		for (const auto &[key, pass] : scene.getDynamicCoarseMeshManager()->getRenderPasses())
		{
			EXPECT_EQ(pass.VBuffer.getNumVertices(), 0u) << i;
			EXPECT_TRUE(pass.PrimitiveBlockInfoList.empty()) << i;
		}
		EXPECT_TRUE(coarseDraws().empty());
	}
}

TEST_F(MeshMultiLodScene, ACoarseSlotCrossFadesWithTheManagersMaterial)
{
	CMeshMultiLodBuildData build;
	build.IsStatic = true;
	build.LodMeshes = {buildSlot(gridGeom(4), 50, 0, CSlot::FadeOut | CSlot::Opaque),
	                   buildSlot(gridGeom(1, true), 200, 10, CSlot::CoarseMesh | CSlot::FadeIn | CSlot::Opaque)};
	driver.Caps.BlendConstantColor = false;
	CMeshMultiLodInstance *instance = instanceOf(build, CVector(0, 45, 0));
	frame();

	// The coarse slot is drawn by itself, from its own vertices, with the manager's material in the sun's colour.
	ASSERT_EQ(driver.Draws.size(), 2u);
	const CRecordingDriver::CDraw &coarse = driver.Draws[0];
	EXPECT_EQ(coarse.ModelMatrix.getPos(), CVector(0, 45, 0));
	EXPECT_EQ(coarse.Triangles.size(), 2u * 3u);
	const CRGBA sun = instance->computeCoarseMeshColor();
	EXPECT_EQ(coarse.Material.getColor(), CRGBA(sun.R, sun.G, sun.B, 128));
	EXPECT_EQ(coarse.Material.getSrcBlend(), CMaterial::BlendSrcAlpha);
	EXPECT_FLOAT_EQ(coarse.Material.getAlphaTestThreshold(), 0.25f);
	EXPECT_FALSE(coarse.Material.getZWrite());

	// Afterwards the manager's material is as it was, but for blending, which ends off.
	const CMaterial &material = scene.getStaticCoarseMeshManager()->getMaterial();
	EXPECT_EQ(material.getColor(), CRGBA(255, 255, 255, 255));
	EXPECT_TRUE(material.getZWrite());
	EXPECT_FALSE(material.getBlend());
	EXPECT_FLOAT_EQ(material.getAlphaTestThreshold(), 0.5f);
	EXPECT_EQ(coarseMeshesHeld(), 0u) << "a fading coarse slot is not in the manager";
}

} // namespace
} // namespace KVTEST
