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
		CMatrix base;
		base.setRotationAxes(face.I, face.J, face.K, true);
		_Grids[f].setBaseMatrix(base);
		_ProjectionPlanes[f].make(face.Axis, face.Axis * 0.5f);

		// The square of the face at distance 1, corners turned counter-clockwise around the axis, so that
		// the planes through the centre and two neighbouring corners face into the pyramid.
		const CVector u = face.I, v = face.J, w = face.Axis;
		const CVector corners[4] = {w + u + v, w - u + v, w - u - v, w + u - v};
		for (uint32 e = 0; e < 4; ++e)
		{
			_Pyramids[f][e].makeFromPoints(CVector(0.f, 0.f, 0.f), corners[(e + 1) % 4], corners[e]);
			if (_Pyramids[f][e] * w < 0.f)
				_Pyramids[f][e] = CPlane(-_Pyramids[f][e].a, -_Pyramids[f][e].b, -_Pyramids[f][e].c, 0.f);
		}
	}
}

void CRTLightAccelPoint::init(uint32 gridSize)
{
	for (TGrid &grid : _Grids)
		grid.create(gridSize, 1.f / float(gridSize));
}

void CRTLightAccelPoint::insert(const CVector triangle[3], const CRTFaceRef &ref)
{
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
		_Grids[f].insert(lo, hi, ref);
	}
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
	CSelection sel;
	sel.nSelGrid = face;
	// clang-format off
	kvassert(sel.nSelGrid!=-1);
	// clang-format on
	_Selections.clear();
	_CurSel = 0;
	if (face < 0)
		return;
	const CVector q = _ProjectionPlanes[face].intersectSegment(CVector(0.f, 0.f, 0.f), d);
	_Grids[face].select(q, q);
	sel.Current = _Grids[face].begin();
	_Selections.push_back(sel);
	skipFinishedSelections();
}

void CRTLightAccelPoint::selectAround(const CVector &, float)
{
	_CurSel = 0;
	skipFinishedSelections();
}

CRTFaceRef CRTLightAccelPoint::get()
{
	return *_Selections[_CurSel].Current;
}

void CRTLightAccelPoint::next()
{
	CSelection &sel = _Selections[_CurSel];
	++sel.Current;
	skipFinishedSelections();
}

void CRTLightAccelPoint::skipFinishedSelections()
{
	while (_CurSel < _Selections.size() && _Selections[_CurSel].Current == _Grids[_Selections[_CurSel].nSelGrid].end())
		++_CurSel;
}
