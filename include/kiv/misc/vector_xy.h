/// CVectorXY: a point or direction in the plane, for the water outlines.
#pragma once

#include <cmath>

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

} // namespace KVMISC
