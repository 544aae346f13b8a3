/*
 * Places one local retriever in the world by an origin and a number of quarter turns, and ties it
 * to its neighbours. make stores the placement and sizes the link lists; link then pairs the
 * border chains of two instances, while buildEdgeQuad followed by linkEdgeQuadCells ties an
 * interior to the surfaces outside its doors. Queries turn a world point into local coordinates,
 * leave the geometry to the retriever and gather results in a shared workspace, whose counters and
 * look-up slots they put back for the next user.
 */
#include "kiv/collision/retriever_instance.h"

#include "kiv/collision/collision_workspace.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/collision/vector_2.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KVCOLL
{

namespace
{

/// Two border chains are the same border when their ends lie this close, summed.
constexpr float LinkDistance = 0.1f;
/// Border chains further apart than this are not even candidates.
constexpr float CandidateDistance = 1.f;
// The same 1/1024 m grid that CLocalRetriever::insurePosition snaps to.
constexpr float PositionGrid = 1024.f;

/// The quarter turn of an orientation, reporting a value outside 0..3 and taking it as 0.
uint8 quarterTurns(uint8 orientation)
{
	if (orientation > 3)
	{
		kverror("unexpected orientation value (%d)", orientation);
		return 0;
	}
	return orientation;
}

/// The point of a chain's start or stop tip; the chain's own end point where it has no tip.
CVector tipPoint(const CLocalRetriever &retriever, uint16 chain, bool start)
{
	const CChain &c = retriever.getChain(chain);
	const uint16 tip = start ? c._StartTipId : c._StopTipId;
	if (tip < retriever.getTips().size())
		return retriever.getTips()[tip].Point;
	return start ? retriever.getStartPoint(chain) : retriever.getStopPoint(chain);
}

} // namespace

void CRetrieverInstance::reset()
{
	_NodeInfos.clear();
	_InstanceId = -1;
	_RetrieverId = -1;
	_Orientation = 0;
	_Origin = CVector();
	_Type = Landscape;
	_BorderLinks.clear();
	_EdgeQuad.clear();
	clearLinks();
}

// Expects both ids to be -1, as reset leaves them. initFromRetriever comes last because it
// converts points with the origin and orientation stored here.
void CRetrieverInstance::make(sint32 instanceId, sint32 retrieverId, const CLocalRetriever &retriever,
                              uint8 orientation, const CVector &origin)
{
	if (_InstanceId != -1 || _RetrieverId != -1)
	{
		kvwarning("in call to KVCOLL::CRetrieverInstance::make");
		kvwarning("_InstanceId=%d _RetrieverId=%d _Orientation=%d", _InstanceId, _RetrieverId, _Orientation);
		kvwarning("instanceId=%d retrieverId=%d orientation=%d", instanceId, retrieverId, orientation);
		kverror("Retriever instance %d has already been set", _InstanceId);
	}
	_InstanceId = instanceId;
	_RetrieverId = retrieverId;
	// Keeps the orientation in 0..3 by wrapping: 5 becomes 1.
	_Orientation = orientation & 3;
	_Origin = origin;

	// Only the half sizes turn with the instance; the centre is moved by the origin.
	const CAxisBox &bounds = retriever.getBBox();
	CVector half = bounds.HalfSize;
	// An odd number of quarter turns exchanges the axes: half sizes of 80 by 40 become 40 by 80. A
	// half turn leaves them as they are.
	if (_Orientation == 1 || _Orientation == 3)
		std::swap(half.x, half.y);
	_BBox = CAxisBox(bounds.Center + origin, half);
	initFromRetriever(retriever);
}

// _NodeInfos runs parallel to the retriever's surfaces and _BorderLinks to its border chains, so
// an index into one serves for the other.
void CRetrieverInstance::initFromRetriever(const CLocalRetriever &retriever)
{
	const auto &surfaces = retriever.getSurfaces();
	_NodeInfos.resize(surfaces.size());
	for (size_t i = 0; i < surfaces.size(); ++i)
	{
		const CVector centre = getGlobalPosition(surfaces[i]._MassCentre);
		_NodeInfos[i].X = centre.x;
		_NodeInfos[i].Y = centre.y;
	}
	_Type = retriever.getKind() == CLocalRetriever::Interior ? Interior : Landscape;
	_BorderLinks.resize(retriever.getBorderChains().size());
}

// The inverse of getGlobalPosition. The origin is taken off in doubles and only the small
// remainder becomes a float, which keeps precision far from the world's origin. With orientation 1
// and origin (100, 200), world (95, 203) gives local (203 - 200, 100 - 95) = (3, 5).
CVector CRetrieverInstance::getLocalPosition(const CDoubleVector &world) const
{
	const double ox = _Origin.x, oy = _Origin.y;
	double x, y;
	if (_Orientation > 3)
		kvwarning("in KVCOLL::CRetrieverInstance::getLocalPosition()");
	switch (quarterTurns(_Orientation))
	{
	case 1: x = world.y - oy, y = ox - world.x; break;
	case 2: x = ox - world.x, y = oy - world.y; break;
	case 3: x = oy - world.y, y = world.x - ox; break;
	default: x = world.x - ox, y = world.y - oy; break;
	}
	return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(world.z - _Origin.z)};
}

CDoubleVector CRetrieverInstance::getDoubleGlobalPosition(const CVector &local) const
{
	const double ox = _Origin.x, oy = _Origin.y;
	double x, y;
	switch (quarterTurns(_Orientation))
	{
	case 1: x = ox - local.y, y = oy + local.x; break;
	case 2: x = ox - local.x, y = oy - local.y; break;
	case 3: x = ox + local.y, y = oy - local.x; break;
	default: x = ox + local.x, y = oy + local.y; break;
	}
	return {x, y, double(_Origin.z) + local.z};
}

// The same turn as getDoubleGlobalPosition but summed in floats, so the result is coarser far out:
// near 10000 m neighbouring floats are 1/1024 m apart.
CVector CRetrieverInstance::getGlobalPosition(const CVector &local) const
{
	const CVector &o = _Origin;
	switch (quarterTurns(_Orientation))
	{
	case 1: return {o.x - local.y, o.y + local.x, o.z + local.z};
	case 2: return {o.x - local.x, o.y - local.y, o.z + local.z};
	case 3: return {o.x + local.y, o.y - local.x, o.z + local.z};
	default: return {o.x + local.x, o.y + local.y, o.z + local.z};
	}
}

// Pairs the free border chains of both instances and returns the place of the other in
// _Neighbours. Both retriever ids must be valid indices into bank. A second call for a known
// neighbour changes nothing and returns the same place.
sint32 CRetrieverInstance::link(CRetrieverInstance &other, const std::vector<CLocalRetriever> &bank)
{
	const auto known = std::find(_Neighbours.begin(), _Neighbours.end(), other._InstanceId);
	if (known != _Neighbours.end())
		return static_cast<sint32>(known - _Neighbours.begin());

	const CLocalRetriever &mine = bank[static_cast<size_t>(_RetrieverId)];
	const CLocalRetriever &theirs = bank[static_cast<size_t>(other._RetrieverId)];
	const auto &myBorders = mine.getBorderChains();
	const auto &theirBorders = theirs.getBorderChains();
	_BorderLinks.resize(myBorders.size());
	other._BorderLinks.resize(theirBorders.size());

	// The other's tips in this instance's frame: moved by the difference of origins, not turned.
	const CVector shift = other._Origin - _Origin;
	std::vector<CVector> theirStarts(theirBorders.size()), theirStops(theirBorders.size());
	for (size_t j = 0; j < theirBorders.size(); ++j)
	{
		theirStarts[j] = tipPoint(theirs, theirBorders[j], true) + shift;
		theirStops[j] = tipPoint(theirs, theirBorders[j], false) + shift;
	}

	for (size_t i = 0; i < myBorders.size(); ++i)
	{
		if (!_BorderLinks[i].isUnlinked())
			continue;
		const CVector start = tipPoint(mine, myBorders[i], true), stop = tipPoint(mine, myBorders[i], false);
		// The nearest free border wins, the first one on a tie, and counts only if both end
		// distances together stay within 0.1 m: 0.03 + 0.04 links, 0.06 + 0.06 does not.
		float best = CandidateDistance;
		size_t bestJ = theirBorders.size();
		for (size_t j = 0; j < theirBorders.size(); ++j)
		{
			if (!other._BorderLinks[j].isUnlinked())
				continue;
			// The same border runs the other way in the other instance.
			const float d = (start - theirStops[j]).norm() + (stop - theirStarts[j]).norm();
			if (d < best)
				best = d, bestJ = j;
		}
		if (bestJ == theirBorders.size() || best > LinkDistance)
			continue;
		// Both sides are written together, each holding the other's border index, chain and left
		// surface, so that either can be followed back. Instance ids must fit in a sint16.
		CBorderLink &mineLink = _BorderLinks[i];
		mineLink.Instance = static_cast<sint16>(other._InstanceId);
		mineLink.BorderIndex = static_cast<uint16>(bestJ);
		mineLink.ChainId = theirBorders[bestJ];
		mineLink.SurfaceId = static_cast<sint16>(theirs.getChain(theirBorders[bestJ])._LeftSurface);
		CBorderLink &theirLink = other._BorderLinks[bestJ];
		theirLink.Instance = static_cast<sint16>(_InstanceId);
		theirLink.BorderIndex = static_cast<uint16>(i);
		theirLink.ChainId = myBorders[i];
		theirLink.SurfaceId = static_cast<sint16>(mine.getChain(myBorders[i])._LeftSurface);
	}

	// The two become neighbours even when no border matched.
	_Neighbours.push_back(other._InstanceId);
	other._Neighbours.push_back(_InstanceId);
	return static_cast<sint32>(_Neighbours.size()) - 1;
}

// Clears only this side of a link; unlink calls it on each neighbour. Erasing moves later
// neighbours down, so places returned by link before this may no longer hold.
void CRetrieverInstance::unlinkFrom(sint32 id)
{
	_Neighbours.erase(std::remove(_Neighbours.begin(), _Neighbours.end(), id), _Neighbours.end());
	for (CBorderLink &link : _BorderLinks)
		if (link.Instance == id)
			link.reset();
	_EdgeQuad.unlinkInstance(id);
}

void CRetrieverInstance::unlink(std::vector<CRetrieverInstance> &instances)
{
	// Must run before clearLinks, which overwrites the neighbour ids needed here. The ids serve as
	// indices into instances.
	for (sint32 neighbour : _Neighbours)
		if (neighbour >= 0 && static_cast<size_t>(neighbour) < instances.size())
			instances[static_cast<size_t>(neighbour)].unlinkFrom(_InstanceId);
	clearLinks();
}

void CRetrieverInstance::clearChainLinks()
{
	// The places are kept and set to -1 rather than removed; unlink skips negative ids.
	std::fill(_Neighbours.begin(), _Neighbours.end(), -1);
	for (CBorderLink &link : _BorderLinks)
		link.reset();
}

void CRetrieverInstance::clearLinks()
{
	clearChainLinks();
	_EdgeQuad.clearLinks();
}

void CRetrieverInstance::buildEdgeQuad(CGlobalRetriever &world)
{
	const CLocalRetriever &retriever = world.getRetriever(_RetrieverId);
	if (retriever.getKind() != CLocalRetriever::Interior)
		kverror("Attempt to init the edgequad of instance %d whereas local retriever %d is not interior", _InstanceId,
		        _RetrieverId);
	_EdgeQuad.build(retriever.getExteriorMesh(), world, world.getWorkspace(), _InstanceId);
}

// Goes from each edge quad entry through its outline edge to a door, and from the door to the
// border link it stands for. The entries come from buildEdgeQuad, which must have run; edges
// without a door and doors not fully set up are passed over.
void CRetrieverInstance::linkEdgeQuadCells(CGlobalRetriever &world)
{
	const CExteriorEdgeMesh &mesh = world.getRetriever(_RetrieverId).getExteriorMesh();
	for (const CExteriorEdgeEntry &entry : _EdgeQuad.getEntries())
	{
		if (entry.ExtEdge >= mesh._OutlineEdges.size())
			continue;
		const sint32 door = mesh._OutlineEdges[entry.ExtEdge].Link;
		if (door < 0 || static_cast<size_t>(door) >= mesh._DoorLinks.size())
			continue;
		const CDoorLink &doorLink = mesh._DoorLinks[static_cast<size_t>(door)];
		if (doorLink.ChainId == CDoorLink::Unset || doorLink.SurfaceId == CDoorLink::Unset ||
		    doorLink.BorderChainIndex == CDoorLink::Unset || doorLink.BorderChainIndex >= _BorderLinks.size())
			continue;
		const uint16 b = doorLink.BorderChainIndex;
		CBorderLink &link = _BorderLinks[b];
		// These two are overwritten ahead of the test, so in a conflict only the instance and
		// surface keep their earlier values.
		link.BorderIndex = 0xFFFF;
		link.ChainId = 0xFFFF;
		// The first entry to reach a door decides its link. Later ones may repeat the same
		// instance and surface; a different pair is reported and dropped.
		if ((link.Instance == -1 && link.SurfaceId == -1) ||
		    (link.Instance == entry.ExtInst && link.SurfaceId == entry.ExtSurf))
		{
			link.Instance = static_cast<sint16>(entry.ExtInst);
			link.SurfaceId = static_cast<sint16>(entry.ExtSurf);
		}
		else
			kvwarning(
			    "Instance %d, borderLink %d: link already set to inst=%d, surf=%d, try to set to inst=%d, surf=%d",
			    _InstanceId, b, link.Instance, link.SurfaceId, entry.ExtInst, entry.ExtSurf);
	}
}

// Adds to the workspace's candidates the surfaces of this instance that hold the point, each with
// its vertical distance. Candidates are not cleared here, so the results of several instances can
// pile up in one list.
void CRetrieverInstance::findSurfaceAt(const CDoubleVector &world, const CLocalRetriever &retriever,
                                       CCollisionWorkspace &workspace) const
{
	CVector local = getLocalPosition(world);
	local.x = std::floor(local.x * PositionGrid) / PositionGrid;
	local.y = std::floor(local.y * PositionGrid) / PositionGrid;
	retriever.retrieveLandscapePosition(local, workspace);

	if (_Type != Landscape && _Type != Interior)
		kverror("Unknown instance type %d !!", _Type);
	const auto &surfaces = retriever.getSurfaces();
	for (uint16 s : workspace.TouchedSurfaces)
	{
		CSurfaceCounter &counter = workspace.SurfaceCounters[s];
		// Inside a surface, the border below and the border above in the point's column each add
		// 1, giving 2. With the point above the whole surface, the lower border adds 1 and the
		// upper takes 1 away, giving 0.
		if (counter.Count == 2 && s < surfaces.size())
		{
			float height = 0.f;
			bool found = false;
			if (_Type == Landscape)
			{
				if (const CQuadLeaf *leaf = surfaces[s]._HeightQuad.findLeaf(local))
					height = leaf->highestHeight(), found = true;
			}
			else if (_Type == Interior)
			{
				// A copy is snapped, so local.z keeps the asked height for the distance below.
				CLocalSpot spot{s, local};
				retriever.snapToIndoorGround(spot, found);
				height = spot.Position.z;
			}
			if (found)
				workspace.Candidates.push_back(
				    {s, static_cast<uint16>(_InstanceId), std::fabs(local.z - height), counter.OnChain});
		}
		else if (counter.Count != 0)
			kvwarning("Collision: unexpected surface (%d) count (%d) at instance %d (pos=(%f,%f,%f))", s, counter.Count,
			          _InstanceId, world.x, world.y, world.z);
		// retrieveLandscapePosition adds to the counters without zeroing them, so the touched ones
		// are reset here, as is the outside counter; leftovers would spoil the next query.
		counter = CSurfaceCounter();
	}
	workspace.OutsideCounter = 0;
}

// Changes only the height. Where no leaf is found, or no indoor floor lies within reach, z stays
// as it was.
void CRetrieverInstance::snapToGround(CLocalSpot &spot, const CLocalRetriever &retriever) const
{
	if (_Type == Landscape)
	{
		const auto &surfaces = retriever.getSurfaces();
		const CQuadLeaf *leaf = spot.SurfaceId >= 0 && static_cast<size_t>(spot.SurfaceId) < surfaces.size()
		                            ? surfaces[static_cast<size_t>(spot.SurfaceId)]._HeightQuad.findLeaf(spot.Position)
		                            : nullptr;
		if (leaf)
			spot.Position.z = leaf->highestHeight();
		else
			kvwarning("Collision: couldn't snap position (%f,%f,%f) on surface %d instance %d", spot.Position.x,
			          spot.Position.y, spot.Position.z, spot.SurfaceId, _InstanceId);
	}
	else if (_Type == Interior)
	{
		bool snapped;
		retriever.snapToIndoorGround(spot, snapped);
	}
	else
		kvwarning("Collision: unknown instance (%d) type %d", _InstanceId, _Type);
}

// Adds the outline edges of an interior that the box selects to the workspace's collision chains,
// after those already there. The points are moved by offset but not turned.
void CRetrieverInstance::collectCollisionChains(CCollisionWorkspace &workspace, const CAxisBox &box,
                                                const CVector2 &offset, const CLocalRetriever &retriever) const
{
	_EdgeQuad.select(box, workspace);
	const auto &outline = retriever.getExteriorMesh()._OutlineEdges;
	const auto &entries = _EdgeQuad.getEntries();
	auto &chains = workspace.CollisionChains;
	const size_t firstNew = chains.size();
	for (uint16 e : workspace.EdgeEntrySelection)
	{
		const CExteriorEdgeEntry &entry = entries[e];
		// An edge ends at the start of the next outline point, so the last point begins none.
		if (entry.IntInst != -1 || static_cast<size_t>(entry.ExtEdge) + 1 >= outline.size())
			continue;
		// LookUp is indexed here by edge entry, but by chain id in
		// CLocalRetriever::collectCollisionEdges. The two share the table, so each must leave it
		// free when done.
		uint16 &slot = workspace.LookUp[e];
		if (slot == CCollisionWorkspace::Free)
		{
			slot = static_cast<uint16>(chains.size());
			CCollisionChainEntry &chain = chains.emplace_back();
			chain.IsExteriorEdge = true;
			chain.ChainId = e;
			chain.LeftSurface = {entry.IntInst, entry.IntSurf};
			chain.RightSurface = {entry.ExtInst, entry.ExtSurf};
		}
		CCollisionChainEntry &chain = chains[slot];
		const CVector &a = outline[entry.ExtEdge].Start, &b = outline[entry.ExtEdge + 1].Start;
		const uint32 index = workspace.allocEdgeNodes(1);
		CCollisionEdge &edge = workspace.getEdgeNode(index);
		// New edges go to the head of the chain's list.
		edge.Next = chain.FirstEdge;
		chain.FirstEdge = static_cast<sint32>(index);
		edge.set({a.x + offset.x, a.y + offset.y}, {b.x + offset.x, b.y + offset.y});
	}
	// ChainId holds the index used for LookUp above, so going over the new chains frees exactly
	// the slots taken in this call.
	for (size_t i = firstNew; i < chains.size(); ++i)
		workspace.LookUp[chains[i].ChainId] = CCollisionWorkspace::Free;
}

} // namespace KVCOLL
