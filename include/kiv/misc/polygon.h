/// CPolygon, a 3D polygon clipped against convex volumes, and CPolygonXY, the 2D outline of a water surface: built
/// by projecting a 3D polygon, reduced to its convex hull at export, streamed inside water shapes, and turned into
/// per-row spans to fill water grids.
#pragma once

#include "kiv/misc/plane.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "kiv/misc/vector_xy.h"

#include <utility>
#include <vector>

namespace KVMISC
{

class IStream;
class CMatrix;

class CPolygon
{
public:
	/// In order around the polygon.
	std::vector<CVector> Vertices;

	CPolygon() = default;
	explicit CPolygon(std::vector<CVector> vertices) : Vertices(std::move(vertices)) {}

	/// Keeps the part of the convex polygon behind every plane (where the plane's value is negative). Works in two
	/// scratch arrays shared by all calls, so it is not reentrant.
	void clip(const CPlane *planes, uint numPlanes);
	void clip(const std::vector<CPlane> &planes) { clip(planes.data(), uint(planes.size())); }
};

/// One pair per row: the leftmost and the rightmost covered x.
using TBorderRows = std::vector<std::pair<sint32, sint32>>;

class CPolygonXY
{
public:
	/// In order around the polygon.
	std::vector<CVectorXY> Vertices;

	CPolygonXY() = default;
	explicit CPolygonXY(std::vector<CVectorXY> vertices) : Vertices(std::move(vertices)) {}
	/// (p.x, p.y) of each vertex transformed as a point by projection.
	CPolygonXY(const CPolygon &poly, const CMatrix &projection);

	/// dest receives the convex hull of the vertices, by gift wrapping; a polygon of 3 vertices is copied.
	void buildConvexHull(CPolygonXY &dest) const;
	/// The indices of the three vertices spanning the largest triangle; not written when every triple is flat.
	void findWidestTriangle(uint &i0, uint &i1, uint &i2) const;
	/// For a convex polygon, the covered x range of every integer row y from minimumY = ceil (lowest y) up to
	/// ceil (highest y) - 1. Empty (and minimumY not written) below 3 vertices.
	void computeScanBorders(TBorderRows &borders, sint32 &minimumY) const;

	/// Version 0, then the vertices as a container.
	void serialize(IStream &f);
};

} // namespace KVMISC
