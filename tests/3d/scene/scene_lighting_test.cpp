/*
 * Renders whole frames of a lit scene and reads each one back as a line of text. Every draw of the
 * witness shape appends its instance's name and the number of lights the driver has on at that
 * moment, so one string tells both the draw order and the lighting: "near1" is lit by the sun
 * alone, "lit2" by the sun and a lamp. The fixture's build, instance and lamp set the scene up,
 * and frame clears the log, renders and returns it.
 */
#include "kiv/3d/light/point_light_model.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"

#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <string>

using namespace KV3D;

namespace
{

// A shape that notes, for each draw, its instance's name and how many driver lights were on.
struct CWitnessShape : IShape
{
	std::string getClassName() override { return "CWitnessShape"; }
	void serialize(IStream &) override {}
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override
	{
		(void)opaquePass;
		uint lights = 0;
		// The flag counts as 0 or 1, so an index that is recorded but switched off adds nothing.
		for (const auto &[index, on] : static_cast<KVTEST::CRecordingDriver *>(driver)->EnabledLights)
			lights += on;
		Log += Names[instance] + std::to_string(lights) + " ";
	}
	void flushTextures(IDriver &) override {}
	float getNumTriangles(float) override { return 10; }

	std::map<CTransformShape *, std::string> Names;
	std::string Log;
};

// A scene as the live view runs it, lighting on, with its camera at the origin looking along +y.
struct SceneLighting : testing::Test
{
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	void SetUp() override { build(); }
	void TearDown() override { scene.release(); }

	// Apart from SetUp so that a test can build again in the same fixture after a release.
	void build()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		scene.createRootCluster();
		scene.setupQuadGridClipManager();
		scene.setDriver(&driver);
		scene.setLightingEnabled(true);
		camera = static_cast<CCamera *>(scene.createModel(CameraId));
		camera->setFrustumSize(1, 1, 1, 1000);
		scene.setCam(camera);
		shape = new CWitnessShape;
		// The counted pointer keeps the shape alive once the scene has released its instances, as
		// shape itself is a plain pointer.
		keep = shape;
	}

	CTransformShape *instance(const std::string &name, const CVector &pos)
	{
		CTransformShape *model = shape->createInstance(scene);
		model->setPos(pos);
		model->setIsLightable(true);
		shape->Names[model] = name;
		return model;
	}

	CPointLightModel *lamp(const CVector &pos)
	{
		auto *model = static_cast<CPointLightModel *>(scene.createModel(PointLightModelId));
		model->setPos(pos);
		model->PointLight.setAttenuation(5, 10);
		return model;
	}

	std::string frame()
	{
		shape->Log.clear();
		scene.render();
		return shape->Log;
	}

	KVTEST::CRecordingDriver driver;
	CScene scene;
	CCamera *camera = nullptr;
	CWitnessShape *shape = nullptr;
	CCountedPtr<IShape> keep;
};

} // namespace

TEST_F(SceneLighting, DrawsOpaqueShapesFrontToBackWithTheSunLit)
{
	instance("far", CVector(0, 300, 0));
	instance("near", CVector(0, 10, 0));
	instance("mid", CVector(0, 40, 0));
	// Made in the order far, near, mid, at 300, 10 and 40 units, so the expected order can only
	// come from sorting by distance.
	EXPECT_EQ(frame(), "near1 mid1 far1 ");
}

TEST_F(SceneLighting, AMovingPointLightReachesTheModelsThatItTouches)
{
	CPointLightModel *light = lamp(CVector(0, 20, 0));
	CTransformShape *moving = instance("moving", CVector(0, 23, 0));
	CTransformShape *still = instance("still", CVector(50, 100, 0));
	still->freezeHRC();
	// The lamp stands 3 units from "moving" and about 94 from "still", against an attenuation that
	// is set with 5 and 10.
	EXPECT_EQ(frame(), "moving2 still1 ");
	EXPECT_EQ(moving->getLightContribution().PointLight[0], &light->PointLight);

	// The light leaves: the model it lit chooses again, and finds nothing.
	light->setPos(CVector(0, 500, 0));
	EXPECT_EQ(frame(), "moving1 still1 ");
	EXPECT_EQ(moving->getLightContribution().PointLight[0], nullptr);

	// It reaches the frozen model, which never moves and is woken by the light alone.
	frame();
	light->setPos(CVector(50, 96, 0));
	EXPECT_EQ(frame(), "moving1 still2 ");
	EXPECT_EQ(still->getLightContribution().PointLight[0], &light->PointLight);

	// A model that moves next to it finds it too.
	moving->setPos(CVector(50, 92, 0));
	EXPECT_EQ(frame(), "moving2 still2 ");
}

TEST_F(SceneLighting, APolygonBudgetLowersTheCounts)
{
	CTransformShape *a = instance("a", CVector(0, 10, 0));
	CTransformShape *b = instance("b", CVector(0, 20, 0));
	CTransformShape *alone = instance("alone", CVector(0, 30, 0));
	a->setLoadBalancingGroup("crowd");
	b->setLoadBalancingGroup("crowd");
	CLoadBalancingTrav *balancing = scene.getLoadBalancingTrav();
	// Two shapes of 10 triangles ask for 20 and the group wants 10, so each is cut to 10 * 10 / 20
	// = 5; "alone" is outside the group and keeps its 10.
	balancing->getGroup("crowd")->NbFaceWanted = 10;
	balancing->PolygonBalancingMode = CLoadBalancingGroup::PolygonBalancingOn;
	frame();
	EXPECT_FLOAT_EQ(a->_NumTrianglesAfterLoadBalancing, 5.f);
	EXPECT_FLOAT_EQ(b->_NumTrianglesAfterLoadBalancing, 5.f);
	EXPECT_FLOAT_EQ(alone->_NumTrianglesAfterLoadBalancing, 10.f);
}

TEST_F(SceneLighting, IsBuiltRenderedAndReleasedTwice)
{
	for (int round = 0; round < 2; ++round)
	{
		// SetUp has already built the scene for the first round.
		if (round)
			build();
		CPointLightModel *light = lamp(CVector(0, 20, 0));
		CTransformShape *lit = instance("lit", CVector(0, 22, 0));
		EXPECT_EQ(frame(), "lit2 ");
		// A light that dies mid-scene leaves nothing dangling behind it.
		scene.deleteModel(light);
		EXPECT_EQ(frame(), "lit1 ");
		EXPECT_EQ(lit->getLightContribution().PointLight[0], nullptr);
		// This lamp is still alive and near the shape when the scene is released, unlike the one
		// deleted above.
		lamp(CVector(0, 24, 0));
		frame();
		scene.release();
	}
}
