/*
 * Keeps the part of a disc that triangles have not yet covered, as a set of convex polygons that
 * don't overlap, and measures its area. init must come first: it builds a frame at the start point
 * with its third axis towards the lumel, and fills the set with one regular polygon. Each triangle
 * is then flattened into that frame and cut out of every polygon it overlaps, so the set carries
 * the result from one call to the next. The area can be read after any number of triangles.
 */
#include "rt_soft_shadow_disc.h"

#include <cmath>
#include <numbers>

using namespace KVMISC;

namespace
{

using CPoint2 = CRTSoftShadowDisc::CPoint2;
using TPolygon = CRTSoftShadowDisc::TPolygon;

// A squared distance: points closer than 0.01 count as one.
constexpr float DuplicateDistance2 = 0.0001f;

/// Positive when p is left of a->b.
float side(const CPoint2 &a, const CPoint2 &b, const CPoint2 &p)
{
	return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
}

// Touching counts as not overlapping: a separating edge may have points on its line.
bool overlaps(const TPolygon &polygon, const CPoint2 tri[3])
{
	// For convex shapes it is enough to try the edges of both as separating lines. Both must run
	// counter-clockwise, since the inside is taken to be on the left.
	for (int i = 0; i < 3; ++i)
	{
		bool separated = true;
		for (const CPoint2 &p : polygon)
			if (side(tri[i], tri[(i + 1) % 3], p) > 0.f)
			{
				separated = false;
				break;
			}
		if (separated)
			return false;
	}
	for (std::size_t i = 0; i < polygon.size(); ++i)
	{
		const CPoint2 &a = polygon[i];
		const CPoint2 &b = polygon[(i + 1) % polygon.size()];
		if (side(a, b, tri[0]) <= 0.f && side(a, b, tri[1]) <= 0.f && side(a, b, tri[2]) <= 0.f)
			return false;
	}
	return true;
}

CPoint2 crossing(const CPoint2 &a, const CPoint2 &b, const CPoint2 &c, const CPoint2 &d)
{
	const float den = (d.y - c.y) * (b.x - a.x) - (d.x - c.x) * (b.y - a.y);
	// Parallel lines have no single crossing; a stands in, which avoids dividing by zero.
	if (den == 0.f)
		return a;
	const float t = ((d.y - c.y) * (c.x - a.x) - (d.x - c.x) * (c.y - a.y)) / den;
	if (t <= 0.f)
		return a;
	if (t >= 1.f)
		return b;
	return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

TPolygon withoutNearDuplicates(const TPolygon &points)
{
	TPolygon kept;
	// Each point is compared with its successor, the last with the first, so a polygon smaller
	// than 0.01 vanishes entirely.
	for (std::size_t i = 0; i < points.size(); ++i)
	{
		const CPoint2 &p = points[i];
		const CPoint2 &n = points[(i + 1) % points.size()];
		const float dx = n.x - p.x, dy = n.y - p.y;
		if (dx * dx + dy * dy > DuplicateDistance2)
			kept.push_back(p);
	}
	return kept;
}

// Cuts the polygon along each triangle edge: what lies outside an edge is a finished piece, what lies inside goes
// on to the next edge, and what is inside all three is covered.
void subtract(const TPolygon &polygon, const CPoint2 tri[3], std::vector<TPolygon> &out)
{
	TPolygon current = polygon;
	for (int i = 0; i < 3; ++i)
	{
		const CPoint2 &c = tri[i];
		const CPoint2 &d = tri[(i + 1) % 3];
		TPolygon outside, inside;
		// Starting from the last corner makes the closing edge get cut like the others. The
		// polygon must not be empty here.
		CPoint2 previous = current.back();
		bool previousOutside = side(c, d, previous) < 0.f;
		for (const CPoint2 &p : current)
		{
			const bool pOutside = side(c, d, p) < 0.f;
			if (pOutside != previousOutside)
			{
				// Both pieces receive the same crossing point, so they meet along the cut without
				// a gap or an overlap.
				const CPoint2 x = crossing(previous, p, c, d);
				outside.push_back(x);
				inside.push_back(x);
			}
			(pOutside ? outside : inside).push_back(p);
			previous = p;
			previousOutside = pOutside;
		}
		outside = withoutNearDuplicates(outside);
		inside = withoutNearDuplicates(inside);
		if (outside.size() >= 3)
			out.push_back(std::move(outside));
		current = std::move(inside);
		if (current.size() < 3)
			return;
	}
}

} // namespace

void CRTSoftShadowDisc::init(uint32 numSides, float radius, const CVector &lumel, const CVector &start,
                             float coneLength)
{
	const CVector k = (lumel - start).normalized();
	// The hint must not be nearly parallel to k, or the cross product would be close to zero.
	const CVector hint = std::fabs(k.x) > 0.99f ? CVector(0.f, 1.f, 0.f) : CVector(1.f, 0.f, 0.f);
	const CVector j = (k ^ hint).normalized();
	const CVector i = (j ^ k).normalized();
	CMatrix discToWorld;
	discToWorld.setRotationAxes(i, j, k, true);
	_WorldToDisc = discToWorld.inverted();
	_Origin = start;
	_ConeLength = coneLength;
	_RayLength = (start - lumel).norm();

	_Polygons.assign(1, TPolygon(numSides));
	for (uint32 s = 0; s < numSides; ++s)
	{
		const float angle = 2.f * std::numbers::pi_v<float> * float(s) / float(numSides);
		_Polygons[0][s] = {radius * std::cos(angle), radius * std::sin(angle)};
	}
}

void CRTSoftShadowDisc::subtractTriangle(const CVector triangle[3])
{
	const CVector v0 = _WorldToDisc.transformVector(triangle[0] - _Origin);
	const CVector v1 = _WorldToDisc.transformVector(triangle[1] - _Origin);
	const CVector v2 = _WorldToDisc.transformVector(triangle[2] - _Origin);

	// Depth where the triangle's plane crosses the disc axis.
	float h = (v1.y - v0.y) * (v2.x - v0.x) - (v1.x - v0.x) * (v2.y - v0.y);
	// Keeps the divisions below finite for a triangle seen edge-on.
	if (std::fabs(h) < 0.000001f)
		h = h < 0.f ? -0.000001f : 0.000001f;
	// The slopes of the plane z = a * x + b * y + depth.
	const float a = ((v1.y - v0.y) * (v2.z - v0.z) - (v2.y - v0.y) * (v1.z - v0.z)) / h;
	const float b = ((v2.x - v0.x) * (v1.z - v0.z) - (v1.x - v0.x) * (v2.z - v0.z)) / h;
	const float depth = v0.z - a * v0.x - b * v0.y;
	// The depth on the axis decides for the whole triangle. The 0.01 also keeps the divisor of the
	// scale below from reaching zero.
	if (depth < 0.f || depth > _RayLength - 0.01f)
		return;
	// Only faces turned towards the light cast soft shadows.
	if ((v1.y - v0.y) * (v2.x - v0.x) - (v2.y - v0.y) * (v1.x - v0.x) < 0.f)
		return;

	// Accepted faces run clockwise in the disc plane; swapping two corners gives the
	// counter-clockwise order that side() relies on.
	CPoint2 tri[3] = {{v0.x, v0.y}, {v2.x, v2.y}, {v1.x, v1.y}};
	if (depth > _RayLength - _ConeLength)
	{
		// Within the cone length of the lumel the disc's outline narrows to a point, so the
		// triangle is enlarged instead. With ray length 10, cone length 2 and depth 9 the scale is
		// 2; at depth 8 it would be 1, so there is no jump.
		const float scale = _ConeLength / (_RayLength - depth);
		for (CPoint2 &p : tri)
			p = {p.x * scale, p.y * scale};
	}

	std::vector<TPolygon> next;
	for (const TPolygon &polygon : _Polygons)
		if (overlaps(polygon, tri))
			subtract(polygon, tri, next);
		else
			next.push_back(polygon);
	_Polygons = std::move(next);
}

float CRTSoftShadowDisc::getArea() const
{
	float area = 0.f;
	for (const TPolygon &p : _Polygons)
		for (std::size_t k = 1; k + 1 < p.size(); ++k)
		{
			// A fan from corner 0, valid because the pieces are convex. A fully covered disc has
			// no polygons left and gives 0.
			const float cross = (p[k].x - p[0].x) * (p[k + 1].y - p[0].y) - (p[k].y - p[0].y) * (p[k + 1].x - p[0].x);
			area += std::fabs(cross) * 0.5f;
		}
	return area;
}
