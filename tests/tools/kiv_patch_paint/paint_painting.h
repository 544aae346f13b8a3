// The tile painting tests' fixture: a painted world, the painter's settings put back after each test, one stroke
// event, and the check that every two painted neighbours agree on their shared corners and half borders.
#pragma once

#include "platform/max/patch_mesh.h"
#include "tests/tools/kiv_patch_paint/paint_world.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace KVTEST
{

inline bool sameDesc(const CPatchTileDesc &a, const CPatchTileDesc &b)
{
	if (a.LayerCount != b.LayerCount || a.Flags != b.Flags)
		return false;
	for (int l = 0; l < a.LayerCount && l < 3; ++l)
		if (a.Layers[l].Tile != b.Layers[l].Tile || a.Layers[l].Rotate != b.Layers[l].Rotate)
			return false;
	return true;
}

/// The borders of a tile's layers by edge, as its descriptor reads.
inline std::array<std::array<sint, 4>, 3> bordersOf(CPaintWorld &world, const EPM_PaintTile &tile)
{
	CornerTileSet corners[4];
	sint borders[4][3] = {};
	CPatchTileDesc desc;
	EXPECT_TRUE(getCornerTileSets(tile, corners, borders, desc, world.bank(), world.Objects, world.Terrain.get()));
	std::array<std::array<sint, 4>, 3> read{};
	for (int l = 0; l < 3; ++l)
		for (int e = 0; e < 4; ++e)
			read[size_t(l)][size_t(e)] = borders[e][l];
	return read;
}

class PaintPainting : public testing::Test
{
protected:
	void SetUp() override
	{
		saved = {brushSize, tileGroup, lockBorders, vimble, currentDisplace};
		brushSize = 0;
		tileGroup = 0;
		lockBorders = false;
		vimble = false;
		currentDisplace = 0;
		resetIncompatibleBank();
	}
	void TearDown() override
	{
		brushSize = saved.brush;
		tileGroup = saved.group;
		lockBorders = saved.lock;
		vimble = saved.vimble;
		currentDisplace = saved.displace;
	}

	/// One event of a tile stroke at a tile.
	bool stroke(PaintTilePainter &painter, const EPM_PaintTile &tile, bool isFirst, sint set, bool large)
	{
		return painter.paintTileStroke(tile.tileIndex, tile.Mesh, isFirst, world.bank(), set, world.Objects,
		                               world.Terrain.get(), nullptr, large);
	}

	/// Every two painted neighbours show the same sets at their shared corners, and each layer's border on their
	/// edge is the complement of the matching layer's border on the other side.
	void expectSound()
	{
		world.forEachTile(
		    [&](EPM_PaintTile &tile, const CLaidPatch &)
		    {
			    CornerTileSet corners[4];
			    sint borders[4][3];
			    CPatchTileDesc desc;
			    if (world.desc(tile).LayerCount == 0)
				    return;
			    ASSERT_TRUE(
			        getCornerTileSets(tile, corners, borders, desc, world.bank(), world.Objects, world.Terrain.get()))
			        << tile.Mesh << " " << tile.tileIndex;
			    for (int e = 0; e < 4; ++e)
			    {
				    const EPM_PaintTile *neighbor = tile.voisins[e];
				    if (!neighbor || world.desc(*neighbor).LayerCount == 0)
					    continue;
				    CornerTileSet other[4];
				    sint otherBorders[4][3];
				    CPatchTileDesc otherDesc;
				    ASSERT_TRUE(getCornerTileSets(*neighbor, other, otherBorders, otherDesc, world.bank(),
				                                  world.Objects, world.Terrain.get()));
				    const int r = tile.voisinRotation[e];
				    const int m = (e + 2 + r) & 3;
				    auto mine = [&](CornerTileSet c)
				    {
					    c.Rotation = (c.Rotation - r) & 3;
					    return c;
				    };
				    const std::string where = std::to_string(tile.Mesh) + " tile " + std::to_string(tile.tileIndex) +
				                              " edge " + std::to_string(e);
				    EXPECT_EQ(corners[e], mine(other[(m + 1) & 3])) << where;
				    EXPECT_EQ(corners[(e + 1) & 3], mine(other[m])) << where;
				    for (int l = 0; l < desc.LayerCount; ++l)
				    {
					    const sint set = world.bank()._TileXRef[desc.Layers[l].Tile].TileSet;
					    const sint facing = findLayer(tile, e, set, desc.Layers[l].Rotate, world.bank(), world.Objects,
					                                  world.Terrain.get());
					    if (facing < 0)
						    continue;
					    // The same edge from the other side: 1111 and 0000 stay, 0111 and 1110, 0001 and 1000 swap.
					    static constexpr sint seenFromOutside[6] = {0, 2, 1, 4, 3, 5};
					    EXPECT_EQ(borders[e][l], seenFromOutside[otherBorders[m][facing]]) << where << " layer " << l;
				    }
			    }
		    });
	}

	struct
	{
		sint brush, group;
		bool lock, vimble;
		sint displace;
	} saved{};
	PaintUndoStack undo;
	CPaintWorld world;
};

} // namespace KVTEST
