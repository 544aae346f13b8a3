/// CQuat: a rotation as a quaternion (x, y, z) + w, the vector part first. A plain value; the identity is
/// (0, 0, 0, 1). The conversions to and from matrices belong to CMatrix.
#pragma once

#include "kiv/misc/types.h"

#include "kiv/misc/angle_axis.h"
#include "kiv/misc/vector.h"

#include <bit>
#include <cmath>
#include <type_traits>

namespace KVMISC
{

class IStream;

class CQuat
{
public:
	float x = 0.f;
	float y = 0.f;
	float z = 0.f;
	float w = 1.f;

	static const CQuat Identity;

	constexpr CQuat() = default;
	constexpr CQuat(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}
	/// The rotation by angle radians about axis (see setAngleAxis).
	CQuat(const CVector &axis, float angle) { setAngleAxis(axis, angle); }
	explicit CQuat(const CAngleAxis &aa) { setAngleAxis(aa.Axis, aa.Angle); }

	void set(float qx, float qy, float qz, float qw)
	{
		x = qx;
		y = qy;
		z = qz;
		w = qw;
	}

	/// The axis is normalised first (left as it is when its length is 0).
	void setAngleAxis(CVector axis, float angle)
	{
		axis.normalize();
		const float h = angle * 0.5f;
		const float s = std::sin(h);
		x = axis.x * s;
		y = axis.y * s;
		z = axis.z * s;
		w = std::cos(h);
	}

	constexpr CVector getV() const { return {x, y, z}; }

	/// Four-component dot product.
	constexpr float dot(const CQuat &q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
	constexpr float sqrnorm() const { return dot(*this); }

	/// Hamilton product, this on the left: (p * q) rotates by q first, then by p.
	constexpr CQuat operator*(const CQuat &q) const
	{
		return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
		        w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
	}
	CQuat &operator*=(const CQuat &q) { return *this = *this * q; }
	/// Component-wise sums and scalings, as the spline controls need them.
	constexpr CQuat operator+(const CQuat &q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
	constexpr CQuat operator-(const CQuat &q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
	constexpr CQuat operator-() const { return {-x, -y, -z, -w}; }
	constexpr CQuat operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
	CQuat &operator+=(const CQuat &q) { return *this = *this + q; }
	CQuat &operator*=(float f) { return *this = *this * f; }

	constexpr bool operator==(const CQuat &q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
	constexpr bool operator!=(const CQuat &q) const { return !(*this == q); }
	constexpr bool isIdentity() const { return x == 0.f && y == 0.f && z == 0.f && w == 1.f; }

	/// Multiplies by the reciprocal of the norm; a quaternion of norm exactly 0 becomes the identity.
	void normalize()
	{
		const float n = std::sqrt(sqrnorm());
		if (n == 0.f)
		{
			*this = CQuat();
			return;
		}
		*this = *this * (1.f / n);
	}
	CQuat normalized() const
	{
		CQuat q = *this;
		q.normalize();
		return q;
	}

	/// (-x, -y, -z, w).
	[[nodiscard]] constexpr CQuat conjugate() const { return {-x, -y, -z, w}; }
	/// The conjugate divided by the squared norm (not divided when that is 0).
	[[nodiscard]] CQuat invert() const;
	/// Negates this quaternion when its dot product with q is negative, so that both lie in one hemisphere.
	void flipToHemisphereOf(const CQuat &q)
	{
		if (dot(q) < 0.f)
			*this = -*this;
	}

	/// The logarithm of a unit quaternion: (axis * half angle, 0); (0, 0, 0, 0) near the identity.
	[[nodiscard]] CQuat log() const;
	/// The exponential of the pure quaternion (x, y, z, 0); w is not read.
	[[nodiscard]] CQuat exp() const;

	/// log (normalized (invert (a) * b)): the rotation that takes a to b, as a logarithm.
	static CQuat logOfDifference(const CQuat &a, const CQuat &b);
	/// Spherical interpolation from a (t = 0) to b (t = 1). No hemisphere correction and no renormalisation: keys
	/// with a negative dot product are blended the long way round, which the animation data relies on.
	static CQuat slerp(const CQuat &a, const CQuat &b, float t);
	/// Spherical quadrangle interpolation between p and q with the controls a and b.
	static CQuat squad(const CQuat &p, const CQuat &a, const CQuat &b, const CQuat &q, float t);
	/// squad for a segment whose end key turns once or more about its axis (r is that key's local rotation).
	static CQuat squadWithTurns(const CAngleAxis &r, const CQuat &p, const CQuat &a, const CQuat &b, const CQuat &q,
	                            float t);

	/// Four floats x, y, z, w; no version.
	void serialize(IStream &f);
};

inline constexpr CQuat CQuat::Identity{0.f, 0.f, 0.f, 1.f};

constexpr CQuat operator*(float f, const CQuat &q)
{
	return q * f;
}

// Streamed as exactly its bytes in memory, so a run of them moves in one block.
template <class T>
struct TStreamedAsBytes;
template <class T>
struct TStreamedMinSize;
template <>
struct TStreamedAsBytes<CQuat> : std::bool_constant<std::endian::native == std::endian::little>
{
};
template <>
struct TStreamedMinSize<CQuat> : std::integral_constant<uint32, 16>
{
};
static_assert(sizeof(CQuat) == 16);

} // namespace KVMISC
