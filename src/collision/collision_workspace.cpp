/*
 * Sets up the buffers that collision queries reuse, so that ordinary queries need not allocate.
 */
#include "kiv/collision/collision_workspace.h"

namespace KVCOLL
{

namespace
{

// Capacities that cover ordinary queries without growing.
constexpr size_t ChainSelectionCapacity = 1024;
constexpr size_t TouchedCapacity = 32;
constexpr size_t ChainCapacity = 128;
constexpr size_t ResultCapacity = 64;
constexpr size_t InstanceCapacity = 64;
constexpr size_t EdgeCapacity = 128;

} // namespace

// LookUp starts all Free because the grid queries take any other value as already selected.
CCollisionWorkspace::CCollisionWorkspace() : LookUp(TableSize, Free), SurfaceCounters(TableSize)
{
	ChainSelection.reserve(ChainSelectionCapacity);
	EdgeEntrySelection.reserve(ChainSelectionCapacity);
	TouchedSurfaces.reserve(TouchedCapacity);
	Candidates.reserve(TouchedCapacity);
	CollisionChains.reserve(ChainCapacity);
	CollisionResults.reserve(ResultCapacity);
	SelectedInstances.reserve(InstanceCapacity);
	CollisionEdges.reserve(EdgeCapacity);
}

// Hands out an index, not a pointer: a later resize may move the nodes, while their positions stay
// the same.
uint32 CCollisionWorkspace::allocEdgeNodes(uint32 n)
{
	const uint32 first = static_cast<uint32>(CollisionEdges.size());
	CollisionEdges.resize(CollisionEdges.size() + n);
	return first;
}

} // namespace KVCOLL
