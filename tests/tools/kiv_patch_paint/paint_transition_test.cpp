#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"

#include "tests/support/assertion_check.h"
#include "tests/tools/kiv_patch_paint/paint_world.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace KVTEST
