// The lights of a lightmap calculation: what is read from a host light, which lights reach a mesh, and how the rest
// fall into layers by group name.
#include "export_fixture.h"

#include "tools/3d/plugin_max/mesh_export/light_info.h"
#include "tools/3d/plugin_max/mesh_export/rt_world.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "platform/max/light.h"
#include "platform/max/matrix3.h"

#include <gtest/gtest.h>

#include <set>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

/// The box [0, 2] on each axis, placed where the base build says.
void makeCube(CMeshBuildData &mesh)
{
	mesh.Vertices.clear();
	for (int k = 0; k < 8; ++k)
		mesh.Vertices.emplace_back((k & 1) ? 2.f : 0.f, (k & 2) ? 2.f : 0.f, (k & 4) ? 2.f : 0.f);
}

CLightInfo lightAt(TLightInfoKind kind, const CVector &pos, float end, const char *group = "GlobalLight")
{
	CLightInfo light;
	light.Kind = kind;
	light.Position = pos;
	light.AttenuationEnd = end;
	light.Group = group;
	return light;
}

/// Puts the lightmap origin back for the tests that follow.
struct COriginGuard
{
	~COriginGuard() { lightmapOrigin() = CVector(0, 0, 0); }
};

class LightInfoTest : public ExportTest
{
protected:
	INode *addLight(int type, const CVector &at)
	{
		GenLight *light = NewDefaultLight(type);
		light->SetUseAtten(FALSE);
		light->SetAffectDiffuse(TRUE);
		light->SetAffectSpecular(TRUE);
		INode *node = ip->CreateObjectNode(light);
		Matrix3 tm;
		tm.SetTrans(Point3(at.x, at.y, at.z));
		node->SetNodeTM(0, tm);
		return node;
	}

	static GenLight &lightOf(INode *node) { return *static_cast<GenLight *>(node->GetObjectRef()); }
};

} // namespace

TEST(LightInfo, ALightReachesAMeshWhenItsReachBoxMeetsTheMeshBox)
{
	const COriginGuard guard;
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeCube(mesh);
	const struct
	{
		CLightInfo Light;
		bool Reaches;
	} cases[] = {
	    {lightAt(KindPoint, {5, 1, 1}, 2), false}, // [3, 7] misses [0, 2]
	    {lightAt(KindPoint, {4, 1, 1}, 2), true},  // [2, 6] touches it
	    {lightAt(KindSpot, {4.01f, 1, 1}, 2), false},  {lightAt(KindSpot, {1, 1, -1.5f}, 2), true},
	    {lightAt(KindAmbient, {1000, 0, 0}, 0), true}, {lightAt(TLightInfoKind(7), {1, 1, 1}, 10), false},
	};
	for (const auto &[light, reaches] : cases)
	{
		CLightInfo copy = light;
		EXPECT_EQ(lightReachesMesh(copy, mesh, base), reaches) << light.Position.x << " " << light.Position.z;
	}

	// A small light far inside a huge mesh stays: the mesh box holds the light's centre.
	CMeshBuildData huge;
	huge.Vertices = {{-1000, -1000, -1000}, {1000, 1000, 1000}};
	CLightInfo inside = lightAt(KindPoint, {500, 0, 0}, 1);
	EXPECT_TRUE(lightReachesMesh(inside, huge, base));

	// A directional light moves to the centre of the mesh box in lightmap space and takes its half diagonal.
	lightmapOrigin() = CVector(1, 0, 0);
	base.DefaultPosition = CVector(0, 0, 4);
	CLightInfo sun = lightAt(KindDirectional, {50, 50, 50}, 0);
	EXPECT_TRUE(lightReachesMesh(sun, mesh, base));
	EXPECT_EQ(sun.Position, CVector(0, 1, 5));
	EXPECT_FLOAT_EQ(sun.DirectionalRadius, 1.7320508f);
}

TEST(LightInfo, UnreachableLightsLeaveAndTheRestFormLayersByExactGroupName)
{
	const COriginGuard guard;
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeCube(mesh);
	TLightList lights = {
	    lightAt(KindPoint, {1, 1, 3}, 5, "Hall"),   lightAt(KindPoint, {100, 0, 0}, 5),
	    lightAt(KindPoint, {1, 1, 3}, 5, "hall"),   lightAt(KindSpot, {1, 3, 1}, 5, "Hall"),
	    lightAt(KindPoint, {100, 0, 0}, 5, "hall"), lightAt(KindAmbient, {0, 0, 0}, 0),
	};
	// Without the far light, the "GlobalLight" ambient light comes last in a layer of its own.
	TLightLayers layers;
	groupLightsByName(mesh, base, lights, layers);
	EXPECT_EQ(layers, (TLightLayers{{0, 3}, {2}, {5}}));

	removeUnreachableLights(lights, mesh, base);
	std::vector<std::string> groups;
	for (const CLightInfo &light : lights)
		groups.push_back(light.Group);
	EXPECT_EQ(groups, (std::vector<std::string>{"Hall", "hall", "Hall", "GlobalLight"}));
	EXPECT_EQ(lights[2].Kind, KindSpot);
	layers.clear();
	groupLightsByName(mesh, base, lights, layers);
	EXPECT_EQ(layers, (TLightLayers{{0, 2}, {1}, {3}}));
}

TEST_F(LightInfoTest, AHostLightBecomesARecordRelativeToTheLightmapOrigin)
{
	const COriginGuard guard;
	lightmapOrigin() = CVector(1, 2, 3);

	INode *spotNode = addLight(TSPOT_LIGHT, {10, 0, 5});
	INode *target = addBox("Target");
	Matrix3 at;
	at.SetTrans(Point3(10, 0, 0));
	target->SetNodeTM(0, at);
	spotNode->SetTarget(target);
	GenLight &spot = lightOf(spotNode);
	Point3 colour(0.25f, 1.f, 0.5f);
	spot.SetRGBColor(0, colour);
	spot.SetAffectSpecular(FALSE);
	spot.SetHotspot(0, 30);
	spot.SetFallsize(0, 60);
	spot.SetShadow(1);
	spot.SetIntensity(0, 2);
	CSceneExporter::writeAppDataString(spotNode, AppDataSoftShadowRadius, "2.5");
	CSceneExporter::writeAppDataString(spotNode, AppDataLightGroupName, "hall");

	// A free directional light turned a quarter about x shines along minus its K axis, here +y.
	INode *sunNode = addLight(DIR_LIGHT, {0, 0, 0});
	sunNode->SetNodeTM(0, Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 0)));
	lightOf(sunNode).SetAmbientOnly(TRUE);
	lightOf(sunNode).SetRGBColor(0, colour);

	// Not lightmap lights.
	CSceneExporter::writeAppDataInt(addLight(OMNI_LIGHT, {0, 0, 0}), AppDataLightmapLight, 0);
	CSceneExporter::writeAppDataInt(addLight(OMNI_LIGHT, {0, 0, 0}), AppDataLightmapLight, 2);
	ip->SetAmbient(0, Color(0.5f, 0.25f, 1.f));

	TLightList lights;
	buildLightList(lights, 0, *ip);
	ASSERT_EQ(lights.size(), 3u);

	const CLightInfo &s = lights[0];
	EXPECT_EQ(s.Group, "hall");
	EXPECT_EQ(s.Kind, KindSpot);
	EXPECT_EQ(s.Position, CVector(9, -2, 2));
	EXPECT_EQ(s.Direction, CVector(0, 0, -1));
	EXPECT_EQ(s.DiffuseColor, CRGBA(63, 255, 127, 255));
	EXPECT_EQ(s.SpecularColor, CRGBA(0, 0, 0, 255));
	EXPECT_EQ(s.AmbientColor, CRGBA(0, 0, 0, 255));
	EXPECT_FALSE(s.AmbientOnly);
	EXPECT_FLOAT_EQ(s.HotspotAngle, 0.26179939f);
	EXPECT_FLOAT_EQ(s.FalloffAngle, 0.52359878f);
	EXPECT_EQ(s.AttenuationStart, 10.f);
	EXPECT_EQ(s.AttenuationEnd, 10.f);
	EXPECT_TRUE(s.CastShadows);
	EXPECT_EQ(s.Multiplier, 2.f);
	EXPECT_EQ(s.SoftShadowRadius, 2.5f);
	EXPECT_EQ(s.SoftShadowConeLength, 15.f);

	const CLightInfo &d = lights[1];
	EXPECT_EQ(d.Group, "GlobalLight");
	EXPECT_EQ(d.Kind, KindDirectional);
	EXPECT_EQ(d.Position, CVector(-1, -2, -3));
	EXPECT_NEAR((d.Direction - CVector(0, 1, 0)).norm(), 0.f, 1e-6);
	EXPECT_TRUE(d.AmbientOnly);
	EXPECT_EQ(d.AmbientColor, CRGBA(63, 255, 127, 255));
	EXPECT_EQ(d.DiffuseColor, CRGBA(0, 0, 0, 255));
	EXPECT_FLOAT_EQ(d.SoftShadowRadius, 1.4f);

	const CLightInfo &ambient = lights[2];
	EXPECT_EQ(ambient.Kind, KindAmbient);
	EXPECT_EQ(ambient.Group, "GlobalLight");
	EXPECT_EQ(ambient.AmbientColor, CRGBA(127, 63, 255, 255));
	EXPECT_EQ(ambient.DiffuseColor, CRGBA(0, 0, 0, 0));
	EXPECT_FALSE(ambient.CastShadows);

	// A light type the record does not know leaves the kind as it was.
	spot.SetType(5);
	CLightInfo other;
	other.Kind = KindDirectional;
	other.convertFromMaxLight(*spotNode, 0);
	EXPECT_EQ(other.Kind, KindDirectional);
	EXPECT_EQ(other.Group, "hall");
}

// The shadow world gathers its casters from the whole scene, or with "exclude non selected" from the selection and
// the lit node only; a node excluded by name (a LOD of the lit node) never casts.
TEST_F(LightInfoTest, TheShadowWorldTakesItsCastersFromTheSceneOrTheSelection)
{
	INode *lit = addBox("Floor", 20, 20, 0.1f);
	lit->SetCastShadows(FALSE);
	INode *box = addBox("Box");
	Matrix3 up;
	up.SetTrans(Point3(0, 0, 4));
	box->SetNodeTM(0, up);
	CLightInfo lamp;
	lamp.Kind = KindPoint;
	lamp.Position = CVector(0, 0, 10);
	lamp.AttenuationStart = 20;
	lamp.AttenuationEnd = 30;
	lamp.CastShadows = true;
	const TLightList lights = {lamp};

	const struct
	{
		bool ExcludeNonSelected, SelectBox, ExcludeBox;
		float Light;
	} cases[] = {
	    {false, false, false, 0},
	    {true, false, false, 1},
	    {true, true, false, 0},
	    {false, false, true, 1},
	};
	for (const auto &c : cases)
	{
		ip->ClearNodeSelection();
		if (c.SelectBox)
			ip->SelectNode(box);
		std::set<INode *> excluded;
		if (c.ExcludeBox)
			excluded.insert(box);
		CRTWorld world(false, false, false, ip, "Kiv Export", nullptr);
		world.build(lights, CVector(0, 0, 0), c.ExcludeNonSelected, excluded, {lit});
		CRGBAFloat result;
		uint8 hits = 0;
		// Under the box, which stands from 4 to 6 between the lamp and the floor.
		world.testShadow(result, CVector(0, 0, 0.05f), 0, hits, false);
		EXPECT_EQ(result.R, c.Light) << c.ExcludeNonSelected << c.SelectBox << c.ExcludeBox;
	}
}
