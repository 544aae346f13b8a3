#include "kiv/3d/light/point_light.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform.h"

#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <string>

using namespace KV3D;

namespace
{

constexpr CClassId SortProbeId{0x7E570002, 0x0000504F};

// A transform that is opaque, transparent or both, and notes in a shared log when and in which pass it is drawn.
class CSortProbe : public CTransform
{
public:
	void setKinds(bool opaque, bool transparent)
	{
		setStateFlag(IsOpaque, opaque);
		setStateFlag(IsTransparent, transparent);
	}
	std::string Name;
	std::string *Log = nullptr;
};

class CSortProbeRenderObs : public IBaseRenderObs
{
public:
	void traverse(IObs *caller) override
	{
		(void)caller;
		auto *probe = static_cast<CSortProbe *>(Model);
		*probe->Log += (static_cast<CRenderTrav *>(Trav)->isCurrentPassOpaque() ? "" : "~") + probe->Name + " ";
	}
};

struct RenderTrav : testing::Test
{
	static void SetUpTestSuite()
	{
		CScene::registerModelClasses();
		CMOT::registerModel(SortProbeId, TransformId, [] { return static_cast<IModel *>(new CSortProbe); });
		CMOT::registerObs(RenderTravId, SortProbeId, [] { return static_cast<IObs *>(new CSortProbeRenderObs); });
	}

	void SetUp() override
	{
		Scene.createDefaultTraversals();
		Scene.createDefaultRoots();
		Scene.setDriver(&Driver);
		Trav = Scene.getRenderTrav();
		// The camera at the origin, 100 units deep.
		Trav->setFrustum(-1, 1, -1, 1, 1, 100, true);
		Trav->setCamMatrix(CMatrix::Identity);
	}

	CSortProbe *probeAt(const std::string &name, const CVector &position, bool opaque, bool transparent,
	                    uint8 layer = 0)
	{
		auto *model = static_cast<CSortProbe *>(Scene.createModel(SortProbeId));
		model->Name = name;
		model->Log = &Log;
		model->setKinds(opaque, transparent);
		model->setOrderingLayer(layer);
		model->getHrcObs()->WorldMatrix.setTranslation(position);
		Trav->appendVisibleObs(static_cast<IBaseRenderObs *>(model->getObs(RenderTravId)));
		return model;
	}

	CSortProbe *probe(const std::string &name, float distance, bool opaque, bool transparent, uint8 layer = 0)
	{
		return probeAt(name, CVector(0, distance, 0), opaque, transparent, layer);
	}

	KVTEST::CRecordingDriver Driver;
	CScene Scene;
	CRenderTrav *Trav = nullptr;
	std::string Log;
};

} // namespace

TEST_F(RenderTrav, DrawsOpaqueModelsFrontToBackThenTransparentOnesBackToFront)
{
	probe("far", 50, true, false);
	probe("near", 5, true, false);
	probe("glassNear", 6, false, true);
	probe("mid", 10, true, false);
	probe("glassFar", 60, false, true);
	// A model with both parts is drawn in both passes.
	probe("both", 20, true, true);
	Trav->traverse();
	EXPECT_EQ(Log, "near mid both far ~glassFar ~both ~glassNear ");
}

TEST_F(RenderTrav, KeepsOneBucketLastInFirstAndThrowsTheFarthestIntoTheEndBuckets)
{
	probe("a", 10, true, false);
	probe("b", 10.0001f, true, false);
	probe("beyond", 1000, true, true);
	probe("atFar", 100, true, true);
	probe("before", 90, true, true);
	Trav->traverse();
	// The last opaque bucket, and the first transparent one.
	EXPECT_EQ(Log, "b a before atFar beyond ~atFar ~beyond ~before ");
}

TEST_F(RenderTrav, SortsWithTheProcessorRoundingDown)
{
	// With a far distance of 1, a model at 0.5859375^2 = 0.34332275390625 has the depth 0.5859375 exactly: bucket
	// 600 of 1024. One float closer, the square root lies 2.5e-8 below it, less than half a float step: rounded to
	// nearest it would land in bucket 600 too, rounded down it is the float below and lands in bucket 599.
	Trav->setFrustum(-1, 1, -1, 1, 0.01f, 1, true);
	probe("closer", 0.34332275390625f - 0x1p-25f, true, false);
	probe("onTheEdge", 0.34332275390625f, true, false);
	Trav->traverse();
	EXPECT_EQ(Log, "closer onTheEdge ");
}

TEST_F(RenderTrav, RoundsOneOverFarAndEveryStepAfterItDown)
{
	// Far 10: 1/10 rounds down to 0x1.9999999999999p-4, 2.5 times it to 0.25 - 2^-55, whose square root rounds down to
	// 0.5 - 2^-54: bucket 511. Rounded to nearest, 1/10 is 0x1.999999999999ap-4 and the depth 0.5 exactly. The next
	// float out lies 2^-22 further, past the edge. Bucket 511 runs from 2.49024 to 2.5, bucket 512 on to 2.50977.
	Trav->setFrustum(-1, 1, -1, 1, 1, 10, true);
	probe("edge", 2.5f, true, false);
	probe("in511", 2.4951f, true, false);
	probe("in512", 2.5049f, true, false);
	probe("past", 2.5f + 0x1p-22f, true, false);
	Trav->traverse();
	EXPECT_EQ(Log, "in511 edge past in512 ");
}

TEST_F(RenderTrav, RoundsTheSumOfSquaresTheProductAndBothSquareRootsDown)
{
	// Far 10, worked out in exact rational arithmetic. The squares of (2.5, dy, dz) add up to 0.27 x 2^-51 below
	// (2.5 + 2^-22)^2, the square of the least float distance of bucket 512: less than half a double step, so only a
	// sum and a square root rounded down keep the distance at the float 2.5, in bucket 511. 2.99072265625 is
	// 10 (560/1024)^2: times 1/10 rounded down it lies 1.5 x 2^-54 of itself below (560/1024)^2, less than half a step
	// again, so only a product rounded down leaves it a step below the edge, and only a square root rounded down keeps
	// the root of that below 560/1024, in bucket 559.
	Trav->setFrustum(-1, 1, -1, 1, 1, 10, true);
	const struct
	{
		const char *Name;
		CVector Position;
		uint Bucket;
	} cases[] = {
	    {"offAxis", {2.5f, 0x1.0019dep-13f, 0x1.1c6bbap-10f}, 511},
	    {"onAxis", {0, 2.99072265625f, 0}, 559},
	};
	// A model in the middle of the same bucket, added after it, comes first; one in the middle of the next after it.
	std::string expected;
	for (const auto &[name, position, bucket] : cases)
	{
		const auto middleOf = [](uint k)
		{
			const float z = (float(k) + 0.5f) / 1024;
			return 10 * z * z;
		};
		probeAt(name, position, true, false);
		probe(std::string("in") + name, middleOf(bucket), true, false);
		probe(std::string("above") + name, middleOf(bucket + 1), true, false);
		expected += std::string("in") + name + " " + name + " above" + name + " ";
	}
	Trav->traverse();
	EXPECT_EQ(Log, expected);
}

TEST_F(RenderTrav, PutsAModelOnABucketEdgeInTheBucketBelowFromAnyCamera)
{
	// Found and worked out in exact rational arithmetic, rounding every step down: each position's depth, rounded to
	// nearest, would be the bucket's upper edge exactly.
	const CVector cam(3.25f, -1.5f, 7.f);
	const float far = 37.3f;
	const struct
	{
		CVector Position;
		uint Bucket;
	} cases[] = {
	    {{0x1.6b3ff6p+1f, -0x1.e98018p+0f, 7.f}, 127},
	    {{0x1.411e3p+3f, -0x1.817d92p+2f, 0x1.3d04dcp+1f}, 511},
	};
	CMatrix camMatrix;
	camMatrix.setTranslation(cam);
	Trav->setCamMatrix(camMatrix);
	Trav->setFrustum(-1, 1, -1, 1, 1, far, true);

	// A model in the middle of the same bucket, added after it, comes first; one in the middle of the next after it.
	std::string expected;
	for (const auto &[position, bucket] : cases)
	{
		const CVector direction = (position - cam).normalized();
		const auto middleOf = [&](uint k)
		{
			const float z = (float(k) + 0.5f) / 1024;
			return cam + direction * (far * z * z);
		};
		const std::string name = std::to_string(bucket);
		probeAt("edge" + name, position, true, false);
		probeAt("in" + name, middleOf(bucket), true, false);
		probeAt("above" + name, middleOf(bucket + 1), true, false);
		expected += "in" + name + " edge" + name + " above" + name + " ";
	}
	Trav->traverse();
	EXPECT_EQ(Log, expected);
}

TEST_F(RenderTrav, DrawsTheMiddleTransparentLayerBetweenTheOthersInListOrder)
{
	probe("l2near", 5, false, true, 2);
	probe("l1first", 30, false, true, 1);
	probe("l0near", 5, false, true, 0);
	probe("l1second", 90, false, true, 1);
	probe("l0far", 50, false, true, 0);
	Trav->traverse();
	EXPECT_EQ(Log, "~l0far ~l0near ~l1first ~l1second ~l2near ");
}

TEST_F(RenderTrav, SetsTheDriverUpEvenWithNothingToDraw)
{
	Trav->setCamMatrix(
	    []
	    {
		    CMatrix m;
		    m.setTranslation(CVector(1, 2, 3));
		    return m;
	    }());
	Scene.setLightingEnabled(true);
	Trav->traverse();
	EXPECT_EQ(Driver.ViewMatrix.getPos(), CVector(-1, -2, -3));
	EXPECT_EQ(Driver.GlobalAmbient, CRGBA(50, 50, 50, 255));
	for (uint i = 0; i < Driver.Caps.MaxLights; ++i)
		EXPECT_FALSE(Driver.EnabledLights[i]) << i;
	EXPECT_TRUE(Log.empty());

	// Without a driver the pass draws nothing.
	probe("a", 10, true, false);
	Scene.setDriver(nullptr);
	Trav->traverse();
	EXPECT_TRUE(Log.empty());
}

namespace
{

// The render pass's light setup over a recording driver, lighting on, with a known sun.
struct LightSetup : RenderTrav
{
	void SetUp() override
	{
		RenderTrav::SetUp();
		Scene.setLightingEnabled(true);
		Trav->SunAmbient = CRGBA(100, 100, 100, 255);
		Trav->SunDiffuse = CRGBA(200, 100, 50, 255);
		Trav->SunSpecular = CRGBA(255, 255, 255, 255);
		Trav->resetDriverLights();
		Lamp.setDiffuse(CRGBA(200, 200, 200, 255));
		Lamp.setSpecular(CRGBA::Black);
		Lamp.setPosition(CVector(5, 0, 0));
	}

	CModelLightContribution lit(uint8 attFactor, uint8 factor) const
	{
		CModelLightContribution contribution;
		contribution.PointLight[0] = const_cast<CPointLight *>(&Lamp);
		contribution.AttFactor[0] = attFactor;
		contribution.Factor[0] = factor;
		return contribution;
	}

	uint enabledCount()
	{
		uint count = 0;
		for (const auto &[index, on] : Driver.EnabledLights)
			count += on;
		return count;
	}

	CPointLight Lamp;
};

} // namespace

TEST_F(LightSetup, SendsOnlyWhatChangedFromTheLastModel)
{
	CModelLightContribution withLamp = lit(255, 255);
	Trav->changeLightSetup(&withLamp, false);
	EXPECT_EQ(enabledCount(), 2u);
	EXPECT_TRUE(Driver.EnabledLights[0] && Driver.EnabledLights[1]);

	const uint32 calls = Driver.LightCalls;
	Trav->changeLightSetup(&withLamp, false);
	EXPECT_EQ(Driver.LightCalls, calls);
	// Another model's record of the same lights finds everything cached.
	CModelLightContribution sameLamp = lit(255, 255);
	Trav->changeLightSetup(&sameLamp, false);
	EXPECT_EQ(Driver.LightCalls, calls);

	// A model without point lights keeps the sun alone.
	CModelLightContribution sunOnly;
	Trav->changeLightSetup(&sunOnly, false);
	EXPECT_EQ(enabledCount(), 1u);
	EXPECT_TRUE(Driver.EnabledLights[0]);
	EXPECT_EQ(Trav->getNumLightEnabled(), 1u);

	Trav->changeLightSetup(nullptr, false);
	EXPECT_EQ(enabledCount(), 0u);
}

TEST_F(LightSetup, SendsTheWholeSetupAgainAfterAReset)
{
	CModelLightContribution withLamp = lit(255, 255);
	Trav->changeLightSetup(&withLamp, false);
	Trav->resetDriverLights();
	EXPECT_EQ(enabledCount(), 0u);
	Trav->changeLightSetup(&withLamp, false);
	EXPECT_EQ(enabledCount(), 2u);
	EXPECT_EQ(Trav->getDriverLight(0).Diffuse, CRGBA(200, 100, 50, 255));
}

TEST_F(LightSetup, WeighsTheSunAndTheAmbient)
{
	const struct
	{
		uint8 Sun;
		CRGBA LocalAmbient;
		CRGBA Diffuse;
		CRGBA Specular;
		CRGBA Ambient;
	} cases[] = {
	    {255, {0, 0, 0, 0}, {200, 100, 50, 255}, {255, 255, 255, 255}, {100, 100, 100, 255}},
	    // 128 scales every channel, alpha too, by 129 / 256: 255 x 129 = 32895, >> 8 is 128.
	    {128, {0, 0, 0, 0}, {100, 50, 25, 128}, {128, 128, 128, 128}, {100, 100, 100, 255}},
	    {0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {100, 100, 100, 255}},
	    // The local ambient's alpha weighs the sun's ambient out: 255 replaces it.
	    {255, {10, 20, 30, 255}, {200, 100, 50, 255}, {255, 255, 255, 255}, {10, 20, 30, 255}},
	    {255, {10, 20, 200, 0}, {200, 100, 50, 255}, {255, 255, 255, 255}, {110, 120, 255, 255}},
	};
	// One record a model: the pass knows a model by its record.
	CModelLightContribution contributions[std::size(cases)];
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		const auto &c = cases[i];
		CModelLightContribution &contribution = contributions[i];
		contribution.SunContribution = c.Sun;
		contribution.LocalAmbient = c.LocalAmbient;
		Trav->changeLightSetup(&contribution, false);
		const CDriverLight &sun = Trav->getDriverLight(0);
		EXPECT_EQ(sun.Mode, CDriverLight::DirectionalMode);
		EXPECT_EQ(sun.Diffuse, c.Diffuse) << int(c.Sun);
		EXPECT_EQ(sun.Specular, c.Specular) << int(c.Sun);
		EXPECT_EQ(sun.Ambient, c.Ambient) << int(c.LocalAmbient.A);
		EXPECT_EQ(sun.Direction, Trav->getSunDirection());
	}

	// A frozen setup takes its ambient from its frozen ambient light.
	CPointLight ambientLight;
	ambientLight.setAmbient(CRGBA(7, 8, 9, 255));
	CModelLightContribution frozen;
	frozen.FrozenStaticLightSetup = true;
	frozen.FrozenAmbientLight = &ambientLight;
	Trav->changeLightSetup(&frozen, false);
	EXPECT_EQ(Trav->getDriverLight(0).Ambient, CRGBA(7, 8, 9, 255));
}

TEST_F(LightSetup, LetsTheDriverAttenuateOnlyWithLocalAttenuation)
{
	Lamp.setAttenuation(1, 10);
	CModelLightContribution contribution = lit(255, 128);
	Trav->changeLightSetup(&contribution, true);
	const CDriverLight &local = Trav->getDriverLight(1);
	EXPECT_EQ(local.Diffuse.R, 200);
	EXPECT_NEAR(local.LinearAttenuation, 0.0234568f, 1e-6);

	Trav->changeLightSetup(&contribution, false);
	const CDriverLight &folded = Trav->getDriverLight(1);
	EXPECT_EQ(folded.Diffuse.R, 100);
	EXPECT_EQ(folded.LinearAttenuation, 0.f);
	EXPECT_EQ(folded.QuadraticAttenuation, 0.f);

	// Without lighting nothing is sent, and the sun record is the fixed one.
	Scene.setLightingEnabled(false);
	const uint32 calls = Driver.LightCalls;
	Trav->resetDriverLights();
	Trav->changeLightSetup(&contribution, true);
	EXPECT_EQ(Driver.LightCalls, calls);
	EXPECT_EQ(Trav->getNumLightEnabled(), 1u);
	EXPECT_EQ(Trav->getDriverLight(0).Ambient, CRGBA(130, 105, 119, 255));

	KVTEST::expectAssertions(1);
	(void)Trav->getDriverLight(7);
}

TEST_F(LightSetup, BuildsVertexProgramsWithTheirConstantsNumbered)
{
	const std::string diffuse = CRenderTrav::buildLightingProgramFragment(2, 10, false, true);
	EXPECT_EQ(diffuse.find("CTS+"), std::string::npos);
	EXPECT_NE(diffuse.find("c[15]"), std::string::npos); // the sun's direction
	EXPECT_NE(diffuse.find("c[17]"), std::string::npos); // point light 1's position
	EXPECT_EQ(diffuse.find("c[18]"), std::string::npos); // no point light 2
	EXPECT_EQ(diffuse.find("o[COL1]"), std::string::npos);
	EXPECT_EQ(diffuse.rfind("DP3 R6.w, R6, R6;", 0), 0u);

	const std::string specular = CRenderTrav::buildLightingProgramFragment(3, 10, true, false);
	EXPECT_NE(specular.find("c[24]"), std::string::npos); // point light 2's position
	EXPECT_EQ(specular.find("c[114]"), std::string::npos);
	EXPECT_NE(specular.find("o[COL1]"), std::string::npos);
	EXPECT_EQ(specular.find("R6.w"), std::string::npos);
	size_t lits = 0;
	for (size_t pos = specular.find("LIT"); pos != std::string::npos; pos = specular.find("LIT", pos + 1))
		++lits;
	EXPECT_EQ(lits, 4u);

	KVTEST::expectAssertions(1);
	(void)CRenderTrav::buildLightingProgramFragment(4, 0, false, false);
}

TEST_F(LightSetup, WritesTheVertexProgramLightsAndMaterial)
{
	CModelLightContribution contribution = lit(255, 255);
	Trav->changeLightSetup(&contribution, false);
	Trav->setupVPLights(0, false, CMatrix::Identity);
	using TConstant = std::array<float, 4>;
	// The sun and one point light: the colours of the two unused lights are zero.
	EXPECT_EQ(Driver.Constants[3], (TConstant{0, 0, 0, 0}));
	EXPECT_EQ(Driver.Constants[4], (TConstant{0, 0, 0, 0}));
	const CVector toSun = -Trav->getSunDirection();
	EXPECT_NEAR(Driver.Constants[5][0], toSun.x, 1e-6);
	EXPECT_NEAR(Driver.Constants[5][1], toSun.y, 1e-6);
	EXPECT_NEAR(Driver.Constants[5][2], toSun.z, 1e-6);
	EXPECT_EQ(Driver.Constants[6], (TConstant{5, 0, 0, 0}));

	CMaterial material;
	material.setAmbient(CRGBA(255, 255, 255, 255));
	material.setDiffuse(CRGBA(255, 255, 255, 128));
	material.setEmissive(CRGBA(0, 0, 0, 0));
	Trav->setupVPLightMaterial(material, false);
	// Global ambient: the sun's ambient, the point light's black one.
	EXPECT_NEAR(Driver.Constants[0][0], 100 / 255.f, 1e-6);
	EXPECT_NEAR(Driver.Constants[1][0], 200 / 255.f, 1e-6);
	EXPECT_NEAR(Driver.Constants[2][1], 200 / 255.f, 1e-6);
	EXPECT_NEAR(Driver.Constants[9][3], 128 / 255.f, 1e-6);

	// The sun (200, 100, 50, 255) outweighs the lamp (200, 200, 200, 255) with black specular: it is left out.
	Trav->setupVPLights(0, false, CMatrix::Identity);
	EXPECT_EQ(Trav->getStrongestLightIndex(), 0);
	Trav->setupVPLightMaterial(material, true);
	EXPECT_EQ(Driver.Constants[1], (TConstant{0, 0, 0, 0}));
	CRGBA strongDiffuse, strongSpecular;
	Trav->getStrongestLightColors(strongDiffuse, strongSpecular);
	EXPECT_EQ(strongDiffuse, CRGBA(200, 100, 50, 128));
	// The product of two colours goes back to bytes times 255, truncated: 200 x 200 / 255 = 156.86 gives 156.
	material.setDiffuse(CRGBA(200, 200, 200, 255));
	Trav->setupVPLightMaterial(material, true);
	Trav->getStrongestLightColors(strongDiffuse, strongSpecular);
	EXPECT_EQ(strongDiffuse, CRGBA(156, 78, 39, 255));

	// The same material again sends nothing.
	Driver.Constants.clear();
	Trav->setupVPLightMaterial(material, true);
	EXPECT_TRUE(Driver.Constants.empty());

	// Equally strong, the first point light wins.
	Trav->SunDiffuse = CRGBA(200, 200, 200, 255);
	Trav->SunSpecular = CRGBA::Black;
	Trav->resetDriverLights();
	Trav->changeLightSetup(&contribution, false);
	Trav->setupVPLights(0, false, CMatrix::Identity);
	EXPECT_EQ(Trav->getStrongestLightIndex(), 1);
}

TEST_F(LightSetup, PlacesTheSpecularConstantsInObjectSpace)
{
	CModelLightContribution contribution = lit(255, 255);
	Trav->changeLightSetup(&contribution, false);
	Trav->CamPos = CVector(0, -3, 0);
	// Object space is world space scaled by 2, then moved by (1, 0, 0).
	CMatrix toObject;
	toObject.translate(CVector(1, 0, 0));
	toObject.scaleUniform(2);
	Trav->setupVPLights(10, true, toObject);

	CMaterial material;
	material.setAmbient(CRGBA(0, 0, 0, 0));
	material.setEmissive(CRGBA(0, 0, 0, 0));
	material.setDiffuse(CRGBA(255, 255, 255, 51));
	material.setSpecular(CRGBA(255, 255, 255, 255));
	material.setShininess(10);
	Trav->setupVPLightMaterial(material, false);

	const CVector toSun = -Trav->getSunDirection();
	const float d = 1 / 255.f;
	const struct
	{
		uint index;
		std::array<float, 4> value;
	} constants[] = {
	    {11, {200 * d, 100 * d, 50 * d, 0.2f}},  // sun diffuse x material diffuse
	    {12, {200 * d, 200 * d, 200 * d, 0.2f}}, // the lamp's
	    {13, {0, 0, 0, 0}},                      // no third or fourth light
	    {14, {0, 0, 0, 0}},
	    {15, {1, 1, 1, 10}}, // sun specular x material specular, shininess
	    {16, {0, 0, 0, 10}}, // the lamp has no specular
	    {17, {0, 0, 0, 0}},
	    {18, {0, 0, 0, 0}},
	    {19, {toSun.x, toSun.y, toSun.z, 0}}, // a direction keeps its length once normalised
	    {20, {0, 0, 1, 0.2f}},
	    {21, {1, -6, 0, 0}}, // the eye
	    {22, {11, 0, 0, 0}}, // the lamp at (5, 0, 0)
	};
	for (const auto &[index, value] : constants)
		for (int k = 0; k < 4; ++k)
			EXPECT_NEAR(Driver.Constants[index][k], value[k], 1e-5f) << index << "." << k;
	EXPECT_EQ(Driver.Constants.count(23), 0u) << "one point light";

	// The sun is the stronger: left out, its colours kept for the caller.
	Trav->setupVPLights(10, true, toObject);
	Trav->setupVPLightMaterial(material, true);
	EXPECT_EQ(Driver.Constants[11], (std::array<float, 4>{0, 0, 0, 0}));
	EXPECT_EQ(Driver.Constants[15], (std::array<float, 4>{0, 0, 0, 0}));
	CRGBA strongDiffuse, strongSpecular;
	Trav->getStrongestLightColors(strongDiffuse, strongSpecular);
	EXPECT_EQ(strongDiffuse, CRGBA(200, 100, 50, 51));
	EXPECT_EQ(strongSpecular, CRGBA(255, 255, 255, 255));
}
