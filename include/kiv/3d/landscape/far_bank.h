/// The far pictures of every tile: a diffuse and an additive picture at three levels (4 x 4, 2 x 2 and 1 x 1 texels
/// per tile; twice that for a 256-pixel tile), `CRGBA` row after row. The far textures read it to draw a patch from
/// afar. A plain container: nothing in the system reads it from a file; whoever has the pictures sets them.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CTerrainFarTile
{
public:
	static constexpr uint NumLevels = 3;

	/// An empty level-0 diffuse picture: the tile draws nothing. An empty level-0 additive one: no additive part.
	std::vector<CRGBA> Diffuse[NumLevels];
	std::vector<CRGBA> Additive[NumLevels];
};

class CTerrainFarBank
{
public:
	/// Stores the pictures of tileId, growing the bank as needed.
	void setTile(uint tileId, const CTerrainFarTile &tile);
	/// Null for a tile the bank has no pictures of.
	[[nodiscard]] const CTerrainFarTile *getTile(uint tileId) const;
	[[nodiscard]] uint getNumTiles() const { return static_cast<uint>(_Tiles.size()); }
	void clear() { _Tiles.clear(); }

private:
	std::vector<CTerrainFarTile> _Tiles;
};

} // namespace KV3D
