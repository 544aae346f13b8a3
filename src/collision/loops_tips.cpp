// The structures derived from a retriever's surfaces and chains: the loops of chains around each surface, the tips
// where chain ends meet, the welding of chain ends onto the tips, and the topologies of connected surfaces.
#include "kiv/collision/local_retriever.h"

#include "kiv/misc/debug.h"

#include <algorithm>

namespace KVCOLL
{

namespace
{

/// Chain ends closer than this are joined.
constexpr float JoinDistance = 0.03f;
/// A loop whose end comes back this close to its start closes whatever else is near.
constexpr float ExactCloseDistance = 0.001f;
/// A loop closes within the join distance only when no free chain starts within this.
constexpr float CandidateReach = 1.0f;
// Larger than CandidateReach, so with no free chain left the search result still passes the test
// that lets a loop close within JoinDistance.
constexpr float NoCandidate = 1e10f;

} // namespace

// Appends the entry to the surface's last loop, so computeLoops must have opened one first. The
// loop id and rank go to the side of the chain that faces s, because a chain between two surfaces
// is in a loop of each; getPreviousChainInLoop and getNextChainInLoop read them back.
void CLocalRetriever::addToLoop(sint32 s, uint16 entry, std::vector<bool> &used)
{
	CRetrieverSurface &surface = _Surfaces[static_cast<size_t>(s)];
	CSurfaceLoop &loop = surface._LoopList.back();
	CChain &chain = _ChainTable[static_cast<size_t>(surface._SurfaceChains[entry].Chain)];
	const uint16 loopId = static_cast<uint16>(surface._LoopList.size() - 1);
	const uint16 rank = static_cast<uint16>(loop.Entries.size());
	if (chain._LeftSurface == s)
		chain._LeftLoopId = loopId, chain._LeftLoopRank = rank;
	else
		chain._RightLoopId = loopId, chain._RightLoopRank = rank;
	loop.Entries.push_back(entry);
	used[entry] = true;
}

// Groups the surface's chains into loops greedily: a loop starts at the first free chain and goes
// on with the free chain whose start, seen from s, is nearest to the current end. A chain enters
// just one loop, since its used flag is never taken back. New loops are added after those the
// surface already holds.
void CLocalRetriever::computeLoops(sint32 s)
{
	const auto &entries = _Surfaces[static_cast<size_t>(s)]._SurfaceChains;
	std::vector<bool> used(entries.size(), false);
	const auto chainOf = [&](size_t entry) { return entries[entry].Chain; };

	for (;;)
	{
		const auto firstFree = std::find(used.begin(), used.end(), false);
		if (firstFree == used.end())
			return;
		const uint16 first = static_cast<uint16>(firstFree - used.begin());
		_Surfaces[static_cast<size_t>(s)]._LoopList.emplace_back();
		addToLoop(s, first, used);
		const CVector loopStart = getStartPointFrom(chainOf(first), s);
		CVector current = getStopPointFrom(chainOf(first), s);

		for (;;)
		{
			const float closeDistance = (current - loopStart).norm();
			sint32 best = -1;
			float bestDistance = NoCandidate;
			for (size_t e = 0; e < entries.size(); ++e)
			{
				if (used[e])
					continue;
				const float d = (getStartPointFrom(chainOf(e), s) - current).norm();
				if (d < bestDistance)
					best = static_cast<sint32>(e), bestDistance = d;
			}

			// The outer test asks whether anything can be joined or closed within 0.03 m, the
			// inner one whether to stop here. With the end 0.01 m from the loop's start, a free
			// chain starting 0.5 m away keeps the loop going, while one 2 m away lets it close; at
			// 0.0005 m it closes either way.
			if ((best >= 0 && bestDistance <= JoinDistance) || closeDistance <= JoinDistance)
			{
				if ((bestDistance > CandidateReach && closeDistance < JoinDistance) ||
				    closeDistance < ExactCloseDistance)
					break;
			}
			else
			{
				kvwarning("in KVCOLL::CLocalRetriever::computeTips()");
				dumpSurface(s, CVector());
				for (const CSurfaceChainEntry &entry : entries)
				{
					const CVector a = getStartPointFrom(entry.Chain, s), b = getStopPointFrom(entry.Chain, s);
					kvinfo("surf=%d chain=%d", s, entry.Chain);
					kvinfo("start=(%f,%f,%f)", a.x, a.y, a.z);
					kvinfo("end=(%f,%f,%f)", b.x, b.y, b.z);
				}
				kvwarning("bestChain=%d best=%f", best, bestDistance);
				kvwarning("loopCloseDistance=%f", closeDistance);
				reportError("Couldn't close loop on surface=%d", s);
			}
			// With no free chain left the loop cannot go on: it stays as it is.
			if (best < 0)
				break;
			addToLoop(s, static_cast<uint16>(best), used);
			current = getStopPointFrom(chainOf(static_cast<size_t>(best)), s);
		}
	}
}

sint32 CLocalRetriever::getPreviousChainInLoop(sint32 chainId, sint32 surfaceId) const
{
	const CChain &chain = _ChainTable[static_cast<size_t>(chainId)];
	const CRetrieverSurface &surface = _Surfaces[static_cast<size_t>(surfaceId)];
	const bool left = chain._LeftSurface == surfaceId;
	const uint16 loopId = left ? chain._LeftLoopId : chain._RightLoopId;
	const uint16 rank = left ? chain._LeftLoopRank : chain._RightLoopRank;
	if (loopId >= surface._LoopList.size() || surface._LoopList[loopId].Entries.empty())
		return -1;
	const auto &loop = surface._LoopList[loopId].Entries;
	const size_t n = loop.size();
	// Adding n before taking 1 away keeps the unsigned sum from wrapping: in a loop of 4, rank 0
	// gives (0 + 4 - 1) % 4 = 3, the last chain. A chain alone in its loop is its own predecessor.
	return surface._SurfaceChains[loop[(rank + n - 1) % n]].Chain;
}

sint32 CLocalRetriever::getNextChainInLoop(sint32 chainId, sint32 surfaceId) const
{
	const CChain &chain = _ChainTable[static_cast<size_t>(chainId)];
	const CRetrieverSurface &surface = _Surfaces[static_cast<size_t>(surfaceId)];
	const bool left = chain._LeftSurface == surfaceId;
	const uint16 loopId = left ? chain._LeftLoopId : chain._RightLoopId;
	const uint16 rank = left ? chain._LeftLoopRank : chain._RightLoopRank;
	if (loopId >= surface._LoopList.size() || surface._LoopList[loopId].Entries.empty())
		return -1;
	const auto &loop = surface._LoopList[loopId].Entries;
	return surface._SurfaceChains[loop[(rank + 1u) % loop.size()]].Chain;
}

// Joins chain ends by walking from surface to surface through the loops, so the loop ids and ranks
// set by computeLoops must be in place. Ends are matched by their order in the loops, not by
// distance, and a tip takes the point of the end it was created for.
void CLocalRetriever::computeTips()
{
	for (size_t i = 0; i < _ChainTable.size(); ++i)
	{
		for (const bool atStart : {true, false})
		{
			const uint16 existing = tipOf(static_cast<sint32>(i), atStart);
			if (existing != CChain::NoTip)
			{
				if (existing >= _ChainTips.size())
				{
					kvwarning("in KVCOLL::CLocalRetriever::computeLoopsAndTips()");
					reportError("checked a tip that doesn't exist on chain %d (tipId=%d)", static_cast<sint32>(i),
					            existing);
				}
				continue;
			}
			const uint16 tip = static_cast<uint16>(_ChainTips.size());
			CChainTip &record = _ChainTips.emplace_back();
			record.Point = atStart ? getStartPoint(static_cast<sint32>(i)) : getStopPoint(static_cast<sint32>(i));

			// Turn around the tip in both directions, through each surface that meets there, setting every chain
			// end met on the way to this tip.
			for (uint pass = 0; pass < 2; ++pass)
			{
				tipOf(static_cast<sint32>(i), atStart) = tip;
				const CChain &chain = _ChainTable[i];
				// Seen from its left surface a chain runs from start to stop, from its right one
				// from stop to start. A start is thus where the chain begins for the left surface,
				// and pass 0 looks there for the previous chain; for a stop, pass 0 begins on the
				// right. Pass 1 takes the opposite surface and the next chain.
				sint32 surface = (atStart == (pass == 0)) ? chain._LeftSurface : chain._RightSurface;
				sint32 current = static_cast<sint32>(i);
				while (surface >= 0 && surface < static_cast<sint32>(_Surfaces.size()))
				{
					const sint32 k =
					    pass == 0 ? getPreviousChainInLoop(current, surface) : getNextChainInLoop(current, surface);
					if (k < 0)
						break;
					const CChain &other = _ChainTable[static_cast<size_t>(k)];
					const bool leftSide = other._LeftSurface == surface;
					// The previous chain meets the tip with the end it finishes on: its stop when
					// the surface is on its left, its start when on its right. For the next chain
					// it is the reverse.
					const bool endIsStart = leftSide ? pass == 1 : pass == 0;
					uint16 &end = tipOf(k, endIsStart);
					// The walk has come back to an end it already set, so the turn around the tip
					// is complete.
					if (end == tip)
						break;
					if (end != CChain::NoTip)
					{
						kvwarning("in KVCOLL::CLocalRetriever::computeLoopsAndTips()");
						reportError("Trying to setup a already created tip (tipId=%d, previous=%d)", tip, end);
					}
					end = tip;
					surface = leftSide ? other._RightSurface : other._LeftSurface;
					current = k;
				}
			}
		}
	}

	// Filled only after the walks, because a walk may replace the tip that an end had. A chain
	// that starts and stops at one tip is listed there twice, once for each end.
	for (size_t i = 0; i < _ChainTable.size(); ++i)
	{
		const CChain &chain = _ChainTable[i];
		if (chain._StartTipId < _ChainTips.size())
			_ChainTips[chain._StartTipId].Chains.push_back({static_cast<uint32>(i), true});
		if (chain._StopTipId < _ChainTips.size())
			_ChainTips[chain._StopTipId].Chains.push_back({static_cast<uint32>(i), false});
	}
}

void CLocalRetriever::computeLoopsAndTips()
{
	for (size_t s = 0; s < _Surfaces.size(); ++s)
		computeLoops(static_cast<sint32>(s));
	computeTips();
	for (CRetrieverSurface &surface : _Surfaces)
		for (CSurfaceLoop &loop : surface._LoopList)
		{
			loop.Length = 0.f;
			for (uint16 entry : loop.Entries)
				loop.Length += _ChainTable[static_cast<size_t>(surface._SurfaceChains[entry].Chain)]._TotalLength;
		}
}

// Moves the chain ends onto the packed points of their tips, so it needs the tips and their chain
// lists from computeTips. A mismatch is only warned about, as the end is then set to the tip's
// point anyway.
void CLocalRetriever::snapChainsToTips()
{
	for (CChain &chain : _ChainTable)
		chain.unifySubChains(*this);

	for (size_t t = 0; t < _ChainTips.size(); ++t)
	{
		const CPackedPoint point = CPackedPoint::pack(_ChainTips[t].Point);
		for (const CChainTip::CEnd &end : _ChainTips[t].Chains)
		{
			CChain &chain = _ChainTable[end.Chain];
			if (chain._SubChainIds.empty())
				continue;
			const CPackedPoint stored = end.Start ? chain.getStartPacked(*this) : chain.getStopPacked(*this);
			if (stored != point)
				kvwarning("chain %d is not stuck to tip %d", end.Chain, static_cast<sint32>(t));
			if (end.Start)
				chain.setStartPoint(point, *this);
			else
				chain.setStopPoint(point, *this);
		}
	}

	// The unpacked copies come last, since they must hold the chain ends as just moved.
	_FullSubChains.resize(_SubChains.size());
	for (size_t i = 0; i < _SubChains.size(); ++i)
		_FullSubChains[i].unpackFrom(_SubChains[i]);
}

// Flood fills the surfaces once for each class c. A fill starts only at a surface of exactly class
// c but spreads to neighbours of class c or higher, so for c = 1 a class 3 surface gets an id only
// when a class 1 surface reaches it. An id of -1 means not visited yet, and stays where no fill
// arrives.
void CLocalRetriever::computeTopologies()
{
	kvinfo("compute topologies");
	const sint32 surfaceCount = static_cast<sint32>(_Surfaces.size());
	for (uint c = 0; c < 4; ++c)
	{
		sint32 count = 0;
		for (sint32 i = 0; i < surfaceCount; ++i)
		{
			CRetrieverSurface &seed = _Surfaces[static_cast<size_t>(i)];
			if (seed._TopologyIds[c] != -1 || seed._CharacterClass != c)
				continue;
			seed._TopologyIds[c] = count;
			std::vector<sint32> stack = {i};
			while (!stack.empty())
			{
				const sint32 b = stack.back();
				stack.pop_back();
				for (const CSurfaceChainEntry &entry : _Surfaces[static_cast<size_t>(b)]._SurfaceChains)
				{
					const CChain &chain = _ChainTable[static_cast<size_t>(entry.Chain)];
					const sint32 n = chain._LeftSurface == b ? chain._RightSurface : chain._LeftSurface;
					if (n < 0 || n >= surfaceCount)
						continue;
					CRetrieverSurface &next = _Surfaces[static_cast<size_t>(n)];
					if (next._TopologyIds[c] != -1 || next._CharacterClass < c)
						continue;
					// Marked when pushed rather than when popped, so that a surface bordered by
					// several chains is stacked once.
					next._TopologyIds[c] = count;
					stack.push_back(n);
				}
			}
			++count;
		}
		_TopologySets[c].assign(static_cast<size_t>(count), TTopology());
		kvinfo("generated %d topologies for character %d", count, static_cast<sint32>(c));
	}
	for (size_t s = 0; s < _Surfaces.size(); ++s)
		for (uint c = 0; c < 4; ++c)
		{
			const sint32 t = _Surfaces[s]._TopologyIds[c];
			if (t >= 0 && static_cast<size_t>(t) < _TopologySets[c].size())
				_TopologySets[c][static_cast<size_t>(t)].push_back(static_cast<sint32>(s));
		}
}

} // namespace KVCOLL
