/// An axis-aligned box of the host, empty until a point is added.
#pragma once

#include "platform/max/point3.h"

class Matrix3;

class Box3
{
public:
	Point3 pmin = Point3(1e30f, 1e30f, 1e30f);
	Point3 pmax = Point3(-1e30f, -1e30f, -1e30f);

	Box3() = default;
	Box3(const Point3 &p, const Point3 &q);

	void Init();
	bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
	Point3 Min() const { return pmin; }
	Point3 Max() const { return pmax; }
	Point3 Center() const { return (pmin + pmax) * 0.5f; }
	Point3 Width() const { return pmax - pmin; }
	/// Corner i: bit 0 picks max x, bit 1 max y, bit 2 max z.
	Point3 operator[](int i) const;
	Box3 &operator+=(const Point3 &p);
	Box3 &operator+=(const Box3 &b);
	/// The box of the eight corners transformed.
	Box3 operator*(const Matrix3 &m) const;
	bool Contains(const Point3 &p) const;
	void EnlargeBy(float amount);
	void Scale(float factor);
	void Translate(const Point3 &p);
	void MakeCube(const Point3 &p, float side);
};
