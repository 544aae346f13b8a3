/// Chains and sub-chains: the polylines that separate two surfaces of a local retriever.
///
/// A chain is cut into sub-chains whose points are strictly ordered along x (then y, then z), so that a vertical line
/// crosses a sub-chain at most once and a point is placed on it by binary search. Every sub-chain exists twice in the
/// retriever: packed to 1/128 m in 16-bit integers for the queries, and at full precision for building and linking.
/// Chains refer to their sub-chains by 16-bit ids into the retriever's two sub-chain vectors.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

class CLocalRetriever;

/// A point on the ground plane in 1/128 m; covers -256 m to just under 256 m around the retriever's origin.
struct CPackedPoint
{
	sint16 x = 0;
	sint16 y = 0;

	/// Multiplies by 128 and truncates toward zero; coordinates beyond the packed range are clamped to it.
	static CPackedPoint pack(const CVector &v);
	static sint16 packCoordinate(float metres);
	CVector unpack(float z = 0.f) const { return {x / 128.f, y / 128.f, z}; }

	bool operator==(const CPackedPoint &other) const = default;
};

/// True when a comes before b in the order of sub-chains: x, then y, then z.
inline bool isAscending(const CVector &a, const CVector &b)
{
	return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z)));
}

class CSubChain;

/// A sub-chain at full precision, points in ascending order.
class CFullSubChain
{
public:
	std::vector<CVector> _Points;
	bool _IsForward = true;
	uint16 _ParentChain = 0;
	uint16 _RankInParent = 0;

	/// x and y from the packed points; each point keeps its previous height where it had one, else 0.
	void unpackFrom(const CSubChain &packed);
};

/// A sub-chain packed to 1/128 m, points in ascending order, with its bounding corners.
class CSubChain
{
public:
	std::vector<CPackedPoint> _Points;
	bool _IsForward = true;
	uint16 _ParentChain = 0;
	uint16 _RankInParent = 0;
	float _PathLength = 0.f;
	CPackedPoint _LowCorner;
	CPackedPoint _HighCorner;

	void packFrom(const CFullSubChain &full);
	void computeBounds();
	/// Smallest distance in metres from the 2D point to a segment; 1e10 with fewer than two points.
	float distanceTo(float x, float y) const;

	/// The first point in the chain's direction, and the last.
	const CPackedPoint &beginInChain() const { return _IsForward ? _Points.front() : _Points.back(); }
	const CPackedPoint &endInChain() const { return _IsForward ? _Points.back() : _Points.front(); }
	CPackedPoint &beginInChain() { return _IsForward ? _Points.front() : _Points.back(); }
	CPackedPoint &endInChain() { return _IsForward ? _Points.back() : _Points.front(); }
};

/// A chain: a polyline with a surface on its left and a surface, nothing or the outside on its right.
class CChain
{
public:
	static constexpr uint16 NoTip = 0xFFFF;

	std::vector<uint16> _SubChainIds;
	sint32 _LeftSurface = -1;
	/// A surface id, -1 for nothing behind a wall, or -(256 + border index) for the outside.
	sint32 _RightSurface = -1;
	uint16 _StartTipId = NoTip;
	uint16 _StopTipId = NoTip;
	float _TotalLength = 0.f;
	// Loop of each side that holds the chain, and the chain's place in it. 16 bits, so that a surface with more than
	// 256 loops or a loop of more than 256 chains keeps its numbering.
	uint16 _LeftLoopId = 0;
	uint16 _LeftLoopRank = 0;
	uint16 _RightLoopId = 0;
	uint16 _RightLoopRank = 0;

	/// Sets the sides and cuts the points into monotonic sub-chains appended to both vectors; consecutive
	/// sub-chains share their junction point. Two consecutive equal points make a forward sub-chain of length 0.
	void make(const std::vector<CVector> &points, sint32 left, sint32 right, std::vector<CSubChain> &subChains,
	          uint16 chainId, std::vector<CFullSubChain> &fullSubChains);

	/// Makes consecutive packed sub-chains share their junction point exactly, warning where they did not.
	void unifySubChains(CLocalRetriever &retriever);

	CPackedPoint getStartPacked(const CLocalRetriever &retriever) const;
	CPackedPoint getStopPacked(const CLocalRetriever &retriever) const;
	void setStartPoint(const CPackedPoint &point, CLocalRetriever &retriever);
	void setStopPoint(const CPackedPoint &point, CLocalRetriever &retriever);

	/// True when the right side is the outside.
	bool isBorderChain() const { return _RightSurface < -255; }
	sint32 getBorderChainIndex() const { return -256 - _RightSurface; }
};

} // namespace KVCOLL
