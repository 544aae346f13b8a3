#include "tools/3d/plugin_max/mesh_export/ig_lighter_lib.h"

#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/collision/world_fixtures.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/smart_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace KV3D;

namespace
{

CMesh *plate(float x0, float y0, float x1, float y1)
{
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag;
	build.Vertices = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
	build.Faces.resize(2);
	const uint32 corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
	for (uint32 f = 0; f < 2; ++f)
		for (uint32 k = 0; k < 3; ++k)
			build.Faces[f].Corners[k].VertexIndex = corners[f][k];
	CMesh *mesh = new CMesh;
	mesh->build(base, build);
	return mesh;
}

CCountedPtr<IShape> readShape(const char *path)
{
	CIFile file;
	EXPECT_TRUE(file.open(path)) << path;
	CShapeStream stream;
	stream.serialize(file);
	return stream.getShape();
}

class CRecordingLighter : public CInstanceLighter
{
public:
	void progress(const char *message, float) override { Messages.emplace_back(message); }
	std::vector<std::string> Messages;
};

/// A 4 m room "col_hall_0" (and one of another group), half under a roof 3 m up that a parent instance places.
struct CHall
{
	KVTEST::CTestWorld World;
	CCountedPtr<IShape> Roof = plate(0, 0, 2, 4);
	CInstanceGroup Group;
	CSurfaceLightingInput Surf;

	CHall()
	{
		register3dStreamableClasses();
		World.add(KVTEST::shiftedRoom(4, 4, 0, 0, {}), "col_hall_0");
		World.add(KVTEST::shiftedRoom(2, 2, 10, 0, {}), "col_other_0");
		World.place();
		// The anchor's shape is read from a file, once for its two users.
		{
			CCountedPtr<IShape> dot = plate(-0.1f, -0.1f, 0.1f, 0.1f);
			COFile file;
			EXPECT_TRUE(file.open("ig_lighter_dot.shape"));
			CShapeStream stream(dot.getPtr());
			stream.serialize(file);
			file.close();
		}
		std::vector<CInstance> instances(3);
		instances[0].ShapeName = "ig_lighter_dot";
		instances[0].Position = CVector(10, 0, 0);
		instances[1].ShapeName = "roof";
		instances[1].Position = CVector(-10, 0, 3); // relative to the anchor
		instances[1].ParentIndex = 0;
		instances[2].ShapeName = "ig_lighter_dot";
		instances[2].Position = CVector(1, 1, 0);
		Group.build(CVector::Null, instances, {}, {}, {});

		Surf.RetrieverBank = &World.Bank;
		Surf.GlobalRetriever = World.World.get();
		Surf.CellSize = 1;
		Surf.DeltaZ = 0.5f;
		Surf.IgName = "hall";
		Surf.ColPrefix = "col_";
		Surf.ColSuffix = "_";
	}

	/// The index of the cell whose corner is the world point (x, y) of the hall.
	template <class TGrid>
	uint32 cellOf(const TGrid &grid, float x, float y) const
	{
		const CVector origin = World.World->getInstance(0).getOrigin();
		return uint32(y - origin.y - grid.Origin[1]) * grid.Width + uint32(x - origin.x - grid.Origin[0]);
	}

	CInstanceLighter::CLightDesc desc(uint32 overSampling) const
	{
		CInstanceLighter::CLightDesc d;
		d.LightDirection = CVector(0, 0, -1);
		d.GridSize = 64;
		d.GridCellSize = 2;
		d.OverSampling = overSampling;
		d.UserShapeMap = {{"roof", Roof.getPtr()}};
		return d;
	}
};

} // namespace

TEST(IGLighter, SamplesTheGroupsInteriorSurfacesInCellsWithAMargin)
{
	CHall hall;
	CRecordingLighter lighter;
	for (const uint32 overSampling : {0u, 4u, 16u})
	{
		CInstanceLighter::CIGSurfaceLightBuild build;
		sampleSurfaces(lighter, hall.desc(overSampling), hall.Surf, build);
		ASSERT_EQ(build.RetrieverGridMap.size(), 1u);
		const auto &grids = build.RetrieverGridMap.at("col_hall_0").Grids;
		ASSERT_EQ(grids.size(), 1u);
		const auto &grid = grids[0];
		// The 4 m surface spans 4 cells, and 2 more make the margin.
		ASSERT_EQ(grid.Width, 6u);
		ASSERT_EQ(grid.Height, 6u);
		EXPECT_EQ(grid.Origin[0], std::floor(grid.Origin[0]));
		EXPECT_EQ(grid.Origin[1], std::floor(grid.Origin[1]));
		// Local cell corners lie on the world's metre grid, as the room does.
		EXPECT_EQ(hall.cellOf(grid, 0, 0), 0u);
		const auto &inside = grid.Cells[hall.cellOf(grid, 1, 1)];
		EXPECT_TRUE(inside.InSurface);
		EXPECT_EQ(inside.CenterPos, CVector(1, 1, 0.5f));
		EXPECT_EQ(inside.NumOverSamples, std::max(overSampling, 1u)) << overSampling;
		if (overSampling == 4)
		{
			EXPECT_EQ(inside.OverSamples[3], CVector(1.25f, 1.25f, 0.5f));
		}
		if (overSampling == 16)
		{
			EXPECT_EQ(inside.OverSamples[0], CVector(1 - 0.375f, 1 - 0.375f, 0.5f));
		}
		EXPECT_FALSE(grid.Cells[hall.cellOf(grid, 5, 5)].InSurface);
	}
	EXPECT_EQ(lighter.Messages.back(), "Sample surfaces of col_hall_0");
}

TEST(IGLighter, TheGridSizeDividesTheSurfaceByTheCellSize)
{
	// A 5 m room's surface spans [-2, 3] about its retriever's origin. With cells of 0.024 the origin is
	// floor (-2 x (1 / 0.024)) = -84 cells, -2.016, and the width floor ((3 + 2.016) / 0.024) + 2: the quotient
	// rounds to 208.999985 in floats, so 208 + 2, where a product with the inverse would round to 209.
	KVTEST::CTestWorld world;
	world.add(KVTEST::shiftedRoom(5, 5, 0, 0, {}), "col_big_0");
	world.place();
	CSurfaceLightingInput surf;
	surf.RetrieverBank = &world.Bank;
	surf.GlobalRetriever = world.World.get();
	surf.CellSize = 0.024f;
	surf.IgName = "big";
	surf.ColPrefix = "col_";
	surf.ColSuffix = "_";
	CRecordingLighter lighter;
	CInstanceLighter::CIGSurfaceLightBuild build;
	sampleSurfaces(lighter, CInstanceLighter::CLightDesc{}, surf, build);
	const auto &grid = build.RetrieverGridMap.at("col_big_0").Grids.at(0);
	EXPECT_FLOAT_EQ(grid.Origin[0], -2.016f);
	EXPECT_EQ(grid.Width, 210u);
	EXPECT_EQ(grid.Height, 210u);
}

TEST(IGLighter, LightsInstancesAndSurfacesUnderComposedCasters)
{
	CHall hall;
	CNamedPointLight lamp;
	lamp._Name = "lamp";
	lamp.setPosition(CVector(3, 3, 1));
	lamp.setAttenuation(0.5f, 1.5f);
	std::vector<CInstance> instances;
	std::vector<CCluster> clusters;
	std::vector<CPortal> portals;
	std::vector<CNamedPointLight> lights;
	CVector pos;
	hall.Group.retrieve(pos, instances, clusters, portals, lights);
	hall.Group.build(pos, instances, clusters, portals, {lamp});

	hall.Surf.BuildDebugShape = true;
	hall.Surf.DebugShapeFile = "ig_lighter_debug.shape";
	CRecordingLighter lighter;
	auto desc = hall.desc(2);
	CInstanceGroup lit;
	lightInstanceGroup(lighter, hall.Group, lit, desc, hall.Surf);

	EXPECT_FALSE(desc.DisableSunContribution);
	EXPECT_TRUE(lit.getRealTimeSunContribution());
	EXPECT_EQ(lit.getInstance(2).SunContribution, 0); // under the roof its parent places
	EXPECT_EQ(lit.getInstance(0).SunContribution, 255);

	const auto &grid = lit.getSurfaceLight().getRetrieverGridMap().at("col_hall_0").Grids.at(0);
	const auto &cells = grid.Cells;
	ASSERT_EQ(cells.size(), 36u);
	EXPECT_EQ(cells[hall.cellOf(grid, 1, 1)].SunContribution, 0);
	EXPECT_EQ(cells[hall.cellOf(grid, 3, 1)].SunContribution, 255);
	EXPECT_EQ(cells[hall.cellOf(grid, 3, 3)].Light[0], 0); // the lamp, the group's only light
	EXPECT_EQ(cells[hall.cellOf(grid, 1, 1)].Light[0], CSurfaceLightCell::NoLight);
	// The margin column takes its neighbours' values.
	EXPECT_EQ(cells[hall.cellOf(grid, 5, 1)].SunContribution, 255);
	EXPECT_EQ(lit.getSurfaceLight().getCellSize(), 1.f);

	CCountedPtr<IShape> debug = readShape("ig_lighter_debug.shape");
	const auto *mesh = dynamic_cast<const CMesh *>(debug.getPtr());
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getGeomVertexBuffer().getNumVertices() > 0, true);
	EXPECT_EQ(lighter.Messages.front(), "Loading Shapes obstacles");
}

TEST(IGLighter, WithoutShadowsNoShapeIsLoadedAndASunlessGroupGetsNoSun)
{
	CHall hall;
	hall.Group.setRealTimeSunContribution(false);
	CRecordingLighter lighter;
	auto desc = hall.desc(0);
	desc.Shadow = false;
	CSurfaceLightingInput none;
	CInstanceGroup lit;
	lightInstanceGroup(lighter, hall.Group, lit, desc, none);
	EXPECT_TRUE(desc.DisableSunContribution);
	EXPECT_FALSE(lit.getRealTimeSunContribution());
	EXPECT_EQ(lit.getInstance(2).SunContribution, 0);
	EXPECT_TRUE(lit.getSurfaceLight().getRetrieverGridMap().empty());
	for (const std::string &message : lighter.Messages)
		EXPECT_NE(message, "Loading Shapes obstacles");
}

// Grid "a" (2 x 2, all in the surface, no sun) comes first in key order, so the vertices of grid "b" follow its four.
// Grid "b" is 3 x 2; its cell (2, 0) is outside and not dilated, so only the square at (0, 0) is covered, the
// dilated cell (0, 1) included.
TEST(IGLighter, TheDebugShapeShowsEachCellAboveItsSurfaceAndFacesOnlyCoveredSquares)
{
	register3dStreamableClasses();
	using TCell = CInstanceLighter::CCellCornerBuild;
	const auto cell = [](bool in, bool dilated, uint8 sun, const CVector &pos)
	{
		TCell c;
		c.InSurface = in;
		c.Dilated = dilated;
		c.SunContribution = sun;
		c.CenterPos = pos;
		return c;
	};
	CInstanceLighter::CIGSurfaceLightBuild build;
	CInstanceLighter::CSurfaceGridBuild a;
	a.Width = a.Height = 2;
	a.Cells = {cell(true, false, 0, {10, 0, 0}), cell(true, false, 0, {11, 0, 0}), cell(true, false, 0, {10, 1, 0}),
	           cell(true, false, 0, {11, 1, 0})};
	CInstanceLighter::CSurfaceGridBuild b;
	b.Width = 3;
	b.Height = 2;
	b.Cells = {cell(true, false, 200, {0, 0, 1}), cell(true, false, 100, {1, 0, 1}), cell(false, false, 0, {2, 0, 1}),
	           cell(false, true, 50, {0, 1, 1}),  cell(true, false, 255, {1, 1, 1}), cell(true, false, 10, {2, 1, 1})};
	build.RetrieverGridMap["b"].Grids.push_back(b);
	build.RetrieverGridMap["a"].Grids.push_back(a);
	writeSurfaceDebugShape(build, 0.5f, "ig_lighter_cells.shape");

	// A corner: millimetres of its position (centre + 0.1 - DeltaZ on z), then its colour (s, s, s / 2 + 128, 128),
	// green 128 outside the surface.
	using TCorner = std::array<int, 7>;
	using TTriangle = std::array<TCorner, 3>;
	const TCorner a00 = {10000, 0, -400, 0, 0, 128, 128}, a10 = {11000, 0, -400, 0, 0, 128, 128};
	const TCorner a01 = {10000, 1000, -400, 0, 0, 128, 128}, a11 = {11000, 1000, -400, 0, 0, 128, 128};
	const TCorner b00 = {0, 0, 600, 200, 200, 228, 128}, b10 = {1000, 0, 600, 100, 100, 178, 128};
	const TCorner b01 = {0, 1000, 600, 50, 128, 153, 128}, b11 = {1000, 1000, 600, 255, 255, 255, 128};
	const std::vector<TTriangle> expected = {{a00, a10, a01}, {a10, a11, a01}, {b00, b10, b01}, {b10, b11, b01}};

	CCountedPtr<IShape> shape = readShape("ig_lighter_cells.shape");
	const auto *mesh = dynamic_cast<const CMesh *>(shape.getPtr());
	ASSERT_NE(mesh, nullptr);
	const CMaterial &material = mesh->getMaterial(0);
	EXPECT_FALSE(material.isLighted());
	EXPECT_TRUE(material.getBlend());
	EXPECT_EQ(material.getSrcBlend(), CMaterial::BlendSrcAlpha);
	EXPECT_EQ(material.getDstBlend(), CMaterial::BlendInvSrcAlpha);
	const CVertexBuffer &vb = mesh->getGeomVertexBuffer();
	EXPECT_EQ(vb.getVertexFormat(), CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	ASSERT_EQ(mesh->getNbMatrixBlock(), 1u);
	ASSERT_EQ(mesh->getNumRenderPasses(0), 1u);
	const CRenderPrimitiveBlock &block = mesh->getRenderPassPrimitives(0, 0);
	const uint32 *triangles = block.getTriangleData();
	const auto mm = [](float metres) { return int(std::lround(metres * 1000)); };
	std::vector<TTriangle> actual;
	for (uint32 t = 0; t < block.getNumTriangles(); ++t)
	{
		TTriangle tri;
		for (uint32 k = 0; k < 3; ++k)
		{
			const uint32 v = triangles[3 * t + k];
			const CVector p = KVTEST::positionOf(vb, v);
			const uint8 *c = KVTEST::valueOf(vb, v, CVertexBuffer::PrimaryColor);
			tri[k] = {mm(p.x), mm(p.y), mm(p.z), c[0], c[1], c[2], c[3]};
		}
		actual.push_back(tri);
	}
	// Any corner may come first; the turn of each face stays.
	EXPECT_EQ(KVTEST::comparableTriangles(actual), KVTEST::comparableTriangles(expected));
}
