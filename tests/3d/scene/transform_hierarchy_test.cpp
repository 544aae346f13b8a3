#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/root_model.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/scene/transform_obs.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KV3D;

namespace
{

void expectNear(const CVector &got, const CVector &want)
{
	EXPECT_NEAR(got.x, want.x, 1e-5f);
	EXPECT_NEAR(got.y, want.y, 1e-5f);
	EXPECT_NEAR(got.z, want.z, 1e-5f);
}

struct Hierarchy : testing::Test
{
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	Hierarchy()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
	}
	~Hierarchy() override { scene.release(); }

	CTransform *transform() { return static_cast<CTransform *>(scene.createModel(TransformId)); }
	void pass()
	{
		scene.updateModelList();
		scene.getHrcTrav()->traverse();
	}

	CScene scene;
};

} // namespace

TEST_F(Hierarchy, ASonIsPlacedAndShownThroughItsFather)
{
	CTransform *father = transform();
	CTransform *son = transform();
	scene.getHrcTrav()->link(father, son);
	father->setPos(CVector(1, 0, 0));
	father->setScale(CVector(2, 2, 2));
	son->setPos(CVector(0, 3, 0));
	pass();
	expectNear(son->getWorldMatrix().getPos(), CVector(1, 6, 0));
	EXPECT_TRUE(son->getHrcObs()->WorldVis);
	const auto &moved = scene.getHrcTrav()->getMovingModels();
	EXPECT_NE(std::find(moved.begin(), moved.end(), son), moved.end());

	father->hide();
	pass();
	EXPECT_FALSE(son->getHrcObs()->WorldVis) << "a new model inherits its father's visibility";
	son->show();
	pass();
	EXPECT_TRUE(son->getHrcObs()->WorldVis);

	// Nothing moved: nothing is listed.
	pass();
	EXPECT_TRUE(scene.getHrcTrav()->getMovingModels().empty());
}

TEST_F(Hierarchy, AGrandsonFollowsAMoveOfItsGrandfatherThroughAFatherThatStayed)
{
	// The grandfather at (1, 0, 0) turns a quarter about z, (x, y) to (-y, x): the father's (0, 3, 0) lands at
	// (-2, 0, 0) and the grandson's (1, 0, 0) beyond it at (-2, 1, 0).
	constexpr float QuarterTurn = 1.5707964f;
	CTransform *grandfather = transform();
	CTransform *father = transform();
	CTransform *grandson = transform();
	scene.getHrcTrav()->link(grandfather, father);
	scene.getHrcTrav()->link(father, grandson);
	grandfather->setPos(CVector(1, 0, 0));
	grandfather->setRotQuat(CQuat(CVector(0, 0, 1), QuarterTurn));
	father->setPos(CVector(0, 3, 0));
	grandson->setPos(CVector(1, 0, 0));
	pass();
	expectNear(father->getWorldMatrix().getPos(), CVector(-2, 0, 0));
	expectNear(grandson->getWorldMatrix().getPos(), CVector(-2, 1, 0));
	expectNear(grandson->getWorldMatrix().getAxisI(), CVector(0, 1, 0));

	// Only the grandfather moves: the later world dates carry the change down.
	grandfather->setPos(CVector(0, 0, 5));
	pass();
	expectNear(grandson->getWorldMatrix().getPos(), CVector(-3, 1, 5));

	// Shown overrides a hidden grandfather, and the grandson inherits that.
	grandfather->hide();
	father->show();
	pass();
	EXPECT_FALSE(grandfather->getHrcObs()->WorldVis);
	EXPECT_TRUE(father->getHrcObs()->WorldVis);
	EXPECT_TRUE(grandson->getHrcObs()->WorldVis);
}

TEST_F(Hierarchy, ASonMovedUnderAnotherFatherTakesItsPlaceThere)
{
	// Neither the son nor its new father moved: the new first father alone makes the world matrix due.
	CTransform *a = transform();
	CTransform *b = transform();
	CTransform *son = transform();
	a->setPos(CVector(1, 0, 0));
	b->setPos(CVector(5, 0, 0));
	son->setPos(CVector(0, 1, 0));
	scene.getHrcTrav()->link(a, son);
	pass();
	expectNear(son->getWorldMatrix().getPos(), CVector(1, 1, 0));
	scene.getHrcTrav()->link(b, son);
	EXPECT_EQ(scene.getHrcTrav()->getFirstFather(son), b);
	pass();
	expectNear(son->getWorldMatrix().getPos(), CVector(5, 1, 0));
}

TEST_F(Hierarchy, AModelStuckToABoneFollowsTheBoneNotTheHierarchyPass)
{
	auto *shape = new CSkeletonShape;
	CBoneBase root, arm;
	root.Name = "root";
	arm.Name = "arm";
	arm.FatherId = 0;
	arm.DefaultPos.setDefaultValue(CVector(0, 0, 2));
	shape->build({root, arm});
	auto *skeleton = static_cast<CSkeletonModel *>(shape->createInstance(scene));
	skeleton->setPos(CVector(10, 0, 0));
	CTransform *hat = transform();
	hat->setPos(CVector(0, 1, 0));
	skeleton->stickObject(hat, 1);
	pass();
	auto *hrcObs = static_cast<CTransformHrcObs *>(hat->getHrcObs());
	EXPECT_EQ(hrcObs->_AncestorSkeletonModel, skeleton);
	// Left to the anim-detail pass.
	expectNear(hat->getWorldMatrix().getPos(), CVector(0, 0, 0));

	// The skeleton's anim-detail step computes the bones, the hat's then takes the bone's world matrix.
	skeleton->getObs(AnimDetailTravId)->traverse(nullptr);
	hat->getObs(AnimDetailTravId)->traverse(nullptr);
	expectNear(hat->getWorldMatrix().getPos(), CVector(10, 1, 2));

	// In the clip graph the hat hangs under the group of skeleton-bound models alone while it is stuck, and goes
	// back under the clip root once it is free.
	CClipTrav *clip = scene.getClipTrav();
	EXPECT_EQ(clip->getNumFathers(hat), 1u);
	EXPECT_EQ(clip->getFirstFather(hat), clip->getSecondClipRoot());
	skeleton->detachModel(hat);
	pass();
	EXPECT_EQ(hrcObs->_AncestorSkeletonModel, nullptr);
	EXPECT_EQ(clip->getNumFathers(hat), 1u);
	EXPECT_EQ(clip->getFirstFather(hat), clip->getRoot());
	expectNear(hat->getWorldMatrix().getPos(), CVector(0, 1, 0));
}

TEST_F(Hierarchy, AFrozenModelLeavesTheHierarchyPassAfterItsWorldMatrixIsKnown)
{
	CTransform *rock = transform();
	rock->setPos(CVector(5, 0, 0));
	rock->freezeHRC();
	EXPECT_EQ(rock->getFreezeHRCState(), CTransform::FreezeHRCStateRequest);
	pass();
	EXPECT_EQ(rock->getFreezeHRCState(), CTransform::FreezeHRCStateReady);
	expectNear(rock->getWorldMatrix().getPos(), CVector(5, 0, 0));
	pass();
	EXPECT_EQ(rock->getFreezeHRCState(), CTransform::FreezeHRCStateEnabled);
	EXPECT_EQ(scene.getHrcTrav()->getFirstFather(rock), static_cast<IModel *>(scene.getSkipModelRoot()));

	// Moving it no longer reaches the world matrix: it is static now.
	rock->setPos(CVector(9, 0, 0));
	pass();
	expectNear(rock->getWorldMatrix().getPos(), CVector(5, 0, 0));
}
