#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"

#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/scene/camera.h"
#include "tests/tools/kiv_patch_paint/paint_model_fixture.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace KVTEST
{
namespace
{

using namespace KV3D;

struct CBox
{
	CVector Min, Max;
};

std::set<int> selected(const CQuadTree<int> &tree)
{
	std::set<int> out;
	for (auto it = tree.begin(); it != tree.end(); ++it)
		EXPECT_TRUE(out.insert(*it).second) << "selected twice: " << *it;
	return out;
}

/// Whether the infinite line meets the box, by clipping its parameter against the three slabs.
bool lineMeetsBox(const CVector &origin, const CVector &dir, const CBox &box)
{
	float low = -1e30f, high = 1e30f;
	const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
	const float mn[3] = {box.Min.x, box.Min.y, box.Min.z}, mx[3] = {box.Max.x, box.Max.y, box.Max.z};
	for (int a = 0; a < 3; ++a)
	{
		if (d[a] == 0.f)
		{
			if (o[a] < mn[a] || o[a] > mx[a])
				return false;
			continue;
		}
		float t0 = (mn[a] - o[a]) / d[a], t1 = (mx[a] - o[a]) / d[a];
		if (t0 > t1)
			std::swap(t0, t1);
		low = std::max(low, t0);
		high = std::min(high, t1);
	}
	return low <= high;
}

TEST(PaintQuadTree, ElementsGoToTheDeepestLevelLargerThanThem)
{
	CQuadTree<int> tree;
	tree.create(8, CVector(0.f, 0.f, 0.f), 1024.f);
	const struct
	{
		float Extent;
		CVector At;
		int Level;
	} cases[] = {
	    // Cells of level 8 are 4 wide, larger than 3 * 1.01; those of level 7 are 8 wide.
	    {3.f, {1.f, 0.f, 1.f}, 8},
	    {5.f, {1.f, 0.f, 1.f}, 7},
	    {600.f, {-300.f, 0.f, -300.f}, 0},
	    // Half the tree is not larger than 1.01 times 507.
	    {507.f, {-300.f, 0.f, -300.f}, 0},
	    {500.f, {-300.f, 0.f, -300.f}, 1},
	    // Touching the root's edge from inside is inside.
	    {1.f, {511.f, 0.f, 1.f}, 8},
	    {1.f, {-512.f, 0.f, -512.f}, 8},
	    // Not inside the root: kept by the root whatever its size.
	    {1.f, {600.f, 0.f, 0.f}, 0},
	    {1.f, {0.f, 0.f, -513.f}, 0},
	};
	int id = 0;
	for (const auto &c : cases)
	{
		const auto node = tree.insert(c.At, c.At + CVector(c.Extent, 2.f, c.Extent), id++);
		EXPECT_EQ(tree.levelOf(node), c.Level) << c.Extent << " at " << c.At.x;
	}

	// Through the painter's base the tree divides the host's x and y: a box tall in z but 1 wide goes deep, one
	// long in y stays at the root.
	CQuadTree<int> painted;
	painted.changeBase(paintQuadTreeBase());
	painted.create(8, CVector(0.f, 0.f, 0.f), 1024.f);
	EXPECT_EQ(painted.levelOf(painted.insert(CVector(1.f, 1.f, 0.f), CVector(2.f, 2.f, 500.f), 0)), 8);
	EXPECT_EQ(painted.levelOf(painted.insert(CVector(1.f, -300.f, 0.f), CVector(2.f, 300.f, 1.f), 1)), 0);
	EXPECT_EQ(paintQuadTreeBase() * CVector(1.f, 2.f, 3.f), CVector(1.f, 3.f, -2.f));
}

/// Random boxes, random rays: every element whose box the ray's line meets is selected, each once; boxes far from the
/// line are not; and clearing forgets every element.
TEST(PaintQuadTree, RaySelectionHoldsEveryBoxTheLineMeets)
{
	std::mt19937 random(11);
	std::uniform_real_distribution<float> place(-100.f, 70.f), extent(0.1f, 30.f), unit(-1.f, 1.f);
	CQuadTree<int> tree;
	// Through the base, world y and z swap places with the tree's: the tree divides world x and y.
	tree.changeBase(paintQuadTreeBase());
	tree.create(6, CVector(0.f, 0.f, 0.f), 200.f);
	std::vector<CBox> boxes;
	for (int i = 0; i < 400; ++i)
	{
		const CVector a(place(random), place(random), place(random) * 0.1f);
		const CVector b = a + CVector(extent(random), extent(random), extent(random) * 0.1f);
		boxes.push_back({a, b});
		tree.insert(b, a, i);
	}
	int far = 0;
	for (int r = 0; r < 60; ++r)
	{
		const CVector origin(place(random), place(random), 50.f + place(random));
		CVector dir(unit(random), unit(random), unit(random) - 1.5f);
		if (r == 0)
			dir = CVector(1.f, 0.f, 0.f);
		tree.selectRay(origin, dir);
		const std::set<int> got = selected(tree);
		for (int i = 0; i < int(boxes.size()); ++i)
		{
			if (lineMeetsBox(origin, dir, boxes[size_t(i)]))
			{
				EXPECT_TRUE(got.count(i)) << "ray " << r << " box " << i;
			}
			// An element's cells are at most about twice its size: a box grown by more than that on every side
			// that the line misses cannot be selected through a cell that lies around the line.
			const CVector grow(64.f, 64.f, 64.f);
			if (!lineMeetsBox(origin, dir, {boxes[size_t(i)].Min - grow, boxes[size_t(i)].Max + grow}))
			{
				++far;
				EXPECT_FALSE(got.count(i)) << "ray " << r << " box " << i;
			}
		}
	}
	EXPECT_GT(far, 1000);
	tree.clear();
	tree.selectRay(CVector(0.f, 0.f, 50.f), CVector(0.f, 0.f, -1.f));
	EXPECT_TRUE(selected(tree).empty());
}

TEST(PaintQuadTree, PlaneSelectionRejectsOnlyWhatLiesWhollyOutside)
{
	CQuadTree<int> tree;
	tree.changeBase(paintQuadTreeBase());
	tree.create(4, CVector(0.f, 0.f, 0.f), 64.f);
	// A row of boxes along world x, each 2 wide.
	for (int i = 0; i < 16; ++i)
		tree.insert(CVector(-32.f + 4.f * i, 0.f, 0.f), CVector(-30.f + 4.f * i, 1.f, 1.f), i);
	// The positive side of x - 1 rejects. Cells of level 4 are 4 wide, and a box is linked into a cell it touches:
	// box 9, from x = 4 to 6, into the cell from 0 to 4 as well, which reaches below x = 1.
	tree.select({CPlane(1.f, 0.f, 0.f, -1.f)});
	const std::set<int> got = selected(tree);
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(got.count(i), i <= 9 ? 1u : 0u) << i;
	tree.clearSelection();
	EXPECT_TRUE(selected(tree).empty());

	// A box that ends where a cell begins is not linked into that cell: of the boxes from x = 2 to 4 and from 4
	// to 6, only the second is in the cell from 4 to 8, the only one the positive side of 5 - x leaves.
	tree.create(4, CVector(0.f, 0.f, 0.f), 64.f);
	tree.insert(CVector(2.f, 0.f, 0.f), CVector(4.f, 1.f, 1.f), 0);
	tree.insert(CVector(4.f, 0.f, 0.f), CVector(6.f, 1.f, 1.f), 1);
	tree.select({CPlane(-1.f, 0.f, 0.f, 5.f)});
	EXPECT_EQ(selected(tree), std::set<int>{1});
}

class PaintPicking : public CPaintSceneTest
{
protected:
	std::vector<PaintedObject> objects;
	std::vector<TPaintTileTable> tables;
	CPaintQuadTree tree;
	std::vector<BitArray> selections;

	void build(const std::vector<INode *> &nodes)
	{
		std::vector<PaintContext> contexts;
		for (INode *node : nodes)
			contexts.push_back(contextOf(node));
		objects = collectPaintedObjects(contexts, ip->GetRootNode());
		tree.changeBase(paintQuadTreeBase());
		buildPaintTiles(objects, 0, tables, tree, selections);
	}
};

TEST_F(PaintPicking, TheNearerOfTwoStackedCurvedPatchesIsPicked)
{
	for (const bool upperFirst : {false, true})
	{
		SCOPED_TRACE(upperFirst ? "upper first" : "lower first");
		ip->ResetScene();
		INode *lower = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 2, 6.f)));
		INode *upper = place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 2, 6.f)), Point3(0.f, 0.f, 1.5f));
		build(upperFirst ? std::vector<INode *>{upper, lower} : std::vector<INode *>{lower, upper});
		const sint upperIndex = upperFirst ? 0 : 1;

		// Looking straight down from above the patches' middle, through a frustum centred on the view axis.
		CCamera camera;
		camera.setTransformMode(ITransformable::DirectMatrix);
		CMatrix view;
		view.setRotationAxes(CVector(1.f, 0.f, 0.f), CVector(0.f, 0.f, -1.f), CVector(0.f, 1.f, 0.f));
		view.setTranslation(CVector(3.3f, 6.1f, 40.f));
		camera.setMatrix(view);
		camera.setFieldOfView(1.3f, 1.33f, 0.1f, 1000.f);
		CViewportRect viewport;
		sint tileIndex = -1, objectIndex = -1;
		CVector hit, normal;
		ASSERT_TRUE(pickTile(viewport, 0.5f, 0.5f, camera, objects, 0, tree, tileIndex, objectIndex, hit, normal));
		EXPECT_EQ(objectIndex, upperIndex);
		// 4 by 4 tiles of 2.5; u runs from corner 0 towards corner 3 (y), v towards corner 1 (x).
		EXPECT_EQ(tileIndex, 0 * 256 + 1 * 16 + 2);
		EXPECT_NEAR(hit.x, 3.3f, 1e-3f);
		EXPECT_NEAR(hit.y, 6.1f, 1e-3f);
		// The bulge lifts the middle: the hit is above the upper patch's corners, and the normal faces up.
		EXPECT_GT(hit.z, 1.5f + 1.f);
		EXPECT_GT(normal.z, 0.8f);
		EXPECT_NEAR(normal.norm(), 1.f, 1e-5f);

		// Aiming beside both patches picks nothing.
		view.setTranslation(CVector(30.f, 6.1f, 40.f));
		camera.setMatrix(view);
		EXPECT_FALSE(pickTile(viewport, 0.5f, 0.5f, camera, objects, 0, tree, tileIndex, objectIndex, hit, normal));
	}
}

/// Two objects in the same place: the pick keeps the first hit the selection lists, not a later one as near.
TEST_F(PaintPicking, OfTwoTilesAsNearTheFirstSelectedIsKept)
{
	build({place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1))),
	       place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 1)))});
	CCamera camera;
	camera.setTransformMode(ITransformable::DirectMatrix);
	CMatrix view;
	view.setRotationAxes(CVector(1.f, 0.f, 0.f), CVector(0.f, 0.f, -1.f), CVector(0.f, 1.f, 0.f));
	view.setTranslation(CVector(2.f, 7.f, 20.f));
	camera.setMatrix(view);
	camera.setFieldOfView(1.f, 1.f, 0.1f, 100.f);
	sint tileIndex = -1, objectIndex = -1;
	CVector hit, normal;
	ASSERT_TRUE(pickTile(CViewportRect(), 0.5f, 0.5f, camera, objects, 0, tree, tileIndex, objectIndex, hit, normal));
	// The selection is still the pick's: its first tile that the ray meets.
	const EPM_PaintTile *first = nullptr;
	int hits = 0;
	for (auto it = tree.begin(); it != tree.end(); ++it)
	{
		CVector h, n;
		if (intersect(**it, CVector(2.f, 7.f, 20.f), CVector(0.f, 0.f, -1.f), objects, 0, h, n))
		{
			++hits;
			if (!first)
				first = *it;
		}
	}
	ASSERT_EQ(hits, 2);
	EXPECT_EQ(objectIndex, first->Mesh);
	EXPECT_EQ(tileIndex, first->tileIndex);
}

TEST_F(PaintPicking, ARayNearATileEdgePicksTheTileItCrossesTheSurfaceIn)
{
	// 4 x 4 tiles of 2.5 over (0, 0) to (10, 10): u counts along y, v along x. A slanted ray is placed by where it
	// crosses the surface, not by where it starts.
	build({place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 10.f, 2)))});
	const struct
	{
		CVector Origin, Direction;
		sint Tile;
	} cases[] = {
	    {{4.99f, 2.51f, 40.f}, {0.f, 0.f, -1.f}, 1 * 16 + 1},
	    {{5.01f, 2.51f, 40.f}, {0.f, 0.f, -1.f}, 2 * 16 + 1},
	    {{5.01f, 2.49f, 40.f}, {0.f, 0.f, -1.f}, 2 * 16 + 0},
	    {{0.01f, 9.99f, 40.f}, {0.f, 0.f, -1.f}, 0 * 16 + 3},
	    {{9.99f, 0.01f, 40.f}, {0.f, 0.f, -1.f}, 3 * 16 + 0},
	    {{10.01f, 5.f, 40.f}, {0.f, 0.f, -1.f}, -1},
	    {{5.f, -0.01f, 40.f}, {0.f, 0.f, -1.f}, -1},
	    // From above (4, 2.6) leaning towards +x: it meets the surface at x = 6.
	    {{4.f, 2.6f, 10.f}, {0.2f, 0.f, -1.f}, 2 * 16 + 1},
	    // Leaning towards -y from above the third row: it meets the surface at y = 4.9.
	    {{1.f, 5.1f, 2.f}, {0.f, -0.1f, -1.f}, 0 * 16 + 1},
	};
	for (const auto &[origin, direction, expected] : cases)
	{
		SCOPED_TRACE(std::to_string(origin.x) + ", " + std::to_string(origin.y));
		std::set<sint> hits;
		for (const EPM_PaintTile &tile : tables[0])
		{
			CVector hit, normal;
			if (tile.Mesh >= 0 && intersect(tile, origin, direction, objects, 0, hit, normal))
				hits.insert(tile.tileIndex);
		}
		EXPECT_EQ(hits, expected < 0 ? std::set<sint>{} : std::set<sint>{expected});
		if (direction.x != 0.f || direction.y != 0.f)
			continue;
		// Through the camera straight above the point, the pick reports the same tile.
		CCamera camera;
		camera.setTransformMode(ITransformable::DirectMatrix);
		CMatrix view;
		view.setRotationAxes(CVector(1.f, 0.f, 0.f), CVector(0.f, 0.f, -1.f), CVector(0.f, 1.f, 0.f));
		view.setTranslation(origin);
		camera.setMatrix(view);
		camera.setFieldOfView(1.f, 1.f, 0.1f, 100.f);
		sint tileIndex = -1, objectIndex = -1;
		CVector hit, normal;
		EXPECT_EQ(pickTile(CViewportRect(), 0.5f, 0.5f, camera, objects, 0, tree, tileIndex, objectIndex, hit, normal),
		          expected >= 0);
		if (expected >= 0)
		{
			EXPECT_EQ(tileIndex, expected);
			EXPECT_EQ(objectIndex, 0);
			EXPECT_NEAR(hit.x, origin.x, 1e-4f);
			EXPECT_NEAR(hit.y, origin.y, 1e-4f);
			EXPECT_NEAR(hit.z, 0.f, 1e-4f);
		}
	}
}

TEST_F(PaintPicking, RaysMissTilesFromBehindAndBehindTheirOrigin)
{
	build({place(makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 4.f, 0)))});
	const EPM_PaintTile &tile = tables[0][0];
	CVector hit, normal;
	struct
	{
		CVector Origin, Direction;
		bool Hit;
	} cases[] = {
	    {{1.f, 2.f, 5.f}, {0.f, 0.f, -1.f}, true},
	    // The other triangle of the tile.
	    {{3.f, 2.5f, 5.f}, {0.f, 0.f, -2.f}, true},
	    // From below, on the back of both triangles.
	    {{1.f, 2.f, -5.f}, {0.f, 0.f, 1.f}, false},
	    {{3.f, 2.5f, -5.f}, {0.f, 0.f, 1.f}, false},
	    // Above it but looking away.
	    {{1.f, 2.f, 5.f}, {0.f, 0.f, 1.f}, false},
	    // Down but beside it.
	    {{5.f, 3.f, 5.f}, {0.f, 0.f, -1.f}, false},
	    // Slanted.
	    {{-8.f, 1.5f, 10.f}, {10.f, 0.f, -10.f}, true},
	};
	for (const auto &c : cases)
	{
		EXPECT_EQ(intersect(tile, c.Origin, c.Direction, objects, 0, hit, normal), c.Hit) << c.Origin.x << c.Origin.z;
		if (c.Hit)
		{
			const CVector d = c.Direction.normalized();
			EXPECT_NEAR(hit.z, 0.f, 1e-4f);
			// The hit lies on the ray.
			EXPECT_NEAR(((hit - c.Origin) ^ d).norm(), 0.f, 1e-4f);
		}
		EXPECT_NEAR(normal.z, 1.f, 1e-6f);
	}
}

TEST_F(PaintPicking, AMirroredObjectsTilesFaceTheWayItsCornersTurn)
{
	// A mirror in y turns the patch's corners clockwise seen from above; read in mirrored order they face up again.
	TPO *object = makePaintTerrain(squarePatch(0.f, 0.f, 0.f, 4.f, 0));
	INode *node = place(object);
	Matrix3 tm(1);
	tm.Scale(Point3(1.f, -1.f, 1.f));
	node->SetNodeTM(0, tm);
	CSceneExporter::writeAppDataInt(node, AppDataPaintZoneSymmetry, 1);
	build({node});
	ASSERT_TRUE(objects[0].zoneSymmetry);
	CVector hit, normal;
	EXPECT_TRUE(intersect(tables[0][0], CVector(1.f, -3.f, 5.f), CVector(0.f, 0.f, -1.f), objects, 0, hit, normal));
	EXPECT_NEAR(normal.z, 1.f, 1e-6f);
	EXPECT_NEAR(hit.y, -3.f, 1e-5f);
}

} // namespace
} // namespace KVTEST
