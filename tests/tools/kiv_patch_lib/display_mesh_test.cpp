#include "platform/max/command_mode.h"
#include "platform/max/graphics_window.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mtl.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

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

TEST(DisplayMesh, EdgeAndPatchLevelsSelectTheBordersAlongThePatchEdges)
{
	// Patch 0 has 4 by 2 cells (faces 0 to 15), patch 1 2 by 2 cells (faces 16 to 23); they share patch 0's edge 2
	// and patch 1's edge 0. Edge e of face f is 3f + e.
	const std::set<int> shared = {22, 46, 48, 60};
	const std::set<int> patch0Border = {0, 2, 8, 14, 20, 22, 24, 27, 33, 39, 45, 46};
	std::set<int> patchLevel = patch0Border;
	patchLevel.insert({48, 60});
	const struct
	{
		sint32 level;
		bool selectEdge;
		std::set<int> edges;
	} cases[] = {
	    // The shared edge selected: the cells on both sides of it.
	    {2, true, shared},
	    // Patch 0 selected: its whole border, and the border of patch 1 that faces it.
	    {3, false, patchLevel},
	    {1, true, {}},
	};
	for (const auto &c : cases)
	{
		CDisplayFixture fixture;
		fixture.record._SelLevel = c.level;
		if (c.selectEdge)
			fixture.mesh.edgeSel.Set(fixture.mesh.patches[0].edge[2]);
		else
			fixture.mesh.patchSel.Set(0);
		fixture.record.buildDisplayMesh(0, fixture.mesh);
		std::set<int> selected;
		for (int e = 0; e < fixture.record._DisplayMesh.edgeSel.GetSize(); ++e)
			if (fixture.record._DisplayMesh.edgeSel[e])
				selected.insert(e);
		EXPECT_EQ(selected, c.edges) << c.level;
	}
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

TEST(DisplayMesh, ObjectDrawsEachSelectionLevel)
{
	// Patch 0 is the grid x = 4u, y = 4v of 4 by 2 cells (faces 0 to 15, row 0 first); patch 1, to its right,
	// has 2 by 2 cells (faces 16 to 23) and is hidden. Vertex 2 is selected, and vertex 5, at (8, 4), is bound.
	// Face f has the edges 3f (its first corner to its second), 3f + 1 and 3f + 2.
	const std::vector<int> corners = {0, 4, 10, 14, 15, 17, 21, 23};
	const std::vector<int> patch0Faces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
	// At patch level patch 0's whole border: A's third edges along row 0, B's first along row 1, A's first down
	// column 0 and B's second down column 3.
	const std::vector<int> patchBorder = {0, 2, 8, 14, 20, 22, 24, 27, 33, 39, 45, 46};
	const struct
	{
		const char *name;
		sint32 level;
		bool tileDisplay, selected, boxMode;
		int flags;
		std::vector<int> ticks, selectedVerts, selectedEdges;
		/// -1: the patch mesh is not drawn.
		int patchSurfaces;
		size_t lines;
	} cases[] = {
	    {"objects", 0, true, true, false, DISP_SHOWSUBOBJECT, {}, {}, {}, -1, 0},
	    {"vertices", 1, true, true, false, DISP_SHOWSUBOBJECT, corners, {4, 15}, {}, 0, 0},
	    {"vertices in box mode", 1, true, true, true, DISP_SHOWSUBOBJECT, corners, {4, 15}, {}, 1, 0},
	    {"vertices, node not selected", 1, true, false, false, DISP_SHOWSUBOBJECT, corners, {4, 15}, {}, -1, 0},
	    // Patch 0's edge 3, along v = 0: A's third edge of each cell of row 0.
	    {"edges", 2, true, true, false, DISP_SHOWSUBOBJECT, {}, {}, {2, 8, 14, 20}, -1, 0},
	    {"edges, no sub-objects shown", 2, true, true, false, USE_DAMAGE_RECT, {}, {}, {}, -1, 0},
	    {"patches", 3, true, true, false, DISP_SHOWSUBOBJECT, {}, {}, patchBorder, -1, 6},
	    // Tile (1, 0) of patch 0 is the cell q = 1, r = 0: faces 2 and 3 and their outer edges.
	    {"tiles", 4, true, true, false, DISP_SHOWSUBOBJECT, {}, {}, {6, 8, 9, 10}, -1, 0},
	    {"host display", 0, false, true, false, DISP_SHOWSUBOBJECT, {}, {}, {}, 1, 0},
	};
	Interface *ip = GetCOREInterface();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		ip->ResetScene();
		CDisplayFixture fixture;
		fixture.mesh.vertSel.SetSize(6);
		fixture.mesh.vertSel.Set(2);
		fixture.mesh.edgeSel.Set(fixture.mesh.patches[0].edge[3]);
		fixture.mesh.patchSel.Set(0);
		fixture.mesh.patches[1].SetHidden(TRUE);
		fixture.record._SelLevel = c.level;
		fixture.record._TileDisplay = c.tileDisplay;
		fixture.record._TileSelection.Set(CTiledPatchMesh::tileSelectionIndex(0, 1, 0));
		fixture.record.getUIVertex(5).Binding.bBinded = 1;
		// Painted: tile (1, 0) of patch 0 shows bank tile 7, through sub-material 8 of the node's material.
		CPatchTileDesc &painted = fixture.record.getUIPatch(0).getTile(1);
		painted.LayerCount = 1;
		painted.Layers[0] = {7, 0};
		auto *object = new TPO;
		object->patch = fixture.mesh;
		object->tpatch = new CTiledPatchMesh(fixture.record);
		INode *node = ip->CreateObjectNode(object);
		node->SetNodeTM(0, TransMatrix(Point3(10, 0, 0)));
		if (c.selected)
			ip->SelectNode(node);
		MultiMtl *material = NewDefaultMultiMtl();
		material->SetNumSubMtls(9);
		StdMat2 *tileMaterial = NewDefaultStdMat();
		tileMaterial->SetDiffuse(Color(0.25f, 0.5f, 0.75f), 0);
		material->SetSubMtl(8, tileMaterial);
		node->SetMtl(material);
		ViewExp view;
		GraphicsWindow &gw = *view.getGW();
		gw.setRndLimits(c.boxMode ? GW_BOX_MODE : 0);

		EXPECT_EQ(object->Display(0, node, &view, c.flags), 0);
		ASSERT_EQ(gw.meshes.size(), c.tileDisplay ? 1u : 0u);
		if (c.tileDisplay)
		{
			const MeshDrawing &mesh = gw.meshes[0];
			EXPECT_EQ(mesh.mesh, &object->tpatch->_DisplayMesh);
			EXPECT_EQ(mesh.faces, patch0Faces);
			EXPECT_EQ(mesh.vertexTicks, c.ticks);
			EXPECT_EQ(mesh.selectedVerts, c.selectedVerts);
			EXPECT_EQ(mesh.selectedEdges, c.selectedEdges);
			EXPECT_EQ(mesh.damageRect, (c.flags & USE_DAMAGE_RECT) != 0);
			EXPECT_EQ(mesh.transform.GetTrans(), Point3(10, 0, 0));
			ASSERT_EQ(mesh.materialCount, 9);
			EXPECT_EQ(mesh.materials[8].Kd, Color(0.25f, 0.5f, 0.75f));
			EXPECT_EQ(mesh.mesh->faces[2].getMatID(), 8);
			EXPECT_EQ(mesh.mesh->faces[3].getMatID(), 8);
			EXPECT_EQ(mesh.mesh->faces[0].getMatID(), 0);
		}
		if (c.patchSurfaces < 0)
			EXPECT_TRUE(gw.patchMeshes.empty());
		else
		{
			ASSERT_EQ(gw.patchMeshes.size(), 1u);
			const PatchDrawing &patches = gw.patchMeshes[0];
			// Drawn hidden, only the lattice shows; in box mode, or by the host, the patch that is not hidden.
			EXPECT_EQ(patches.surfaces.size(), size_t(c.patchSurfaces));
			// The patch mesh shows its lattice from the start.
			EXPECT_EQ(patches.latticeEdges.size(), 7u);
			if (c.tileDisplay)
			{
				EXPECT_EQ(patches.vertexTicks, (std::vector<int>{0, 1, 2, 3, 4, 5}));
			}
		}
		// Each patch is left hidden as it was.
		EXPECT_FALSE(object->patch.patches[0].IsHidden());
		EXPECT_TRUE(object->patch.patches[1].IsHidden());
		// The bound vertex of a selected node, as a black dot.
		ASSERT_EQ(gw.markers.size(), c.selected ? 1u : 0u);
		if (c.selected)
		{
			EXPECT_EQ(gw.markers[0].point, Point3(8, 4, 0));
			EXPECT_EQ(gw.markers[0].type, MarkerType(13));
			EXPECT_EQ(gw.markers[0].colour, Color(0.f, 0.f, 0.f));
			EXPECT_EQ(gw.markers[0].transform.GetTrans(), Point3(10, 0, 0));
		}
		ASSERT_EQ(gw.polylines.size(), c.lines);
		if (c.lines)
		{
			// Patch 0's three strokes from (0.5, 1/6), then patch 1's from (6, 2/3).
			const Point3 foot(2.f, 4.f / 6.f, 0.f);
			const Point3 ends[3] = {{4.f / 3.f, 4.f / 3.f, 0.f}, {8.f / 3.f, 4.f / 3.f, 0.f}, {2.f, 20.f / 6.f, 0.f}};
			for (int i = 0; i < 3; ++i)
			{
				ASSERT_EQ(gw.polylines[size_t(i)].points.size(), 2u);
				for (int axis = 0; axis < 3; ++axis)
				{
					EXPECT_NEAR(gw.polylines[size_t(i)].points[0][axis], foot[axis], 1e-5f);
					EXPECT_NEAR(gw.polylines[size_t(i)].points[1][axis], ends[i][axis], 1e-5f);
				}
			}
			EXPECT_NEAR(gw.polylines[3].points[0].x, 6.f, 1e-5f);
		}
	}
	ip->ResetScene();
}
