/*
 * Builds a three-bone chain in a small scene and checks which bones are computed, where their
 * matrices land, and how skins and stuck objects join and leave the skeleton. A test first says
 * who uses the bones, through usage counts or stuck objects, then calls animateBones() with a
 * distance and a date, and finally reads the matrices. The distance picks the level, which may
 * drop the hand; a shown LOD character cuts the computed bones further. Skin render lists are a
 * separate step, refreshed by updateSkinRenderLists() before they are read.
 */
#include "kiv/3d/scene/skeleton_model.h"

#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/load_balancing_obs.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_shape.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

using namespace KV3D;

namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

// Compares each component within 1e-5, because quarter turns and blends go through float rounding
// that exact equality would not allow.
void expectNear(const CVector &got, const CVector &want)
{
	EXPECT_NEAR(got.x, want.x, 1e-5f);
	EXPECT_NEAR(got.y, want.y, 1e-5f);
	EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// A skin that uses nothing but the skeleton's bookkeeping.
struct CTestSkin : CTransformShape
{
	// bindSkin() refuses a model that is not skinnable, as the plain transform in the clip graph
	// test shows.
	bool isSkinnable() const override { return true; }
};

constexpr CClassId TestSkinId{0x5EC0DE, 0x5EC0DE};

// A father is an index into the list given to build(), with -1 for a root. A lodDistance of 0
// means the bone is not dropped by distance: the arm is still computed at 20 units.
CBoneBase bone(const std::string &name, sint32 father, const CVector &pos, float lodDistance = 0)
{
	CBoneBase b;
	b.Name = name;
	b.FatherId = father;
	b.DefaultPos.setDefaultValue(pos);
	b.LodDisableDistance = lodDistance;
	return b;
}

struct SkeletonModel : testing::Test
{
	// Models are created by class identifier, so the registrations must come before the first
	// createModel() or createInstance().
	static void SetUpTestSuite()
	{
		CScene::registerModelClasses();
		CMOT::registerModel(TestSkinId, TransformShapeId, [] { return static_cast<IModel *>(new CTestSkin); });
	}

	// The traversals come first, then the default roots, and getRoot() is read last, once there is
	// a root to return.
	SkeletonModel()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		root = scene.getRoot();
	}
	~SkeletonModel() override { scene.release(); }

	/// root <- arm <- hand, the hand dropped beyond 10 units.
	CSkeletonModel *makeSkeleton()
	{
		shape = new CSkeletonShape;
		shape->build({bone("root", -1, CVector(0, 0, 0)), bone("arm", 0, CVector(1, 0, 0)),
		              bone("hand", 1, CVector(1, 0, 0), 10)});
		// Each son lies one unit along X from its father, so unrotated and unscaled the bones sit
		// at x = 0, 1 and 2, the values behind the expected positions below.
		return static_cast<CSkeletonModel *>(shape->createInstance(scene));
	}

	CScene scene;
	IModel *root = nullptr;
	CSkeletonShape *shape = nullptr;
};

} // namespace

TEST_F(SkeletonModel, HasOneBonePerDescriptionAtItsDefaultValues)
{
	CSkeletonModel *skeleton = makeSkeleton();
	ASSERT_EQ(skeleton->Bones.size(), 3u);
	EXPECT_EQ(skeleton->Bones[2].getBoneName(), "hand");
	EXPECT_EQ(skeleton->Bones[2].getPos(), CVector(1, 0, 0));
	EXPECT_EQ(skeleton->Bones[2].getRotationOrder(), CMatrix::ZXY);
	EXPECT_TRUE(skeleton->isTouched(CSkeletonModel::BonesOwnerBit));
	EXPECT_EQ(skeleton->getBoneIdByName("arm"), 1);
	EXPECT_EQ(skeleton->getStateFlag(CTransform::IsSkeleton), CTransform::IsSkeleton);
	// Skeletons are balanced with the other characters' parts, not left in the group that is never balanced.
	const auto *balancing = dynamic_cast<IBaseLoadBalancingObs *>(skeleton->getObs(LoadBalancingTravId));
	ASSERT_NE(balancing, nullptr);
	EXPECT_EQ(balancing->LoadBalancingGroup, scene.getLoadBalancingTrav()->getGroup("Global"));

	// Nobody uses a bone: none is computed.
	skeleton->animateBones(0, 1);
	for (uint32 i = 0; i < 3; ++i)
		EXPECT_FALSE(skeleton->isBoneComputed(i)) << i;
}

TEST_F(SkeletonModel, PutsTheBonesWhereTheirFathersTakeThem)
{
	CSkeletonModel *skeleton = makeSkeleton();
	skeleton->Bones[0].setRotQuat(CQuat(CVector(0, 0, 1), Pi / 2));
	auto *skin = static_cast<CTransform *>(scene.createModel(TestSkinId));
	ASSERT_TRUE(skeleton->bindSkin(skin));
	// The counts must be raised before animateBones(), which skips bones without a user. Binding
	// this skin does not replace that, as it names no bones of its own.
	skeleton->incrementBoneUsage(0, CSkeletonModel::UsageNormal);
	skeleton->incrementBoneUsage(1, CSkeletonModel::UsageNormal);
	skeleton->incrementBoneUsage(2, CSkeletonModel::UsageNormal);
	skeleton->animateBones(0, 1);

	// The root turns a quarter about Z, so the arm one unit along X lands on Y, and the hand one further.
	expectNear(skeleton->Bones[1].getWorldMatrix().getPos(), CVector(0, 1, 0));
	expectNear(skeleton->Bones[2].getWorldMatrix().getPos(), CVector(0, 2, 0));
	expectNear(skeleton->getComputedBoneSkinMatrix(2).getPos(), CVector(0, 2, 0));
	EXPECT_EQ(skin->getSkeletonModel(), skeleton);
	EXPECT_TRUE(skin->isSkinned());
}

TEST_F(SkeletonModel, ABoneTheLevelDropsTakesItsFathersSkinMatrix)
{
	CSkeletonModel *skeleton = makeSkeleton();
	for (uint32 i = 0; i < 3; ++i)
		skeleton->incrementBoneUsage(i, CSkeletonModel::UsageNormal);
	// A distance of 20 is past the hand's limit of 10, so level 1 is chosen. The hand is skipped
	// although it has a user, and its skin matrix sits at the arm's x = 1 instead of its own x =
	// 2.
	skeleton->animateBones(20, 1);
	EXPECT_EQ(skeleton->getCurrentLod(), 1u);
	EXPECT_TRUE(skeleton->isBoneComputed(1));
	EXPECT_FALSE(skeleton->isBoneComputed(2));
	expectNear(skeleton->getComputedBoneSkinMatrix(2).getPos(), CVector(1, 0, 0));

	// Freeing the last user of a bone drops it too.
	skeleton->decrementBoneUsage(1, CSkeletonModel::UsageNormal);
	// The level is the same as before, so the arm is dropped purely because its count fell to
	// zero; it then takes the root's matrix at x = 0.
	skeleton->animateBones(20, 2);
	EXPECT_FALSE(skeleton->isBoneComputed(1));
	expectNear(skeleton->getComputedBoneSkinMatrix(1).getPos(), CVector(0, 0, 0));
}

TEST_F(SkeletonModel, BlendsADroppedBoneIntoItsFatherNearTheNextLevel)
{
	CSkeletonModel *skeleton = makeSkeleton();
	for (uint32 i = 0; i < 3; ++i)
		skeleton->incrementBoneUsage(i, CSkeletonModel::UsageNormal);
	// Level 0 still applies below 10, but the hand fades over the last half unit: (10 - 9.7) / 0.5
	// = 0.6 is the share of its own matrix.
	skeleton->animateBones(9.7f, 1);
	EXPECT_EQ(skeleton->getCurrentLod(), 0u);
	EXPECT_NEAR(skeleton->getLodInterpolation(), 0.6f, 1e-5f);
	// Hand at x = 2, arm at x = 1: 2 x 0.6 + 1 x 0.4.
	expectNear(skeleton->getComputedBoneSkinMatrix(2).getPos(), CVector(1.6f, 0, 0));

	// Half a unit before the limit the share reaches 1, so the hand is back at its own x = 2 with
	// no blending.
	skeleton->animateBones(9.5f, 2);
	EXPECT_EQ(skeleton->getLodInterpolation(), 1.f);
	expectNear(skeleton->getComputedBoneSkinMatrix(2).getPos(), CVector(2, 0, 0));
}

TEST_F(SkeletonModel, UndoesTheFathersScaleForABoneThatDoesNotInheritIt)
{
	CSkeletonModel *skeleton = makeSkeleton();
	skeleton->Bones[0].setScale(CVector(2, 2, 2));
	skeleton->incrementBoneUsage(1, CSkeletonModel::UsageForced);
	skeleton->incrementBoneUsage(0, CSkeletonModel::UsageForced);
	skeleton->animateBones(0, 1);
	const CMatrix &arm = skeleton->Bones[1].getLocalSkeletonMatrix();
	// The root's scale still moves the arm, from 1 to 2, while the arm's own axes keep unit
	// length: position inherits the scale, orientation and size do not.
	expectNear(arm.getPos(), CVector(2, 0, 0));
	EXPECT_NEAR(arm.getAxisI().norm(), 1.f, 1e-5f);

	CBoneBase fatherBase = bone("root", -1, CVector(0, 0, 0));
	CBoneBase armBase = bone("arm", 0, CVector(1, 0, 0));
	CBone father(&fatherBase);
	CBone direct(&armBase);
	father.setScale(CVector(2, 2, 2));
	CMatrix raised;
	raised.setTranslation(CVector(0, 0, 5));
	// The father is computed before the son, because the son's matrices are built from the
	// father's.
	father.compute(nullptr, raised);
	direct.compute(&father, raised);
	// The raised root matrix enters the world matrix, hence z = 5 here, but not the skeleton-local
	// one, which gives z = 0 for the same point just below.
	expectNear(direct.getWorldMatrix() * CVector(0, 0, 0), CVector(2, 0, 5));
	// The compensation scales by 1/2 about the bone's position (1, 0, 0): its translation is (0.5, 0, 0).
	expectNear(direct.getLocalSkeletonMatrix() * CVector(0, 0, 0), CVector(2, 0, 0));
	// The point lies at 1 + 1 = 2 in the father's space, the compensation takes it to 2 / 2 + 0.5
	// = 1.5, and the father's scale of 2 gives 3.
	expectNear(direct.getLocalSkeletonMatrix() * CVector(1, 0, 0), CVector(3, 0, 0));

	// A bone that inherits the scale is stretched with its father.
	armBase.UnheritScale = false;
	CBone inheriting(&armBase);
	inheriting.compute(&father, CMatrix::Identity);
	// Without compensation the same point goes from 1 + 1 = 2 straight through the father's scale
	// to 4.
	expectNear(inheriting.getLocalSkeletonMatrix() * CVector(1, 0, 0), CVector(4, 0, 0));
}

TEST_F(SkeletonModel, AStuckObjectKeepsItsBonesComputedAndGivesThemBackWhenDetached)
{
	CSkeletonModel *skeleton = makeSkeleton();
	auto *hat = static_cast<CTransform *>(scene.createModel(TransformId));
	// No usage count is raised in this test: the hat alone holds the hand, and with it the arm and
	// the root. The last argument keeps the hat with the LOD character.
	skeleton->stickObject(hat, 2, true);
	skeleton->setLodCharacterShape(0);
	skeleton->setLodCharacterDistance(50);
	// The LOD shape and distance must be set before this call, which takes the decision: the
	// camera is 100 units away, past the limit of 50.
	skeleton->computeDisplayLodCharacterPriority(CVector(100, 0, 0), 1);
	ASSERT_TRUE(skeleton->isDisplayedAsLodCharacter());
	// At 100 units the hand is also past its own limit of 10, so its being computed shows that a
	// stuck object overrides the level as well as the LOD character.
	skeleton->animateBones(100, 1);
	for (uint32 i = 0; i < 3; ++i)
		EXPECT_TRUE(skeleton->isBoneComputed(i)) << "the hat stays with the LOD character, bone " << i;

	// Detaching releases the hold on all three bones and hangs the hat under the scene root again.
	skeleton->detachModel(hat);
	EXPECT_EQ(hat->getSkeletonModel(), nullptr);
	EXPECT_EQ(scene.getHrcTrav()->getFirstFather(hat), root);
	skeleton->animateBones(100, 2);
	for (uint32 i = 0; i < 3; ++i)
		EXPECT_FALSE(skeleton->isBoneComputed(i)) << i;
}

TEST_F(SkeletonModel, WhileTheLodCharacterIsShownOnlyObjectsKeptWithItHoldBones)
{
	// Two stuck objects: a plain one on the arm and one kept with the LOD character on the root. A skin uses every
	// bone. Shown as its LOD character, the skeleton computes the root alone.
	CSkeletonModel *skeleton = makeSkeleton();
	auto *sword = static_cast<CTransform *>(scene.createModel(TransformId));
	auto *badge = static_cast<CTransform *>(scene.createModel(TransformId));
	skeleton->stickObject(sword, 1, false);
	skeleton->stickObject(badge, 0, true);
	// These counts stand for the skin; none is actually bound.
	for (uint32 i = 0; i < 3; ++i)
		skeleton->incrementBoneUsage(i, CSkeletonModel::UsageNormal);
	skeleton->setLodCharacterShape(0);
	skeleton->setLodCharacterDistance(50);

	const struct
	{
		float cameraX;
		sint64 date;
		bool lodCharacter;
		bool computed[3];
	} cases[] = {
	    {100, 1, true, {true, false, false}},
	    // The decision is taken once a clip date: the camera coming near in the same pass changes nothing.
	    {0, 1, true, {true, false, false}},
	    {0, 2, false, {true, true, true}},
	};
	for (const auto &c : cases)
	{
		// This must run before animateBones() in each pass, since the bones to compute depend on
		// whether the LOD character is shown.
		skeleton->computeDisplayLodCharacterPriority(CVector(c.cameraX, 0, 0), c.date);
		EXPECT_EQ(skeleton->isDisplayedAsLodCharacter(), c.lodCharacter) << c.date;
		// The distance stays 0, so the level never drops the hand and any difference between the
		// rows comes from the LOD character alone.
		skeleton->animateBones(0, uint64(c.date));
		for (uint32 i = 0; i < 3; ++i)
			EXPECT_EQ(skeleton->isBoneComputed(i), c.computed[i]) << c.date << " bone " << i;
	}
}

TEST_F(SkeletonModel, ABoneAStuckObjectHoldsIsNotBlendedIntoItsFather)
{
	// As in the blend test, but the hand also carries a stuck object: at 9.7 units it keeps its own matrix.
	CSkeletonModel *skeleton = makeSkeleton();
	for (uint32 i = 0; i < 3; ++i)
		skeleton->incrementBoneUsage(i, CSkeletonModel::UsageNormal);
	auto *ring = static_cast<CTransform *>(scene.createModel(TransformId));
	skeleton->stickObject(ring, 2);
	skeleton->animateBones(9.7f, 1);
	EXPECT_NEAR(skeleton->getLodInterpolation(), 0.6f, 1e-5f);
	// The share is still 0.6, yet the hand stays at x = 2 instead of the blended 1.6, so what is
	// stuck to it does not drift from the bone.
	expectNear(skeleton->getComputedBoneSkinMatrix(2).getPos(), CVector(2, 0, 0));
}

TEST_F(SkeletonModel, FlagsABoneWithAllItsFathers)
{
	CSkeletonModel *skeleton = makeSkeleton();
	const struct
	{
		uint32 bone;
		std::vector<bool> flags;
	} cases[] = {{2, {true, true, true}}, {1, {true, true, false}}, {0, {true, false, false}}};
	for (const auto &c : cases)
	{
		// A fresh vector for each case keeps flags from an earlier one out of the result. Flagging
		// climbs from son to father, so starting at the arm leaves the hand false.
		std::vector<bool> flags(3, false);
		skeleton->flagBoneAndParents(c.bone, flags);
		EXPECT_EQ(flags, c.flags) << c.bone;
	}
}

TEST(Bone, BlendsItsSkinMatrixAxisByAxisWithoutRenormalising)
{
	// A quarter turn about z at (4, 0, 0), blended a quarter of the way with the identity: each axis and the
	// translation is own * 0.25 + other * 0.75, so i = (0.75, 0.25, 0) and j = (-0.25, 0.75, 0).
	CBoneBase base;
	base.DefaultPos.setDefaultValue(CVector(4, 0, 0));
	CBone bone(&base);
	bone.setRotQuat(CQuat(CVector(0, 0, 1), Pi / 2));
	bone.compute(nullptr, CMatrix::Identity);
	bone.interpolateBoneSkinMatrix(CMatrix::Identity, 0.25f);
	const CMatrix &m = bone.getBoneSkinMatrix();
	// This axis is about 0.79 long, the root of 0.75 x 0.75 + 0.25 x 0.25; a blend that
	// renormalised would give length 1 and fail here.
	expectNear(m.getAxisI(), CVector(0.75f, 0.25f, 0));
	expectNear(m.getAxisJ(), CVector(-0.25f, 0.75f, 0));
	expectNear(m.getAxisK(), CVector(0, 0, 1));
	expectNear(m.getPos(), CVector(1, 0, 0));
}

TEST_F(SkeletonModel, ASkinLeavesTheClipGraphWhileBoundAndComesBack)
{
	CSkeletonModel *skeleton = makeSkeleton();
	auto *skin = static_cast<CTransform *>(scene.createModel(TestSkinId));
	auto *notSkinnable = static_cast<CTransform *>(scene.createModel(TransformId));
	EXPECT_FALSE(skeleton->bindSkin(notSkinnable));
	ASSERT_TRUE(skeleton->bindSkin(skin));
	// A bound skin has no father in the clip graph, while in the hierarchy it hangs under its
	// skeleton.
	EXPECT_EQ(scene.getClipTrav()->getNumFathers(skin), 0);
	EXPECT_EQ(scene.getHrcTrav()->getFirstFather(skin), skeleton);
	skeleton->updateSkinRenderLists();
	EXPECT_EQ(skeleton->getOpaqueSkins(), std::vector<CTransform *>{skin});

	// Deleting the skeleton frees its skins from it without deleting them, so the skin pointer can
	// still be read below and is back under the root in both respects.
	scene.deleteModel(skeleton);
	EXPECT_FALSE(skin->isSkinned());
	EXPECT_EQ(skin->getSkeletonModel(), nullptr);
	EXPECT_EQ(scene.getClipTrav()->getFirstFather(skin), root);
}

TEST_F(SkeletonModel, ASkinDeletedWhileBoundLeavesNoTraceInItsSkeleton)
{
	CSkeletonModel *skeleton = makeSkeleton();
	auto *skin = static_cast<CTransform *>(scene.createModel(TestSkinId));
	skeleton->bindSkin(skin);
	scene.deleteModel(skin);
	KVTEST::expectAssertions(1);
	EXPECT_TRUE(skeleton->getSkins().empty());
	// The rebuild walks the bound skins, so a deleted one left in the set would be followed
	// through a dangling pointer.
	skeleton->updateSkinRenderLists();
	EXPECT_TRUE(skeleton->getOpaqueSkins().empty());
}

TEST_F(SkeletonModel, ListsItsSkinsAndStuckObjectsInCreationOrderWhateverTheBindingOrder)
{
	CSkeletonModel *skeleton = makeSkeleton();
	// Freed models leave holes that later models fill, so creation order and address order part.
	std::vector<CTransform *> skins, stuck, dropped;
	// The remainder of i by 3 deals out eight models to each list. After the first eight are
	// deleted, sixteen more are made, so skins and stuck end with sixteen each, filled in creation
	// order and usable as the expected lists.
	for (int i = 0; i < 24; ++i)
	{
		auto *model = static_cast<CTransform *>(scene.createModel(TestSkinId));
		(i % 3 == 0 ? dropped : i % 3 == 1 ? skins : stuck).push_back(model);
	}
	for (CTransform *model : dropped)
		scene.deleteModel(model);
	for (int i = 0; i < 8; ++i)
	{
		skins.push_back(static_cast<CTransform *>(scene.createModel(TestSkinId)));
		stuck.push_back(static_cast<CTransform *>(scene.createModel(TestSkinId)));
	}
	// Binding runs backwards, so a list that merely kept insertion order would come out reversed
	// and fail.
	for (auto it = skins.rbegin(); it != skins.rend(); ++it)
		EXPECT_TRUE(skeleton->bindSkin(*it));
	for (auto it = stuck.rbegin(); it != stuck.rend(); ++it)
		skeleton->stickObject(*it, 1);

	// Each list holds the models in the order the scene made them.
	EXPECT_EQ(std::vector<CTransform *>(skeleton->getSkins().begin(), skeleton->getSkins().end()), skins);
	EXPECT_EQ(std::vector<CTransform *>(skeleton->getStickedObjects().begin(), skeleton->getStickedObjects().end()),
	          stuck);
}

namespace
{

// A skin with a progressive level detail of its own.
struct CDetailedSkin : CTestSkin
{
	const CLevelDetail *getLevelDetail() const override { return &Detail; }
	CLevelDetail Detail;
};

constexpr CClassId DetailedSkinId{0x5EC0DF, 0x5EC0DF};

} // namespace

TEST_F(SkeletonModel, CountsTheTrianglesOfItsSkinsLevels)
{
	CMOT::registerModel(DetailedSkinId, TransformShapeId, [] { return static_cast<IModel *>(new CDetailedSkin); });
	CSkeletonModel *skeleton = makeSkeleton();
	// With no skin bound the sum is empty and gives no triangles at any distance tried here.
	EXPECT_EQ(skeleton->getNumTriangles(0), 0.f);
	for (int i = 0; i < 2; ++i)
	{
		auto *skin = static_cast<CDetailedSkin *>(scene.createModel(DetailedSkinId));
		skin->Detail.MinTriangles = 100;
		skin->Detail.MaxTriangles = 1100;
		// The distances are 10, 20 and 40 for the first skin and 20, 40 and 80 for the second, so
		// a sum, an average and a maximum of them would all differ.
		skin->Detail.DistanceFinest = 10.f * float(i + 1);
		skin->Detail.DistanceMiddle = 20.f * float(i + 1);
		skin->Detail.DistanceCoarsest = 40.f * float(i + 1);
		// The curve is compiled from the fields above, so it comes after they are set.
		skin->Detail.compileCurve();
		skeleton->bindSkin(skin);
	}
	// The summed detail is refreshed here, after both skins are bound and before it is read.
	skeleton->updateSkinRenderLists();
	const CLevelDetail &sum = skeleton->getSkinsLevelDetail();
	EXPECT_EQ(sum.MinTriangles, 200u);
	EXPECT_EQ(sum.MaxTriangles, 2200u);
	EXPECT_EQ(sum.DistanceMiddle, 40.f) << "the farthest of the skins";
	EXPECT_EQ(skeleton->getNumTriangles(0), 2200.f);
	// Halfway between 2200 and 200 triangles is (2200 + 200) / 2 = 1200. The last check, at 1000
	// units, lies past the farthest coarsest distance of 80 and stays at the minimum of 200.
	EXPECT_FLOAT_EQ(skeleton->getNumTriangles(40), 1200.f) << "half way at the middle distance";
	EXPECT_EQ(skeleton->getNumTriangles(1000), 200.f);
}
