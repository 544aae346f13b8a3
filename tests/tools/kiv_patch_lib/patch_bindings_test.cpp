#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;

namespace
{

Point3 P(float x, float y, float z)
{
	return Point3(x, y, z);
}

/// A big patch 0 whose edge 1 runs from vertex 1 at (0, 0) to vertex 2 at (4, 0) through the vectors at 1 and 3,
/// and a small patch 1 below it whose corner vertex 4 lies on that edge, with a tangent (edge T) leaving it.
struct CBoundPatches
{
	PatchMesh mesh;
	CTiledPatchMesh record;

	/// Without the right patch, vertex 4 has no edge toward vertex 2 (edge A).
	explicit CBoundPatches(uint8 type, bool rightPatch = true)
	{
		const Point3 corners[] = {P(0, 4, 0),        P(0, 0, 0),  P(4, 0, 0),     P(4, 4, 0),
		                          P(1.5f, -0.1f, 0), P(0, -4, 0), P(1.5f, -4, 0), P(4, -4, 0)};
		mesh.setNumVerts(8);
		for (int i = 0; i < 8; ++i)
			mesh.setVert(i, corners[i]);
		mesh.setNumVecs(36);
		for (int i = 0; i < 36; ++i)
			mesh.setVec(i, P(float(i), 10, 0));
		mesh.setNumPatches(rightPatch ? 3 : 2);
		// Patch 0: 0-1-2-3; its edge 1 (vertex 1 to 2) has vectors 2 and 3.
		mesh.MakeQuadPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 1);
		// Patch 1: 1-5-6-4, so that edge 4-1 lies on the big edge; vectors 12 on.
		mesh.MakeQuadPatch(1, 1, 12, 13, 5, 14, 15, 6, 16, 17, 4, 18, 19, 20, 21, 22, 23, 1);
		if (rightPatch)
			mesh.MakeQuadPatch(2, 4, 24, 25, 6, 26, 27, 7, 28, 29, 2, 30, 31, 32, 33, 34, 35, 1);
		EXPECT_TRUE(mesh.buildLinkages());
		mesh.setVec(2, P(1, 0, 0));
		mesh.setVec(3, P(3, 0, 0));
		record.setUIPatchCount(3);
		record.setUIVertexCount(8);
		CUIVertex::CBinding &binding = record.getUIVertex(4).Binding;
		binding.bBinded = 1;
		binding.nType = type;
		binding.nPatch = 0;
		binding.nEdge = 1;
		binding.nMidVert = 2;
		record.ValidBindingInfo = NEVER;
		record.ValidBindingPos = NEVER;
	}
};

void expectNear(const Point3 &a, const Point3 &b)
{
	EXPECT_NEAR(a.x, b.x, 1e-5f);
	EXPECT_NEAR(a.y, b.y, 1e-5f);
	EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace

TEST(PatchBindings, SplitHalfIsDeCasteljau)
{
	Point3 k, l, w, u;
	expectNear(splitBezierHalf(P(0, 0, 0), P(1, 0, 0), P(3, 0, 0), P(4, 0, 0), &k, &l, &w, &u), P(2, 0, 0));
	expectNear(k, P(0.5f, 0, 0));
	expectNear(l, P(1.25f, 0, 0));
	expectNear(w, P(2.75f, 0, 0));
	expectNear(u, P(3.5f, 0, 0));
}

TEST(PatchBindings, BoundVertexMovesOntoTheCurve)
{
	const struct
	{
		uint8 type;
		float x;
	} cases[] = {{BIND_25, 0.90625f}, {BIND_50, 2.f}, {BIND_SINGLE, 2.f}};
	// No neighbour of the middle vertex is bound at a quarter, so it finds neither edge B nor edge A.
	KVTEST::expectAssertions(2);
	for (const auto &c : cases)
	{
		CBoundPatches patches(c.type);
		patches.record.validateBindings(patches.mesh, 0);
		expectNear(patches.mesh.verts[4].p, P(c.x, 0, 0));
		// Unbound vertices stay.
		expectNear(patches.mesh.verts[6].p, P(1.5f, -4, 0));
	}
}

TEST(PatchBindings, SingleBindingPlacesTheHalvesHandles)
{
	CBoundPatches patches(BIND_SINGLE);
	const Point3 tangentBefore = patches.mesh.vecs[17].p;
	patches.record.validateBindings(patches.mesh, 0);
	const CUIVertex::CBinding &binding = patches.record.getUIVertex(4).Binding;
	// Edge B runs to vertex 1, edge A to vertex 2, edge T down to vertex 6.
	// Edges run the way their first patch runs them: 4 to 1 with vectors 18 and 19, 6 to 4 with 16 and 17.
	EXPECT_EQ(binding.nVecB, 18);
	EXPECT_EQ(binding.nVecBFar, 19);
	EXPECT_EQ(binding.nVecT, 17);
	expectNear(patches.mesh.vecs[binding.nVecBFar].p, P(0.5f, 0, 0));
	expectNear(patches.mesh.vecs[binding.nVecB].p, P(1.25f, 0, 0));
	expectNear(patches.mesh.vecs[binding.nVecA].p, P(2.75f, 0, 0));
	expectNear(patches.mesh.vecs[binding.nVecAFar].p, P(3.5f, 0, 0));
	const Point3 moved = patches.mesh.verts[4].p - P(1.5f, -0.1f, 0);
	expectNear(patches.mesh.vecs[17].p, tangentBefore + moved);
}

TEST(PatchBindings, QuarterBindingsPlaceTheHandlesOfTheQuarterCurve)
{
	// The edge (0, 1, 3, 4) halves into (0, 0.5, 1.25, 2) and (2, 2.75, 3.5, 4). Halving the first again gives
	// 0.25, 0.5625 | 0.90625 | 1.25, 1.625; the second, 2.375, 2.75 | 3.09375 | 3.4375, 3.75.
	const struct
	{
		uint8 type;
		uint16 midVert;
		float place, bFar, b, a, aFar;
	} cases[] = {{BIND_25, 2, 0.90625f, 0.25f, 0.5625f, 1.25f, 1.625f},
	             // The middle vertex is edge B's far end here, so that vertex 2 still ends edge A.
	             {BIND_75, 1, 3.09375f, 2.375f, 2.75f, 3.4375f, 3.75f}};
	for (const auto &c : cases)
	{
		CBoundPatches patches(c.type);
		patches.record.getUIVertex(4).Binding.nMidVert = c.midVert;
		const Point3 tangentBefore = patches.mesh.vecs[17].p;
		patches.record.validateBindings(patches.mesh, 0);
		const CUIVertex::CBinding &binding = patches.record.getUIVertex(4).Binding;
		expectNear(patches.mesh.verts[4].p, P(c.place, 0, 0));
		expectNear(patches.mesh.vecs[binding.nVecBFar].p, P(c.bFar, 0, 0));
		expectNear(patches.mesh.vecs[binding.nVecB].p, P(c.b, 0, 0));
		expectNear(patches.mesh.vecs[binding.nVecA].p, P(c.a, 0, 0));
		expectNear(patches.mesh.vecs[binding.nVecAFar].p, P(c.aFar, 0, 0));
		// Edge T follows its vertex.
		EXPECT_EQ(binding.nVecT, 17);
		expectNear(patches.mesh.vecs[17].p, tangentBefore + (P(c.place, 0, 0) - P(1.5f, -0.1f, 0)));
	}
}

TEST(PatchBindings, MissingEdgeMovesNoVector)
{
	KVTEST::expectAssertions(1);
	CBoundPatches patches(BIND_SINGLE, false);
	std::vector<Point3> before;
	for (int i = 0; i < patches.mesh.numVecs; ++i)
		before.push_back(patches.mesh.vecs[i].p);
	patches.record.validateBindings(patches.mesh, 0);
	expectNear(patches.mesh.verts[4].p, P(2, 0, 0));
	// Interior vectors follow the edges; edge vectors stay.
	for (int i = 0; i < patches.mesh.numVecs; ++i)
		if (!(patches.mesh.vecs[i].flags & PVEC_INTERIOR) && patches.mesh.vecs[i].vert >= 0)
			expectNear(patches.mesh.vecs[i].p, before[size_t(i)]);
}

TEST(PatchBindings, OnlyStaleBindingsAreRecomputed)
{
	KVTEST::expectAssertions(2);
	CBoundPatches patches(BIND_50);
	patches.record.validateBindings(patches.mesh, 0);
	patches.mesh.verts[4].p = P(7, 7, 7);
	patches.record.validateBindings(patches.mesh, 0);
	expectNear(patches.mesh.verts[4].p, P(7, 7, 7));
	patches.record.ValidBindingPos = NEVER;
	patches.record.validateBindings(patches.mesh, 0);
	expectNear(patches.mesh.verts[4].p, P(2, 0, 0));
}
