/// Decides, for every corner of every patch of a zone, whether the landscape noise may be smoothed there, and writes
/// the answer into the patches' corner smooth flags. A corner is smoothed only when every patch that meets at its
/// vertex agrees that both edges meeting there are smooth, and the vertex is either a regular one shared by exactly
/// four patches or lies on an edge bound to two or four smaller patches. Patches of the neighbour zones count
/// through the corner vertices that bound patches share across zone borders.
///
/// A plain tool: its two tables are emptied at the start of each run and hold nothing between runs that matters.
#pragma once

#include "kiv/misc/types.h"

#include <map>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;
class CTerrainVertex;
class CTerrainZone;

class CZoneCornerSmoother
{
public:
	/// zone may be compiled or not; the edges of a zone that is not compiled count as unbound and its corners
	/// share nothing with the neighbour zones.
	void smoothZoneCorners(CTerrainZone *zone, const std::vector<CTerrainZone *> &neighbourZones);

private:
	struct CCornerVertexInfo
	{
		sint32 PatchCount = 0;
		bool OnMultipleBind = false;
		bool Smoothable = true;
	};
	struct CPatchEdgeInfo
	{
		bool EdgeSmooth[4] = {};
		bool CornerOnMultipleBind[4] = {};
	};

	static void computeEdgeInfo(const CTerrainPatch &patch, CPatchEdgeInfo &info);
	void recordCornerUse(sint32 vertex, uint corner, const CPatchEdgeInfo &info);

	/// By the zone's vertex index.
	std::map<sint32, CCornerVertexInfo> _VertexInfos;
	/// The corner vertex object a patch points at, to the zone's vertex index.
	std::map<const CTerrainVertex *, sint32> _SharedVertices;
};

} // namespace KV3D
