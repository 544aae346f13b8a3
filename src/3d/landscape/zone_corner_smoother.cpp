/*
 * Decides for each patch corner of a zone whether it may be smoothed. It first gathers, per base
 * vertex, how many patches meet there and whether their edges allow smoothing, from the zone
 * itself and then from its neighbours. Only when both passes are done are the results written to
 * the zone's patches; the neighbours are read but not changed.
 */
#include "kiv/3d/landscape/zone_corner_smoother.h"

#include "kiv/3d/landscape/patch_uv_locator.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void CZoneCornerSmoother::computeEdgeInfo(const CTerrainPatch &patch, CPatchEdgeInfo &info)
{
	for (uint c = 0; c < 4; ++c)
		info.CornerOnMultipleBind[c] = false;

	for (uint i = 0; i < 4; ++i)
	{
		info.EdgeSmooth[i] = ((patch.Flags >> (CTerrainPatch::SmoothEdgeShift + i)) & 1) != 0;

		CEdgeBindInfo bind;
		patch.getEdgeBindInfo(i, bind);
		if (!bind.Zone)
			continue;

		// Noise is only smoothed across an edge whose tiles match one to one on both sides.
		CTerrainUVLocator locator;
		locator.build(&patch, i, bind);
		if (!locator.sameEdgeOrder())
			info.EdgeSmooth[i] = false;

		// A small patch along a longer edge: its corners inside that edge sit on the multiple binding.
		const uint n = bind.MultipleBindCount;
		// With a count of 2, id 0 marks corner i and id 1 the next one. With 4, ids 1 and 2 lie
		// wholly inside the long edge and mark both.
		const uint m = bind.MultipleBindId;
		const uint next = (i + 1) & 3;
		if (n == 4 && (m == 1 || m == 2))
		{
			info.CornerOnMultipleBind[i] = true;
			info.CornerOnMultipleBind[next] = true;
		}
		else if (n >= 2)
		{
			if (m == 0)
				info.CornerOnMultipleBind[i] = true;
			else
				info.CornerOnMultipleBind[next] = true;
		}
	}
}

void CZoneCornerSmoother::recordCornerUse(sint32 vertex, uint corner, const CPatchEdgeInfo &info)
{
	CCornerVertexInfo &entry = _VertexInfos[vertex];
	++entry.PatchCount;
	// Corner c lies between edges c - 1 and c, so corner 0 looks at edges 3 and 0. One unsmooth
	// edge in any patch rules the vertex out for good.
	if (!info.EdgeSmooth[(corner + 3) & 3] || !info.EdgeSmooth[corner])
		entry.Smoothable = false;
	if (info.CornerOnMultipleBind[corner])
		entry.OnMultipleBind = true;
}

// Each neighbour should be listed once and the zone itself left out, because a patch visited twice
// counts twice in PatchCount.
void CZoneCornerSmoother::smoothZoneCorners(CTerrainZone *zone, const std::vector<CTerrainZone *> &neighbourZones)
{
	kvassert(zone);
	_VertexInfos.clear();
	_SharedVertices.clear();
	if (!zone)
		return;

	CPatchEdgeInfo info;
	for (uint p = 0; p < zone->getNumPatchs(); ++p)
	{
		const CTerrainPatch &patch = zone->Patchs[p];
		const CPatchLinks &links = zone->PatchLinks[p];
		computeEdgeInfo(patch, info);
		for (uint c = 0; c < 4; ++c)
		{
			const sint32 v = links.BaseVertices[c];
			recordCornerUse(v, c, info);
			// A zone that is not compiled has no corner objects yet; nothing can be shared through them.
			if (patch.CornerVertices[c])
				_SharedVertices[patch.CornerVertices[c]] = v;
		}
	}

	for (CTerrainZone *neighborZone : neighbourZones)
	{
		kvassert(neighborZone);
		if (!neighborZone)
			continue;
		for (uint p = 0; p < neighborZone->getNumPatchs(); ++p)
		{
			const CTerrainPatch &patch = neighborZone->Patchs[p];
			computeEdgeInfo(patch, info);
			for (uint c = 0; c < 4; ++c)
			{
				if (!patch.CornerVertices[c])
					continue;
				// Zones number their vertices separately, so a neighbour's corner is matched by
				// the corner object both patches point to.
				const auto it = _SharedVertices.find(patch.CornerVertices[c]);
				if (it != _SharedVertices.end())
					recordCornerUse(it->second, c, info);
			}
		}
	}

	for (uint p = 0; p < zone->getNumPatchs(); ++p)
	{
		CTerrainPatch &patch = zone->Patchs[p];
		const CPatchLinks &links = zone->PatchLinks[p];
		for (uint c = 0; c < 4; ++c)
		{
			const CCornerVertexInfo &entry = _VertexInfos[links.BaseVertices[c]];
			// Four patches close the ring round an ordinary vertex; fewer mean a border, unless
			// the vertex sits on a multiple binding, where the count is not asked for.
			patch.setCornerSmoothed(c, entry.Smoothable && (entry.OnMultipleBind || entry.PatchCount == 4));
		}
	}
}

} // namespace KV3D
