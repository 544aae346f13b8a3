/*
 * Cuts a polyline into ordered sub-chains and keeps a full and a packed copy of them. CChain::make
 * appends both copies to the caller's lists and takes the index in the packed list as sub-chain
 * id; the other CChain methods reach their sub-chains by that id in the retriever. A run that
 * descends in the isAscending order is stored reversed with _IsForward false, so code that follows
 * the chain uses beginInChain and endInChain.
 */
#include "kiv/collision/chain.h"

#include "kiv/collision/local_retriever.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KVCOLL
{

namespace
{

// Units per metre: a 16-bit coordinate covers -256 m to just under 256 m in steps of 1/128 m.
constexpr float PackScale = 128.f;
/// Sub-chain ids are 16-bit.
constexpr size_t MaxSubChains = 65536;

} // namespace

sint16 CPackedPoint::packCoordinate(float metres)
{
	// Truncation goes toward zero: 1.999 m gives 255.87 and packs to 255, -0.01 m gives -1.28 and
	// packs to -1.
	float scaled = std::trunc(metres * PackScale);
	// The negated test also sends NaN to the minimum; casting NaN or an out-of-range value to an
	// integer would be undefined.
	if (!(scaled >= std::numeric_limits<sint16>::min()))
		scaled = std::numeric_limits<sint16>::min();
	scaled = std::min<float>(scaled, std::numeric_limits<sint16>::max());
	return static_cast<sint16>(scaled);
}

CPackedPoint CPackedPoint::pack(const CVector &v)
{
	return {packCoordinate(v.x), packCoordinate(v.y)};
}

// ---------------------------------------------------------------------------------------------------------------------

void CFullSubChain::unpackFrom(const CSubChain &packed)
{
	// Taken before the resize: points that were already there keep their height, matched by index,
	// because the packed form holds just x and y. Points added by the resize start at height 0.
	const size_t previous = _Points.size();
	_Points.resize(packed._Points.size());
	for (size_t k = 0; k < _Points.size(); ++k)
		_Points[k] = packed._Points[k].unpack(k < previous ? _Points[k].z : 0.f);
	_IsForward = packed._IsForward;
	_ParentChain = packed._ParentChain;
	_RankInParent = packed._RankInParent;
}

// Leaves the bounds and the path length alone; make sets them afterwards from the packed points.
void CSubChain::packFrom(const CFullSubChain &full)
{
	_Points.resize(full._Points.size());
	std::transform(full._Points.begin(), full._Points.end(), _Points.begin(), CPackedPoint::pack);
	_IsForward = full._IsForward;
	_ParentChain = full._ParentChain;
	_RankInParent = full._RankInParent;
}

void CSubChain::computeBounds()
{
	if (_Points.empty())
		return;
	_LowCorner = _HighCorner = _Points.front();
	for (const CPackedPoint &p : _Points)
	{
		_LowCorner.x = std::min(_LowCorner.x, p.x);
		_LowCorner.y = std::min(_LowCorner.y, p.y);
		_HighCorner.x = std::max(_HighCorner.x, p.x);
		_HighCorner.y = std::max(_HighCorner.y, p.y);
	}
}

float CSubChain::distanceTo(float x, float y) const
{
	float best = 1e10f;
	for (size_t k = 0; k + 1 < _Points.size(); ++k)
	{
		const float x0 = _Points[k].x / PackScale, y0 = _Points[k].y / PackScale;
		const float x1 = _Points[k + 1].x / PackScale, y1 = _Points[k + 1].y / PackScale;
		const float dx = x1 - x0, dy = y1 - y0;
		const float h = std::sqrt(dx * dx + dy * dy);
		const float px = x - x0, py = y - y0;
		float d;
		if (h == 0.f)
			d = std::sqrt(px * px + py * py);
		else
		{
			const float ux = dx / h, uy = dy / h;
			// t is in metres along the segment, since (ux, uy) has unit length. For a segment from
			// (0, 0) to (2, 0) and the point (3, 1), t is 3, past h = 2, so the distance is taken
			// to the end point: about 1.41.
			const float t = px * ux + py * uy;
			if (t < 0.f)
				d = std::sqrt(px * px + py * py);
			else if (t > h)
				d = std::sqrt((x - x1) * (x - x1) + (y - y1) * (y - y1));
			else
				d = std::fabs(px * uy - py * ux);
		}
		best = std::min(best, d);
	}
	return best;
}

// ---------------------------------------------------------------------------------------------------------------------

namespace
{

/// The packed length of a sub-chain. The differences are taken in 32 bits: two points of the packed range can lie
/// more than 256 m apart, which 16 bits do not hold.
float packedLength(const std::vector<CPackedPoint> &points)
{
	double length = 0.0;
	for (size_t k = 0; k + 1 < points.size(); ++k)
	{
		const double dx = sint32(points[k + 1].x) - sint32(points[k].x);
		const double dy = sint32(points[k + 1].y) - sint32(points[k].y);
		length += std::sqrt(dx * dx + dy * dy) / PackScale;
	}
	return static_cast<float>(length);
}

} // namespace

void CChain::make(const std::vector<CVector> &points, sint32 left, sint32 right, std::vector<CSubChain> &subChains,
                  uint16 chainId, std::vector<CFullSubChain> &fullSubChains)
{
	_LeftSurface = left;
	_RightSurface = right;
	_TotalLength = 0.f;
	if (points.size() < 2)
		return;

	const size_t last = points.size() - 1;
	size_t d = 0;
	// Each pass takes the longest run from d that keeps one direction. If P0 to P2 ascend and P2
	// to P4 descend, the runs are P0-P2 and P2-P4; the second is stored as P4, P3, P2.
	while (d < last)
	{
		// A pair of equal points goes neither way: it becomes a forward run of its own, so the cut always advances.
		const bool repeated = points[d] == points[d + 1];
		const bool forward = !isAscending(points[d + 1], points[d]);
		size_t e = d + 1;
		while (!repeated && e < last &&
		       (forward ? isAscending(points[e], points[e + 1]) : isAscending(points[e + 1], points[e])))
			++e;

		// The id is narrowed to 16 bits below, so 65535 is the last index that fits.
		if (subChains.size() >= MaxSubChains)
			reportError("in KVCOLL::CChain::make(): reached the maximum number of ordered chains");

		const uint16 subChainId = static_cast<uint16>(subChains.size());
		CFullSubChain full;
		full._IsForward = forward;
		full._ParentChain = chainId;
		full._RankInParent = static_cast<uint16>(_SubChainIds.size());
		// In the reversed case rbegin() + (last - e) is points[e], and the range ends just past
		// points[d].
		if (forward)
			full._Points.assign(points.begin() + static_cast<std::ptrdiff_t>(d),
			                    points.begin() + static_cast<std::ptrdiff_t>(e + 1));
		else
			full._Points.assign(points.rbegin() + static_cast<std::ptrdiff_t>(last - e),
			                    points.rbegin() + static_cast<std::ptrdiff_t>(last - d + 1));
		_SubChainIds.push_back(subChainId);

		CSubChain packed;
		packed.packFrom(full);
		packed.computeBounds();
		packed._PathLength = packedLength(packed._Points);
		_TotalLength += packed._PathLength;

		fullSubChains.push_back(std::move(full));
		subChains.push_back(std::move(packed));
		// The next run starts on the point that ended this one, so neighbours share their joint.
		d = e;
	}
}

void CChain::unifySubChains(CLocalRetriever &retriever)
{
	if (_SubChainIds.empty())
		return;
	CPackedPoint junction = retriever._SubChains[_SubChainIds.front()].endInChain();
	for (size_t i = 1; i < _SubChainIds.size(); ++i)
	{
		CSubChain &sub = retriever._SubChains[_SubChainIds[i]];
		CPackedPoint &begin = sub.beginInChain();
		// A gap is reported but closed all the same: the end of the previous sub-chain wins.
		if (begin != junction)
			kvwarning("ochain %d and %d are not stuck together", _SubChainIds[i - 1], _SubChainIds[i]);
		begin = junction;
		junction = sub.endInChain();
	}
}

// Needs at least one sub-chain, as do the three methods below: front() and back() have no meaning
// on an empty id list.
CPackedPoint CChain::getStartPacked(const CLocalRetriever &retriever) const
{
	return retriever._SubChains[_SubChainIds.front()].beginInChain();
}

CPackedPoint CChain::getStopPacked(const CLocalRetriever &retriever) const
{
	return retriever._SubChains[_SubChainIds.back()].endInChain();
}

// Writes just the packed point; bounds, path length and the full sub-chain keep their values.
void CChain::setStartPoint(const CPackedPoint &point, CLocalRetriever &retriever)
{
	retriever._SubChains[_SubChainIds.front()].beginInChain() = point;
}

void CChain::setStopPoint(const CPackedPoint &point, CLocalRetriever &retriever)
{
	retriever._SubChains[_SubChainIds.back()].endInChain() = point;
}

} // namespace KVCOLL
