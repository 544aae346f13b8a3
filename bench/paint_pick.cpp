// Rows for the painter's pick: a terrain patch object of 10 by 10 and 30 by 30 patches of 4 by 4 tiles, and the
// tile under a handful of mouse points of a camera that looks down onto its middle at the same height. Nine times
// the patches should cost at most one and a half times the time of a pick.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/scene/camera.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/patch_grid.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using namespace KV3D;

constexpr float PatchSide = 10.f;

void BM_PaintPick(benchmark::State &state)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	const int side = int(state.range(0));
	PatchObject grid;
	BuildPatchGrid(grid.patch, PatchSide * float(side), PatchSide * float(side), side, side);
	auto *terrain = new TPO(grid);
	for (uint p = 0; p < terrain->tpatch->getUIPatchSize(); p++)
		terrain->tpatch->getUIPatch(sint(p)).setTileSize(2, 2);
	INode *node = ip->CreateObjectNode(terrain);
	const std::vector<PaintContext> contexts = {{nullptr, node, nullptr, &terrain->patch, terrain->tpatch}};
	std::vector<PaintedObject> objects = collectPaintedObjects(contexts, ip->GetRootNode());
	std::vector<TPaintTileTable> tables;
	std::vector<BitArray> selections;
	CPaintQuadTree tree;
	tree.changeBase(paintQuadTreeBase());
	const CVector middle = buildPaintTiles(objects, 0, tables, tree, selections);

	// 30 units up and 30 back from the middle, looking down at 45 degrees.
	CCamera camera;
	camera.setTransformMode(ITransformable::DirectMatrix);
	CMatrix view;
	const float c = std::sqrt(0.5f);
	view.setRotationAxes(CVector(1.f, 0.f, 0.f), CVector(0.f, c, -c), CVector(0.f, c, c));
	view.setTranslation(middle + CVector(0.f, -30.f, 30.f));
	camera.setMatrix(view);
	camera.setFieldOfView(1.3f, 1.33f, 0.1f, 1000.f);
	const CViewportRect viewport;
	const float points[][2] = {{0.5f, 0.5f}, {0.2f, 0.3f}, {0.8f, 0.3f}, {0.3f, 0.7f}, {0.7f, 0.6f}};
	sint hits = 0;
	for (auto _ : state)
	{
		for (const auto &point : points)
		{
			sint tileIndex = -1, objectIndex = -1;
			CVector hit, normal;
			hits +=
			    pickTile(viewport, point[0], point[1], camera, objects, 0, tree, tileIndex, objectIndex, hit, normal);
			benchmark::DoNotOptimize(tileIndex);
		}
	}
	if (hits != sint(state.iterations()) * sint(std::size(points)))
		state.SkipWithError("a pick missed the terrain");
	state.SetItemsProcessed(state.iterations() * sint(std::size(points)));
	tree.clear();
	ip->ResetScene();
}
BENCHMARK(BM_PaintPick)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

} // namespace
