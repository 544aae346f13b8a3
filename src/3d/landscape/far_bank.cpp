// The far pictures of the tiles, as a plain container.
#include "kiv/3d/landscape/far_bank.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

void CTerrainFarBank::setTile(uint tileId, const CTerrainFarTile &tile)
{
	// Tile ids run over 16 bits.
	kvassert(tileId < 0x10000);
	if (tileId >= 0x10000)
		return;
	if (tileId >= _Tiles.size())
		_Tiles.resize(size_t(tileId) + 1);
	_Tiles[tileId] = tile;
}

const CTerrainFarTile *CTerrainFarBank::getTile(uint tileId) const
{
	return tileId < _Tiles.size() ? &_Tiles[tileId] : nullptr;
}

} // namespace KV3D
