/*
 * Builds and reads the surfaces of one retriever and the chains that divide them. Surfaces come
 * first, because addChain refuses sides that name none; it records each chain in the surfaces it
 * separates and has it cut into packed and full sub-chains that share their indexes.
 * listBorderChains then recodes the outer sides of border chains, after which
 * updateEdgesOnSurfaces must bring the surfaces' neighbour entries in line. The point getters and
 * the dump read the finished tables.
 */
#include "kiv/collision/local_retriever.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/log.h"

#include <algorithm>
#include <cstdio>

namespace KVCOLL
{

namespace
{

/// Chain ids are 16-bit in the border list, the tips and the sub-chains' parents.
constexpr size_t MaxChains = 65536;
constexpr uint32 AlwaysSetBits = 0xF;

// The point getters return references, so a chain without sub-chains needs a lasting object to
// refer to.
const CVector NoPoint;

} // namespace

// Appends a surface and returns its index, which is the id that addChain expects for its sides.
sint32 CLocalRetriever::addSurface(uint8 normalCode, uint8 orientationCode, uint8 material, uint8 characterClass,
                                   uint8 level, bool underWater, float waterLevel, const CVector &massCentre,
                                   const CSurfaceQuad &heightQuad)
{
	const sint32 id = static_cast<sint32>(_Surfaces.size());
	CRetrieverSurface &surface = _Surfaces.emplace_back();
	surface._NormalCode = normalCode;
	surface._OrientationCode = orientationCode;
	surface._MaterialId = material;
	surface._CharacterClass = characterClass;
	surface._LevelId = level;
	surface._HeightQuad = heightQuad;
	surface._MassCentre = massCentre;
	// Codes 0 and 1 are floor-like, 2 is neither, and higher codes are ceiling-like; bits 24 to 26
	// record the same split. Code 1 above water gives 0x0100000F.
	surface._FloorLike = normalCode < 2;
	surface._CeilingLike = normalCode > 2;
	surface._StateBits = AlwaysSetBits;
	if (normalCode < 2)
		surface._StateBits |= 1u << 24;
	if (normalCode == 2)
		surface._StateBits |= 1u << 25;
	if (normalCode > 2)
		surface._StateBits |= 1u << 26;
	if (underWater)
		surface._StateBits |= CRetrieverSurface::UnderWaterBit;
	surface._WaterLevel = waterLevel;
	return id;
}

// Returns the new chain's id, or -1 with nothing added. A negative side is accepted and gets no
// entry in any surface.
sint32 CLocalRetriever::addChain(const std::vector<CVector> &points, sint32 left, sint32 right)
{
	if (points.size() < 2)
	{
		kvwarning("in KVCOLL::CLocalRetriever::addChain()");
		kvwarning("The chain has less than 2 vertices");
		return -1;
	}

	// A side that names no surface of this retriever would index past the surfaces; a chain beyond the last 16-bit
	// id would be confused with another. Both are refused after their report.
	const sint32 surfaceCount = static_cast<sint32>(_Surfaces.size());
	// Collected rather than returned at once, so that one call reports every reason for refusal.
	bool refused = false;
	if (left >= surfaceCount)
	{
		reportError("left surface id MUST be id<%d (id=%d)", surfaceCount, left);
		refused = true;
	}
	if (right >= surfaceCount)
	{
		reportError("right surface id MUST be id<%d (id=%d)", surfaceCount, right);
		refused = true;
	}
	if (_ChainTable.size() >= MaxChains)
	{
		reportError("in KVCOLL::CLocalRetriever::addChain(): reached the maximum number of chains");
		refused = true;
	}
	if (refused)
		return -1;

	// Inner points that pack onto a neighbour are dropped; the first and the last always stay.
	std::vector<CVector> full = points;
	std::vector<CPackedPoint> packed(full.size());
	std::transform(full.begin(), full.end(), packed.begin(), CPackedPoint::pack);
	// Both lists are erased together to keep their indexes equal, and i stays put because the next
	// point moves into its place. Points packing to A, B, B, C become A, B, C. A chain of two
	// points is never shortened, even if both pack alike.
	for (size_t i = 1; i + 1 < full.size();)
	{
		if (packed[i] == packed[i - 1] || packed[i] == packed[i + 1])
		{
			full.erase(full.begin() + static_cast<std::ptrdiff_t>(i));
			packed.erase(packed.begin() + static_cast<std::ptrdiff_t>(i));
		}
		else
			++i;
	}

	const sint32 id = static_cast<sint32>(_ChainTable.size());
	CChain &chain = _ChainTable.emplace_back();
	// Each side stores the other as its neighbour: with left 2 and right 5, surface 2 gets {id, 5}
	// and surface 5 gets {id, 2}.
	if (left >= 0)
		_Surfaces[static_cast<size_t>(left)]._SurfaceChains.push_back({id, right});
	if (right >= 0)
		_Surfaces[static_cast<size_t>(right)]._SurfaceChains.push_back({id, left});
	chain._StartTipId = CChain::NoTip;
	chain._StopTipId = CChain::NoTip;
	chain.make(full, left, right, _SubChains, static_cast<uint16>(id), _FullSubChains);
	return id;
}

// Numbers the border chains and stores each number in the chain's right side as -(OutsideBase +
// n), where n is its place in _BorderChainIds. The world reads n back to find the border link, so
// the order of this list must not change afterwards.
void CLocalRetriever::listBorderChains()
{
	for (size_t i = 0; i < _ChainTable.size(); ++i)
	{
		CChain &chain = _ChainTable[i];
		if (!chain.isBorderChain())
			continue;
		chain._RightSurface = -(OutsideBase + static_cast<sint32>(_BorderChainIds.size()));
		_BorderChainIds.push_back(static_cast<uint16>(i));
	}
}

// Copies each chain's present opposite side into the surface entries, which addChain filled with
// the sides known at that time. An entry whose chain names the surface on neither side is reported
// and left as it is.
void CLocalRetriever::updateEdgesOnSurfaces()
{
	for (size_t s = 0; s < _Surfaces.size(); ++s)
		for (CSurfaceChainEntry &entry : _Surfaces[s]._SurfaceChains)
		{
			const CChain &chain = _ChainTable[static_cast<size_t>(entry.Chain)];
			if (chain._LeftSurface == static_cast<sint32>(s))
				entry.Neighbour = chain._RightSurface;
			else if (chain._RightSurface == static_cast<sint32>(s))
				entry.Neighbour = chain._LeftSurface;
			else
			{
				kvwarning("in KVCOLL::CLocalRetriever::updateEdgesOnSurfaces()");
				reportError("Can't find back point to surface %d on chain %d", static_cast<sint32>(s), entry.Chain);
			}
		}
}

// The first sub-chain holds the start. If it is stored backwards, the start is its last point;
// getStopPoint mirrors this with the last sub-chain.
const CVector &CLocalRetriever::getStartPoint(sint32 chainId) const
{
	const CChain &chain = _ChainTable[static_cast<size_t>(chainId)];
	if (chain._SubChainIds.empty())
		return NoPoint;
	const CFullSubChain &sub = _FullSubChains[chain._SubChainIds.front()];
	return sub._IsForward ? sub._Points.front() : sub._Points.back();
}

const CVector &CLocalRetriever::getStopPoint(sint32 chainId) const
{
	const CChain &chain = _ChainTable[static_cast<size_t>(chainId)];
	if (chain._SubChainIds.empty())
		return NoPoint;
	const CFullSubChain &sub = _FullSubChains[chain._SubChainIds.back()];
	return sub._IsForward ? sub._Points.back() : sub._Points.front();
}

// A chain runs from start to stop as seen from its left surface and the other way from its right.
// Any surface other than the left one is treated as the right.
const CVector &CLocalRetriever::getStartPointFrom(sint32 chain, sint32 surface) const
{
	return _ChainTable[static_cast<size_t>(chain)]._LeftSurface == surface ? getStartPoint(chain) : getStopPoint(chain);
}

const CVector &CLocalRetriever::getStopPointFrom(sint32 chain, sint32 surface) const
{
	return _ChainTable[static_cast<size_t>(chain)]._LeftSurface == surface ? getStopPoint(chain) : getStartPoint(chain);
}

void CLocalRetriever::dumpSurface(sint32 s, const CVector &offset) const
{
	const CRetrieverSurface &surface = _Surfaces[static_cast<size_t>(s)];
	kvinfo("dump surf %d", s);
	kvinfo("%d chains, %d loops", static_cast<sint32>(surface._SurfaceChains.size()),
	       static_cast<sint32>(surface._LoopList.size()));
	for (size_t i = 0; i < surface._SurfaceChains.size(); ++i)
	{
		const sint32 chainId = surface._SurfaceChains[i].Chain;
		const CChain &chain = _ChainTable[static_cast<size_t>(chainId)];
		kvinfo("-- chain %d[%d]: %d sub left=%d right=%d start=%d stop=%d", static_cast<sint32>(i), chainId,
		       static_cast<sint32>(chain._SubChainIds.size()), chain._LeftSurface, chain._RightSurface,
		       chain._StartTipId, chain._StopTipId);
		for (size_t j = 0; j < chain._SubChainIds.size(); ++j)
		{
			const uint16 subId = chain._SubChainIds[j];
			const CSubChain &sub = _SubChains[subId];
			kvinfo("     subchain %d[%d]: fwd=%d parent=%d idx=%d", static_cast<sint32>(j), subId,
			       sub._IsForward ? 1 : 0, sub._ParentChain, sub._RankInParent);
			const CFullSubChain &full = _FullSubChains[subId];
			for (size_t k = 0; k < full._Points.size(); ++k)
			{
				const CVector p = full._Points[k] + offset;
				// The packed list can be shorter than the full one; a default point is then
				// printed in its place. The offset applies to the full points only.
				const CPackedPoint q = k < sub._Points.size() ? sub._Points[k] : CPackedPoint();
				kvinfo("       v[%d]=(%.3f,%.3f,%.3f) (%d,%d)", static_cast<sint32>(k), p.x, p.y, p.z, q.x, q.y);
			}
		}
	}
	for (size_t l = 0; l < surface._LoopList.size(); ++l)
	{
		const CSurfaceLoop &loop = surface._LoopList[l];
		kvinfo("-- loop %d: %d chains length=%.2f", static_cast<sint32>(l), static_cast<sint32>(loop.Entries.size()),
		       loop.Length);
		std::string line = "    chains:";
		// Loop entries index the surface's own chain list, not the chain table, so both numbers
		// are printed: " 4[17]" is entry 4, chain 17. The longest such item has 19 characters and
		// fits the buffer.
		for (uint16 entry : loop.Entries)
		{
			char item[32];
			std::snprintf(item, sizeof(item), " %d[%d]", entry, surface._SurfaceChains[entry].Chain);
			line += item;
		}
		kvinfo("%s", line.c_str());
	}
}

} // namespace KVCOLL
