/// CVector: three floats for points, directions and normals. A plain value: copied by value, no virtual table,
/// every operation inline and allocation-free. Comparisons are exact: no epsilon anywhere.
#pragma once

#include "kiv/misc/types.h"

#include <cmath>
#include <type_traits>

namespace KVMISC
{

class IStream;

class CVector
{
public:
	float x = 0.f;
	float y = 0.f;
	float z = 0.f;

	static const CVector Null;
	static const CVector I;
	static const CVector J;
	static const CVector K;

	constexpr CVector() = default;
	constexpr CVector(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

	void set(float vx, float vy, float vz)
	{
		x = vx;
		y = vy;
		z = vz;
	}

	constexpr CVector operator+(const CVector &v) const { return {x + v.x, y + v.y, z + v.z}; }
	constexpr CVector operator-(const CVector &v) const { return {x - v.x, y - v.y, z - v.z}; }
	constexpr CVector operator-() const { return {-x, -y, -z}; }
	constexpr CVector operator*(float f) const { return {x * f, y * f, z * f}; }
	constexpr CVector operator/(float f) const { return {x / f, y / f, z / f}; }
	/// Dot product.
	constexpr float operator*(const CVector &v) const { return x * v.x + y * v.y + z * v.z; }
	/// Cross product.
	constexpr CVector operator^(const CVector &v) const
	{
		return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
	}

	CVector &operator+=(const CVector &v)
	{
		x += v.x;
		y += v.y;
		z += v.z;
		return *this;
	}
	CVector &operator-=(const CVector &v)
	{
		x -= v.x;
		y -= v.y;
		z -= v.z;
		return *this;
	}
	CVector &operator*=(float f)
	{
		x *= f;
		y *= f;
		z *= f;
		return *this;
	}
	CVector &operator/=(float f)
	{
		x /= f;
		y /= f;
		z /= f;
		return *this;
	}

	constexpr bool operator==(const CVector &v) const { return x == v.x && y == v.y && z == v.z; }
	constexpr bool operator!=(const CVector &v) const { return !(*this == v); }
	/// Orders by x, then y, then z, so that vectors can key sorted containers.
	constexpr bool operator<(const CVector &v) const
	{
		if (x != v.x)
			return x < v.x;
		if (y != v.y)
			return y < v.y;
		return z < v.z;
	}

	constexpr bool isNull() const { return x == 0.f && y == 0.f && z == 0.f; }
	constexpr float sqrnorm() const { return x * x + y * y + z * z; }
	float norm() const { return std::sqrt(sqrnorm()); }

	/// Divides by the norm in place; a vector of norm exactly 0 is left as it is.
	void normalize()
	{
		const float n = norm();
		if (n != 0.f)
			*this *= 1.f / n;
	}
	CVector normalized() const
	{
		CVector v = *this;
		v.normalize();
		return v;
	}

	/// Component-wise maximum and minimum of a and b; on equality a's component is kept.
	void setMaxOf(const CVector &a, const CVector &b)
	{
		x = b.x > a.x ? b.x : a.x;
		y = b.y > a.y ? b.y : a.y;
		z = b.z > a.z ? b.z : a.z;
	}
	void setComponentMin(const CVector &a, const CVector &b)
	{
		x = b.x < a.x ? b.x : a.x;
		y = b.y < a.y ? b.y : a.y;
		z = b.z < a.z ? b.z : a.z;
	}

	/// Three floats x, y, z; no version.
	void serialize(IStream &f);
};

inline constexpr CVector CVector::Null{0.f, 0.f, 0.f};
inline constexpr CVector CVector::I{1.f, 0.f, 0.f};
inline constexpr CVector CVector::J{0.f, 1.f, 0.f};
inline constexpr CVector CVector::K{0.f, 0.f, 1.f};

constexpr CVector operator*(float f, const CVector &v)
{
	return v * f;
}

/// Low is applied first, so low > high ends at high.
inline void clamp(float &x, float low, float high)
{
	if (x < low)
		x = low;
	if (x > high)
		x = high;
}

/// The cubic Hermite curve through p0 (t = 0) and p1 (t = 1) with the tangents t0 and t1.
inline CVector hermiteBlendVector(const CVector &p0, const CVector &p1, const CVector &t0, const CVector &t1, float t)
{
	const float t2 = t * t;
	const float t3 = t2 * t;
	const float h1 = 2.f * t3 - 3.f * t2 + 1.f;
	const float h2 = 3.f * t2 - 2.f * t3;
	const float h3 = t3 - 2.f * t2 + t;
	const float h4 = t3 - t2;
	return p0 * h1 + p1 * h2 + t0 * h3 + t1 * h4;
}

// A vector streams as x, y, z, exactly its bytes in memory, so a run of them moves in one block.
template <class T>
struct TStreamedAsBytes;
template <>
struct TStreamedAsBytes<CVector> : std::bool_constant<sizeof(CVector) == 3 * sizeof(float)>
{
};
/// Reading checks a count against the data left at 12 bytes a vector.
template <class T>
struct TStreamedMinSize;
template <>
struct TStreamedMinSize<CVector> : std::integral_constant<uint32, 12>
{
};

} // namespace KVMISC
