// The noise displacement of a patch: every surface point moves along the normal by a value read from the tile
// bank's displacement maps. Values and normals blend with the neighbouring tiles, and across bound edges with the
// neighbour patches, so that no seam shows.
#include "kiv/3d/landscape/patch_uv_locator.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

/// 1/127: a map byte of 127 moves the surface by one unit.
constexpr float OOMapValue = 0.007874016f;

/// The floor at 1/256 precision. The conversion follows the refine's rounding mode, as positions evaluated during
/// a refine floor and the others round.
sint32 floor256(float x)
{
	// The shift is an arithmetic floor division by 256, so negatives go down too: x = -0.25 gives
	// -64 >> 8 = -1, not 0.
	return fastFloor(256.f * x) >> 8;
}

sint32 ceil256(float x)
{
	// Adding 255 before the shift lifts any remainder to the next tile and leaves whole values
	// alone: 2.0 gives 767 >> 8 = 2, 2.25 gives 831 >> 8 = 3.
	return (fastFloor(256.f * x) + 255) >> 8;
}

// The blend along one axis: W is the share of the tile that holds the point, 1 - W that of the
// tile next to it in direction Dir.
struct CWeights
{
	float W;
	sint32 Dir;
};

CWeights weightOf(float x)
{
	// With f the position inside the tile, W runs from 1 at the centre to 0.5 on either tile line.
	// For f = 0.25 it is 0.75 and Dir is -1. Both sides of a line give 0.5 to the same two tiles,
	// which keeps the blend continuous.
	const float f = x - float(floor256(x));
	return {1.f - std::abs(0.5f - f), f >= 0.5f ? 1 : -1};
}

/// The edge a border points at: x first, then y.
uint edgeOfBorder(sint bx, sint by)
{
	// The edge numbers are 0 for low x, 1 for high y, 2 for high x and 3 for low y. A corner
	// resolves to its x edge, and (0, 0) falls through to 3.
	if (bx < 0)
		return 0;
	if (by > 0)
		return 1;
	if (bx > 0)
		return 2;
	return 3;
}

/// Distance in tiles from (x, y) to the edge.
float distToEdge(uint edge, float x, float y)
{
	// The distance is measured to the next tile line on that side, which is the patch edge only
	// for a point in the border tile. Callers therefore ask only within one tile of the edge.
	switch (edge)
	{
	case 0: return x - float(floor256(x));
	case 2: return float(ceil256(x)) - x;
	case 3: return y - float(floor256(y));
	default: return float(ceil256(y)) - y;
	}
}

// Evaluates noise values and normals for one patch. A neighbour is evaluated by wrapping it in a
// temporary object of the same class. The patch is held by reference and must outlive the object.
class CNoise
{
public:
	explicit CNoise(const CTerrainPatch &patch) : _Patch(patch) {}

	/// The raw value of tile (a, b), clamped into the patch, at sample (c, d); all in tile units.
	[[nodiscard]] float tileNoiseValue(float a, float b, float c, float d) const
	{
		const CTerrainPatch &p = _Patch;
		CTerrain *land = p.getLandscape();
		// A patch without a landscape, or whose tile array is smaller than its orders ask for,
		// gets no displacement.
		if (!land || p.OrderS == 0 || p.OrderT == 0 || p.Tiles.size() < size_t(p.OrderS) * p.OrderT)
			return 0.f;
		// The clamp makes a tile position outside the patch repeat the border tile, which the
		// callers rely on where an edge is unbound.
		const sint32 ts = std::clamp<sint32>(floor256(a), 0, p.OrderS - 1);
		const sint32 tt = std::clamp<sint32>(floor256(b), 0, p.OrderT - 1);
		// Four samples per tile make the 32-sample map span eight tiles before it repeats.
		float u = 4.f * c;
		float v = 4.f * d;
		// Quarter turns of the sample inside the 32 by 32 map. make_pair copies both values first,
		// so u and v can be swapped in place. With rotation 1, c = 2.5 and d = 1 give (10, 4),
		// then (28, 10).
		switch (p.NoiseRotation & 3)
		{
		case 1: std::tie(u, v) = std::make_pair(32.f - v, u); break;
		case 2: std::tie(u, v) = std::make_pair(32.f - u, 32.f - v); break;
		case 3: std::tie(u, v) = std::make_pair(v, 32.f - u); break;
		default: break;
		}
		// The mask wraps the sample into the map: 32 becomes 0 and -1 becomes 31.
		const uint ms = uint(floor256(u)) & 31;
		const uint mt = uint(floor256(v)) & 31;
		const CPatchTileCell &cell = p.Tiles[size_t(tt) * p.OrderS + size_t(ts)];
		const std::vector<sint8> &map = land->getTileBank().getTileNoiseMap(cell.TilesId[0], cell.getNoiseSubIndex());
		if (map.size() < 32 * 32)
			return 0.f;
		return float(map[mt * 32 + ms]) * OOMapValue;
	}

	// Bilinear mix of the tile under the point and its nearest neighbours in x, y and the
	// diagonal. All four maps are read at the same sample (x, y), only the tile changes. The
	// weights sum to 1, and at a tile corner each is 0.25.
	[[nodiscard]] float blendInteriorNoise(float x, float y) const
	{
		const CWeights wx = weightOf(x);
		const CWeights wy = weightOf(y);
		const float ts = float(floor256(x));
		const float tt = float(floor256(y));
		return tileNoiseValue(ts, tt, x, y) * wx.W * wy.W +
		       tileNoiseValue(ts + wx.Dir, tt, x, y) * (1.f - wx.W) * wy.W +
		       tileNoiseValue(ts, tt + wy.Dir, x, y) * wx.W * (1.f - wy.W) +
		       tileNoiseValue(ts + wx.Dir, tt + wy.Dir, x, y) * (1.f - wx.W) * (1.f - wy.W);
	}

	/// Locates tile position and sample across edge; false when the edge is unbound.
	bool across(uint edge, const CUV &tilePos, const CUV &sample, const CTerrainPatch *&neighbour, CUV &tileOut,
	            CUV &sampleOut, uint *neighbourEdge = nullptr) const
	{
		CEdgeBindInfo info;
		_Patch.getEdgeBindInfo(edge, info);
		if (!info.Zone)
			return false;
		CTerrainUVLocator locator;
		locator.build(&_Patch, edge, info);
		// The neighbour is picked by the tile position alone and the sample is then located in
		// that same patch, so tile and sample share one coordinate system even where several
		// patches meet the edge.
		const uint index = locator.selectPatch(tilePos);
		locator.locateUV(tilePos, index, neighbour, tileOut);
		locator.locateUV(sample, index, neighbour, sampleOut);
		if (neighbourEdge && index < 4)
			*neighbourEdge = uint(info.Edge[index]);
		return neighbour != nullptr;
	}

	// An unbound edge falls back to this patch, where tileNoiseValue clamps the outside tile to
	// the border one.
	[[nodiscard]] float valueAcross(uint edge, const CUV &tilePos, const CUV &sample) const
	{
		const CTerrainPatch *nb = nullptr;
		CUV t, s;
		if (!across(edge, tilePos, sample, nb, t, s))
			return tileNoiseValue(tilePos.U, tilePos.V, sample.U, sample.V);
		return CNoise(*nb).tileNoiseValue(t.U, t.V, s.U, s.V);
	}

	[[nodiscard]] bool bound(uint edge) const
	{
		CEdgeBindInfo info;
		_Patch.getEdgeBindInfo(edge, info);
		return info.Zone != nullptr;
	}

	void centre(float x, float y, float &cx, float &cy) const
	{
		// Tiles are addressed by their centres, so that a step of one lands clearly inside the
		// next tile or beyond the edge. On the far edge the floor is one tile too high: with
		// OrderS = 8, x = 8 gives 8.5, pulled back to 7.5.
		cx = float(floor256(x)) + 0.5f;
		cy = float(floor256(y)) + 0.5f;
		if (cx > _Patch.OrderS)
			cx -= 1.f;
		if (cy > _Patch.OrderT)
			cy -= 1.f;
	}

	// Exactly one of bx and by must be nonzero. Two of the four tiles lie in this patch and two
	// are fetched across the edge.
	[[nodiscard]] float blendEdgeNoise(float x, float y, sint bx, sint by) const
	{
		kvassertAs((bx == 0) != (by == 0), "(smoothBorderX==0) != (smoothBorderY==0)");
		const uint edge = edgeOfBorder(bx, by);
		if (!bound(edge))
			return blendInteriorNoise(x, y);
		const CWeights wx = weightOf(x);
		const CWeights wy = weightOf(y);
		float cx, cy;
		centre(x, y, cx, cy);
		const CUV sample(x, y);
		// The step across uses bx and not wx.Dir: at x = OrderS the fraction is 0, so Dir would be
		// -1 and point back into the patch.
		if (bx != 0)
			return tileNoiseValue(cx, cy, x, y) * wx.W * wy.W +
			       tileNoiseValue(cx, cy + wy.Dir, x, y) * wx.W * (1.f - wy.W) +
			       valueAcross(edge, CUV(cx + bx, cy), sample) * (1.f - wx.W) * wy.W +
			       valueAcross(edge, CUV(cx + bx, cy + wy.Dir), sample) * (1.f - wx.W) * (1.f - wy.W);
		return tileNoiseValue(cx, cy, x, y) * wx.W * wy.W +
		       tileNoiseValue(cx + wx.Dir, cy, x, y) * (1.f - wx.W) * wy.W +
		       valueAcross(edge, CUV(cx, cy + by), sample) * wx.W * (1.f - wy.W) +
		       valueAcross(edge, CUV(cx + wx.Dir, cy + by), sample) * (1.f - wx.W) * (1.f - wy.W);
	}

	[[nodiscard]] float blendCornerNoise(float x, float y, sint bx, sint by) const
	{
		kvassertAs((bx != 0) && (by != 0), "(smoothBorderX!=0) && (smoothBorderY!=0)");
		const uint ex = bx < 0 ? 0 : 2;
		const uint ey = by > 0 ? 1 : 3;
		// Both edges must be bound for the corner blend; otherwise the interior blend clamps the
		// outside tiles.
		if (!bound(ex) || !bound(ey))
			return blendInteriorNoise(x, y);
		const CWeights wx = weightOf(x);
		const CWeights wy = weightOf(y);
		float cx, cy;
		centre(x, y, cx, cy);
		const CUV sample(x, y);
		// The diagonal tile: across the y edge into B, then, when it lies beyond one of B's edges, across that one.
		float vd = 0.f;
		const CTerrainPatch *b = nullptr;
		CUV t, s;
		if (across(ey, CUV(cx + bx, cy + by), sample, b, t, s))
		{
			const CNoise nb(*b);
			// Four means that the tile lies inside B itself, which can happen when B reaches past
			// this patch's corner; B's own tile is then the diagonal. The same tile is used,
			// clamped, when the edge of B that was passed is unbound.
			uint edgeB = 4;
			if (t.U < 0.f)
				edgeB = 0;
			else if (t.V > b->OrderT)
				edgeB = 1;
			else if (t.U > b->OrderS)
				edgeB = 2;
			else if (t.V < 0.f)
				edgeB = 3;
			vd = edgeB < 4 && nb.bound(edgeB) ? nb.valueAcross(edgeB, t, s) : nb.tileNoiseValue(t.U, t.V, s.U, s.V);
		}
		else
			vd = tileNoiseValue(cx + bx, cy + by, x, y);
		return tileNoiseValue(cx, cy, x, y) * wx.W * wy.W +
		       valueAcross(ex, CUV(cx + bx, cy), sample) * (1.f - wx.W) * wy.W +
		       valueAcross(ey, CUV(cx, cy + by), sample) * wx.W * (1.f - wy.W) + vd * (1.f - wx.W) * (1.f - wy.W);
	}

	[[nodiscard]] CVector ownNormal(float x, float y) const
	{
		// evalNormal takes parameters from 0 to 1, hence the division by the orders, which must
		// not be zero.
		return _Patch.unpackToCache().evalNormal(x / _Patch.OrderS, y / _Patch.OrderT);
	}

	/// The normal of the patch across edge at the point (x, y) of this patch, in tile units.
	bool normalAcross(uint edge, float x, float y, CVector &n, const CTerrainPatch **neighbour = nullptr,
	                  CUV *located = nullptr, uint *neighbourEdge = nullptr) const
	{
		const CTerrainPatch *nb = nullptr;
		CUV t, s;
		if (!across(edge, CUV(x, y), CUV(x, y), nb, t, s, neighbourEdge))
			return false;
		n = CNoise(*nb).ownNormal(s.U, s.V);
		if (neighbour)
			*neighbour = nb;
		if (located)
			*located = s;
		return true;
	}

	// The result is a weighted normal and is not renormalised, so its length also scales the
	// displacement.
	[[nodiscard]] CVector edgeNoiseNormal(float x, float y, sint bx, sint by) const
	{
		const CVector own = ownNormal(x, y);
		const uint edge = edgeOfBorder(bx, by);
		const float dist = distToEdge(edge, x, y);
		// On an edge without the smooth flag the normal shrinks with the distance, so the
		// displacement is zero on the edge itself.
		if (!(_Patch.Flags & (1u << (CTerrainPatch::SmoothEdgeShift + edge))))
			return own * dist;
		CVector nb;
		if (!normalAcross(edge, x, y, nb))
			return own;
		// Alpha is 0.5 on the edge, where both patches count equally, and 1 one tile inside, where
		// only the own normal is left.
		const float alpha = (dist + 1.f) * 0.5f;
		return own * alpha + nb * (1.f - alpha);
	}

	[[nodiscard]] CVector cornerNoiseNormal(float x, float y, sint bx, sint by) const
	{
		const uint corner = bx < 0 ? (by < 0 ? 0 : 1) : (by > 0 ? 2 : 3);
		const uint ex = bx < 0 ? 0 : 2;
		const uint ey = by > 0 ? 1 : 3;
		const float distX = distToEdge(ex, x, y);
		const float distY = distToEdge(ey, x, y);
		// Each edge's normal is weighted by the distance to the other edge, so the nearer edge
		// dominates. With distX = 0.25 and distY = 0.75 the mix is 0.75 nx + 0.25 ny, scaled by
		// 0.75. On the corner the sum is 0, and the early return avoids the division.
		if (!_Patch.isCornerSmoothed(corner))
		{
			const CVector nx = edgeNoiseNormal(x, y, bx, 0);
			const CVector ny = edgeNoiseNormal(x, y, 0, by);
			const float sum = distX + distY;
			if (sum <= 0.f)
				return CVector(0.f, 0.f, 0.f);
			return (nx * distY + ny * distX) / sum * std::max(distX, distY);
		}
		const CVector own = ownNormal(x, y);
		CVector nX, nY;
		const CTerrainPatch *b = nullptr;
		CUV inB;
		uint bEdgeToUs = 4;
		if (!normalAcross(ex, x, y, nX) || !normalAcross(ey, x, y, nY, &b, &inB, &bEdgeToUs))
			return own;
		// The diagonal normal starts as that of the patch across the y edge and stays so when no
		// further edge of it is near, or the near one is unbound.
		CVector nD = nY;
		const CNoise nb(*b);
		const uint edges[4] = {0, 1, 2, 3};
		const bool near[4] = {inB.U<1.f, inB.V> b->OrderT - 1.f, inB.U > b->OrderS - 1.f, inB.V < 1.f};
		for (uint e : edges)
		{
			// The edge that binds B to this patch is skipped, as crossing it would lead back here.
			// Only the first other edge within one tile is tried.
			if (e == bEdgeToUs || !near[e])
				continue;
			CVector n;
			if (nb.normalAcross(e, inB.U, inB.V, n))
				nD = n;
			break;
		}
		// ax and ay run from 0.5 on the edge to 1 one tile inside, so on the corner the four
		// normals count a quarter each.
		const float ax = (distX + 1.f) * 0.5f;
		const float ay = (distY + 1.f) * 0.5f;
		return own * (ax * ay) + nX * ((1.f - ax) * ay) + nY * (ax * (1.f - ay)) + nD * ((1.f - ax) * (1.f - ay));
	}

private:
	const CTerrainPatch &_Patch;
};

} // namespace

// Takes s and t from 0 to 1 and returns only the offset, not the moved point. Value and normal are
// blended independently and multiplied at the end.
CVector CTerrainPatch::noiseDisplacement(float s, float t) const
{
	if (OrderS == 0 || OrderT == 0)
		return CVector(0.f, 0.f, 0.f);
	const CNoise noise(*this);
	const float x = OrderS * s;
	const float y = OrderT * t;
	const float os = OrderS;
	const float ot = OrderT;
	// Normals blend within a whole tile of the border but values only within half a tile, hence
	// two sets of flags. With OrderS = 8 and s = 0.1, x is 0.8: smoothX is -1 while noiseX is 0.
	// The low side wins when both tests hold.
	const sint smoothX = x < 1.f ? -1 : x > os - 1.f ? 1 : 0;
	const sint smoothY = y < 1.f ? -1 : y > ot - 1.f ? 1 : 0;
	const sint noiseX = x < 0.5f ? -1 : x > os - 0.5f ? 1 : 0;
	const sint noiseY = y < 0.5f ? -1 : y > ot - 0.5f ? 1 : 0;

	float value = 0.f;
	if (noiseX && noiseY)
		value = noise.blendCornerNoise(x, y, noiseX, noiseY);
	else if (noiseX || noiseY)
		value = noise.blendEdgeNoise(x, y, noiseX, noiseY);
	else
		value = noise.blendInteriorNoise(x, y);

	CVector normal;
	if (smoothX && smoothY)
		normal = noise.cornerNoiseNormal(x, y, smoothX, smoothY);
	else if (smoothX || smoothY)
		normal = noise.edgeNoiseNormal(x, y, smoothX, smoothY);
	else
		normal = noise.ownNormal(x, y);
	return normal * value;
}

} // namespace KV3D
