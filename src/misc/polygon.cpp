#include "kiv/misc/polygon.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <cmath>

namespace KVMISC
{

// ---------------------------------------------------------------------------------------------------------------------
// Clipping.

void CPolygon::clip(const CPlane *planes, uint numPlanes)
{
	if (Vertices.empty() || numPlanes == 0)
		return;
	// Kept between calls, so that clipping allocates only while the polygons grow.
	static std::vector<CVector> scratch[2];
	scratch[0].assign(Vertices.begin(), Vertices.end());
	sint count = sint(Vertices.size());
	int from = 0;
	for (uint p = 0; p < numPlanes && count > 0; ++p)
	{
		// A convex polygon gains at most one point per plane; twice the count also bounds a concave one, whose
		// every edge may add a crossing.
		std::vector<CVector> &to = scratch[1 - from];
		if (to.size() < 2 * size_t(count) + 1)
			to.resize(2 * size_t(count) + 1);
		count = planes[p].clipPolygonBack(scratch[from].data(), to.data(), count);
		from = 1 - from;
	}
	Vertices.assign(scratch[from].begin(), scratch[from].begin() + count);
}

// ---------------------------------------------------------------------------------------------------------------------
// Projection and hull.

CPolygonXY::CPolygonXY(const CPolygon &poly, const CMatrix &projection)
{
	Vertices.reserve(poly.Vertices.size());
	for (const CVector &v : poly.Vertices)
	{
		const CVector p = projection.transformPoint(v);
		Vertices.emplace_back(p.x, p.y);
	}
}

namespace
{

// Above any cosine, so that the first candidate always wins.
constexpr float CosineBound = 1.1f;

} // namespace

void CPolygonXY::buildConvexHull(CPolygonXY &dest) const
{
	kvassertAs(&dest != this, "&dest != this");
	// A copy, so that a hull built into this very polygon still reads the vertices it is emptying.
	const std::vector<CVectorXY> v = Vertices;
	const uint numVerts = uint(v.size());
	if (numVerts == 3)
	{
		dest.Vertices = v;
		return;
	}
	kvassertAs(numVerts >= 3, "numVerts >= 3");
	dest.Vertices.clear();
	if (numVerts < 3)
	{
		dest.Vertices = v;
		return;
	}

	// The lowest vertex is on the hull; the first one on ties.
	uint low = 0;
	for (uint i = 1; i < numVerts; ++i)
		if (v[i].y < v[low].y)
			low = i;

	// The widest angle seen from it gives its two hull neighbours.
	float best = CosineBound;
	uint first = numVerts, last = numVerts;
	for (uint j = 0; j < numVerts; ++j)
		for (uint k = 0; k < numVerts; ++k)
		{
			if (j == low || k == low || j == k)
				continue;
			const float cosine = (v[k] - v[low]).normalized() * (v[j] - v[low]).normalized();
			if (cosine < best)
			{
				best = cosine;
				first = j;
				last = k;
			}
		}
	if (first == numVerts)
		return;

	std::vector<uint> leftIndex;
	for (uint i = 0; i < numVerts; ++i)
		if (i != low && i != first)
			leftIndex.push_back(i);
	dest.Vertices = {v[last], v[low], v[first]};

	// Walk on from first, each time to the remaining vertex that makes the widest angle with the way back, until
	// the walk comes round to last. last competes from the first step on: when the hull is the triangle of the three
	// vertices found so far, it is the widest, and passing it over would take an inner vertex into the hull.
	CVectorXY previous = v[low];
	CVectorXY current = v[first];
	for (;;)
	{
		const CVectorXY back = (previous - current).normalized();
		best = CosineBound;
		auto bestIt = leftIndex.end();
		for (auto it = leftIndex.begin(); it != leftIndex.end(); ++it)
		{
			const float cosine = (v[*it] - current).normalized() * back;
			if (cosine < best)
			{
				best = cosine;
				bestIt = it;
			}
		}
		kvassertAs(bestIt != leftIndex.end(), "bestIt != leftIndex.end()");
		if (bestIt == leftIndex.end() || *bestIt == last)
			return;
		previous = current;
		current = v[*bestIt];
		dest.Vertices.push_back(current);
		leftIndex.erase(bestIt);
	}
}

void CPolygonXY::findWidestTriangle(uint &i0, uint &i1, uint &i2) const
{
	kvassertAs(Vertices.size() >= 3, "Vertices.size() >= 3");
	const uint n = uint(Vertices.size());
	float best = 0.f;
	for (uint i = 0; i < n; ++i)
		for (uint j = 0; j < n; ++j)
			for (uint k = 0; k < n; ++k)
			{
				if (i == j || j == k || i == k)
					continue;
				const float area2 = std::fabs((Vertices[j] - Vertices[i]) ^ (Vertices[k] - Vertices[i]));
				if (area2 > best)
				{
					best = area2;
					i0 = i;
					i1 = j;
					i2 = k;
				}
			}
}

// ---------------------------------------------------------------------------------------------------------------------
// Row spans.

namespace
{

template <class T>
uint nextIndex(const std::vector<T> &cont, uint i)
{
	kvassertAs(cont.size() != 0, "cont.size() != 0");
	return i + 1 < cont.size() ? i + 1 : 0;
}

template <class T>
uint previousIndex(const std::vector<T> &cont, uint i)
{
	kvassertAs(cont.size() != 0, "cont.size() != 0");
	return i == 0 ? uint(cont.size()) - 1 : i - 1;
}

// ceil (y), clamped into the integer range first so that the cast is defined.
sint64 ceilRow(float y)
{
	const double c = std::ceil(double(y));
	if (!(c >= -2147483648.0))
		return c != c ? 0 : -2147483648LL;
	return c > 2147483647.0 ? 2147483647LL : sint64(c);
}

sint64 toFixed(double v)
{
	constexpr double Limit = 9.0e15;
	if (!(v >= -Limit))
		return v != v ? 0 : sint64(-Limit);
	return v > Limit ? sint64(Limit) : sint64(v);
}

// Fills the rows that the edge from bottom to top crosses into one column of borders, in 16.16 fixed point: left
// entries round up, right entries round down, so that the span covers only the integer x inside the polygon.
void fillEdge(TBorderRows &borders, sint64 minimumY, const CVectorXY &bottom, const CVectorXY &top, bool leftColumn)
{
	const sint64 firstRow = ceilRow(bottom.y);
	const sint64 endRow = ceilRow(top.y);
	if (endRow - firstRow < 1)
		return;
	const float slope = (top.x - bottom.x) / (top.y - bottom.y);
	sint64 x = toFixed(double(bottom.x + slope * (float(firstRow) - bottom.y)) * 65536.0);
	const sint64 step = toFixed(double(slope) * 65536.0);
	for (sint64 y = firstRow; y < endRow; ++y, x += step)
	{
		const sint64 row = y - minimumY;
		// A polygon that is not convex may reach outside the rows; its spans there are dropped.
		if (row < 0 || row >= sint64(borders.size()))
			continue;
		if (leftColumn)
			borders[size_t(row)].first = sint32((x + 0xFFFF) >> 16);
		else
			borders[size_t(row)].second = sint32(x >> 16);
	}
}

} // namespace

void CPolygonXY::computeScanBorders(TBorderRows &borders, sint32 &minimumY) const
{
	const std::vector<CVectorXY> &v = Vertices;
	const uint n = uint(v.size());
	if (n < 3)
	{
		borders.clear();
		return;
	}

	uint lowest = 0, highest = 0;
	for (uint i = 0; i < n; ++i)
	{
		if (v[i].y > v[highest].y)
			highest = i;
		else if (v[i].y < v[lowest].y)
			lowest = i;
	}

	const sint64 minY = ceilRow(v[lowest].y);
	const sint64 maxY = ceilRow(v[highest].y);
	minimumY = sint32(minY);
	borders.clear();
	if (minY == maxY)
		return;
	borders.resize(size_t(maxY - minY));

	// The lowest vertices may form a flat run: L is its last vertex going forward, F its first.
	const float lowY = v[lowest].y;
	uint last = lowest;
	for (uint steps = 0; steps < n && v[nextIndex(v, last)].y == lowY; ++steps)
		last = nextIndex(v, last);
	uint first = nextIndex(v, last);
	for (uint steps = 0; steps < n && v[first].y != lowY; ++steps)
		first = nextIndex(v, first);
	const uint beforeFirst = previousIndex(v, first);
	const uint afterLast = nextIndex(v, last);

	// Whether walking forward from the bottom runs up the left side of the polygon.
	const CVectorXY &f = v[first], &l = v[last], &p = v[beforeFirst], &nl = v[afterLast];
	bool forwardIsLeft;
	if (f.x == l.x)
		forwardIsLeft = (p.y - f.y) * (nl.x - l.x) - (nl.y - l.y) * (p.x - f.x) < 0.f;
	else
		forwardIsLeft = f.x > l.x;

	const auto walk = [&](uint from, uint to, bool leftColumn)
	{
		for (uint i = from, steps = 0; i != to && steps < n; ++steps)
		{
			const uint next = nextIndex(v, i);
			const bool rising = v[next].y >= v[i].y;
			fillEdge(borders, minY, rising ? v[i] : v[next], rising ? v[next] : v[i], leftColumn);
			i = next;
		}
	};
	walk(last, highest, forwardIsLeft);
	walk(highest, first, !forwardIsLeft);
}

// ---------------------------------------------------------------------------------------------------------------------
// Stream form.

void CPolygonXY::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(Vertices);
}

} // namespace KVMISC
