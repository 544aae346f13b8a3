#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include "tests/tools/kiv_patch_paint/paint_model_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace KVTEST
{
namespace
{

using namespace KV3D;

class PaintObjects : public CPaintSceneTest
{
protected:
	std::vector<PaintedObject> objects;
	std::vector<TPaintTileTable> tables;
	CPaintQuadTree tree;
	std::vector<BitArray> selections;

	CVector build(const std::vector<INode *> &sources)
	{
		std::vector<PaintContext> contexts;
		for (INode *node : sources)
			contexts.push_back(contextOf(node));
		objects = collectPaintedObjects(contexts, ip->GetRootNode());
		tree.changeBase(paintQuadTreeBase());
		return buildPaintTiles(objects, 0, tables, tree, selections);
	}
};

TEST_F(PaintObjects, EveryShownInstanceOfAPaintedObjectIsCollected)
{
	TPO *painted = makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1));
	TPO *other = makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1));
	INode *first = place(painted);
	INode *group = place(other);
	INode *child = place(painted);
	group->AttachChild(child);
	INode *hidden = place(painted);
	hidden->Hide(TRUE);
	INode *source = place(painted);
	CSceneExporter::writeAppDataString(first, AppDataPaintZoneRotate, "3");
	CSceneExporter::writeAppDataString(first, AppDataPaintZoneSymmetry, "1");
	CSceneExporter::writeAppDataString(child, AppDataPaintZoneRotate, "left");
	CSceneExporter::writeAppDataString(child, AppDataPaintZoneSymmetry, "0");
	CSceneExporter::writeAppDataString(source, AppDataPaintZoneSymmetry, "7");

	const std::vector<PaintContext> contexts = {contextOf(source), contextOf(group)};
	objects = collectPaintedObjects(contexts, ip->GetRootNode());
	const struct
	{
		INode *Node;
		bool Source;
		sint32 Rotation;
		bool Symmetry;
	} expected[] = {
	    // The painted object's nodes depth first (the child under group comes before the nodes after group), then
	    // the other object's node.
	    {first, false, 3, true},
	    {child, false, 0, false},
	    {source, true, 0, true},
	    {group, true, 0, false},
	};
	ASSERT_EQ(objects.size(), std::size(expected));
	for (size_t i = 0; i < objects.size(); ++i)
	{
		EXPECT_EQ(objects[i].node, expected[i].Node) << i;
		EXPECT_EQ(objects[i].isSourceNode, expected[i].Source) << i;
		EXPECT_EQ(objects[i].zoneRotation, expected[i].Rotation) << i;
		EXPECT_EQ(objects[i].zoneSymmetry, expected[i].Symmetry) << i;
		EXPECT_EQ(objects[i].instanceIndex, sint32(i));
	}
	// Instances share the mesh and the record of their context.
	EXPECT_EQ(objects[0].tpatch, painted->tpatch);
	EXPECT_EQ(objects[1].mesh, &painted->patch);
	EXPECT_EQ(objects[3].tpatch, other->tpatch);
}

/// Patch b beside patch a across a gap, b mirrored in y or not: open edges whose ends lie closer than 1 are linked
/// tile to tile, each tile to the one beside it; at 1 they stay open and locked.
TEST_F(PaintObjects, TouchingOpenEdgesOfTwoObjectsAreLinked)
{
	const struct
	{
		float Gap;
		bool Mirror;
		bool Linked;
	} cases[] = {{0.f, false, true}, {0.99f, false, true}, {1.f, false, false},
	             {0.f, true, true},  {0.99f, true, true},  {1.f, true, false}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "gap " << c.Gap << (c.Mirror ? " mirrored" : ""));
		ip->ResetScene();
		INode *a = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 2)));
		INode *b = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 2)));
		Matrix3 tm(1);
		if (c.Mirror)
		{
			// Mirrored in y and moved back up, b covers the same square.
			tm.Scale(Point3(1.f, -1.f, 1.f));
			tm.SetTrans(Point3(10.f + c.Gap, 10.f, 0.f));
			CSceneExporter::writeAppDataInt(b, AppDataPaintZoneSymmetry, 1);
		}
		else
			tm.SetTrans(Point3(10.f + c.Gap, 0.f, 0.f));
		b->SetNodeTM(0, tm);
		const CVector pivot = build({a, b});
		EXPECT_NEAR(pivot.x, (20.f + c.Gap) / 2.f, 1e-5f);
		EXPECT_NEAR(pivot.y, 5.f, 1e-5f);

		// Edge 1 of a runs up x = 10; tile (u, 3) lies on it.
		int linked = 0;
		for (int u = 0; u < 4; ++u)
		{
			const EPM_PaintTile &tile = tables[0][size_t(3 * 16 + u)];
			const EPM_PaintTile *other = tile.voisins[1];
			if (!other)
			{
				EXPECT_EQ(tile.lockedEdges & 2, 2);
				continue;
			}
			++linked;
			EXPECT_EQ(other->Mesh, 1);
			EXPECT_EQ(tile.lockedEdges & 2, 0);
			EXPECT_NEAR(other->centre.x - tile.centre.x, 2.5f + c.Gap, 1e-4f);
			EXPECT_NEAR(other->centre.y, tile.centre.y, 1e-4f);
			// And back, from b's edge 3, which faces a whether b is mirrored or not.
			EXPECT_EQ(other->v, 0);
			EXPECT_EQ(other->voisins[3], &tile);
		}
		EXPECT_EQ(linked, c.Linked ? 4 : 0);

		// a's record keeps which of its mesh edges found nothing beside them: the three outer ones, and the one
		// facing b unless b lies too far off.
		const PatchMesh &mesh = *objects[0].mesh;
		const BitArray &open = objects[0].tpatch->_OpenEdges;
		ASSERT_EQ(open.GetSize(), mesh.getNumEdges());
		for (int e = 0; e < 4; ++e)
			EXPECT_EQ(open[mesh.patches[0].edge[e]] != 0, e == 1 ? !c.Linked : true) << "edge " << e;
		EXPECT_EQ(objects[0].tpatch->_BeingPainted, 1);
	}
}

/// The world corners of a tile: corner 0 (u, v), 1 (u, v + 1), 2 (u + 1, v + 1), 3 (u + 1, v).
std::array<CVector, 4> tileCorners(const PaintedObject &object, const EPM_PaintTile &tile)
{
	const CUIPatch &uiPatch = object.tpatch->getUIPatch(tile.patch);
	const float nU = float(1 << uiPatch.NbTilesUExp), nV = float(1 << uiPatch.NbTilesVExp);
	const Matrix3 tm = object.node->GetObjectTM(0);
	auto at = [&](int u, int v)
	{
		const Point3 p = object.mesh->patches[tile.patch].interp(object.mesh, float(u) / nU, float(v) / nV) * tm;
		return CVector(p.x, p.y, p.z);
	};
	return {at(tile.u, tile.v), at(tile.u, tile.v + 1), at(tile.u + 1, tile.v + 1), at(tile.u + 1, tile.v)};
}

/// A big patch with half-bound patches on one side, quarter-bound ones on another, a patch above it listed from
/// another corner, and a second object welded below: every link joins two tiles side by side, edge on edge, with
/// a rotation that carries directions across, and every two tiles side by side are linked.
TEST_F(PaintObjects, EveryLinkJoinsTwoTilesSideBySide)
{
	CPaintPatches patches;
	// Big patch 0: v0 (0, 0), v1 (0, 40), v2 (40, 40), v3 (40, 0).
	patches.Corners = {{0, 0, 0}, {0, 40, 0}, {40, 40, 0}, {40, 0, 0}, {40, 80, 0}, {0, 80, 0}};
	patches.Quads = {{0, 1, 2, 3}, {5, 4, 2, 1}};
	auto corner = [&](float x, float y)
	{
		for (size_t i = 0; i < patches.Corners.size(); ++i)
			if (patches.Corners[i].x == x && patches.Corners[i].y == y)
				return int(i);
		patches.Corners.push_back(Point3(x, y, 0.f));
		return int(patches.Corners.size() - 1);
	};
	// Two patches of 20 on edge 0 (x = 0, running up), each edge running down: a half each.
	for (const float y : {0.f, 20.f})
		patches.Quads.push_back({corner(0, y + 20), corner(0, y), corner(-20, y), corner(-20, y + 20)});
	// Four patches of 10 on edge 2 (x = 40, running down), each edge running up: a quarter each.
	for (const float y : {0.f, 10.f, 20.f, 30.f})
		patches.Quads.push_back({corner(40, y), corner(40, y + 10), corner(50, y + 10), corner(50, y)});
	patches.ExpU = patches.ExpV = 3;
	TPO *terrain = makePaintTerrain(patches);
	CTiledPatchMesh &record = *terrain->tpatch;
	for (int p = 2; p < 4; ++p)
		record.getUIPatch(p).setTileSize(2, 2);
	for (int p = 4; p < 8; ++p)
		record.getUIPatch(p).setTileSize(1, 1);
	auto bind = [&](float x, float y, uint8 type, uint32 edge)
	{
		CUIVertex::CBinding &binding = record.getUIVertex(corner(x, y)).Binding;
		binding.bBinded = 1;
		binding.nType = type;
		binding.nPatch = 0;
		binding.nEdge = edge;
	};
	bind(0, 20, BIND_SINGLE, 0);
	bind(40, 10, BIND_75, 2);
	bind(40, 20, BIND_50, 2);
	bind(40, 30, BIND_25, 2);
	INode *first = place(terrain);
	CPaintPatches below;
	below.Corners = {{0, 0, 0}, {40, 0, 0}, {40, -40, 0}, {0, -40, 0}};
	below.Quads = {{0, 1, 2, 3}};
	below.ExpU = below.ExpV = 3;
	INode *second = place(makePaintTerrain(below), Point3(0.f, 0.f, 0.f));
	build({first, second});

	auto near = [](const CVector &a, const CVector &b) { return (a - b).norm() < 1e-3f; };
	std::vector<std::pair<const EPM_PaintTile *, std::array<CVector, 4>>> all;
	for (size_t o = 0; o < objects.size(); ++o)
		for (const EPM_PaintTile &tile : tables[o])
			if (tile.Mesh >= 0)
				all.push_back({&tile, tileCorners(objects[o], tile)});
	int links = 0, open = 0;
	for (const auto &[a, ca] : all)
	{
		for (int e = 0; e < 4; ++e)
		{
			const CVector p0 = ca[size_t(e)], p1 = ca[size_t((e + 1) & 3)];
			const EPM_PaintTile *b = a->voisins[e];
			if (!b)
			{
				// Nothing lies across an open edge.
				++open;
				for (const auto &[other, co] : all)
					for (int h = 0; h < 4; ++h)
						EXPECT_FALSE(other != a && near(co[size_t(h)], p1) && near(co[size_t((h + 1) & 3)], p0))
						    << "patch " << a->patch << " tile " << int(a->u) << "," << int(a->v) << " edge " << e;
				continue;
			}
			++links;
			const int r = a->voisinRotation[e];
			const int h = (e + 2 + r) & 3;
			ASSERT_EQ(b->voisins[h], a);
			EXPECT_EQ((r + b->voisinRotation[h]) & 3, 0);
			const std::array<CVector, 4> cb = tileCorners(objects[size_t(b->Mesh)], *b);
			SCOPED_TRACE(testing::Message() << "object " << a->Mesh << " patch " << a->patch << " tile " << int(a->u)
			                                << "," << int(a->v) << " edge " << e);
			EXPECT_TRUE(near(cb[size_t(h)], p1) && near(cb[size_t((h + 1) & 3)], p0));
			// A direction of a's frame, carried across, points the same way in b's.
			for (int d = 0; d < 4; ++d)
			{
				const CVector da = (ca[size_t(d)] + ca[size_t((d + 1) & 3)]) / 2.f - a->centre;
				const int db = (d + r) & 3;
				const CVector dbv = (cb[size_t(db)] + cb[size_t((db + 1) & 3)]) / 2.f - b->centre;
				EXPECT_GT(da.normalized() * dbv.normalized(), 0.99f) << "direction " << d;
			}
		}
	}
	// Inside a patch of n by n tiles 4 n (n - 1) links, seen from both sides: three of 8, two of 4, four of 2.
	// Across, seen from both sides: 8 tiles on each of four edges of the big patch, 4 between the halves and 2 on
	// each of the 3 edges between the quarters.
	EXPECT_EQ(links, 3 * 224 + 2 * 48 + 4 * 8 + 4 * 16 + 8 + 3 * 4);
	EXPECT_GT(open, 0);
}

TEST_F(PaintObjects, TilesBesideAFrozenObjectAreLocked)
{
	INode *a = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1)));
	INode *b = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1)), Point3(10.f, 0.f, 0.f));
	b->Freeze(TRUE);
	auto *mesh = &static_cast<TPO *>(a->GetObjectRef())->patch;
	mesh->patchSel.SetSize(1);
	mesh->patchSel.Set(0);
	// A third object whose context yields no record is kept in the list but gets no tiles.
	INode *bare = place(makePaintTerrain(squarePatch(100.f, 0.f, 0.f, 10.f, 1)));
	std::vector<PaintContext> contexts = {contextOf(a), contextOf(b), contextOf(bare)};
	contexts[2].tpatch = nullptr;
	objects = collectPaintedObjects(contexts, ip->GetRootNode());
	tree.changeBase(paintQuadTreeBase());
	const CVector pivot = buildPaintTiles(objects, 0, tables, tree, selections);
	ASSERT_EQ(tables.size(), 3u);
	EXPECT_TRUE(tables[2].empty());
	EXPECT_NEAR(pivot.x, 10.f, 1e-5f);
	// a's tile (1, 1) has b across edge 1 and a's own tiles across 0 and 3; edge 2 is open.
	const EPM_PaintTile &tile = tables[0][1 * 16 + 1];
	ASSERT_NE(tile.voisins[1], nullptr);
	EXPECT_EQ(tile.frozen, 0);
	EXPECT_EQ(tile.lockedEdges, (1 << 1) | (1 << 2));
	EXPECT_EQ(tables[0][0].lockedEdges, (1 << 0) | (1 << 3));
	EXPECT_EQ(tables[1][0].frozen, 1);
	EXPECT_EQ(tables[1][0].voisins[3]->Mesh, 0);
	// A frozen tile is locked towards its own frozen neighbours too, not towards a.
	EXPECT_EQ(tables[1][0].lockedEdges, (1 << 0) | (1 << 1) | (1 << 2));
	ASSERT_EQ(selections.size(), 3u);
	EXPECT_EQ(selections[0].GetSize(), 1);
	EXPECT_TRUE(selections[0][0]);
	// Corners, centres and radii at the run's time.
	EXPECT_NEAR(tile.centre.x, 7.5f, 1e-5f);
	EXPECT_NEAR(tile.centre.y, 7.5f, 1e-5f);
	EXPECT_NEAR(tile.radius, std::sqrt(2.f) * 2.5f, 1e-5f);
}

} // namespace
} // namespace KVTEST
