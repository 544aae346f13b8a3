/*
 * Grows, moves and tests axis-aligned boxes held as a low and a high corner. A box is empty when a
 * low coordinate lies above its high one, and the default corners, 1e30 and -1e30, make the first
 * point added become both corners. Merging, transforming, resizing and moving skip empty boxes, so
 * those extremes are not taken for real corners.
 */
#include "platform/max/box3.h"

#include "platform/max/matrix3.h"

#include <algorithm>

Box3::Box3(const Point3 &p, const Point3 &q)
    : pmin(std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z)),
      pmax(std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z))
{
}

void Box3::Init()
{
	*this = Box3();
}

Point3 Box3::operator[](int i) const
{
	return {(i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z};
}

Box3 &Box3::operator+=(const Point3 &p)
{
	pmin = Point3(std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z));
	pmax = Point3(std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z));
	return *this;
}

Box3 &Box3::operator+=(const Box3 &b)
{
	// Adding an empty box's corners as points would stretch this one to 1e30 either way.
	if (!b.IsEmpty())
	{
		*this += b.pmin;
		*this += b.pmax;
	}
	return *this;
}

Box3 Box3::operator*(const Matrix3 &m) const
{
	Box3 r;
	if (!IsEmpty())
		for (int i = 0; i < 8; ++i)
			r += (*this)[i] * m;
	return r;
}

bool Box3::Contains(const Point3 &p) const
{
	return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z && p.z <= pmax.z;
}

void Box3::EnlargeBy(float amount)
{
	if (IsEmpty())
		return;
	pmin -= Point3(amount, amount, amount);
	pmax += Point3(amount, amount, amount);
}

void Box3::Scale(float factor)
{
	if (IsEmpty())
		return;
	// A width of 4 and a factor of 0.5 give a half of 1, so the new width is 2.
	const Point3 c = Center(), half = Width() * (0.5f * factor);
	pmin = c - half;
	pmax = c + half;
}

void Box3::Translate(const Point3 &p)
{
	if (IsEmpty())
		return;
	pmin += p;
	pmax += p;
}

void Box3::MakeCube(const Point3 &p, float side)
{
	const Point3 half(0.5f * side, 0.5f * side, 0.5f * side);
	pmin = p - half;
	pmax = p + half;
}
