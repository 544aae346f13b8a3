/*
 * Converts a point given in a patch's tile units into the tile units of the neighbour across one
 * edge. build prepares one affine transform per neighbour, selectPatch picks the neighbour facing
 * the point, and locateUV applies its transform. build must run first, and the patches must
 * outlive the locator, which keeps pointers to them.
 */
#include "kiv/3d/landscape/patch_uv_locator.h"

#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

void CTerrainUVLocator::build(const CTerrainPatch *patch, uint edge, const CEdgeBindInfo &bindInfo)
{
	kvassert(bindInfo.Zone);
	_Patch = patch;
	_Edge = edge & 3;
	_NPatchs = std::clamp(bindInfo.NPatchs, 0, 4);
	_SameEdgeOrder = true;
	const float os = patch->OrderS, ot = patch->OrderT;
	const uint thisOrder = patch->orderOfEdge(_Edge);
	const uint count = bindInfo.MultipleBindCount;
	for (sint i = 0; i < _NPatchs; ++i)
	{
		const CTerrainPatch *next = bindInfo.Next[i];
		_Next[i] = next;
		if (!next)
			continue;
		const uint g = uint(bindInfo.Edge[i]) & 3;

		// Neighbour tiles per tile of this edge. An 8-tile edge that is one of two along a 16-tile
		// edge gives 16 / 8 / 2 = 1; a 16-tile edge facing two 8-tile ones gives 8 / 16 * 2 = 1.
		float ratio = float(next->orderOfEdge(g)) / float(thisOrder);
		if (count != 0)
			ratio /= float(count);
		if (_NPatchs > 1)
			ratio *= float(_NPatchs);
		const float sx = (g & 1) ? ratio : 1.f;
		const float sy = (g & 1) ? 1.f : ratio;
		if (ratio != 1.f)
			_SameEdgeOrder = false;

		CTransform2D &tr = _Transform[i];
		// The difference of the edge numbers gives the quarter turns between the patches; equal
		// numbers mean a half turn.
		switch ((_Edge - g) & 3)
		{
		case 1: tr.AxisX = {0.f, -sy}, tr.AxisY = {sx, 0.f}; break;
		case 2: tr.AxisX = {sx, 0.f}, tr.AxisY = {0.f, sy}; break;
		case 3: tr.AxisX = {0.f, sy}, tr.AxisY = {-sx, 0.f}; break;
		default: tr.AxisX = {-sx, 0.f}, tr.AxisY = {0.f, -sy}; break;
		}

		// The start of this piece of the edge maps onto the matching point of the neighbour's edge.
		const float v = _NPatchs < 2 ? 0.f : float(i) / float(_NPatchs);
		CUV start;
		switch (_Edge)
		{
		case 0: start = {0.f, v * ot}; break;
		case 1: start = {v * os, ot}; break;
		case 2: start = {os, (1.f - v) * ot}; break;
		default: start = {(1.f - v) * os, 0.f}; break;
		}
		const float e = count == 0 ? 0.f : float(sint(count) - sint(bindInfo.MultipleBindId) - 1) / float(count);
		const float nos = next->OrderS, not_ = next->OrderT;
		CUV target;
		switch (g)
		{
		case 0: target = {0.f, (1.f - e) * not_}; break;
		case 1: target = {(1.f - e) * nos, not_}; break;
		case 2: target = {nos, e * not_}; break;
		default: target = {e * nos, 0.f}; break;
		}
		// The origin is solved so that start lands exactly on target.
		tr.Origin = {target.U - tr.AxisX.U * start.U - tr.AxisY.U * start.V,
		             target.V - tr.AxisX.V * start.U - tr.AxisY.V * start.V};
	}
}

uint CTerrainUVLocator::selectPatch(const CUV &uv) const
{
	if (_NPatchs <= 1)
		return 0;
	const float os = _Patch->OrderS, ot = _Patch->OrderT;
	float d;
	switch (_Edge)
	{
	case 0: d = uv.V / ot; break;
	case 1: d = uv.U / os; break;
	case 2: d = (ot - uv.V) / ot; break;
	default: d = (os - uv.U) / os; break;
	}
	const float scaled = std::floor(d * float(_NPatchs));
	// The far end of the edge gives d = 1, which would index one past the last patch without the
	// clamp.
	return uint(std::clamp(scaled, 0.f, float(_NPatchs - 1)));
}

void CTerrainUVLocator::locateUV(const CUV &uvIn, uint index, const CTerrainPatch *&patchOut, CUV &uvOut) const
{
	const uint i = _NPatchs <= 1 ? 0 : std::min<uint>(index, uint(_NPatchs) - 1);
	patchOut = _Next[i];
	uvOut = _Transform[i].apply(uvIn);
}

} // namespace KV3D
