/*
 * Renders frames and checks what the clip pass lists against what is drawn. Shapes and skins here
 * only count their draws; the fixture's instanceAt and skeletonAt place models before a camera at
 * the origin, and visible searches the list that the last frame's clip pass left. The later tests
 * add skeletons: stuck objects and skins, bones moved by an animation that was written and read
 * back, and the light contribution that a shape uses.
 */
#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/mem_stream.h"

#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

using namespace KV3D;

namespace
{

// A shape that counts the passes it was drawn in.
struct CCountingShape : IShape
{
	std::string getClassName() override { return "CCountingShape"; }
	void serialize(IStream &) override {}
	// One shape serves many instances, so the counts are sums over them and over the frames
	// rendered so far.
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
	// No draw has set it yet while it is negative, so the alpha of 1 in the test must come from
	// renderSkin.
	float LastAlpha = -1;
};

constexpr CClassId CountingSkinId{0x5EC1DE, 0x5EC1DE};

struct ScenePasses : testing::Test
{
	static void SetUpTestSuite()
	{
		CScene::registerModelClasses();
		register3dStreamableClasses();
		// With TransformShapeId as its base, the skin takes that class's observers in each pass it
		// registers nothing for.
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
	// The destructor's body runs before the members are destroyed, so the models go while the
	// driver and the shape still exist.
	~ScenePasses() override { scene.release(); }

	CTransformShape *instanceAt(const CVector &pos)
	{
		CTransformShape *instance = shape->createInstance(scene);
		instance->setPos(pos);
		return instance;
	}
	/// An instance of a skeleton of one bone, "root".
	CSkeletonModel *skeletonAt(const CVector &pos)
	{
		auto *skeletonShape = new CSkeletonShape;
		CBoneBase root;
		root.Name = "root";
		skeletonShape->build({root});
		// The instance's counted Shape pointer now holds the skeleton shape, which nothing here
		// deletes by hand.
		auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));
		skeleton->setPos(pos);
		return skeleton;
	}
	bool visible(CTransform *model) const
	{
		// Holds the result of the last render, so ask only after one.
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
	// The counter is shared by both instances, so 1 means that the hidden one added nothing.
	EXPECT_EQ(shape->Opaque, 1);
}

TEST_F(ScenePasses, AShapeUnderTwoClipFathersIsListedAndDrawnOncePerPass)
{
	CTransformShape *ahead = instanceAt(CVector(0, 10, 0));
	auto *secondFather = static_cast<CTransform *>(scene.createModel(TransformId));
	// Creation already gave the shape one father in the clip graph; this link adds a second, so
	// the pass can meet its observer twice.
	scene.getClipTrav()->link(secondFather, ahead);
	ASSERT_EQ(scene.getClipTrav()->getNumFathers(ahead), 2u);
	scene.render();
	const auto &list = scene.getClipTrav()->_VisibleList;
	EXPECT_EQ(std::count(list.begin(), list.end(), ahead->getClipObs()), 1);
	EXPECT_EQ(shape->Opaque, 1);

	scene.render();
	EXPECT_EQ(shape->Opaque, 2) << "and again in the next pass";
}

TEST_F(ScenePasses, TheMaximumDistanceIsMeasuredFromTheWorldPosition)
{
	shape->setMaxDistance(50);
	auto *farFather = static_cast<CTransform *>(scene.createModel(TransformId));
	farFather->setPos(CVector(0, 100, 0));
	CTransformShape *son = instanceAt(CVector(0, 0, 0));
	// The son stands at (0, 0, 0) in its father's space and (0, 100, 0) in the world. Tested by
	// its own position it would pass the limit of 50.
	scene.getHrcTrav()->link(farFather, son);
	CTransformShape *atLimit = instanceAt(CVector(0, 50, 0));
	scene.render();
	EXPECT_FALSE(visible(son)) << "100 units away through its father, though at its father's origin";
	EXPECT_TRUE(static_cast<CTransformShapeClipObs *>(son->getClipObs())->ClippedByDistance);
	EXPECT_TRUE(visible(atLimit)) << "exactly at the maximum distance";

	// A negative distance lifts the limit, so the son shows at 100 units.
	shape->setMaxDistance(-1);
	scene.render();
	EXPECT_TRUE(visible(son));
}

TEST_F(ScenePasses, ASkeletonInViewDrawsItsSkinsAndAStuckObjectHidesWithTheLodCharacter)
{
	CSkeletonModel *skeleton = skeletonAt(CVector(0, 20, 0));
	auto *skin = static_cast<CCountingSkin *>(scene.createModel(CountingSkinId));
	// Made by class id, not by a shape's createInstance, the skin has no shape until it is given
	// one here.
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
	// The skeleton stands 20 units away, beyond these 5, so the next frame shows it as a LOD
	// character.
	skeleton->setLodCharacterDistance(5);
	scene.render();
	EXPECT_TRUE(skeleton->isDisplayedAsLodCharacter());
	EXPECT_FALSE(visible(hat)) << "a stuck object goes with the skeleton's skins";
	EXPECT_EQ(skin->Draws, 1);
}

TEST_F(ScenePasses, AReadSkeletonPlayedByAReadAnimationPutsItsBonesWhereTheKeysSay)
{
	// root <- arm, the arm one unit along X; written as a shape file and read back.
	CSkeletonShape built;
	CBoneBase root, arm;
	root.Name = "root";
	arm.Name = "arm";
	// An index into the vector handed to build, where the root is 0.
	arm.FatherId = 0;
	arm.DefaultPos.setDefaultValue(CVector(1, 0, 0));
	built.build({root, arm});
	CMemStream out;
	CShapeStream(&built).serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	CShapeStream read;
	read.serialize(in);
	auto *skeletonShape = dynamic_cast<CSkeletonShape *>(read.getShape());
	ASSERT_NE(skeletonShape, nullptr);

	// The root turns from 0 to a half turn about Z over one second; at 0.5 s it is a quarter turn.
	auto *turn = new CTrackKeyFramerLinearQuat;
	turn->addKey({CQuat::Identity}, 0);
	turn->addKey({CQuat(CVector(0, 0, 1), std::numbers::pi_v<float>)}, 1);
	auto *animation = new CAnimation;
	// The track is found by bone name and channel; the empty prefix given to
	// registerToChannelMixer leaves the name as it is.
	animation->addTrack("root.rotquat", turn);
	CMemStream animOut;
	animation->serialize(animOut);
	delete animation;
	CMemStream animIn(true);
	animIn.fill(animOut.getBuffer(), animOut.getLength());
	auto *readAnimation = new CAnimation;
	readAnimation->serialize(animIn);
	CAnimSet set;
	set.addAnimation("turn", readAnimation);

	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));
	skeleton->setPos(CVector(0, 10, 0));
	// No skin or stuck object uses these bones, so both are put in use by hand.
	skeleton->incrementBoneUsage(1, CSkeletonModel::UsageForced);
	skeleton->incrementBoneUsage(0, CSkeletonModel::UsageForced);
	CChanMixer mixer;
	mixer.useAnimationSet(&set);
	skeleton->registerToChannelMixer(&mixer, "");
	mixer.playInSlot(0, 0);
	mixer.setSlotTime(0, 0.5f);
	scene.render();

	// At 0.5 s the quarter turn takes the arm's (1, 0, 0) to (0, 1, 0), and the skeleton's (0, 10,
	// 0) puts it at (0, 11, 0).
	const CVector armPos = skeleton->Bones[1].getWorldMatrix().getPos();
	EXPECT_NEAR(armPos.x, 0, 1e-4);
	EXPECT_NEAR(armPos.y, 11, 1e-4);
	EXPECT_NEAR(armPos.z, 0, 1e-4);
	// The mixer and the set are locals that die before the fixture's scene, so the skeleton that
	// uses them goes first.
	scene.deleteModel(skeleton);
}

TEST_F(ScenePasses, ALightableShapeTakesItsOwnContributionOrItsSkeletonsWithItsShapesInstanceFlag)
{
	struct CLocalShape : CCountingShape
	{
		bool getInstanceFlag() const override { return true; }
	};
	CCountedPtr<IShape> local = new CLocalShape;
	const auto placed = [&](const CVector &pos, bool lightable)
	{
		CTransformShape *model = local->createInstance(scene);
		model->setPos(pos);
		model->setIsLightable(lightable);
		return model;
	};
	CTransformShape *plain = placed(CVector(0, 10, 0), true);
	CTransformShape *dark = placed(CVector(1, 10, 0), false);
	// Set to what the frame must not leave: an unlightable shape has to come out with null and
	// false.
	dark->_LightContribution = &dark->getLightContribution();
	dark->_LightUseLocalAttenuation = true;

	CSkeletonModel *skeleton = skeletonAt(CVector(0, 20, 0));
	CTransformShape *hat = placed(CVector(0, 0, 1), true);
	skeleton->stickObject(hat, 0);

	scene.render();
	ASSERT_EQ(static_cast<CCountingShape *>(local.getPtr())->Opaque, 3) << "all three were drawn";
	EXPECT_EQ(plain->_LightContribution, &plain->getLightContribution());
	EXPECT_TRUE(plain->_LightUseLocalAttenuation);
	EXPECT_EQ(hat->_LightContribution, &skeleton->getLightContribution()) << "lit as its skeleton is";
	EXPECT_TRUE(hat->_LightUseLocalAttenuation);
	EXPECT_EQ(dark->_LightContribution, nullptr);
	EXPECT_FALSE(dark->_LightUseLocalAttenuation);
}
