#include "platform/max/patch_mesh.h"
#include "platform/max/patch_object.h"
#include "platform/windows/registry.h"
#include "tests/support/assertion_check.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <gtest/gtest.h>

using namespace KV3D;

namespace
{

/// n quad patches in a row over 2n + 2 vertices, linked, their vectors placed anywhere.
void makeRow(PatchMesh &mesh, int n)
{
	mesh.setNumVerts(2 * n + 2);
	for (int i = 0; i <= n; ++i)
	{
		mesh.setVert(2 * i, Point3(float(i), 0.f, 0.f));
		mesh.setVert(2 * i + 1, Point3(float(i), 1.f, 0.f));
	}
	mesh.setNumVecs(12 * n);
	mesh.setNumPatches(n);
	for (int p = 0; p < n; ++p)
	{
		const int b = 12 * p;
		mesh.MakeQuadPatch(p, 2 * p, b, b + 1, 2 * p + 1, b + 2, b + 3, 2 * p + 3, b + 4, b + 5, 2 * p + 2, b + 6,
		                   b + 7, b + 8, b + 9, b + 10, b + 11, 1);
	}
	EXPECT_TRUE(mesh.buildLinkages());
}

} // namespace

TEST(RecordServices, RecordFromMeshAndBinding)
{
	PatchMesh mesh;
	makeRow(mesh, 2);
	CTiledPatchMesh empty(nullptr);
	EXPECT_EQ(empty.getUIPatchSize(), 0u);
	EXPECT_EQ(empty.getUIVertexSize(), 0u);
	CTiledPatchMesh record(&mesh);
	EXPECT_EQ(record.getUIPatchSize(), 2u);
	EXPECT_EQ(record.getUIVertexSize(), 6u);
	for (uint i = 0; i < 6; ++i)
		EXPECT_FALSE(record.getUIVertex(sint(i)).Binding.bBinded);
	EXPECT_TRUE(record._SelectValid.Empty());

	CUIVertex *bound = record.bindVertex(3, 1, 2, 4, BIND_75);
	ASSERT_NE(bound, nullptr);
	EXPECT_EQ(bound->Binding.nPatch, 1);
	EXPECT_EQ(bound->Binding.nEdge, 2);
	EXPECT_EQ(bound->Binding.nPrimary, 4);
	EXPECT_EQ(bound->Binding.nVecT, 0xFFFF);
	record.bindVertex(2, 1, 2, 2, BIND_25);
	record.bindVertex(5, 1, 1, 5, BIND_SINGLE);
	record.unbindEdgeOf(3);
	EXPECT_FALSE(record.getUIVertex(3).Binding.bBinded);
	EXPECT_FALSE(record.getUIVertex(2).Binding.bBinded);
	EXPECT_TRUE(record.getUIVertex(5).Binding.bBinded);

	KVTEST::expectAssertions(2);
	EXPECT_EQ(record.bindVertex(6, 0, 0, 0, BIND_50), nullptr);
	EXPECT_EQ(record.bindVertex(0, 0, 4, 0, BIND_50), nullptr);
}

TEST(RecordServices, AttachRenumbersTheAppendedBindings)
{
	CTiledPatchMesh record;
	record.setUIVertexCount(4);
	record.setUIPatchCount(1);
	record.getUIPatch(0).setColor(0, 0x111111);
	CTiledPatchMesh other;
	other.setUIVertexCount(2);
	other.setUIPatchCount(1);
	other.getUIPatch(0).setTileSize(1, 2);
	other.getUIPatch(0).setEdgeFlag(1, true);
	other.bindVertex(1, 0, 3, 1, BIND_SINGLE);
	record.attach(other);
	EXPECT_EQ(record.getUIVertexSize(), 6u);
	EXPECT_EQ(record.getUIPatchSize(), 2u);
	EXPECT_EQ(record.getUIVertex(5).Binding.nPatch, 1);
	EXPECT_EQ(record.getUIVertex(5).Binding.nPrimary, 5);
	EXPECT_EQ(record.getUIPatch(1).NbTilesVExp, 2);
	EXPECT_TRUE(record.getUIPatch(1).getEdgeFlag(1));
	EXPECT_EQ(record.getUIPatch(0).Colors[0], 0x111111u);
	EXPECT_TRUE(record.ValidBindingPos.Empty());
}

TEST(RecordServices, WeldTakesTheBindingsOfRemovedVertices)
{
	// Patches 0 and 1 share nothing yet: patch 1 is moved onto patch 0's right edge and welded.
	PatchMesh mesh;
	mesh.setNumVerts(8);
	const Point3 corners[8] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}};
	for (int i = 0; i < 8; ++i)
		mesh.setVert(i, corners[i]);
	mesh.setNumVecs(24);
	mesh.setNumPatches(2);
	mesh.MakeQuadPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 1);
	mesh.MakeQuadPatch(1, 3, 12, 13, 2, 14, 15, 5, 16, 17, 4, 18, 19, 20, 21, 22, 23, 1);
	// Patch 1 uses vertices 2, 3, 4, 5 after this change: 4 and 5 duplicate 3 and 2.
	mesh.MakeQuadPatch(1, 4, 12, 13, 5, 14, 15, 6, 16, 17, 7, 18, 19, 20, 21, 22, 23, 1);
	ASSERT_TRUE(mesh.buildLinkages());
	CTiledPatchMesh record(&mesh);
	record.getUIPatch(1).setColor(2, 0x222222);
	// Vertex 4 (to disappear) and vertex 6 are bound on edge 0 of patch 0; vertex 7 on edge 1 of patch 1.
	record.bindVertex(4, 0, 0, 4, BIND_25);
	record.bindVertex(6, 0, 0, 6, BIND_75);
	record.bindVertex(7, 1, 1, 6, BIND_SINGLE);
	mesh.vertSel.SetAll();
	ASSERT_TRUE(mesh.Weld(0.01f));
	ASSERT_EQ(mesh.getNumVerts(), 6);
	record.followWeld(mesh);
	EXPECT_EQ(record.getUIVertexSize(), 6u);
	EXPECT_EQ(record.getUIPatchSize(), 2u);
	EXPECT_EQ(record.getUIPatch(1).Colors[2], 0x222222u);
	int bound = 0;
	for (int i = 0; i < 6; ++i)
		if (record.getUIVertex(i).Binding.bBinded)
		{
			++bound;
			// Only the binding of old vertex 7 is left, with its primary renumbered to the new index of old 6.
			EXPECT_EQ(mesh.verts[i].aux2, 7);
			EXPECT_EQ(record.getUIVertex(i).Binding.nPatch, 1);
			int newSix = -1;
			for (int j = 0; j < 6; ++j)
				if (mesh.verts[j].aux2 == 6)
					newSix = j;
			EXPECT_EQ(record.getUIVertex(i).Binding.nPrimary, newSix);
		}
	EXPECT_EQ(bound, 1);
}

TEST(RecordServices, TerrainObjectFromHostPatchObjectAndBankPath)
{
	PatchObject source;
	makeRow(source.patch, 3);
	TPO object(source);
	ASSERT_NE(object.tpatch, nullptr);
	EXPECT_EQ(object.patch.getNumPatches(), 3);
	EXPECT_EQ(object.tpatch->getUIPatchSize(), 3u);
	EXPECT_EQ(object.tpatch->getUIVertexSize(), 8u);

	for (const std::string &path : {std::string("/banks/terrain.bank"), std::string()})
	{
		writeTileBankPath(path);
		EXPECT_EQ(readTileBankPath(), path);
		HKEY key = nullptr;
		ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Sorvik\\Obrim\\Mosaiq", 0, KEY_READ, &key), ERROR_SUCCESS);
		DWORD type = 0, size = 0;
		EXPECT_EQ(RegQueryValueEx(key, "Bank Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
		EXPECT_EQ(size, path.size() + 1);
		EXPECT_EQ(type, DWORD(REG_SZ));
		RegCloseKey(key);
	}
}

TEST(RecordServices, HooksOfTheMeshBecomeSingleBindings)
{
	// Row of two patches: edge k of patch p runs from corner k to corner k + 1. Vertex 4 (corner 3 of patch 1, at
	// (2, 0)) hangs on the right edge of patch 1, which belongs to that patch alone. A degenerate patch that lists
	// that edge again as its edge 3 binds the vertex to the first place of the edge in its list.
	for (const bool listedTwice : {false, true})
	{
		PatchMesh mesh;
		makeRow(mesh, 2);
		const int edge = mesh.patches[1].edge[2];
		if (listedTwice)
			mesh.patches[1].edge[3] = edge;
		HookPoint hook;
		hook.hookPoint = 4;
		hook.hookEdge = edge;
		hook.hookPatch = 1;
		mesh.hooks.Append(1, &hook);
		CTiledPatchMesh record(&mesh);
		for (uint i = 0; i < record.getUIVertexSize(); ++i)
		{
			const CUIVertex::CBinding &b = record.getUIVertex(sint(i)).Binding;
			if (i != 4)
			{
				EXPECT_FALSE(b.bBinded) << i;
				continue;
			}
			EXPECT_TRUE(b.bBinded);
			EXPECT_EQ(b.nPatch, 1);
			EXPECT_EQ(b.nEdge, 2) << listedTwice;
			EXPECT_EQ(b.nPrimary, 4);
			EXPECT_EQ(b.nType, BIND_SINGLE);
		}
		EXPECT_TRUE(record.ValidBindingInfo.Empty());
		EXPECT_TRUE(record.ValidBindingPos.Empty());
	}
}

TEST(RecordServices, FollowingTheTopologyUnbindsOnlyWhatRemovedElementsHeld)
{
	// Three patches in a row over 8 vertices, renumbered by hand through the tracking slots as an operation would:
	// old vertex 7 and old patch 2 are gone, the others keep their order.
	const auto renumbered = [](PatchMesh &mesh, bool firstSlot)
	{
		makeRow(mesh, 2);
		for (int i = 0; i < mesh.getNumVerts(); ++i)
			(firstSlot ? mesh.verts[i].aux1 : mesh.verts[i].aux2) = i;
		for (int p = 0; p < mesh.getNumPatches(); ++p)
			(firstSlot ? mesh.patches[p].aux1 : mesh.patches[p].aux2) = p;
	};
	for (const bool firstSlot : {true, false})
	{
		PatchMesh before;
		makeRow(before, 3);
		CTiledPatchMesh record(&before);
		record.getUIPatch(1).setColor(0, 0x123456);
		// Old vertex 7 was never bound, yet its untouched binding names edge 0 of patch 0, as a fresh one does.
		record.getUIVertex(7).Binding.nPatch = 0;
		record.getUIVertex(7).Binding.nEdge = 0;
		record.bindVertex(1, 0, 0, 0, BIND_50);
		// Old vertex 6 is a corner of the removed patch 2 and is bound on edge 1 of patch 1, as is vertex 3.
		record.bindVertex(6, 1, 1, 6, BIND_25);
		record.bindVertex(3, 1, 1, 6, BIND_75);
		// Vertex 5 follows a vertex that survives, on a patch that does not.
		record.bindVertex(5, 2, 3, 4, BIND_SINGLE);

		PatchMesh after;
		renumbered(after, firstSlot);
		record.followTopology(after, firstSlot);
		EXPECT_EQ(record.getUIVertexSize(), 6u) << firstSlot;
		EXPECT_EQ(record.getUIPatchSize(), 2u) << firstSlot;
		EXPECT_EQ(record.getUIPatch(1).Colors[0], 0x123456u) << firstSlot;
		EXPECT_TRUE(record.getUIVertex(1).Binding.bBinded) << firstSlot;
		EXPECT_EQ(record.getUIVertex(1).Binding.nPrimary, 0) << firstSlot;
		EXPECT_FALSE(record.getUIVertex(3).Binding.bBinded) << firstSlot;
		EXPECT_FALSE(record.getUIVertex(5).Binding.bBinded) << firstSlot;
		EXPECT_TRUE(record.ValidBindingInfo.Empty());
	}
}

TEST(RecordServices, FollowingTheTopologyMovesTilesAndBindingsToTheirNewIndices)
{
	// Two patches over 6 vertices, both numberings reversed by the operation, and a new seventh vertex.
	PatchMesh before;
	makeRow(before, 2);
	CTiledPatchMesh record(&before);
	record.getUIPatch(0).setColor(0, 0x000010);
	record.getUIPatch(1).setColor(0, 0x000011);
	record.bindVertex(2, 1, 3, 4, BIND_75);
	record.getUIVertex(2).Binding.nVecT = 9;
	record.bindVertex(0, 0, 1, 1, BIND_50);

	PatchMesh after;
	makeRow(after, 2);
	after.setNumVerts(7);
	for (int i = 0; i < 6; ++i)
		after.verts[i].aux1 = 5 - i;
	after.verts[6].aux1 = -1;
	after.patches[0].aux1 = 1;
	after.patches[1].aux1 = 0;
	record.followTopology(after, true);

	ASSERT_EQ(record.getUIVertexSize(), 7u);
	ASSERT_EQ(record.getUIPatchSize(), 2u);
	EXPECT_EQ(record.getUIPatch(0).Colors[0], 0x000011u);
	EXPECT_EQ(record.getUIPatch(1).Colors[0], 0x000010u);
	const struct
	{
		int vertex;
		bool bound;
		uint16 patch, edge, primary;
		uint8 type;
	} cases[] = {
	    // Old 2 on patch 1 edge 3 following old 4; old 0 on patch 0 edge 1 following old 1.
	    {3, true, 0, 3, 1, BIND_75}, {5, true, 1, 1, 4, BIND_50}, {0, false, 0, 0, 0, 0},
	    {2, false, 0, 0, 0, 0},      {6, false, 0, 0, 0, 0},
	};
	for (const auto &c : cases)
	{
		const CUIVertex::CBinding &b = record.getUIVertex(c.vertex).Binding;
		EXPECT_EQ(bool(b.bBinded), c.bound) << c.vertex;
		if (!c.bound)
			continue;
		EXPECT_EQ(b.nPatch, c.patch) << c.vertex;
		EXPECT_EQ(b.nEdge, c.edge) << c.vertex;
		EXPECT_EQ(b.nPrimary, c.primary) << c.vertex;
		EXPECT_EQ(b.nType, c.type) << c.vertex;
	}
	// The further links travel with the vertex; only binding and unbinding reset them.
	EXPECT_EQ(record.getUIVertex(3).Binding.nVecT, 9);
}

TEST(RecordServices, UnbindingKeepsTheEdgeAndPrimaryButClearsTheLinks)
{
	CTiledPatchMesh record;
	record.setUIVertexCount(5);
	record.setUIPatchCount(2);
	record.bindVertex(3, 1, 2, 4, BIND_75);
	record.getUIVertex(3).Binding.nVecA = 7;
	record.unbindVertex(3);
	const CUIVertex::CBinding &b = record.getUIVertex(3).Binding;
	EXPECT_EQ(b.bBinded, 0);
	EXPECT_EQ(b.nPatch, 1);
	EXPECT_EQ(b.nEdge, 2);
	EXPECT_EQ(b.nPrimary, 4);
	EXPECT_EQ(b.nType, 1);
	for (const uint16 link : {b.nVecB, b.nVecBFar, b.nVecA, b.nVecAFar, b.nVecT})
		EXPECT_EQ(link, 0xFFFF);
	// A type beyond single binding is refused like any other index.
	KVTEST::expectAssertions(1);
	EXPECT_EQ(record.bindVertex(0, 0, 0, 0, uint8(4)), nullptr);
	EXPECT_EQ(record.getUIVertex(0).Binding.bBinded, 0);
}
