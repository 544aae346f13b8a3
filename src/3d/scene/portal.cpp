/*
 * Keeps a flat polygon in local and world space and narrows a view pyramid to what can be seen
 * through it. setPoly() and reading reset the world polygon to the local one, so setWorldMatrix()
 * has to follow them before the tests are meaningful.
 */
#include "kiv/3d/scene/portal.h"

#include "kiv/misc/polygon.h"
#include "kiv/misc/stream.h"

#include <algorithm>

namespace KV3D
{

namespace
{

constexpr float PlanarityTolerance = 0.005f;

} // namespace

bool CPortal::setPoly(const std::vector<CVector> &poly)
{
	if (poly.size() < 3)
		return false;
	CPlane plane;
	plane.makeFromPoints(poly[0], poly[1], poly[2]);
	plane.normalize();
	// The first three points set the plane. A later point 0.004 off it passes, one 0.006 off
	// refuses the whole polygon and keeps the old one.
	for (size_t i = 3; i < poly.size(); ++i)
		if (std::abs(plane * poly[i]) > PlanarityTolerance)
			return false;
	_LocalPoly = poly;
	_Poly = poly;
	return true;
}

void CPortal::setWorldMatrix(const CMatrix &wm)
{
	_Poly.resize(_LocalPoly.size());
	for (size_t i = 0; i < _LocalPoly.size(); ++i)
		_Poly[i] = wm * _LocalPoly[i];
}

bool CPortal::isInFront(const CVector &pos) const
{
	if (_Poly.size() < 3)
		return false;
	const CVector normal = (_Poly[1] - _Poly[0]) ^ (_Poly[2] - _Poly[0]);
	// Strictly greater, so a point in the portal's plane is not in front.
	return normal * (pos - _Poly[0]) > 0.f;
}

bool CPortal::clipPyramid(const CVector &observer, std::vector<CPlane> &pyramid) const
{
	if (!_Opened || pyramid.empty())
		return false;

	// The near plane is left out: a portal the camera stands in must not vanish.
	CPolygon poly(_Poly);
	poly.clip(pyramid.data() + 1, uint(pyramid.size() - 1));
	std::vector<CVector> &points = poly.Vertices;
	if (points.size() < 3)
		return false;

	// Seen from behind, the winding is turned so that the edge planes still face out.
	const CVector normal = (points[1] - points[0]) ^ (points[2] - points[0]);
	if (normal * (observer - points[0]) < 0.f)
		std::reverse(points.begin(), points.end());

	const size_t count = points.size();
	// Planes 0 and 1 are kept and the sides replaced: four points left after clipping give six
	// planes.
	pyramid.resize(count + 2);
	for (size_t i = 0; i < count; ++i)
		pyramid[i + 2].makeFromPoints(observer, points[i], points[(i + 1) % count]);
	return true;
}

bool CPortal::setCluster(CCluster *cluster)
{
	for (CCluster *&link : _Clusters)
		if (!link)
		{
			link = cluster;
			return true;
		}
	return false;
}

void CPortal::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_LocalPoly);
	f.serialize(_Name);
	if (f.isReading())
		_Poly = _LocalPoly;
}

} // namespace KV3D
