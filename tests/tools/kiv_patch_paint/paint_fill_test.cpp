#include "tools/3d/plugin_max/kiv_patch_paint/paint_fill.h"

#include "kiv/3d/landscape/terrain_patch.h"
#include "tests/tools/kiv_patch_paint/paint_painting.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"

#include <gtest/gtest.h>

namespace KVTEST
{
namespace
{

using L = CExampleBankLayout;

using PaintFill = PaintPainting;

TEST_F(PaintFill, FillsThePatchAndErasesTheBlocksBesideADifferentlyPaintedPatch)
{
	// The left neighbour is turned: its tiles see the fill rotation one quarter on.
	world.addObject({CLaidPatch{}, CLaidPatch{2, 2, {-8, 0}, 1}});
	world.link();
	ASSERT_EQ(world.tile(0, 0, 0, 1).voisinRotation[0], 1);
	PaintTilePainter painter(&world.Tables);
	PatchFiller filler(world.Terrain.get(), &painter);
	const struct
	{
		int neighborSet, neighborRotation;
		bool leftFilled;
	} cases[] = {{1, 3, true}, {2, 3, false}, {1, 2, false}, {-1, 0, true}};
	for (const auto &[set, rotation, leftFilled] : cases)
	{
		for (int v = 0; v < 4; ++v)
			for (int u = 0; u < 4; ++u)
			{
				world.put(world.tile(0, 0, u, v), 0, {}, 0, (u + 4 * v) & 15);
				world.put(world.tile(0, 1, u, v), set < 0 ? 0 : 1,
				          {{{uint16(L::tile128(set < 0 ? 0 : set, 0)), uint8(rotation)}}});
			}
		filler.fillTile(0, 0, world.Objects, 1, 2, 0, false, world.bank());
		for (int v = 0; v < 4; ++v)
			for (int u = 0; u < 4; ++u)
			{
				const CPatchTileDesc desc = world.desc(world.tile(0, 0, u, v));
				const bool filled = u > 0 || leftFilled;
				ASSERT_EQ(desc.LayerCount, filled ? 1 : 0) << set << " " << u << "," << v;
				EXPECT_EQ(desc.getDisplaceIndex(), (u + 4 * v) & 15) << "filled or erased, a tile keeps it";
				if (filled)
				{
					EXPECT_EQ(world.setOf(world.tile(0, 0, u, v)), 1);
					EXPECT_EQ(desc.Layers[0].Rotate, 2);
					EXPECT_EQ(desc.getCase(), 0);
				}
			}
	}
}

TEST_F(PaintFill, LargeFillLaysGroupsWithTheirQuartersTurnedByTheFill)
{
	world.addObject({CLaidPatch{}});
	world.link();
	PaintTilePainter painter(&world.Tables);
	PatchFiller filler(world.Terrain.get(), &painter);
	// Corner c of a group: 0 (u, v), 1 (u, v + 1), 2 (u + 1, v + 1), 3 (u + 1, v); the case is ((c - rotation) & 3)
	// + 1.
	const int cases[4][4] = {{1, 2, 3, 4}, {4, 1, 2, 3}, {3, 4, 1, 2}, {2, 3, 4, 1}};
	for (int rotation = 0; rotation < 4; ++rotation)
	{
		filler.fillTile(0, 0, world.Objects, 2, rotation, 0, true, world.bank());
		for (int v = 0; v < 4; ++v)
			for (int u = 0; u < 4; ++u)
			{
				const CPatchTileDesc desc = world.desc(world.tile(0, 0, u, v));
				const int corner = (u & 1) ? ((v & 1) ? 2 : 3) : ((v & 1) ? 1 : 0);
				ASSERT_EQ(desc.LayerCount, 1);
				EXPECT_EQ(desc.getCase(), cases[rotation][corner]) << rotation << " " << u << "," << v;
				EXPECT_EQ(desc.Layers[0].Rotate, rotation);
				// One large tile per group.
				EXPECT_EQ(desc.Layers[0].Tile, world.desc(world.tile(0, 0, u & ~1, v & ~1)).Layers[0].Tile);
				EXPECT_EQ(world.bank()._TileXRef[desc.Layers[0].Tile].Kind, CTileXRef::Tile256);
			}
	}
}

TEST_F(PaintFill, EveryBlockDrawsItsOwnVariantInRowOrderEvenWhenItIsNotWritten)
{
	// Block b, counted by rows of increasing v, takes the b-th draw of rand: from the small list, from the large
	// list, or from the positions of the fill's group (group 2 of set 2 is its small tiles 1 and 3). With locked
	// borders on an 8 x 8 patch alone, the blocks on its open border and those beside them draw too, unwritten.
	const struct
	{
		int exp;
		bool large, lock;
		sint set, group;
	} cases[] = {{2, false, false, 1, 0}, {2, true, false, 2, 0}, {2, false, false, 2, 2}, {3, false, true, 0, 0}};
	for (const auto &[exp, large, lock, set, group] : cases)
	{
		SCOPED_TRACE(std::to_string(set) + (large ? " large" : " small") + (lock ? " locked" : ""));
		CPaintWorld w;
		w.addObject({CLaidPatch{exp, exp}});
		w.link();
		lockBorders = lock;
		const int count = 1 << exp, step = large ? 2 : 1, perRow = count / step;
		kvsrand(31);
		std::vector<sint32> draws;
		for (int b = 0; b < perRow * perRow; ++b)
			draws.push_back(kvrand());
		kvsrand(31);
		PaintTilePainter painter(&w.Tables);
		PatchFiller filler(w.Terrain.get(), &painter);
		filler.fillTile(0, 0, w.Objects, set, 1, group, large, w.bank());
		for (int v = 0; v < count; ++v)
			for (int u = 0; u < count; ++u)
			{
				if (lock && (std::min(u, v) < 2 || std::max(u, v) > count - 3))
					continue;
				const sint32 r = draws[size_t((v / step) * perRow + u / step)];
				const sint expected = large   ? L::tile256(set, r % 2)
				                      : group ? L::tile128(set, 1 + 2 * (r % 2))
				                              : L::tile128(set, r % 4);
				const CPatchTileDesc desc = w.desc(w.tile(0, 0, u, v));
				ASSERT_EQ(desc.LayerCount, 1) << u << "," << v;
				EXPECT_EQ(desc.Layers[0].Tile, expected) << u << "," << v;
				EXPECT_EQ(desc.Layers[0].Rotate, 1);
			}
	}
	// An erase draws nothing.
	CPaintWorld w;
	w.addObject({CLaidPatch{}});
	w.link();
	w.cover(0, 2);
	lockBorders = false;
	kvsrand(31);
	const sint32 first = kvrand();
	kvsrand(31);
	PaintTilePainter painter(&w.Tables);
	PatchFiller(w.Terrain.get(), &painter).fillTile(0, 0, w.Objects, -1, 1, 0, false, w.bank());
	EXPECT_EQ(kvrand(), first);
	w.forEachTile([&](EPM_PaintTile &t, const CLaidPatch &) { EXPECT_EQ(w.desc(t).LayerCount, 0); });
}

TEST_F(PaintFill, SetWithoutTilesAndLargeBlocksPastANarrowPatchChangeNothing)
{
	// A patch one tile wide cannot be shown: it has no zone.
	world.addObject({CLaidPatch{}});
	world.addObject({CLaidPatch{0, 2, {6, 0}}});
	world.link();
	world.addPreviewZones(0);
	world.cover(0, 0, 1);
	world.cover(1, 0, 1);
	PaintTilePainter painter(&world.Tables);
	PatchFiller filler(world.Terrain.get(), &painter);
	// No large tile of set 1 is in group 2.
	filler.fillTile(0, 0, world.Objects, 1, 0, 2, true, world.bank());
	// A patch one tile wide holds no 2 x 2 block.
	filler.fillTile(1, 0, world.Objects, 1, 0, 0, true, world.bank());
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    { EXPECT_EQ(world.desc(tile).Layers[0].Tile, L::tile128(0, 1)) << tile.patch << " " << tile.tileIndex; });
	for (const CPatchTileCell &cell : world.Terrain->findZone(0)->Patchs[0].Tiles)
		EXPECT_EQ(cell.TilesId[0], CPatchTileCell::NoTile) << "the preview is left alone";
	EXPECT_TRUE(undo.Pending.empty());
}

TEST_F(PaintFill, LockedBordersKeepTheirBlocksAndEraseTheBlocksNextToThem)
{
	// An 8 x 8 patch with a frozen object on its right; the other three sides are open.
	world.addObject({CLaidPatch{3, 3}});
	world.addObject({CLaidPatch{2, 3, {12, 0}}}, true);
	world.link();
	world.cover(0, 0);
	lockBorders = true;
	PaintTilePainter painter(&world.Tables);
	PatchFiller filler(world.Terrain.get(), &painter);
	filler.fillTile(0, 0, world.Objects, 2, 0, 0, false, world.bank());
	for (int v = 0; v < 8; ++v)
		for (int u = 0; u < 8; ++u)
		{
			const EPM_PaintTile &tile = world.tile(0, 0, u, v);
			const bool locked = u == 0 || u == 7 || v == 0 || v == 7;
			const bool besideLocked = !locked && (u == 1 || u == 6 || v == 1 || v == 6);
			const int expected = locked ? 0 : (besideLocked ? -1 : 2);
			EXPECT_EQ(world.setOf(tile), expected) << u << "," << v;
		}
}

TEST_F(PaintFill, ColourAndDisplacementFillsReachEveryVertexAndTile)
{
	world.addObject({CLaidPatch{}, CLaidPatch{2, 2, {8, 0}}});
	world.link();
	world.addPreviewZones();
	world.cover(0, 1);
	PaintTilePainter painter(&world.Tables);
	PatchFiller filler(world.Terrain.get(), &painter);
	VertexColorPainter colours(world.Terrain.get(), &undo, &world.Tables);
	filler.fillColor(0, 1, world.Objects, CRGBA(10, 20, 30, 255), 256, colours);
	EXPECT_EQ(undo.Pending.size(), 25u);
	for (int i = 0; i < 25; ++i)
	{
		EXPECT_EQ(world.Records[0]->getUIPatch(1).Colors[i], 0xFF0A141Eu) << i;
		EXPECT_EQ(world.Records[0]->getUIPatch(0).Colors[i], 0x00FFFFFFu) << i;
	}
	currentDisplace = 11;
	filler.fillDisplace(0, 0, world.Objects, world.bank());
	world.forEachTile([&](EPM_PaintTile &tile, const CLaidPatch &)
	                  { EXPECT_EQ(world.desc(tile).getDisplaceIndex(), tile.patch == 0 ? 11 : 0) << tile.tileIndex; });
}

} // namespace
} // namespace KVTEST
