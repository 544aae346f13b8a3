#include "rt_light_accel.h"

#include <algorithm>
#include <cmath>

using namespace KVMISC;

namespace
{

// Each cube face: its axis, and the base matrix columns that take a point onto the face's grid.
struct CCubeFace
{
	CVector Axis;
	CVector I, J, K;
};

const CCubeFace CubeFaces[CRTLightAccelPoint::FaceCount] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
};

constexpr uint32 MaxClippedPoints = 3 + 4 + 1;

CVector componentMin(const CVector &a, const CVector &b)
{
	return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

CVector componentMax(const CVector &a, const CVector &b)
{
	return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

/// How far, in face units, the box of a triangle's part on a cube face reaches past it.
constexpr float BorderMargin = 1.f / 65536.f;

/// Relative slack when a triangle's distance is compared with a ray's length.
constexpr float NearMargin = 1e-4f;

/// The distance from the origin to the nearest point of the triangle, by the region of the triangle's plane in which
/// the origin's projection falls (a corner, an edge or the inside).
float nearestDistance(const CVector triangle[3])
{
	struct CD
	{
		double x, y, z;
		CD operator-(const CD &o) const { return {x - o.x, y - o.y, z - o.z}; }
		CD operator+(const CD &o) const { return {x + o.x, y + o.y, z + o.z}; }
		CD operator*(double k) const { return {x * k, y * k, z * k}; }
		double dot(const CD &o) const { return x * o.x + y * o.y + z * o.z; }
	};
	const CD a{triangle[0].x, triangle[0].y, triangle[0].z};
	const CD b{triangle[1].x, triangle[1].y, triangle[1].z};
	const CD c{triangle[2].x, triangle[2].y, triangle[2].z};
	const CD p{0, 0, 0};
	const auto length = [](const CD &v) { return float(std::sqrt(v.dot(v))); };
	const CD ab = b - a, ac = c - a, ap = p - a;
	const double d1 = ab.dot(ap), d2 = ac.dot(ap);
	if (d1 <= 0 && d2 <= 0)
		return length(a);
	const CD bp = p - b;
	const double d3 = ab.dot(bp), d4 = ac.dot(bp);
	if (d3 >= 0 && d4 <= d3)
		return length(b);
	const double vc = d1 * d4 - d3 * d2;
	if (vc <= 0 && d1 >= 0 && d3 <= 0)
		return length(a + ab * (d1 / (d1 - d3)));
	const CD cp = p - c;
	const double d5 = ab.dot(cp), d6 = ac.dot(cp);
	if (d6 >= 0 && d5 <= d6)
		return length(c);
	const double vb = d5 * d2 - d1 * d6;
	if (vb <= 0 && d2 >= 0 && d6 <= 0)
		return length(a + ac * (d2 / (d2 - d6)));
	const double va = d3 * d6 - d5 * d4;
	if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
		return length(b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
	const double sum = va + vb + vc;
	// A triangle without area, or with a corner that is not a number, gets no bound: it is always tested.
	if (!(sum > 0))
		return 0.f;
	return length(a + ab * (vb / sum) + ac * (vc / sum));
}

/// nearestDistance, or 0 where it is not a number, so that the runs sort in a strict order.
float nearBound(const CVector triangle[3])
{
	const float near = nearestDistance(triangle);
	return std::isnan(near) ? 0.f : near;
}

} // namespace

void CRTLightAccelDir::init(uint32 gridSize, float cellSizeHalf, const CVector &direction)
{
	_Grid.create(gridSize, 2.f * cellSizeHalf);
	const CVector k = direction;
	const CVector hint = std::fabs(k.x) <= 0.99f ? CVector(1.f, 0.f, 0.f) : CVector(0.f, 1.f, 0.f);
	const CVector j = (k ^ hint).normalized();
	const CVector i = (j ^ k).normalized();
	CMatrix lightToWorld;
	lightToWorld.setRotationAxes(i, j, k, true);
	_WorldToLight = lightToWorld.inverted();
	_Grid.setBaseMatrix(CMatrix());
	_Current = _Grid.end();
}

void CRTLightAccelDir::insert(const CVector triangle[3], const CRTFaceRef &ref)
{
	const CVector p0 = _WorldToLight.transformPoint(triangle[0]);
	const CVector p1 = _WorldToLight.transformPoint(triangle[1]);
	const CVector p2 = _WorldToLight.transformPoint(triangle[2]);
	_Grid.insert(componentMin(componentMin(p0, p1), p2), componentMax(componentMax(p0, p1), p2), ref);
}

void CRTLightAccelDir::select(const CVector &v)
{
	const CVector p = _WorldToLight.transformPoint(v);
	_Grid.select(p, p);
	_Current = _Grid.begin();
}

void CRTLightAccelDir::selectAround(const CVector &pos, float radius)
{
	const CVector p = _WorldToLight.transformPoint(pos);
	const float r = float(double(radius) * 1.4142135623730951);
	_Grid.select(CVector(p.x - r, p.y - r, p.z), CVector(p.x + r, p.y + r, p.z));
	_Current = _Grid.begin();
}

CRTLightAccelPoint::CRTLightAccelPoint()
{
	for (uint32 f = 0; f < FaceCount; ++f)
	{
		const CCubeFace &face = CubeFaces[f];
		_Grids[f].Base.setRotationAxes(face.I, face.J, face.K, true);
		_ProjectionPlanes[f].make(face.Axis, face.Axis * 0.5f);

		// The square of the face at distance 1, corners turned around the axis; each plane through the centre and
		// two neighbouring corners is turned to face into the pyramid.
		const CVector u = face.I, v = face.J, w = face.Axis;
		const CVector corners[4] = {w + u + v, w - u + v, w - u - v, w + u - v};
		for (uint32 e = 0; e < 4; ++e)
		{
			_Pyramids[f][e].makeFromPoints(CVector(0.f, 0.f, 0.f), corners[(e + 1) % 4], corners[e]);
			if (_Pyramids[f][e] * w < 0.f)
				_Pyramids[f][e] = CPlane(-_Pyramids[f][e].a, -_Pyramids[f][e].b, -_Pyramids[f][e].c, 0.f);
		}
	}
	init(64);
}

void CRTLightAccelPoint::init(uint32 gridSize)
{
	kvassert(isPowerOf2(gridSize));
	_LogSize = 0;
	while ((2u << _LogSize) <= gridSize)
		++_LogSize;
	_Size = 1u << _LogSize;
	_CellSize = 1.f / float(_Size);
	for (CFaceGrid &grid : _Grids)
	{
		grid.Entries.clear();
		grid.Starts.clear();
	}
	_Sorted = false;
	_Begin = _Cursor = _End = nullptr;
}

// Cells [first, last) of one axis, before wrapping: at least one, the whole axis at most. A box exactly on a cell
// border takes the cell after it, and the range wraps around the grid, as the scene's quad grids do.
void CRTLightAccelPoint::cellRange(float lo, float hi, uint32 &first, uint32 &last) const
{
	constexpr float Limit = 1073741824.f;
	const float inv = 1.f / _CellSize;
	sint32 i0 = sint32(std::clamp(std::floor(lo * inv), -Limit, Limit));
	sint32 i1 = sint32(std::clamp(std::ceil(hi * inv), -Limit, Limit));
	if (i1 == i0)
		i1 = i0 + 1;
	if (i1 - i0 < sint32(_Size))
	{
		i0 &= sint32(_Size - 1);
		i1 &= sint32(_Size - 1);
		if (i0 >= i1)
			i1 += sint32(_Size);
	}
	else
	{
		i0 = 0;
		i1 = sint32(_Size);
	}
	first = uint32(i0);
	last = uint32(i1);
}

void CRTLightAccelPoint::insert(const CVector triangle[3], const CRTFaceRef &ref)
{
	const float near = nearBound(triangle);
	for (uint32 f = 0; f < FaceCount; ++f)
	{
		CVector a[MaxClippedPoints], b[MaxClippedPoints];
		std::copy(triangle, triangle + 3, a);
		sint count = 3;
		for (uint32 e = 0; e < 4 && count > 0; ++e)
		{
			count = _Pyramids[f][e].clipPolygonFront(a, b, count);
			std::copy(b, b + count, a);
		}
		if (count < 3)
			continue;
		CVector lo(1.f, 1.f, 1.f), hi(-1.f, -1.f, -1.f);
		for (sint i = 0; i < count; ++i)
		{
			const CVector q = _ProjectionPlanes[f].intersectSegment(CVector(0.f, 0.f, 0.f), a[i]);
			lo = componentMin(lo, q);
			hi = componentMax(hi, q);
		}
		CFaceGrid &grid = _Grids[f];
		const CVector p = grid.Base.transformPoint(lo), r = grid.Base.transformPoint(hi);
		// A part clipped at the face's border ends exactly on it, where a ray along the border looks up the cell
		// beyond: the box is widened a little so that it covers that cell too.
		uint32 x0, x1, y0, y1;
		cellRange(std::min(p.x, r.x) - BorderMargin, std::max(p.x, r.x) + BorderMargin, x0, x1);
		cellRange(std::min(p.y, r.y) - BorderMargin, std::max(p.y, r.y) + BorderMargin, y0, y1);
		for (uint32 y = y0; y < y1; ++y)
			for (uint32 x = x0; x < x1; ++x)
				grid.Entries.push_back({((y & (_Size - 1)) << _LogSize) | (x & (_Size - 1)), near, ref});
		_Sorted = false;
	}
}

void CRTLightAccelPoint::sortCells()
{
	const uint32 cells = _Size * _Size;
	for (CFaceGrid &grid : _Grids)
	{
		// A counting sort keeps each cell's triangles in the order they were filed.
		grid.Starts.assign(cells + 1, 0);
		for (const CEntry &e : grid.Entries)
			++grid.Starts[e.Cell + 1];
		for (uint32 c = 0; c < cells; ++c)
			grid.Starts[c + 1] += grid.Starts[c];
		std::vector<CEntry> sorted(grid.Entries.size());
		std::vector<uint32> fill(grid.Starts.begin(), grid.Starts.end() - 1);
		for (const CEntry &e : grid.Entries)
			sorted[fill[e.Cell]++] = e;
		grid.Entries = std::move(sorted);
		// Nearest first; triangles as near keep their filing order.
		for (uint32 c = 0; c < cells; ++c)
			std::stable_sort(grid.Entries.begin() + grid.Starts[c], grid.Entries.begin() + grid.Starts[c + 1],
			                 [](const CEntry &a, const CEntry &b) { return a.Near < b.Near; });
	}
	_Sorted = true;
}

void CRTLightAccelPoint::select(const CVector &d)
{
	sint32 face = -1;
	if (-d.z <= d.x && d.x <= d.z && -d.z <= d.y && d.y <= d.z && d.z >= 0)
		face = 0;
	if (d.z <= d.x && d.x <= -d.z && d.z <= d.y && d.y <= -d.z && d.z <= 0)
		face = 1;
	if (d.x <= 0 && d.x <= d.y && d.y <= -d.x && d.x <= d.z && d.z <= -d.x)
		face = 2;
	if (d.x >= 0 && -d.x <= d.y && d.y <= d.x && -d.x <= d.z && d.z <= d.x)
		face = 3;
	if (d.y <= d.x && d.x <= -d.y && d.y <= 0 && d.y <= d.z && d.z <= -d.y)
		face = 4;
	if (-d.y <= d.x && d.x <= d.y && d.y >= 0 && -d.y <= d.z && d.z <= d.y)
		face = 5;
	struct
	{
		sint32 nSelGrid;
	} sel{face};
	kvassertAs(sel.nSelGrid != -1, "sel.nSelGrid!=-1");
	_Begin = _Cursor = _End = nullptr;
	if (face < 0)
		return;
	if (!_Sorted)
		sortCells();
	const CFaceGrid &grid = _Grids[face];
	const CVector q = grid.Base.transformPoint(_ProjectionPlanes[face].intersectSegment(CVector(0.f, 0.f, 0.f), d));
	uint32 x0, x1, y0, y1;
	cellRange(q.x, q.x, x0, x1);
	cellRange(q.y, q.y, y0, y1);
	const uint32 cell = ((y0 & (_Size - 1)) << _LogSize) | (x0 & (_Size - 1));
	if (grid.Entries.empty())
		return;
	_Begin = _Cursor = grid.Entries.data() + grid.Starts[cell];
	_End = grid.Entries.data() + grid.Starts[cell + 1];
	// The ray reaches no farther from the centre than its length; the margin covers the rounding of both numbers.
	const float reach = d.norm() * (1.f + NearMargin) + NearMargin;
	_End = std::upper_bound(_Begin, _End, reach, [](float r, const CEntry &e) { return r < e.Near; });
}

void CRTLightAccelPoint::selectAround(const CVector &, float)
{
	_Cursor = _Begin;
}
