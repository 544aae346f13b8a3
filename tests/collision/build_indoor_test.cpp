#include "kiv/collision/build_indoor.h"
#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/misc/common.h"
#include "log_capture.h"
#include "mesh_fixtures.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>
#include <random>

using namespace KVCOLL;
using KVTEST::CLogCapture;

namespace
{

struct CBuilt
{
	CCollisionMeshData Mesh;
	CLocalRetriever Retriever;
	CVector Translation;
	std::string Error;
	bool Ok = false;
};

CBuilt build(CCollisionMeshData mesh, bool trivial = true)
{
	CBuilt b;
	b.Mesh = std::move(mesh);
	b.Ok = buildInteriorRetriever(b.Mesh, b.Retriever, b.Translation, b.Error, trivial);
	return b;
}

/// The build of a mesh of one face of surface 0.
CBuilt buildOneFace(const CVector &a, const CVector &b, const CVector &c)
{
	CCollisionMeshData mesh;
	mesh.Vertices = {a, b, c};
	CCollisionFaceData face;
	face.V[0] = 0, face.V[1] = 1, face.V[2] = 2;
	face.Surface = 0;
	mesh.Faces.push_back(face);
	return build(mesh);
}

/// The chains whose left and right sides are these.
std::vector<sint32> chainsBetween(const CLocalRetriever &r, sint32 left, sint32 right)
{
	std::vector<sint32> ids;
	for (size_t i = 0; i < r.getChains().size(); ++i)
		if (r.getChains()[i]._LeftSurface == left && r.getChains()[i]._RightSurface == right)
			ids.push_back(static_cast<sint32>(i));
	return ids;
}

/// Whether the 2D point lies in the triangle, edges included.
bool inTriangle(const CVector &p, const CVector &a, const CVector &b, const CVector &c)
{
	const auto side = [&](const CVector &u, const CVector &v)
	{ return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
	const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
	return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

} // namespace

TEST(InteriorBuild, ARoomWithAnIslandAndADoorHasItsSurfacesChainsLoopsAndTips)
{
	CLogCapture log;
	const CBuilt b = build(KVTEST::roomWithIslandAndDoor());
	ASSERT_TRUE(b.Ok) << b.Error;
	const CLocalRetriever &r = b.Retriever;
	EXPECT_EQ(r.getKind(), CLocalRetriever::Interior);
	EXPECT_EQ(b.Translation, CVector(-3, -3, 0));

	ASSERT_EQ(r.getSurfaces().size(), 2u);
	EXPECT_EQ(r.getSurfaces()[0]._MaterialId, 5);
	EXPECT_EQ(r.getSurfaces()[1]._MaterialId, 6);
	EXPECT_NEAR(r.getSurfaces()[1]._MassCentre.x, 0.f, 1e-5);
	EXPECT_NEAR(r.getSurfaces()[1]._MassCentre.y, 0.f, 1e-5);

	// The wall around the room, the door in it, and the closed border of the island.
	ASSERT_EQ(r.getChains().size(), 3u);
	const auto walls = chainsBetween(r, 0, -1), doors = chainsBetween(r, 0, -256), island = chainsBetween(r, 0, 1);
	ASSERT_EQ(walls.size(), 1u);
	ASSERT_EQ(doors.size(), 1u);
	ASSERT_EQ(island.size(), 1u);
	EXPECT_EQ(r.getBorderChains(), (std::vector<uint16>{uint16(doors[0])}));
	// The floor is on the left: the door runs along +x in the bottom wall.
	EXPECT_EQ(r.getStartPoint(doors[0]), CVector(-1, -3, 0));
	EXPECT_EQ(r.getStopPoint(doors[0]), CVector(0, -3, 0));
	EXPECT_EQ(r.getStartPoint(walls[0]), CVector(0, -3, 0));
	EXPECT_EQ(r.getStopPoint(walls[0]), CVector(-1, -3, 0));
	EXPECT_EQ(r.getStartPoint(island[0]), r.getStopPoint(island[0]));
	EXPECT_NEAR(r.getChain(walls[0])._TotalLength, 23.f, 1e-4);
	EXPECT_NEAR(r.getChain(island[0])._TotalLength, 8.f, 1e-4);

	// The floor: an outer loop of wall and door, and the island's loop; the island: one loop.
	ASSERT_EQ(r.getSurfaces()[0]._LoopList.size(), 2u);
	EXPECT_EQ(r.getSurfaces()[1]._LoopList.size(), 1u);
	size_t outer = r.getSurfaces()[0]._LoopList[0].Entries.size() == 2 ? 0 : 1;
	EXPECT_EQ(r.getSurfaces()[0]._LoopList[outer].Entries.size(), 2u);
	EXPECT_NEAR(r.getSurfaces()[0]._LoopList[outer].Length, 24.f, 1e-4);
	ASSERT_EQ(r.getTips().size(), 3u);
	EXPECT_EQ(r.getChain(walls[0])._StopTipId, r.getChain(doors[0])._StartTipId);
	EXPECT_EQ(r.getChain(doors[0])._StopTipId, r.getChain(walls[0])._StartTipId);
	EXPECT_EQ(r.getChain(island[0])._StartTipId, r.getChain(island[0])._StopTipId);

	// One topology joins both surfaces for the interior's character class.
	EXPECT_EQ(r.getTopologies(0), (std::vector<std::vector<sint32>>{{0, 1}}));
	EXPECT_TRUE(r.getTopologies(1).empty());
	const auto &floorChains = r.getSurfaces()[0]._SurfaceChains;
	for (const auto &entry : floorChains)
		EXPECT_EQ(entry.Neighbour, r.getChain(entry.Chain)._RightSurface);

	// The outline: 24 unit edges and the closing copy, one door linked to the door chain.
	const CExteriorEdgeMesh &outline = r.getExteriorMesh();
	ASSERT_EQ(outline._OutlineEdges.size(), 25u);
	EXPECT_EQ(outline._OutlineEdges.front().Start, outline._OutlineEdges.back().Start);
	size_t doorEdge = 0;
	for (size_t k = 0; k < outline._OutlineEdges.size(); ++k)
		if (outline._OutlineEdges[k].Link != -1)
			doorEdge = k;
	EXPECT_EQ(outline._OutlineEdges[doorEdge].Link, 0);
	EXPECT_EQ(outline._OutlineEdges[doorEdge].Start, CVector(-1, -3, 0));
	ASSERT_EQ(outline._DoorLinks.size(), 1u);
	EXPECT_EQ(outline._DoorLinks[0].BorderChainIndex, 0);
	EXPECT_EQ(outline._DoorLinks[0].ChainId, doors[0]);
	EXPECT_EQ(outline._DoorLinks[0].SurfaceId, 0);
	EXPECT_EQ(outline._EdgeRuns.back().End, 24u);
	// Before the doors are matched, each border chain is listed with its points.
	const std::string listed = "chain=" + std::to_string(doors[0]) +
	                           " subchain=" + std::to_string(r.getChain(doors[0])._SubChainIds[0]) +
	                           " (-1.00,-3.00) (0.00,-3.00)\n";
	const auto infos = log.infos();
	EXPECT_EQ(std::count(infos.begin(), infos.end(), listed), 1) << listed;

	// The box spans the outline; it is as deep as any building.
	EXPECT_EQ(r.getBBox().Center, CVector(0, 0, 0));
	EXPECT_EQ(r.getBBox().HalfSize, CVector(3, 3, 10000));
}

TEST(InteriorBuild, RandomPointsFindTheirFaceThroughTheFaceGridAndHeightQuadsHoldTheCorners)
{
	// A sloped room, so that the heights tell faces apart.
	auto mesh = KVTEST::gridMesh(
	    6, 6, [](int x, int y) { return x >= 2 && x < 4 && y >= 2 && y < 4 ? 1 : 0; },
	    [](float x, float y) { return 0.25f * x + 0.5f * y; });
	const CBuilt b = build(mesh);
	ASSERT_TRUE(b.Ok) << b.Error;
	const CLocalRetriever &r = b.Retriever;
	const auto &faces = r.getIndoorFaces();
	const auto &vertices = r.getIndoorVertices();
	const CIndoorFaceGrid &grid = r.getIndoorFaceGrid();
	ASSERT_EQ(grid.Width, 64);
	ASSERT_EQ(grid.Grid.size(), 64u * 64u);

	std::mt19937 random(11);
	std::uniform_real_distribution<float> coordinate(-2.99f, 2.99f);
	for (int i = 0; i < 500; ++i)
	{
		const CVector p(coordinate(random), coordinate(random), 0);
		// Brute force: the face under the point.
		sint32 found = -1;
		for (size_t f = 0; f < faces.size() && found < 0; ++f)
			if (inTriangle(p, vertices[faces[f].V[0]], vertices[faces[f].V[1]], vertices[faces[f].V[2]]))
				found = static_cast<sint32>(f);
		ASSERT_GE(found, 0);
		const CIndoorFace &face = faces[static_cast<size_t>(found)];
		const bool onIsland = p.x >= -1 && p.x <= 1 && p.y >= -1 && p.y <= 1;
		if (std::fabs(std::fabs(p.x) - 1) > 1e-3 && std::fabs(std::fabs(p.y) - 1) > 1e-3)
		{
			EXPECT_EQ(face.Surface, onIsland ? 1 : 0) << p.x << " " << p.y;
		}

		// The grid cell of the point lists that face.
		const auto cell = [&](float v)
		{ return static_cast<sint32>(std::trunc(v / grid.CellSize)) & (grid.Width - 1); };
		const size_t c = size_t(cell(p.y)) * grid.Width + size_t(cell(p.x));
		const auto first = grid.Faces.begin() + grid.Grid[c];
		const auto last = c + 1 < grid.Grid.size() ? grid.Faces.begin() + grid.Grid[c + 1] : grid.Faces.end();
		EXPECT_NE(std::find(first, last, uint32(found)), last);
	}

	// Each surface's height quad holds its face corners: the leaf under a corner brackets its height, and the
	// slope of 4.5 m over the floor keeps the floor's tree from collapsing into one leaf.
	for (const CIndoorFace &face : faces)
		for (uint32 v : face.V)
		{
			const CQuadLeaf *leaf =
			    r.getSurfaces()[static_cast<size_t>(face.Surface)]._HeightQuad.findLeaf(vertices[v]);
			ASSERT_NE(leaf, nullptr);
			EXPECT_LE(leaf->lowestHeight(), vertices[v].z);
			EXPECT_GE(leaf->highestHeight(), vertices[v].z);
		}
	EXPECT_FALSE(r.getSurfaces()[0]._HeightQuad.getRoot()->isLeafNode());
	EXPECT_TRUE(r.getSurfaces()[1]._HeightQuad.getRoot()->isLeafNode());
}

TEST(InteriorBuild, SurfaceValuesSplitIntoConnectedSurfaces)
{
	// Two separate patches with one surface value become two surfaces, each walled in, with no border chain.
	const CBuilt b = build(KVTEST::gridMesh(5, 1, [](int x, int) { return x == 2 ? KVTEST::NoCell : 0; }));
	ASSERT_TRUE(b.Ok) << b.Error;
	EXPECT_EQ(b.Retriever.getSurfaces().size(), 2u);
	EXPECT_EQ(b.Retriever.getChains().size(), 2u);
	EXPECT_TRUE(b.Retriever.getBorderChains().empty());
	EXPECT_TRUE(b.Retriever.getExteriorMesh()._OutlineEdges.empty());
	EXPECT_EQ(b.Retriever.getTopologies(0).size(), 2u);
	for (const CChain &chain : b.Retriever.getChains())
		EXPECT_EQ(chain._RightSurface, -1);
}

TEST(InteriorBuild, TheTranslationIsMinusTheCentreRoundedUpInXAndY)
{
	CCollisionMeshData mesh = KVTEST::gridMesh(1, 1, [](int, int) { return 0; });
	mesh.translate({9.8f, -5.1f, 6.5f});
	mesh.Vertices[0].z = 7.5f; // centre (10.3, -4.6, 7)
	const CBuilt b = build(mesh);
	ASSERT_TRUE(b.Ok);
	EXPECT_EQ(b.Translation, CVector(-10, 5, 0));
	EXPECT_NEAR(b.Mesh.Vertices[0].x, -0.2f, 1e-5);

	// Without the trivial translation the caller's stands, and the box starts at the chains' first point.
	CVector kept(0, 0, 0);
	CLocalRetriever r;
	std::string error;
	CCollisionMeshData far = KVTEST::gridMesh(2, 2, [](int, int) { return 0; });
	far.translate({10, 10, 0});
	ASSERT_TRUE(buildInteriorRetriever(far, r, kept, error, false));
	EXPECT_EQ(kept, CVector(0, 0, 0));
	EXPECT_EQ(r.getBBox().Center, CVector(11, 11, 0));
	EXPECT_EQ(r.getBBox().HalfSize, CVector(1, 1, 10000));
}

TEST(InteriorBuild, AClosedMeshHasNoChainAndItsBoxStartsAtTheOrigin)
{
	// A tetrahedron: every edge has two faces, so there is no border, no chain and no outline.
	CCollisionMeshData mesh;
	mesh.Vertices = {{5, 5, 0}, {7, 5, 0}, {5, 7, 0}, {5, 5, 2}};
	const uint32 faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
	for (const auto &f : faces)
	{
		CCollisionFaceData face;
		face.V[0] = f[0], face.V[1] = f[1], face.V[2] = f[2];
		face.Surface = 0;
		mesh.Faces.push_back(face);
	}
	CLocalRetriever r;
	CVector t;
	std::string error;
	ASSERT_TRUE(buildInteriorRetriever(mesh, r, t, error, false)) << error;
	EXPECT_EQ(r.getSurfaces().size(), 1u);
	EXPECT_TRUE(r.getChains().empty());
	EXPECT_EQ(r.getBBox().Center, CVector(0, 0, 0));
	EXPECT_EQ(r.getBBox().HalfSize, CVector(0, 0, 10000));
}

TEST(InteriorBuild, MeshesItCannotTakeAreReportedAndRefused)
{
	const auto withFace = [](std::array<uint32, 3> v)
	{
		CCollisionMeshData mesh = KVTEST::gridMesh(1, 1, [](int, int) { return 0; });
		mesh.Faces[1].V[0] = v[0], mesh.Faces[1].V[1] = v[1], mesh.Faces[1].V[2] = v[2];
		return mesh;
	};
	const struct
	{
		CCollisionMeshData mesh;
		std::string error;
	} cases[] = {
	    {CCollisionMeshData(), "The collision mesh has no face\n"},
	    {withFace({0, 3, 9}), "Face 1 uses the vertex 9 of 4\n"},
	    {withFace({0, 3, 3}), "Face 1 is degenerate: it uses a vertex twice\n"},
	    // The second face repeats the first one: each of its edges runs the same way as one already met.
	    {withFace({0, 1, 3}),
	     "Edge issue: (0.00,0.00,0.00)-(1.00,0.00,0.00)\nEdge issue: (1.00,0.00,0.00)-(1.00,1.00,0.00)\n"
	     "Edge issue: (1.00,1.00,0.00)-(0.00,0.00,0.00)\n"},
	};
	for (const auto &c : cases)
	{
		CLogCapture log;
		const CBuilt b = build(c.mesh);
		EXPECT_FALSE(b.Ok);
		EXPECT_EQ(b.Error, c.error);
		EXPECT_TRUE(CLogCapture::holds(log.warnings(), "Edge issues reported !!"));
		EXPECT_EQ(b.Retriever.getKind(), CLocalRetriever::Interior);
		EXPECT_TRUE(b.Retriever.getSurfaces().empty());
	}
}

TEST(InteriorBuild, ADoorWithoutAMatchingChainIsReportedAndLeftUnset)
{
	// The outline has a door but the floor's border there is a wall: the door finds no border chain.
	auto mesh = KVTEST::gridMesh(2, 2, [](int, int) { return 0; });
	KVTEST::addExteriorCopy(mesh);
	for (size_t f = mesh.Faces.size() / 2; f < mesh.Faces.size(); ++f)
		for (int j = 0; j < 3; ++j)
		{
			const uint32 p = mesh.Faces[f].V[(j + 1) % 3], q = mesh.Faces[f].V[(j + 2) % 3];
			if ((p == 0 && q == 1) || (p == 1 && q == 0))
				mesh.Faces[f].Visibility[j] = false;
		}
	CLogCapture log;
	const CBuilt b = build(mesh);
	ASSERT_TRUE(b.Ok);
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "couldn't find any link to the exterior edge"));
	ASSERT_EQ(b.Retriever.getExteriorMesh()._DoorLinks.size(), 1u);
	EXPECT_TRUE(b.Retriever.getExteriorMesh()._DoorLinks[0].isUnset());
}

TEST(InteriorBuild, RandomFloorPlansBuildWithoutLosingTheirWay)
{
	// Floors with holes, pinched corners, several surfaces, random doors and partial exteriors: every build ends,
	// every chain has two ends on tips, and every surface's loops hold each of its chains once.
	std::mt19937 random(5);
	for (int round = 0; round < 200; ++round)
	{
		const int w = 1 + int(random() % 7), h = 1 + int(random() % 7);
		std::vector<sint32> cells(size_t(w * h));
		for (sint32 &c : cells)
			c = random() % 5 == 0 ? KVTEST::NoCell : sint32(random() % 3);
		auto mesh = KVTEST::gridMesh(w, h, [&](int x, int y) { return cells[size_t(y * w + x)]; });
		const size_t surfaceFaces = mesh.Faces.size();
		for (size_t f = 0; f < surfaceFaces; ++f)
		{
			for (bool &visible : mesh.Faces[f].Visibility)
				visible = random() % 6 != 0;
			if (random() % 2)
			{
				CCollisionFaceData exterior = mesh.Faces[f];
				exterior.Surface = -1;
				mesh.Faces.push_back(exterior);
			}
		}
		const CBuilt b = build(mesh);
		if (!b.Ok)
		{
			EXPECT_TRUE(surfaceFaces == 0) << b.Error;
			continue;
		}
		const CLocalRetriever &r = b.Retriever;
		for (const CChain &chain : r.getChains())
		{
			EXPECT_LT(chain._StartTipId, r.getTips().size());
			EXPECT_LT(chain._StopTipId, r.getTips().size());
		}
		for (const CRetrieverSurface &s : r.getSurfaces())
		{
			std::vector<int> seen(s._SurfaceChains.size(), 0);
			for (const CSurfaceLoop &loop : s._LoopList)
				for (uint16 entry : loop.Entries)
					++seen[entry];
			EXPECT_EQ(seen, std::vector<int>(s._SurfaceChains.size(), 1));
		}
	}
}

TEST(InteriorBuild, ASurfaceOfUnequalFacesWeighsThemByAreaAndFilesThemInTruncatedCells)
{
	// Two faces of one surface over a shared edge: areas 2 and 6, centroids (2/3, 2/3) and (2, 2).
	CCollisionMeshData mesh;
	mesh.Vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {4, 4, 0}};
	const uint32 faces[2][3] = {{0, 1, 2}, {1, 3, 2}};
	for (const auto &f : faces)
	{
		CCollisionFaceData face;
		face.V[0] = f[0], face.V[1] = f[1], face.V[2] = f[2];
		face.Surface = 0;
		face.Material = 0x1234;
		mesh.Faces.push_back(face);
	}
	const CBuilt b = build(mesh);
	ASSERT_TRUE(b.Ok) << b.Error;
	// The box of the vertices is centred on (2, 2).
	EXPECT_EQ(b.Translation, CVector(-2, -2, 0));
	const CLocalRetriever &r = b.Retriever;
	ASSERT_EQ(r.getSurfaces().size(), 1u);
	const CRetrieverSurface &s = r.getSurfaces()[0];
	// (4 (2/3, 2/3) + 12 (2, 2)) / 16 = (5/3, 5/3), moved by the translation.
	EXPECT_NEAR(s._MassCentre.x, -1.f / 3, 1e-5);
	EXPECT_NEAR(s._MassCentre.y, -1.f / 3, 1e-5);
	EXPECT_EQ(s._MaterialId, 0x34);
	// A flat surface reduces to one leaf over the square of its corners.
	ASSERT_NE(s._HeightQuad.getRoot(), nullptr);
	EXPECT_TRUE(s._HeightQuad.getRoot()->isLeafNode());
	EXPECT_EQ(s._HeightQuad.getRoot()->_HalfWidth, 2.f);
	EXPECT_EQ(s._HeightQuad.getRoot()->depthLevel(), 6);

	// Both faces lie within x and y of [-2, 2]: truncated toward zero that is cell 0 alone, never cell -1 (63).
	const CIndoorFaceGrid &grid = r.getIndoorFaceGrid();
	EXPECT_EQ(grid.Width, 64);
	EXPECT_EQ(grid.WidthLog2, 6);
	EXPECT_EQ(grid.CellSize, 4.f);
	ASSERT_EQ(grid.Grid.size(), 64u * 64u);
	EXPECT_EQ(grid.Faces, (std::vector<uint32>{0, 1}));
	EXPECT_EQ(grid.Grid[0], 0u);
	EXPECT_EQ(grid.Grid[1], 2u);
	EXPECT_EQ(grid.Grid.back(), 2u);

	// No exterior face: the box is that of the chain points.
	EXPECT_EQ(r.getBBox().Center, CVector(0, 0, 0));
	EXPECT_EQ(r.getBBox().HalfSize, CVector(2, 2, 10000));
}

TEST(InteriorBuild, AFaceReachingPastTheIntegersIsFiledInEveryColumnOfItsRow)
{
	// One face from x = -1e10 to 1e10 over y in [-1, 1]: its cells -2.5e9 to 2.5e9 lie outside the integers, but the
	// range is far wider than the grid, so every column of row 0 lists it, and no other row.
	const CBuilt b = buildOneFace({-1e10f, -1, 0}, {1e10f, -1, 0}, {0, 1, 0});
	ASSERT_TRUE(b.Ok) << b.Error;
	const CIndoorFaceGrid &grid = b.Retriever.getIndoorFaceGrid();
	ASSERT_EQ(grid.Grid.size(), 64u * 64u);
	EXPECT_EQ(grid.Faces, std::vector<uint32>(64, 0));
	for (uint32 x = 0; x <= 64; ++x)
		EXPECT_EQ(grid.Grid[x], x) << x;
	EXPECT_EQ(grid.Grid.back(), 64u);
}

TEST(InteriorBuild, AFaceWeighsItsCornerSumByItsAreaBeforeTheThird)
{
	// One face whose box is centred on the origin, so the translation moves nothing. Twice its area is w = 4 and its
	// corners sum to (0.3, -1, 0): 4 x 0.3 / 3 = 0.4 (the float nearest 0.3 / 3 times 4), and over w that is 0.1,
	// where 0.3 x (4 / 3) would round one bit above.
	const CBuilt b = buildOneFace({-1, -1, 0}, {1, -1, 0}, {0.3f, 1, 0});
	ASSERT_TRUE(b.Ok) << b.Error;
	ASSERT_EQ(b.Translation, CVector(0, 0, 0));
	ASSERT_EQ(b.Retriever.getSurfaces().size(), 1u);
	EXPECT_EQ(b.Retriever.getSurfaces()[0]._MassCentre, CVector(0.1f, -1.f / 3.f, 0.f));
}
