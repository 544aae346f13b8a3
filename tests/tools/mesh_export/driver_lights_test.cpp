/*
 * Checks how lights in a host scene become driver light records: colours, mode, spot cone,
 * placement, attenuation and collection order. The fixture puts a light on a named node and
 * remembers that node, and the build helper looks the node up under the same name to convert the
 * light at time 0. Table-driven tests reset the scene before each case, so a light must be added
 * again before it is built. The collection tests go through the exporter's scene walk instead of
 * converting one light directly.
 */
#include "tests/tools/mesh_export/export_fixture.h"

#include "kiv/3d/light/driver_light.h"
#include "platform/max/light.h"

#include <cmath>
#include <numbers>

namespace KVTEST
{
namespace
{

using KV3D::CDriverLight;
using KVMISC::CRGBA;
using KVMISC::CVector;

/// A light whose state never evaluates.
class CBrokenLight : public StdLight
{
public:
	CBrokenLight() : StdLight(OMNI_LIGHT) {}
	// The light is otherwise an ordinary omni, so a refusal to convert it can only come from this
	// failed evaluation.
	RefResult EvalLightState(TimeValue, Interval &, LightState *) override { return REF_FAIL; }
};

class DriverLightTest : public ExportTest
{
protected:
	GenLight *addLight(int type, const char *name, Point3 colour = Point3(1.f, 1.f, 1.f), float intensity = 1.f)
	{
		GenLight *light = NewDefaultLight(type);
		light->SetRGBColor(0, colour);
		light->SetIntensity(0, intensity);
		INode *node = ip->CreateObjectNode(light);
		node->SetName(name);
		nodes[name] = node;
		return light;
	}

	CDriverLight build(GenLight *light, const char *name)
	{
		// The helper returns a value, which rules out a fatal ASSERT here; after a failed
		// conversion the caller still goes on with whatever the record holds.
		CDriverLight out{};
		EXPECT_TRUE(CSceneExporter::buildDriverLight(light, out, nodes[name], 0)) << name;
		return out;
	}

	// Resetting the scene does not clear this map, so its pointers are good only for names added
	// since the last reset. Looking up a name that was never added inserts a null node.
	std::map<std::string, INode *> nodes;
};

/// The light at distance d under the driver's attenuation.
float attenuated(const CDriverLight &light, float d)
{
	// Factors 1, 0, 0 give 1 at any distance. The three terms must not add up to zero.
	return 1.f / (light.ConstantAttenuation + light.LinearAttenuation * d + light.QuadraticAttenuation * d * d);
}

TEST_F(DriverLightTest, ASceneWithoutLightsGivesNoRecord)
{
	// The box keeps the scene from being empty, so the walk meets a node that is not a light.
	addBox("box");
	std::vector<CDriverLight> lights;
	exporter->collectDriverLights(lights, 0);
	EXPECT_TRUE(lights.empty());
}

TEST_F(DriverLightTest, ColoursFollowTheAffectFlagsAndAmbientOnlyLightsLightOnlyAmbient)
{
	// Bytes are truncated, not rounded: 0.5 * 255 = 127.5 becomes 127.
	const CRGBA black(0, 0, 0, 255), orange(255, 127, 0, 255);
	const struct
	{
		// Ambient-only wins over the other two flags: with all three set, only the ambient colour
		// is orange.
		bool ambientOnly, diffuse, specular;
		CRGBA ambient, diffuseColour, specularColour;
	} cases[] = {
	    {false, true, true, black, orange, orange}, {false, true, false, black, orange, black},
	    {false, false, true, black, black, orange}, {true, true, true, orange, black, black},
	    {true, false, false, orange, black, black},
	};
	for (const auto &c : cases)
	{
		ip->ResetScene();
		GenLight *light = addLight(OMNI_LIGHT, "omni", Point3(1.f, 0.5f, 0.f));
		light->SetAmbientOnly(c.ambientOnly);
		light->SetAffectDiffuse(c.diffuse);
		light->SetAffectSpecular(c.specular);
		const CDriverLight out = build(light, "omni");
		EXPECT_EQ(out.Mode, CDriverLight::PointMode);
		EXPECT_EQ(out.Ambient, c.ambient) << c.ambientOnly << c.diffuse << c.specular;
		EXPECT_EQ(out.Diffuse, c.diffuseColour) << c.ambientOnly << c.diffuse << c.specular;
		EXPECT_EQ(out.Specular, c.specularColour) << c.ambientOnly << c.diffuse << c.specular;
	}
}

TEST_F(DriverLightTest, ColourBytesScaleByIntensityAndSaturateAboveOne)
{
	// Intensity scales alpha too. At intensity 0.5 the colour (1, 0.5, 0.2) gives 127.5, 63.75 and
	// 25.5, cut to 127, 63 and 25, with alpha 127. Negative channels clamp to 0.
	const struct
	{
		Point3 colour;
		float intensity;
		CRGBA diffuse;
	} cases[] = {
	    {Point3(1.f, 0.5f, 0.f), 1.f, CRGBA(255, 127, 0, 255)},
	    {Point3(1.f, 0.5f, 0.2f), 0.5f, CRGBA(127, 63, 25, 127)},
	    // Twice as bright as white stays white, not the byte of 510.
	    {Point3(1.f, 1.f, 0.75f), 2.f, CRGBA(255, 255, 255, 255)},
	    {Point3(-1.f, 0.2f, 0.f), 1.f, CRGBA(0, 51, 0, 255)},
	};
	for (const auto &c : cases)
	{
		ip->ResetScene();
		const CDriverLight out = build(addLight(OMNI_LIGHT, "omni", c.colour, c.intensity), "omni");
		EXPECT_EQ(out.Diffuse, c.diffuse) << c.intensity;
	}
}

TEST_F(DriverLightTest, ModesComeFromTheLightTypeAndUnknownTypesAreSkipped)
{
	const struct
	{
		int type;
		CDriverLight::TMode mode;
	} cases[] = {
	    {OMNI_LIGHT, CDriverLight::PointMode},       {TSPOT_LIGHT, CDriverLight::SpotMode},
	    {FSPOT_LIGHT, CDriverLight::SpotMode},       {DIR_LIGHT, CDriverLight::DirectionalMode},
	    {TDIR_LIGHT, CDriverLight::DirectionalMode},
	};
	for (const auto &c : cases)
	{
		ip->ResetScene();
		EXPECT_EQ(build(addLight(c.type, "light"), "light").Mode, c.mode) << c.type;
	}

	ip->ResetScene();
	GenLight *odd = addLight(OMNI_LIGHT, "odd");
	odd->SetType(7);
	CDriverLight untouched{};
	// A marker value: it must survive the refused conversion.
	untouched.Exponent = 42.f;
	EXPECT_FALSE(CSceneExporter::buildDriverLight(odd, untouched, nodes["odd"], 0));
	EXPECT_EQ(untouched.Exponent, 42.f);

	auto *broken = new CBrokenLight;
	INode *brokenNode = ip->CreateObjectNode(broken);
	CDriverLight out{};
	EXPECT_FALSE(CSceneExporter::buildDriverLight(broken, out, brokenNode, 0));
	std::vector<CDriverLight> lights;
	// Both refused lights are still in the scene, so the empty result shows that the walk skips
	// them.
	exporter->collectDriverLights(lights, 0);
	EXPECT_TRUE(lights.empty());
}

TEST_F(DriverLightTest, SpotConeGivesCutoffAndExponentFromItsHalfAngles)
{
	GenLight *spot = addLight(FSPOT_LIGHT, "spot");
	spot->SetHotspot(0, 43.f);
	spot->SetFallsize(0, 45.f);
	const CDriverLight out = build(spot, "spot");
	const double degree = std::numbers::pi / 180.0;
	EXPECT_NEAR(out.Cutoff, 22.5 * degree, 1e-6);
	// The exponent solves cos(21.5 degrees)^e = 0.9, about 1.46, so the light has nine tenths of
	// its strength at the hotspot's edge. The cone angles are full angles, hence 21.5 from 43 and
	// 22.5 from 45.
	EXPECT_NEAR(out.Exponent, std::log(0.9) / std::log(std::cos(21.5 * degree)), 1e-3);
	EXPECT_EQ(out.ConstantAttenuation, 1.f);
	EXPECT_EQ(out.LinearAttenuation, 0.f);
	EXPECT_EQ(out.QuadraticAttenuation, 0.f);
}

TEST_F(DriverLightTest, PlacementComesFromTheObjectTransformOrTheTarget)
{
	// Rows I, J, K, translation: K points down -y, so the light shines along +y.
	GenLight *free = addLight(FSPOT_LIGHT, "free");
	nodes["free"]->SetNodeTM(
	    0, Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(0.f, -1.f, 0.f), Point3(3.f, 4.f, 5.f)));
	CDriverLight out = build(free, "free");
	EXPECT_EQ(out.Position, CVector(3.f, 4.f, 5.f));
	EXPECT_NEAR((out.Direction - CVector(0.f, 1.f, 0.f)).norm(), 0.f, 1e-6f);

	GenLight *aimed = addLight(TSPOT_LIGHT, "aimed");
	// Without rotation the light's own axis would give -z, so the direction expected below can
	// only come from the target: (0, 3, 4) divided by its length 5.
	nodes["aimed"]->SetNodeTM(
	    0, Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(1.f, 1.f, 1.f)));
	INode *target = ip->CreateObjectNode(new BoxObject);
	target->SetNodeTM(
	    0, Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(1.f, 4.f, 5.f)));
	nodes["aimed"]->SetTarget(target);
	out = build(aimed, "aimed");
	EXPECT_NEAR((out.Direction - CVector(0.f, 0.6f, 0.8f)).norm(), 0.f, 1e-6f);

	// A target on the light itself leaves no direction to normalise.
	target->SetNodeTM(0, nodes["aimed"]->GetNodeTM(0));
	EXPECT_EQ(build(aimed, "aimed").Direction, CVector(0.f, 0.f, 0.f));
}

TEST_F(DriverLightTest, AttenuationIsNineTenthsAtTheFarStartWhichZeroMovesToATenth)
{
	const struct
	{
		// At distance 0 the linear and quadratic terms vanish, so a start of 0 could not shape the
		// curve; the fit uses 0.1 instead.
		float start, end, fittedStart;
	} cases[] = {{0.f, 50.f, 0.1f}, {2.f, 50.f, 2.f}};
	for (const auto &c : cases)
	{
		ip->ResetScene();
		GenLight *light = addLight(OMNI_LIGHT, "omni");
		light->SetUseAtten(1);
		light->SetAtten(0, ATTEN_START, c.start);
		light->SetAtten(0, ATTEN_END, c.end);
		const CDriverLight out = build(light, "omni");
		EXPECT_NEAR(attenuated(out, c.fittedStart), 0.9f, 1e-3f) << c.start;
		EXPECT_LT(attenuated(out, c.end), 0.5f) << c.start;
	}
}

TEST_F(DriverLightTest, LightsAreCollectedDepthFirstWithEachNodeBeforeItsChildren)
{
	addLight(OMNI_LIGHT, "parent", Point3(1.f, 0.f, 0.f));
	addBox("box");
	addLight(OMNI_LIGHT, "child", Point3(0.f, 1.f, 0.f));
	addLight(OMNI_LIGHT, "sibling", Point3(0.f, 0.f, 1.f));
	// Depth first now gives parent, child, sibling, whereas a walk level by level would put the
	// sibling before the child.
	nodes["parent"]->AttachChild(nodes["child"]);

	std::vector<CDriverLight> lights;
	// This record is there beforehand to show that collecting appends: one plus three lights makes
	// four.
	lights.push_back(CDriverLight{});
	exporter->collectDriverLights(lights, 0);
	ASSERT_EQ(lights.size(), 4u);
	EXPECT_EQ(lights[1].Diffuse, CRGBA(255, 0, 0, 255));
	EXPECT_EQ(lights[2].Diffuse, CRGBA(0, 255, 0, 255));
	EXPECT_EQ(lights[3].Diffuse, CRGBA(0, 0, 255, 255));

	std::vector<CDriverLight> below;
	// A start node is itself included: the parent and its child count, the sibling does not.
	exporter->collectDriverLights(below, 0, nodes["parent"]);
	EXPECT_EQ(below.size(), 2u);
}

} // namespace
} // namespace KVTEST
