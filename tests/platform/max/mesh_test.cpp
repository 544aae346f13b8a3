/*
 * Exercises the triangle mesh: render normals from smoothing groups, face flags, map channels,
 * copies, bounds and the removal of bad faces. Many tests start from a box built by BoxObject,
 * whose known corners and face order make the expected values easy to derive. Normals per vertex
 * are read only after buildNormals has run, since that is what fills them from the current faces
 * and groups.
 */
#include "platform/max/mesh.h"
#include "platform/max/primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// A unit cube of 8 vertices and 12 faces, side k (0 to 5) made of faces 2k and 2k + 1.
Mesh cube(bool oneGroup)
{
	// Parameters 0 to 2 are the box's dimensions. At 2 each, x and y run from -1 to 1 and z from 0
	// to 2, since the box stands on its base.
	BoxObject box;
	box.pblock2->SetValue(0, 0, 2.0f);
	box.pblock2->SetValue(1, 0, 2.0f);
	box.pblock2->SetValue(2, 0, 2.0f);
	Mesh mesh;
	box.BuildMesh(0, mesh);
	// Without this each side keeps its own group, so no normal is shared across an edge of the
	// cube.
	if (oneGroup)
		for (int f = 0; f < mesh.getNumFaces(); ++f)
			mesh.faces[f].setSmGroup(1);
	return mesh;
}

// Rebuilds the normals and lists them vertex by vertex.
std::vector<Point3> renderNormals(Mesh &mesh)
{
	mesh.buildNormals();
	std::vector<Point3> normals;
	for (int v = 0; v < mesh.getNumVerts(); ++v)
	{
		RVertex &rv = mesh.getRVert(v);
		// A single normal sits in rn; several sit in ern, so reading the wrong one would miss
		// them.
		if (rv.normalCount() == 1)
			normals.push_back(rv.rn.getNormal());
		else
			for (const RNormal &n : rv.ern)
				normals.push_back(n.getNormal());
	}
	return normals;
}

void expectNear(const Point3 &a, const Point3 &b)
{
	EXPECT_NEAR(a.x, b.x, 1e-5f);
	EXPECT_NEAR(a.y, b.y, 1e-5f);
	EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace

TEST(Mesh, CubeWithSeparateSmoothingGroupsHasThreeAxisNormalsPerCorner)
{
	Mesh mesh = cube(false);
	const std::vector<Point3> normals = renderNormals(mesh);
	// 8 corners times the 3 sides that meet at each.
	ASSERT_EQ(normals.size(), 24u);
	for (const Point3 &n : normals)
	{
		// Each one is an axis: one component of length 1, the others 0.
		EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-6f);
		EXPECT_NEAR(n.Length(), 1.0f, 1e-6f);
	}
}

TEST(Mesh, CubeWithOneSmoothingGroupHasOneDiagonalNormalPerCorner)
{
	Mesh mesh = cube(true);
	const std::vector<Point3> normals = renderNormals(mesh);
	ASSERT_EQ(normals.size(), 8u);
	// Every corner's normal points away from the centre along its diagonal, whichever way the sides are split.
	const float d = 1.0f / std::sqrt(3.0f);
	for (int v = 0; v < 8; ++v)
	{
		// The centre is at z = 1 because the base lies at z = 0, so the signs of p give the
		// corner's diagonal.
		const Point3 p = mesh.getVert(v) - Point3(0.0f, 0.0f, 1.0f);
		expectNear(mesh.getNormal(v), Point3(p.x > 0 ? d : -d, p.y > 0 ? d : -d, p.z > 0 ? d : -d));
	}
}

TEST(Mesh, SmoothingGroupsThatShareABitThroughAThirdFaceShareANormal)
{
	// A fan around vertex 0: faces of groups 1 and 2 meet a third face of groups 1 and 2, through which all
	// three smooth together. A fourth face of group 4 keeps its own normal.
	Mesh mesh;
	mesh.setNumVerts(5);
	mesh.setVert(0, 0.0f, 0.0f, 0.0f);
	mesh.setVert(1, 1.0f, 0.0f, 0.0f);
	mesh.setVert(2, 0.0f, 1.0f, 0.2f);
	mesh.setVert(3, -1.0f, 0.0f, 0.4f);
	mesh.setVert(4, 0.0f, -1.0f, 0.0f);
	mesh.setNumFaces(4);
	const DWORD groups[] = {1, 2, 1 | 2, 4};
	for (int f = 0; f < 4; ++f)
	{
		// Face f joins the centre to points f + 1 and f + 2. The last one wraps round: f = 3 gives
		// 0, 4, 1.
		mesh.faces[f].setVerts(0, DWORD(f + 1), DWORD(f + 2 <= 4 ? f + 2 : 1));
		mesh.faces[f].setSmGroup(groups[f]);
	}
	mesh.buildNormals();
	RVertex &rv = mesh.getRVert(0);
	// Groups 1 and 2 have no common bit, but group 3 (1 | 2) overlaps both, so one merged normal
	// results; group 4 overlaps none.
	ASSERT_EQ(rv.normalCount(), 2);
	EXPECT_EQ(rv.ern[0].getSmGroup(), 1u | 2u);
	EXPECT_EQ(rv.ern[1].getSmGroup(), 4u);
	expectNear(rv.ern[1].getNormal(), mesh.getFaceNormal(3));
}

TEST(Mesh, FacesOfGroupZeroAddNoRenderNormal)
{
	Mesh mesh = cube(false);
	// Faces 0 and 1 form the bottom, so corner 0 drops from three normals to two.
	for (int f = 0; f < mesh.getNumFaces(); ++f)
		mesh.faces[f].setSmGroup(f < 2 ? 0 : mesh.faces[f].getSmGroup());
	mesh.buildNormals();
	// The bottom's corners now carry only the two other sides' normals.
	EXPECT_EQ(mesh.getRVert(0).normalCount(), 2);
	// The face's own normal comes from its geometry and does not depend on the smoothing group.
	expectNear(mesh.getFaceNormal(0), Point3(0.0f, 0.0f, -1.0f));
}

TEST(Mesh, FaceNormalFollowsTheWindingOfTheVertices)
{
	Mesh mesh = cube(false);
	const Point3 expected[] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
	for (int side = 0; side < 6; ++side)
	{
		// Both triangles of a side are checked, so a split with one triangle wound the other way
		// would show.
		expectNear(mesh.FaceNormal(DWORD(2 * side), TRUE), expected[side]);
		expectNear(mesh.getFaceNormal(2 * side + 1), expected[side]);
	}
}

TEST(Mesh, FaceFlagsHoldEdgesAndMaterialId)
{
	Face face;
	EXPECT_EQ(face.flags & EDGE_ALL, EDGE_ALL);
	face.setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_VIS);
	face.setMatID(665);
	// The material ID fills the upper 16 bits and the edge bits lie below, so setting one must
	// leave the other alone. Only the middle edge, B, is hidden.
	EXPECT_EQ(face.flags, (665u << 16) | EDGE_A | EDGE_C);
	EXPECT_EQ(face.getMatID(), 665);
	EXPECT_FALSE(face.getEdgeVis(1));
	face.Hide();
	EXPECT_TRUE(face.Hidden());
	EXPECT_EQ(face.getMatID(), 665);
}

TEST(Mesh, MapChannelsFollowTheFacesAndAliasChannelsZeroAndOne)
{
	Mesh mesh = cube(false);
	EXPECT_TRUE(mesh.mapSupport(1));
	// Valid channels run from 0 to MAX_MESHMAPS - 1, and a valid one is still unsupported until it
	// is set up.
	EXPECT_FALSE(mesh.mapSupport(0));
	EXPECT_FALSE(mesh.mapSupport(MAX_MESHMAPS));
	EXPECT_FALSE(mesh.mapSupport(-1));
	EXPECT_EQ(mesh.tVerts, mesh.mapVerts(1));
	EXPECT_EQ(mesh.tvFace, mesh.mapFaces(1));

	mesh.setMapSupport(0);
	// This is channel 99, the highest, which is used by number below.
	mesh.setMapSupport(MAX_MESHMAPS - 1);
	ASSERT_TRUE(mesh.mapSupport(0));
	EXPECT_EQ(mesh.vertCol, mesh.mapVerts(0));
	EXPECT_EQ(mesh.getNumMapVerts(0), 8);
	expectNear(mesh.vertCol[3], Point3(1.0f, 1.0f, 1.0f));
	// A fresh channel maps every face to its own vertices.
	expectNear(mesh.mapVerts(99)[mesh.mapFaces(99)[5].t[2]], mesh.getVert(int(mesh.faces[5].v[2])));

	// TRUE keeps the existing faces. The map channels must grow along, because map face i belongs
	// to mesh face i.
	mesh.setNumFaces(14, TRUE);
	EXPECT_EQ(mesh.Map(1).getNumFaces(), 14);
	EXPECT_EQ(mesh.Map(99).getNumFaces(), 14);
	EXPECT_EQ(mesh.tvFace[3].t[0], 3u) << "kept faces keep their map faces";
	mesh.setMapSupport(99, FALSE);
	EXPECT_FALSE(mesh.mapSupport(99));
	EXPECT_EQ(mesh.mapVerts(99), nullptr);
}

TEST(Mesh, CopiesOwnTheirArrays)
{
	Mesh mesh = cube(false);
	Mesh copy = mesh;
	copy.verts[0] = Point3(9.0f, 9.0f, 9.0f);
	copy.tVerts[0] = Point3(5.0f, 5.0f, 5.0f);
	EXPECT_NE(mesh.verts[0], copy.verts[0]);
	EXPECT_NE(mesh.tVerts[0], copy.tVerts[0]);
	// The copy's pointer must lead to its own array, not to the source's.
	EXPECT_EQ(copy.verts, &copy.getVert(0));
}

TEST(Mesh, BoundingBoxWithAndWithoutTransform)
{
	Mesh mesh = cube(false);
	mesh.buildBoundingBox();
	const Box3 box = mesh.getBoundingBox();
	expectNear(box.pmin, Point3(-1.0f, -1.0f, 0.0f));
	expectNear(box.pmax, Point3(1.0f, 1.0f, 2.0f));
	Matrix3 tm = TransMatrix(Point3(10.0f, 0.0f, 0.0f));
	const Box3 moved = mesh.getBoundingBox(&tm);
	expectNear(moved.pmin, Point3(9.0f, -1.0f, 0.0f));
	expectNear(moved.pmax, Point3(11.0f, 1.0f, 2.0f));
}

TEST(Mesh, CheckFacesDropsFacesOutsideTheMeshOrDegenerate)
{
	Mesh mesh = cube(false);
	// Vertex 8 is one past the last of the 8, and face 7 below uses vertex 2 twice; both must go,
	// leaving 12 - 2 = 10.
	mesh.faces[3].setVerts(0, 1, 8);
	mesh.faces[7].setVerts(2, 2, 3);
	mesh.tvFace[8].setTVerts(3, 2, 1);
	EXPECT_FALSE(mesh.checkFaces());
	EXPECT_EQ(mesh.getNumFaces(), 10);
	EXPECT_EQ(mesh.Map(1).getNumFaces(), 10);
	// Faces 3 and 7 were removed ahead of it, so the marked map face moves from 8 to 6.
	EXPECT_EQ(mesh.tvFace[6].t[0], 3u) << "map faces move with their faces";
	EXPECT_TRUE(mesh.checkFaces());
}
