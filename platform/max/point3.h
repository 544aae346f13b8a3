/// Points and vectors of the host: two, three and four floats, with the host's operator names
/// (`^` is the cross product, `%` the dot product).
#pragma once

#include <cmath>

// A pair of floats that starts at zero.
class Point2
{
public:
	float x = 0.0f, y = 0.0f;

	Point2() = default;
	Point2(float x_, float y_) : x(x_), y(y_) {}

	// Indexes from the address of `x`, so the members must stay adjacent and in this order: 0 is
	// `x`, 1 is `y`. The index isn't checked.
	float &operator[](int i) { return (&x)[i]; }
	const float &operator[](int i) const { return (&x)[i]; }
	Point2 operator+(const Point2 &p) const { return {x + p.x, y + p.y}; }
	Point2 operator-(const Point2 &p) const { return {x - p.x, y - p.y}; }
	Point2 operator*(float f) const { return {x * f, y * f}; }
	bool operator==(const Point2 &p) const { return x == p.x && y == p.y; }
	float Length() const { return std::sqrt(x * x + y * y); }
};

// Three floats used for positions and directions alike. Operators return new values, apart from
// the compound assignments, which change the point and return it.
class Point3
{
public:
	float x = 0.0f, y = 0.0f, z = 0.0f;

	Point3() = default;
	Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
	// The double and int forms let plain literals such as (0, 0, 1) pick an exact match. A call
	// that mixes types, as in (1, 2.0f, 3.0f), is ambiguous and doesn't compile.
	Point3(double x_, double y_, double z_) : x(float(x_)), y(float(y_)), z(float(z_)) {}
	Point3(int x_, int y_, int z_) : x(float(x_)), y(float(y_)), z(float(z_)) {}
	// Reads three floats from `p`, which must hold that many; being explicit, it keeps a pointer
	// from silently turning into a point.
	explicit Point3(const float *p) : x(p[0]), y(p[1]), z(p[2]) {}

	static const Point3 Origin;
	static const Point3 XAxis;
	static const Point3 YAxis;
	static const Point3 ZAxis;

	// Relies on `x`, `y`, `z` lying in this order; `i` must be 0 to 2.
	float &operator[](int i) { return (&x)[i]; }
	const float &operator[](int i) const { return (&x)[i]; }
	// Passes the point where a float array is expected. The pointer leads into this object, so
	// writes through it change the point and it ends with the point's life.
	operator float *() { return &x; }

	Point3 &Set(float x_, float y_, float z_)
	{
		x = x_, y = y_, z = z_;
		return *this;
	}

	Point3 operator-() const { return {-x, -y, -z}; }
	Point3 operator+(const Point3 &p) const { return {x + p.x, y + p.y, z + p.z}; }
	Point3 operator-(const Point3 &p) const { return {x - p.x, y - p.y, z - p.z}; }
	/// Component by component.
	Point3 operator*(const Point3 &p) const { return {x * p.x, y * p.y, z * p.z}; }
	// Divides component by component, with no check for zero divisors.
	Point3 operator/(const Point3 &p) const { return {x / p.x, y / p.y, z / p.z}; }
	Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
	Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
	Point3 &operator+=(const Point3 &p) { return *this = *this + p; }
	Point3 &operator-=(const Point3 &p) { return *this = *this - p; }
	Point3 &operator*=(float f) { return *this = *this * f; }
	Point3 &operator/=(float f) { return *this = *this / f; }
	// Exact comparison; `Equals` allows a tolerance per component.
	bool operator==(const Point3 &p) const { return x == p.x && y == p.y && z == p.z; }
	bool operator!=(const Point3 &p) const { return !(*this == p); }

	/// Cross product.
	Point3 operator^(const Point3 &p) const { return {y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x}; }
	/// Dot product.
	float operator%(const Point3 &p) const { return x * p.x + y * p.y + z * p.z; }

	float Length() const { return std::sqrt(x * x + y * y + z * z); }
	// Saves the square root, which is enough for comparing lengths.
	float LengthSquared() const { return x * x + y * y + z * z; }
	/// The largest component's index.
	int MaxComponent() const;
	// The index of the component smallest in magnitude: (-5, 1, 2) gives 1. A tie goes to the
	// lower index.
	int MinComponent() const;
	/// A unit vector along this one; the zero vector stays zero.
	Point3 Normalize() const
	{
		// The test keeps a zero vector from being divided by zero.
		const float length = Length();
		return length > 0.0f ? *this / length : *this;
	}
	Point3 FNormalize() const { return Normalize(); }
	bool Equals(const Point3 &p, float epsilon = 1e-6f) const;
};

inline Point3 operator*(float f, const Point3 &p)
{
	return p * f;
}
inline float Length(const Point3 &p)
{
	return p.Length();
}
inline float LengthSquared(const Point3 &p)
{
	return p.LengthSquared();
}
inline Point3 Normalize(const Point3 &p)
{
	return p.Normalize();
}
inline Point3 FNormalize(const Point3 &p)
{
	return p.Normalize();
}
// Named forms spare the caller the operators' precedence: `^` binds more weakly than `+`, so a ^ b
// + c means a ^ (b + c).
inline Point3 CrossProd(const Point3 &a, const Point3 &b)
{
	return a ^ b;
}
inline float DotProd(const Point3 &a, const Point3 &b)
{
	return a % b;
}

// Four floats, with `w` treated by the operators like the other three.
class Point4
{
public:
	float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

	Point4() = default;
	Point4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
	Point4(const Point3 &p, float w_) : x(p.x), y(p.y), z(p.z), w(w_) {}

	float &operator[](int i) { return (&x)[i]; }
	const float &operator[](int i) const { return (&x)[i]; }
	Point4 operator+(const Point4 &p) const { return {x + p.x, y + p.y, z + p.z, w + p.w}; }
	Point4 operator-(const Point4 &p) const { return {x - p.x, y - p.y, z - p.z, w - p.w}; }
	Point4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
	bool operator==(const Point4 &p) const { return x == p.x && y == p.y && z == p.z && w == p.w; }
};
