#include "kiv/3d/particle/particle_system_model.h"

#include "kiv/3d/particle/particle_system_manager.h"
#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/scene.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// A scene whose camera sits at the origin and looks along +y, and a shape made from a system built in code: one
/// located holding one element at its origin and a recorder that draws it.
struct ParticleScene : testing::Test
{
	static void SetUpTestSuite()
	{
		CScene::registerModelClasses();
		registerTestParticleClasses();
	}

	ParticleScene()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		scene.createRootCluster();
		scene.setDriver(&driver);
		camera = static_cast<CCamera *>(scene.createModel(CameraId));
		camera->setFrustumSize(1, 1, 1, 1000);
		scene.setCam(camera);
		shape = new CParticleSystemShape;
		keep = shape;
		setSystem([](CParticleSystem &) {});
	}
	~ParticleScene() override { scene.release(); }

	/// The shape's image becomes the system built here, after the change asked.
	template <class TChange>
	void setSystem(TChange &&change, bool withElement = true)
	{
		CSystemFixture f(4);
		if (withElement)
			f.fill(1);
		change(*f.System);
		shape->buildFromSystem(*f.System);
	}

	CParticleSystemModel *instanceAt(const CVector &pos)
	{
		auto *model = static_cast<CParticleSystemModel *>(shape->createInstance(scene));
		model->setPos(pos);
		model->setUseSceneTime(false);
		model->setStepTime(0.1f);
		return model;
	}
	static CRecorderParticle *recorderOf(CParticleSystemModel *model)
	{
		auto *located = static_cast<CPSLocated *>(model->getPS()->getProcess(0));
		return static_cast<CRecorderParticle *>(located->getBoundObject(0));
	}

	KVTEST::CRecordingDriver driver;
	CScene scene;
	CCamera *camera = nullptr;
	CParticleSystemShape *shape = nullptr;
	CCountedPtr<IShape> keep;
};

} // namespace

TEST_F(ParticleScene, AModelInFrontBuildsAnimatesAndDrawsItsSystem)
{
	CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_TRUE(model->isInsideFrustum());
	EXPECT_EQ(scene.getParticleSystemManager().getNumModels(), 1u);
	EXPECT_FLOAT_EQ(model->getPS()->systemTime(), 0.1f);
	EXPECT_EQ(model->getPS()->getSysMat().getPos(), CVector(0, 10, 0));
	// The recorder draws in the blend pass only.
	EXPECT_EQ(recorderOf(model)->Draws, (std::vector<bool>{false}));
	scene.render();
	EXPECT_FLOAT_EQ(model->getPS()->systemTime(), 0.2f);

	// A trigger turned off drops the system; turned on again the effect starts over from the image.
	model->getValue(CParticleSystemModel::PSTrigger);
	static_cast<CAnimatedValueNotBlendable<bool> *>(model->getValue(CParticleSystemModel::PSTrigger))->Value = false;
	scene.render();
	EXPECT_EQ(model->getPS(), nullptr);
	EXPECT_EQ(scene.getParticleSystemManager().getNumModels(), 0u);
	static_cast<CAnimatedValueNotBlendable<bool> *>(model->getValue(CParticleSystemModel::PSTrigger))->Value = true;
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_FLOAT_EQ(model->getPS()->systemTime(), 0.1f);
}

TEST_F(ParticleScene, ToolMarksMakeTheEffectOpaqueAndFollowEachRenderPass)
{
	// The recorder draws in the blend pass only, so the model is transparent: one render step a frame. With the
	// tool marks it counts as opaque too, and each of the two render steps is followed by the tool pass, whose
	// icon is one line draw for the one element.
	const struct
	{
		bool Marks;
		uint64 RenderSteps;
		size_t LineDraws;
	} cases[] = {{false, 1, 0}, {true, 2, 2}};
	// The element at the system's origin, so that the effect is seen where its model is.
	setSystem([](CParticleSystem &ps) { ps.getProcess(0)->setSystemBasis(true); });
	for (const auto &c : cases)
	{
		CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
		model->enableToolMarks(c.Marks);
		scene.render();
		ASSERT_NE(model->getPS(), nullptr);
		const uint64 before = model->getPS()->getRenderCount();
		driver.clearRecords();
		scene.render();
		EXPECT_EQ(model->getPS()->getRenderCount() - before, c.RenderSteps) << c.Marks;
		EXPECT_EQ(std::count_if(driver.Draws.begin(), driver.Draws.end(),
		                        [](const CRecordingDriver::CDraw &d) { return !d.Lines.empty(); }),
		          std::ptrdiff_t(c.LineDraws))
		    << c.Marks;
		scene.deleteModel(model);
	}
}

TEST_F(ParticleScene, AParentedEffectIsCulledWhereItIs)
{
	// The father puts the effect 20 units in front of the camera; its own matrix alone would leave it at the
	// camera, behind the near plane. The elements are in the system's basis, at its origin.
	setSystem([](CParticleSystem &ps) { ps.getProcess(0)->setSystemBasis(true); });
	auto *father = static_cast<CTransform *>(scene.createModel(TransformId));
	father->setPos(CVector(0, 20, 0));
	CParticleSystemModel *model = instanceAt(CVector::Null);
	scene.getHrcTrav()->link(father, model);
	scene.render();
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_TRUE(model->isInsideFrustum());

	// Behind the camera it is still animated, but not inside the frustum.
	father->setPos(CVector(0, -20, 0));
	scene.render();
	scene.render();
	EXPECT_FALSE(model->isInsideFrustum());
	EXPECT_NE(model->getPS(), nullptr);
}

TEST_F(ParticleScene, AHiddenEffectIsNeitherBuiltNorAnimatedNorDrawn)
{
	CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
	model->hide();
	scene.render();
	EXPECT_EQ(model->getPS(), nullptr);
	EXPECT_FALSE(model->isInsideFrustum());

	model->show();
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_EQ(recorderOf(model)->Draws.size(), 1u);

	// Hidden again, the system it has stays as it was: no step, no draw.
	model->hide();
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_FLOAT_EQ(model->getPS()->systemTime(), 0.1f);
	EXPECT_EQ(recorderOf(model)->Draws.size(), 1u);
	EXPECT_FALSE(model->isInsideFrustum());
}

TEST_F(ParticleScene, ASystemBuiltAgainFromAnotherImageTakesItsOwnOpacity)
{
	CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_NE(model->getStateFlag(CTransform::IsTransparent), 0u);
	EXPECT_EQ(model->getStateFlag(CTransform::IsOpaque), 0u);

	auto *trigger = static_cast<CAnimatedValueNotBlendable<bool> *>(model->getValue(CParticleSystemModel::PSTrigger));
	trigger->Value = false;
	scene.render();
	ASSERT_EQ(model->getPS(), nullptr);
	// The new image holds a located and nothing that draws.
	CParticleSystem empty;
	empty.attach(new CPSLocated);
	shape->buildFromSystem(empty);
	trigger->Value = true;
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_EQ(model->getStateFlag(CTransform::IsTransparent), 0u);
	EXPECT_EQ(model->getStateFlag(CTransform::IsOpaque), 0u);
}

TEST_F(ParticleScene, AnEffectWithoutParticlesDiesAfterItsTestDelay)
{
	setSystem(
	    [](CParticleSystem &ps)
	    {
		    ps.setEndCondition(CParticleSystem::EndWhenNoParticles);
		    ps.setEndTestDelay(0.2f);
	    },
	    false);
	struct CWatcher : IPSModelObserver
	{
		void invalidPS(CParticleSystemModel *) override { ++Calls; }
		int Calls = 0;
	} watcher;
	CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
	model->addObserver(&watcher);
	for (int frame = 0; frame < 3; ++frame)
		scene.render();
	// Dates 0.1, 0.2 and 0.3: the test runs on the clip of the next frame, once the date is past 0.2.
	EXPECT_NE(model->getPS(), nullptr);
	scene.render();
	EXPECT_EQ(model->getPS(), nullptr);
	EXPECT_TRUE(model->isInvalid());
	EXPECT_EQ(watcher.Calls, 1);
	scene.render();
	EXPECT_EQ(model->getPS(), nullptr);
}

TEST_F(ParticleScene, WhatAnEffectOutOfSightDoesDependsOnItsModeAndItsShape)
{
	struct CWatcher : IPSModelObserver
	{
		void invalidPS(CParticleSystemModel *) override { ++Calls; }
		int Calls = 0;
	};
	const struct
	{
		CParticleSystem::TPSAnimationMode Mode;
		bool Release, Destroy, Editing;
		bool KeepsSystem, Invalid;
		float Date; // after one frame in front and two behind the camera
	} cases[] = {
	    {CParticleSystem::AnimateInFrustum, false, false, false, true, false, 0.1f},     // kept, not animated
	    {CParticleSystem::AnimateWhenTraversed, false, false, false, true, false, 0.3f}, // animated all along
	    {CParticleSystem::AnimateWhenTraversed, true, false, false, false, false, 0.f},  // released
	    {CParticleSystem::AnimateWhenTraversed, true, true, false, false, true, 0.f},    // the model dies
	    {CParticleSystem::AnimateWhenTraversed, false, false, true, true, false, 0.1f},  // edited: left alone
	};
	for (const auto &c : cases)
	{
		const int row = int(&c - cases);
		// The element sits at the system's origin, so that the effect's box is where its model is.
		setSystem(
		    [&](CParticleSystem &ps)
		    {
			    ps.setAnimationMode(c.Mode);
			    ps.getProcess(0)->setSystemBasis(true);
		    });
		shape->setReleaseSwitches(c.Release, c.Destroy);
		CWatcher watcher;
		CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
		model->addObserver(&watcher);
		model->setEditingMode(c.Editing);
		scene.render();
		ASSERT_NE(model->getPS(), nullptr) << row;
		model->setPos(CVector(0, -10, 0));
		scene.render();
		scene.render();
		EXPECT_EQ(model->getPS() != nullptr, c.KeepsSystem) << row;
		EXPECT_EQ(model->isInvalid(), c.Invalid) << row;
		EXPECT_EQ(watcher.Calls, c.Invalid ? 1 : 0) << row;
		if (model->getPS())
		{
			EXPECT_FLOAT_EQ(model->getPS()->systemTime(), c.Date) << row;
		}
		// Back in front, a released effect starts over; a dead one stays dead.
		model->setPos(CVector(0, 10, 0));
		scene.render();
		EXPECT_EQ(model->getPS() == nullptr, c.Invalid) << row;
		if (c.Release && !c.Invalid && !c.Editing)
		{
			EXPECT_FLOAT_EQ(model->getPS()->systemTime(), 0.1f) << row;
		}
		model->removeObserver(&watcher);
		scene.deleteModel(model);
	}

	// Out of range before it ever had a system, a model of a shape that destroys dies without telling anyone.
	shape->setMaxInstanceDist(50.f);
	shape->setReleaseSwitches(false, true);
	CWatcher watcher;
	CParticleSystemModel *far = instanceAt(CVector(0, 80, 0));
	far->addObserver(&watcher);
	scene.render();
	EXPECT_TRUE(far->isInvalid());
	EXPECT_EQ(watcher.Calls, 0);
	far->setPos(CVector(0, 10, 0));
	scene.render();
	EXPECT_EQ(far->getPS(), nullptr);
	far->removeObserver(&watcher);
}

TEST_F(ParticleScene, TheSceneReleasesSystemsOutOfRange)
{
	shape->setMaxInstanceDist(50.f);
	shape->setReleaseSwitches(false, true);
	CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	model->setPos(CVector(0, 80, 0));
	scene.render();
	EXPECT_EQ(model->getPS(), nullptr);
	EXPECT_TRUE(model->isInvalid());
	EXPECT_EQ(scene.getParticleSystemManager().getNumModels(), 0u);
}

TEST_F(ParticleScene, ModelsOfASharedShapeShareOneSystem)
{
	shape->setShared(true);
	setSystem([](CParticleSystem &ps) { ps.setShared(true); });
	CParticleSystemModel *a = instanceAt(CVector(0, 10, 0));
	CParticleSystemModel *b = instanceAt(CVector(5, 10, 0));
	scene.render();
	ASSERT_NE(a->getPS(), nullptr);
	EXPECT_EQ(a->getPS(), b->getPS());
	// Animated once per frame however many models show it.
	EXPECT_FLOAT_EQ(a->getPS()->systemTime(), 0.1f);
	a->releaseSystem();
	b->releaseSystem();
	CCountedPtr<CParticleSystem> fresh = shape->createSystemInstance(&scene);
	EXPECT_FLOAT_EQ(fresh->systemTime(), 0.f);
}

TEST_F(ParticleScene, APermanentlyAnimatedEffectMovesOnOutOfSightOnceAFrame)
{
	setSystem([](CParticleSystem &ps) { ps.setAnimationMode(CParticleSystem::AnimatePermanently); });
	CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_EQ(scene.getParticleSystemManager().getPermanentModels().size(), 1u);
	EXPECT_FLOAT_EQ(model->getPS()->systemTime(), 0.1f);
	// Behind the camera the traversals leave it alone, and it still moves on, where its model now is.
	model->setPos(CVector(3, -10, 0));
	scene.render();
	scene.render();
	EXPECT_FALSE(model->isInsideFrustum());
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_FLOAT_EQ(model->getPS()->systemTime(), 0.3f);
	EXPECT_EQ(model->getPS()->getSysMat().getPos(), CVector(3, -10, 0));

	// Two models of a shared system step it once a frame.
	shape->setShared(true);
	setSystem(
	    [](CParticleSystem &ps)
	    {
		    ps.setAnimationMode(CParticleSystem::AnimatePermanently);
		    ps.setShared(true);
	    });
	CParticleSystemModel *a = instanceAt(CVector(0, 10, 0));
	CParticleSystemModel *b = instanceAt(CVector(5, 10, 0));
	scene.render();
	ASSERT_NE(a->getPS(), nullptr);
	EXPECT_EQ(a->getPS(), b->getPS());
	EXPECT_FLOAT_EQ(a->getPS()->systemTime(), 0.1f);
}

TEST_F(ParticleScene, EachFrameChecksThreeEffectsForRangeWhereTheLastFrameStopped)
{
	shape->setMaxInstanceDist(100.f);
	setSystem([](CParticleSystem &ps) { ps.getProcess(0)->setSystemBasis(true); });
	std::vector<CParticleSystemModel *> models; // a, b, c, d: listed d, c, b, a, the newest first
	for (float x : {-2.f, -1.f, 1.f, 2.f})
		models.push_back(instanceAt(CVector(x, 10, 0)));
	// The first frame checks d, c and b, all in range, and stops before a.
	scene.render();
	for (CParticleSystemModel *model : models)
		ASSERT_NE(model->getPS(), nullptr);
	// All out of range: the next frame checks a, then goes round to d and c; b keeps its system one frame more.
	for (CParticleSystemModel *model : models)
		model->setPos(model->getPos() + CVector(0, 190, 0));
	scene.render();
	std::vector<bool> holds;
	for (CParticleSystemModel *model : models)
		holds.push_back(model->getPS() != nullptr);
	EXPECT_EQ(holds, (std::vector<bool>{false, true, false, false}));
	EXPECT_EQ(scene.getParticleSystemManager().getNumModels(), 1u);
	scene.render();
	EXPECT_EQ(models[1]->getPS(), nullptr);
	EXPECT_EQ(scene.getParticleSystemManager().getNumModels(), 0u);
}

TEST_F(ParticleScene, AnEffectThatLeavesWhereTheWalkStoppedHandsTheWalkToTheNextOne)
{
	shape->setMaxInstanceDist(100.f);
	setSystem([](CParticleSystem &ps) { ps.getProcess(0)->setSystemBasis(true); });
	std::vector<CParticleSystemModel *> models; // a, b, c, d, e: listed e, d, c, b, a
	for (float x : {-2.f, -1.f, 1.f, 2.f, 3.f})
		models.push_back(instanceAt(CVector(x, 10, 0)));
	// The first frame checks e, d and c and stops on b; b then goes, which puts the walk on a.
	scene.render();
	scene.deleteModel(models[1]);
	ASSERT_EQ(scene.getParticleSystemManager().getNumModels(), 4u);
	// All out of range: the next frame checks a, then goes round to e and d; c keeps its system.
	for (CParticleSystemModel *model : {models[0], models[2], models[3], models[4]})
		model->setPos(model->getPos() + CVector(0, 190, 0));
	scene.render();
	std::vector<bool> holds;
	for (CParticleSystemModel *model : {models[0], models[2], models[3], models[4]})
		holds.push_back(model->getPS() != nullptr);
	EXPECT_EQ(holds, (std::vector<bool>{false, true, false, false}));
	EXPECT_EQ(scene.getParticleSystemManager().getModels(), (CParticleSystemManager::TModelList{models[2]}));
}

TEST_F(ParticleScene, TheLiveViewDestroyTestHoldsInEditingModeToo)
{
	// The range and frustum test of the live view reads the shape's switches and nothing of the editing mode, which
	// spares an effect only the traversals' out-of-frustum release, its trigger and its die condition.
	std::vector<CPlane> inFront(1), behind(1);
	inFront[0].make(CVector(0, -1, 0), CVector(0, 1, 0)); // everything beyond y = 1 is inside
	behind[0].make(CVector(0, 1, 0), CVector(0, 1, 0));   // everything beyond y = 1 is outside
	const struct
	{
		bool Editing, Release, Destroy, FarViewer, Outside;
		bool Released, Invalid;
	} cases[] = {
	    {true, true, false, false, true, true, false},    // out of the frustum, released though edited
	    {true, false, true, true, false, true, true},     // out of range: the edited model dies
	    {true, true, true, false, false, false, false},   // in range and in the frustum
	    {false, true, false, false, true, true, false},   // the same without editing
	    {false, false, false, false, true, false, false}, // out of the frustum without the switch
	};
	shape->setMaxInstanceDist(50.f);
	setSystem([](CParticleSystem &ps) { ps.getProcess(0)->setSystemBasis(true); });
	for (const auto &c : cases)
	{
		const int row = int(&c - cases);
		shape->setReleaseSwitches(false, false);
		CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
		model->setEditingMode(c.Editing);
		scene.render();
		ASSERT_NE(model->getPS(), nullptr) << row;
		ASSERT_EQ(scene.getParticleSystemManager().getNumModels(), 1u) << row;
		shape->setReleaseSwitches(c.Release, c.Destroy);
		// 10 units from the viewer at the origin, 90 from one at y = 100.
		const CVector viewer = c.FarViewer ? CVector(0, 100, 0) : CVector::Null;
		EXPECT_EQ(model->checkDestroyCondition(c.Outside ? behind : inFront, viewer), c.Released) << row;
		EXPECT_EQ(model->getPS() == nullptr, c.Released) << row;
		EXPECT_EQ(model->isInvalid(), c.Invalid) << row;
		EXPECT_EQ(scene.getParticleSystemManager().getNumModels(), c.Released ? 0u : 1u) << row;
		scene.deleteModel(model);
	}
}

TEST(ParticleSystemManager, TheVisitCursorSurvivesTheRemovalOfItsModel)
{
	CParticleSystemManager manager;
	auto *m1 = reinterpret_cast<CParticleSystemModel *>(uintptr_t(16));
	auto *m2 = reinterpret_cast<CParticleSystemModel *>(uintptr_t(32));
	const TPSModelHandle h1 = manager.addModel(m1);
	const TPSModelHandle h2 = manager.addModel(m2);
	EXPECT_EQ(manager.getModels().front(), m2);
	EXPECT_EQ(manager.getNumModels(), 2u);
	manager.removeModel(h2);
	manager.removeModel(h1);
	EXPECT_EQ(manager.getNumModels(), 0u);
	const TPSModelHandle p = manager.addPermanentModel(m1);
	EXPECT_TRUE(p.Valid);
	EXPECT_EQ(manager.getPermanentModels().size(), 1u);
	manager.removePermanentModel(p);
	EXPECT_TRUE(manager.getPermanentModels().empty());

	// A handle never given, or a list already empty, is refused with its own text and changes nothing.
	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	const TPSModelHandle kept = manager.addModel(m1);
	manager.removeModel(TPSModelHandle{});
	manager.removePermanentModel(TPSModelHandle{});
	EXPECT_EQ(manager.getModels(), (CParticleSystemManager::TModelList{m1}));
	manager.removeModel(kept);
	manager.removeModel(kept);
	EXPECT_EQ(manager.getNumModels(), 0u);
	std::vector<std::string> texts;
	for (const auto &line : asserts.Lines)
		texts.push_back(line.Text);
	EXPECT_EQ(texts,
	          (std::vector<std::string>{"\"handle.Valid\" \n", "\"handle.Valid\" \n", "\"_NumModels != 0\" \n"}));
	expectAssertions(3);
}

TEST(ParticleSystemShape, DefaultsAndOlderVersions)
{
	CParticleSystemShape shape;
	CAxisBox box;
	shape.getAABBox(box);
	EXPECT_EQ(box.HalfSize, CVector(1, 1, 1));
	EXPECT_EQ(shape.getScaleTrack().getDefaultValue(), CVector(1, 1, 1));
	EXPECT_TRUE(shape.getTriggerTrack().getDefaultValue());
	// Version 1: the image only.
	CBytes v1;
	v1.u8(1).u32(3).u8(7).u8(8).u8(9);
	CMemStream in(true);
	in.fill(v1.Data.data(), uint32(v1.Data.size()));
	CParticleSystemShape old;
	old.serialize(in);
	EXPECT_EQ(old.getSystemImage().getLength(), 3u);
	EXPECT_FLOAT_EQ(old.getUserParamTrack(0).getDefaultValue(), 0.f);
	EXPECT_EQ(old.getPositionTrack().getDefaultValue(), CVector::Null);
	EXPECT_FLOAT_EQ(old.getMaxInstanceDist(), 100.f);
	EXPECT_FALSE(old.getReleaseWhenOutOfFrustum());
	EXPECT_FALSE(old.isShared());
}

namespace
{

/// A version 6 shape holding a value other than the default in every field.
std::vector<uint8> versionSixShape()
{
	CBytes b;
	b.u8(6).u32(3).u8(7).u8(8).u8(9); // an image of three bytes
	for (float v : {0.1f, 0.2f, 0.3f, 0.4f})
		b.u8(0).f32(v);                        // user parameter tracks
	b.u8(0).f32(1).f32(2).f32(3);              // position
	b.u8(0).f32(4).f32(5).f32(6);              // scale
	b.u8(0).f32(0).f32(0).f32(0.6f).f32(0.8f); // rotation
	b.f32(50).u8(1).u8(0);                     // instance distance, release out of the frustum, keep the model
	b.u8(1).u8(0).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6); // the stored box
	b.u8(1);                                                 // shared
	return b.Data;
}

} // namespace

TEST(ParticleSystemShape, AVersionSixShapeReadsEveryFieldAndWritesTheSameBytes)
{
	CBytes b;
	b.Data = versionSixShape();
	CParticleSystemShape shape;
	readBytes(shape, b.Data);
	EXPECT_EQ(std::vector<uint8>(shape.getSystemImage().getBuffer(), shape.getSystemImage().getBuffer() + 3),
	          (std::vector<uint8>{7, 8, 9}));
	EXPECT_FLOAT_EQ(shape.getUserParamTrack(3).getDefaultValue(), 0.4f);
	EXPECT_EQ(shape.getPositionTrack().getDefaultValue(), CVector(1, 2, 3));
	EXPECT_EQ(shape.getScaleTrack().getDefaultValue(), CVector(4, 5, 6));
	EXPECT_FLOAT_EQ(shape.getRotationTrack().getDefaultValue().z, 0.6f);
	EXPECT_FLOAT_EQ(shape.getMaxInstanceDist(), 50.f);
	EXPECT_TRUE(shape.getReleaseWhenOutOfFrustum());
	EXPECT_FALSE(shape.getDestroyModelWhenReleased());
	CAxisBox box;
	shape.getAABBox(box);
	EXPECT_EQ(box.Center, CVector(1, 2, 3));
	EXPECT_EQ(box.HalfSize, CVector(4, 5, 6));
	EXPECT_TRUE(shape.isShared());
	EXPECT_EQ(writtenBytes(shape), b.Data);
}

TEST(ParticleSystemShape, EachOlderVersionReadOverAFullShapeLeavesTheDefaultsOfWhatItLacks)
{
	// Each version up to 5, with a two-byte image and values unlike both the defaults and the first shape's; the
	// shape has read the full version 6 shape first.
	for (uint8 version = 2; version <= 5; ++version)
	{
		CBytes b;
		b.u8(version).u32(2).u8(0xa1).u8(0xa2);
		for (float v : {0.5f, 0.6f, 0.7f, 0.8f})
			b.u8(0).f32(v);
		if (version > 2)
		{
			b.u8(0).f32(7).f32(8).f32(9);
			b.u8(0).f32(2).f32(2).f32(2);
			b.u8(0).f32(0).f32(0.6f).f32(0).f32(0.8f);
		}
		if (version > 3)
			b.f32(25).u8(0).u8(1); // kept when out of the frustum, destroyed when released
		if (version > 4)
			b.u8(0); // no stored box
		CParticleSystemShape shape;
		readBytes(shape, versionSixShape());
		readBytes(shape, b.Data);
		SCOPED_TRACE(int(version));
		// Without a stored box, the box of the shape is the unit box at the origin.
		CAxisBox box;
		shape.getAABBox(box);
		EXPECT_EQ(box.Center, CVector(0, 0, 0));
		EXPECT_EQ(box.HalfSize, CVector(1, 1, 1));
		// Written again, it takes the current version, with the fields read and the defaults of the others: the
		// unit scale and rotation, the distance 100, neither switch, no box, not shared.
		const bool placed = version > 2;
		CBytes current;
		current.u8(6).bytes(std::vector<uint8>(b.Data.begin() + 1, b.Data.begin() + 7));
		for (float v : {0.5f, 0.6f, 0.7f, 0.8f})
			current.u8(0).f32(v);
		if (placed)
			current.bytes(std::vector<uint8>(b.Data.begin() + 27, b.Data.begin() + 27 + 13 + 13 + 17));
		else
			current.u8(0).f32(0).f32(0).f32(0).u8(0).f32(1).f32(1).f32(1).u8(0).f32(0).f32(0).f32(0).f32(1);
		current.f32(version > 3 ? 25.f : 100.f).u8(0).u8(version > 3).u8(0).u8(0);
		EXPECT_EQ(writtenBytes(shape), current.Data);
	}

	// A version above 6 is refused.
	std::vector<uint8> newer = versionSixShape();
	newer[0] = 7;
	CParticleSystemShape shape;
	EXPECT_THROW(readBytes(shape, newer), EStream);
}

TEST(ParticleSystemShape, AShapeThatMadeInstancesWritesItsWholeImage)
{
	registerTestParticleClasses();
	CSystemFixture f(4);
	f.fill(2);
	CParticleSystemShape shape;
	shape.buildFromSystem(*f.System);
	const std::vector<uint8> before = writtenBytes(shape);
	// Two reads of the image give two systems, each with the two elements stored.
	CCountedPtr<CParticleSystem> a = shape.createSystemInstance(nullptr);
	CCountedPtr<CParticleSystem> b = shape.createSystemInstance(nullptr);
	ASSERT_NE(a, b);
	for (CParticleSystem *ps : {a.getPtr(), b.getPtr()})
		EXPECT_EQ(static_cast<CPSLocated *>(ps->getProcess(0))->elementCount(), 2u);
	EXPECT_EQ(writtenBytes(shape), before);
}

TEST(ParticleSystemShape, ASharedShapeReadAgainSharesTheSystemOfItsNewImage)
{
	registerTestParticleClasses();
	const auto sharedShape = [](const std::string &name)
	{
		CSystemFixture f(4);
		f.System->setName(name);
		CParticleSystemShape shape;
		shape.buildFromSystem(*f.System);
		shape.setShared(true);
		return writtenBytes(shape);
	};
	CParticleSystemShape shape;
	readBytes(shape, sharedShape("first"));
	CCountedPtr<CParticleSystem> first = shape.createSystemInstance(nullptr);
	EXPECT_EQ(CCountedPtr<CParticleSystem>(shape.createSystemInstance(nullptr)), first);
	// The first system still lives, but it is no longer what the shape holds.
	readBytes(shape, sharedShape("second"));
	CCountedPtr<CParticleSystem> second = shape.createSystemInstance(nullptr);
	EXPECT_NE(second, first);
	EXPECT_EQ(second->getName(), "second");
	EXPECT_EQ(CCountedPtr<CParticleSystem>(shape.createSystemInstance(nullptr)), second);
}

TEST(ParticleSystemShape, DamagedShapesEndInStreamErrors)
{
	registerTestParticleClasses();
	CSystemFixture f(4);
	f.fill(2);
	CParticleSystemShape shape;
	shape.buildFromSystem(*f.System);
	shape.setStoredBBox(true, CAxisBox(CVector(1, 2, 3), CVector(4, 5, 6)));
	shape.setShared(true);
	const std::vector<uint8> bytes = writtenBytes(shape);
	expectDamagedDataFails(bytes,
	                       [](IStream &s)
	                       {
		                       CParticleSystemShape read;
		                       read.serialize(s);
		                       // The image itself is read when an instance is made.
		                       CCountedPtr<CParticleSystem> system = read.createSystemInstance(nullptr);
		                       return system != nullptr;
	                       });
	KVMISC::resetFailedAssertionCount();
}

TEST_F(ParticleScene, TheAnimatedValuesOfAModel)
{
	// A new instance stands where the shape's default tracks put it.
	shape->getPositionTrack().setDefaultValue(CVector(1, 2, 3));
	shape->getScaleTrack().setDefaultValue(CVector(2, 2, 2));
	shape->getRotationTrack().setDefaultValue(CQuat(0, 0, 0.6f, 0.8f));
	auto *placed = static_cast<CParticleSystemModel *>(shape->createInstance(scene));
	EXPECT_EQ(placed->getPos(), CVector(1, 2, 3));
	EXPECT_EQ(placed->getScale(), CVector(2, 2, 2));
	EXPECT_EQ(placed->getRotQuat().z, 0.6f);
	EXPECT_EQ(placed->getRotQuat().w, 0.8f);
	EXPECT_EQ(placed->getPSShape(), shape);

	CParticleSystemModel *model = instanceAt(CVector(0, 10, 0));
	for (uint32 id = CParticleSystemModel::PSParam0; id <= CParticleSystemModel::PSParam3; ++id)
	{
		EXPECT_EQ(model->getValueName(id), "PSParam" + std::to_string(id - CParticleSystemModel::PSParam0));
		EXPECT_STREQ(CParticleSystemModel::getPSParamName(id), model->getValueName(id).c_str());
		EXPECT_EQ(model->getDefaultTrack(id), &shape->getUserParamTrack(id - CParticleSystemModel::PSParam0));
	}
	EXPECT_EQ(model->getValueName(CParticleSystemModel::PSTrigger), "PSTrigger");
	EXPECT_EQ(model->getDefaultTrack(CParticleSystemModel::PSTrigger), &shape->getTriggerTrack());
	EXPECT_EQ(model->getDefaultTrack(ITransformable::PosValue), &shape->getPositionTrack());

	// A touched user parameter reaches the system at the next animation.
	static_cast<CAnimatedValueBlendable<float> *>(model->getValue(CParticleSystemModel::PSParam2))->Value = 0.75f;
	model->touch(CParticleSystemModel::PSParam2);
	scene.render();
	ASSERT_NE(model->getPS(), nullptr);
	EXPECT_FLOAT_EQ(model->getPS()->getUserParamValue(2), 0.75f);
	EXPECT_FALSE(model->isTouched(CParticleSystemModel::PSParam2));
}
