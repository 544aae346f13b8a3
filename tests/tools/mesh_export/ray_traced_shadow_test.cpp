// The shadow world's accelerated answers against brute force over every caster, and the light-disc clipping of
// soft shadows against closed forms.
#include "tools/3d/plugin_max/mesh_export/light_info.h"
#include "tools/3d/plugin_max/mesh_export/rt_light_accel.h"
#include "tools/3d/plugin_max/mesh_export/rt_soft_shadow_disc.h"
#include "tools/3d/plugin_max/mesh_export/rt_world.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace KV3D;
using namespace KVMISC;

namespace
{

/// Random triangles of about one unit inside a cube of side 2 x extent around the origin, one caster per mesh.
void makeRandomCasters(std::mt19937 &random, uint32 meshes, uint32 triangles, float extent,
                       std::vector<CMeshBuildData *> &builds, std::vector<CMeshBaseBuildData *> &bases)
{
	std::uniform_real_distribution<float> place(-extent, extent), size(-1.f, 1.f);
	for (uint32 m = 0; m < meshes; ++m)
	{
		auto *mesh = new CMeshBuildData;
		auto *base = new CMeshBaseBuildData;
		base->Materials.resize(1);
		for (uint32 t = 0; t < triangles; ++t)
		{
			const CVector centre(place(random), place(random), place(random));
			CBuildFace face;
			for (int c = 0; c < 3; ++c)
			{
				face.Corners[c].VertexIndex = uint32(mesh->Vertices.size());
				mesh->Vertices.push_back(centre + CVector(size(random), size(random), size(random)));
			}
			mesh->Faces.push_back(face);
		}
		builds.push_back(mesh);
		bases.push_back(base);
	}
}

/// Whether any caster face crosses the segment: the answer of a world without accelerators.
bool bruteForceBlocked(const std::vector<CMeshBuildData *> &builds, const CVector &start, const CVector &end)
{
	for (const CMeshBuildData *mesh : builds)
		for (const CBuildFace &face : mesh->Faces)
		{
			const CTriangle triangle(mesh->Vertices[face.Corners[0].VertexIndex],
			                         mesh->Vertices[face.Corners[1].VertexIndex],
			                         mesh->Vertices[face.Corners[2].VertexIndex]);
			CPlane plane;
			plane.makeFromPoints(triangle.V0, triangle.V1, triangle.V2);
			CVector hit;
			if (triangle.intersectSegment(start, end, hit, plane))
				return true;
		}
	return false;
}

/// The depth along a directional light at which its rays start: the nearest caster in its cylinder.
float nearestCasterDepth(const std::vector<CMeshBuildData *> &builds, const CLightInfo &sun)
{
	float zMin = 100000.f;
	for (const CMeshBuildData *mesh : builds)
		for (const CBuildFace &face : mesh->Faces)
		{
			const CVector c[3] = {mesh->Vertices[face.Corners[0].VertexIndex],
			                      mesh->Vertices[face.Corners[1].VertexIndex],
			                      mesh->Vertices[face.Corners[2].VertexIndex]};
			const CVector centre = (c[0] + c[1] + c[2]) / 3.f;
			const float r = std::max({(c[0] - centre).norm(), (c[1] - centre).norm(), (c[2] - centre).norm()});
			if (CRTWorld::intersectSphereCylinder(centre, r, sun.Position, sun.Direction, sun.DirectionalRadius))
				zMin = std::min(zMin, (centre - sun.Position) * sun.Direction - r);
		}
	return zMin;
}

CLightInfo makeLight(TLightInfoKind kind, const CVector &position, const CVector &direction)
{
	CLightInfo light;
	light.Kind = kind;
	light.Position = position;
	light.Direction = direction.normalized();
	light.AttenuationStart = 50.f;
	light.AttenuationEnd = 60.f;
	light.CastShadows = true;
	light.SoftShadowRadius = 1.4f;
	light.SoftShadowConeLength = 15.f;
	light.DirectionalRadius = 12.f;
	return light;
}

// A point light's query of a ray holds the triangles of its cell that come nearer to the light than the ray's end,
// however their nearest point lies: inside the triangle, on an edge, at a corner.
TEST(RayTracedShadows, APointLightsQueryEndsWithTheTrianglesBeyondTheRay)
{
	const struct
	{
		CVector corners[3];
		/// The distance of the triangle's nearest point from the light.
		float nearest;
		CVector towards;
	} cases[] = {
	    {{{-20, -20, -10}, {20, -20, -10}, {0, 30, -10}}, 10.f, {0, 0, -1}},
	    {{{-20, 1, -9}, {20, 1, -9}, {0, 30, -20}}, std::sqrt(82.f), {0, 1, -9}},
	    {{{3, 4, -12}, {30, 4, -12}, {3, 40, -12}}, 13.f, {3, 4, -12}},
	};
	for (const auto &c : cases)
		for (const float length : {c.nearest * 0.99f, c.nearest * 1.01f})
		{
			CRTLightAccelPoint accel;
			accel.init(64);
			accel.insert(c.corners, CRTFaceRef());
			accel.select(c.towards.normalized() * length);
			uint32 selected = 0;
			for (; !accel.isEnd(); accel.next())
				++selected;
			EXPECT_EQ(selected, length > c.nearest ? 1u : 0u) << c.nearest << " " << length;
		}
}

TEST(RayTracedShadows, AcceleratedAnswersEqualBruteForceForEveryKindOfLight)
{
	std::mt19937 random(7);
	std::vector<CMeshBuildData *> builds;
	std::vector<CMeshBaseBuildData *> bases;
	makeRandomCasters(random, 3, 150, 6.f, builds, bases);
	const std::vector<CMeshBuildData *> casters = builds; // the world takes them over

	const TLightList lights = {
	    makeLight(KindPoint, CVector(1.f, 2.f, 3.f), CVector(1, 0, 0)),
	    makeLight(KindSpot, CVector(-3.f, 0.5f, 0.2f), CVector(0, 0, -1)),
	    makeLight(KindDirectional, CVector(0.f, 0.f, 0.f), CVector(0.3f, -0.2f, -1.f)),
	    makeLight(KindAmbient, CVector(0.f, 0.f, 0.f), CVector(1, 0, 0)),
	};
	CRTWorld world(false, false, false, nullptr, "", nullptr);
	world.buildFromCasters(lights, CVector(0.f, 0.f, 0.f), builds, bases);

	// The directional ray starts at the nearest caster's depth; an earlier start only adds empty space.
	const CLightInfo &sun = lights[2];
	const float zMin = nearestCasterDepth(casters, sun);

	std::uniform_real_distribution<float> place(-7.f, 7.f);
	uint32 blocked[3] = {0, 0, 0};
	for (int sample = 0; sample < 3000; ++sample)
	{
		const CVector pos(place(random), place(random), place(random));
		for (uint32 l = 0; l < 3; ++l)
		{
			CRGBAFloat result;
			uint8 hits = 0;
			world.testShadow(result, pos, l, hits, false);
			CVector start, end;
			if (lights[l].Kind == KindDirectional)
			{
				const float g = (pos - sun.Position) * sun.Direction - zMin;
				start = pos - sun.Direction * g;
				end = pos - sun.Direction * (0.0005f * g + 0.01f);
			}
			else
			{
				const CVector e = pos - lights[l].Position;
				start = lights[l].Position;
				end = start + e.normalized() * (e.norm() - (0.0005f * e.norm() + 0.01f));
			}
			const bool expected = bruteForceBlocked(casters, start, end);
			ASSERT_EQ(result.R == 0.f, expected) << "light " << l << " at " << pos.x << " " << pos.y << " " << pos.z;
			EXPECT_EQ(hits != 0, expected);
			blocked[l] += expected ? 1 : 0;
		}
		CRGBAFloat ambient;
		uint8 hits = 0;
		world.testShadow(ambient, pos, 3, hits, false);
		EXPECT_EQ(ambient, CRGBAFloat(1.f, 1.f, 1.f, 1.f));
	}
	// Both answers occur often enough for the comparison to mean something.
	for (uint32 count : blocked)
	{
		EXPECT_GT(count, 300u);
		EXPECT_LT(count, 2700u);
	}
}

TEST(RayTracedShadows, SoftShadowsSeeTheSameDiscAsAllCastersTogether)
{
	std::mt19937 random(11);
	std::vector<CMeshBuildData *> builds;
	std::vector<CMeshBaseBuildData *> bases;
	makeRandomCasters(random, 2, 60, 5.f, builds, bases);
	const std::vector<CMeshBuildData *> casters = builds;
	const TLightList lights = {makeLight(KindDirectional, CVector(0, 0, 0), CVector(0.1f, 0.2f, -1.f))};
	CRTWorld world(false, false, false, nullptr, "", nullptr);
	world.buildFromCasters(lights, CVector(0, 0, 0), builds, bases);
	const float zMin = nearestCasterDepth(casters, lights[0]);

	std::uniform_real_distribution<float> place(-5.f, 5.f);
	uint32 penumbra = 0;
	for (int sample = 0; sample < 400; ++sample)
	{
		const CVector pos(place(random), place(random), -6.f);
		CRGBAFloat result;
		uint8 hits = 0;
		world.testShadow(result, pos, 0, hits, true);

		// The disc sits where the rays start: a caster's plane may cross the axis before that.
		const CVector start = pos - lights[0].Direction * ((pos - lights[0].Position) * lights[0].Direction - zMin);
		CRTSoftShadowDisc disc;
		disc.init(8, 1.4f, pos, start, 15.f);
		const float area0 = disc.getArea();
		for (const CMeshBuildData *mesh : casters)
			for (const CBuildFace &face : mesh->Faces)
			{
				const CVector t[3] = {mesh->Vertices[face.Corners[0].VertexIndex],
				                      mesh->Vertices[face.Corners[1].VertexIndex],
				                      mesh->Vertices[face.Corners[2].VertexIndex]};
				disc.subtractTriangle(t);
			}
		const float expected = disc.isCovered() ? 0.f : disc.getArea() / area0;
		EXPECT_NEAR(result.R, expected, 0.002f) << pos.x << " " << pos.y;
		EXPECT_EQ(result.A, disc.isCovered() ? 0.f : 255.f);
		penumbra += (expected > 0.05f && expected < 0.95f) ? 1 : 0;
	}
	EXPECT_GT(penumbra, 20u);
}

TEST(RayTracedShadows, AnUntexturedTranslucentFaceDimsByItsOpacity)
{
	auto *mesh = new CMeshBuildData;
	auto *base = new CMeshBaseBuildData;
	mesh->Vertices = {{-5, -5, 1}, {5, -5, 1}, {0, 5, 1}};
	mesh->Faces.resize(1);
	for (int c = 0; c < 3; ++c)
		mesh->Faces[0].Corners[c].VertexIndex = uint32(c);
	base->Materials.resize(1);
	base->Materials[0].setBlend(true);
	base->Materials[0].setDiffuse(CRGBA(255, 255, 255, 128));
	const TLightList lights = {makeLight(KindPoint, CVector(0, 0, 5), CVector(1, 0, 0))};
	CRTWorld world(false, false, false, nullptr, "", nullptr);
	world.buildFromCasters(lights, CVector(0, 0, 0), {mesh}, {base});
	CRGBAFloat result;
	uint8 hits = 0;
	world.testShadow(result, CVector(0, 0, 0), 0, hits, false);
	// Without a texture only the material's opacity dims the light.
	const float expected = 1.f - 128.f / 255.f;
	for (const float channel : {result.R, result.G, result.B, result.A})
		EXPECT_NEAR(channel, expected, 1e-5f);
	EXPECT_EQ(hits, 255);
}

TEST(RayTracedShadows, TranslucentAndOpaqueFacesFilterTheLightByTheirMaterials)
{
	// Casters between a point light at height 5 and the lumel at the origin, each a material on a large triangle.
	enum TKind
	{
		Opaque,
		Textured,
		StainedGlass,
	};
	const auto caster = [](float z, TKind kind, CRGBA texel)
	{
		auto *mesh = new CMeshBuildData;
		mesh->Vertices = {{-5, -5, z}, {5, -5, z}, {0, 5, z}};
		mesh->Faces.resize(1);
		for (int c = 0; c < 3; ++c)
			mesh->Faces[0].Corners[c].VertexIndex = uint32(c);
		auto *base = new CMeshBaseBuildData;
		base->Materials.resize(1);
		CMaterial &material = base->Materials[0];
		material.setDiffuse(CRGBA(255, 255, 255, 255));
		if (kind != Opaque)
		{
			material.setBlend(true);
			auto *texture = new CTextureMem;
			texture->resizeBuffer(1, 1, CBitmap::RGBA);
			std::vector<uint8> &pixel = texture->getPixels(0);
			pixel = {texel.R, texel.G, texel.B, texel.A};
			material.setStageTexture(0, texture);
			material.setStainedGlassWindow(kind == StainedGlass);
		}
		return std::pair{mesh, base};
	};
	// A texel of alpha 128 lets l = 1 - 128/255 = 0.498039 through. Stained glass of red tints by c = (1, 0, 0) with
	// h = 0.501961: red l (l + h) = l, green and blue l * l, alpha l (l + h * h).
	const float l = 1.f - 128.f / 255.f, h = 128.f / 255.f;
	const struct
	{
		std::vector<std::pair<float, TKind>> Casters;
		CRGBA Texel;
		uint8 HitsBefore, HitsAfter;
		float R, G, B, A;
	} cases[] = {
	    {{{1, Opaque}, {2, Opaque}}, {}, 3, 4, 0, 0, 0, 0}, // the first one ends the ray
	    {{{1, Opaque}}, {}, 255, 255, 0, 0, 0, 0},
	    {{{1, Textured}}, CRGBA(0, 0, 255, 128), 0, 255, l, l, l, l},
	    {{{1, StainedGlass}}, CRGBA(255, 0, 0, 128), 0, 255, l, l * l, l * l, l * (l + h * h)},
	    {{{1, StainedGlass}}, CRGBA(255, 0, 0, 255), 0, 255, 0, 0, 0, 0},
	};
	for (const auto &c : cases)
	{
		std::vector<CMeshBuildData *> meshes;
		std::vector<CMeshBaseBuildData *> bases;
		for (const auto &[z, kind] : c.Casters)
		{
			const auto [mesh, base] = caster(z, kind, c.Texel);
			meshes.push_back(mesh);
			bases.push_back(base);
		}
		const TLightList lights = {makeLight(KindPoint, CVector(0, 0, 5), CVector(1, 0, 0))};
		CRTWorld world(false, false, false, nullptr, "", nullptr);
		world.buildFromCasters(lights, CVector(0, 0, 0), meshes, bases);
		CRGBAFloat result;
		uint8 hits = c.HitsBefore;
		world.testShadow(result, CVector(0, 0, 0), 0, hits, false);
		EXPECT_NEAR(result.R, c.R, 1e-5f) << c.Casters.size() << int(c.Texel.A);
		EXPECT_NEAR(result.G, c.G, 1e-5f) << c.Casters.size() << int(c.Texel.A);
		EXPECT_NEAR(result.B, c.B, 1e-5f) << c.Casters.size() << int(c.Texel.A);
		EXPECT_NEAR(result.A, c.A, 1e-5f) << c.Casters.size() << int(c.Texel.A);
		EXPECT_EQ(hits, c.HitsAfter) << c.Casters.size() << int(c.Texel.A);
	}
}

TEST(RayTracedShadows, LargeCastersNearAPointLightAreKept)
{
	// A caster plane far larger than the reach, crossing it: its corners are all out of reach.
	EXPECT_TRUE(CRTWorld::intersectTriangleSphere(CVector(-100, -100, 3), CVector(100, -100, 3), CVector(0, 100, 3),
	                                              CVector(0, 0, 0), 5.f));
	// An edge passing 4 units from the centre, its plane 2 units away: the sphere of 5 reaches it.
	EXPECT_TRUE(CRTWorld::intersectTriangleSphere(CVector(4, -100, 2), CVector(4, 100, 2), CVector(100, 0, 2),
	                                              CVector(0, 0, 0), 5.f));
	EXPECT_FALSE(CRTWorld::intersectTriangleSphere(CVector(6, -100, 2), CVector(6, 100, 2), CVector(100, 0, 2),
	                                               CVector(0, 0, 0), 5.f));
}

TEST(PointLightAccelerator, TrianglesGoToTheCubeFacesTheySpan)
{
	CRTLightAccelPoint accel;
	accel.init(64);
	CMeshBuildData mesh;
	CBuildFace faces[2];
	const CVector straddling[3] = {{0.2f, 0.f, 1.f}, {1.f, 0.f, 0.2f}, {0.8f, 0.1f, 0.8f}};
	const CVector behind[3] = {{-0.1f, -0.1f, -1.f}, {0.1f, -0.1f, -1.f}, {0.f, 0.1f, -1.f}};
	accel.insert(straddling, {&faces[0], &mesh, nullptr});
	accel.insert(behind, {&faces[1], &mesh, nullptr});
	const auto selected = [&](const CVector &d)
	{
		std::vector<const CBuildFace *> out;
		for (accel.select(d); !accel.isEnd(); accel.next())
			out.push_back(accel.get().Face);
		return out;
	};
	EXPECT_EQ(selected(CVector(0.3f, 0.f, 1.f)), std::vector<const CBuildFace *>{&faces[0]});
	EXPECT_EQ(selected(CVector(1.f, 0.f, 0.3f)), std::vector<const CBuildFace *>{&faces[0]});
	EXPECT_EQ(selected(CVector(0.f, 0.f, -1.f)), std::vector<const CBuildFace *>{&faces[1]});
	EXPECT_TRUE(selected(CVector(0.f, 1.f, 0.f)).empty());
	EXPECT_TRUE(selected(CVector(0.f, 0.f, 0.f)).empty()) << "the null direction looks at face 5";
}

// A caster across the edge between two cube faces stays found by the rays along that edge and just beside it: the
// light must not leak through it along a line.
TEST(PointLightAccelerator, RaysAlongTheEdgeOfTwoCubeFacesFindTheCasterAcrossIt)
{
	CRTLightAccelPoint accel;
	accel.init(64);
	CMeshBuildData mesh;
	CBuildFace face;
	// In the plane x + y = 4, around the +X / +Y edge of the cube.
	const CVector across[3] = {{0.f, 4.f, -4.f}, {4.f, 0.f, -4.f}, {2.f, 2.f, 4.f}};
	accel.insert(across, {&face, &mesh, nullptr});
	uint32 missed = 0;
	for (int k = 0; k <= 200; ++k)
	{
		const float z = -1.5f + 3.f * float(k) / 200.f;
		for (const CVector &d : {CVector(2.f, 2.f, z), CVector(2.f, std::nextafter(2.f, 3.f), z),
		                         CVector(std::nextafter(2.f, 3.f), 2.f, z), CVector(3.f, 3.f, 1.5f * z)})
		{
			accel.select(d);
			missed += accel.isEnd() ? 1 : 0;
		}
	}
	EXPECT_EQ(missed, 0u);
}

TEST(DirectionalLightAccelerator, SelectsTheCellOfAPointOrTheCellsWithinRadiusTimesRootTwo)
{
	// Light straight down: its frame has I = (1, 0, 0) and J = K x I = (0, -1, 0), so light space is (x, -y). Cells of
	// 1; the triangle lies in the light-space cell (2, 3).
	CRTLightAccelDir accel;
	accel.init(64, 0.5f, CVector(0, 0, -1));
	CMeshBuildData mesh;
	CBuildFace face;
	const CVector triangle[3] = {{2.2f, -3.2f, 0}, {2.8f, -3.2f, 0}, {2.5f, -3.8f, 0}};
	const auto found = [&]()
	{
		uint32 count = 0;
		for (; !accel.isEnd(); accel.next())
			count += accel.get().Face == &face ? 1 : 0;
		return count;
	};
	accel.select(CVector(2.5f, -3.5f, 10));
	EXPECT_EQ(found(), 0u) << "nothing is filed yet";
	accel.insert(triangle, {&face, &mesh, nullptr});

	const struct
	{
		CVector At;
		float Radius;
		uint32 Found;
	} cases[] = {
	    {{2.5f, -3.5f, 100}, -1, 1}, // a ray's cell, at any height
	    {{2.5f, 3.5f, 0}, -1, 0},    // the mirror cell across x
	    {{2.5f, -3.5f, 0}, 0, 1},    // radius 0: the point's own cell
	    {{0.5f, -0.5f, 0}, 1.5f, 0}, // 1.5 x 1.4142 = 2.12 reaches cell 2 in y, not 3
	    {{0.5f, -0.5f, 0}, 2, 1},    // 2 x 1.4142 = 2.83 reaches 3.33
	};
	for (const auto &[at, radius, count] : cases)
	{
		if (radius < 0)
			accel.select(at);
		else
			accel.selectAround(at, radius);
		EXPECT_EQ(found(), count) << at.x << " " << at.y << " " << radius;
	}
}

TEST(SoftShadowDisc, SubtractsTrianglesFacingTheLightAndScalesNearOnes)
{
	const float disc0 = 2.f * std::sqrt(2.f);
	const struct
	{
		float z;
		bool facingLight;
		float removed;
	} cases[] = {
	    {3.f, true, 0.02f},  // farther from the lumel than the cone length: its own size
	    {8.f, true, 0.08f},  // at L - C / 2: scaled by 2
	    {3.f, false, 0.f},   // turned away from the light
	    {-1.f, true, 0.f},   // behind the start
	    {9.995f, true, 0.f}, // within 0.01 of the lumel
	};
	for (const auto &c : cases)
	{
		CRTSoftShadowDisc disc;
		disc.init(8, 1.f, CVector(0, 0, 10), CVector(0, 0, 0), 4.f);
		EXPECT_NEAR(disc.getArea(), disc0, 1e-5f);
		const CVector facing[3] = {{0, 0, c.z}, {0, 0.2f, c.z}, {0.2f, 0, c.z}};
		const CVector away[3] = {facing[0], facing[2], facing[1]};
		disc.subtractTriangle(c.facingLight ? facing : away);
		EXPECT_NEAR(disc.getArea(), disc0 - c.removed, 1e-4f) << c.z;
	}
	CRTSoftShadowDisc disc;
	disc.init(8, 1.f, CVector(0, 0, 10), CVector(0, 0, 0), 4.f);
	const CVector huge[3] = {{-10, -10, 3}, {-10, 20, 3}, {20, -10, 3}};
	disc.subtractTriangle(huge);
	EXPECT_TRUE(disc.isCovered());
}

} // namespace
