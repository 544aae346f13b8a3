#include "kiv/3d/light/light_influence_manager.h"
#include "kiv/3d/light/point_light_model.h"
#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/root_model.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/aabbox.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;

namespace
{

// A scene whose light pass is on, with transforms placed by hand where the hierarchy pass would put them.
struct LightInfluence : testing::Test
{
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	void SetUp() override
	{
		Scene.createDefaultTraversals();
		Scene.createDefaultRoots();
		Scene.setLightingEnabled(true);
	}

	CTransform *model(const CVector &pos)
	{
		auto *transform = static_cast<CTransform *>(Scene.createModel(TransformId));
		place(transform, pos);
		transform->setIsLightable(true);
		return transform;
	}

	static void place(CTransform *transform, const CVector &pos)
	{
		transform->getHrcObs()->WorldMatrix.setIdentity();
		transform->getHrcObs()->WorldMatrix.setTranslation(pos);
	}

	static std::unique_ptr<CPointLight> light(const CVector &pos, float begin, float end)
	{
		auto result = std::make_unique<CPointLight>();
		result->setPosition(pos);
		result->setAttenuation(begin, end);
		return result;
	}

	CLightInfluenceManager &manager() { return Scene.getLightTrav()->LightingManager; }

	CScene Scene;
};

// Supplies one static light of a given base factor, with the sun's weight and a local ambient.
class CStaticLights : public IStaticLightProvider
{
public:
	void getStaticLightSetup(std::vector<CLightInfluenceEntry> &list, uint8 &sunContribution,
	                         CRGBA &localAmbient) override
	{
		list.push_back({&Light, 0.4f, 0, 0});
		sunContribution = 100;
		localAmbient = CRGBA(1, 2, 3, 4);
	}

	CPointLight Light;
};

// An instance whose frozen static lights the lighting setup has just placed, as it does when a group is frozen.
struct CFrozenLit : CTransformShape
{
	void needFrozenAttenuations() { setStateFlag(IsNeedUpdateFrozenStaticLightSetup, true); }
};

constexpr CClassId FrozenLitId{0xF402E1, 0xF402E1};

} // namespace

TEST_F(LightInfluence, FindsTheLightsWhoseReachHoldsAPointOnlyThere)
{
	auto lamp = light(CVector(0, 0, 0), 10, 30);
	auto sun = light(CVector(5000, 0, 0), 0, 0);
	manager().addDynamicLight(*lamp);
	manager().addDynamicLight(*sun);

	const struct
	{
		CVector Pos;
		size_t Count;
	} cases[] = {
	    {{29, 0, 0}, 1},
	    {{30, 0, 0}, 1},
	    {{30.5f, 0, 0}, 0},
	    // The grids repeat every 2560 units: the cell is shared, the light is not.
	    {{2560, 0, 0}, 0},
	    {{2560, 2560, 0}, 0},
	    // A light that does not attenuate reaches 1000 units.
	    {{4001, 0, 0}, 1},
	    {{3999, 0, 0}, 0},
	};
	for (const auto &[pos, count] : cases)
	{
		std::vector<CLightInfluenceEntry> found;
		manager().getDynamicLightsAt(pos, found);
		EXPECT_EQ(found.size(), count) << pos.x << " " << pos.y;
	}

	manager().clearDynamicLights();
	std::vector<CLightInfluenceEntry> found;
	manager().getDynamicLightsAt(CVector(0, 0, 0), found);
	EXPECT_TRUE(found.empty());
	EXPECT_TRUE(manager().getDynamicLights().empty());
}

TEST_F(LightInfluence, KeepsTheStrongestLightsAndFadesTheLastOneKept)
{
	// Influences 1, 0.75, 0.5625 and 0.5 at the model; three may light it.
	CTransform *lit = model(CVector(0, 0, 0));
	const float distances[] = {43.75f, 0.f, 50.f, 25.f};
	std::vector<std::unique_ptr<CPointLight>> lights;
	for (float d : distances)
	{
		lights.push_back(light(CVector(d, 0, 0), 0, 100));
		manager().addDynamicLight(*lights.back());
	}

	CModelLightContribution &contribution = lit->getLightContribution();
	manager().computeModelLightContributions(lit, contribution, nullptr);

	EXPECT_EQ(contribution.PointLight[0], lights[1].get());
	EXPECT_EQ(contribution.PointLight[1], lights[3].get());
	EXPECT_EQ(contribution.PointLight[2], lights[0].get());
	EXPECT_EQ(contribution.PointLight[3], nullptr);
	// Above minInf 0.5 + 0.1 a light is kept whole; below, it fades over the band: (0.5625 - 0.5) * 2550 = 159.
	EXPECT_EQ(contribution.AttFactor[0], 255);
	EXPECT_EQ(contribution.AttFactor[1], 255);
	EXPECT_EQ(contribution.AttFactor[2], 159);
	// Then the distance attenuation: 0.75 * 255 = 191.25 and 0.5625 * 159 = 89.4.
	EXPECT_EQ(contribution.Factor[0], 255);
	EXPECT_EQ(contribution.Factor[1], 191);
	EXPECT_EQ(contribution.Factor[2], 89);
	EXPECT_EQ(contribution.SunContribution, 255);
	EXPECT_EQ(contribution.LocalAmbient, CRGBA(0, 0, 0, 0));

	// Each kept light lists the model, so that it can make it choose again.
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(contribution.PointLight[i]->getLightedModels().size(), 1u) << i;
	EXPECT_TRUE(lights[2]->getLightedModels().empty());

	// A light that dies sends the model back to choosing, out of every list.
	lights[3].reset();
	EXPECT_TRUE(lit->getStateFlag(CTransform::IsNeedUpdateLighting));
	EXPECT_EQ(contribution.PointLight[0], nullptr);
	EXPECT_TRUE(lights[1]->getLightedModels().empty());
	EXPECT_TRUE(lights[0]->getLightedModels().empty());
}

TEST_F(LightInfluence, TakesStaticLightsFromTheModelsProvider)
{
	CTransform *lit = model(CVector(0, 0, 0));
	CStaticLights provider;
	provider.Light.setAttenuation(0, 0);
	CModelLightContribution &contribution = lit->getLightContribution();
	manager().computeModelLightContributions(lit, contribution, &provider);
	EXPECT_EQ(contribution.PointLight[0], &provider.Light);
	EXPECT_EQ(contribution.AttFactor[0], 102);
	EXPECT_EQ(contribution.SunContribution, 100);
	EXPECT_EQ(contribution.LocalAmbient, CRGBA(1, 2, 3, 4));
	EXPECT_EQ(contribution.PointLight[1], nullptr);
	lit->resetLighting();
}

TEST_F(LightInfluence, KeepsAFrozenSetupThatFillsTheMaximum)
{
	CTransform *lit = model(CVector(0, 0, 0));
	auto dynamic = light(CVector(1, 0, 0), 10, 30);
	manager().addDynamicLight(*dynamic);
	CPointLight frozen[4];
	CModelLightContribution contribution;
	contribution.FrozenStaticLightSetup = true;
	contribution.NumFrozenStaticLight = 3;
	contribution.SunContribution = 7;
	for (int i = 0; i < 4; ++i)
		contribution.PointLight[i] = &frozen[i];

	CStaticLights provider;
	manager().computeModelLightContributions(lit, contribution, &provider);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(contribution.PointLight[i], &frozen[i]);
	EXPECT_EQ(contribution.PointLight[3], nullptr);
	EXPECT_EQ(contribution.SunContribution, 7);
	EXPECT_TRUE(dynamic->getLightedModels().empty());

	manager().setMaxLightContribution(10);
	EXPECT_EQ(manager().getMaxLightContribution(), 6u);
}

TEST_F(LightInfluence, ADynamicLightWakesOnlyTheFrozenModelsItReaches)
{
	CTransform *near = model(CVector(5, 0, 0));
	CTransform *far = model(CVector(500, 0, 0));
	const auto nearEntry = manager().insertModel(near);
	const auto farEntry = manager().insertModel(far);
	ASSERT_FALSE(near->getStateFlag(CTransform::IsNeedUpdateLighting));

	auto lamp = light(CVector(0, 0, 0), 10, 30);
	manager().addDynamicLight(*lamp);
	EXPECT_TRUE(near->getStateFlag(CTransform::IsNeedUpdateLighting));
	EXPECT_FALSE(far->getStateFlag(CTransform::IsNeedUpdateLighting));

	(void)manager().eraseModel(nearEntry);
	(void)manager().eraseModel(farEntry);
}

TEST_F(LightInfluence, TheLightPassLetsAMovingLightReachTheModelsItTouches)
{
	CLightTrav *trav = Scene.getLightTrav();
	auto *lamp = static_cast<CPointLightModel *>(Scene.createModel(PointLightModelId));
	ASSERT_NE(lamp, nullptr);
	EXPECT_EQ(trav->getFirstFather(lamp), static_cast<IModel *>(Scene.getLightModelRoot()));
	lamp->PointLight.setAttenuation(10, 30);
	lamp->getClipObs()->Visible = true;
	place(lamp, CVector(0, 0, 0));

	// A frozen model, filed where it stands, whose lighting is pending.
	CTransform *lit = model(CVector(5, 0, 0));
	const auto entry = trav->LightingManager.insertModel(lit);
	lit->resetLighting();

	const CModelLightContribution &contribution = lit->getLightContribution();
	auto frame = [&]
	{
		trav->clearVisibleList();
		trav->appendVisibleObs(lit->getLightObs());
		trav->traverse();
	};
	frame();
	EXPECT_EQ(contribution.PointLight[0], &lamp->PointLight);
	EXPECT_FALSE(lit->getStateFlag(CTransform::IsNeedUpdateLighting));

	place(lamp, CVector(200, 0, 0));
	frame();
	EXPECT_EQ(contribution.PointLight[0], nullptr);

	place(lamp, CVector(0, 20, 0));
	frame();
	EXPECT_EQ(contribution.PointLight[0], &lamp->PointLight);
	EXPECT_EQ(lamp->PointLight.getPosition(), CVector(0, 20, 0));

	// Switched off, the pass leaves the lights of the last frame filed.
	Scene.setLightingEnabled(false);
	place(lamp, CVector(200, 0, 0));
	frame();
	EXPECT_EQ(trav->LightingManager.getDynamicLights().size(), 1u);
	EXPECT_EQ(contribution.PointLight[0], &lamp->PointLight);

	(void)trav->LightingManager.eraseModel(entry);
}

TEST_F(LightInfluence, TheLightPassRecomputesTheFrozenLightsAttenuationAtTheBoxCentre)
{
	// A box centred 2 above the model's origin, which stands at (0, 18, 0): its centre is 20 from the origin.
	struct CRaisedShape : IShape
	{
		std::string getClassName() override { return "CRaisedShape"; }
		void serialize(IStream &) override {}
		void render(IDriver *, CTransformShape *, bool) override {}
		void flushTextures(IDriver &) override {}
		void getAABBox(CAxisBox &box) const override { box = CAxisBox(CVector(0, 2, 0), CVector(1, 1, 1)); }
		float getNumTriangles(float) override { return 0; }
	};
	CMOT::registerModel(FrozenLitId, TransformShapeId, [] { return static_cast<IModel *>(new CFrozenLit); });
	auto *lit = static_cast<CFrozenLit *>(Scene.createModel(FrozenLitId));
	lit->Shape = new CRaisedShape;
	place(lit, CVector(0, 18, 0));
	lit->setIsLightable(true);

	// 20 into a fall from 10 to 30 is 0.5, 30 into one from 0 to 40 is 0.25: 127.5 and 63.75, to nearest 128 and 64.
	auto half = light(CVector(0, 0, 0), 10, 30);
	auto quarter = light(CVector(0, 50, 0), 0, 40);
	CModelLightContribution &contribution = lit->getLightContribution();
	contribution.FrozenStaticLightSetup = true;
	contribution.NumFrozenStaticLight = 2;
	contribution.PointLight[0] = half.get();
	contribution.PointLight[1] = quarter.get();
	lit->needFrozenAttenuations();

	// Not dirty: nothing is recomputed.
	lit->getLightObs()->traverse(nullptr);
	EXPECT_EQ(contribution.Factor[0], 0);
	EXPECT_TRUE(lit->getStateFlag(CTransform::IsNeedUpdateFrozenStaticLightSetup));

	lit->resetLighting();
	lit->getLightObs()->traverse(nullptr);
	EXPECT_EQ(contribution.Factor[0], 128);
	EXPECT_EQ(contribution.Factor[1], 64);
	EXPECT_EQ(contribution.PointLight[0], half.get()) << "the frozen lights stay";
	EXPECT_EQ(contribution.PointLight[1], quarter.get());
	EXPECT_FALSE(lit->getStateFlag(CTransform::IsNeedUpdateFrozenStaticLightSetup | CTransform::IsNeedUpdateLighting));
}

TEST_F(LightInfluence, ResettingTheLightingReleasesOnlyTheLightsAfterTheFrozenOnes)
{
	CTransform *lit = model(CVector(0, 0, 0));
	CPointLight frozen, first, second, unused;
	CModelLightContribution &contribution = lit->getLightContribution();
	contribution.FrozenStaticLightSetup = true;
	contribution.NumFrozenStaticLight = 1;
	contribution.PointLight[0] = &frozen;
	contribution.LightIterator[0] = frozen.appendLightedModel(lit);
	contribution.PointLight[1] = &first;
	contribution.LightIterator[1] = first.appendLightedModel(lit);
	contribution.PointLight[2] = &second;
	contribution.LightIterator[2] = second.appendLightedModel(lit);
	// After the end of the list: never visited.
	contribution.PointLight[4] = &unused;
	contribution.LightIterator[4] = unused.appendLightedModel(lit);

	lit->resetLighting();
	EXPECT_EQ(frozen.getLightedModels().size(), 1u);
	EXPECT_TRUE(first.getLightedModels().empty());
	EXPECT_TRUE(second.getLightedModels().empty());
	EXPECT_EQ(unused.getLightedModels().size(), 1u);
	EXPECT_EQ(contribution.PointLight[0], &frozen);
	EXPECT_EQ(contribution.PointLight[1], nullptr) << "the first released entry ends the list";
	EXPECT_TRUE(lit->getStateFlag(CTransform::IsNeedUpdateLighting));

	// Already dirty: a second reset leaves the lists alone.
	contribution.PointLight[1] = &first;
	contribution.LightIterator[1] = first.appendLightedModel(lit);
	lit->resetLighting();
	EXPECT_EQ(first.getLightedModels().size(), 1u);

	frozen.removeLightedModel(contribution.LightIterator[0]);
	first.removeLightedModel(contribution.LightIterator[1]);
	unused.removeLightedModel(contribution.LightIterator[4]);
	contribution = CModelLightContribution();
}

TEST_F(LightInfluence, AHiddenLightLightsNothing)
{
	CLightTrav *trav = Scene.getLightTrav();
	auto *lamp = static_cast<CPointLightModel *>(Scene.createModel(PointLightModelId));
	lamp->getClipObs()->Visible = true;
	lamp->getHrcObs()->WorldVis = false;
	trav->traverse();
	EXPECT_TRUE(trav->LightingManager.getDynamicLights().empty());
	lamp->getHrcObs()->WorldVis = true;
	trav->traverse();
	trav->traverse();
	EXPECT_EQ(trav->LightingManager.getDynamicLights().size(), 1u);
}

TEST_F(LightInfluence, AClippedSpotFreezesItsDirectionAndBlendsBackWhenSeen)
{
	CLightTrav *trav = Scene.getLightTrav();
	auto *lamp = static_cast<CPointLightModel *>(Scene.createModel(PointLightModelId));
	lamp->PointLight.setType(CPointLight::SpotKind);
	lamp->getClipObs()->Visible = true;
	trav->traverse();
	EXPECT_EQ(lamp->PointLight.getSpotDirection(), CVector(0, 1, 0));

	// Out of view and carried by nothing, it keeps its place and its direction.
	lamp->getClipObs()->Visible = false;
	lamp->getHrcObs()->WorldMatrix.setRotationAxes(CVector(1, 0, 0), CVector(0, 0, 1), CVector(0, -1, 0));
	KVTEST::expectAssertions(1);
	trav->traverse();
	EXPECT_EQ(lamp->PointLight.getSpotDirection(), CVector(0, 1, 0));

	// Seen again, it turns to its live direction over 20 passes.
	lamp->getClipObs()->Visible = true;
	trav->traverse();
	const CVector first = lamp->PointLight.getSpotDirection();
	EXPECT_GT(first.y, first.z);
	for (int i = 0; i < 19; ++i)
		trav->traverse();
	EXPECT_NEAR(lamp->PointLight.getSpotDirection().z, 1.f, 1e-5);
}

TEST_F(LightInfluence, RanksEngulfingLightsAboveAndLightsOutOfReachBelow)
{
	CTransform *lit = model(CVector(0, 0, 0));
	CModelLightContribution &contribution = lit->getLightContribution();

	// Inside its begin a light is boosted by (10 - 4) * 0.1 + 1 = 1.6, above the 1 of a light that does not
	// attenuate; in range at 22 it weighs (30 - 22) / 20 = 0.4; the static light 50 away, past its end of 30,
	// weighs (30 - 50) * 0.1 * 0.4 < 0 and is the one left out.
	auto engulfing = light(CVector(4, 0, 0), 10, 30);
	auto endless = light(CVector(100, 0, 0), 0, 0);
	auto reaching = light(CVector(22, 0, 0), 10, 30);
	CStaticLights provider;
	provider.Light.setPosition(CVector(50, 0, 0));
	manager().addDynamicLight(*reaching);
	manager().addDynamicLight(*endless);
	manager().addDynamicLight(*engulfing);
	manager().computeModelLightContributions(lit, contribution, &provider);
	EXPECT_EQ(contribution.PointLight[0], engulfing.get());
	EXPECT_EQ(contribution.PointLight[1], endless.get());
	EXPECT_EQ(contribution.PointLight[2], reaching.get());
	EXPECT_EQ(contribution.PointLight[3], nullptr);
	EXPECT_EQ(contribution.AttFactor[2], 255);
	EXPECT_EQ(contribution.Factor[2], 102);
	EXPECT_TRUE(provider.Light.getLightedModels().empty());
	lit->resetLighting();

	// One light only: a boost of (10 - 9.69) * 0.1 + 1 = 1.031 beats the endless light's 1, by 0.031 of the 0.1
	// band, so it fades to 0.031 * 2550 = 79.05.
	CTransform *alone = model(CVector(0, 0, 0));
	CModelLightContribution &single = alone->getLightContribution();
	manager().clearDynamicLights();
	auto nearEdge = light(CVector(9.69f, 0, 0), 10, 30);
	manager().addDynamicLight(*endless);
	manager().addDynamicLight(*nearEdge);
	manager().setMaxLightContribution(1);
	manager().computeModelLightContributions(alone, single, nullptr);
	EXPECT_EQ(single.PointLight[0], nearEdge.get());
	EXPECT_EQ(single.AttFactor[0], 79);
	EXPECT_EQ(single.Factor[0], 79);
	EXPECT_EQ(single.PointLight[1], nullptr);
	alone->resetLighting();
}
