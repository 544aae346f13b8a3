// Rows for the painter's tile brush: a stroke with the largest brush over a terrain patch object of 10 by 10 and 30
// by 30 patches of 4 by 4 tiles covered with one tile set, painting two other sets in turn at its middle, so that
// every put rebuilds transitions. Nine times the patches should cost at most one and a half times the time of a
// stroke.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"

#include "kiv/3d/landscape/terrain.h"
#include "kiv/misc/common.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/patch_grid.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/example_bank/tile_bank_generator.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace KV3D;

void BM_PaintStrokeLargestBrush(benchmark::State &state)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	const int side = int(state.range(0));
	PatchObject grid;
	BuildPatchGrid(grid.patch, 10.f * float(side), 10.f * float(side), side, side);
	auto *terrain = new TPO(grid);
	using L = KVEXAMPLE::CExampleBankLayout;
	for (uint p = 0; p < terrain->tpatch->getUIPatchSize(); p++)
	{
		CUIPatch &patch = terrain->tpatch->getUIPatch(sint(p));
		patch.setTileSize(2, 2);
		for (sint t = 0; t < 16; t++)
		{
			patch.Tiles[t].LayerCount = 1;
			patch.Tiles[t].Layers[0] = {uint16(L::tile128(0, 0)), 0};
		}
	}
	INode *node = ip->CreateObjectNode(terrain);
	const std::vector<PaintContext> contexts = {{nullptr, node, nullptr, &terrain->patch, terrain->tpatch}};
	std::vector<PaintedObject> objects = collectPaintedObjects(contexts, ip->GetRootNode());
	std::vector<TPaintTileTable> tables;
	std::vector<BitArray> selections;
	CPaintQuadTree tree;
	tree.changeBase(paintQuadTreeBase());
	buildPaintTiles(objects, 0, tables, tree, selections);
	CTerrain landscape;
	landscape.getTileBank() = KVEXAMPLE::makeExampleTileBank();

	const sint keptSize = brushSize;
	brushSize = 2;
	// The tile in the middle of the middle patch.
	const sint middle = (side / 2) * side + side / 2;
	const sint tileIndex = middle * 256 + 2 * 16 + 2;
	PaintTilePainter painter(&tables);
	kvsrand(1);
	sint set = 1;
	for (auto _ : state)
	{
		painter.paintTileStroke(tileIndex, 0, true, landscape.getTileBank(), set, objects, &landscape, nullptr, false);
		set = 3 - set;
	}
	brushSize = keptSize;
	CPatchTileDesc desc;
	desc.LayerCount = 0;
	getTileDesc(0, tileIndex, desc, objects, &landscape);
	const sint painted = desc.LayerCount ? landscape.getTileBank()._TileXRef[desc.Layers[0].Tile].TileSet : -1;
	if (painted != 1 && painted != 2)
		state.SkipWithError("the stroke painted nothing");
	state.SetItemsProcessed(state.iterations());
	tree.clear();
	ip->ResetScene();
}
BENCHMARK(BM_PaintStrokeLargestBrush)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace
