/*
 * Converts between window pixels and world space for one view, and finds the point of a
 * construction plane under a pixel. `setProjection` stores the size and the field of view or width
 * that both directions read, so `screenRay` and `mapWorldToScreen` must stay inverses of each
 * other. `SnapPoint` uses both: pixel to ray, ray to plane, grid, then back to a pixel.
 */
#include "platform/max/command_mode.h"
#include "platform/max/graphics_window.h"

#include <algorithm>
#include <cmath>

ViewExp::ViewExp() : _GW(std::make_unique<GraphicsWindow>())
{
	_Damage.right = _Width;
	_Damage.bottom = _Height;
}

ViewExp::~ViewExp() = default;

void ViewExp::setProjection(int width, int height, BOOL perspective, float fovOrWidth)
{
	// At least one pixel, since `screenRay` divides by the width and by a focal length made from
	// it.
	_Width = std::max(width, 1);
	_Height = std::max(height, 1);
	_Perspective = perspective;
	_FovOrWidth = fovOrWidth;
	_Damage = RECT{0, 0, _Width, _Height};
}

void ViewExp::setSnap(BOOL on, float spacing)
{
	_Snap = on;
	_GridSpacing = spacing;
}

void ViewExp::screenRay(float sx, float sy, Point3 &origin, Point3 &direction) const
{
	// View space: the window's centre on the -z axis, its y running up.
	const float x = sx - 0.5f * float(_Width), y = 0.5f * float(_Height) - sy;
	Point3 viewOrigin, viewDirection(0.0f, 0.0f, -1.0f);
	if (_Perspective)
	{
		// The field of view spans the width: 640 pixels at a right angle give a focal length of
		// 320, so the right edge (x = 320) gets a slope of 1.
		const float focal = 0.5f * float(_Width) / std::tan(0.5f * _FovOrWidth);
		viewDirection = Point3(x / focal, y / focal, -1.0f);
	}
	else
	{
		const float scale = _FovOrWidth / float(_Width);
		viewOrigin = Point3(x * scale, y * scale, 0.0f);
	}
	const Matrix3 toWorld = Inverse(_Affine);
	origin = viewOrigin * toWorld;
	direction = VectorTransform(viewDirection, toWorld);
}

Point3 ViewExp::SnapPoint(IPoint2 &in, IPoint2 &out, Matrix3 *plane2d, DWORD)
{
	const Matrix3 plane = plane2d ? *plane2d : Matrix3();
	Point3 origin, direction;
	screenRay(float(in.x), float(in.y), origin, direction);
	// Into the plane's space, where the construction plane is z = 0.
	const Matrix3 toPlane = Inverse(plane);
	origin = origin * toPlane;
	direction = VectorTransform(direction, toPlane);
	Point3 hit(origin.x, origin.y, 0.0f);
	// A ray parallel to the plane has no crossing to divide for; its origin, dropped onto the
	// plane, is kept instead.
	if (std::fabs(direction.z) > 1e-12f)
	{
		const float along = -origin.z / direction.z;
		hit = Point3(origin.x + along * direction.x, origin.y + along * direction.y, 0.0f);
	}
	if (_Snap && _GridSpacing > 0.0f)
	{
		// Rounds to the nearest grid line, halves away from zero: with a spacing of 10, 14 gives
		// 10 and 15 gives 20.
		hit.x = std::round(hit.x / _GridSpacing) * _GridSpacing;
		hit.y = std::round(hit.y / _GridSpacing) * _GridSpacing;
	}
	// `out` is the pixel of the snapped point, while the point returned stays in the plane's
	// space.
	out = mapWorldToScreen(hit * plane);
	return hit;
}

IPoint2 ViewExp::mapWorldToScreen(const Point3 &p) const
{
	const Point3 view = p * _Affine;
	float x = view.x, y = view.y;
	if (_Perspective)
	{
		const float focal = 0.5f * float(_Width) / std::tan(0.5f * _FovOrWidth);
		// A point level with or behind the eye gets a tiny positive depth, which avoids a division
		// by zero and a mirrored image.
		const float depth = view.z < 0.0f ? -view.z : 1e-6f;
		x = x * focal / depth;
		y = y * focal / depth;
	}
	else
	{
		const float scale = float(_Width) / _FovOrWidth;
		x *= scale;
		y *= scale;
	}
	return IPoint2{int(std::lround(x + 0.5f * float(_Width))), int(std::lround(0.5f * float(_Height) - y))};
}
