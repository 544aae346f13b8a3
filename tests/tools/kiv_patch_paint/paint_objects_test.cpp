#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include "tests/tools/kiv_patch_paint/paint_model_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <gtest/gtest.h>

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
	}
}

TEST_F(PaintObjects, TilesBesideAFrozenObjectAreLocked)
{
	INode *a = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1)));
	INode *b = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1)), Point3(10.f, 0.f, 0.f));
	b->Freeze(TRUE);
	auto *mesh = &static_cast<TPO *>(a->GetObjectRef())->patch;
	mesh->patchSel.SetSize(1);
	mesh->patchSel.Set(0);
	build({a, b});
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
	ASSERT_EQ(selections.size(), 2u);
	EXPECT_EQ(selections[0].GetSize(), 1);
	EXPECT_TRUE(selections[0][0]);
	// Corners, centres and radii at the run's time.
	EXPECT_NEAR(tile.centre.x, 7.5f, 1e-5f);
	EXPECT_NEAR(tile.centre.y, 7.5f, 1e-5f);
	EXPECT_NEAR(tile.radius, std::sqrt(2.f) * 2.5f, 1e-5f);
}

} // namespace
} // namespace KVTEST
