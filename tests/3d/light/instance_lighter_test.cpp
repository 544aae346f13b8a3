#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/light/instance_lighter.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/smart_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KV3D;

namespace
{

/// A quad of two triangles (0, 1, 2) and (0, 2, 3) over four corners.
CCountedPtr<IShape> quad(std::vector<CVector> corners)
{
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag;
	build.Vertices = std::move(corners);
	const auto face = [](uint32 a, uint32 b, uint32 c)
	{
		CBuildFace f;
		f.Corners[0].VertexIndex = a;
		f.Corners[1].VertexIndex = b;
		f.Corners[2].VertexIndex = c;
		return f;
	};
	build.Faces = {face(0, 1, 2), face(0, 2, 3)};
	CMesh *mesh = new CMesh;
	mesh->build(base, build);
	return mesh;
}

/// A horizontal square plate over [x0, x1] x [y0, y1] at height z.
CCountedPtr<IShape> plate(float x0, float y0, float x1, float y1, float z)
{
	return quad({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
}

/// A vertical quad over [-1, 1] in x and [0, 4] in z, at y = 0: a box of quarter size (0.5, 0, 1) about (0, 0, 2).
CCountedPtr<IShape> post()
{
	return quad({{-1, 0, 0}, {1, 0, 0}, {1, 0, 4}, {-1, 0, 4}});
}

CInstance instance(const std::string &shape, const CVector &pos, sint32 parent = -1)
{
	CInstance inst;
	inst.ShapeName = shape;
	inst.Position = pos;
	inst.ParentIndex = parent;
	return inst;
}

CNamedPointLight pointLight(const std::string &name, const CVector &pos, float begin, float end,
                            CPointLight::TLightKind kind = CPointLight::PointKind)
{
	CNamedPointLight light;
	light._Name = name;
	light.setType(kind);
	light.setPosition(pos);
	light.setAttenuation(begin, end);
	return light;
}

/// The shapes of the scenes below, handed to the lighter as the caller's own.
struct CCasterScene
{
	CCountedPtr<IShape> Roof = plate(-10, -10, 10, 10, 0);
	CCountedPtr<IShape> Dot = plate(-0.1f, -0.1f, 0.1f, 0.1f, 0);
	CCountedPtr<IShape> Tile = plate(-2, -2, 2, 2, 0);
	CCountedPtr<IShape> Post = post();

	CInstanceLighter::CLightDesc desc(uint32 overSampling = 0) const
	{
		CInstanceLighter::CLightDesc d;
		d.LightDirection = CVector(0, 0, -1);
		d.GridSize = 64;
		d.GridCellSize = 2;
		d.OverSampling = overSampling;
		d.UserShapeMap = {
		    {"roof", Roof.getPtr()}, {"dot", Dot.getPtr()}, {"tile", Tile.getPtr()}, {"post", Post.getPtr()}};
		return d;
	}
};

/// Lights the instances with the lights, casters from every instance's shape, and answers the lit group's records.
std::vector<CInstance> lightAll(const std::vector<CInstance> &instances, const CInstanceLighter::CLightDesc &desc,
                                const std::vector<CNamedPointLight> &lights, CInstanceGroup &out,
                                CInstanceLighter::CIGSurfaceLightBuild *surface = nullptr)
{
	CInstanceGroup in;
	in.build(CVector::Null, instances, {}, {}, lights);
	CInstanceLighter lighter;
	for (const CNamedPointLight &light : in.getPointLightArray().getPointLights())
		lighter.addStaticPointLight(light);
	std::vector<CShadowTriangle> casters;
	for (uint32 i = 0; i < instances.size(); ++i)
		if (!instances[i].CastsNoShadow)
			CInstanceLighter::addTriangles(*desc.UserShapeMap.at(instances[i].ShapeName),
			                               CInstanceLighter::computeInstanceWorldMatrix(instances, i), casters,
			                               sint32(i));
	lighter.light(in, out, desc, casters, nullptr, surface);
	std::vector<CInstance> records;
	std::vector<CCluster> clusters;
	std::vector<CPortal> portals;
	std::vector<CNamedPointLight> outLights;
	CVector pos;
	out.retrieve(pos, records, clusters, portals, outLights);
	return records;
}

std::string lightName(const CInstanceGroup &group, uint8 number)
{
	return number == CInstance::NoLight ? "none" : group.getPointLightArray().getPointLights().at(number)._Name;
}

} // namespace

TEST(InstanceLighter, TheSunIsBlockedByOtherInstancesOnly)
{
	CCasterScene scene;
	CInstanceGroup out;
	const auto lit = lightAll(
	    {
	        instance("roof", {0, 0, 5}), instance("dot", {0, 0, 0}), // under the roof
	        instance("dot", {30, 0, 0}),                             // in the open
	        instance("dot", {5, 0, -996}),                           // more than the ray's length below the roof
	    },
	    scene.desc(), {}, out);
	ASSERT_EQ(lit.size(), 4u);
	EXPECT_EQ(lit[0].SunContribution, 255); // its own triangles do not shadow it
	EXPECT_EQ(lit[1].SunContribution, 0);
	EXPECT_EQ(lit[2].SunContribution, 255);
	EXPECT_EQ(lit[3].SunContribution, 255);
	for (const CInstance &inst : lit)
		EXPECT_TRUE(inst.StaticLit);
}

TEST(InstanceLighter, AnObliqueSunCastsTheShadowAlongItsDirection)
{
	// The roof spans [-10, 10] at height 5. Sunlight travelling along (1, 0, -1) meets a point at x from
	// x - 5 on the roof; along (1, 0, -0.1), which takes the other auxiliary axis, from x - 50.
	const struct
	{
		CVector Direction;
		float X;
		uint8 Sun;
	} cases[] = {
	    {{1, 0, -1}, 14, 0},    {{1, 0, -1}, 0, 0},      {{1, 0, -1}, -6, 255},
	    {{1, 0, -0.1f}, 45, 0}, {{1, 0, -0.1f}, 0, 255}, {{1, 0, -0.1f}, 65, 255},
	};
	CCasterScene scene;
	for (const auto &[direction, x, sun] : cases)
	{
		auto desc = scene.desc();
		desc.LightDirection = direction;
		CInstanceGroup out;
		const auto lit = lightAll({instance("roof", {0, 0, 5}), instance("dot", {x, 0, 0})}, desc, {}, out);
		EXPECT_EQ(lit[1].SunContribution, sun) << direction.z << " " << x;
	}
}

TEST(InstanceLighter, ChildrenAreLitWhereTheirParentsPutThem)
{
	CCasterScene scene;
	CInstanceGroup out;
	const auto lit = lightAll(
	    {
	        instance("roof", {0, 0, 5}),
	        instance("dot", {30, 0, 0}),
	        instance("dot", {-30, 0, 0}, 1), // relative to its parent: under the roof
	        instance("dot", {30, 0, 0}, 4),  // a cycle of parents ends the chain
	        instance("dot", {-30, 0, 0}, 3),
	    },
	    scene.desc(), {}, out);
	EXPECT_EQ(lit[2].SunContribution, 0);
	// An instance whose parents lead back to it stands on its own, as in a scene.
	EXPECT_EQ(CInstanceLighter::computeInstanceWorldMatrix(out._Instances, 3).getPos(), CVector(30, 0, 0));
	EXPECT_EQ(CInstanceLighter::computeInstanceWorldMatrix(out._Instances, 4).getPos(), CVector(-30, 0, 0));
}

TEST(InstanceLighter, OversamplesShareTheSun)
{
	// The 4 samples of the tile lie at (+-1, +-1, 0); a dot over (-1, -1) blocks one of them.
	CCasterScene scene;
	for (const uint32 overSampling : {0u, 2u, 4u, 8u, 16u})
	{
		CInstanceGroup out;
		const auto lit =
		    lightAll({instance("tile", {0, 0, 0}), instance("dot", {-1, -1, 3})}, scene.desc(overSampling), {}, out);
		// Of 8 samples of a flat box, two stand at (-1, -1); of 16 none does.
		const uint8 expected = overSampling == 4 || overSampling == 8 ? 191 : 255;
		EXPECT_EQ(lit[0].SunContribution, expected) << overSampling;
	}
}

TEST(InstanceLighter, OversamplesSplitTheBoxInHeight)
{
	// A roof at 1.7 crosses the post, whose box runs from 0 to 4: its centre at 2 is in the sun. Two samples stand at
	// 2 -/+ 1, four and eight at heights 1 and 3, sixteen at 0.5, 1.5, 2.5 and 3.5: half of each set is shadowed,
	// 255 x n / 2 / n = 127.
	CCasterScene scene;
	const struct
	{
		uint32 OverSampling;
		uint8 Sun;
	} cases[] = {{0, 255}, {2, 127}, {4, 127}, {8, 127}, {16, 127}};
	for (const auto &[overSampling, sun] : cases)
	{
		CInstanceGroup out;
		const auto lit =
		    lightAll({instance("post", {0, 0, 0}), instance("roof", {0, 0, 1.7f})}, scene.desc(overSampling), {}, out);
		EXPECT_EQ(lit[0].SunContribution, sun) << overSampling;
	}
}

TEST(InstanceLighter, SkippedAndMissingShapes)
{
	CCasterScene scene;
	std::vector<CInstance> instances = {instance("roof", {0, 0, 5}), instance("dot", {0, 0, 0}),
	                                    instance("nowhere_to_be_found", {0, 0, 1})};
	instances[1].NoStaticLighting = true;
	instances[1].SunContribution = 77;
	instances[1].Light[0] = 3;
	instances[1].LocalAmbientId = 4;
	CInstanceGroup in;
	in.build(CVector::Null, instances, {}, {}, {});
	CInstanceLighter lighter;
	std::vector<CShadowTriangle> casters;
	CInstanceLighter::addTriangles(*scene.Roof, CInstanceLighter::computeInstanceWorldMatrix(instances, 0), casters, 0);
	CInstanceGroup out;
	lighter.light(in, out, scene.desc(), casters);
	// Kept as given.
	EXPECT_FALSE(out.getInstance(1).StaticLit);
	EXPECT_EQ(out.getInstance(1).SunContribution, 77);
	EXPECT_EQ(out.getInstance(1).Light[0], 3);
	EXPECT_EQ(out.getInstance(1).LocalAmbientId, 4);
	// A shape that cannot be loaded lights the instance from its position, under the roof.
	EXPECT_TRUE(out.getInstance(2).StaticLit);
	EXPECT_EQ(out.getInstance(2).SunContribution, 0);
}

TEST(InstanceLighter, NoSunOrNoShadow)
{
	CCasterScene scene;
	auto desc = scene.desc();
	desc.Shadow = false;
	CInstanceGroup out;
	auto lit = lightAll({instance("roof", {0, 0, 5}), instance("dot", {0, 0, 0})}, desc, {}, out);
	EXPECT_EQ(lit[1].SunContribution, 255);
	desc.DisableSunContribution = true;
	CInstanceGroup out2;
	lit = lightAll({instance("roof", {0, 0, 5}), instance("dot", {0, 0, 0})}, desc, {}, out2);
	EXPECT_EQ(lit[0].SunContribution, 0);
	EXPECT_EQ(lit[1].SunContribution, 0);
}

TEST(InstanceLighter, TheTwoStrongestUnshadowedLightsAreKeptAndRenumbered)
{
	CCasterScene scene;
	auto spot = pointLight("e_spot", {0, 0, 3}, 1, 10, CPointLight::SpotKind);
	spot.setSpotDirection({0, 0, 1}); // turned away from the dot
	spot.setSpotAngle(0.2f, 0.3f);
	CInstanceGroup out;
	const auto lit = lightAll(
	    {
	        instance("dot", {0, 0, 0}),
	        instance("roof", {100, 0, 5}),
	        instance("dot", {100, 0, 0}),
	    },
	    scene.desc(),
	    {
	        pointLight("z_far", {0, 50, 0}, 1, 10),             // lights nothing: dropped
	        pointLight("b_near", {0, 2, 0}, 5, 10),             // influence 1 at the dot
	        pointLight("a_nearer", {1, 0, 0}, 5, 10),           // influence 1, nearer
	        pointLight("c_nearest", {0, 0.5f, 0}, 0, 10),       // nearest, but weaker: (10 - 0.5) / 10
	        spot, pointLight("d_shadowed", {100, 0, 8}, 1, 20), // above the roof: the dot under it is in its shadow
	        pointLight("f_amb", {0, 0, 0}, 1, 3, CPointLight::AmbientKind),
	        pointLight("g_amb", {0, 0, 1}, 1, 5, CPointLight::AmbientKind), // deeper around the dot
	    },
	    out);
	EXPECT_EQ(lightName(out, lit[0].Light[0]), "a_nearer");
	EXPECT_EQ(lightName(out, lit[0].Light[1]), "b_near");
	EXPECT_EQ(lightName(out, lit[0].LocalAmbientId), "g_amb");
	// The roof's own triangles do not hide the light from the roof; they do from the dot under it.
	EXPECT_EQ(lightName(out, lit[1].Light[0]), "d_shadowed");
	EXPECT_EQ(lightName(out, lit[2].Light[0]), "none");

	std::vector<std::string> names;
	for (const CNamedPointLight &light : out.getPointLightArray().getPointLights())
		names.push_back(light._Name);
	EXPECT_EQ(names, (std::vector<std::string>{"a_nearer", "b_near", "d_shadowed", "g_amb"}));
}

TEST(InstanceLighter, AGroupHoldsAtMost254Lights)
{
	CCasterScene scene;
	for (const uint32 count : {254u, 255u})
	{
		std::vector<CInstance> instances;
		std::vector<CNamedPointLight> lights;
		for (uint32 i = 0; i < count; ++i)
		{
			instances.push_back(instance("dot", {float(i) * 100, 0, 0}));
			lights.push_back(pointLight("l" + std::to_string(i), {float(i) * 100, 0, 1}, 1, 5));
		}
		CInstanceGroup out;
		if (count == 254)
		{
			const auto lit = lightAll(instances, scene.desc(), lights, out);
			EXPECT_EQ(out.getPointLightArray().getPointLights().size(), 254u);
			EXPECT_EQ(lightName(out, lit[200].Light[0]), "l200");
		}
		else
			EXPECT_THROW(lightAll(instances, scene.desc(), lights, out), Exception);
	}
}

TEST(InstanceLighter, ALitGroupReadBackKeepsShadowsLightsAndDilatedCells)
{
	// One retriever with one 4 x 3 grid; only cell (1, 1) is on the surface, under the roof and by a light.
	CCasterScene scene;
	CInstanceLighter::CIGSurfaceLightBuild build;
	build.CellSize = 1;
	auto &grid = build.RetrieverGridMap["col_room_0"].Grids.emplace_back();
	grid.Width = 4;
	grid.Height = 3;
	grid.Cells.resize(12);
	for (uint32 i = 0; i < 12; ++i)
		grid.Cells[i].CenterPos = CVector(float(i % 4), float(i / 4), 0);
	auto &inSurface = grid.Cells[1 * 4 + 1];
	inSurface.InSurface = true;
	inSurface.CenterPos = CVector(1, 1, 0.5f);
	inSurface.NumOverSamples = 2;
	inSurface.OverSamples[0] = CVector(1, 1, 0.5f);  // under the roof
	inSurface.OverSamples[1] = CVector(30, 1, 0.5f); // in the open

	CInstanceGroup lit;
	lightAll({instance("roof", {0, 0, 5}), instance("dot", {0, 0, 0})}, scene.desc(),
	         {pointLight("b", {50, 0, 0}, 1, 5), pointLight("a", {1, 1, 1}, 1, 5)}, lit, &build);

	CMemStream out(false);
	lit.serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	CInstanceGroup back;
	back.serialize(in);

	EXPECT_EQ(back.getInstance(1).SunContribution, 0);
	ASSERT_EQ(back.getPointLightArray().getPointLights().size(), 1u);
	EXPECT_EQ(back.getPointLightArray().getPointLights()[0]._Name, "a");
	EXPECT_EQ(back.getInstance(1).Light[0], 0);

	const auto &cells = back.getSurfaceLight().getRetrieverGridMap().at("col_room_0").Grids.at(0).Cells;
	ASSERT_EQ(cells.size(), 12u);
	EXPECT_EQ(cells[5].SunContribution, 127);
	EXPECT_EQ(cells[5].Light[0], 0);
	// Its eight neighbours are dilated from it; the column x = 3 has no neighbour on the surface.
	for (const uint32 i : {0u, 1u, 2u, 4u, 6u, 8u, 9u, 10u})
	{
		EXPECT_EQ(cells[i].SunContribution, 127) << i;
		EXPECT_EQ(cells[i].Light[0], 0) << i;
		EXPECT_TRUE(grid.Cells[i].Dilated) << i;
	}
	for (const uint32 i : {3u, 7u, 11u})
	{
		EXPECT_EQ(cells[i].SunContribution, 0) << i;
		EXPECT_EQ(cells[i].Light[0], CSurfaceLightCell::NoLight) << i;
		EXPECT_FALSE(grid.Cells[i].Dilated) << i;
	}
	EXPECT_EQ(grid.Cells[0].CenterPos.z, 0.5f);
}

TEST(InstanceLighter, ACellOffTheSurfaceTakesTheLastNeighbourAndTheMeanSun)
{
	// A 3 x 2 grid whose cells (0, 0), in the open by light "a", and (2, 0), under the roof by light "b", are on the
	// surface. (1, 0) sees both: "b" comes last, the sun is (255 + 0) / 2. (0, 1) sees (0, 0) and the dilated
	// (1, 0), which does not count: "a" and 255. (2, 1) sees only (2, 0).
	CCasterScene scene;
	CInstanceLighter::CIGSurfaceLightBuild build;
	build.CellSize = 1;
	auto &grid = build.RetrieverGridMap["col"].Grids.emplace_back();
	grid.Width = 3;
	grid.Height = 2;
	grid.Cells.resize(6);
	const auto onSurface = [&](uint32 index, const CVector &pos)
	{
		auto &cell = grid.Cells[index];
		cell.InSurface = true;
		cell.CenterPos = pos;
		cell.NumOverSamples = 1;
		cell.OverSamples[0] = pos;
	};
	onSurface(0, {30, 0, 0.5f});
	onSurface(2, {0, 0, 0.7f});

	CInstanceGroup out;
	lightAll({instance("roof", {0, 0, 5})}, scene.desc(),
	         {pointLight("a", {30, 0, 1}, 1, 5), pointLight("b", {0, 0, 1}, 1, 5)}, out, &build);
	const auto &cells = out.getSurfaceLight().getRetrieverGridMap().at("col").Grids.at(0).Cells;
	const struct
	{
		uint32 Index;
		uint8 Sun;
		const char *Light;
		float Z;
	} expected[] = {{0, 255, "a", 0.5f}, {1, 127, "b", 0.7f}, {2, 0, "b", 0.7f},
	                {3, 255, "a", 0.5f}, {4, 127, "b", 0.7f}, {5, 0, "b", 0.7f}};
	for (const auto &[index, sun, light, z] : expected)
	{
		EXPECT_EQ(cells[index].SunContribution, sun) << index;
		EXPECT_EQ(lightName(out, cells[index].Light[0]), light) << index;
		EXPECT_EQ(lightName(out, cells[index].Light[1]), "none") << index;
		EXPECT_EQ(grid.Cells[index].CenterPos.z, z) << index;
		EXPECT_EQ(grid.Cells[index].Dilated, index != 0 && index != 2) << index;
	}
}
