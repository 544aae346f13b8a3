/*
 * Exercises transforms, shape instances and cameras as models created through a scene, without
 * running any traversal. The tests take the place of the passes: they set a value, touch its bit
 * where needed, call update and look at the touch bits, matrix or frustum that result. Mixer tests
 * go one step further back and let animation tracks write the values. For a camera, a changed
 * value needs two touches, its own bit and CameraOwnerBit, before update acts on it.
 */
#include "kiv/3d/scene/transform.h"

#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/aabbox.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KV3D;

namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

// Compares by component with a small tolerance, since rotated axes come out of float roots and
// quaternions and are rarely exact.
void expectNear(const CVector &got, const CVector &want)
{
	EXPECT_NEAR(got.x, want.x, 1e-5f);
	EXPECT_NEAR(got.y, want.y, 1e-5f);
	EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// A shape that says when it dies.
struct CBoxShape : IShape
{
	explicit CBoxShape(bool *deleted = nullptr) : Deleted(deleted) {}
	~CBoxShape() override
	{
		// The flag is optional; a shape made without one dies silently.
		if (Deleted)
			*Deleted = true;
	}
	std::string getClassName() override { return "CBoxShape"; }
	void serialize(IStream &) override {}
	void render(IDriver *, CTransformShape *, bool) override {}
	void flushTextures(IDriver &) override {}
	void getAABBox(CAxisBox &box) const override { box = CAxisBox(CVector(1, 2, 3), CVector(4, 5, 6)); }
	// Falls with distance so that a test can tell whether the distance was passed on: 1000 at 0,
	// 100 at 9.
	float getNumTriangles(float distance) override { return 1000 / (1 + distance); }
	// Points at a variable of the test, which must outlive the shape.
	bool *Deleted;
};

struct Transform : testing::Test
{
	// Model classes have to be registered before the scene can create them by id, and once per
	// suite is enough.
	static void SetUpTestSuite()
	{
		CTransform::registerBasic();
		CTransformShape::registerBasic();
		CCamera::registerBasic();
	}

	template <class T>
	T *create(const CClassId &id)
	{
		// A model of another type yields null rather than a wrongly typed pointer.
		return dynamic_cast<T *>(scene.createModel(id));
	}

	// As a fixture member the scene outlives the mixers and animation sets that are local to a
	// test, so models are still there when those are destroyed.
	CScene scene;
};

} // namespace

TEST_F(Transform, StartsInheritingVisibilityAndTouchesOnlyOnAChange)
{
	auto *model = create<CTransform>(TransformId);
	ASSERT_NE(model, nullptr);
	EXPECT_EQ(model->getVisibility(), IBaseHrcObs::Herit);
	EXPECT_EQ(model->TouchObs.size(), 2u);
	EXPECT_EQ(model->getStateFlag(0xFFFFFFFF), CTransform::IsOpaque | CTransform::IsUserLightable);

	model->hide();
	EXPECT_EQ(model->getVisibility(), IBaseHrcObs::Hide);
	EXPECT_TRUE(model->TouchObs.get(0));
	EXPECT_TRUE(model->TouchObs.get(1));

	// Clearing the bits first makes the repeated hide() visible: a state that is already set must
	// not touch anything.
	model->cleanTouch();
	model->hide();
	EXPECT_FALSE(model->TouchObs.get(0)) << "already hidden";
	model->show();
	EXPECT_EQ(model->getVisibility(), IBaseHrcObs::Show);
	EXPECT_TRUE(model->TouchObs.get(1));
}

TEST_F(Transform, IsFinallyLightableWhenAskedSinceItsConditionHolds)
{
	auto *model = create<CTransform>(TransformId);
	model->setIsLightable(true);
	EXPECT_EQ(model->getStateFlag(CTransform::IsFinalLightable), CTransform::IsFinalLightable);
	model->setIsLightable(false);
	EXPECT_EQ(model->getStateFlag(CTransform::IsFinalLightable | CTransform::IsLightable), 0u);
}

TEST_F(Transform, UpdateTakesANewLocalMatrixIn)
{
	auto *model = create<CTransform>(TransformId);
	// Starts from clear bits, so a bit found set later was caused by what follows.
	model->cleanTouch();
	model->update();
	EXPECT_FALSE(model->TouchObs.get(0)) << "nothing moved";

	model->setPos(CVector(1, 2, 3));
	model->update();
	EXPECT_TRUE(model->TouchObs.get(0));
	EXPECT_TRUE(model->TouchObs.get(1));
	expectNear(model->getMatrix().getPos(), CVector(1, 2, 3));

	// A matrix set directly is taken in by its date.
	model->cleanTouch();
	// Changing the mode gets an update and a clean of its own; otherwise the final check could
	// pass because of the mode change and not the new matrix.
	model->setTransformMode(ITransformable::DirectMatrix);
	model->update();
	model->cleanTouch();
	CMatrix m;
	m.setTranslation(CVector(7, 0, 0));
	model->setMatrix(m);
	model->update();
	EXPECT_TRUE(model->TouchObs.get(1));
}

TEST_F(Transform, HasDefaultTracksForItsFiveValuesOnly)
{
	auto *model = create<CTransform>(TransformId);
	auto *scale = dynamic_cast<CTrackDefaultVector *>(model->getDefaultTrack(ITransformable::ScaleValue));
	ASSERT_NE(scale, nullptr);
	EXPECT_EQ(scale->getDefaultValue(), CVector(1, 1, 1));
	auto *rot = dynamic_cast<CTrackDefaultQuat *>(model->getDefaultTrack(ITransformable::RotQuatValue));
	ASSERT_NE(rot, nullptr);
	EXPECT_EQ(rot->getDefaultValue(), CQuat(0, 0, 0, 1));

	// An id without a default track gives null and also raises one assertion, which the next line
	// accounts for.
	EXPECT_EQ(model->getDefaultTrack(6), nullptr);
	KVTEST::expectAssertions(1);
}

TEST_F(Transform, DeletesAReplacedMixerOnlyWhenItOwnedIt)
{
	// Declared before the stack mixers, so it is destroyed after them and they never refer to a
	// dead set.
	CAnimSet set;
	auto *animation = new CAnimation;
	// The track's name ties it to the value it drives, here the model's position.
	animation->addTrack("pos", new CTrackDefaultVector(CVector(5, 0, 0)));
	set.addAnimation("walk", animation);

	auto *model = create<CTransform>(TransformId);
	auto *owned = new CChanMixer;
	owned->useAnimationSet(&set);
	// Watches the mixer without keeping it alive, and reads null once it has been deleted.
	CWeakRefPtr<CChanMixer> ownedRef = owned;
	model->registerToChannelMixer(owned, "");
	EXPECT_EQ(model->getStateFlag(CTransform::IsAnimDetailable), CTransform::IsAnimDetailable);
	// Ownership belongs to this mixer only. Registering the next one deletes it and leaves the
	// model owning nothing.
	model->setChannelMixerOwnerShip(true);

	CChanMixer shared;
	shared.useAnimationSet(&set);
	model->registerToChannelMixer(&shared, "");
	EXPECT_EQ(ownedRef.get(), nullptr) << "the owned mixer is gone";
	EXPECT_EQ(model->getChannelMixer(), &shared);

	// The mixer drives the model's position.
	shared.playInSlot(0, 0);
	shared.eval(false, 0);
	EXPECT_EQ(model->getPos(), CVector(5, 0, 0));

	CChanMixer other;
	other.useAnimationSet(&set);
	// The mixer being replaced lives on the stack, so it must not be deleted; ownership left over
	// from the first mixer would do just that.
	model->registerToChannelMixer(&other, "");
	EXPECT_EQ(shared.getAnimationSet(), &set) << "a mixer it did not own lives on";
	EXPECT_EQ(model->getStateFlag(CTransform::IsAnimDetailableOwnsChanMixer), 0u);
}

TEST_F(Transform, ShapeInstanceShowsItsShapeAndHoldsItAlive)
{
	auto *empty = create<CTransformShape>(TransformShapeId);
	// The nines show that an instance without a shape writes an empty box instead of leaving the
	// argument untouched.
	CAxisBox box(CVector(9, 9, 9), CVector(9, 9, 9));
	empty->getAABBox(box);
	EXPECT_EQ(box.Center, CVector(0, 0, 0));
	EXPECT_EQ(box.HalfSize, CVector(0, 0, 0));
	EXPECT_EQ(empty->getNumTriangles(0), 0.f);
	EXPECT_EQ(empty->getStateFlag(CTransform::IsRenderable | CTransform::IsLoadBalancable),
	          CTransform::IsRenderable | CTransform::IsLoadBalancable);

	bool deleted = false;
	auto *shape = new CBoxShape(&deleted);
	CTransformShape *instance = shape->createInstance(scene);
	ASSERT_NE(instance, nullptr);
	EXPECT_EQ(instance->Shape.getPtr(), shape);
	instance->getAABBox(box);
	EXPECT_EQ(box.Center, CVector(1, 2, 3));
	// The distance reaches the shape: 1000 / (1 + 9) is 100.
	EXPECT_EQ(instance->getNumTriangles(9), 100.f);

	// Drops the last reference, so neither instance nor shape may be used after this.
	scene.deleteModel(instance);
	EXPECT_TRUE(deleted) << "the model held the only reference";
}

TEST_F(Transform, CameraFrustumFromAFieldOfView)
{
	auto *camera = create<CCamera>(CameraId);
	ASSERT_NE(camera, nullptr);
	const CViewFrustum &fresh = camera->getFrustum();
	EXPECT_EQ(fresh.Left, -0.5f);
	EXPECT_EQ(fresh.Right, 0.5f);
	EXPECT_EQ(fresh.Bottom, -0.5f);
	EXPECT_EQ(fresh.Top, 0.5f);
	EXPECT_EQ(fresh.Near, 0.01f);
	EXPECT_EQ(fresh.Far, 1.f);
	EXPECT_TRUE(fresh.Perspective);

	// The angle is the horizontal one. Half the width is near * tan(45 degrees) = 1, and half the
	// height is that divided by the ratio, 1 / (4/3) = 0.75.
	camera->setFieldOfView(Pi / 2, 4.f / 3.f, 1, 100);
	const CViewFrustum &f = camera->getFrustum();
	EXPECT_NEAR(f.Left, -1, 1e-6);
	EXPECT_NEAR(f.Right, 1, 1e-6);
	EXPECT_NEAR(f.Bottom, -0.75, 1e-6);
	EXPECT_NEAR(f.Top, 0.75, 1e-6);
	EXPECT_EQ(f.Near, 1.f);
	EXPECT_EQ(f.Far, 100.f);

	// Width and height are full sizes split evenly about the axis: 4 gives -2 to 2, and 2 gives -1
	// to 1.
	camera->setFrustumSize(4, 2, 0.5f, 10, false);
	EXPECT_EQ(camera->getFrustum().Left, -2.f);
	EXPECT_EQ(camera->getFrustum().Top, 1.f);
	EXPECT_FALSE(camera->getFrustum().Perspective);
}

TEST_F(Transform, CameraTargetDrivesItsOrientationOnlyWhenAsked)
{
	auto *camera = create<CCamera>(CameraId);
	camera->Target.Value = CVector(1, 0, 0);
	camera->touch(CCamera::TargetValue);
	camera->touch(CCamera::CameraOwnerBit);
	camera->update();
	// With target animation off the rotation stays at identity, yet update still clears both bits.
	EXPECT_EQ(camera->getRotQuat(), CQuat(0, 0, 0, 1));
	EXPECT_FALSE(camera->isTouched(CCamera::TargetValue));
	EXPECT_FALSE(camera->isTouched(CCamera::CameraOwnerBit));

	// J looks at the target; I is found from J and the world's up, so it stays level; K = I x J.
	camera->enableTargetAnimation(true);
	const float r2 = std::sqrt(0.5f), r3 = std::sqrt(1.f / 3), r6 = std::sqrt(1.f / 6);
	const struct
	{
		CVector target, i, j, k;
	} aims[] = {
	    {{1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
	    {{0, 2, 2}, {1, 0, 0}, {0, r2, r2}, {0, -r2, r2}},
	    {{1, 1, 1}, {r2, -r2, 0}, {r3, r3, r3}, {-r6, -r6, 2 * r6}},
	};
	for (const auto &aim : aims)
	{
		camera->Target.Value = aim.target;
		camera->touch(CCamera::TargetValue);
		camera->touch(CCamera::CameraOwnerBit);
		camera->update();
		// update() only sets the rotation; this call brings it into the matrix that is checked
		// next.
		camera->updateMatrix();
		expectNear(camera->getMatrix().getAxisI(), aim.i);
		expectNear(camera->getMatrix().getAxisJ(), aim.j);
		expectNear(camera->getMatrix().getAxisK(), aim.k);
	}

	// The field of view drives the frustum with the stored aspect ratio.
	camera->enableFovAnimation(true, 2.f);
	// Sets the near and far planes that the field of view will keep. With near 1, an angle of 90
	// degrees gives a half width of 1, and the ratio 2 a half height of 0.5.
	camera->setFrustumSize(1, 1, 1, 50);
	camera->Fov.Value = Pi / 2;
	camera->touch(CCamera::FovValue);
	camera->touch(CCamera::CameraOwnerBit);
	camera->update();
	EXPECT_NEAR(camera->getFrustum().Right, 1, 1e-6);
	EXPECT_NEAR(camera->getFrustum().Top, 0.5, 1e-6);
	EXPECT_EQ(camera->getFrustum().Far, 50.f);
}

TEST_F(Transform, CameraValuesFollowTheTransformableOnesUnderTheirOwnOwnerBit)
{
	auto *camera = create<CCamera>(CameraId);
	EXPECT_EQ(camera->getNumTouchBits(), 10u);
	const struct
	{
		uint32 id;
		const char *name;
		float defaultValue;
	} floats[] = {{CCamera::FovValue, "fov", 1.5707964f}, {CCamera::RollValue, "roll", 0.f}};
	for (const auto &[id, name, defaultValue] : floats)
	{
		EXPECT_EQ(camera->getValueName(id), name);
		// Differs from both defaults, so a track that writes nothing is noticed.
		float value = -1;
		EXPECT_TRUE(camera->getDefaultTrack(id)->interpolate(0, value)) << name;
		EXPECT_EQ(value, defaultValue) << name;
	}
	EXPECT_EQ(camera->Fov.Value, 1.5707964f);
	EXPECT_EQ(camera->getValueName(CCamera::TargetValue), "target");
	CVector target(9, 9, 9);
	EXPECT_TRUE(camera->getDefaultTrack(CCamera::TargetValue)->interpolate(0, target));
	EXPECT_EQ(target, CVector(0, 0, 0));
	// The very member is handed out, not a copy.
	EXPECT_EQ(camera->getValue(CCamera::TargetValue), &camera->Target);
	EXPECT_EQ(camera->getValueName(ITransformable::PosValue), "pos");

	// Played by a mixer, "fov" is a global channel that touches bits 7 and 6.
	CAnimSet set;
	auto *animation = new CAnimation;
	animation->addTrack("cam.fov", new CTrackDefaultFloat(1.f));
	animation->addTrack("cam.pos", new CTrackDefaultVector(CVector(1, 2, 3)));
	set.addAnimation("a", animation);
	CChanMixer mixer;
	mixer.useAnimationSet(&set);
	camera->registerToChannelMixer(&mixer, "cam.");
	// Only values with a track under the prefix get a channel: fov and pos do, roll and target do
	// not.
	EXPECT_EQ(mixer.getNumChannels(), 2u);
	camera->update();
	// Clears all ten bits, so the bits checked below can only have been set by the mixer.
	for (uint32 bit = 0; bit < 10; ++bit)
		camera->clearFlag(bit);
	mixer.playInSlot(0, 0);
	// A detail evaluation passes over global channels, so fov keeps its value and touches nothing;
	// the evaluation with false below is the one that writes it.
	mixer.eval(true, 1);
	EXPECT_EQ(camera->Fov.Value, 1.5707964f) << "not a detail channel";
	EXPECT_FALSE(camera->isTouched(CCamera::CameraOwnerBit));
	mixer.eval(false, 0);
	EXPECT_EQ(camera->Fov.Value, 1.f);
	EXPECT_TRUE(camera->isTouched(CCamera::FovValue));
	EXPECT_TRUE(camera->isTouched(CCamera::CameraOwnerBit));
	EXPECT_EQ(camera->getPos(), CVector(1, 2, 3));
}

TEST_F(Transform, CameraRollTurnsTheTargetFrameAboutItsOwnY)
{
	// Target (1, 1, 0) turns the frame by -45 degrees about z: (0, 0, -sin 22.5, cos 22.5). Rolling by 90 degrees
	// about y on the right: (s r, c r, -s r, c r) with s = sin 22.5, c = cos 22.5, r = sqrt(1/2).
	auto *camera = create<CCamera>(CameraId);
	camera->enableTargetAnimation(true);
	camera->Target.Value = CVector(1, 1, 0);
	camera->Roll.Value = Pi / 2;
	// Only the roll is touched by hand, yet the expected rotation holds the target's turn as well,
	// because the two are combined into one orientation.
	camera->touch(CCamera::RollValue);
	camera->touch(CCamera::CameraOwnerBit);
	camera->update();
	const CQuat q = camera->getRotQuat();
	// With s = 0.382683, c = 0.923880 and r = 0.707107, s r is 0.270598 and c r is 0.653281.
	EXPECT_NEAR(q.x, 0.270598f, 1e-5f);
	EXPECT_NEAR(q.y, 0.653281f, 1e-5f);
	EXPECT_NEAR(q.z, -0.270598f, 1e-5f);
	EXPECT_NEAR(q.w, 0.653281f, 1e-5f);
	EXPECT_TRUE(camera->isTouched(ITransformable::RotQuatValue)) << "the new rotation waits for the next update";
	EXPECT_FALSE(camera->isTouched(CCamera::RollValue));
}
