/// The per-tile records of a terrain patch: the tile cell (up to three layers of bank tiles with their orientations,
/// the quarter of a large tile, the noise sub-index and the vegetable state, in 8 bytes) and the light influence
/// cell (up to two of the zone's point lights with a 4-bit factor each, in 3 bytes). Plain values; a patch keeps one
/// cell per tile and one influence cell per corner of each 2 by 2 tile block.
#pragma once

#include "kiv/misc/types.h"

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

using namespace KVMISC;

/// Where a tile lies against the water surface, as vegetable generation sees it. The vegetable state of a tile is one
/// of these, or 3 when no vegetable grows on it; states are below `VegetInfoLast`.
enum TVegetationWater : uint8
{
	AboveSurface = 0,
	BelowSurface,
	CrossingSurface,
	VegetInfoLast = 4
};

class CPatchTileCell
{
public:
	/// The id of a layer that holds no tile.
	static constexpr uint16 NoTile = 0xFFFF;

	/// Bits 0-5: orientation of layers 0..2; 6-7: quarter of a large tile; 8: part of a large tile; 9-12: noise
	/// sub-index; 13-14: vegetable state; 15: unused, kept as read. A new cell has no bit set.
	uint16 Flags = 0;
	/// Layers are shown from layer 0 upward, up to the first that holds no tile.
	uint16 TilesId[3] = {NoTile, NoTile, NoTile};

	/// Layer i (0..2) gets orientation orient (0..3, quarter turns); the other bits stay.
	void setLayerOrientation(sint i, uint8 orient);
	[[nodiscard]] uint8 getLayerOrientation(sint i) const;
	/// uvOff (0..3) is the quarter of the 256-pixel tile that this tile shows: 0 (0, 0), 1 (0, 1), 2 (1, 1), 3 (1, 0).
	void setLargeTileInfo(bool is256, uint8 uvOff);
	void getLargeTileInfo(bool &is256, uint8 &uvOff) const;
	/// Which of the tile set's 16 displacement maps the noise reads.
	void setNoiseSubIndex(uint8 subNoise);
	[[nodiscard]] uint8 getNoiseSubIndex() const { return static_cast<uint8>((Flags >> 9) & 0xF); }
	void setVegetState(uint8 state);
	[[nodiscard]] uint8 getVegetState() const { return static_cast<uint8>((Flags >> 13) & 0x3); }

	/// "FLAGS" then "TILES_ID": four uint16, no version of its own.
	void serialize(IStream &f);
};

class CLightInfluenceCell
{
public:
	static constexpr uint8 NoLight = 0xFF;

	/// Indices in the zone's point lights; the second is looked at only when the first is set.
	uint8 LightIds[2] = {NoLight, 0};
	/// Bits 0-3: factor of light 0; bits 4-7: factor of light 1.
	uint8 Factors = 0;

	/// The 4-bit factor of light i (0 or 1) scaled to 0..255.
	[[nodiscard]] uint8 lightFactor(uint i) const;
	/// The three bytes in order.
	void serialize(IStream &f);
};

} // namespace KV3D
