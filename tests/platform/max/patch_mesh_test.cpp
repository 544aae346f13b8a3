#include "platform/max/chunk_io.h"
#include "platform/max/patch_grid.h"
#include "platform/max/patch_mesh.h"

#include "tests/support/flat_triangle_patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

void expectNear(const Point3 &a, const Point3 &b, float eps = 1e-5f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

// One quad patch whose control point P[i][j] (i along u, j along v) is (i/3, j/3, (i/3)^2 * j/3), placed by the
// net's layout: corners at (0,0), (0,1), (1,1), (1,0), edge k from corner k to corner k + 1, interiors P11, P12,
// P22, P21. Bernstein sums reproduce linear terms, so the surface is x = u, y = v, z = (u^2 + u(1 - u)/3) v.
PatchMesh netPatch()
{
	auto at = [](int i, int j) { return Point3(i / 3.0f, j / 3.0f, (i / 3.0f) * (i / 3.0f) * (j / 3.0f)); };
	PatchMesh m;
	m.setNumVerts(4);
	m.setVert(0, at(0, 0));
	m.setVert(1, at(0, 3));
	m.setVert(2, at(3, 3));
	m.setVert(3, at(3, 0));
	const int net[12][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 2}, {3, 1},
	                        {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
	m.setNumVecs(12);
	for (int k = 0; k < 12; ++k)
		m.setVec(k, at(net[k][0], net[k][1]));
	m.setNumPatches(1);
	m.MakeQuadPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 1);
	m.patches[0].SetAuto(FALSE);
	EXPECT_TRUE(m.buildLinkages());
	return m;
}

TEST(PatchMesh, InterpIsTheBicubicOfTheNet)
{
	PatchMesh m = netPatch();
	for (float u : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f})
		for (float v : {0.0f, 0.3f, 0.5f, 1.0f})
			expectNear(m.patches[0].interp(&m, u, v), Point3(u, v, (u * u + u * (1.0f - u) / 3.0f) * v));
	// The corners are the patch's vertices in their order.
	expectNear(m.patches[0].interp(&m, 0.0f, 1.0f), m.verts[1].p);
	expectNear(m.patches[0].interp(&m, 1.0f, 0.0f), m.verts[3].p);
}

TEST(PatchMesh, AutomaticInteriorsAreTheTwoAdjacentTangentsMinusTheCorner)
{
	PatchMesh m = netPatch();
	m.patches[0].SetAuto(TRUE);
	m.computeInteriors();
	// Corner 0 with P01 and P10, corner 1 with P02 and P13, corner 2 with P23 and P32, corner 3 with P31 and P20.
	const int beside[4][2] = {{0, 7}, {1, 2}, {3, 4}, {5, 6}};
	for (int k = 0; k < 4; ++k)
		expectNear(m.vecs[m.patches[0].interior[k]].p, m.vecs[beside[k][0]].p + m.vecs[beside[k][1]].p - m.verts[k].p);
}

TEST(PatchMesh, LinkagesOfATwoByTwoGridHaveOneEdgePerVertexPairInTheFirstPatchsDirection)
{
	PatchMesh m;
	BuildPatchGrid(m, 20.0f, 20.0f, 2, 2);
	// Vertices i + 3j; patch (i, j) goes a = (i, j), b = (i+1, j), c = (i+1, j+1), d = (i, j+1).
	ASSERT_EQ(m.getNumVerts(), 9);
	ASSERT_EQ(m.getNumPatches(), 4);
	const struct
	{
		int v1, v2;
		std::vector<int> patches;
	} expected[] = {
	    {0, 1, {0}},    {1, 4, {0, 1}}, {4, 3, {0, 2}}, {3, 0, {0}}, {1, 2, {1}}, {2, 5, {1}},
	    {5, 4, {1, 3}}, {4, 7, {2, 3}}, {7, 6, {2}},    {6, 3, {2}}, {5, 8, {3}}, {8, 7, {3}},
	};
	ASSERT_EQ(m.getNumEdges(), 12);
	for (int e = 0; e < 12; ++e)
	{
		EXPECT_EQ(m.edges[e].v1, expected[e].v1) << e;
		EXPECT_EQ(m.edges[e].v2, expected[e].v2) << e;
		EXPECT_EQ(std::vector<int>(m.edges[e].patches.begin(), m.edges[e].patches.end()), expected[e].patches) << e;
	}
	const int patchEdges[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 1}, {2, 7, 8, 9}, {6, 10, 11, 7}};
	for (int p = 0; p < 4; ++p)
		for (int k = 0; k < 4; ++k)
		{
			EXPECT_EQ(m.patches[p].edge[k], patchEdges[p][k]) << p << " " << k;
			// Each edge keeps the vectors of the patch that made it, beside its own ends.
			const PatchEdge &edge = m.edges[patchEdges[p][k]];
			const bool made = edge.patches[0] == p;
			EXPECT_EQ(made ? edge.vec12 : edge.vec21, m.patches[p].vec[2 * k]) << p << " " << k;
		}
	// The grid faces up, lies flat, and its selections follow the counts.
	expectNear(m.patches[3].interp(&m, 0.5f, 0.5f), Point3(5.0f, 5.0f, 0.0f));
	EXPECT_EQ(m.vertSel.GetSize(), 9);
	EXPECT_EQ(m.vecSel.GetSize(), m.getNumVecs());
	EXPECT_EQ(m.edgeSel.GetSize(), 12);
	EXPECT_EQ(m.patchSel.GetSize(), 4);
}

TEST(PatchMesh, LinkagesRefuseAPatchThatNamesAMissingVertex)
{
	PatchMesh m;
	BuildPatchGrid(m, 10.0f, 10.0f, 1, 1);
	m.patches[0].v[2] = 4;
	EXPECT_FALSE(m.buildLinkages());
	EXPECT_EQ(m.getNumEdges(), 0);
	EXPECT_EQ(m.edgeSel.GetSize(), 0);
}

TEST(PatchMesh, AttachAndWeldJoinTwoGridsAlongTheirSharedEdge)
{
	PatchMesh left, right;
	BuildPatchGrid(left, 10.0f, 10.0f, 1, 1);  // x from -5 to 5
	BuildPatchGrid(right, 10.0f, 10.0f, 1, 1); // moved to x from 5 to 15
	Matrix3 move = TransMatrix(Point3(10.0f, 0.0f, 0.0f));
	right.Transform(move);
	right.setPatchMtlIndex(0, 2);
	right.vertSel.Set(3);
	left.Attach(&right, 4);
	ASSERT_EQ(left.getNumVerts(), 8);
	ASSERT_EQ(left.getNumVecs(), 24);
	ASSERT_EQ(left.getNumPatches(), 2);
	EXPECT_EQ(left.getNumEdges(), 8);
	EXPECT_EQ(left.getPatchMtlIndex(1), 6);
	EXPECT_TRUE(left.vertSel[4 + 3]);
	EXPECT_EQ(left.verts[2].aux1, 2);
	EXPECT_EQ(left.verts[5].aux1, -1);
	EXPECT_EQ(left.patches[0].aux1, 0);
	EXPECT_EQ(left.patches[1].aux1, -1);
	expectNear(left.verts[4].p, Point3(5.0f, -5.0f, 0.0f));

	EXPECT_FALSE(left.Weld(0.01f)) << "nothing is selected";
	left.vertSel.SetAll();
	ASSERT_TRUE(left.Weld(0.01f, TRUE, 0));
	// Grid vertices are i + 2j: left's 1 (5,-5) and 3 (5,5) take in right's 4 and 6.
	ASSERT_EQ(left.getNumVerts(), 6);
	EXPECT_EQ(left.getNumVecs(), 22);
	EXPECT_EQ(left.getNumEdges(), 7);
	const int tracked[6] = {0, 1, 2, 3, 5, 7};
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(left.verts[i].aux2, tracked[i]) << i;
	EXPECT_EQ(left.patches[1].aux2, 1);
	EXPECT_EQ(left.patches[1].v[0], 1);
	EXPECT_EQ(left.patches[1].v[3], 3);
	int shared = 0;
	for (int e = 0; e < left.getNumEdges(); ++e)
		if (left.edges[e].patches.Count() == 2)
		{
			++shared;
			EXPECT_EQ(std::min(left.edges[e].v1, left.edges[e].v2), 1);
			EXPECT_EQ(std::max(left.edges[e].v1, left.edges[e].v2), 3);
		}
	EXPECT_EQ(shared, 1);
	// The shared edge is v = 1 of the left patch and v = 0 of the right one, both running along +y.
	for (float u : {0.0f, 0.4f, 1.0f})
	{
		expectNear(left.patches[0].interp(&left, u, 1.0f), Point3(5.0f, -5.0f + 10.0f * u, 0.0f));
		expectNear(left.patches[1].interp(&left, u, 0.0f), Point3(5.0f, -5.0f + 10.0f * u, 0.0f));
	}
	EXPECT_EQ(left.vertSel.GetSize(), 6);
	EXPECT_EQ(left.edgeSel.GetSize(), 7);
}

TEST(PatchMesh, SavesAsExactlyOneChunkAndLoadsBackTheSame)
{
	PatchMesh m;
	BuildPatchGrid(m, 30.0f, 20.0f, 3, 2);
	m.setMapSupport(1);
	m.mapVerts(1)[5] = UVVert(0.5f, 0.25f, 0.0f);
	m.patchSel.Set(4);
	m.edgeSel.Set(7);
	m.patches[2].SetHidden(TRUE);
	m.setPatchMtlIndex(5, 9);
	m.selLevel = PATCH_PATCH;
	m.SetMeshSteps(3);
	m.SetShowInterior(TRUE);
	HookPoint hook;
	hook.hookPoint = 4;
	hook.hookEdge = 2;
	hook.hookPatch = 1;
	m.hooks.Append(1, &hook);
	ISave save;
	save.BeginChunk(0x10);
	m.Save(&save);
	save.EndChunk();

	ILoad load(save.bytes().data(), save.bytes().size());
	ASSERT_EQ(load.OpenChunk(), IO_OK);
	PatchMesh back;
	ASSERT_EQ(back.Load(&load), IO_OK);
	EXPECT_EQ(load.OpenChunk(), IO_END) << "the mesh took one chunk";
	load.CloseChunk();

	ASSERT_EQ(back.getNumVerts(), m.getNumVerts());
	ASSERT_EQ(back.getNumVecs(), m.getNumVecs());
	ASSERT_EQ(back.getNumPatches(), 6);
	ASSERT_EQ(back.getNumEdges(), m.getNumEdges());
	for (int i = 0; i < m.getNumVecs(); ++i)
		EXPECT_EQ(back.vecs[i].p, m.vecs[i].p);
	for (int p = 0; p < 6; ++p)
		for (float u : {0.2f, 0.7f})
			EXPECT_EQ(back.patches[p].interp(&back, u, 0.3f), m.patches[p].interp(&m, u, 0.3f));
	for (int e = 0; e < m.getNumEdges(); ++e)
		EXPECT_EQ(back.edges[e].v1, m.edges[e].v1);
	EXPECT_EQ(back.patchSel, m.patchSel);
	EXPECT_EQ(back.edgeSel, m.edgeSel);
	EXPECT_TRUE(back.patches[2].IsHidden());
	EXPECT_EQ(back.getPatchMtlIndex(5), 9);
	EXPECT_EQ(back.selLevel, DWORD(PATCH_PATCH));
	EXPECT_EQ(back.GetMeshSteps(), 3);
	EXPECT_TRUE(back.GetShowInterior());
	ASSERT_TRUE(back.getMapSupport(1));
	EXPECT_EQ(back.mapVerts(1)[5], UVVert(0.5f, 0.25f, 0.0f));
	ASSERT_EQ(back.hooks.Count(), 1);
	EXPECT_EQ(back.hooks[0].hookEdge, 2);
}

TEST(PatchMesh, ADamagedChunkLoadsAsAnErrorAndAnEmptyMesh)
{
	PatchMesh m;
	BuildPatchGrid(m, 10.0f, 10.0f, 2, 1);
	ISave save;
	m.Save(&save);
	std::vector<std::uint8_t> bytes = save.bytes();
	// Cut short anywhere past the header, the chunk no longer reads.
	for (size_t cut : {size_t(10), bytes.size() / 2, bytes.size() - 1})
	{
		ILoad load(bytes.data(), cut);
		PatchMesh back;
		EXPECT_EQ(back.Load(&load), IO_ERROR) << cut;
		EXPECT_EQ(back.getNumPatches(), 0);
	}
	// A patch that names a vertex beyond the mesh: find the first patch's first corner (0) after its type (4).
	PatchMesh bad;
	BuildPatchGrid(bad, 10.0f, 10.0f, 1, 1);
	bad.patches[0].v[1] = 77;
	ISave badSave;
	bad.Save(&badSave);
	ILoad load(badSave.bytes().data(), badSave.bytes().size());
	PatchMesh back;
	EXPECT_EQ(back.Load(&load), IO_ERROR);
	EXPECT_EQ(back.getNumVerts(), 0);
}

TEST(PatchMesh, ShallowCopiesShareUntilTheyCopyAndFreeInEitherOrder)
{
	for (bool originalFirst : {true, false})
	{
		auto *original = new PatchMesh;
		BuildPatchGrid(*original, 10.0f, 10.0f, 2, 2);
		auto *copy = new PatchMesh;
		copy->ShallowCopy(original, ALL_CHANNELS);
		copy->verts[0].p = Point3(1.0f, 2.0f, 3.0f);
		EXPECT_EQ(original->verts[0].p, Point3(1.0f, 2.0f, 3.0f)) << "the geometry is shared";
		copy->NewAndCopyChannels(GEOM_CHANNEL);
		copy->verts[0].p = Point3(7.0f, 7.0f, 7.0f);
		EXPECT_EQ(original->verts[0].p, Point3(1.0f, 2.0f, 3.0f));
		// A count that changes on shared topology gives the copy its own.
		copy->setNumPatches(1, TRUE);
		EXPECT_EQ(original->getNumPatches(), 4);
		PatchMesh *first = originalFirst ? original : copy;
		PatchMesh *second = originalFirst ? copy : original;
		delete first;
		second->verts[1].p = Point3(0.0f, 0.0f, 9.0f);
		second->buildLinkages();
		second->FreeChannels(ALL_CHANNELS);
		EXPECT_EQ(second->getNumVerts(), 0);
		EXPECT_EQ(second->vertSel.GetSize(), 0);
		delete second;
	}
}

TEST(PatchMesh, TessellatesEachQuadPatchIntoAGridOfItsSteps)
{
	PatchMesh m;
	BuildPatchGrid(m, 10.0f, 10.0f, 2, 1);
	m.setPatchMtlIndex(1, 3);
	Mesh mesh;
	m.BuildMesh(mesh, 2);
	ASSERT_EQ(mesh.getNumVerts(), 2 * 16);
	ASSERT_EQ(mesh.getNumFaces(), 2 * 18);
	EXPECT_EQ(mesh.faces[20].getMatID(), 3);
	// Faces look up +z.
	EXPECT_GT(mesh.FaceNormal(0, TRUE).z, 0.99f);
	for (int i = 0; i < mesh.getNumVerts(); ++i)
		EXPECT_EQ(mesh.getVert(i).z, 0.0f);
}

TEST(Mesh, SavesAsExactlyOneChunk)
{
	Mesh mesh;
	mesh.setNumVerts(3);
	mesh.setVert(2, 1.0f, 2.0f, 3.0f);
	mesh.setNumFaces(1);
	mesh.faces[0].setVerts(0, 1, 2);
	mesh.faces[0].setMatID(4);
	ISave save;
	mesh.Save(&save);
	mesh.Save(&save);
	ILoad load(save.bytes().data(), save.bytes().size());
	Mesh first, second;
	ASSERT_EQ(first.Load(&load), IO_OK);
	ASSERT_EQ(second.Load(&load), IO_OK);
	EXPECT_EQ(load.OpenChunk(), IO_END);
	EXPECT_EQ(second.getVert(2), Point3(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(second.faces[0].getMatID(), 4);
}

} // namespace

namespace
{

/// One flat quad patch over (-0.5, -0.5) to (0.5, 0.5) at z = 0, facing -z, with its vectors at thirds.
PatchMesh flatPatch()
{
	const Point3 corners[4] = {{-0.5f, -0.5f, 0.f}, {-0.5f, 0.5f, 0.f}, {0.5f, 0.5f, 0.f}, {0.5f, -0.5f, 0.f}};
	PatchMesh m;
	m.setNumVerts(4);
	m.setNumVecs(12);
	for (int k = 0; k < 4; ++k)
	{
		const Point3 from = corners[k], to = corners[(k + 1) % 4];
		m.setVert(k, from);
		m.setVec(2 * k, from + (to - from) / 3.0f);
		m.setVec(2 * k + 1, to + (from - to) / 3.0f);
	}
	m.setNumPatches(1);
	m.MakeQuadPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 1);
	EXPECT_TRUE(m.buildLinkages());
	m.computeInteriors();
	return m;
}

} // namespace

TEST(PatchMesh, UVWMappingKindsGiveEachCornerItsCoordinates)
{
	// The gizmo's space: the patch as it is, moved 1 along x (and 1 up) or back, or turned to face +x (q = (z, y, x)).
	const Matrix3 identity, along = TransMatrix(Point3(1, 0, 0)), up = TransMatrix(Point3(1, 0, 1));
	const Matrix3 back = TransMatrix(Point3(-1, 0, 0));
	const Matrix3 sideways(Point3(0, 0, 1), Point3(0, 1, 0), Point3(1, 0, 0), Point3(0, 0, 0));
	const struct
	{
		const char *name;
		int type;
		int cap, uflip;
		float utile, vtile;
		const Matrix3 &tm;
		UVVert uv[4];
	} cases[] = {
	    {"planar",
	     MAP_PLANAR,
	     0,
	     0,
	     1,
	     1,
	     identity,
	     {{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {1.f, 1.f, 0.f}, {1.f, 0.f, 0.f}}},
	    {"planar, u flipped, tiled 2 by 3",
	     MAP_PLANAR,
	     0,
	     1,
	     2,
	     3,
	     identity,
	     {{2.f, 0.f, 0.f}, {2.f, 3.f, 0.f}, {0.f, 3.f, 0.f}, {0.f, 0.f, 0.f}}},
	    // Corner 0 at (0.5, -0.5) is 45 degrees below the x axis: an eighth before the middle of the map.
	    {"cylindrical",
	     MAP_CYLINDRICAL,
	     0,
	     0,
	     1,
	     1,
	     along,
	     {{0.375f, 0.5f, 0.f}, {0.625f, 0.5f, 0.f}, {0.5512082f, 0.5f, 0.f}, {0.4487918f, 0.5f, 0.f}}},
	    // Moved 1 the other way the patch lies across the seam behind the axis: corners 0 and 3, just past it, go
	    // on beyond 1 so that the patch keeps its corners together.
	    {"cylindrical, across the seam",
	     MAP_CYLINDRICAL,
	     0,
	     0,
	     1,
	     1,
	     back,
	     {{1.0512082f, 0.5f, 0.f}, {0.9487918f, 0.5f, 0.f}, {0.875f, 0.5f, 0.f}, {1.125f, 0.5f, 0.f}}},
	    // Facing -z, the capped patch is mapped planar.
	    {"cylindrical, capped",
	     MAP_CYLINDRICAL,
	     1,
	     0,
	     1,
	     1,
	     along,
	     {{1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {2.f, 1.f, 0.f}, {2.f, 0.f, 0.f}}},
	    // v = asin(z / |q|) / pi + 0.5: 1 / sqrt(1.5) at corners 0 and 1, 1 / sqrt(3.5) at corners 2 and 3.
	    {"spherical",
	     MAP_SPHERICAL,
	     0,
	     0,
	     1,
	     1,
	     up,
	     {{0.375f, 0.8040867f, 0.f},
	      {0.625f, 0.8040867f, 0.f},
	      {0.5512082f, 0.6795085f, 0.f},
	      {0.4487918f, 0.6795085f, 0.f}}},
	    // a = acos(z / |q|) / pi from the +z pole, spread along the corner's angle about z.
	    {"ball",
	     MAP_BALL,
	     0,
	     0,
	     1,
	     1,
	     up,
	     {{0.5692658f, 0.4307342f, 0.f},
	      {0.5692658f, 0.5692658f, 0.f},
	      {0.6520225f, 0.5506742f, 0.f},
	      {0.6520225f, 0.4493258f, 0.f}}},
	    // Facing -z, seen from below: x runs the other way.
	    {"box, bottom",
	     MAP_BOX,
	     0,
	     0,
	     1,
	     1,
	     identity,
	     {{1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 0.f}}},
	    // Facing +x: (q.y, q.z) + 0.5, with corner 0 at (0, -0.5, -0.5).
	    {"box, side",
	     MAP_BOX,
	     0,
	     0,
	     1,
	     1,
	     sideways,
	     {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}}},
	    {"face", MAP_FACE, 0, 0, 1, 1, up, {{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {1.f, 1.f, 0.f}, {1.f, 0.f, 0.f}}},
	};
	for (const auto &c : cases)
	{
		PatchMesh m = flatPatch();
		m.ApplyUVWMap(c.type, c.utile, c.vtile, 1, c.uflip, 0, 0, c.cap, c.tm, 1);
		ASSERT_TRUE(m.getMapSupport(1)) << c.name;
		EXPECT_EQ(m.getNumMapVerts(1), 4) << c.name;
		for (int k = 0; k < 4; ++k)
		{
			SCOPED_TRACE(std::string(c.name) + ", corner " + std::to_string(k));
			expectNear(m.mapVerts(1)[m.mapPatches(1)[0].tv[k]], c.uv[k]);
		}
	}
}

TEST(PatchMesh, TriangleAuxiliaryPointsSurroundEachCornerOfTheQuarticNet)
{
	// A flat triangle with straight edges along thirds and its three interiors at (1, 1, 3).
	PatchMesh m;
	ASSERT_TRUE(KVTEST::makeFlatTrianglePatch(m));
	// Around corner k: (corner + 3 leaving) / 4, (2 centre + leaving + arriving) / 4, (corner + 3 arriving) / 4.
	const Point3 aux[9] = {{0.75f, 0.f, 0.f},   {0.75f, 0.75f, 1.5f}, {0.f, 0.75f, 0.f},
	                       {2.25f, 0.75f, 0.f}, {1.5f, 0.75f, 1.5f},  {2.25f, 0.f, 0.f},
	                       {0.f, 2.25f, 0.f},   {0.75f, 1.5f, 1.5f},  {0.75f, 2.25f, 0.f}};
	for (int i = 0; i < 9; ++i)
		expectNear(m.patches[0].aux[i], aux[i]);
	// They move with the points, and an automatic patch renews them with its interiors.
	Matrix3 lift = TransMatrix(Point3(0, 0, 1));
	m.Transform(lift);
	expectNear(m.patches[0].aux[4], Point3(1.5f, 0.75f, 2.5f));
	m.patches[0].SetAuto(TRUE);
	m.computeInteriors();
	// Interior k is then the corner's two vectors minus the corner, so the centre is (1, 1, 1).
	expectNear(m.patches[0].aux[4], Point3(1.5f, 0.75f, 1.0f));
}
