/*
 * Checks how a tile cell packs orientations, large-tile data, noise and vegetation state into one
 * 16-bit word, and how tile and light cells are streamed. Each setter must replace its own bits
 * and leave its neighbours alone.
 */
#include "kiv/3d/landscape/patch_tile_cell.h"

#include "tests/3d/landscape/landscape_bytes.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::hex;

TEST(PatchTileCell, PacksEachSettingIntoItsOwnBits)
{
	CPatchTileCell cell;
	EXPECT_EQ(cell.Flags, 0);
	EXPECT_EQ(cell.TilesId[0], CPatchTileCell::NoTile);

	cell.setLayerOrientation(1, 3);
	cell.setLayerOrientation(2, 1);
	EXPECT_EQ(cell.Flags, 0b01'11'00);
	cell.setLayerOrientation(1, 2);
	EXPECT_EQ(cell.getLayerOrientation(1), 2);
	EXPECT_EQ(cell.getLayerOrientation(2), 1);

	// A large tile's quarter 2: bits 6 to 8 hold 6.
	cell.setLargeTileInfo(true, 2);
	// The large flag counts 4 above the two quarter bits: 4 + 2 = 6.
	EXPECT_EQ((cell.Flags >> 6) & 7, 6);
	EXPECT_EQ(cell.Flags & 0x3F, 0b01'10'00);
	bool is256 = false;
	uint8 quarter = 0;
	cell.getLargeTileInfo(is256, quarter);
	EXPECT_TRUE(is256);
	EXPECT_EQ(quarter, 2);

	cell.Flags = 0;
	cell.setVegetState(3);
	cell.setNoiseSubIndex(15);
	// Noise fills bits 9 to 12 and vegetation 13 to 14: 0x1E00 + 0x6000.
	EXPECT_EQ(cell.Flags, 0x7E00);
	cell.setNoiseSubIndex(5);
	EXPECT_EQ(cell.getNoiseSubIndex(), 5);
	EXPECT_EQ(cell.getVegetState(), 3);
	cell.setVegetState(AboveSurface);
	EXPECT_EQ(cell.Flags, 5u << 9);

	// Layers end at 2 and VegetInfoLast is no state, so each call below asserts once.
	KVTEST::expectAssertions(2);
	cell.setLayerOrientation(3, 0);
	cell.setVegetState(VegetInfoLast);
}

TEST(PatchTileCell, StreamsItsFlagsThenItsThreeIds)
{
	CPatchTileCell cell;
	cell.Flags = 0x8123;
	cell.TilesId[1] = 0x0456;
	const auto bytes = KVTEST::written([&](IStream &f) { cell.serialize(f); });
	// Words are little-endian, and unset ids stream as ffff.
	EXPECT_EQ(bytes, hex("2381 ffff 5604 ffff"));
	CPatchTileCell read;
	KVTEST::readFrom(bytes, read);
	EXPECT_EQ(read.Flags, 0x8123);
	EXPECT_EQ(read.TilesId[1], 0x0456);

	CLightInfluenceCell light;
	light.LightIds[0] = 3;
	light.Factors = 0xA5;
	// Multiplying a 4-bit factor by 17 spreads 0 to 15 over 0 to 255.
	EXPECT_EQ(light.lightFactor(0), 5 * 17);
	EXPECT_EQ(light.lightFactor(1), 10 * 17);
	EXPECT_EQ(KVTEST::written([&](IStream &f) { light.serialize(f); }), hex("03 00 a5"));
}
