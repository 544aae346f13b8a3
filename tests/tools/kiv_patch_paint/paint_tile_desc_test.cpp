#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "tests/support/tile_bank_generator.h"
#include "tests/tools/kiv_patch_paint/paint_model_fixture.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace KVTEST
{
namespace
{

using namespace KV3D;
using Layout = CExampleBankLayout;

/// The cell a fresh zone shows for a descriptor of the zone's own frame: what the preview must show.
CPatchTileCell cellOf(const CPatchTileDesc &desc)
{
	CPatchTileCell cell;
	for (int l = 0; l < 3; ++l)
	{
		cell.TilesId[l] = l < desc.LayerCount ? desc.Layers[l].Tile : CPatchTileCell::NoTile;
		cell.setLayerOrientation(l, l < desc.LayerCount ? desc.Layers[l].Rotate : 0);
	}
	cell.setLargeTileInfo(desc.LayerCount > 0 && desc.getCase() != 0, uint8(std::max(desc.getCase() - 1, 0)));
	cell.setNoiseSubIndex(uint8(desc.getDisplaceIndex()));
	return cell;
}

std::string describe(const CPatchTileCell &cell)
{
	std::string out;
	for (int l = 0; l < 3; ++l)
		out += std::to_string(cell.TilesId[l]) + "/" + std::to_string(cell.getLayerOrientation(l)) + " ";
	bool is256 = false;
	uint8 quarter = 0;
	cell.getLargeTileInfo(is256, quarter);
	return out + (is256 ? "q" + std::to_string(quarter) : "small") + " n" + std::to_string(cell.getNoiseSubIndex());
}

bool sameDesc(const CPatchTileDesc &a, const CPatchTileDesc &b)
{
	if (a.LayerCount != b.LayerCount || a.Flags != b.Flags)
		return false;
	for (int l = 0; l < a.LayerCount; ++l)
		if (a.Layers[l].Tile != b.Layers[l].Tile || a.Layers[l].Rotate != b.Layers[l].Rotate)
			return false;
	return true;
}

/// A random descriptor over the example bank: a 128 tile, a quarter of a 256 tile or a transition at the bottom,
/// transitions and 128 tiles above, any orientation and displacement.
CPatchTileDesc randomDesc(std::mt19937 &random)
{
	auto pick = [&](int n) { return int(random() % uint(n)); };
	CPatchTileDesc desc;
	desc.LayerCount = uint16(1 + pick(3));
	const int set = pick(Layout::SetCount);
	const int kind = pick(3);
	desc.Layers[0].Tile = uint16(kind == 0   ? Layout::tile128(set, pick(Layout::Tile128PerSet))
	                             : kind == 1 ? Layout::tile256(set, pick(Layout::Tile256PerSet))
	                                         : Layout::transition(set, pick(CTileSet::count)));
	desc.Layers[0].Rotate = uint8(pick(4));
	for (int l = 1; l < desc.LayerCount; ++l)
	{
		const int other = pick(Layout::SetCount);
		desc.Layers[l].Tile = uint16(pick(2) ? Layout::transition(other, pick(CTileSet::count))
		                                     : Layout::tile128(other, pick(Layout::Tile128PerSet)));
		desc.Layers[l].Rotate = uint8(pick(4));
	}
	desc.setCase(kind == 1 ? 1 + pick(4) : 0);
	desc.setDisplaceIndex(pick(16));
	return desc;
}

struct CInstance
{
	int Rotation;
	bool Symmetry;
};

class PaintTileDescriptors : public CPaintSceneTest
{
protected:
	void SetUp() override
	{
		CPaintSceneTest::SetUp();
		_Folder = std::filesystem::temp_directory_path() / ("kiv-paint-desc-" + std::to_string(::getpid()));
		std::filesystem::remove_all(_Folder);
		std::filesystem::create_directories(_Folder);
		ASSERT_TRUE(writeExampleTileBank(_Folder.string()));
		// The zone conversion reads the bank the tile tools name.
		writeTileBankPath((_Folder / "example.bank").string());
		terrain.getTileBank() = makeExampleTileBank();
	}
	void TearDown() override
	{
		std::filesystem::remove_all(_Folder);
		CPaintSceneTest::TearDown();
	}

	/// Instances of one terrain object of two patches on the zone grid, each with its zone rotation and symmetry,
	/// their symmetrisations built as a paint run builds them.
	void makeInstances(const std::vector<CInstance> &instances, int exponent)
	{
		CPaintPatches patches;
		patches.Corners = {{0, 0, 0}, {160, 0, 0}, {160, 160, 0}, {0, 160, 0}, {320, 0, 0}, {320, 160, 0}};
		patches.Quads = {{0, 1, 2, 3}, {1, 4, 5, 2}};
		patches.ExpU = patches.ExpV = exponent;
		object = makePaintTerrain(patches);
		std::vector<INode *> nodes;
		for (const CInstance &instance : instances)
		{
			INode *node = place(object);
			CSceneExporter::writeAppDataInt(node, AppDataPaintZoneRotate, instance.Rotation);
			CSceneExporter::writeAppDataInt(node, AppDataPaintZoneSymmetry, instance.Symmetry ? 1 : 0);
			nodes.push_back(node);
		}
		const std::vector<PaintContext> contexts = {contextOf(nodes[0])};
		objects = collectPaintedObjects(contexts, ip->GetRootNode());
		ASSERT_EQ(objects.size(), instances.size());
		for (size_t j = 0; j < objects.size(); ++j)
		{
			CTerrainZone zone;
			ASSERT_TRUE(object->tpatch->makeZone(objects[j].node, object->patch, zone, objects[j].symmetrisation,
			                                     sint(j), 160.f, 1.f))
			    << j;
		}
	}

	/// A fresh zone of instance j.
	void freshZone(size_t j, CTerrainZone &zone)
	{
		CZoneSymmetrisation states;
		EXPECT_TRUE(object->tpatch->makeZone(objects[j].node, object->patch, zone, states, sint(j), 160.f, 1.f));
	}
	/// The cells of a fresh zone of instance j.
	std::vector<CPatchDesc> freshZone(size_t j)
	{
		CTerrainZone zone;
		CZoneSymmetrisation states;
		EXPECT_TRUE(object->tpatch->makeZone(objects[j].node, object->patch, zone, states, sint(j), 160.f, 1.f));
		std::vector<CPatchDesc> descs;
		std::vector<CZoneBorderVertex> border;
		zone.retrieve(descs, border);
		return descs;
	}

	std::filesystem::path _Folder;
	CTerrain terrain;
	TPO *object = nullptr;
	std::vector<PaintedObject> objects;
};

TEST_F(PaintTileDescriptors, WritingThenReadingGivesTheDescriptorBackInEveryFrame)
{
	const std::vector<CInstance> instances = {{0, false}, {1, false}, {2, false}, {3, false},
	                                          {0, true},  {1, true},  {2, true},  {3, true}};
	makeInstances(instances, 1);
	std::mt19937 random(5);
	for (size_t j = 0; j < objects.size(); ++j)
	{
		for (int n = 0; n < 60; ++n)
		{
			const sint tile = sint(random() % 2) * 256 + sint(random() % 2) * 16 + sint(random() % 2);
			const CPatchTileDesc desc = randomDesc(random);
			setTile(sint(j), tile, desc, objects, &terrain, nullptr, nullptr, false, true);
			CPatchTileDesc back;
			getTileDesc(sint(j), tile, back, objects, &terrain);
			EXPECT_TRUE(sameDesc(back, desc)) << "instance " << j << " tile " << tile << ": " << describe(cellOf(desc))
			                                  << " read " << describe(cellOf(back));
		}
	}
}

/// Strokes written through one instance show, in every instance, the cells that a fresh zone of that instance
/// holds: for rotated instances everywhere, for mirrored ones on the tiles along the zone grid, where the mirror's
/// states follow from the patch's place alone.
TEST_F(PaintTileDescriptors, EveryInstanceReadsWhatAFreshZoneOfItHolds)
{
	for (const int exponent : {1, 2})
	{
		SCOPED_TRACE(testing::Message() << "exponent " << exponent);
		ip->ResetScene();
		const std::vector<CInstance> instances = {{1, false}, {0, false}, {2, false}, {3, false},
		                                          {0, true},  {1, true},  {3, true}};
		makeInstances(instances, exponent);
		const int side = 1 << exponent;
		std::mt19937 random(9);
		for (int n = 0; n < 40; ++n)
		{
			const sint tile = sint(random() % 2) * 256 + sint(random() % uint(side)) * 16 + sint(random() % uint(side));
			setTile(0, tile, randomDesc(random), objects, &terrain, nullptr, nullptr, false, true);
		}
		for (size_t j = 0; j < objects.size(); ++j)
		{
			const std::vector<CPatchDesc> fresh = freshZone(j);
			ASSERT_EQ(fresh.size(), 2u);
			for (sint p = 0; p < 2; ++p)
			{
				for (int v = 0; v < side; ++v)
				{
					for (int u = 0; u < side; ++u)
					{
						const bool border = u == 0 || v == 0 || u == side - 1 || v == side - 1;
						if (instances[j].Symmetry && !border)
							continue;
						CPatchTileDesc desc;
						getTileDesc(sint(j), p * 256 + v * 16 + u, desc, objects, &terrain);
						const int shown = (instances[j].Symmetry ? side - 1 - u : u) + v * side;
						const CPatchTileCell &cell = fresh[size_t(p)].Tiles[size_t(shown)];
						EXPECT_EQ(describe(cellOf(desc)), describe(cell))
						    << "instance " << j << " patch " << p << " tile " << u << "," << v;
					}
				}
			}
		}
	}
}

TEST_F(PaintTileDescriptors, AWriteKeepsTheDisplacementUnlessToldAndListsWhatItReplaced)
{
	makeInstances({{1, true}}, 1);
	std::mt19937 random(3);
	CPatchTileDesc first = randomDesc(random);
	first.setDisplaceIndex(9);
	setTile(0, 257, first, objects, &terrain, nullptr, nullptr, false, true);
	CPatchTileDesc second = randomDesc(random);
	second.setDisplaceIndex(4);
	TPaintRollbackList rollback;
	setTile(0, 257, second, objects, &terrain, nullptr, &rollback, false, false);
	CPatchTileDesc back;
	getTileDesc(0, 257, back, objects, &terrain);
	EXPECT_EQ(back.getDisplaceIndex(), 9);
	second.setDisplaceIndex(9);
	EXPECT_TRUE(sameDesc(back, second));
	ASSERT_EQ(rollback.size(), 1u);
	EXPECT_TRUE(sameDesc(rollback[0].desc, first));
	EXPECT_EQ(rollback[0].objectIndex, 0);
	EXPECT_EQ(rollback[0].tileIndex, 257);
}

/// An object that is neither turned nor mirrored is read as it is stored, even with no states built; a turned one
/// whose states do not hold the tile reads it as not crossed.
TEST_F(PaintTileDescriptors, TilesTheStatesDoNotHoldReadAsUnset)
{
	makeInstances({{0, false}, {0, true}}, 1);
	CPatchTileDesc stored;
	stored.LayerCount = 1;
	stored.Layers[0] = {uint16(Layout::transition(0, 5)), 1};
	object->tpatch->setTileDescAt(16, stored);
	for (PaintedObject &o : objects)
		o.symmetrisation = CZoneSymmetrisation();

	CPatchTileDesc read;
	getTileDesc(0, 16, read, objects, &terrain);
	EXPECT_TRUE(sameDesc(read, stored));
	EXPECT_EQ(getTileState(0, 16, objects), 0);

	uint16 tile = stored.Layers[0].Tile;
	uint8 orient = stored.Layers[0].Rotate;
	ASSERT_TRUE(terrain.getTileBank().getSymmetricalRotatedTile(tile, orient, true, 0, false));
	getTileDesc(1, 16, read, objects, &terrain);
	EXPECT_EQ(read.Layers[0].Tile, tile);
	EXPECT_EQ(read.Layers[0].Rotate, orient);
	EXPECT_EQ(getTileState(1, 16, objects), 0);
	// Without a landscape nothing is read: the caller's descriptor stays.
	CPatchTileDesc untouched;
	getTileDesc(1, 16, untouched, objects, nullptr);
	EXPECT_EQ(untouched.LayerCount, 0);
}

TEST_F(PaintTileDescriptors, TheTileStateIsLayerZerosStateOfATurnedOrMirroredObject)
{
	makeInstances({{0, false}, {0, true}, {2, false}}, 1);
	// The states are read, not recomputed: set them by hand where the run built them.
	ASSERT_FALSE(objects[0].symmetrisation.holdsTile(0, 0));
	for (PaintedObject &o : objects)
		for (uint p = 0; p < 2 && o.symmetrisation.holdsTile(p, 3); ++p)
			for (uint t = 0; t < 4; ++t)
				o.symmetrisation.writeTileState(
				    p, t, 0, t == 2 ? CZoneSymmetrisation::StateCrossed : CZoneSymmetrisation::StateStraight);
	const struct
	{
		sint Object, Tile, State;
	} cases[] = {
	    {0, 16, 0},
	    {0, 0, 0},
	    // Tile (0, 1) is slot 2 of its patch.
	    {1, 16, 2},
	    {1, 256 + 16, 2},
	    {1, 1, 1},
	    {2, 16, 2},
	    {2, 0, 1},
	    // Beyond the record's patches.
	    {1, 2 * 256, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(getTileState(c.Object, c.Tile, objects), c.State) << c.Object << " " << c.Tile;
}

/// The preview: a stroke written through an unmirrored instance shows in the live zone of every instance the cells
/// of a fresh zone of it, and skips an instance whose zone is not in the view.
TEST_F(PaintTileDescriptors, TheLiveZonesOfEveryInstanceShowWhatAFreshZoneHolds)
{
	const std::vector<CInstance> instances = {{3, false}, {0, false}, {1, false}, {0, true}, {2, true}};
	makeInstances(instances, 1);
	CTerrain view;
	view.initRenderState();
	view.enableNoise(false);
	view.getTileBank() = makeExampleTileBank();
	const size_t missing = 2;
	for (size_t j = 0; j < objects.size(); ++j)
	{
		if (j == missing)
			continue;
		CTerrainZone zone;
		freshZone(j, zone);
		ASSERT_TRUE(view.insertZone(zone)) << j;
	}
	ModifiedPatchSet changes(&view);
	std::mt19937 random(21);
	for (int n = 0; n < 30; ++n)
	{
		const sint tile = sint(random() % 2) * 256 + sint(random() % 2) * 16 + sint(random() % 2);
		setTile(0, tile, randomDesc(random), objects, &view, &changes, nullptr, false, true);
	}
	for (size_t j = 0; j < objects.size(); ++j)
	{
		const std::vector<CPatchDesc> fresh = freshZone(j);
		for (sint32 p = 0; p < 2; ++p)
		{
			const auto entry = changes.patches().find({uint16(j), p});
			if (j == missing)
			{
				EXPECT_EQ(entry, changes.patches().end());
				continue;
			}
			ASSERT_NE(entry, changes.patches().end()) << j << " " << p;
			ASSERT_EQ(entry->second.Tiles.size(), 4u);
			for (size_t i = 0; i < 4; ++i)
			{
				// The zone's own bits beyond the tiles stay as the zone has them.
				CPatchTileCell cell = entry->second.Tiles[i];
				cell.setVegetState(fresh[size_t(p)].Tiles[i].getVegetState());
				EXPECT_EQ(describe(cell), describe(fresh[size_t(p)].Tiles[i]))
				    << "instance " << j << " patch " << p << " cell " << i;
				EXPECT_EQ(cell.Flags, fresh[size_t(p)].Tiles[i].Flags);
			}
		}
	}
	view.removeAllZones();
}

/// However many instances show a tile, its write makes one undo record, for the writer, in the painting frame.
TEST_F(PaintTileDescriptors, AWriteMakesOneUndoRecordForTheWriter)
{
	makeInstances({{0, false}, {1, true}, {2, false}}, 1);
	std::mt19937 random(17);
	const CPatchTileDesc before = randomDesc(random);
	setTile(2, 17, before, objects, &terrain, nullptr, nullptr, false, true);
	PaintUndoStack stack;
	const CPatchTileDesc after = randomDesc(random);
	setTile(2, 17, after, objects, &terrain, nullptr, nullptr, true, true);
	ASSERT_EQ(stack.Pending.size(), 1u);
	const PaintChangeRecord &record = stack.Pending[0];
	EXPECT_EQ(record.Kind, PaintChangeRecord::TileChange);
	EXPECT_EQ(record.Object, 2);
	EXPECT_EQ(record.Element, 17);
	EXPECT_TRUE(sameDesc(record.OldTile, before));
	EXPECT_TRUE(sameDesc(record.NewTile, after));
	// Writing the old descriptor back through the writer, displacement included as undo does, restores every
	// instance.
	CPatchTileDesc shownBefore[3];
	setTile(2, 17, before, objects, &terrain, nullptr, nullptr, false, true);
	for (sint j = 0; j < 3; ++j)
		getTileDesc(j, 17, shownBefore[j], objects, &terrain);
	setTile(2, 17, after, objects, &terrain, nullptr, nullptr, false, true);
	setTile(2, 17, record.OldTile, objects, &terrain, nullptr, nullptr, false, true);
	for (sint j = 0; j < 3; ++j)
	{
		CPatchTileDesc read;
		getTileDesc(j, 17, read, objects, &terrain);
		EXPECT_TRUE(sameDesc(read, shownBefore[j])) << j;
	}
	setTile(2, 17, after, objects, &terrain, nullptr, nullptr, false, true);
	EXPECT_EQ(stack.Pending.size(), 1u);
}

/// Locks count only while borders are locked; a quarter of a large tile is locked with any member of its group.
TEST_F(PaintTileDescriptors, LockedBordersLockTilesAndLargeTileGroups)
{
	makeInstances({{0, false}}, 3);
	std::vector<TPaintTileTable> tables(1);
	initPaintTiles(tables[0], *object->tpatch, 0);
	flagPaintTiles(tables[0], false, {false});
	CPatchTileDesc quarter;
	quarter.LayerCount = 1;
	quarter.Layers[0] = {uint16(Layout::tile256(0, 0)), 0};
	quarter.setCase(3);
	// Tile (1, 1) is inside its patch, and a quarter of the group whose corner (0, 0) lies on the border.
	object->tpatch->setTileDescAt(1 * 16 + 1, quarter);
	const EPM_PaintTile &inner = tables[0][1 * 16 + 1];
	const EPM_PaintTile &corner = tables[0][0];
	// Tile (2, 1) is an ordinary tile inside too, leading a group whose members are (2..3, 0..1), two on the border.
	const EPM_PaintTile &plain = tables[0][1 * 16 + 2];
	ASSERT_EQ(inner.lockedEdges, 0);
	ASSERT_EQ(plain.lockedEdges, 0);
	ASSERT_EQ(corner.lockedEdges, (1 << 0) | (1 << 3));
	const bool saved = lockBorders;
	for (const bool locked : {false, true})
	{
		lockBorders = locked;
		EXPECT_EQ(isEdgeLocked(corner, 1 << 0), locked);
		EXPECT_FALSE(isEdgeLocked(corner, 1 << 1));
		EXPECT_EQ(isTileLocked(corner, objects), locked);
		EXPECT_EQ(isTileLocked(inner, objects), locked);
		EXPECT_FALSE(isTileLocked(plain, objects));
		EXPECT_EQ(isGroupLocked(plain), locked);
		EXPECT_EQ(isGroupLocked(inner), locked);
	}
	// A group away from every border is not locked, nor its quarters.
	lockBorders = true;
	object->tpatch->setTileDescAt(3 * 16 + 3, quarter);
	EXPECT_FALSE(isGroupLocked(tables[0][2 * 16 + 2]));
	EXPECT_FALSE(isTileLocked(tables[0][3 * 16 + 3], objects));
	lockBorders = saved;
}

} // namespace
} // namespace KVTEST
