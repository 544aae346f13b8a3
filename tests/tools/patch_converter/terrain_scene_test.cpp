/*
 * Saves a scene with one terrain node through the script host, loads it again and checks that the
 * patch data came back. Values are set straight on the node's record, then read from the object
 * found by name after the load. Picked fields are checked singly, the whole record by its saved
 * bytes.
 */
#include "tests/tools/patch_converter/converter_fixture.h"

#include "platform/max/inode.h"
#include "platform/max/ioapi.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

namespace KVTEST
{
namespace
{

using namespace KV3D;

std::vector<uint8> recordBytes(const CTiledPatchMesh &record)
{
	ISave save;
	record.save(&save);
	return save.bytes();
}

class TerrainScene : public ConverterTest
{
};

TEST_F(TerrainScene, ATerrainPatchObjectSurvivesSavingAndLoadingTheScene)
{
	INode *node = makeGridNode("T", 2, 1);
	TPO *object = terrainOf(node);
	ASSERT_NE(object, nullptr);
	CTiledPatchMesh &record = *object->tpatch;
	// Sizes are powers of two: 2 and 1 give 4 by 2 tiles and 5 by 3 colours, so colour 14 is the
	// last.
	record.getUIPatch(1).setTileSize(2, 1);
	CPatchTileDesc &tile = record.getUIPatch(1).getTile(5);
	tile.LayerCount = 1;
	tile.Layers[0] = {37, 3};
	tile.setDisplaceIndex(12);
	record.getUIPatch(1).setColor(14, 0x123456);
	record.getUIPatch(0).setEdgeFlag(2, true);
	record._ViewLayer = 2;
	record._SelLevel = 4;
	// Taken before the load, because loading replaces the scene and the old object and record must
	// not be used afterwards.
	const std::vector<uint8> before = recordBytes(record);

	run("saveMaxFile \"" + at("terrain.max") + "\"\nloadMaxFile \"" + at("terrain.max") + "\"");
	TPO *loaded = terrainOf(host().GetINodeByName("T"));
	ASSERT_NE(loaded, nullptr);
	ASSERT_NE(loaded->tpatch, nullptr);
	EXPECT_EQ(loaded->patch.getNumPatches(), 2);
	EXPECT_EQ(loaded->patch.getNumVerts(), 6);
	CUIPatch &patch = loaded->tpatch->getUIPatch(1);
	EXPECT_EQ(patch.NbTilesUExp, 2);
	EXPECT_EQ(patch.Tiles[5].Layers[0].Tile, 37);
	EXPECT_EQ(patch.Tiles[5].Layers[0].Rotate, 3);
	EXPECT_EQ(patch.Tiles[5].getDisplaceIndex(), 12);
	EXPECT_EQ(patch.Colors[14], 0x123456u);
	EXPECT_TRUE(loaded->tpatch->getUIPatch(0).getEdgeFlag(2));
	EXPECT_EQ(recordBytes(*loaded->tpatch), before);
}

} // namespace
} // namespace KVTEST
