// The near tile lightmaps of a patch: one 10 x 10 lightmap per tess block, its 8 x 8 lumels framed by one lumel
// from the neighbouring tiles, or from the patch across a bound edge, so that bilinear filtering is continuous
// across tiles and patches. The landscape keeps them in its near pages.
#include "kiv/3d/landscape/patch_uv_locator.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/texture_near.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/misc/debug.h"

#include <cmath>

namespace KV3D
{

namespace
{

constexpr uint LightmapSide = KV_TILE_LIGHTMAP_SIZE;
constexpr uint LightmapTexels = LightmapSide * LightmapSide;

/// A border strip of the lightmap: where its 8 texels start and how far apart they are.
struct CStrip
{
	uint Start;
	uint Stride;
};

/// The strips of edges 0..3 (column 0, row 9, column 9, row 0) and the inner lines they copy without neighbour.
constexpr CStrip BorderStrips[4] = {
    {LightmapSide, LightmapSide}, {9 * LightmapSide + 1, 1}, {LightmapSide + 9, LightmapSide}, {1, 1}};
constexpr CStrip InnerStrips[4] = {{LightmapSide + 1, LightmapSide},
                                   {8 * LightmapSide + 1, 1},
                                   {LightmapSide + 8, LightmapSide},
                                   {LightmapSide + 1, 1}};
/// The two tiles beyond each edge of the block, relative to its top-left tile, and the edge of theirs it faces.
constexpr sint StripTiles[4][2][2] = {{{-1, 0}, {-1, 1}}, {{0, 2}, {1, 2}}, {{2, 0}, {2, 1}}, {{0, -1}, {1, -1}}};
constexpr uint StripTileEdge[4] = {2, 3, 0, 1};

/// Corner i: its texel, the diagonal inner texel, and the tile beyond it relative to the block's top-left tile.
constexpr uint CornerTexel[4] = {0, 9 * LightmapSide, 9 * LightmapSide + 9, 9};
constexpr uint CornerInner[4] = {LightmapSide + 1, 8 * LightmapSide + 1, 8 * LightmapSide + 8, LightmapSide + 8};
constexpr sint CornerTile[4][2] = {{-1, -1}, {-1, 2}, {2, 2}, {2, -1}};

/// Locates a point of this patch's tile space across a bound edge. False when the edge is unbound.
bool locateAcross(const CTerrainPatch &patch, uint edge, const CUV &st, const CTerrainPatch *&neighbour, CUV &stOut,
                  uint *neighbourEdge = nullptr, bool *sameEdgeOrder = nullptr)
{
	CEdgeBindInfo bind;
	patch.getEdgeBindInfo(edge, bind);
	if (!bind.Zone || bind.NPatchs == 0)
		return false;
	CTerrainUVLocator locator;
	locator.build(&patch, edge, bind);
	const uint index = locator.selectPatch(st);
	locator.locateUV(st, index, neighbour, stOut);
	if (neighbourEdge)
		*neighbourEdge = uint(bind.Edge[std::min<uint>(index, uint(bind.NPatchs) - 1)]) & 3;
	if (sameEdgeOrder)
		*sameEdgeOrder = locator.sameEdgeOrder();
	return neighbour != nullptr;
}

bool edgeSmoothed(const CTerrainPatch &patch, uint edge)
{
	return (patch.Flags >> (CTerrainPatch::SmoothEdgeShift + edge)) & 1;
}

void copyStrip(CRGBA *dest, const CStrip &to, const CStrip &from)
{
	for (uint i = 0; i < 8; ++i)
		dest[to.Start + i * to.Stride] = dest[from.Start + i * from.Stride];
}

} // namespace

CTerrainRenderPass *CTerrainPatch::acquireBlockLightmap(uint ts, uint tt)
{
	kvassertAs(TessBlocks.size() != 0, "TessBlocks.size()!=0");
	const uint numTb = tessBlockOfTile(ts, tt);
	CTerrain *land = getLandscape();
	if (numTb >= TessBlocks.size() || !land)
		return nullptr;
	CTessBlock &block = TessBlocks[numTb];
	if (block.LightMapRefCount == 0)
	{
		CRGBA lightmap[LightmapTexels];
		buildBlockLightmap(ts & ~1u, tt & ~1u, lightmap);
		block.LightmapSlot = land->acquireTileLightmap(lightmap, block.LightmapHolder);
	}
	++block.LightMapRefCount;
	return block.LightmapHolder;
}

void CTerrainPatch::releaseBlockLightmap(uint ts, uint tt)
{
	kvassertAs(TessBlocks.size() != 0, "TessBlocks.size()!=0");
	const uint numTb = tessBlockOfTile(ts, tt);
	CTerrain *land = getLandscape();
	if (numTb >= TessBlocks.size() || !land)
		return;
	CTessBlock &tessBlock = TessBlocks[numTb];
	kvassertAs(tessBlock.LightMapRefCount > 0, "tessBlock.LightMapRefCount>0");
	if (tessBlock.LightMapRefCount <= 0)
		return;
	if (--tessBlock.LightMapRefCount == 0)
	{
		land->releaseTileLightmap(tessBlock.LightmapSlot);
		tessBlock.LightmapHolder = nullptr;
	}
}

uint CTerrainPatch::refreshBlockLightmap(uint numTb)
{
	kvassertAs(numTb < TessBlocks.size(), "numTb<TessBlocks.size()");
	CTerrain *land = getLandscape();
	if (numTb >= TessBlocks.size() || !land)
		return 0;
	CTessBlock &block = TessBlocks[numTb];
	if (block.LightMapRefCount == 0)
		return 0;
	const uint blocksPerRow = std::max(1u, uint(OrderS) / 2);
	CRGBA lightmap[LightmapTexels];
	buildBlockLightmap(2 * (numTb % blocksPerRow), 2 * (numTb / blocksPerRow), lightmap);
	land->refillTileLightmap(block.LightmapSlot, lightmap);
	return LightmapTexels;
}

void CTerrainPatch::finalLumelColorAt(const CUV &st, CRGBA &dest, bool followBind) const
{
	const sint x = sint(std::floor(4.f * st.U));
	const sint y = sint(std::floor(4.f * st.V));
	const sint width = 4 * sint(OrderS), height = 4 * sint(OrderT);
	if (x >= 0 && x < width && y >= 0 && y < height)
	{
		finalLumelColor(uint(x) / 4, uint(y) / 4, uint(x) % 4, uint(y) % 4, dest);
		return;
	}
	if (!followBind)
		return;
	const uint edge = x < 0 ? 0 : y >= height ? 1 : x >= width ? 2 : 3;
	const CTerrainPatch *neighbour = nullptr;
	CUV stNeighbour;
	if (locateAcross(*this, edge, st, neighbour, stNeighbour))
		neighbour->finalLumelColorAt(stNeighbour, dest, false);
}

void CTerrainPatch::buildBlockLightmap(uint ts, uint tt, CRGBA *dest) const
{
	const uint orderS = OrderS, orderT = OrderT;
	// A side of one tile has no second tile: it repeats the first.
	const uint ts1 = ts + 1 < orderS ? ts + 1 : ts, tt1 = tt + 1 < orderT ? tt + 1 : tt;
	finalTileColors(ts, tt, dest + LightmapSide + 1, LightmapSide);
	finalTileColors(ts1, tt, dest + LightmapSide + 5, LightmapSide);
	finalTileColors(ts, tt1, dest + 5 * LightmapSide + 1, LightmapSide);
	finalTileColors(ts1, tt1, dest + 5 * LightmapSide + 5, LightmapSide);

	const bool onBorder[4] = {ts == 0, tt + 2 >= orderT, ts + 2 >= orderS, tt == 0};

	for (uint h = 0; h < 4; ++h)
	{
		const CStrip &strip = BorderStrips[h];
		if (!onBorder[h])
		{
			for (uint k = 0; k < 2; ++k)
				finalTileEdgeColors(uint(sint(ts) + StripTiles[h][k][0]), uint(sint(tt) + StripTiles[h][k][1]),
				                    StripTileEdge[h], dest + strip.Start + 4 * k * strip.Stride, strip.Stride, false);
			continue;
		}
		// The inner line is the default; a neighbour of the same tile density replaces it.
		copyStrip(dest, strip, InnerStrips[h]);
		if (!edgeSmoothed(*this, h))
			continue;
		for (uint k = 0; k < 2; ++k)
		{
			const CUV centre(float(sint(ts) + StripTiles[h][k][0]) + 0.5f,
			                 float(sint(tt) + StripTiles[h][k][1]) + 0.5f);
			const CTerrainPatch *neighbour = nullptr;
			CUV located;
			uint neighbourEdge = 0;
			bool sameOrder = false;
			if (!locateAcross(*this, h, centre, neighbour, located, &neighbourEdge, &sameOrder) || !sameOrder)
				break;
			const sint ns = sint(std::floor(located.U)), nt = sint(std::floor(located.V));
			if (ns < 0 || nt < 0 || ns >= sint(neighbour->OrderS) || nt >= sint(neighbour->OrderT))
				continue;
			neighbour->finalTileEdgeColors(uint(ns), uint(nt), neighbourEdge, dest + strip.Start + 4 * k * strip.Stride,
			                               strip.Stride, h / 2 == neighbourEdge / 2);
		}
	}

	for (uint i = 0; i < 4; ++i)
	{
		const uint edgeA = (i + 3) % 4, edgeB = i;
		const sint du = CornerTile[i][0], dv = CornerTile[i][1];
		CRGBA &corner = dest[CornerTexel[i]];
		if (!onBorder[edgeA] && !onBorder[edgeB])
		{
			finalLumelColor(uint(sint(ts) + du), uint(sint(tt) + dv), du < 0 ? 3 : 0, dv < 0 ? 3 : 0, corner);
			continue;
		}
		corner = dest[CornerInner[i]];
		// The centre of the lumel beyond the block's corner.
		const CUV p(du < 0 ? float(ts) - 0.125f : float(ts) + 2.125f, dv < 0 ? float(tt) - 0.125f : float(tt) + 2.125f);
		const CTerrainPatch *neighbour = nullptr;
		CUV located;
		if (onBorder[edgeA] != onBorder[edgeB])
		{
			const uint edge = onBorder[edgeA] ? edgeA : edgeB;
			if (edgeSmoothed(*this, edge))
			{
				if (locateAcross(*this, edge, p, neighbour, located))
					neighbour->finalLumelColorAt(located, corner, false);
				continue;
			}
			// Without smoothing the corner takes this patch's own lumel, half a lumel back inside.
			CUV inside = p;
			if (inside.U < 0.f)
				inside.U += 0.25f;
			else if (inside.U > float(orderS))
				inside.U -= 0.25f;
			else if (inside.V < 0.f)
				inside.V += 0.25f;
			else if (inside.V > float(orderT))
				inside.V -= 0.25f;
			finalLumelColorAt(inside, corner, false);
			continue;
		}
		// A corner of the patch: across edge i, and from there possibly into the diagonal patch.
		if (isCornerSmoothed(i) && locateAcross(*this, i, p, neighbour, located))
			neighbour->finalLumelColorAt(located, corner, true);
	}
}

} // namespace KV3D
