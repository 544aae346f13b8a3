/// The vegetation of one tess block (2 x 2 tiles) of a patch: once per refine it compares its distance to the
/// refine centre with the five distance rings and creates or frees the groups of its four tiles. The patch creates
/// it when the block gets its first near tile and deletes it when the block loses its last; the landscape lists it.
/// Its sort blocks and groups belong to the vegetation manager.
#pragma once

#include "kiv/3d/landscape/tess_list.h"
#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;
class CVegetationManager;
class CVegetationClipBlock;
class CVegetationSortBlock;
class CVegetationGroup;

/// The surface points of the 3 x 3 tile corners of one block, computed on first use during one update.
class CTerrainVegetationCache
{
public:
	bool _NeedsCompute = true;
	CTerrainPatch *_PatchOwner = nullptr;
	uint _Ts = 0;
	uint _Tt = 0;
	/// Row by row (t outer, s inner).
	CVector _Points[9];

	void init(CTerrainPatch *patch, uint ts, uint tt);
	void tilePosition(uint ts, uint tt, float u, float v, CVector &pos);
};

class CTerrainVegetationBlock
{
public:
	CTerrainVegetationBlock *Prec = nullptr;
	CTerrainVegetationBlock *Next = nullptr;
	CVector _CenterPos;
	CVegetationClipBlock *_ClipBlock = nullptr;
	CTerrainPatch *_PatchOwner = nullptr;
	uint8 _FirstTileS = 0;
	uint8 _FirstTileT = 0;
	/// The nearest ring whose groups exist; KV3D_VEGETABLE_BLOCK_NUMDIST = none.
	uint8 _ActiveDistance = KV3D_VEGETABLE_BLOCK_NUMDIST;
	/// One per tile, index (tt - _FirstTileT) * 2 + (ts - _FirstTileS).
	CVegetationSortBlock *_TileSortBlocks[4] = {};
	/// [tile][distance ring], null = none.
	CVegetationGroup *_VegetableIG[4][KV3D_VEGETABLE_BLOCK_NUMDIST] = {};

	void init(const CVector &center, CVegetationManager *manager, CVegetationClipBlock *clipBlock, CTerrainPatch *patch,
	          uint ts, uint tt, CTerrainNodeList<CTerrainVegetationBlock> &terrainBlocks);
	void release(CVegetationManager *manager, CTerrainNodeList<CTerrainVegetationBlock> &terrainBlocks);
	void update(const CVector &refineCenter, CVegetationManager *manager);
	void createGroupsForDistance(uint distType, CVegetationManager *manager, CTerrainVegetationCache &cache);
};

} // namespace KV3D
