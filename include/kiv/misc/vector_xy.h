/// CVectorXY: a point or direction in the plane, for the water outlines.
#pragma once

#include "kiv/misc/types.h"

#include <bit>
#include <cmath>
#include <type_traits>

namespace KVMISC
{

class IStream;

class CVectorXY
{
public:
	float x = 0.f;
	float y = 0.f;

	constexpr CVectorXY() = default;
	constexpr CVectorXY(float vx, float vy) : x(vx), y(vy) {}

	constexpr CVectorXY operator+(const CVectorXY &v) const { return {x + v.x, y + v.y}; }
	constexpr CVectorXY operator-(const CVectorXY &v) const { return {x - v.x, y - v.y}; }
	constexpr CVectorXY operator*(float f) const { return {x * f, y * f}; }
	/// Dot product.
	constexpr float operator*(const CVectorXY &v) const { return x * v.x + y * v.y; }
	/// The z of the 3D cross product: twice the signed area of the triangle (0, this, v).
	constexpr float operator^(const CVectorXY &v) const { return x * v.y - y * v.x; }
	constexpr bool operator==(const CVectorXY &v) const { return x == v.x && y == v.y; }
	constexpr bool operator!=(const CVectorXY &v) const { return !(*this == v); }

	float norm() const { return std::sqrt(x * x + y * y); }
	/// Divides by the length when it is above 0.
	void normalize()
	{
		const float n = norm();
		if (n > 0.f)
		{
			x /= n;
			y /= n;
		}
	}
	CVectorXY normalized() const
	{
		CVectorXY v = *this;
		v.normalize();
		return v;
	}

	/// x, y as floats.
	void serialize(IStream &f);
};

// Streamed as exactly its bytes in memory, so a run of them moves in one block.
template <class T>
struct TStreamedAsBytes;
template <class T>
struct TStreamedMinSize;
template <>
struct TStreamedAsBytes<CVectorXY> : std::bool_constant<std::endian::native == std::endian::little>
{
};
template <>
struct TStreamedMinSize<CVectorXY> : std::integral_constant<uint32, 8>
{
};
static_assert(sizeof(CVectorXY) == 8);

} // namespace KVMISC
