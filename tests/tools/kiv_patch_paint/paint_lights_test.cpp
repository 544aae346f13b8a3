/*
 * Checks the two steps that bring the host scene's lights into the preview. collectLights walks
 * the nodes and fills a list of CLightInfo; addPreviewLights sets up the terrain and scene and
 * makes one point-light model per list entry. The steps are tested apart, the second on entries
 * filled in by hand. The host interface is shared by the tests, so its scene is emptied before and
 * after each one.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"

#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/light/point_light_model.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/root_model.h"
#include "kiv/3d/scene/scene.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"
#include "tools/3d/plugin_max/mesh_export/node_app_data.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace KVTEST
{
namespace
{

using namespace KV3D;

class PreviewLights : public testing::Test
{
protected:
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		land.initRenderState();
	}
	void TearDown() override
	{
		scene.release();
		ip->ResetScene();
	}

	// The node keeps unrotated axes and only takes the position, whose x serves the tests as a tag
	// for telling the lights apart.
	INode *addLight(int type, Point3 position, Point3 colour = Point3(1.f, 1.f, 1.f))
	{
		GenLight *light = NewDefaultLight(type);
		light->SetRGBColor(0, colour);
		INode *node = ip->CreateObjectNode(light);
		node->SetNodeTM(0, Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, 1.f), position));
		return node;
	}

	/// The point-light models of the scene, in the order they were linked under the light root.
	std::vector<CPointLightModel *> lightModels()
	{
		std::vector<CPointLightModel *> models;
		IObs *root = ITrav::getModelObs(scene.getLightModelRoot(), LightTravId);
		// Other sons of the light root are passed over, as the cast gives null for them.
		for (IObs *son = root->getFirstSon(); son; son = root->getNextSon())
			if (auto *model = dynamic_cast<CPointLightModel *>(son->Model))
				models.push_back(model);
		return models;
	}

	Interface *ip = nullptr;
	CScene scene;
	CTerrain land;
};

TEST_F(PreviewLights, AllButDirectionalAndSwitchedOffLightsAreCollectedInSceneOrder)
{
	addLight(OMNI_LIGHT, Point3(1.f, 0.f, 0.f));
	addLight(DIR_LIGHT, Point3(2.f, 0.f, 0.f));
	INode *off = addLight(OMNI_LIGHT, Point3(3.f, 0.f, 0.f));
	// A 0 here switches the light off; lights without this entry count as on, as the first and the
	// spot show.
	CSceneExporter::writeAppDataInt(off, AppDataRealTimeLight, 0);
	INode *spot = addLight(FSPOT_LIGHT, Point3(4.f, 0.f, 0.f));
	INode *child = addLight(OMNI_LIGHT, Point3(5.f, 0.f, 0.f));
	spot->AttachChild(child);
	INode *on = addLight(TDIR_LIGHT, Point3(6.f, 0.f, 0.f));
	// Even switched on, a directional light is left out.
	CSceneExporter::writeAppDataInt(on, AppDataRealTimeLight, 1);

	// The three blank entries must give way to the lights found. Those are also three, the omni,
	// the spot and its child, so the positions are checked besides the size.
	std::vector<CLightInfo> lights(3);
	collectLights(lights, *ip, 0);
	ASSERT_EQ(lights.size(), 3u);
	EXPECT_EQ(lights[0].Position.x, 1.f);
	EXPECT_EQ(lights[1].Position.x, 4.f);
	EXPECT_EQ(lights[1].Kind, KindSpot);
	EXPECT_EQ(lights[2].Position.x, 5.f);

	// From a node the list grows.
	collectLights(lights, *ip, 0, spot);
	// The walk from the spot adds the spot and its child to the three: 3 + 2 = 5.
	EXPECT_EQ(lights.size(), 5u);
}

TEST_F(PreviewLights, WithoutLightsTheTerrainAndSceneAreStillSetUp)
{
	// Both start from values the call must change, so the final state can only come from it.
	scene.setLightingEnabled(false);
	land.setDynamicLightingMaxDistance(30.f);
	addPreviewLights({}, land, scene);
	EXPECT_TRUE(scene.isLightingEnabled());
	EXPECT_EQ(land._DynamicLightMaxAttenuationEnd, 1000.f);
	EXPECT_TRUE(lightModels().empty());
}

TEST_F(PreviewLights, EachLightBecomesAPointLightModelOfItsKind)
{
	CLightInfo point;
	point.Kind = KindPoint;
	point.Position = CVector(1.f, 2.f, 3.f);
	point.AttenuationStart = 5.f;
	point.AttenuationEnd = 50.f;
	point.AmbientColor = CRGBA(10, 20, 30, 0);
	point.DiffuseColor = CRGBA(200, 100, 50, 255);
	point.SpecularColor = CRGBA(1, 2, 3, 4);

	CLightInfo spot = point;
	spot.Kind = KindSpot;
	spot.Position = CVector(0.f, 0.f, 10.f);
	spot.Direction = CVector(1.f, 0.f, 0.f);
	spot.HotspotAngle = 0.25f;
	spot.FalloffAngle = 0.5f;

	// Two ways to an ambient light: the AmbientOnly flag over a point kind, and the kind itself.
	CLightInfo ambient = point;
	ambient.AmbientOnly = true;
	CLightInfo kindAmbient = point;
	kindAmbient.Kind = KindAmbient;

	addPreviewLights({point, spot, ambient, kindAmbient}, land, scene);
	const std::vector<CPointLightModel *> models = lightModels();
	ASSERT_EQ(models.size(), 4u);

	const CPointLight &first = models[0]->PointLight;
	EXPECT_EQ(first.getKind(), CPointLight::PointKind);
	EXPECT_EQ(models[0]->getTransformMode(), ITransformable::DirectMatrix);
	EXPECT_EQ(models[0]->getMatrix().getPos(), CVector(1.f, 2.f, 3.f));
	EXPECT_EQ(first.getAttenuationBegin(), 5.f);
	EXPECT_EQ(first.getAttenuationEnd(), 50.f);
	// The ambient colour's alpha is forced from 0 to 255, while the specular alpha of 4 is kept.
	EXPECT_EQ(first.getAmbient(), CRGBA(10, 20, 30, 255));
	EXPECT_EQ(first.getDiffuse(), CRGBA(200, 100, 50, 255));
	EXPECT_EQ(first.getSpecular(), CRGBA(1, 2, 3, 4));

	// The spot looks along +x from its place: J is the direction.
	EXPECT_EQ(models[1]->PointLight.getKind(), CPointLight::SpotKind);
	const CMatrix &aimed = models[1]->getMatrix();
	EXPECT_EQ(aimed.getPos(), CVector(0.f, 0.f, 10.f));
	EXPECT_NEAR((aimed.getAxisJ() - CVector(1.f, 0.f, 0.f)).norm(), 0.f, 1e-6f);
	EXPECT_NEAR((aimed.getAxisK() - CVector(0.f, 0.f, 1.f)).norm(), 0.f, 1e-6f);
	EXPECT_EQ(models[1]->PointLight.getSpotAngleBegin(), 0.25f);
	EXPECT_EQ(models[1]->PointLight.getSpotAngleEnd(), 0.5f);

	EXPECT_EQ(models[2]->PointLight.getKind(), CPointLight::AmbientKind);
	EXPECT_EQ(models[3]->PointLight.getKind(), CPointLight::AmbientKind);
}

} // namespace
} // namespace KVTEST
