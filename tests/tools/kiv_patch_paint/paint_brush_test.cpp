#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"

#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_fill.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"

#include "kiv/misc/common.h"
#include "tests/tools/kiv_patch_paint/paint_painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace KVTEST
{
namespace
{

using L = CExampleBankLayout;

/// Patch selection mode over count patches, only patch 0 selected.
void selectFirstPatchOnly(PatchMesh &mesh, int count)
{
	mesh.setNumPatches(count);
	mesh.selLevel = PATCH_PATCH;
	mesh.patchSel.SetSize(count);
	mesh.patchSel.Set(0);
}

TEST(PaintVariants, CycleInTurnOrComeFromTheGroupsPositions)
{
	const CTerrainTileBank bank = makeExampleTileBank();
	const struct
	{
		sint set;
		bool large;
		sint group;
		std::vector<sint> expected;
	} cases[] = {
	    {0, false, 0, {L::tile128(0, 0), L::tile128(0, 1), L::tile128(0, 2), L::tile128(0, 3), L::tile128(0, 0)}},
	    {1, true, 0, {L::tile256(1, 0), L::tile256(1, 1), L::tile256(1, 0)}},
	    // Group 1 is the even small tiles, group 2 the odd ones; every large tile is in group 1.
	    {2, false, 1, {L::tile128(2, 0), L::tile128(2, 2), L::tile128(2, 0)}},
	    {2, false, 2, {L::tile128(2, 1), L::tile128(2, 3)}},
	    {0, true, 1, {L::tile256(0, 0), L::tile256(0, 1)}},
	    {0, true, 2, {-1, -1}},
	    {3, false, 0, {-1}},
	};
	for (const auto &[set, large, group, expected] : cases)
	{
		uint32 counter = 0;
		for (size_t i = 0; i < expected.size(); ++i)
			EXPECT_EQ(chooseTile(set, true, large, group, bank, counter), expected[i])
			    << set << " " << group << " " << i;
		EXPECT_EQ(counter, expected.size()) << "the counter moves on every sequential choice";
	}
	// A random choice draws once from rand, whatever the list holds.
	kvsrand(7);
	const sint32 first = kvrand();
	kvsrand(7);
	uint32 counter = 0;
	EXPECT_EQ(chooseTile(0, false, false, 0, bank, counter), L::tile128(0, first % 4));
	EXPECT_EQ(chooseTile(0, false, true, 2, bank, counter), -1);
	const sint32 third = kvrand();
	kvsrand(7);
	kvrand();
	kvrand();
	EXPECT_EQ(third, kvrand());
	EXPECT_EQ(counter, 0u);
}

TEST(PaintVariants, OfferTheSetsOfTheLandOrEverySet)
{
	const CTerrainTileBank bank = makeExampleTileBank();
	EXPECT_EQ(listTileSets(0, bank), (std::vector<sint>{0, 1}));
	EXPECT_EQ(listTileSets(1, bank), (std::vector<sint>{1, 2}));
	EXPECT_EQ(listTileSets(-1, bank), (std::vector<sint>{0, 1, 2}));
	EXPECT_EQ(listTileSets(2, bank), (std::vector<sint>{0, 1, 2}));
}

TEST_F(PaintPainting, BrushCoversEveryTileWithinItsRadiusInGraphSteps)
{
	world.addObject({CLaidPatch{4, 4}});
	world.link();
	const struct
	{
		sint size;
		bool large;
		int painted;
	} cases[] = {{0, false, 1}, {1, false, 41}, {2, false, 143}, {0, true, 4}, {1, true, 13 * 4}};
	for (const auto &[size, large, painted] : cases)
	{
		for (EPM_PaintTile &tile : world.Tables[0])
			if (tile.Mesh >= 0)
				world.put(tile, 0, {});
		brushSize = size;
		PaintTilePainter painter(&world.Tables);
		ASSERT_TRUE(stroke(painter, world.tile(0, 0, 8, 8), true, 1, large));
		int count = 0;
		world.forEachTile(
		    [&](EPM_PaintTile &tile, const CLaidPatch &)
		    {
			    const CPatchTileDesc desc = world.desc(tile);
			    if (desc.LayerCount == 0)
				    return;
			    ++count;
			    EXPECT_EQ(world.setOf(tile), 1);
			    const int du = tile.u - 8, dv = tile.v - 8;
			    if (!large)
			    {
				    EXPECT_LE(std::abs(du) + std::abs(dv), PaintBrushRadius[size]) << tile.u << "," << tile.v;
				    return;
			    }
			    // Whole groups, two tiles a step, each quarter at its corner of the group.
			    const int gu = (du >> 1) * 2, gv = (dv >> 1) * 2;
			    EXPECT_LE(std::abs(gu) + std::abs(gv), PaintBrushRadius[size]) << tile.u << "," << tile.v;
			    const int corner = (tile.u & 1) ? ((tile.v & 1) ? 2 : 3) : ((tile.v & 1) ? 1 : 0);
			    EXPECT_EQ(desc.getCase(), corner + 1) << tile.u << "," << tile.v;
		    });
		EXPECT_EQ(count, painted) << size << " " << large;
	}
	expectSound();
}

TEST_F(PaintPainting, RandomPutsDrawTheirVariantBeforeTheirFirstSideAndTheBrushGoesRoundTheEdgesInOrder)
{
	// In one set nothing needs a transition: each random put draws twice from rand, its variant and then the side its
	// transitions start on. A brush of radius 1 from (1, 1) puts (1, 1), then the tiles across edges 0 to 3:
	// (0, 1), (1, 2), (2, 1), (1, 0). A sequential brush takes the first tile's variant from the counter (draw -1
	// here: the counter's 0), the others at random. A large put from (1, 1) paints the group of (0, 0) with one draw.
	const struct
	{
		int radius;
		bool large, sequential;
		std::vector<std::array<int, 3>> painted; // u, v, index of the variant's draw
		size_t drawn;
	} cases[] = {
	    {0, false, false, {{1, 1, 0}}, 2},
	    {1, false, false, {{1, 1, 0}, {0, 1, 2}, {1, 2, 4}, {2, 1, 6}, {1, 0, 8}}, 10},
	    {1, false, true, {{1, 1, -1}, {0, 1, 1}, {1, 2, 3}, {2, 1, 5}, {1, 0, 7}}, 9},
	    {0, true, false, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 2},
	};
	for (const auto &[radius, large, sequential, painted, drawn] : cases)
	{
		SCOPED_TRACE(std::to_string(radius) + (large ? " large" : " small") + (sequential ? " sequential" : ""));
		CPaintWorld w;
		w.addObject({CLaidPatch{}});
		w.link();
		kvsrand(77);
		std::vector<sint32> draws;
		for (int i = 0; i < 11; ++i)
			draws.push_back(kvrand());
		kvsrand(77);
		PaintTilePainter painter(&w.Tables);
		TPaintTileVisited visited;
		painter.applyBrush(w.tile(0, 0, 1, 1), w.bank(), 2, w.Objects, w.Terrain.get(), radius, visited, sequential, 3,
		                   nullptr, large);
		EXPECT_EQ(kvrand(), draws[drawn]) << "no more draws than those";
		int count = 0;
		w.forEachTile([&](EPM_PaintTile &t, const CLaidPatch &) { count += w.desc(t).LayerCount ? 1 : 0; });
		EXPECT_EQ(count, int(painted.size()));
		for (const auto &[u, v, draw] : painted)
		{
			const CPatchTileDesc desc = w.desc(w.tile(0, 0, u, v));
			ASSERT_EQ(desc.LayerCount, 1) << u << "," << v;
			const sint32 r = draw < 0 ? 0 : draws[size_t(draw)];
			EXPECT_EQ(desc.Layers[0].Tile, large ? L::tile256(2, r % 2) : L::tile128(2, r % 4)) << u << "," << v;
			EXPECT_EQ(desc.Layers[0].Rotate, 3);
		}
	}
}

TEST_F(PaintPainting, BrushTurnsItsRotationAcrossATurnedPatchLink)
{
	// Patch 1 lies across edge 0 of the left column of patch 0, turned a quarter. A brush of radius 4 from (0, 1)
	// turned 2 paints every tile within 4 steps (counted here by a walk over the links), those of patch 1 turned
	// 2 + 1 in their own frame.
	world.addObject({CLaidPatch{}, CLaidPatch{2, 2, {-8, 0}, 1}});
	world.link();
	EPM_PaintTile &start = world.tile(0, 0, 0, 1);
	world.put(start, 1, {{{uint16(L::tile128(2, 0)), 2}}});
	std::map<const EPM_PaintTile *, int> steps{{&start, 0}};
	std::vector<const EPM_PaintTile *> front{&start};
	for (int d = 1; d <= 4; ++d)
	{
		std::vector<const EPM_PaintTile *> next;
		for (const EPM_PaintTile *t : front)
			for (const EPM_PaintTile *n : t->voisins)
				if (n && steps.emplace(n, d).second)
					next.push_back(n);
		front = next;
	}
	brushSize = 1;
	PaintTilePainter painter(&world.Tables);
	ASSERT_TRUE(stroke(painter, start, true, 1, false));
	int inPatch1 = 0;
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    {
		    const CPatchTileDesc desc = world.desc(tile);
		    if (!steps.count(&tile))
		    {
			    EXPECT_EQ(desc.LayerCount, 0) << tile.patch << " " << tile.u << "," << tile.v;
			    return;
		    }
		    ASSERT_EQ(desc.LayerCount, 1) << tile.patch << " " << tile.u << "," << tile.v;
		    EXPECT_EQ(world.setOf(tile), 1);
		    EXPECT_EQ(desc.Layers[0].Rotate, tile.patch == 0 ? 2 : 3) << tile.patch << " " << tile.u << "," << tile.v;
		    inPatch1 += tile.patch;
	    });
	EXPECT_GT(inPatch1, 3);
	expectSound();
}

TEST_F(PaintPainting, LargePutStartsAtTheGroupsTopLeftAndTurnsItsQuartersWithTheStroke)
{
	// The click on (3, 3) paints the group of (2, 2) with the rotation of the clicked tile's layer 0; the members
	// at group corners 0 (2, 2), 1 (2, 3), 2 (3, 3) and 3 (3, 2) take the cases ((c - rotation) & 3) + 1.
	world.addObject({CLaidPatch{}});
	world.link();
	const int cases[4][4] = {{1, 2, 3, 4}, {4, 1, 2, 3}, {3, 4, 1, 2}, {2, 3, 4, 1}};
	const int members[4][2] = {{2, 2}, {2, 3}, {3, 3}, {3, 2}};
	for (int rotation = 0; rotation < 4; ++rotation)
	{
		for (EPM_PaintTile &tile : world.Tables[0])
			if (tile.Mesh >= 0)
				world.put(tile, 0, {});
		world.put(world.tile(0, 0, 3, 3), 1, {{{uint16(L::tile128(2, 0)), uint8(rotation)}}});
		PaintTilePainter painter(&world.Tables);
		ASSERT_TRUE(stroke(painter, world.tile(0, 0, 3, 3), true, 1, true));
		const CPatchTileDesc first = world.desc(world.tile(0, 0, 2, 2));
		for (int c = 0; c < 4; ++c)
		{
			const CPatchTileDesc desc = world.desc(world.tile(0, 0, members[c][0], members[c][1]));
			ASSERT_EQ(desc.LayerCount, 1) << rotation << " " << c;
			EXPECT_EQ(desc.getCase(), cases[rotation][c]) << rotation << " " << c;
			EXPECT_EQ(desc.Layers[0].Rotate, rotation) << c;
			EXPECT_EQ(desc.Layers[0].Tile, first.Layers[0].Tile) << c;
		}
		EXPECT_EQ(world.bank()._TileXRef[first.Layers[0].Tile].Kind, CTileXRef::Tile256);
		EXPECT_EQ(world.setOf(world.tile(0, 0, 2, 2)), 1);
		int painted = 0;
		world.forEachTile([&](EPM_PaintTile &tile, const CLaidPatch &)
		                  { painted += world.desc(tile).LayerCount ? 1 : 0; });
		EXPECT_EQ(painted, 4) << rotation;
	}
}

TEST_F(PaintPainting, DraggingAcrossATurnedLinkTurnsTheStrokeAndAnUnreachableTileIsSkipped)
{
	// Patch 1 lies across edge 0 of patch 0, turned a quarter: from (0, 1) of patch 0 the link turns by 1.
	world.addObject({CLaidPatch{}, CLaidPatch{2, 2, {-8, 0}, 1}});
	world.addObject({CLaidPatch{2, 2, {40, 0}}});
	world.link();
	EPM_PaintTile &start = world.tile(0, 0, 0, 1);
	ASSERT_EQ(start.voisinRotation[0], 1);
	EPM_PaintTile &across = *start.voisins[0];
	EPM_PaintTile *next = nullptr;
	for (EPM_PaintTile *neighbor : across.voisins)
		if (!next && neighbor && neighbor->patch == 1)
			next = neighbor;
	ASSERT_NE(next, nullptr);
	EPM_PaintTile &beyond = *next;
	PaintTilePainter painter(&world.Tables);
	// Click: the empty tile gives rotation 0. Into patch 1: 0 + 1. Onto the lone object, out of reach: nothing, and
	// the stroke stays where it was, so the next tile of patch 1 is still reached from the last painted one.
	ASSERT_TRUE(stroke(painter, start, true, 1, false));
	ASSERT_TRUE(stroke(painter, across, false, 1, false));
	EXPECT_FALSE(stroke(painter, world.tile(1, 0, 1, 1), false, 1, false));
	ASSERT_TRUE(stroke(painter, beyond, false, 1, false));
	const struct
	{
		const EPM_PaintTile *tile;
		int layers, rotation;
	} cases[] = {{&start, 1, 0}, {&across, 1, 1}, {&world.tile(1, 0, 1, 1), 0, 0}, {&beyond, 1, 1}};
	for (const auto &[tile, layers, rotation] : cases)
	{
		const CPatchTileDesc desc = world.desc(*tile);
		ASSERT_EQ(desc.LayerCount, layers) << tile->Mesh << " " << tile->tileIndex;
		if (layers)
		{
			EXPECT_EQ(desc.Layers[0].Rotate, rotation) << tile->Mesh << " " << tile->tileIndex;
		}
	}
	// And back into patch 0: 1 + 3.
	ASSERT_TRUE(stroke(painter, across, false, 1, false));
	ASSERT_TRUE(stroke(painter, world.tile(0, 0, 0, 2), false, 1, false));
	EXPECT_EQ(world.desc(world.tile(0, 0, 0, 2)).Layers[0].Rotate, 0);
}

TEST_F(PaintPainting, ClickingOneTileAgainCyclesTheVariants)
{
	world.addObject({CLaidPatch{}});
	world.link();
	PaintTilePainter painter(&world.Tables);
	EPM_PaintTile &tile = world.tile(0, 0, 1, 2);
	for (int i = 0; i < 5; ++i)
	{
		ASSERT_TRUE(stroke(painter, tile, true, 2, false));
		EXPECT_EQ(world.desc(tile).Layers[0].Tile, L::tile128(2, i % 4)) << i;
	}
}

TEST_F(PaintPainting, TileOfOneSetInAFieldOfAnotherGetsTransitionsAround)
{
	world.addObject({CLaidPatch{}});
	world.link();
	world.cover(0, 1);
	PaintTilePainter painter(&world.Tables);
	EPM_PaintTile &centre = world.tile(0, 0, 1, 1);
	ASSERT_TRUE(stroke(painter, centre, true, 0, false));
	EXPECT_EQ(world.desc(centre).LayerCount, 1);
	EXPECT_EQ(world.setOf(centre), 0);
	// Each edge neighbour: the set with the lower index below, the other set's transition above.
	for (EPM_PaintTile *neighbor : centre.voisins)
	{
		ASSERT_NE(neighbor, nullptr);
		EXPECT_EQ(world.desc(*neighbor).LayerCount, 2) << neighbor->u << "," << neighbor->v;
		EXPECT_EQ(world.setOf(*neighbor, 0), 0);
		EXPECT_EQ(world.setOf(*neighbor, 1), 1);
	}
	// Two tiles away nothing changed.
	EXPECT_EQ(world.desc(world.tile(0, 0, 3, 3)).LayerCount, 1);
	EXPECT_EQ(world.setOf(world.tile(0, 0, 3, 3)), 1);
	expectSound();
}

TEST_F(PaintPainting, PutThatLeavesOneSetOnTwoDiagonalCornersRollsBack)
{
	world.addObject({CLaidPatch{}});
	world.link();
	world.cover(0, 1);
	PaintTilePainter painter(&world.Tables);
	ASSERT_TRUE(stroke(painter, world.tile(0, 0, 3, 3), true, 0, false));
	ASSERT_EQ(world.setOf(world.tile(0, 0, 3, 3)), 0);
	std::vector<CPatchTileDesc> before;
	world.forEachTile([&](EPM_PaintTile &tile, const CLaidPatch &) { before.push_back(world.desc(tile)); });
	// Set 0 at (1, 1) too would give tile (2, 2) set 0 at corners 0 and 2 and set 1 at corners 1 and 3. The put
	// rolls back without a word (no bank is at fault), and (1, 1) takes what its neighbours all show.
	testing::internal::CaptureStdout();
	ASSERT_TRUE(stroke(painter, world.tile(0, 0, 1, 1), true, 0, false));
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	size_t i = 0;
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    {
		    if (tile.u == 1 && tile.v == 1)
		    {
			    EXPECT_EQ(world.desc(tile).LayerCount, 1);
			    EXPECT_EQ(world.setOf(tile), 1);
		    }
		    else
			    EXPECT_TRUE(sameDesc(world.desc(tile), before[i])) << tile.u << "," << tile.v;
		    ++i;
	    });
	expectSound();
}

TEST_F(PaintPainting, VimbleChangesOnlyThePaintedTile)
{
	world.addObject({CLaidPatch{}});
	world.link();
	world.cover(0, 1);
	vimble = true;
	PaintTilePainter painter(&world.Tables);
	ASSERT_TRUE(stroke(painter, world.tile(0, 0, 1, 1), true, 0, false));
	vimble = false;
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    {
		    EXPECT_EQ(world.desc(tile).LayerCount, 1);
		    EXPECT_EQ(world.setOf(tile), (tile.u == 1 && tile.v == 1) ? 0 : 1) << tile.u << "," << tile.v;
	    });
}

TEST_F(PaintPainting, PutThatCannotBuildItsTransitionsRollsBackAndRebuildsTheTile)
{
	// Object 1 is frozen beside object 0; with locked borders no transition may enter the tiles next to it.
	world.addObject({CLaidPatch{}});
	world.addObject({CLaidPatch{2, 2, {8, 0}}}, true);
	world.link();
	world.cover(0, 1);
	world.cover(1, 1);
	lockBorders = true;
	std::vector<CPatchTileDesc> before;
	world.forEachTile([&](EPM_PaintTile &tile, const CLaidPatch &) { before.push_back(world.desc(tile)); });
	PaintTilePainter painter(&world.Tables);
	EPM_PaintTile &clicked = world.tile(0, 0, 2, 1);
	stroke(painter, clicked, true, 0, false);
	size_t i = 0;
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    {
		    const CPatchTileDesc desc = world.desc(tile);
		    if (&tile == &clicked)
		    {
			    // Its neighbours all demand the field's set.
			    EXPECT_EQ(desc.LayerCount, 1);
			    EXPECT_EQ(world.setOf(tile), 1);
		    }
		    else
			    EXPECT_TRUE(sameDesc(desc, before[i])) << tile.Mesh << " " << tile.u << "," << tile.v;
		    ++i;
	    });
	lockBorders = false;
}

TEST_F(PaintPainting, RebuiltTileTakesItsHalfBordersFromTheNeighboursThatShowThem)
{
	// Tile (1, 1) between set 0 on its corners 0 and 1 and set 1 on 2 and 3: across edge 0 a full tile of set 0,
	// across edge 2 one of set 1, across edges 1 and 3 set 0 under set 1 on their corners 2 and 3 (borders 0000
	// 0001 1111 1110 and 0000 0111 1111 1000). Set 2 cannot go there: its transitions would have to enter the
	// locked tiles on the open border. The tile is rebuilt instead: set 0 below, set 1 above with the complements
	// of the neighbours' half borders on edges 1 and 3 (0111 and 1110), not the defaults (0001 and 1000).
	world.addObject({CLaidPatch{}});
	world.link();
	world.cover(0, 1);
	EPM_PaintTile &tile = world.tile(0, 0, 1, 1);
	world.put(tile, 1, {{{uint16(L::tile128(1, 0)), 0}}}, 0, 6);
	world.put(*tile.voisins[0], 1, {{{uint16(L::tile128(0, 0)), 0}}});
	const sint upper[2][4] = {{_0000, _0001, _1111, _1110}, {_0000, _0111, _1111, _1000}};
	for (int k = 0; k < 2; ++k)
	{
		EPM_PaintTile &side = *tile.voisins[1 + 2 * k];
		world.put(side, 2,
		          {{{uint16(L::tile128(0, 0)), 0}, {uint16(lookupTransition(1, 0, upper[k], world.bank())), 0}}});
		ASSERT_EQ(bordersOf(world, side)[1], (std::array<sint, 4>{upper[k][0], upper[k][1], upper[k][2], upper[k][3]}));
	}
	std::vector<CPatchTileDesc> before;
	world.forEachTile([&](EPM_PaintTile &t, const CLaidPatch &) { before.push_back(world.desc(t)); });
	lockBorders = true;
	PaintTilePainter painter(&world.Tables);
	ASSERT_TRUE(stroke(painter, tile, true, 2, false));

	const CPatchTileDesc desc = world.desc(tile);
	ASSERT_EQ(desc.LayerCount, 2);
	EXPECT_EQ(world.setOf(tile, 0), 0);
	EXPECT_EQ(world.setOf(tile, 1), 1);
	EXPECT_EQ(desc.Layers[0].Rotate, 0);
	EXPECT_EQ(desc.Layers[1].Rotate, 0);
	EXPECT_EQ(desc.getCase(), 0);
	EXPECT_EQ(desc.getDisplaceIndex(), 6);
	EXPECT_EQ(bordersOf(world, tile)[1], (std::array<sint, 4>{_0000, _0111, _1111, _1110}));
	size_t i = 0;
	world.forEachTile(
	    [&](EPM_PaintTile &t, const CLaidPatch &)
	    {
		    if (&t != &tile)
		    {
			    EXPECT_TRUE(sameDesc(world.desc(t), before[i])) << t.u << "," << t.v;
		    }
		    ++i;
	    });
}

TEST_F(PaintPainting, RebuiltTileTurnsWhatANeighbourAcrossATurnedLinkDemands)
{
	// Patch 1 lies across edge 0 of tile (0, 1) of patch 0, turned a quarter; only patch 0 is selected. The
	// neighbour there holds set 1 turned 3 in its own frame, every other tile is empty. Set 0 on the empty tile
	// needs a transition in the unselected patch: the put rolls back. The tile is rebuilt from that one
	// neighbour: corners 0 and 1 take set 1 turned 3 - 1 = 2, corners 2 and 3 the put's set 0 turned 0. Set 0
	// below; set 1 above turned 2, its borders 1111 on edge 0, 1000 on edge 1 and 0001 on edge 3 (nobody shows
	// a half border there) and 0000 on edge 2.
	world.addObject({CLaidPatch{}, CLaidPatch{2, 2, {-8, 0}, 1}});
	world.link();
	EPM_PaintTile &tile = world.tile(0, 0, 0, 1);
	ASSERT_EQ(tile.voisinRotation[0], 1);
	EPM_PaintTile &across = *tile.voisins[0];
	ASSERT_EQ(across.patch, 1);
	world.put(across, 1, {{{uint16(L::tile128(1, 2)), 3}}});
	world.put(tile, 0, {}, 0, 7);
	PatchMesh mesh;
	selectFirstPatchOnly(mesh, 2);
	world.Objects[0].mesh = &mesh;
	PaintTilePainter painter(&world.Tables);
	ASSERT_TRUE(stroke(painter, tile, true, 0, false));
	world.Objects[0].mesh = nullptr;

	const CPatchTileDesc desc = world.desc(tile);
	ASSERT_EQ(desc.LayerCount, 2);
	EXPECT_EQ(world.setOf(tile, 0), 0);
	EXPECT_EQ(desc.Layers[0].Rotate, 0);
	EXPECT_EQ(world.setOf(tile, 1), 1);
	EXPECT_EQ(desc.Layers[1].Rotate, 2);
	EXPECT_EQ(desc.getCase(), 0);
	EXPECT_EQ(desc.getDisplaceIndex(), 7);
	EXPECT_EQ(bordersOf(world, tile)[1], (std::array<sint, 4>{_1111, _1000, _0000, _0001}));
	const CPatchTileDesc kept = world.desc(across);
	ASSERT_EQ(kept.LayerCount, 1);
	EXPECT_EQ(kept.Layers[0].Tile, L::tile128(1, 2));
	EXPECT_EQ(kept.Layers[0].Rotate, 3);
	int painted = 0;
	world.forEachTile([&](EPM_PaintTile &t, const CLaidPatch &) { painted += world.desc(t).LayerCount ? 1 : 0; });
	EXPECT_EQ(painted, 2) << "the transitions the put tried are all taken back";
	expectSound();
}

TEST_F(PaintPainting, FailedPutOnALargeTileIsOnlyRolledBack)
{
	// The large tile over (0, 0) to (1, 1) of patch 0 lies beside the unselected patch 1, which holds a tile too.
	// Set 0 on its member (0, 1), as a small tile or as a large one, needs a transition in patch 1: the put rolls
	// back, and a tile that belonged to a large tile is not rebuilt from its neighbours.
	for (const bool large : {false, true})
	{
		SCOPED_TRACE(large ? "large" : "small");
		CPaintWorld w;
		w.addObject({CLaidPatch{}, CLaidPatch{2, 2, {-8, 0}, 1}});
		w.link();
		const int members[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
		for (int c = 0; c < 4; ++c)
			w.put(w.tile(0, 0, members[c][0], members[c][1]), 1, {{{uint16(L::tile256(1, 0)), 0}}}, c + 1, c);
		EPM_PaintTile &tile = w.tile(0, 0, 0, 1);
		ASSERT_EQ(tile.voisins[0]->patch, 1);
		w.put(*tile.voisins[0], 1, {{{uint16(L::tile128(1, 0)), 1}}});
		std::vector<CPatchTileDesc> before;
		w.forEachTile([&](EPM_PaintTile &t, const CLaidPatch &) { before.push_back(w.desc(t)); });
		PatchMesh mesh;
		selectFirstPatchOnly(mesh, 2);
		w.Objects[0].mesh = &mesh;
		PaintTilePainter painter(&w.Tables);
		TPaintTileVisited visited;
		EXPECT_FALSE(painter.putTile(tile, 0, 0, w.bank(), true, visited, w.Objects, w.Terrain.get(), nullptr, large));
		w.Objects[0].mesh = nullptr;
		size_t i = 0;
		w.forEachTile(
		    [&](EPM_PaintTile &t, const CLaidPatch &)
		    {
			    EXPECT_TRUE(sameDesc(w.desc(t), before[i])) << t.patch << " " << t.u << "," << t.v;
			    ++i;
		    });
	}
}

TEST_F(PaintPainting, FrozenOrUnselectedTilesAreNotPainted)
{
	world.addObject({CLaidPatch{}, CLaidPatch{2, 2, {8, 0}}});
	world.addObject({CLaidPatch{2, 2, {0, 8}}}, true);
	world.link();
	PatchMesh mesh;
	selectFirstPatchOnly(mesh, 2);
	world.Objects[0].mesh = &mesh;
	PaintTilePainter painter(&world.Tables);
	stroke(painter, world.tile(1, 0, 0, 0), true, 0, false);
	EXPECT_EQ(world.desc(world.tile(1, 0, 0, 0)).LayerCount, 0);
	stroke(painter, world.tile(0, 1, 0, 0), true, 0, false);
	EXPECT_EQ(world.desc(world.tile(0, 1, 0, 0)).LayerCount, 0);
	stroke(painter, world.tile(0, 0, 0, 0), true, 0, false);
	EXPECT_EQ(world.setOf(world.tile(0, 0, 0, 0)), 0);
	world.Objects[0].mesh = nullptr;
}

TEST_F(PaintPainting, EraseOfALargeTileMemberClearsItsGroupKeepingDisplacements)
{
	world.addObject({CLaidPatch{}});
	world.link();
	for (int c = 0; c < 4; ++c)
		world.put(world.tile(0, 0, 2 + (c == 2 || c == 3), 0 + (c == 1 || c == 2)), 1,
		          {{{uint16(L::tile256(0, 0)), 0}}}, c + 1, c + 3);
	world.put(world.tile(0, 0, 0, 0), 1, {{{uint16(L::tile128(0, 0)), 0}}}, 0, 9);
	PaintTilePainter painter(&world.Tables);
	ASSERT_TRUE(painter.clearTile(world.tile(0, 0, 3, 1), world.Objects, world.Terrain.get(), nullptr, false, false));
	for (int c = 0; c < 4; ++c)
	{
		const CPatchTileDesc desc = world.desc(world.tile(0, 0, 2 + (c == 2 || c == 3), 0 + (c == 1 || c == 2)));
		EXPECT_EQ(desc.LayerCount, 0) << c;
		EXPECT_EQ(desc.getDisplaceIndex(), c + 3) << c;
	}
	EXPECT_EQ(world.desc(world.tile(0, 0, 0, 0)).LayerCount, 1);
	// Only that tile, when asked for one.
	ASSERT_TRUE(painter.clearTile(world.tile(0, 0, 0, 0), world.Objects, world.Terrain.get(), nullptr, false, true));
	EXPECT_EQ(world.desc(world.tile(0, 0, 0, 0)).LayerCount, 0);
	EXPECT_EQ(world.desc(world.tile(0, 0, 0, 0)).getDisplaceIndex(), 9);
}

TEST_F(PaintPainting, EraseRefusesLockedTilesAndGroupsWithALockedMember)
{
	// An 8 x 8 patch alone, its border tiles locked. Large tiles over (0, 0) to (1, 1) and (2, 2) to (3, 3), small
	// tiles elsewhere.
	using Tiles = std::vector<std::array<int, 2>>;
	const struct
	{
		std::array<int, 2> at;
		bool large, single, lock, erased;
		Tiles cleared;
	} cases[] = {
	    {{0, 3}, false, false, true, false, {}},
	    {{0, 3}, false, false, false, true, {{0, 3}}},
	    {{4, 4}, false, false, true, true, {{4, 4}}},
	    {{3, 3}, false, false, true, true, {{2, 2}, {2, 3}, {3, 3}, {3, 2}}},
	    // (1, 1) is not locked, but the other members of its large tile are.
	    {{1, 1}, false, false, true, false, {}},
	    {{1, 1}, false, true, true, true, {{1, 1}}},
	    // In large mode the group of small tiles goes whole.
	    {{4, 5}, true, false, true, true, {{4, 4}, {4, 5}, {5, 5}, {5, 4}}},
	    {{7, 6}, true, false, true, false, {}},
	};
	for (const auto &[at, large, single, lock, erased, cleared] : cases)
	{
		SCOPED_TRACE(std::to_string(at[0]) + "," + std::to_string(at[1]) + (large ? " large" : "") +
		             (single ? " single" : "") + (lock ? " locked" : ""));
		CPaintWorld w;
		w.addObject({CLaidPatch{3, 3}});
		w.link();
		w.cover(0, 0);
		const int members[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
		for (const int origin : {0, 2})
			for (int c = 0; c < 4; ++c)
				w.put(w.tile(0, 0, origin + members[c][0], origin + members[c][1]), 1,
				      {{{uint16(L::tile256(1, 0)), 0}}}, c + 1);
		lockBorders = lock;
		PaintTilePainter painter(&w.Tables);
		EXPECT_EQ(painter.clearTile(w.tile(0, 0, at[0], at[1]), w.Objects, w.Terrain.get(), nullptr, large, single),
		          erased);
		w.forEachTile(
		    [&](EPM_PaintTile &t, const CLaidPatch &)
		    {
			    const bool gone =
			        std::find(cleared.begin(), cleared.end(), std::array<int, 2>{t.u, t.v}) != cleared.end();
			    EXPECT_EQ(w.desc(t).LayerCount, gone ? 0 : 1) << t.u << "," << t.v;
		    });
	}
}

/// A large tile over two patches one tile wide, the second turned by a half turn: from either side the erase finds
/// the same four members, carrying its directions across the turned link.
TEST_F(PaintPainting, EraseOfALargeTileAcrossATurnedPatchEdgeClearsTheSameGroupFromEitherSide)
{
	const CLaidPatch narrow{0, 1, {0, 0}, 0};
	const CLaidPatch turned{0, 1, {2, 0}, 2};
	for (const int side : {0, 1})
	{
		SCOPED_TRACE(side ? "from the turned patch" : "from the first patch");
		CPaintWorld w;
		w.addObject({narrow, turned});
		w.link();
		// First patch (0, 0) at the lower left, (0, 1) above it; the turned patch's (0, 1) at the lower right.
		EPM_PaintTile *members[4] = {&w.tile(0, 0, 0, 0), &w.tile(0, 0, 0, 1), &w.tile(0, 1, 0, 0),
		                             &w.tile(0, 1, 0, 1)};
		ASSERT_EQ(members[0]->voisins[2], members[3]);
		ASSERT_EQ(members[0]->voisinRotation[2], 2);
		for (int c = 0; c < 4; ++c)
			w.put(*members[c], 1, {{{uint16(L::tile256(0, 0)), 0}}}, c + 1, c + 5);
		PaintTilePainter painter(&w.Tables);
		ASSERT_TRUE(
		    painter.clearTile(side ? *members[3] : *members[1], w.Objects, w.Terrain.get(), nullptr, false, false));
		for (int c = 0; c < 4; ++c)
		{
			EXPECT_EQ(w.desc(*members[c]).LayerCount, 0) << c;
			EXPECT_EQ(w.desc(*members[c]).getDisplaceIndex(), c + 5) << c;
		}
	}
}

TEST_F(PaintPainting, DisplacementStrokeWritesTheDisplacementIntoTilesOfTheBank)
{
	world.addObject({CLaidPatch{}});
	world.link();
	world.cover(0, 2);
	// The tile's lowest layer names no tile of the bank.
	world.put(world.tile(0, 0, 1, 2), 1, {{{0xFFFF, 0}}});
	currentDisplace = 5;
	brushSize = 1;
	PaintTilePainter painter(&world.Tables);
	ASSERT_TRUE(painter.paintDisplaceStroke(world.tile(0, 0, 1, 1).tileIndex, 0, world.bank(), world.Objects,
	                                        world.Terrain.get(), nullptr));
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    {
		    const bool inside = std::abs(tile.u - 1) + std::abs(tile.v - 1) <= 4;
		    const bool unknown = tile.u == 1 && tile.v == 2;
		    EXPECT_EQ(world.desc(tile).getDisplaceIndex(), (inside && !unknown) ? 5 : 0) << tile.u << "," << tile.v;
	    });
	currentDisplace = 0;
}

TEST_F(PaintPainting, RandomStrokesKeepSharedCornersAndHalfBordersMatched)
{
	// Turned patches, a small patch on half and one on a quarter of a bigger one's edge, and a second object.
	world.addObject({CLaidPatch{3, 3, {0, 0}, 0}, CLaidPatch{2, 2, {12, 4}, 1}, CLaidPatch{1, 1, {10, -6}, 2},
	                 CLaidPatch{2, 2, {-4, 12}, 3}});
	world.addObject({CLaidPatch{3, 2, {0, -12}, 2}, CLaidPatch{2, 3, {-16, 0}, 1}});
	world.link();
	kvsrand(12345);
	std::vector<EPM_PaintTile *> tiles;
	world.forEachTile([&](EPM_PaintTile &tile, const CLaidPatch &) { tiles.push_back(&tile); });
	PaintTilePainter painter(&world.Tables);
	std::srand(99);
	for (int s = 0; s < 60; ++s)
	{
		brushSize = std::rand() % 2;
		const bool large = std::rand() % 4 == 0;
		const sint set = std::rand() % 3;
		EPM_PaintTile *tile = tiles[size_t(std::rand()) % tiles.size()];
		SCOPED_TRACE("stroke " + std::to_string(s) + " set " + std::to_string(set) + (large ? " large" : " small") +
		             " size " + std::to_string(brushSize) + " at " + std::to_string(tile->Mesh) + ":" +
		             std::to_string(tile->tileIndex));
		stroke(painter, *tile, true, set, large);
		for (int m = 0; m < 3 && tile; ++m)
		{
			tile = tile->voisins[std::rand() % 4];
			if (tile)
				stroke(painter, *tile, false, set, large);
		}
		expectSound();
		if (HasFailure())
			break;
	}
	// The strokes met: there are transitions of every set, some between three sets.
	std::set<int> upperSets;
	int layers[4] = {};
	for (EPM_PaintTile *tile : tiles)
	{
		++layers[world.desc(*tile).LayerCount];
		for (int l = 1; l < 3; ++l)
			upperSets.insert(world.setOf(*tile, l));
	}
	EXPECT_EQ(upperSets, (std::set<int>{-1, 1, 2})) << "set 0 is never above another";
	EXPECT_GT(layers[2], 20);
	EXPECT_GT(layers[3], 0);
}

/// Everything the strokes may change: every tile's descriptor and every colour vertex.
std::vector<uint32> snapshot(CPaintWorld &world)
{
	std::vector<uint32> values;
	world.forEachTile(
	    [&](EPM_PaintTile &tile, const CLaidPatch &)
	    {
		    const CPatchTileDesc desc = world.desc(tile);
		    values.push_back(desc.LayerCount | (uint32(desc.Flags) << 16));
		    for (int l = 0; l < desc.LayerCount; ++l)
			    values.push_back(desc.Layers[l].Tile | (uint32(desc.Layers[l].Rotate) << 16));
	    });
	for (const auto &record : world.Records)
		for (uint p = 0; p < record->getUIPatchSize(); ++p)
			for (sint i = 0; i < record->getUIPatch(sint(p)).getColorSize(); ++i)
				values.push_back(record->getUIPatch(sint(p)).Colors[i]);
	return values;
}

TEST_F(PaintPainting, ChangeRecordsTakeEveryStrokeBackAndForthExactly)
{
	world.addObject({CLaidPatch{3, 3}, CLaidPatch{2, 2, {12, 4}, 1}});
	world.addObject({CLaidPatch{2, 2, {0, -12}, 2}}, true);
	world.link();
	world.addPreviewZones(0);
	world.cover(0, 1);
	world.cover(1, 2);
	std::vector<EPM_PaintTile *> tiles;
	for (EPM_PaintTile &tile : world.Tables[0])
		if (tile.Mesh >= 0)
			tiles.push_back(&tile);
	PaintTilePainter painter(&world.Tables);
	VertexColorPainter colours(world.Terrain.get(), &undo, &world.Tables);
	PatchFiller filler(world.Terrain.get(), &painter);
	const sint keptColorSize = colorBrushSize;
	colorBrushSize = 1;
	kvsrand(5);
	std::srand(8);
	int recorded = 0;
	for (int stroke = 0; stroke < 12; ++stroke)
	{
		const std::vector<uint32> before = snapshot(world);
		undo.Pending.clear();
		EPM_PaintTile &tile = *tiles[size_t(std::rand()) % tiles.size()];
		brushSize = std::rand() % 2;
		lockBorders = std::rand() % 3 == 0;
		switch (stroke % 4)
		{
		case 0: this->stroke(painter, tile, true, std::rand() % 3, std::rand() % 3 == 0); break;
		case 1:
			currentDisplace = 1 + std::rand() % 15;
			painter.paintDisplaceStroke(tile.tileIndex, 0, world.bank(), world.Objects, world.Terrain.get(), nullptr);
			break;
		case 2:
			color1 = uint32(std::rand()) & 0xFFFFFF;
			colours.paintVertexColor(tile.tileIndex, 0, tile.centre, CVector(0, 0, 1), world.Objects);
			break;
		default:
			filler.fillTile(0, tile.patch, world.Objects, std::rand() % 4 - 1, std::rand() % 4, 0, false, world.bank());
			break;
		}
		const std::vector<uint32> after = snapshot(world);
		recorded += undo.Pending.empty() ? 0 : 1;
		// Back, newest first, as the undo puts old values back; then forth, as the redo puts the new ones.
		ModifiedPatchSet changes(world.Terrain.get());
		for (auto record = undo.Pending.rbegin(); record != undo.Pending.rend(); ++record)
			if (record->Kind == PaintChangeRecord::TileChange)
				setTile(record->Object, record->Element, record->OldTile, world.Objects, world.Terrain.get(), &changes,
				        nullptr, false, true);
			else
				colours.setVertexColor(record->Object, record->Patch, record->S, record->T, record->OldColor, 256,
				                       world.Objects, changes, false);
		EXPECT_EQ(snapshot(world), before) << "undo of stroke " << stroke;
		for (const PaintChangeRecord &record : undo.Pending)
			if (record.Kind == PaintChangeRecord::TileChange)
				setTile(record.Object, record.Element, record.NewTile, world.Objects, world.Terrain.get(), &changes,
				        nullptr, false, true);
			else
				colours.setVertexColor(record.Object, record.Patch, record.S, record.T, record.NewColor,
				                       record.NewFactor, world.Objects, changes, false);
		EXPECT_EQ(snapshot(world), after) << "redo of stroke " << stroke;
		changes.applyChanges();
	}
	EXPECT_GE(recorded, 9) << "most strokes changed something";
	colorBrushSize = keptColorSize;
}

} // namespace
} // namespace KVTEST
