/// Rotations of the host. A host quaternion turns the opposite way to the usual right-handed one: the quaternion
/// (axis sin(a/2), cos(a/2)) turns points by -a about the axis, so +90 degrees about Z is (0, 0, -0.7071, 0.7071).
/// An `AngAxis` (axis, angle) is the same rotation as the quaternion made from it, so it turns by -angle as well.
#pragma once

#include "platform/max/point3.h"

class Matrix3;
class AngAxis;

constexpr float TWO_PI_F = 6.28318530717958647692f;
constexpr float HALF_PI_F = 1.57079632679489661923f;

class Quat
{
public:
	float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

	Quat() = default;
	Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
	Quat(const Point3 &v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
	/// The rotation of a matrix whose axes are orthogonal (their lengths do not matter) and not mirrored.
	explicit Quat(const Matrix3 &m);
	explicit Quat(const AngAxis &aa);

	float &operator[](int i) { return (&x)[i]; }
	const float &operator[](int i) const { return (&x)[i]; }

	Quat &Identity()
	{
		*this = Quat();
		return *this;
	}
	bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }
	void Normalize();
	Quat Conjugate() const { return {-x, -y, -z, w}; }
	Quat Inverse() const;
	/// (a * b) turns by a, then by b, as the product of their matrices does.
	Quat operator*(const Quat &q) const;
	Quat &operator*=(const Quat &q) { return *this = *this * q; }
	Quat operator+(const Quat &q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
	Quat operator-(const Quat &q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
	Quat operator-() const { return {-x, -y, -z, -w}; }
	Quat operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
	bool operator==(const Quat &q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
	bool operator!=(const Quat &q) const { return !(*this == q); }
	/// The rotation matrix (row vectors), without translation.
	void MakeMatrix(Matrix3 &m) const;
	/// Euler angles in radians, in the order of `QuatToEuler`.
	void SetEuler(float xAngle, float yAngle, float zAngle);
	void GetEuler(float *xAngle, float *yAngle, float *zAngle) const;
};

float QuatDot(const Quat &a, const Quat &b);
float Length(const Quat &q);
Quat Normalize(const Quat &q);
Quat Inverse(const Quat &q);
Quat Conjugate(const Quat &q);
/// Spherical interpolation along the shorter arc, t from 0 (a) to 1 (b).
Quat Slerp(const Quat &a, const Quat &b, float t);
/// The quaternion of b's sign nearest to a, so that interpolation takes the short way.
Quat MakeClosest(const Quat &b, const Quat &a);
Quat QFromAngAxis(float angle, const Point3 &axis);
void AngAxisFromQ(const Quat &q, float *angle, Point3 &axis);
/// Logarithm and exponential of unit quaternions, for the spline in TCB rotation keys.
Quat LnDif(const Quat &p, const Quat &q);
Quat QExp(const Quat &q);
Quat QLog(const Quat &q);
/// Euler angles (radians) applied in X, then Y, then Z order, as matrices rotate points: the rotation of
/// RotateXMatrix(x) * RotateYMatrix(y) * RotateZMatrix(z).
void QuatToEuler(const Quat &q, float *angles);
void EulerToQuat(const float *angles, Quat &q);
/// Points turned by q: p * (matrix of q).
Point3 operator*(const Point3 &p, const Quat &q);

/// A rotation as an axis and an angle in radians.
class AngAxis
{
public:
	Point3 axis = Point3(0.0f, 0.0f, 1.0f);
	float angle = 0.0f;

	AngAxis() = default;
	AngAxis(const Point3 &axis_, float angle_) : axis(axis_), angle(angle_) {}
	AngAxis(float x, float y, float z, float angle_) : axis(x, y, z), angle(angle_) {}
	explicit AngAxis(const Quat &q);
	explicit AngAxis(const Matrix3 &m);

	AngAxis &Set(const Point3 &axis_, float angle_)
	{
		axis = axis_, angle = angle_;
		return *this;
	}
	/// The number of whole turns in the angle.
	int GetNumRevs() const;
	void SetNumRevs(int revs);
};

/// A scale: factors along the axes of the orientation q.
class ScaleValue
{
public:
	Point3 s = Point3(1.0f, 1.0f, 1.0f);
	Quat q;

	ScaleValue() = default;
	explicit ScaleValue(const Point3 &s_) : s(s_) {}
	ScaleValue(const Point3 &s_, const Quat &q_) : s(s_), q(q_) {}
	bool operator==(const ScaleValue &v) const { return s == v.s && q == v.q; }
};
