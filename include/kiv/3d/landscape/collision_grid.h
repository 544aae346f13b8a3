/// A 32 x 32 grid of 2 x 2-unit cells listing which tile of which cached patch block lies over each cell, so that a
/// visual collision entity finds the landscape tiles under a point with one lookup. The grid wraps every 64 units.
/// Its cell nodes come from the owning collision manager's pool and go back there.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CVisualCollisionManager;
class CPatchVertexBlock;

#define KV_COLGRID_SIZE 32

/// One entry of a cell: a tile of a block of the entity's cache.
struct CTileDescNode
{
	/// Index of the block in the entity's cached blocks.
	uint16 QuadBlockId = 0;
	/// Tile of that block: s offset in bits 0-1, t offset above.
	uint16 QuadId = 0;
	CTileDescNode *Next = nullptr;
};

class CTerrainCollisionGrid
{
public:
	explicit CTerrainCollisionGrid(CVisualCollisionManager *owner) : _Owner(owner) {}
	~CTerrainCollisionGrid();
	CTerrainCollisionGrid(const CTerrainCollisionGrid &) = delete;
	CTerrainCollisionGrid &operator=(const CTerrainCollisionGrid &) = delete;

	/// Gives every node back to the owner.
	void emptyCells();
	/// Lists every tile of quadBlocks in the cells it covers; delta is added to positions before they are mapped.
	void fillFromBlocks(const std::vector<CPatchVertexBlock *> &quadBlocks, const CVector &delta);
	/// The first node of the cell under pos, null when empty.
	[[nodiscard]] CTileDescNode *cellAt(const CVector &pos) const;

private:
	/// One node over the cells that cover (x0..x1, y0..y1), in offset whole units.
	void addNode(uint16 blockIndex, uint16 tileIndex, sint32 x0, sint32 x1, sint32 y0, sint32 y1);

	CVisualCollisionManager *_Owner = nullptr;
	bool _IsEmpty = true;
	CTileDescNode *_Cells[KV_COLGRID_SIZE * KV_COLGRID_SIZE] = {};
	uint32 _CellShift = 5;
	CVector _Offset;
};

} // namespace KV3D
