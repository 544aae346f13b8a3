#include "kiv/misc/common.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"

#include "tests/support/assertion_check.h"
#include "tests/tools/kiv_patch_paint/paint_painting.h"

#include <gtest/gtest.h>

#include <set>

namespace KVTEST
{
namespace
{

using L = CExampleBankLayout;

TEST(PaintCornerTileSet, OrdersBySetThenByAQuarterTurnBehind)
{
	const struct
	{
		CornerTileSet a, b;
		bool less;
	} cases[] = {
	    {{0, 3}, {1, 0}, true}, {{1, 0}, {0, 3}, false}, {{2, 0}, {2, 1}, true},
	    {{2, 3}, {2, 0}, true}, {{2, 1}, {2, 0}, false}, {{2, 1}, {2, 1}, false},
	};
	for (const auto &[a, b, less] : cases)
		EXPECT_EQ(a < b, less) << a.TileSet << "," << a.Rotation << " < " << b.TileSet << "," << b.Rotation;
	// Opposite rotations of one set cannot be ordered.
	EXPECT_FALSE((CornerTileSet{1, 0} < CornerTileSet{1, 2}));
	expectAssertions(1);
}

class PaintTransitionTable : public testing::Test
{
protected:
	void SetUp() override
	{
		object = world.addObject({CLaidPatch{}});
		world.link();
	}
	CPaintWorld world;
	int object = 0;
};

TEST_F(PaintTransitionTable, ReadsTheCornersAndBordersOfATransitionTurnedByItsLayer)
{
	// Transition 0 stores the bank sides 5, 0, 1, 1: painter edges 0..3 read 1, 0, 2 and 5 (sides 0 and 3 are
	// stored seen from outside), so the set covers corners 1 and 2.
	const struct
	{
		int rotation;
		std::array<int, 4> borders;
		std::array<int, 4> corners;
	} cases[] = {
	    {0, {1, 0, 2, 5}, {0, 1, 1, 0}},
	    {1, {5, 1, 0, 2}, {0, 0, 1, 1}},
	    {2, {2, 5, 1, 0}, {1, 0, 0, 1}},
	    {3, {0, 2, 5, 1}, {1, 1, 0, 0}},
	};
	EPM_PaintTile &tile = world.tile(object, 0, 1, 1);
	for (const auto &[rotation, borders, corners] : cases)
	{
		world.put(tile, 2, {{{uint16(L::tile128(0, 0)), 0}, {uint16(L::transition(2, 0)), uint8(rotation)}}});
		CornerTileSet read[4];
		sint border[4][3];
		CPatchTileDesc desc;
		ASSERT_TRUE(getCornerTileSets(tile, read, border, desc, world.bank(), world.Objects, world.Terrain.get()));
		for (int e = 0; e < 4; ++e)
		{
			EXPECT_EQ(border[e][0], 0) << rotation << " " << e;
			EXPECT_EQ(border[e][1], borders[size_t(e)]) << rotation << " " << e;
			const CornerTileSet expected = corners[size_t(e)] ? CornerTileSet{2, rotation} : CornerTileSet{0, 0};
			EXPECT_EQ(read[e], expected) << rotation << " " << e;
		}
		sint lookup[4];
		for (int e = 0; e < 4; ++e)
			lookup[e] = border[e][1];
		EXPECT_EQ(lookupTransition(2, rotation, lookup, world.bank()), L::transition(2, 0)) << rotation;
	}
}

TEST_F(PaintTransitionTable, LooksUpEveryTransitionFromTheBordersItShows)
{
	EPM_PaintTile &tile = world.tile(object, 0, 0, 0);
	for (int t = 0; t < CTileSet::count; ++t)
		for (int rotation = 0; rotation < 4; ++rotation)
		{
			world.put(tile, 2, {{{uint16(L::tile128(0, 0)), 0}, {uint16(L::transition(1, t)), uint8(rotation)}}});
			CornerTileSet read[4];
			sint border[4][3];
			CPatchTileDesc desc;
			ASSERT_TRUE(getCornerTileSets(tile, read, border, desc, world.bank(), world.Objects, world.Terrain.get()));
			sint lookup[4];
			for (int e = 0; e < 4; ++e)
			{
				lookup[e] = border[e][1];
				// A border covers its first corner exactly when that corner shows the set.
				const bool first = lookup[e] == 0 || lookup[e] == 2 || lookup[e] == 4;
				EXPECT_EQ(first, read[e].TileSet == 1 && read[e].Rotation == rotation) << t << " " << e;
				const int previous = (e + 3) & 3;
				EXPECT_EQ(border[previous][1] == 0 || border[previous][1] == 1 || border[previous][1] == 3,
				          read[e].TileSet == 1)
				    << "edges meeting at a corner agree " << t << " " << e;
			}
			EXPECT_EQ(lookupTransition(1, rotation, lookup, world.bank()), L::transition(1, t)) << t << " " << rotation;
		}
}

TEST_F(PaintTransitionTable, RefusesTilesTheBankCannotDraw)
{
	EPM_PaintTile &tile = world.tile(object, 0, 2, 2);
	CornerTileSet read[4];
	sint border[4][3];
	CPatchTileDesc desc;
	// An empty tile has no corners, and says nothing.
	EXPECT_FALSE(getCornerTileSets(tile, read, border, desc, world.bank(), world.Objects, world.Terrain.get()));

	resetIncompatibleBank();
	testing::internal::CaptureStdout();
	world.put(tile, 1, {{{uint16(L::transition(0, 5)), 0}}});
	EXPECT_FALSE(getCornerTileSets(tile, read, border, desc, world.bank(), world.Objects, world.Terrain.get()));
	world.put(tile, 1, {{{uint16(world.bank().getTileCount() + 3), 0}}});
	EXPECT_FALSE(getCornerTileSets(tile, read, border, desc, world.bank(), world.Objects, world.Terrain.get()));
	const std::string printed = testing::internal::GetCapturedStdout();
	// Shown once in a paint run.
	const std::string box = "message box \"Tile paint\" (warning): The tile bank is not compatible with your zone.\n"
	                        "Please use the good bank or erase and repaint the zone. [OK]\n";
	EXPECT_EQ(printed.find(box), 0u) << printed;
	EXPECT_EQ(printed.find("message box \"", box.size()), std::string::npos) << printed;
	resetIncompatibleBank();
}

TEST_F(PaintTransitionTable, ThreeSetsAtTheCornersTakeTheLosingEdgeAndMendTheNeighboursHalfBorders)
{
	// Tile (1, 1) of a field of set 2, its four neighbours just handled by the put:
	// - across edge 0, set 0: corners 0 and 1 take set 0;
	// - across edge 1, set 1: corner 1 hears set 1 after set 0, set 1 wins and edge 0 is its losing edge; corner 2
	//   takes set 1;
	// - across edge 2, set 1 under set 2 on its corner 0 only (borders 1000 0000 0000 0001): corners 2 and 3 take
	//   sets 1 and 2;
	// - across edge 3, set 0 under set 2 on its corner 2 only (borders 0000 0001 1000 0000): corners 3 and 0 take
	//   sets 2 and 0.
	// Worked by hand, lowest layer first: set 0 below; set 1 on corners 1, 2, 3 with edge 0 from the losing edge
	// (0001), edge 3 by the three-set rule below corner 3's set 2 (1000); set 2 on corner 3 with edge 2 (0111) and
	// edge 3 (1110) by the three-set rule. The neighbours across edges 2 and 3 showed the other half variant of set
	// 2 there (1000, 0001), so each is redrawn with the complement of ours (1110, 0111), in edge order.
	world.cover(object, 2);
	EPM_PaintTile &tile = world.tile(object, 0, 1, 1);
	EPM_PaintTile *across[4] = {tile.voisins[0], tile.voisins[1], tile.voisins[2], tile.voisins[3]};
	world.put(*across[0], 1, {{{uint16(L::tile128(0, 0)), 0}}});
	world.put(*across[1], 1, {{{uint16(L::tile128(1, 0)), 0}}});
	const sint corner0[4] = {_1000, _0000, _0000, _0001}, corner2[4] = {_0000, _0001, _1000, _0000};
	world.put(*across[2], 2,
	          {{{uint16(L::tile128(1, 0)), 0}, {uint16(lookupTransition(2, 0, corner0, world.bank())), 0}}});
	world.put(*across[3], 2,
	          {{{uint16(L::tile128(0, 0)), 0}, {uint16(lookupTransition(2, 0, corner2, world.bank())), 0}}});
	ASSERT_EQ(bordersOf(world, *across[2])[1], (std::array<sint, 4>{_1000, _0000, _0000, _0001}));
	ASSERT_EQ(bordersOf(world, *across[3])[1], (std::array<sint, 4>{_0000, _0001, _1000, _0000}));
	TPaintTileVisited visited(std::begin(across), std::end(across));
	std::vector<PaintTileRollback> rollback;
	ASSERT_TRUE(
	    propagateTile(tile, 0, 0, visited, world.bank(), world.Objects, world.Terrain.get(), nullptr, rollback, false));

	const CPatchTileDesc desc = world.desc(tile);
	ASSERT_EQ(desc.LayerCount, 3);
	EXPECT_EQ(desc.getCase(), 0);
	const int lowest = desc.Layers[0].Tile;
	EXPECT_TRUE(lowest >= L::tile128(0, 0) && lowest < L::tile128(0, L::Tile128PerSet)) << lowest;
	EXPECT_EQ(world.setOf(tile, 1), 1);
	EXPECT_EQ(world.setOf(tile, 2), 2);
	for (int l = 0; l < 3; ++l)
		EXPECT_EQ(desc.Layers[l].Rotate, 0) << l;
	CornerTileSet corners[4];
	sint unused[4][3];
	CPatchTileDesc read;
	ASSERT_TRUE(getCornerTileSets(tile, corners, unused, read, world.bank(), world.Objects, world.Terrain.get()));
	const int expectedCorners[4] = {0, 1, 1, 2};
	for (int c = 0; c < 4; ++c)
		EXPECT_EQ(corners[c], (CornerTileSet{expectedCorners[c], 0})) << c;
	const auto borders = bordersOf(world, tile);
	EXPECT_EQ(borders[1], (std::array<sint, 4>{_0001, _1111, _1111, _1000}));
	EXPECT_EQ(borders[2], (std::array<sint, 4>{_0000, _0000, _0111, _1110}));

	EXPECT_EQ(bordersOf(world, *across[2])[1], (std::array<sint, 4>{_1110, _0000, _0000, _0001}));
	EXPECT_EQ(bordersOf(world, *across[3])[1], (std::array<sint, 4>{_0000, _0111, _1000, _0000}));
	EXPECT_EQ(world.setOf(*across[2], 0), 1);
	EXPECT_EQ(world.setOf(*across[3], 0), 0);
	// Every neighbour was handled already, so nothing goes further; each write listed what it replaced.
	ASSERT_EQ(rollback.size(), 3u);
	const sint written[3] = {across[2]->tileIndex, across[3]->tileIndex, tile.tileIndex};
	for (size_t i = 0; i < 3; ++i)
		EXPECT_EQ(rollback[i].tileIndex, written[i]) << i;
	EXPECT_EQ(rollback[2].desc.Layers[0].Tile, L::tile128(2, 0));
	EXPECT_EQ(world.desc(world.tile(object, 0, 3, 3)).Layers[0].Tile, L::tile128(2, 0));
}

TEST_F(PaintTransitionTable, RebuiltTileKeepsTheVariantGroupOfItsSetAndTheLosingEdgesBorders)
{
	// Tile (1, 1) holds variant 1 of set 1, of group 2 (variants 1 and 3). Set 2 across edge 0 wins corners 0 and 1
	// over the set 1 tiles across edges 1 and 3, whose edges lose there. Set 1 stays below, drawn from group 2; set
	// 2 above covers corners 0 and 1: edge 0 full, edge 1 lost at corner 1 (1000), edge 2 bare, edge 3 lost at
	// corner 0 (0001).
	world.cover(object, 1);
	EPM_PaintTile &tile = world.tile(object, 0, 1, 1);
	world.put(tile, 1, {{{uint16(L::tile128(1, 1)), 0}}});
	world.put(*tile.voisins[0], 1, {{{uint16(L::tile128(2, 0)), 0}}});
	std::set<int> variants;
	for (uint32 seed = 1; seed <= 8; ++seed)
	{
		world.put(tile, 1, {{{uint16(L::tile128(1, 1)), 0}}});
		TPaintTileVisited visited(std::begin(tile.voisins), std::end(tile.voisins));
		std::vector<PaintTileRollback> rollback;
		kvsrand(seed);
		ASSERT_TRUE(propagateTile(tile, 0, 2, visited, world.bank(), world.Objects, world.Terrain.get(), nullptr,
		                          rollback, false));
		const CPatchTileDesc desc = world.desc(tile);
		ASSERT_EQ(desc.LayerCount, 2);
		variants.insert(desc.Layers[0].Tile);
		EXPECT_EQ(world.setOf(tile, 1), 2);
		EXPECT_EQ(bordersOf(world, tile)[1], (std::array<sint, 4>{_1111, _1000, _0000, _0001})) << seed;
	}
	const std::set<int> group2 = {L::tile128(1, 1), L::tile128(1, 3)};
	EXPECT_EQ(variants, group2);
}

TEST_F(PaintTransitionTable, RedrawnTileTakesTheHalfBordersItsSettledNeighboursShow)
{
	// Tile (1, 1) shows set 1 over set 0 on its corners 2 and 3 with the half borders 0111 on edge 1 and 1110 on
	// edge 3, while the tiles across those edges show 1000 and 0001 there. Redrawn on its own (nothing handled
	// before it, not forced), it follows them: 0001 on edge 1 and 1000 on edge 3, whatever the random draws.
	world.cover(object, 0);
	EPM_PaintTile &tile = world.tile(object, 0, 1, 1);
	const sint right[4] = {_0000, _0001, _1111, _1000};
	const uint16 shown = uint16(lookupTransition(1, 0, right, world.bank()));
	world.put(*tile.voisins[1], 2, {{{uint16(L::tile128(0, 0)), 0}, {shown, 0}}});
	world.put(*tile.voisins[3], 2, {{{uint16(L::tile128(0, 0)), 0}, {shown, 0}}});
	const sint own[4] = {_0000, _0111, _1111, _1110};
	for (uint32 seed = 1; seed <= 8; ++seed)
	{
		world.put(tile, 2, {{{uint16(L::tile128(0, 0)), 0}, {uint16(lookupTransition(1, 0, own, world.bank())), 0}}});
		ASSERT_EQ(bordersOf(world, tile)[1], (std::array<sint, 4>{_0000, _0111, _1111, _1110}));
		TPaintTileVisited visited;
		std::vector<PaintTileRollback> rollback;
		kvsrand(seed);
		ASSERT_TRUE(propagateTile(tile, 0, 1, visited, world.bank(), world.Objects, world.Terrain.get(), nullptr,
		                          rollback, false));
		ASSERT_EQ(world.desc(tile).LayerCount, 2);
		EXPECT_EQ(bordersOf(world, tile)[1], (std::array<sint, 4>{_0000, _0001, _1111, _1000})) << seed;
		EXPECT_EQ(rollback.size(), 1u) << "nothing changed at the corners, so nothing goes further";
	}
}

} // namespace
} // namespace KVTEST
