/*
 * Grows and removes the vegetation of a terrain patch in blocks of 2 x 2 tiles. The patch creates
 * a block together with its clip block; the block's update then turns the distance to the refine
 * centre into a ring, and creates or frees one group per tile and ring. For a new group the block
 * calls back the patch's generateTileVegetation, which scatters the instances and gives them the
 * light, shade and water state of the tile. On release, groups go before their sort blocks, and
 * blocks before the clip blocks.
 */
#include "kiv/3d/vegetation/terrain_vegetation_block.h"

#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

/// Squared distances of the rings: ring k covers 10 k to 10 (k + 1) metres; ring 5 is beyond 50 metres.
constexpr float RingSquaredDistances[KV3D_VEGETABLE_BLOCK_NUMDIST + 1] = {0.f, 100.f, 400.f, 900.f, 1600.f, 2500.f};
constexpr float RingWidth = 10.f;
/// Square metres of one tile.
constexpr float TileArea = 4.f;
/// The vegetable state of a tile on which nothing grows.
constexpr uint8 NoVegetation = 3;
constexpr uint LumelsPerTileSide = 4;

// Numbers the tiles of a block from 0 to 3, row by row: with first tile (4, 8), tile (5, 9) gets 1
// * 2 + 1 = 3. A tile before the first would make the unsigned differences wrap.
uint tileSlot(uint ts, uint tt, uint firstS, uint firstT)
{
	return (tt - firstT) * 2 + (ts - firstS);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// The surface points of a block

void CTerrainVegetationCache::init(CTerrainPatch *patch, uint ts, uint tt)
{
	kvassert(patch);
	_PatchOwner = patch;
	_Ts = ts;
	_Tt = tt;
	// The evaluation waits for the first tilePosition, so a ring that places nothing costs no
	// corner evaluation.
	_NeedsCompute = true;
}

void CTerrainVegetationCache::tilePosition(uint ts, uint tt, float u, float v, CVector &pos)
{
	if (_NeedsCompute && _PatchOwner)
	{
		const float os = float(_PatchOwner->OrderS);
		const float ot = float(_PatchOwner->OrderT);
		// The 2 x 2 tiles share a grid of 3 x 3 corners, so each corner is evaluated once.
		for (uint y = 0; y < 3; ++y)
			for (uint x = 0; x < 3; ++x)
				_Points[y * 3 + x] = _PatchOwner->evalPosition(float(_Ts + x) / os, float(_Tt + y) / ot);
		_NeedsCompute = false;
	}
	kvassertAs(ts == _Ts || ts == _Ts + 1, "ts==_Ts || ts==_Ts+1");
	kvassertAs(tt == _Tt || tt == _Tt + 1, "tt==_Tt || tt==_Tt+1");
	// A tile outside the block reads the nearest of its two.
	const uint index = (tt > _Tt ? 3u : 0u) + (ts > _Ts ? 1u : 0u);
	// The index is the tile's low corner in rows of 3: tile (5, 8) of a block at (4, 8) has index
	// 1 and the corners 1, 2, 4 and 5.
	const CVector &p00 = _Points[index];
	const CVector &p10 = _Points[index + 1];
	const CVector &p01 = _Points[index + 3];
	const CVector &p11 = _Points[index + 4];
	// The weights sum to 1, so u = v = 0.5 gives the mean of the four corners, an approximation of
	// the curved surface.
	pos = p00 * ((1.f - u) * (1.f - v)) + p10 * (u * (1.f - v)) + p01 * ((1.f - u) * v) + p11 * (u * v);
}

// ---------------------------------------------------------------------------------------------------------------------
// A block and its rings

void CTerrainVegetationBlock::init(const CVector &center, CVegetationManager *manager, CVegetationClipBlock *clipBlock,
                                   CTerrainPatch *patch, uint ts, uint tt,
                                   CTerrainNodeList<CTerrainVegetationBlock> &terrainBlocks)
{
	kvassert(patch);
	if (!patch || !manager)
		return;
	_CenterPos = center;
	_ClipBlock = clipBlock;
	_PatchOwner = patch;
	// Tile indices are kept in a byte, so they must stay below 256.
	_FirstTileS = uint8(ts);
	_FirstTileT = uint8(tt);
	const CCubicPatch &surface = patch->unpackToCache();
	const float os = float(patch->OrderS);
	const float ot = float(patch->OrderT);
	for (uint t = tt; t < tt + 2; ++t)
		for (uint s = ts; s < ts + 2; ++s)
		{
			const CVector tileCenter = surface.eval((float(s) + 0.5f) / os, (float(t) + 0.5f) / ot);
			_TileSortBlocks[tileSlot(s, t, ts, tt)] = manager->newSortBlock(clipBlock, tileCenter, 1.f);
		}
	// The early return above leaves the block out of this list, a case that release checks for.
	terrainBlocks.insertFront(this);
}

void CTerrainVegetationBlock::release(CVegetationManager *manager,
                                      CTerrainNodeList<CTerrainVegetationBlock> &terrainBlocks)
{
	for (uint tile = 0; tile < 4; ++tile)
	{
		for (CVegetationGroup *&group : _VegetableIG[tile])
		{
			// Groups were created in their tile's sort block, so they are freed before it.
			manager->freeGroup(group);
			group = nullptr;
		}
		manager->freeSortBlock(_TileSortBlocks[tile]);
		_TileSortBlocks[tile] = nullptr;
	}
	_ActiveDistance = KV3D_VEGETABLE_BLOCK_NUMDIST;
	// With no predecessor and not being the root, the block is not in the list and there is
	// nothing to remove.
	if (Prec || terrainBlocks.Root == this)
		terrainBlocks.remove(this);
}

// Rings from _ActiveDistance upward are the ones in place, so the vegetation of ring k stands
// while the block is within 10 (k + 1) metres. Starting from ring 5, a squared distance of 500
// steps down past 2500, 1600 and 900 and stops at ring 2, since 500 is not below 400. Rings 2, 3
// and 4 are then created.
void CTerrainVegetationBlock::update(const CVector &refineCenter, CVegetationManager *manager)
{
	const float d2 = (refineCenter - _CenterPos).sqrnorm();
	uint i = _ActiveDistance;
	while (i > 0 && d2 < RingSquaredDistances[i])
		--i;
	// Both comparisons are strict, so a block exactly on the border of two rings stays in
	// whichever it was in. The bound on i also keeps i + 1 within the table.
	while (i < KV3D_VEGETABLE_BLOCK_NUMDIST && d2 > RingSquaredDistances[i + 1])
		++i;
	const uint previous = _ActiveDistance;
	if (i == previous)
		return;

	if (i > previous)
	{
		for (uint tile = 0; tile < 4; ++tile)
		{
			for (uint k = previous; k < i; ++k)
			{
				manager->freeGroup(_VegetableIG[tile][k]);
				_VegetableIG[tile][k] = nullptr;
			}
			if (_TileSortBlocks[tile])
				_TileSortBlocks[tile]->rebuildOrder(*manager);
		}
	}
	else
	{
		// One cache serves all the new rings, so the corners are evaluated at most once per
		// update.
		CTerrainVegetationCache cache;
		cache.init(_PatchOwner, _FirstTileS, _FirstTileT);
		for (uint k = i; k < previous; ++k)
			createGroupsForDistance(k, manager, cache);
		for (CVegetationSortBlock *sortBlock : _TileSortBlocks)
			if (sortBlock)
				sortBlock->rebuildOrder(*manager);
	}
	_ActiveDistance = uint8(i);
}

void CTerrainVegetationBlock::createGroupsForDistance(uint distType, CVegetationManager *manager,
                                                      CTerrainVegetationCache &cache)
{
	const uint i = distType;
	kvassertAs(_VegetableIG[0][i] == NULL, "_VegetableIG[0][i]==NULL");
	kvassertAs(_VegetableIG[1][i] == NULL, "_VegetableIG[1][i]==NULL");
	kvassertAs(_VegetableIG[2][i] == NULL, "_VegetableIG[2][i]==NULL");
	kvassertAs(_VegetableIG[3][i] == NULL, "_VegetableIG[3][i]==NULL");
	for (uint tt = _FirstTileT; tt < uint(_FirstTileT) + 2; ++tt)
		for (uint ts = _FirstTileS; ts < uint(_FirstTileS) + 2; ++ts)
		{
			const uint tile = tileSlot(ts, tt, _FirstTileS, _FirstTileT);
			// A slot in use keeps its group: a second one would be lost.
			if (_VegetableIG[tile][distType] || !_TileSortBlocks[tile])
				continue;
			CVegetationGroup *group = manager->newGroup(_TileSortBlocks[tile]);
			_VegetableIG[tile][distType] = group;
			_PatchOwner->generateTileVegetation(group, distType, ts, tt, cache);
			// An empty group is given back at once, which leaves the slot null.
			if (group->isEmpty())
			{
				manager->freeGroup(group);
				_VegetableIG[tile][distType] = nullptr;
			}
		}
}

// ---------------------------------------------------------------------------------------------------------------------
// The patch's side

void CTerrainPatch::createVegetationBlock(uint numTb, uint ts, uint tt)
{
	CTerrain *land = getLandscape();
	if (!land || !land->getVegetationManager() || numTb >= TessBlocks.size() || TessBlocks[numTb].VegetationBlock)
		return;
	CVegetationManager *manager = land->getVegetationManager();

	// Clip blocks per row, rounded up: 16 tiles give (8 + 1) >> 1 = 4. Tile (5, 9) then falls in
	// clip block 2 * 4 + 1 = 9.
	const uint clipRow = (uint(OrderS) / 2 + 1) >> 1;
	const size_t clipIndex = size_t(tt / 4) * clipRow + ts / 4;
	if (clipIndex >= VegetationBlocks.size())
		VegetationBlocks.resize(size_t(((uint(OrderT) / 2 + 1) >> 1)) * clipRow, nullptr);
	// The resize made room for the whole patch, so an index that is still too large belongs to a
	// tile outside it.
	if (clipIndex >= VegetationBlocks.size())
		return;
	// The clip block of the 4 x 4 tiles comes with the first of its vegetation blocks.
	if (!VegetationBlocks[clipIndex])
		VegetationBlocks[clipIndex] = manager->newClipBlock();

	auto *block = new CTerrainVegetationBlock;
	// The odd index is the corner shared by the block's four tiles: ts of 4 or 5 both give 5. The
	// masks below map both to 4, the first tile.
	const CVector center = unpackToCache().eval(float(ts | 1) / float(OrderS), float(tt | 1) / float(OrderT));
	block->init(center, manager, VegetationBlocks[clipIndex], this, ts & ~1u, tt & ~1u, land->getVegetationBlocks());
	TessBlocks[numTb].VegetationBlock = block;
}

void CTerrainPatch::releaseVegetationBlock(uint numTb)
{
	if (numTb >= TessBlocks.size() || !TessBlocks[numTb].VegetationBlock)
		return;
	CTerrainVegetationBlock *block = TessBlocks[numTb].VegetationBlock;
	// The block gives back its groups and leaves the terrain's list before it is deleted.
	if (CTerrain *land = getLandscape(); land && land->getVegetationManager())
		block->release(land->getVegetationManager(), land->getVegetationBlocks());
	delete block;
	TessBlocks[numTb].VegetationBlock = nullptr;
}

void CTerrainPatch::releaseAllVegetationBlocks()
{
	// Sort blocks are created in the clip blocks, so the vegetation blocks that hold them go
	// first.
	for (uint numTb = 0; numTb < TessBlocks.size(); ++numTb)
		releaseVegetationBlock(numTb);
	CTerrain *land = getLandscape();
	CVegetationManager *manager = land ? land->getVegetationManager() : nullptr;
	for (CVegetationClipBlock *&clipBlock : VegetationBlocks)
	{
		if (manager)
			manager->freeClipBlock(clipBlock);
		// The array keeps its size; a null entry makes createVegetationBlock ask for a new clip
		// block.
		clipBlock = nullptr;
	}
}

// Fills a group with the instances of one tile and ring. An early return adds no instance, and
// createGroupsForDistance then frees the empty group.
void CTerrainPatch::generateTileVegetation(CVegetationGroup *group, uint distType, uint ts, uint tt,
                                           CTerrainVegetationCache &cache)
{
	CTerrain *land = getLandscape();
	if (!group || !land || ts >= OrderS || tt >= OrderT || size_t(ts) + size_t(tt) * OrderS >= Tiles.size())
		return;
	const CPatchTileCell &cell = Tiles[ts + tt * OrderS];
	const uint8 vegetState = cell.getVegetState();
	if (vegetState == NoVegetation)
		return;
	// With NoVegetation ruled out, the remaining states are used directly as water values.
	const auto water = TVegetationWater(vegetState);

	const CTileVegetationDesc &desc = land->tileVegetableDescription(cell.TilesId[0]);
	const std::vector<CVegetationSpecies> &species = desc.speciesForDistance(distType);
	// The seed depends on the tile description and the ring, so a ring that is freed and grown
	// again gets the same one.
	const uint32 seed = desc.seedForDistance(distType);
	if (species.empty())
		return;

	const float os = float(OrderS);
	const float ot = float(OrderT);
	const float s = (float(ts) + 0.5f) / os;
	const float t = (float(tt) + 0.5f) / ot;
	const CCubicPatch &surface = unpackToCache();
	const CVector pos = surface.eval(s, t);
	const CVector normal = surface.evalNormal(s, t);
	// The order is low and high side along s, then low and high side along t.
	const CVector edgeMiddles[4] = {surface.eval(float(ts) / os, t), surface.eval(float(ts + 1) / os, t),
	                                surface.eval(s, float(tt) / ot), surface.eval(s, float(tt + 1) / ot)};

	CMatrix frame;
	frame.setRotationAxes(CVector::I, CVector::J, normal);
	// Z comes first in both orders, followed by the axis the normal leans on less: a normal of
	// (0.1, 0.8, 0.6) gives ZXY. An axis nearly parallel to the normal would be a poor base for
	// the frame.
	frame.orthonormalize(std::fabs(normal.x) < std::fabs(normal.y) ? CMatrix::ZXY : CMatrix::ZYX);

	const CRGBAFloat ambientModulate(1.f, 1.f, 1.f, 1.f);
	uint8 shades[LumelsPerTileSide * LumelsPerTileSide];
	decodeTileShades(ts, tt, shades, LumelsPerTileSide);
	CRGBAFloat diffuseModulate[LumelsPerTileSide * LumelsPerTileSide];
	// Shades are doubled before scaling: 64 gives 128 / 255, about 0.5, while 200 gives 400 and is
	// capped at 255.
	for (uint i = 0; i < LumelsPerTileSide * LumelsPerTileSide; ++i)
	{
		// A shade of 128 or more gives full diffuse.
		const float f = float(std::min<uint>(2u * shades[i], 255u)) / 255.f;
		diffuseModulate[i] = CRGBAFloat(f, f, f, 1.f);
	}

	// The two strongest static point lights at the tile centre.
	static std::vector<CLightInfluenceEntry> lights;
	// The list is static to keep its memory between tiles, so it still holds the lights of the
	// last one. For the same reason the method must not run on two threads at once.
	lights.clear();
	collectLightInfluences(CUV(s, t), lights);
	for (CLightInfluenceEntry &entry : lights)
		entry.Influence *= entry.Light ? entry.Light->computeAttenuation(pos) : 0.f;
	// Few lights: an insertion sort keeps the first of equal ones first and allocates nothing.
	for (size_t i = 1; i < lights.size(); ++i)
		for (size_t j = i; j > 0 && lights[j - 1].Influence < lights[j].Influence; --j)
			std::swap(lights[j - 1], lights[j]);
	CVegetationPointLights &pointLights = group->PointLights;
	pointLights.LightCount = uint32(std::min<size_t>(lights.size(), 2));
	for (uint i = 0; i < pointLights.LightCount; ++i)
	{
		pointLights.Lights[i] = lights[i].Light;
		// Weights are whole numbers with 256 as full weight: an influence of 0.5 gives 128.
		pointLights.LightWeights[i] = uint32(std::clamp(lights[i].Influence * 256.f, 0.f, 256.f));
		CVector direction = pos - lights[i].Light->getPosition();
		const float length = direction.norm();
		// A light exactly at the tile centre keeps a zero direction, where a division would give
		// NaN.
		if (length != 0.f)
			direction /= length;
		pointLights.LightDirections[i] = direction;
	}
	pointLights.computeColors();

	// One texel of the dynamic lightmap for the whole tile.
	CVegetationDlmUV dlmUV;
	kvassert(_DLMContext);
	if (_DLMContext)
	{
		// Adding 0.5 before the floor rounds to the nearest: 0.625 * 255 = 159.375 gives 159. The
		// clamp below then holds the texel within the limits of the context.
		const sint32 u = fastFloor((s * _DLMContext->UVScaleU + _DLMContext->UVBiasU) * 255.f + 0.5f);
		const sint32 v = fastFloor((t * _DLMContext->UVScaleV + _DLMContext->UVBiasV) * 255.f + 0.5f);
		dlmUV.U = uint8(std::clamp<sint32>(u, _DLMContext->ByteUMin, _DLMContext->ByteUMax));
		dlmUV.V = uint8(std::clamp<sint32>(v, _DLMContext->ByteVMin, _DLMContext->ByteVMax));
	}

	static std::vector<std::vector<CUV>> instanceLists;
	// The outer list only grows and may have more entries than this tile has species, so the loops
	// below run to species.size().
	if (instanceLists.size() < species.size())
		instanceLists.resize(species.size());
	for (size_t i = 0; i < species.size(); ++i)
		species[i].scatterGroupBilinear(pos, edgeMiddles, normal, TileArea, seed + uint32(i), instanceLists[i]);

	// Instances are counted first so that the group's arrays are allocated in one go. The counts
	// must match the instances created below, which is why both loops read the same lists.
	CVegetationGroupReserve reserve;
	for (size_t i = 0; i < species.size(); ++i)
		species[i].countInstances(reserve, water, uint(instanceLists[i].size()));
	land->getVegetationManager()->allocateGroupArrays(group, reserve);

	// Ring 0 gets 10 metres and ring 4 gets 50, the distance beyond which update frees that ring.
	const float blendDistance = float(distType + 1) * RingWidth;
	for (size_t i = 0; i < species.size(); ++i)
		for (const CUV &uv : instanceLists[i])
		{
			CVector at;
			cache.tilePosition(ts, tt, uv.U, uv.V, at);
			frame.setTranslation(at);
			// A coordinate of 1 would give lumel 4, hence the clamp. With U 0.6 and V 0.9, x is 2
			// and y is 3, which reads entry 3 * 4 + 2 = 14.
			const sint32 x = std::clamp(fastFloor(uv.U * float(LumelsPerTileSide)), 0, sint32(LumelsPerTileSide) - 1);
			const sint32 y = std::clamp(fastFloor(uv.V * float(LumelsPerTileSide)), 0, sint32(LumelsPerTileSide) - 1);
			species[i].createInstance(group, frame, ambientModulate, diffuseModulate[y * LumelsPerTileSide + x],
			                          blendDistance, water, dlmUV);
		}
}

} // namespace KV3D
