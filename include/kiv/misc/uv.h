/// CUV: a pair of texture or patch parameters.
#pragma once

namespace KVMISC
{

class CUV
{
public:
	float U = 0.f;
	float V = 0.f;

	constexpr CUV() = default;
	constexpr CUV(float u, float v) : U(u), V(v) {}

	constexpr CUV operator+(const CUV &o) const { return {U + o.U, V + o.V}; }
	constexpr CUV operator-(const CUV &o) const { return {U - o.U, V - o.V}; }
	constexpr CUV operator*(float f) const { return {U * f, V * f}; }
	constexpr bool operator==(const CUV &o) const { return U == o.U && V == o.V; }
	constexpr bool operator!=(const CUV &o) const { return !(*this == o); }
	/// Orders by U, then V.
	constexpr bool operator<(const CUV &o) const { return U != o.U ? U < o.U : V < o.V; }
};

constexpr CUV operator*(float f, const CUV &uv)
{
	return uv * f;
}

} // namespace KVMISC
