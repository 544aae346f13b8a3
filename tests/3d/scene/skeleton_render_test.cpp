// How the render pass draws skeletons: far ones as LOD characters batched by the scene's manager, near ones through
// their skins, grouped into the shared skin buffers when they can be.
#include "kiv/3d/mesh/coarse_mesh_manager.h"
#include "kiv/3d/mesh/lod_character_manager.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/mesh/mesh_multi_lod_instance.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/mesh_skin_manager.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"

#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace KV3D;
using KVTEST::CRecordingDriver;

namespace
{

/// A skin that uses the bones it is told, draws itself by counting, and, when grouped, writes Vertices vertices
/// whose first float is Marker.
struct CFakeSkin : CTransformShape
{
	bool isSkinnable() const override { return true; }
	const std::vector<sint32> *getSkinBoneUsage() const override { return &BonesUsed; }
	void renderSkin(float) override
	{
		++SelfDraws;
		NormalizedWhenDrawn = getScene()->getDriver()->isNormalizationForced();
	}
	bool supportSkinGrouping() const override { return Grouped; }
	sint32 renderSkinGroupGeom(float, uint32 remainingVertices, uint8 *dest) override
	{
		if (Vertices > remainingVertices)
			return -1;
		for (uint32 v = 0; v < Vertices; ++v)
			std::memcpy(dest + size_t(v) * VertexSize, &Marker, sizeof(float));
		return sint32(Vertices);
	}
	void renderSkinGroupPrimitives(uint32 baseVertex) override { Bases.push_back(baseVertex); }

	static constexpr uint32 VertexSize = 32;
	std::vector<sint32> BonesUsed;
	bool Grouped = true;
	uint32 Vertices = 0;
	float Marker = 0.f;
	int SelfDraws = 0;
	bool NormalizedWhenDrawn = false;
	std::vector<uint32> Bases;
};

constexpr CClassId FakeSkinId{0x5EC1DF, 0x5EC1DF};

CBoneBase bone(const std::string &name, sint32 father)
{
	CBoneBase b;
	b.Name = name;
	b.FatherId = father;
	return b;
}

/// A LOD character of that many vertices, the first three forming its one triangle at (0, 0, 0), (1, 0, 0) and
/// (0, 0, 1); "root" moves vertices 0 and 1, "arm" vertex 2.
CLodCharacterShape lodCharacter(uint32 numVertices)
{
	CLodCharacterAnimation animation;
	animation.KeyCount = 1;
	animation.Length = 1.f;
	animation.UnpackScale = CVector(1, 1, 1);
	animation.Keys.resize(numVertices);
	animation.Keys[1].x = 1;
	animation.Keys[2].z = 1;
	std::vector<CLodCharacterBone> bones(2);
	bones[0].Name = "root";
	bones[0].Influences = {{0, 1.f}, {1, 1.f}};
	bones[1].Name = "arm";
	bones[1].Influences = {{2, 1.f}};
	CLodCharacterShape shape;
	shape.init(numVertices, {0, 1, 2}, std::move(bones), {animation});
	return shape;
}

struct SkeletonRender : testing::Test
{
	static void SetUpTestSuite()
	{
		CScene::registerModelClasses();
		CMOT::registerModel(FakeSkinId, TransformShapeId, [] { return static_cast<IModel *>(new CFakeSkin); });
	}

	SkeletonRender() { build(); }
	~SkeletonRender() override { scene.release(); }

	void build()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		scene.createRootCluster();
		scene.setDriver(&driver);
		scene.createCoarseMeshManagers();
		camera = static_cast<CCamera *>(scene.createModel(CameraId));
		camera->setFrustumSize(1, 1, 1, 1000);
		camera->setPos(CVector(2, 0, 0));
		scene.setCam(camera);
		manager = scene.getLodCharacterManager();
		bank = manager->createShapeBank();
	}

	/// A skeleton of "root" and its son "arm", shown as the LOD character beyond 10 units.
	CSkeletonModel *skeletonAt(const CVector &pos, sint32 lodShape)
	{
		auto *shape = new CSkeletonShape;
		shape->build({bone("root", -1), bone("arm", 0), bone("hand", 1)});
		auto *skeleton = static_cast<CSkeletonModel *>(shape->createInstance(scene));
		skeleton->setPos(pos);
		skeleton->setLodCharacterDistance(10.f);
		skeleton->setLodCharacterShape(lodShape);
		return skeleton;
	}
	CFakeSkin *fakeSkin() { return static_cast<CFakeSkin *>(scene.createModel(FakeSkinId)); }
	std::vector<const CRecordingDriver::CDraw *> triangleDraws() const
	{
		std::vector<const CRecordingDriver::CDraw *> draws;
		for (const CRecordingDriver::CDraw &d : driver.Draws)
			if (d.Kind == CRecordingDriver::DrawTriangles)
				draws.push_back(&d);
		return draws;
	}

	KVTEST::CRecordingDriver driver;
	CScene scene;
	CCamera *camera = nullptr;
	CLodCharacterManager *manager = nullptr;
	uint32 bank = 0;
};

} // namespace

TEST_F(SkeletonRender, FarSkeletonsAreBatchedAsLodCharactersPaintedFromTheirSkins)
{
	const sint32 lodShape = manager->addShape(bank, "clod", lodCharacter(3));
	CSkeletonModel *first = skeletonAt(CVector(0, 50, 0), lodShape);
	skeletonAt(CVector(0, 60, 0), lodShape);
	// The first one's skin is red-orange on the root; an object stuck on the arm is blue.
	CFakeSkin *skin = fakeSkin();
	skin->BonesUsed = {0};
	skin->setMeanColor(CRGBA(200, 100, 0, 255));
	ASSERT_TRUE(first->bindSkin(skin));
	auto *stuck = static_cast<CTransform *>(scene.createModel(TransformId));
	stuck->setMeanColor(CRGBA(0, 0, 250, 255));
	first->stickObject(stuck, 1);
	scene.render();

	ASSERT_TRUE(first->isDisplayedAsLodCharacter());
	EXPECT_EQ(skin->SelfDraws, 0) << "a LOD character does not draw its skins";
	std::vector<const CRecordingDriver::CDraw *> draws = triangleDraws();
	ASSERT_EQ(draws.size(), 1u) << "one batch for both characters";
	const CRecordingDriver::CDraw &batch = *draws[0];
	ASSERT_EQ(batch.Triangles.size(), 6u);
	// Vertices are kept relative to the camera, which the model matrix puts back.
	EXPECT_EQ(batch.ModelMatrix.getPos(), CVector(2, 0, 0));
	std::vector<CVector> positions;
	for (uint32 t : batch.Triangles)
		positions.push_back(batch.position(t));
	const std::vector<CVector> placed = {CVector(-2, 50, 0), CVector(-1, 50, 0), CVector(-2, 50, 1),
	                                     CVector(-2, 60, 0), CVector(-1, 60, 0), CVector(-2, 60, 1)};
	// Both characters are added in the order of the opaque table: near first.
	EXPECT_EQ(positions, placed);

	// The default sun gives half its white (255 x 127 >> 8 = 126), which modulates each vertex's painted colour.
	const CRGBA painted[3] = {CRGBA(98, 49, 0, 255), CRGBA(98, 49, 0, 255), CRGBA(0, 0, 123, 255)};
	for (uint32 v = 0; v < 3; ++v)
		EXPECT_EQ(batch.color(batch.Triangles[v], CVertexBuffer::PrimaryColor), painted[v]) << v;
	// The second skeleton has nothing on its bones: grey without alpha, lit.
	EXPECT_EQ(batch.color(batch.Triangles[3], CVertexBuffer::PrimaryColor), CRGBA(63, 63, 63, 0));

	// Near the camera the skin draws itself again.
	first->setPos(CVector(2, 5, 0));
	scene.render();
	EXPECT_FALSE(first->isDisplayedAsLodCharacter());
	EXPECT_EQ(skin->SelfDraws, 1);
	EXPECT_TRUE(skin->NormalizedWhenDrawn) << "skins are drawn with normalisation forced";
	EXPECT_FALSE(driver.isNormalizationForced()) << "and the driver's state is put back";
}

TEST_F(SkeletonRender, AFullLodCharacterBatchIsDrawnAndTheNextOneStarted)
{
	// Two characters of 2000 vertices do not fit in the 3000 of one batch.
	const sint32 lodShape = manager->addShape(bank, "big", lodCharacter(2000));
	skeletonAt(CVector(0, 50, 0), lodShape);
	skeletonAt(CVector(0, 60, 0), lodShape);
	scene.render();

	std::vector<const CRecordingDriver::CDraw *> draws = triangleDraws();
	ASSERT_EQ(draws.size(), 2u);
	for (const CRecordingDriver::CDraw *draw : draws)
		ASSERT_EQ(draw->Triangles, (std::vector<uint32>{0, 1, 2})) << "each batch starts at its first vertex";
	EXPECT_EQ(draws[0]->position(1), CVector(-1, 50, 0));
	EXPECT_EQ(draws[1]->position(1), CVector(-1, 60, 0));
	EXPECT_FALSE(manager->isRendering());
}

TEST_F(SkeletonRender, GroupedSkinsAreSkinnedIntoAlternatingSharedBuffers)
{
	// The render pass puts the skin buffers on its own driver.
	CMeshSkinManager skinBuffers;
	scene.getRenderTrav()->setMeshSkinManager(&skinBuffers);
	scene.render();
	ASSERT_TRUE(skinBuffers.enabled());
	EXPECT_EQ(skinBuffers.getDriver(), &driver);
	ASSERT_EQ(skinBuffers.getMaxVertices(), 10000u);
	ASSERT_EQ(skinBuffers.getVertexSize(), CFakeSkin::VertexSize);

	// a, b and c take 4000 vertices each; d takes more than a whole buffer; e cannot be grouped.
	CFakeSkin *a = fakeSkin(), *b = fakeSkin(), *c = fakeSkin(), *d = fakeSkin(), *e = fakeSkin();
	const struct
	{
		CFakeSkin *Skin;
		uint32 Vertices;
		float Marker;
	} sizes[] = {{a, 4000, 1.f}, {b, 4000, 2.f}, {c, 4000, 3.f}, {d, 12000, 4.f}, {e, 10, 5.f}};
	for (const auto &[skin, vertices, marker] : sizes)
	{
		skin->Vertices = vertices;
		skin->Marker = marker;
	}
	e->Grouped = false;

	CSkeletonModel *skeleton = skeletonAt(CVector(0, 5, 0), -1);
	skeleton->renderSkinList({a, d, b, e, c}, 1.f, scene.getRenderTrav());

	// a alone in buffer 0, as d does not fit after it; d does not fit an empty buffer either and draws itself;
	// then b and c together in buffer 1.
	EXPECT_EQ(a->Bases, std::vector<uint32>{0});
	EXPECT_EQ(b->Bases, std::vector<uint32>{0});
	EXPECT_EQ(c->Bases, std::vector<uint32>{4000});
	EXPECT_TRUE(d->Bases.empty());
	EXPECT_EQ(d->SelfDraws, 1);
	EXPECT_EQ(e->SelfDraws, 1);
	const auto markerAt = [&](uint32 buffer, uint32 vertex)
	{
		const auto *hard = static_cast<const KVTEST::CRecordingVertexBufferHard *>(skinBuffers.getBuffer(buffer));
		float marker = 0;
		std::memcpy(&marker, hard->vertex(vertex), sizeof(float));
		EXPECT_FALSE(hard->isLocked());
		return marker;
	};
	EXPECT_EQ(markerAt(0, 0), 1.f);
	EXPECT_EQ(markerAt(1, 0), 2.f);
	EXPECT_EQ(markerAt(1, 4000), 3.f);
	EXPECT_EQ(skinBuffers.getCurrentIndex(), 0u) << "two batches drawn, back to the first buffer";

	// Without skin buffers every skin draws itself.
	scene.getRenderTrav()->setMeshSkinManager(nullptr);
	skeleton->renderSkinList({a, b}, 1.f, scene.getRenderTrav());
	EXPECT_EQ(a->SelfDraws, 1);
	EXPECT_EQ(a->Bases.size(), 1u);
}

TEST_F(SkeletonRender, ASceneOfLodCharactersCoarseMeshesAndGroupedSkinsIsBuiltRenderedAndReleasedTwice)
{
	CMeshSkinManager skinBuffers;
	for (int round = 0; round < 2; ++round)
	{
		if (round)
			build();
		scene.getRenderTrav()->setMeshSkinManager(&skinBuffers);
		skeletonAt(CVector(0, 50, 0), manager->addShape(bank, "clod", lodCharacter(3)));
		CSkeletonModel *near = skeletonAt(CVector(2, 5, 0), -1);
		CFakeSkin *skin = fakeSkin();
		skin->Vertices = 10;
		ASSERT_TRUE(near->bindSkin(skin));

		// A multi-LOD mesh whose only slot is a coarse mesh of one quad.
		CMeshBuildData quad = KVTEST::gridBuild(1, 1);
		quad.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;
		auto *coarse = new CMeshGeom;
		coarse->build(quad, 1);
		CMeshMultiLodBuildData build;
		build.BaseData.Materials = {CMaterial()};
		build.LodMeshes = {{coarse, 500, 0, CMeshMultiLod::CMeshSlot::CoarseMesh | CMeshMultiLod::CMeshSlot::Opaque}};
		auto *mesh = new CMeshMultiLod;
		mesh->build(build);
		CCountedPtr<IShape> keepMesh = mesh;
		mesh->createInstance(scene)->setPos(CVector(0, 100, 0));

		for (int frame = 0; frame < 2; ++frame)
		{
			driver.clearRecords();
			scene.render();
		}
		EXPECT_EQ(triangleDraws().size(), 1u) << round;
		EXPECT_EQ(skin->Bases, (std::vector<uint32>{0, 0})) << round;
		EXPECT_EQ(std::count_if(driver.Draws.begin(), driver.Draws.end(),
		                        [](const CRecordingDriver::CDraw &d) {
			                        return d.VertexFormat == CCoarseMeshManager::VertexFormat &&
			                               d.Triangles.size() == 6;
		                        }),
		          1)
		    << round;
		scene.release();
	}
	EXPECT_EQ(manager->getShapeById(0), nullptr) << "the scene's release empties the LOD character banks";
}
