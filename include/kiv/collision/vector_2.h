/// CVector2: two floats, the ground-plane points and directions of the collision tests.
#pragma once

#include <cmath>

namespace KVCOLL
{

class CVector2
{
public:
	float x = 0.f;
	float y = 0.f;

	constexpr CVector2() = default;
	constexpr CVector2(float x_, float y_) : x(x_), y(y_) {}

	constexpr CVector2 operator+(const CVector2 &v) const { return {x + v.x, y + v.y}; }
	constexpr CVector2 operator-(const CVector2 &v) const { return {x - v.x, y - v.y}; }
	constexpr CVector2 operator*(float f) const { return {x * f, y * f}; }
	/// Dot product.
	constexpr float operator*(const CVector2 &v) const { return x * v.x + y * v.y; }
	constexpr bool operator==(const CVector2 &v) const = default;

	constexpr float sqrnorm() const { return x * x + y * y; }
	float norm() const { return std::sqrt(sqrnorm()); }
	/// Divides by the norm; a zero vector stays zero.
	void normalize()
	{
		const float n = norm();
		if (n > 0.f)
			x /= n, y /= n;
	}
};

} // namespace KVCOLL
