// The movement tests of the world: gathering the chains around a movement and sweeping a shape against them.
#include "kiv/collision/global_retriever.h"

#include "kiv/collision/local_retriever.h"
#include "kiv/collision/vector_2.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KVCOLL
{

namespace
{

/// The border index of a chain side that leads to the outside.
bool borderIndexOf(sint32 side, size_t &border)
{
	// Values above this limit are surface ids or an absent side, not border codes.
	if (side > -CLocalRetriever::OutsideBase)
		return false;
	// Undoes the coding of listBorderChains: -(OutsideBase + 3) gives border 3.
	border = static_cast<size_t>(-CLocalRetriever::OutsideBase - side);
	return true;
}

} // namespace

// Fills workspace.CollisionChains with the chains near the box, instance by instance, and names
// the surfaces on both sides by instance and surface id. The box is relative to origin, and so is
// everything the sweep later compares.
void CGlobalRetriever::gatherCollisionChains(CCollisionWorkspace &workspace, const CAxisBox &box, const CVector &origin)
{
	auto &chains = workspace.CollisionChains;
	chains.clear();
	// Chains refer to their edges by node index, so both are emptied together.
	workspace.resetEdgeNodes();
	instancesInBox(CAxisBox(box.Center + origin, box.HalfSize), workspace);

	for (const sint32 id : workspace.SelectedInstances)
	{
		const CRetrieverInstance &instance = _Instances[static_cast<size_t>(id)];
		if (instance.getRetrieverId() < 0)
			continue;
		const CLocalRetriever &retriever = getRetriever(instance.getRetrieverId());
		// The instance's origin as seen from the movement's frame. With origins at 260 and 100 the
		// shift is 160, and a box centred at 170 is centred at 10 in the instance.
		const CVector shift = instance.getOrigin() - origin;
		const CVector2 offset(shift.x, shift.y);
		const CAxisBox localBox(box.Center - shift, box.HalfSize);

		// Entries from here on belong to this instance; those before it come from instances
		// already handled.
		const size_t before = chains.size();
		retriever.collectCollisionEdges(workspace, localBox, offset);
		if (instance.getType() == CRetrieverInstance::Interior)
			instance.collectCollisionChains(workspace, localBox, offset, retriever);

		for (size_t i = before; i < chains.size(); ++i)
		{
			CCollisionChainEntry &cc = chains[i];
			if (cc.IsExteriorEdge)
				continue;
			cc.LeftSurface.RetrieverInstanceId = id;
			size_t border;
			// A border side is replaced by the surface its link names in the neighbour, or by -1
			// if nothing is linked. A border index without a link entry also becomes -1 for both
			// ids. Otherwise the chain is an inner one and both sides lie in this instance.
			if (borderIndexOf(cc.RightSurface.SurfaceId, border) && border < instance.getBorderLinks().size())
			{
				const CBorderLink &link = instance.getBorderLink(border);
				cc.RightSurface.RetrieverInstanceId = link.Instance;
				cc.RightSurface.SurfaceId = link.Instance < 0 ? -1 : link.SurfaceId;
			}
			else if (borderIndexOf(cc.RightSurface.SurfaceId, border))
				cc.RightSurface = {-1, -1};
			else
				cc.RightSurface.RetrieverInstanceId = id;
			kvassertAs(cc.LeftSurface.RetrieverInstanceId < (sint)_Instances.size(),
			           "cc.LeftSurface.RetrieverInstanceId < (sint)_Instances.size()");
			kvassertAs(cc.RightSurface.RetrieverInstanceId < (sint)_Instances.size(),
			           "cc.RightSurface.RetrieverInstanceId < (sint)_Instances.size()");
		}
		// Runs after the right sides are resolved, because duplicates are recognised by comparing
		// them.
		removeDuplicateBorders(workspace, before, chains.size() - before);
	}
}

// A border between two linked instances is gathered once from each, with its sides swapped. This
// drops the copy among the entries just added and keeps the earlier one, so the sweep meets the
// border once.
void CGlobalRetriever::removeDuplicateBorders(CCollisionWorkspace &workspace, size_t before, size_t added)
{
	auto &chains = workspace.CollisionChains;
	// The retriever of the instance on a chain's left side; entries compared here always name one.
	const auto retrieverOf = [this](const CCollisionChainEntry &chain) -> const CLocalRetriever &
	{ return getRetriever(_Instances[static_cast<size_t>(chain.LeftSurface.RetrieverInstanceId)].getRetrieverId()); };
	// The border link of a border chain in the instance on its left side.
	const auto linkOf = [this](const CCollisionChainEntry &chain) -> const CBorderLink *
	{
		const sint32 inst = chain.LeftSurface.RetrieverInstanceId;
		if (inst < 0 || static_cast<size_t>(inst) >= _Instances.size())
			return nullptr;
		const CRetrieverInstance &instance = _Instances[static_cast<size_t>(inst)];
		// The entry's right side already names the neighbour, so the border index is read from the
		// chain itself.
		const CChain &c = getRetriever(instance.getRetrieverId()).getChain(chain.ChainId);
		size_t border;
		if (!borderIndexOf(c._RightSurface, border) || border >= instance.getBorderLinks().size())
			return nullptr;
		return &instance.getBorderLink(border);
	};

	size_t i = before;
	// This must equal the size of the list, because a removal fills the gap with the last entry
	// and shortens the range by one.
	size_t end = before + added;
	while (i < end)
	{
		const CCollisionChainEntry &cj = chains[i];
		bool duplicate = false;
		// An inner chain has the same instance on both sides and can have no counterpart in
		// another.
		if (!cj.IsExteriorEdge && cj.LeftSurface.RetrieverInstanceId != cj.RightSurface.RetrieverInstanceId)
			for (size_t j = 0; j < before && !duplicate; ++j)
			{
				const CCollisionChainEntry &ck = chains[j];
				if (ck.IsExteriorEdge || !(cj.LeftSurface == ck.RightSurface) || !(cj.RightSurface == ck.LeftSurface))
					continue;
				const CLocalRetriever &retrj = retrieverOf(cj), &retrk = retrieverOf(ck);
				kvassertAs(retrj.getChain(cj.ChainId).isBorderChain() && retrk.getChain(ck.ChainId).isBorderChain(),
				           "retrj.getChain(cj.ChainId).isBorderChain() && retrk.getChain(ck.ChainId).isBorderChain()");
				const CBorderLink *jLink = linkOf(cj), *kLink = linkOf(ck);
				// Two surfaces can share more than one border chain, so swapped sides are not
				// enough: each link must also name the other chain.
				duplicate = jLink && kLink && jLink->ChainId == ck.ChainId && kLink->ChainId == cj.ChainId;
			}
		// The entry moved into the gap has not been tested yet, so i stays where it is.
		if (duplicate)
		{
			// Its edges stay allocated until the next gathering.
			chains[i] = chains.back();
			chains.pop_back();
			--end;
		}
		else
			++i;
	}
}

// Follows the movement from surface to surface. Results before k are surfaces already crossed;
// those from k on are contacts waiting in order of time. Each round tests the chains around the
// current surface, then moves on to the surface of the earliest waiting contact, until none is
// left or one cannot be passed.
void CGlobalRetriever::sweepAgainstChains(CCollisionWorkspace &workspace, const CVector2 &start, const CVector2 &delta,
                                          sint32 instance, sint32 surface, float radius, const CVector2 corners[4],
                                          TSweepMode mode)
{
	auto &results = workspace.CollisionResults;
	auto &chains = workspace.CollisionChains;
	results.clear();
	for (CCollisionChainEntry &chain : chains)
		chain.Visited = false;
	CSurfaceRef current{instance, surface};
	size_t k = 0;

	for (;;)
	{
		for (CCollisionChainEntry &colChain : chains)
		{
			if (colChain.Visited || !(colChain.LeftSurface == current || colChain.RightSurface == current))
				continue;
			// Each chain is tested once per sweep, which also keeps the walk from going back over
			// the chain it came by and makes it end.
			colChain.Visited = true;
			kvassertAs(colChain.LeftSurface.RetrieverInstanceId < (sint)_Instances.size(),
			           "colChain.LeftSurface.RetrieverInstanceId < (sint)_Instances.size()");
			kvassertAs(colChain.RightSurface.RetrieverInstanceId < (sint)_Instances.size(),
			           "colChain.RightSurface.RetrieverInstanceId < (sint)_Instances.size()");
			// Time 1 is the end of the movement; a contact must come before it to count, and the
			// earliest edge decides.
			float time = 1.f;
			CVector2 normal;
			for (sint32 e = colChain.FirstEdge; e >= 0; e = workspace.getEdgeNode(static_cast<uint32>(e)).Next)
			{
				const CCollisionEdge &edge = workspace.getEdgeNode(static_cast<uint32>(e));
				CVector2 n;
				const float t = mode == MovingCircle ? edge.testMovingCircle(start, delta, radius, n)
				                                     : edge.testMovingBox(start, delta, corners, n);
				if (t < time)
					time = t, normal = n;
			}
			if (time >= 1.f)
				continue;

			const CSurfaceRef collidedSurface =
			    colChain.RightSurface == current ? colChain.LeftSurface : colChain.RightSurface;
			kvassertAs(collidedSurface.RetrieverInstanceId < (sint)_Instances.size(),
			           "collidedSurface.RetrieverInstanceId < (sint)_Instances.size()");
			// The place after all waiting contacts at the same time or earlier: with 0.2, 0.5 and
			// 0.5 waiting, a new 0.5 goes last.
			size_t insert = k;
			while (insert < results.size() && !(results[insert].HitTime > time))
				++insert;
			// A surface waits at most once, with its earliest contact. If A waits at 0.3 and B at
			// 0.6, a new B at 0.2 has insert 0 and existing 1: the old B is erased, which does not
			// shift position 0, and the order becomes B, A. A new B at 0.7 is ignored.
			size_t existing = k;
			while (existing < results.size() && !(results[existing].HitSurface == collidedSurface))
				++existing;
			const CCollisionContact contact{{normal.x, normal.y, 0.0}, time, collidedSurface};
			if (existing < insert)
				continue;
			if (existing == insert && existing < results.size())
			{
				results[existing] = contact;
				continue;
			}
			if (existing < results.size())
				results.erase(results.begin() + static_cast<std::ptrdiff_t>(existing));
			results.insert(results.begin() + static_cast<std::ptrdiff_t>(insert), contact);
		}

		// No contact is waiting, so the movement ends on the current surface.
		if (results.size() <= k)
			return;
		current = results[k].HitSurface;
		bool passable = false;
		if (current.SurfaceId >= 0 && current.RetrieverInstanceId >= 0 &&
		    static_cast<size_t>(current.RetrieverInstanceId) < _Instances.size())
		{
			const auto &surfaces =
			    getRetriever(_Instances[static_cast<size_t>(current.RetrieverInstanceId)].getRetrieverId())
			        .getSurfaces();
			if (static_cast<size_t>(current.SurfaceId) < surfaces.size())
			{
				const CRetrieverSurface &s = surfaces[static_cast<size_t>(current.SurfaceId)];
				// Floors and ceilings let the movement through; a surface that is neither, or a
				// side without a surface, stops it.
				passable = s._FloorLike || s._CeilingLike;
			}
		}
		if (!passable)
		{
			// Contacts behind the stopping one cannot be reached; the stopping one stays as the
			// last result.
			results.resize(k + 1);
			return;
		}
		++k;
	}
}

// Returns null if the start names no instance, otherwise the contacts inside the workspace, which
// the next test there overwrites.
const std::vector<CCollisionContact> *CGlobalRetriever::testMovingCylinder(const CGlobalPosition &start,
                                                                           const CVector &delta, float radius,
                                                                           CCollisionWorkspace &workspace)
{
	workspace.CollisionResults.clear();
	if (start.InstanceIndex < 0 || static_cast<size_t>(start.InstanceIndex) >= _Instances.size())
		return nullptr;
	workspace.MoveStartInstance = start.InstanceIndex;
	workspace.MoveStartSurface = start.LocalSpot.SurfaceId;
	workspace.MoveStartPosition = start.LocalSpot.Position;
	workspace.MoveDelta = delta;
	workspace.MoveValid = true;
	// Without movement there is nothing to hit: the list is empty but not null, and the move is
	// still recorded as valid.
	if (delta == CVector())
		return &workspace.CollisionResults;

	// The box spans the circle at both ends of the movement: x 10, delta 5 and radius 1 give 9 to
	// 16. In height it spans only p.z to q.z.
	const CVector p = start.LocalSpot.Position, q = p + delta;
	CAxisBox box(CVector(p.x - radius, p.y - radius, p.z), CVector());
	box.extend(CVector(p.x + radius, p.y + radius, p.z));
	box.extend(CVector(q.x - radius, q.y - radius, q.z));
	box.extend(CVector(q.x + radius, q.y + radius, q.z));
	gatherCollisionChains(workspace, box, _Instances[static_cast<size_t>(start.InstanceIndex)].getOrigin());

	// MovingCircle works with the radius; the corners only fill the parameter of the box mode.
	const CVector2 corners[4];
	sweepAgainstChains(workspace, {p.x, p.y}, {delta.x, delta.y}, start.InstanceIndex, start.LocalSpot.SurfaceId,
	                   radius, corners, MovingCircle);
	return &workspace.CollisionResults;
}

} // namespace KVCOLL
