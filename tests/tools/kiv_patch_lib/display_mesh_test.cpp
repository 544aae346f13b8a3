#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace KV3D;

namespace
{

/// Two flat quad patches side by side over (0, 0) to (8, 4), with tiles of 4 by 2 and 2 by 2.
struct CDisplayFixture
{
	PatchMesh mesh;
	CTiledPatchMesh record;

	CDisplayFixture()
	{
		const float xs[3] = {0, 4, 8};
		mesh.setNumVerts(6);
		for (int i = 0; i < 3; ++i)
		{
			mesh.setVert(i * 2, Point3(xs[i], 0.f, 0.f));
			mesh.setVert(i * 2 + 1, Point3(xs[i], 4.f, 0.f));
		}
		mesh.setNumVecs(24);
		mesh.setNumPatches(2);
		// Corners (0, 0), (0, 1), (1, 1), (1, 0) in (u, v) are at x, y = v-axis up, u-axis along x.
		for (int p = 0; p < 2; ++p)
		{
			const int a = p * 2, b = p * 2 + 1, c = p * 2 + 3, dd = p * 2 + 2;
			const int base = p * 12;
			const int corners[4] = {a, b, c, dd};
			for (int k = 0; k < 4; ++k)
			{
				const Point3 from = mesh.verts[corners[k]].p, to = mesh.verts[corners[(k + 1) & 3]].p;
				mesh.setVec(base + 2 * k, from + (to - from) / 3.f);
				mesh.setVec(base + 2 * k + 1, to + (from - to) / 3.f);
			}
			mesh.MakeQuadPatch(p, a, base, base + 1, b, base + 2, base + 3, c, base + 4, base + 5, dd, base + 6,
			                   base + 7, base + 8, base + 9, base + 10, base + 11, 1);
		}
		EXPECT_TRUE(mesh.buildLinkages());
		mesh.computeInteriors();
		record.setUIPatchCount(2);
		record.setUIVertexCount(6);
		record.getUIPatch(0).setTileSize(2, 1);
		record.getUIPatch(1).setTileSize(1, 1);
		record.invalidateChannels(0xFF);
	}
};

} // namespace

TEST(DisplayMesh, CountsFollowTheSubdivision)
{
	const struct
	{
		sint32 subdivision;
		int verts, faces;
	} cases[] = {{0, 15 + 9, 16 + 8}, {1, 45 + 25, 64 + 32}, {-1, 6 + 4, 4 + 2}};
	for (const auto &c : cases)
	{
		CDisplayFixture fixture;
		fixture.record._DisplaySubdivision = c.subdivision;
		fixture.record.buildDisplayMesh(0, fixture.mesh);
		EXPECT_EQ(fixture.record._DisplayMesh.getNumVerts(), c.verts) << c.subdivision;
		EXPECT_EQ(fixture.record._DisplayMesh.getNumFaces(), c.faces) << c.subdivision;
	}
	// The grid lies on the patches: the last vertex of patch 0 is its corner 2 at (4, 4).
	CDisplayFixture fixture;
	fixture.record.buildDisplayMesh(0, fixture.mesh);
	const Point3 corner = fixture.record._DisplayMesh.getVert(14);
	EXPECT_NEAR(corner.x, 4.f, 1e-5f);
	EXPECT_NEAR(corner.y, 4.f, 1e-5f);
}

TEST(DisplayMesh, MaterialIdsAndTileMapping)
{
	CDisplayFixture fixture;
	CPatchTileDesc &tile = fixture.record.getUIPatch(0).getTile(0);
	tile.LayerCount = 2;
	tile.Layers[0] = {7, 0};
	tile.Layers[1] = {9, 1};
	const struct
	{
		sint32 viewLayer;
		MtlID id;
		float lowerLeftU, lowerLeftV, upperRightU, upperRightV;
	} cases[] = {{3, 10, 1, 1, 0, 0}, {1, 8, 0, 1, 1, 0}};
	for (const auto &c : cases)
	{
		fixture.record._ViewLayer = c.viewLayer;
		fixture.record.invalidateChannels(0xFF);
		fixture.record.buildDisplayMesh(0, fixture.mesh);
		Mesh &mesh = fixture.record._DisplayMesh;
		EXPECT_EQ(mesh.faces[0].getMatID(), c.id) << c.viewLayer;
		EXPECT_EQ(mesh.faces[1].getMatID(), c.id) << c.viewLayer;
		EXPECT_EQ(mesh.faces[2].getMatID(), 0) << c.viewLayer;
		// Face A of the first cell starts at its lower-left map vertex; face B's second corner is the upper-right.
		const UVVert lowerLeft = mesh.mapVerts(1)[mesh.mapFaces(1)[0].t[0]];
		const UVVert upperRight = mesh.mapVerts(1)[mesh.mapFaces(1)[1].t[1]];
		EXPECT_FLOAT_EQ(lowerLeft.x, c.lowerLeftU);
		EXPECT_FLOAT_EQ(lowerLeft.y, c.lowerLeftV);
		EXPECT_FLOAT_EQ(upperRight.x, c.upperRightU);
		EXPECT_FLOAT_EQ(upperRight.y, c.upperRightV);
	}
}

TEST(DisplayMesh, TileSelectionAndHiddenPatches)
{
	CDisplayFixture fixture;
	fixture.record._SelLevel = 4;
	fixture.record._DisplaySubdivision = 1;
	fixture.record._TileSelection.Set(CTiledPatchMesh::tileSelectionIndex(1, 1, 0));
	fixture.mesh.patches[0].SetHidden(TRUE);
	fixture.record.buildDisplayMesh(0, fixture.mesh);
	Mesh &mesh = fixture.record._DisplayMesh;
	// Patch 0 has 8 by 4 cells (64 faces); patch 1 4 by 4 cells, its tile (1, 0) the cells q 2..3, r 0..1.
	int selected = 0;
	for (int f = 0; f < mesh.getNumFaces(); ++f)
	{
		const bool inTile = f >= 64 && ((f - 64) / 2 % 4) >= 2 && ((f - 64) / 2 / 4) < 2;
		EXPECT_EQ(mesh.faceSel[f] != 0, inTile) << f;
		selected += mesh.faceSel[f];
		EXPECT_EQ(mesh.faces[f].Hidden() != 0, f < 64) << f;
	}
	EXPECT_EQ(selected, 8);
	// The outline: two bottom, two left, two top and two right edges.
	EXPECT_EQ(mesh.edgeSel.NumberSet(), 8);
	EXPECT_TRUE(mesh.edgeSel[(64 + 2 * 2) * 3 + 2]);
	EXPECT_TRUE(mesh.edgeSel[(64 + 2 * 2) * 3 + 0]);
}

TEST(DisplayMesh, OnlyPatchCornersShowAndCarryTheVertexSelection)
{
	CDisplayFixture fixture;
	fixture.mesh.vertSel.SetSize(6);
	// Vertex 2, at (4, 0), is corner 3 of patch 0 and corner 0 of patch 1.
	fixture.mesh.vertSel.Set(2);
	fixture.record.buildDisplayMesh(0, fixture.mesh);
	Mesh &mesh = fixture.record._DisplayMesh;
	// Patch 0 is a 5 by 3 grid from vertex 0, patch 1 a 3 by 3 grid from vertex 15.
	const std::set<int> corners = {0, 4, 10, 14, 15, 17, 21, 23};
	ASSERT_EQ(mesh.vertHide.GetSize(), 24);
	for (int v = 0; v < 24; ++v)
	{
		EXPECT_EQ(mesh.vertHide[v] != 0, !corners.count(v)) << v;
		EXPECT_EQ(mesh.vertSel[v] != 0, v == 4 || v == 15) << v;
	}
}

TEST(DisplayMesh, MergedCellsMapChannelOneOnlyWhenTheMappingIsKept)
{
	const struct
	{
		bool keepMapping;
		float u, v;
	} cases[] = {{false, 0.f, 0.f}, {true, 4.f, 4.f}};
	for (const auto &c : cases)
	{
		CDisplayFixture fixture;
		// A fresh channel maps every corner onto its position.
		fixture.mesh.setMapSupport(1);
		fixture.record._DisplaySubdivision = -1;
		fixture.record._KeepMapping = c.keepMapping;
		fixture.record.buildDisplayMesh(0, fixture.mesh);
		Mesh &mesh = fixture.record._DisplayMesh;
		ASSERT_EQ(mesh.getNumMapVerts(1), mesh.getNumVerts()) << c.keepMapping;
		// Patch 0 has 2 by 1 cells; its last grid vertex is its corner 2 at (4, 4).
		const UVVert corner = mesh.mapVerts(1)[5];
		EXPECT_FLOAT_EQ(corner.x, c.u) << c.keepMapping;
		EXPECT_FLOAT_EQ(corner.y, c.v) << c.keepMapping;
	}
}

TEST(DisplayMesh, OtherTargetsAreBuiltInFull)
{
	CDisplayFixture fixture;
	fixture.record.buildDisplayMesh(0, fixture.mesh);
	const sint32 firstBuild = fixture.record._MeshBuildId;
	// Nothing is stale: the display mesh is kept, but another target is still built whole.
	fixture.record.buildDisplayMesh(0, fixture.mesh);
	EXPECT_EQ(fixture.record._MeshBuildId, firstBuild);
	fixture.record._GeomValid = NEVER;
	Mesh other;
	fixture.record.buildDisplayMesh(0, fixture.mesh, &other);
	EXPECT_EQ(other.getNumFaces(), 24);
	EXPECT_TRUE(other.mapSupport(1));
	EXPECT_TRUE(fixture.record._GeomValid.Empty());
}

TEST(DisplayMesh, ObjectRendersAndConvertsToItsDisplayMesh)
{
	CDisplayFixture fixture;
	auto object = std::make_unique<TPO>();
	object->patch = fixture.mesh;
	object->tpatch = new CTiledPatchMesh(fixture.record);
	BOOL needDelete = FALSE;
	std::unique_ptr<Mesh> render(object->GetRenderMesh(0, nullptr, needDelete));
	EXPECT_TRUE(needDelete);
	EXPECT_EQ(render->getNumFaces(), 24);
	Object *converted = object->ConvertToType(0, triObjectClassID);
	ASSERT_NE(converted, nullptr);
	EXPECT_EQ(static_cast<TriObject *>(converted)->GetMesh().getNumFaces(), 24);
	converted->DeleteThis();
	// The triangle mesh holds as long as every channel interval of the object that holds at t.
	object->SetChannelValidity(TOPO_CHAN_NUM, Interval(0, 100));
	object->SetChannelValidity(GEOM_CHAN_NUM, Interval(50, 200));
	object->SetChannelValidity(TEXMAP_CHAN_NUM, Interval(300, 400));
	object->SetChannelValidity(SELECT_CHAN_NUM, Interval(20, 80));
	Object *timed = object->ConvertToType(60, triObjectClassID);
	ASSERT_NE(timed, nullptr);
	EXPECT_EQ(timed->ChannelValidity(60, TOPO_CHAN_NUM), Interval(50, 80));
	EXPECT_EQ(timed->ChannelValidity(60, GEOM_CHAN_NUM), Interval(50, 80));
	timed->DeleteThis();
	EXPECT_EQ(object->ConvertToType(0, TPO_CLASS_ID), object.get());
	EXPECT_EQ(object->ConvertToType(0, Class_ID(PATCHOBJ_CLASS_ID, 0)), nullptr);
}
