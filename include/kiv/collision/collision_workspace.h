/// The scratch memory of the position and collision queries: two tables that cover every 16-bit id, so that a query
/// never searches, and lists whose capacity is reserved once, so that ordinary queries do not allocate.
///
/// Between queries the look-up table holds only Free and the counters of untouched surfaces are zero: whatever a
/// query sets there it resets before it returns, or lists in TouchedSurfaces for its caller to reset. One workspace
/// serves one query at a time. The tables take about 320 KB; they are allocated once, with the workspace.
#pragma once

#include "kiv/collision/collision_edge.h"
#include "kiv/collision/global_position.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

/// Segments [First, End) of one sub-chain, as a chain grid selection gives them.
struct CChainSelection
{
	uint16 SubChain = 0;
	uint16 First = 0;
	uint16 End = 0;
};

/// What a landscape position search counts for one surface.
struct CSurfaceCounter
{
	uint8 Touched = 0;
	uint8 OnChain = 0;
	/// Crossings of the vertical through the point: 2 for a surface that holds it, 0 for one that does not.
	sint8 Count = 0;
};

/// A surface that may hold a searched position, with its height distance.
struct CPositionCandidate
{
	uint16 Surface = 0;
	uint16 Instance = 0;
	float Distance = 0.f;
	uint8 NearChain = 0;
};

/// A chain taking part in a movement test, with its edges linked from FirstEdge through CCollisionEdge::Next.
struct CCollisionChainEntry
{
	sint32 FirstEdge = -1;
	CSurfaceRef LeftSurface;
	CSurfaceRef RightSurface;
	/// The chain in its local retriever; for an exterior-edge entry, the entry of the instance's edge quad.
	uint16 ChainId = 0;
	bool Visited = false;
	bool IsExteriorEdge = false;
};

/// A surface entered by a movement: when, where from, and the normal of the edge that was crossed (z is 0).
struct CCollisionContact
{
	CDoubleVector HitNormal;
	double HitTime = 0.0;
	CSurfaceRef HitSurface;
};

class CCollisionWorkspace
{
public:
	static constexpr uint16 Free = 0xFFFF;
	static constexpr size_t TableSize = 65536;

	CCollisionWorkspace();

	/// Appends n edges whose Next is -1 and answers the index of the first.
	uint32 allocEdgeNodes(uint32 n);
	CCollisionEdge &getEdgeNode(uint32 index) { return CollisionEdges[index]; }
	const CCollisionEdge &getEdgeNode(uint32 index) const { return CollisionEdges[index]; }
	/// Empties the edge list; its capacity stays.
	void resetEdgeNodes() { CollisionEdges.clear(); }

	/// Per id (a chain, a sub-chain or an edge entry): the index of the record a query made for it, or Free.
	std::vector<uint16> LookUp;
	std::vector<CChainSelection> ChainSelection;
	std::vector<uint16> EdgeEntrySelection;
	std::vector<CSurfaceCounter> SurfaceCounters;
	/// Crossings of the outside, the surfaces below 0; only its low byte counts.
	sint32 OutsideCounter = 0;
	std::vector<uint16> TouchedSurfaces;
	std::vector<CPositionCandidate> Candidates;
	std::vector<CCollisionChainEntry> CollisionChains;
	std::vector<CCollisionContact> CollisionResults;
	std::vector<sint32> SelectedInstances;

	// The last movement test.
	sint32 MoveStartInstance = -1;
	sint32 MoveStartSurface = -1;
	CVector MoveStartPosition;
	CVector MoveDelta;
	bool MoveValid = false;

	std::vector<CCollisionEdge> CollisionEdges;
};

} // namespace KVCOLL
