// The position and collision queries of one local retriever, all in its local coordinates.
#include "kiv/collision/collision_workspace.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/collision/vector_2.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace KVCOLL
{

namespace
{

/// A spot closer than this to its border is pushed inside, to InsureTarget.
constexpr float InsureBand = 0.02f;
constexpr float InsureTarget = 0.022f;
/// Positions snap down to a grid of this many steps a metre.
constexpr float PositionGrid = 1024.f;
/// Half the width of the column of sub-chains that a landscape position search takes.
constexpr float ColumnHalfWidth = 0.02f;
/// A point closer than this to a sub-chain, in packed units (0.02 m), lies on it.
constexpr float OnChainDistance = 2.56f;
/// An indoor point may lie this far outside a face and still be on it.
constexpr float FaceTolerance = 1.f / 128.f;
/// Floors further than this above or below do not count.
constexpr float FloorReach = 50.f;
constexpr float NoDistance = 1e10f;

float snapDown(float v)
{
	return std::floor(v * PositionGrid) / PositionGrid;
}

/// The height at (x, y) of the plane through the face, or false for a vertical face.
bool heightOnFace(const CVector &a, const CVector &b, const CVector &c, float x, float y, float &z)
{
	const CVector n = (b - a) ^ (c - a);
	if (n.z == 0.f)
		return false;
	z = a.z - (n.x * (x - a.x) + n.y * (y - a.y)) / n.z;
	return true;
}

/// Left of the edge from a to b by at least minCross: with unit, the edge direction is normalised first.
bool leftOf(const CVector &a, const CVector &b, const CVector &p, bool unit, float minCross)
{
	float dx = b.x - a.x, dy = b.y - a.y;
	if (unit)
	{
		const float len = std::sqrt(dx * dx + dy * dy);
		if (len > 0.f)
			dx /= len, dy /= len;
	}
	return dx * (p.y - a.y) - dy * (p.x - a.x) >= minCross;
}

} // namespace

std::span<const uint32> CIndoorFaceGrid::cellFaces(const CVector &point) const
{
	if (Grid.empty() || CellSize <= 0.f)
		return {};
	const sint32 mask = Width - 1;
	// Clamped before the cast; any far value lands in some cell of the wrapping grid.
	constexpr float Limit = 1e9f;
	const sint32 cx = static_cast<sint32>(std::clamp(point.x / CellSize, -Limit, Limit)) & mask;
	const sint32 cy = static_cast<sint32>(std::clamp(point.y / CellSize, -Limit, Limit)) & mask;
	const size_t cell = static_cast<size_t>(cy) * Width + static_cast<size_t>(cx);
	if (cell >= Grid.size())
		return {};
	const size_t first = Grid[cell], end = cell + 1 < Grid.size() ? Grid[cell + 1] : Faces.size();
	if (first > end || end > Faces.size())
		return {};
	return std::span<const uint32>(Faces).subspan(first, end - first);
}

void CIndoorFaceGrid::select(const CVector &point, std::vector<uint32> &faces) const
{
	faces.clear();
	const auto cell = cellFaces(point);
	faces.assign(cell.begin(), cell.end());
}

bool CLocalRetriever::insurePosition(CLocalSpot &spot) const
{
	if (spot.SurfaceId < 0 || static_cast<size_t>(spot.SurfaceId) >= _Surfaces.size())
	{
		kvwarning("Collision: can't insure position to inexistant surface %d", spot.SurfaceId);
		return false;
	}
	bool moved = false;
	CVector &p = spot.Position;
	for (const CSurfaceChainEntry &entry : _Surfaces[static_cast<size_t>(spot.SurfaceId)]._SurfaceChains)
	{
		const CChain &chain = _ChainTable[static_cast<size_t>(entry.Chain)];
		const bool leftSide = chain._LeftSurface == spot.SurfaceId;
		for (uint16 subId : chain._SubChainIds)
		{
			const CSubChain &sub = _SubChains[subId];
			for (size_t k = 0; k + 1 < sub._Points.size(); ++k)
			{
				const CVector p0 = sub._Points[k].unpack(), p1 = sub._Points[k + 1].unpack();
				const float dx = p1.x - p0.x, dy = p1.y - p0.y;
				const float len2 = dx * dx + dy * dy;
				if (len2 == 0.f)
					continue;
				const float t = ((p.x - p0.x) * dx + (p.y - p0.y) * dy) / len2;
				if (t < 0.f || t > 1.f)
					continue;
				// The normal that points into the surface: the chain's left for its left surface, turned over
				// for a sub-chain stored against the chain's direction.
				CVector2 n = leftSide == sub._IsForward ? CVector2(-dy, dx) : CVector2(dy, -dx);
				n.normalize();
				const float h = n.x * (p.x - p0.x) + n.y * (p.y - p0.y);
				if (h > -InsureBand && h < InsureBand)
				{
					p.x += n.x * (InsureTarget - h);
					p.y += n.y * (InsureTarget - h);
					moved = true;
				}
			}
		}
	}
	p.x = snapDown(p.x);
	p.y = snapDown(p.y);
	// The grid of 1/1024 m is exact in floats: snapped again, a position stays where it is.
	const float fx1024 = p.x * PositionGrid, fy1024 = p.y * PositionGrid;
	const sint32 ix1024 = static_cast<sint32>(std::floor(fx1024)), iy1024 = static_cast<sint32>(std::floor(fy1024));
	kvassertAs((float)ix1024 == fx1024, "(float)ix1024 == fx1024");
	kvassertAs((float)iy1024 == fy1024, "(float)iy1024 == fy1024");
	return moved;
}

float CLocalRetriever::distanceToChains(const CLocalSpot &spot) const
{
	if (spot.SurfaceId < 0 || static_cast<size_t>(spot.SurfaceId) >= _Surfaces.size())
		return NoDistance;
	float best = NoDistance;
	for (const CSurfaceChainEntry &entry : _Surfaces[static_cast<size_t>(spot.SurfaceId)]._SurfaceChains)
		for (uint16 subId : _ChainTable[static_cast<size_t>(entry.Chain)]._SubChainIds)
			best = std::min(best, _SubChains[subId].distanceTo(spot.Position.x, spot.Position.y));
	return best;
}

void CLocalRetriever::retrieveLandscapePosition(const CVector &point, CCollisionWorkspace &workspace) const
{
	CAxisBox column;
	column.setCorners({point.x - ColumnHalfWidth, _Bounds.getMin().y, 0.f},
	                  {point.x + ColumnHalfWidth, _Bounds.getMax().y, 0.f});
	_ChainGrid.select(column, workspace);

	const sint32 px = CPackedPoint::packCoordinate(point.x), py = CPackedPoint::packCoordinate(point.y);
	workspace.TouchedSurfaces.clear();
	const auto count = [&workspace](sint32 surface, sint32 delta, bool onChain)
	{
		if (surface < 0)
		{
			workspace.OutsideCounter += delta;
			return;
		}
		CSurfaceCounter &counter = workspace.SurfaceCounters[static_cast<size_t>(surface)];
		if (!counter.Touched)
		{
			counter.Touched = 1;
			workspace.TouchedSurfaces.push_back(static_cast<uint16>(surface));
		}
		counter.Count = static_cast<sint8>(counter.Count + delta);
		if (onChain)
			counter.OnChain = 1;
	};

	for (const CChainSelection &sel : workspace.ChainSelection)
	{
		const CSubChain &sub = _SubChains[sel.SubChain];
		const CChain &chain = _ChainTable[sub._ParentChain];
		const sint32 left = chain._LeftSurface, right = chain._RightSurface;
		const auto &pts = sub._Points;
		if (pts.empty() || px < sub._LowCorner.x || px > sub._HighCorner.x)
			continue;

		bool above;
		if (py < sub._LowCorner.y || py > sub._HighCorner.y)
		{
			// The sub-chain's highest x belongs to the next one: a column is counted once.
			if (px == sub._HighCorner.x)
				continue;
			above = py > sub._HighCorner.y;
		}
		else
		{
			size_t lo = 0, hi = pts.size() - 1;
			while (hi - lo > 1)
			{
				const size_t mid = (lo + hi) / 2;
				if (px < pts[mid].x)
					hi = mid;
				else
					lo = mid;
			}
			if (pts[lo].x == pts[hi].x)
			{
				// The search lands on a vertical stretch only at the sub-chain's highest x, which belongs to the next
				// sub-chain like every other column there: counting it here would count the column twice.
				if (px == sub._HighCorner.x)
					continue;
				while (lo > 0 && pts[lo - 1].x == pts[lo].x)
					--lo;
				while (hi + 1 < pts.size() && pts[hi + 1].x == pts[hi].x)
					++hi;
				if ((py < pts[lo].y && py < pts[hi].y) || (py > pts[lo].y && py > pts[hi].y))
					continue;
				count(left, 1, true);
				count(right, 1, true);
				continue;
			}
			if (pts[hi].x == px)
				continue;
			const sint32 x0 = pts[lo].x, y0 = pts[lo].y, x1 = pts[hi].x, y1 = pts[hi].y;
			if (py > y0 && py > y1)
				above = true;
			else if (py >= y0 || py >= y1)
			{
				const sint32 yi = y0 + (y1 - y0) * (px - x0) / (x1 - x0);
				if (static_cast<float>(std::abs(py - yi)) < OnChainDistance)
				{
					count(left, 1, true);
					count(right, 1, true);
					continue;
				}
				above = yi < py;
			}
			else
				above = false;
		}
		// Above a forward sub-chain lies its left side.
		const sint32 delta = above == sub._IsForward ? 1 : -1;
		count(left, delta, false);
		count(right, -delta, false);
	}
}

void CLocalRetriever::snapToIndoorGround(CLocalSpot &spot, bool &snapped) const
{
	snapped = false;
	float best = NoDistance, bestZ = 0.f;
	CVector &p = spot.Position;
	for (uint32 f : _IndoorFaceGrid.cellFaces(p))
	{
		if (f >= _IndoorFaces.size())
			continue;
		const CIndoorFace &face = _IndoorFaces[f];
		if (face.Surface != spot.SurfaceId)
			continue;
		const CVector &a = _IndoorVertices[face.V[0]], &b = _IndoorVertices[face.V[1]], &c = _IndoorVertices[face.V[2]];
		if (!leftOf(a, b, p, true, -FaceTolerance) || !leftOf(b, c, p, true, -FaceTolerance) ||
		    !leftOf(c, a, p, true, -FaceTolerance))
			continue;
		float z;
		if (heightOnFace(a, b, c, p.x, p.y, z) && std::fabs(p.z - z) < best)
			best = std::fabs(p.z - z), bestZ = z;
	}
	if (best < FloorReach)
	{
		snapped = true;
		p.z = bestZ;
	}
}

float CLocalRetriever::getHeight(const CLocalSpot &spot) const
{
	const CVector &p = spot.Position;
	if (_Kind == Interior)
	{
		float best = NoDistance, bestZ = p.z;
		for (uint32 f : _IndoorFaceGrid.cellFaces(p))
		{
			if (f >= _IndoorFaces.size())
				continue;
			const CIndoorFace &face = _IndoorFaces[f];
			if (face.Surface != spot.SurfaceId)
				continue;
			const CVector &a = _IndoorVertices[face.V[0]], &b = _IndoorVertices[face.V[1]],
			              &c = _IndoorVertices[face.V[2]];
			if (!leftOf(a, b, p, false, 0.f) || !leftOf(b, c, p, false, 0.f) || !leftOf(c, a, p, false, 0.f))
				continue;
			float z;
			if (heightOnFace(a, b, c, p.x, p.y, z) && std::fabs(p.z - z) < best)
				best = std::fabs(p.z - z), bestZ = z;
		}
		return best < FloorReach ? bestZ : p.z;
	}
	if (spot.SurfaceId < 0 || static_cast<size_t>(spot.SurfaceId) >= _Surfaces.size())
		return p.z;
	const CQuadLeaf *leaf = _Surfaces[static_cast<size_t>(spot.SurfaceId)]._HeightQuad.findLeaf(p);
	return leaf ? (leaf->lowestHeight() + leaf->highestHeight()) * 0.5f : p.z;
}

// The surface check compares a signed id with the unsigned count, so that any negative id fails it too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
void CLocalRetriever::computeIndoorSurfaceBoxes(std::vector<CAxisBox> &boxes) const
{
	boxes.assign(_Surfaces.size(), CAxisBox());
	std::vector<bool> started(_Surfaces.size(), false);
	for (const CIndoorFace &intFace : _IndoorFaces)
	{
		if (intFace.Surface == -1)
			continue;
		kvassertAs(intFace.Surface < _Surfaces.size(), "intFace.Surface<_Surfaces.size()");
		if (intFace.Surface < 0 || static_cast<size_t>(intFace.Surface) >= _Surfaces.size())
			continue;
		const size_t s = static_cast<size_t>(intFace.Surface);
		CAxisBox &box = boxes[s];
		const CVector &first = _IndoorVertices[intFace.V[0]];
		if (!started[s])
		{
			box = CAxisBox(first, CVector());
			started[s] = true;
		}
		else
			box.extend(first);
		box.extend(_IndoorVertices[intFace.V[1]]);
		box.extend(_IndoorVertices[intFace.V[2]]);
	}
}
#pragma GCC diagnostic pop

void CLocalRetriever::collectCollisionEdges(CCollisionWorkspace &workspace, const CAxisBox &box,
                                            const CVector2 &offset) const
{
	_ChainGrid.select(box, workspace);
	auto &chains = workspace.CollisionChains;
	const size_t firstNew = chains.size();
	for (const CChainSelection &sel : workspace.ChainSelection)
	{
		const CSubChain &sub = _SubChains[sel.SubChain];
		const uint16 chainId = sub._ParentChain;
		uint16 &slot = workspace.LookUp[chainId];
		if (slot == CCollisionWorkspace::Free)
		{
			slot = static_cast<uint16>(chains.size());
			CCollisionChainEntry &entry = chains.emplace_back();
			const CChain &chain = _ChainTable[chainId];
			entry.LeftSurface.SurfaceId = chain._LeftSurface;
			entry.RightSurface.SurfaceId = chain._RightSurface;
			entry.ChainId = chainId;
		}
		const size_t entryIndex = slot;
		const size_t end = std::min<size_t>(sel.End, sub._Points.size() - 1);
		for (size_t k = sel.First; k < end; ++k)
		{
			const CVector p0 = sub._Points[k].unpack(), p1 = sub._Points[k + 1].unpack();
			const uint32 e = workspace.allocEdgeNodes(1);
			CCollisionEdge &edge = workspace.getEdgeNode(e);
			edge.Next = chains[entryIndex].FirstEdge;
			chains[entryIndex].FirstEdge = static_cast<sint32>(e);
			edge.set({p0.x + offset.x, p0.y + offset.y}, {p1.x + offset.x, p1.y + offset.y});
		}
	}
	for (size_t i = firstNew; i < chains.size(); ++i)
		workspace.LookUp[chains[i].ChainId] = CCollisionWorkspace::Free;
}

} // namespace KVCOLL
