// Mesh instances played through the channel mixer and the anim-detail pass: their animated materials, morph
// factors, lightmap factors and the self-animation of their shape.
#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_multi_file.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/lightmap_animation.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "platform/windows/clock.h"

#include "mesh_fixtures.h"

#include <gtest/gtest.h>

using namespace KV3D;

namespace KVTEST
{
namespace
{

// The mesh is held through keep, a counted reference, so it outlives its instances; mesh is the
// same object as a plain pointer for the CMesh calls. The destructor body releases the scene
// before the members are destroyed, so the mixer, the animation set and the mesh still exist at
// that point.
struct MeshInstanceAnim : testing::Test
{
	// Runs once, ahead of the fixture's first constructor, which already creates the camera by its
	// class id and so needs the classes registered.
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	MeshInstanceAnim()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		scene.createRootCluster();
		camera = static_cast<CCamera *>(scene.createModel(CameraId));
		camera->setFrustumSize(1, 1, 1, 1000);
		scene.setCam(camera);

		// One lightmapped material, animated as "glow", showing the lightmap "b.c"; one blend-shape channel.
		CMeshBaseBuildData base;
		CMaterial material;
		material.setShaderType(CMaterial::LightMap);
		material.setLighting(true);
		base.Materials = {material};
		// The slot {0, 1} is material 0, lightmap 1, which is why the instance's material shows
		// two lightmaps and the tests look at index 1.
		base.LightmapUses["b.c"] = {CLightmapSlot{0, 1}};
		base.MorphNames = {"smile"};
		base.DefaultMorphFactors = {0.f};
		CMeshBuildData build = gridBuild(1, 1);
		mesh = new CMesh;
		mesh->build(base, build);
		// Tracks for this material are named by the prefix, "glow." and the value, as in
		// "inst.glow.shininess"; the track of the morph channel is the prefix and
		// "smileMorphFactor".
		mesh->setMaterialAnimation(0, "glow");
		keep = mesh;
	}
	~MeshInstanceAnim() override { scene.release(); }

	/// An instance at (0, 10, 0) whose values are bound under "inst." to a mixer playing the animation.
	CMeshBaseInstance *playing(CAnimation *animation)
	{
		// The set gets its animation and the mixer its set before the instance registers, since
		// registration binds tracks by name. The set is empty until now, so this animation has
		// index 0, the one that playInSlot starts in slot 0; a second call in the same test would
		// start the first animation again.
		set.addAnimation("anim", animation);
		auto *instance = static_cast<CMeshBaseInstance *>(mesh->createInstance(scene));
		instance->setPos(CVector(0, 10, 0));
		mixer.useAnimationSet(&set);
		instance->registerToChannelMixer(&mixer, "inst.");
		mixer.playInSlot(0, 0);
		return instance;
	}

	CScene scene;
	CCamera *camera = nullptr;
	CMesh *mesh = nullptr;
	CCountedPtr<IShape> keep;
	CAnimSet set;
	CChanMixer mixer;
};

// After one render the instance holds 42 and 75 from the constant tracks, and the flag for
// animated materials is down again. The shape keeps 10, the shininess of a material on which none
// was set, because the instance works on its own copy.
TEST_F(MeshInstanceAnim, MaterialsAndMorphFactorsFollowTheirChannels)
{
	auto *animation = new CAnimation;
	animation->addTrack("inst.glow.shininess", new CTrackDefaultFloat(42.f));
	animation->addTrack("inst.smileMorphFactor", new CTrackDefaultFloat(75.f));
	CMeshBaseInstance *instance = playing(animation);
	scene.render();

	EXPECT_FLOAT_EQ(instance->Materials[0].getShininess(), 42.f);
	EXPECT_FLOAT_EQ(mesh->getMaterial(0).getShininess(), 10.f) << "the shape's material is the instance's source";
	ASSERT_EQ(instance->getMorphFactors().size(), 1u);
	EXPECT_FLOAT_EQ(instance->getMorphFactors()[0].getFactor(), 75.f);
	EXPECT_FALSE(instance->isTouched(CMeshBaseInstance::AnimatedMaterialBit));
}

TEST_F(MeshInstanceAnim, ASelfAnimatedMeshLoopsItsAnimationOnTheSceneClock)
{
	// Shininess follows the clock over the 2 seconds of the animation, from its begin time b. At t seconds the slot
	// plays b + (t - 2 n), with n = t / 2 laps done.
	const struct
	{
		float begin;
		float at5_5, at6_25, at8;
	} cases[] = {
	    {0.f, 1.5f, 0.25f, 0.f}, // 1.5 s into the third lap, 0.25 s into the fourth, then the start of the fifth
	    {1.f, 2.5f, 1.25f, 1.f}, // the same laps, counted from the begin time
	};
	const auto ramp = [](float begin)
	{
		// A key's value is its own time and the track is linear, so the shininess read back is the
		// animation time that the slot has reached.
		auto *track = new CTrackKeyFramerLinearFloat;
		track->addKey({begin}, begin);
		track->addKey({begin + 2.f}, begin + 2.f);
		auto *animation = new CAnimation;
		animation->addTrack("inst.glow.shininess", track);
		return animation;
	};
	mesh->setSelfAnimated(true);
	CMeshBaseInstance *instance = playing(ramp(cases[0].begin));
	// The second case reuses the instance and its binding: the new animation has the same track
	// name, so putting it into slot 0 is enough.
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		if (i > 0)
			mixer.playInSlot(0, set.addAnimation("anim" + std::to_string(i), ramp(cases[i].begin)));
		// The hold ends with the loop turn, so the second case starts again at 5.5 s after the
		// first ended at 8 s. The times 5.5, 6.25 and 8 are exact in binary and their sums carry
		// no rounding error.
		KVWIN::CClockHold clock(5500000000);
		scene.render();
		EXPECT_DOUBLE_EQ(scene.getCurrentTime(), 5.5);
		EXPECT_FLOAT_EQ(instance->Materials[0].getShininess(), cases[i].at5_5) << cases[i].begin;
		clock.advanceSeconds(0.75);
		scene.render();
		EXPECT_FLOAT_EQ(instance->Materials[0].getShininess(), cases[i].at6_25) << cases[i].begin;
		clock.advanceSeconds(1.75);
		scene.render();
		EXPECT_FLOAT_EQ(instance->Materials[0].getShininess(), cases[i].at8) << cases[i].begin;
	}
}

TEST_F(MeshInstanceAnim, OnlyMeshesWithSeveralLevelsTakePartInLoadBalancing)
{
	const struct
	{
		CClassId id;
		bool balanced;
	} cases[] = {{MeshInstanceId, false}, {MeshMRMInstanceId, true}, {MeshMultiLodInstanceId, true}};
	for (const auto &[id, balanced] : cases)
	{
		auto *model = static_cast<CTransform *>(scene.createModel(id));
		ASSERT_NE(model, nullptr);
		EXPECT_EQ(model->getStateFlag(CTransform::IsLoadBalancable) != 0, balanced) << balanced;
	}
}

TEST_F(MeshInstanceAnim, APlainSkinUsesItsBonesWhileBoundAndNamesThemOnTheSkeleton)
{
	// Root "a" with the children "b" and "c"; the skin names "zz", which the skeleton lacks, and "b".
	CBoneBase a, b, c;
	a.Name = "a";
	b.Name = "b";
	b.FatherId = 0;
	c.Name = "c";
	c.FatherId = 0;
	CCountedPtr<CSkeletonShape> skeletonShape = new CSkeletonShape;
	skeletonShape->build({a, b, c});
	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));

	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build = halfAndHalfSkinBuild("zz", "b");
	CCountedPtr<IShape> skinShape = new CMesh;
	static_cast<CMesh *>(skinShape.getPtr())->build(base, build);
	auto *instance = static_cast<CTransform *>(skinShape->createInstance(scene));
	ASSERT_TRUE(instance->isSkinnable());

	ASSERT_TRUE(skeleton->bindSkin(instance));
	// getStateFlag returns the bit in its place, not 0 or 1, hence the comparison with 0 in the
	// load-balancing test.
	EXPECT_EQ(instance->getStateFlag(CTransform::IsSkinned), 0x2000u);
	ASSERT_NE(instance->getSkinBoneUsage(), nullptr);
	// One entry per bone name of the skin, in the skin's order: "zz" is not found and gives -1,
	// "b" is bone 1 of the skeleton.
	EXPECT_EQ(*instance->getSkinBoneUsage(), (std::vector<sint32>{-1, 1}));
	skeleton->animateBones(0, 1);
	// The skin needs b, and b hangs on its father a, so both are computed and c is left out. After
	// the detach below, no skin asks for a bone and none is computed.
	EXPECT_EQ(
	    (std::vector<bool>{skeleton->isBoneComputed(0), skeleton->isBoneComputed(1), skeleton->isBoneComputed(2)}),
	    (std::vector<bool>{true, true, false}));

	skeleton->detachModel(instance);
	EXPECT_EQ(instance->getStateFlag(CTransform::IsSkinned), 0u);
	skeleton->animateBones(0, 2);
	EXPECT_EQ(
	    (std::vector<bool>{skeleton->isBoneComputed(0), skeleton->isBoneComputed(1), skeleton->isBoneComputed(2)}),
	    (std::vector<bool>{false, false, false}));
}

TEST_F(MeshInstanceAnim, TextureSetsGiveTheInstanceVariantCopiesOfTexturesWithVariants)
{
	CCountedPtr<ITexture> plain = new CTextureFile("plain.tga");
	auto *multi = new CTextureMultiFile(2);
	multi->setVariantName(0, "a.tga");
	multi->setVariantName(1, "b.tga");
	CMeshBaseBuildData base;
	CMaterial material;
	material.setStageTexture(0, plain);
	material.setStageTexture(1, multi);
	base.Materials = {material};
	CMeshBuildData build = gridBuild(1, 1);
	CCountedPtr<IShape> shape = new CMesh;
	static_cast<CMesh *>(shape.getPtr())->build(base, build);

	auto *instance = static_cast<CMeshBaseInstance *>(shape->createInstance(scene));
	// Looks the texture up anew at each call, since selecting a set replaces it. A null pointer or
	// a texture of another class fails the cast and gives the text, so the comparison fails
	// without a crash.
	const auto variant = [&]
	{
		const auto *file = dynamic_cast<const CTextureFile *>(instance->Materials[0].getStageTexture(1));
		return file ? file->getFileName() : std::string("not a file texture");
	};
	// Set up with set 0; a stage without variants keeps the shape's own texture.
	EXPECT_EQ(variant(), "a.tga");
	const struct
	{
		uint index;
		const char *name;
	} cases[] = {{1, "b.tga"}, {5, "a.tga"}, {0, "a.tga"}};
	// Index 5 is past the two variants and falls back to variant 0. It follows index 1, so "a.tga"
	// cannot be a leftover from the selection before.
	for (const auto &[index, name] : cases)
	{
		instance->selectTextureSet(index);
		EXPECT_EQ(variant(), name) << index;
		EXPECT_EQ(instance->Materials[0].getStageTexture(0), plain.getPtr()) << index;
	}
	// The shape still holds the multi-file texture itself; the variants went into the instance's
	// own material.
	EXPECT_EQ(static_cast<CMesh *>(shape.getPtr())->getMaterial(0).getStageTexture(1), multi);
}

TEST_F(MeshInstanceAnim, AnAnimatedLightmapSetsTheLightmapNamedAfterItsFirstDot)
{
	auto *instance = static_cast<CMeshBaseInstance *>(mesh->createInstance(scene));
	instance->setPos(CVector(0, 10, 0));
	// The name is matched by what follows its first dot: "a.b.c" gives "b.c", the mesh's lightmap,
	// and "x.c" gives "c", which the mesh does not have.
	CLightmapAnimation other{"x.c", CRGBA(1, 2, 3, 255)};
	CLightmapAnimation lamp{"a.b.c", CRGBA(10, 20, 30, 255)};
	instance->bindAnimatedLightmap(&other);
	instance->bindAnimatedLightmap(&lamp);
	scene.render();

	ASSERT_EQ(instance->Materials[0].getLightMaps().size(), 2u);
	EXPECT_EQ(instance->Materials[0].getLightMaps()[1].Factor, CRGBA(10, 20, 30, 255));

	// The instance reads the factor from the bound animation when the scene renders, so the change
	// arrives without a new bind.
	lamp.Factor = CRGBA(40, 50, 60, 255);
	scene.render();
	EXPECT_EQ(instance->Materials[0].getLightMaps()[1].Factor, CRGBA(40, 50, 60, 255));
}

TEST_F(MeshInstanceAnim, NewInstancesFollowTheSceneLightmapAnimationsAndItsAutomaticAnimation)
{
	CShapeStore store;
	store.add("props/lamp.shape", mesh);
	scene.setShapeStore(&store);
	// By the same matching, "a.b.c" and "g.b.c" both reach "b.c", and the instance has to list
	// them in the order they were added, without "x.c".
	CLightmapAnimation *first = scene.addLightmapAnimation("a.b.c");
	scene.addLightmapAnimation("x.c");
	CLightmapAnimation *second = scene.addLightmapAnimation("g.b.c");

	// The automatic set holds an animation under the shape's file name; its track names carry no prefix.
	auto *automatic = new CAnimSet;
	auto *other = new CAnimation;
	other->addTrack("glow.shininess", new CTrackDefaultFloat(7.f));
	// A decoy under the directory name: the lookup has to drop both "props/" and ".shape" to find
	// "lamp", or the shininess would not be 42.
	automatic->addAnimation("props", other);
	auto *animation = new CAnimation;
	animation->addTrack("glow.shininess", new CTrackDefaultFloat(42.f));
	automatic->addAnimation("lamp", animation);
	scene.setAutomaticAnimationSet(automatic);

	// A mesh that is not self-animated gets no mixer.
	auto *plain = dynamic_cast<CMeshBaseInstance *>(scene.createInstance("props/lamp.shape"));
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->getAnimatedLightmaps(), (std::vector<CLightmapAnimation *>{first, second}));
	EXPECT_EQ(plain->getChannelMixer(), nullptr);

	mesh->setSelfAnimated(true);
	auto *animated = dynamic_cast<CMeshBaseInstance *>(scene.createInstance("props/lamp.shape"));
	ASSERT_NE(animated, nullptr);
	animated->setPos(CVector(0, 10, 0));
	ASSERT_NE(animated->getChannelMixer(), nullptr);
	EXPECT_EQ(animated->getChannelMixer()->getSlotAnimation(0), animation);
	scene.render();
	EXPECT_FLOAT_EQ(animated->Materials[0].getShininess(), 42.f);

	// An animation added later binds only the instances made after it; without a matching name there is no mixer.
	CLightmapAnimation *late = scene.addLightmapAnimation("h.b.c");
	EXPECT_EQ(animated->getAnimatedLightmaps().size(), 2u);
	// The mesh is still self-animated, but without a set there is no animation to play, hence no
	// mixer for the next instance.
	scene.setAutomaticAnimationSet(nullptr);
	auto *unanimated = dynamic_cast<CMeshBaseInstance *>(scene.createInstance("props/lamp.shape"));
	ASSERT_NE(unanimated, nullptr);
	EXPECT_EQ(unanimated->getAnimatedLightmaps(), (std::vector<CLightmapAnimation *>{first, second, late}));
	EXPECT_EQ(unanimated->getChannelMixer(), nullptr);
	// The store is a local and goes before the fixture does, so the scene is released while the
	// store still exists. The fixture's destructor then calls release a second time.
	scene.release();
}

} // namespace
} // namespace KVTEST
