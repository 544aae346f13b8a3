#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/aabbox.h"

#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KV3D;

namespace
{

// A shape that counts the passes it was drawn in.
struct CCountingShape : IShape
{
	std::string getClassName() override { return "CCountingShape"; }
	void serialize(IStream &) override {}
	void render(IDriver *, CTransformShape *, bool opaquePass) override { ++(opaquePass ? Opaque : Transparent); }
	void flushTextures(IDriver &) override {}
	float getNumTriangles(float) override { return 10; }
	int Opaque = 0;
	int Transparent = 0;
};

// A skin that counts how its skeleton draws it.
struct CCountingSkin : CTransformShape
{
	bool isSkinnable() const override { return true; }
	void renderSkin(float alpha) override
	{
		++Draws;
		LastAlpha = alpha;
	}
	int Draws = 0;
	float LastAlpha = -1;
};

constexpr CClassId CountingSkinId{0x5EC1DE, 0x5EC1DE};

struct ScenePasses : testing::Test
{
	static void SetUpTestSuite()
	{
		CScene::registerModelClasses();
		CMOT::registerModel(CountingSkinId, TransformShapeId, [] { return static_cast<IModel *>(new CCountingSkin); });
	}

	ScenePasses()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		scene.createRootCluster();
		scene.setDriver(&driver);
		camera = static_cast<CCamera *>(scene.createModel(CameraId));
		camera->setFrustumSize(1, 1, 1, 1000);
		scene.setCam(camera);
		shape = new CCountingShape;
		keep = shape;
	}
	~ScenePasses() override { scene.release(); }

	CTransformShape *instanceAt(const CVector &pos)
	{
		CTransformShape *instance = shape->createInstance(scene);
		instance->setPos(pos);
		return instance;
	}
	bool visible(CTransform *model) const
	{
		const auto &list = scene.getClipTrav()->_VisibleList;
		return std::find(list.begin(), list.end(), model->getClipObs()) != list.end();
	}

	KVTEST::CRecordingDriver driver;
	CScene scene;
	CCamera *camera = nullptr;
	CCountingShape *shape = nullptr;
	CCountedPtr<IShape> keep;
};

} // namespace

TEST_F(ScenePasses, AVisibleShapeIsDrawnAndAHiddenOneIsNot)
{
	CTransformShape *ahead = instanceAt(CVector(0, 10, 0));
	CTransformShape *hidden = instanceAt(CVector(0, 12, 0));
	hidden->hide();
	auto *empty = static_cast<CTransformShape *>(scene.createModel(TransformShapeId));
	scene.render();
	EXPECT_TRUE(visible(ahead));
	EXPECT_FALSE(visible(hidden));
	EXPECT_FALSE(visible(empty)) << "a model without shape is never visible";
	EXPECT_EQ(shape->Opaque, 1);
}

TEST_F(ScenePasses, TheMaximumDistanceIsMeasuredFromTheWorldPosition)
{
	shape->setMaxDistance(50);
	auto *farFather = static_cast<CTransform *>(scene.createModel(TransformId));
	farFather->setPos(CVector(0, 100, 0));
	CTransformShape *son = instanceAt(CVector(0, 0, 0));
	scene.getHrcTrav()->link(farFather, son);
	CTransformShape *atLimit = instanceAt(CVector(0, 50, 0));
	scene.render();
	EXPECT_FALSE(visible(son)) << "100 units away through its father, though at its father's origin";
	EXPECT_TRUE(static_cast<CTransformShapeClipObs *>(son->getClipObs())->ClippedByDistance);
	EXPECT_TRUE(visible(atLimit)) << "exactly at the maximum distance";

	shape->setMaxDistance(-1);
	scene.render();
	EXPECT_TRUE(visible(son));
}

TEST_F(ScenePasses, ASkeletonInViewDrawsItsSkinsAndAStuckObjectHidesWithTheLodCharacter)
{
	auto *skeletonShape = new CSkeletonShape;
	CBoneBase root;
	root.Name = "root";
	skeletonShape->build({root});
	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));
	skeleton->setPos(CVector(0, 20, 0));
	auto *skin = static_cast<CCountingSkin *>(scene.createModel(CountingSkinId));
	skin->Shape = shape;
	ASSERT_TRUE(skeleton->bindSkin(skin));
	CTransformShape *hat = instanceAt(CVector(0, 0, 1));
	skeleton->stickObject(hat, 0);

	scene.render();
	EXPECT_EQ(skin->Draws, 1) << "drawn by its skeleton in the opaque pass";
	EXPECT_EQ(skin->LastAlpha, 1.f);
	EXPECT_EQ(shape->Opaque, 1) << "the hat; the skin is not drawn as a shape of its own";
	EXPECT_TRUE(visible(hat));

	skeleton->setLodCharacterShape(0);
	skeleton->setLodCharacterDistance(5);
	scene.render();
	EXPECT_TRUE(skeleton->isDisplayedAsLodCharacter());
	EXPECT_FALSE(visible(hat)) << "a stuck object goes with the skeleton's skins";
	EXPECT_EQ(skin->Draws, 1);
}
