// A small live landscape for the tessellation tests: zones of flat patches compiled into a landscape, their corners
// shared where they meet, bound edge by edge, and refined around a point the way the landscape's refine does it.
#pragma once

#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"

#include "tests/3d/landscape/landscape_fixtures.h"

#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace KVTEST
{

using namespace KV3D;
using namespace KVMISC;

struct CPatchPlan
{
	uint8 OrderS;
	uint8 OrderT;
	CVector Origin;
	float Tile;
	/// Per edge: kind, zone id, neighbours, their edges.
	CPatchEdgeBind Binds[4];
};

inline CPatchEdgeBind bindTo(uint8 kind, uint16 zone, std::initializer_list<uint16> next,
                             std::initializer_list<uint8> edges)
{
	CPatchEdgeBind b;
	b.NPatchs = kind;
	b.ZoneId = zone;
	uint i = 0;
	for (uint16 n : next)
		b.Next[i++] = n;
	i = 0;
	for (uint8 e : edges)
		b.Edge[i++] = e;
	return b;
}

/// The refine settings of the tests, as the landscape publishes them.
inline void publishTestGlobals(float threshold, sint32 subdivision, const CVector &center)
{
	using G = CLandscapeGlobals;
	G::RefineThreshold = threshold;
	G::RefineThresholdInverse = 1.f / threshold;
	G::TileDistNear = 50.f;
	G::TileDistFar = 70.f;
	G::TileDistNearSqr = 2500.f;
	G::TileDistFarSqr = 4900.f;
	G::OOTileDistDeltaSqr = 1.f / (4900.f - 2500.f);
	G::TileSubdivisionLimit = subdivision;
	G::FarTransitionDistance = 10.f;
	G::RefineCenter = center;
	// No allocator of an earlier landscape stays published.
	G::CurrentFar0VBAllocator = nullptr;
	G::CurrentFar1VBAllocator = nullptr;
	G::CurrentTileVBAllocator = nullptr;
	G::VertexProgramEnabled = false;
	G::PZBModelPosition = CVector(0.f, 0.f, 0.f);
}

class CTestLandscape
{
public:
	CTerrain Land;
	std::vector<std::unique_ptr<CTerrainZone>> Zones;
	/// Shared corners by position.
	std::map<std::tuple<float, float, float>, CCountedPtr<CTerrainBaseVertex>> Corners;
	bool FirstRefine = true;
	CVector PreviousCenter;

	CTestLandscape()
	{
		Land.getSplitPriorityList().init(0.0625f, 2048, 0.7f, 16);
		Land.getMergePriorityList().init(0.0625f, 2048, 0.7f, 0);
	}

	~CTestLandscape()
	{
		releaseAll();
		for (CTileRenderInfo *&info : Land.TileInfos)
		{
			delete info;
			info = nullptr;
		}
	}

	void addZone(uint16 zoneId, const std::vector<CPatchPlan> &plans)
	{
		std::vector<CPatchDesc> descs;
		for (const CPatchPlan &plan : plans)
		{
			CPatchDesc desc = flatPatch(plan.OrderS, plan.OrderT, plan.Origin, plan.Tile);
			for (uint e = 0; e < 4; ++e)
				desc.BindEdges[e] = plan.Binds[e];
			descs.push_back(desc);
		}
		addZone(zoneId, descs);
	}

	void addZone(uint16 zoneId, const std::vector<CPatchDesc> &descs)
	{
		auto zone = std::make_unique<CTerrainZone>();
		zone->build(zoneId, descs, {});
		zone->Landscape = &Land;
		Land._Zones[zoneId] = zone.get();
		Zones.push_back(std::move(zone));
	}

	/// Compiles every patch of every zone, then binds each one.
	void compileAndBind()
	{
		for (auto &zone : Zones)
			for (uint i = 0; i < zone->getNumPatchs(); ++i)
			{
				CTerrainPatch &patch = zone->Patchs[i];
				patch.Zone = zone.get();
				CTerrainVertex *corners[4];
				const float st[4][2] = {{0.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}};
				for (uint c = 0; c < 4; ++c)
				{
					const CVector p = patch.evalPosition(st[c][0], st[c][1]);
					// Zones pack their control points apart, so their corners meet only to within a step.
					CCountedPtr<CTerrainBaseVertex> &shared =
					    Corners[{std::round(p.x), std::round(p.y), std::round(p.z)}];
					if (!shared)
						shared = new CTerrainBaseVertex;
					corners[c] = &shared->Vertex;
				}
				patch.compileInZone(zone.get(), i, patch.OrderS, patch.OrderT, corners, 0.f);
			}
		for (auto &zone : Zones)
			for (uint i = 0; i < zone->getNumPatchs(); ++i)
				rebind(zone->Patchs[i], zone->PatchLinks[i]);
	}

	/// Binds a patch to what is bound already: a part of a bigger edge binds only once the bigger patch has.
	void rebind(CTerrainPatch &patch, const CPatchLinks &links)
	{
		patch.unbind();
		for (uint e = 0; e < 4; ++e)
		{
			const CPatchEdgeBind &b = links.BindEdges[e];
			CTerrainZone *zone = b.NPatchs ? Land._Zones[b.ZoneId] : nullptr;
			if (zone && b.NPatchs == CPatchEdgeBind::PartOfBigger &&
			    !zone->Patchs[b.Next[0]].EdgeNeighborZones[b.Edge[0]])
				zone = nullptr;
			patch.EdgeNeighborZones[e] = zone;
		}
		CEdgeBindInfo info[4];
		for (uint e = 0; e < 4; ++e)
			patch.getEdgeBindInfo(e, info[e]);
		patch.bind(info, false);
	}

	/// One refine around center: the due merges first, then the due and new leaves split until nothing is new.
	void refine(const CVector &center)
	{
		CLandscapeGlobals::RefineCenter = center;
		CTerrainPriorityNode splitRoot;
		CTerrainPriorityNode mergeRoot;
		if (FirstRefine)
		{
			Land.getSplitPriorityList().shiftAll(splitRoot);
			Land.getMergePriorityList().shiftAll(mergeRoot);
			FirstRefine = false;
		}
		else
		{
			Land.getSplitPriorityList().shift(center - PreviousCenter, splitRoot);
			Land.getMergePriorityList().shift(center - PreviousCenter, mergeRoot);
		}
		PreviousCenter = center;
		++CLandscapeGlobals::RefinePassDate;
		while (mergeRoot.isInPriorityList())
			static_cast<CTerrainFace *>(mergeRoot.PrioNext)->refineMergeStep();
		for (;;)
		{
			Land.getNewFacesRoot().spliceInto(&splitRoot);
			if (!splitRoot.isInPriorityList())
				break;
			while (splitRoot.isInPriorityList())
				static_cast<CTerrainFace *>(splitRoot.PrioNext)->refineSplitStep();
		}
	}

	/// Unbinds and releases every patch.
	void releaseAll()
	{
		for (auto &zone : Zones)
			for (CTerrainPatch &patch : zone->Patchs)
				if (patch.Zone && patch.Son0)
					patch.unbind();
		for (auto &zone : Zones)
			for (CTerrainPatch &patch : zone->Patchs)
				if (patch.Zone)
					patch.release();
		Land._Zones.clear();
		Corners.clear();
	}

	template <class TFunc>
	void forEachLeaf(TFunc &&func)
	{
		for (auto &zone : Zones)
			for (CTerrainPatch &patch : zone->Patchs)
				if (patch.Son0)
				{
					walk(patch.Son0, func);
					walk(patch.Son1, func);
				}
	}

private:
	template <class TFunc>
	static void walk(CTerrainFace *f, TFunc &func)
	{
		if (f->isLeaf())
			func(f);
		else
		{
			walk(f->SonLeft, func);
			walk(f->SonRight, func);
		}
	}
};

} // namespace KVTEST
