/// CAngleAxis: a rotation given as an axis and an angle in radians, as animation keys store it.
#pragma once

#include "kiv/misc/vector.h"

namespace KVMISC
{

class CAngleAxis
{
public:
	CVector Axis{0.f, 0.f, 1.f};
	float Angle = 0.f;

	constexpr CAngleAxis() = default;
	constexpr CAngleAxis(const CVector &axis, float angle) : Axis(axis), Angle(angle) {}

	constexpr bool operator==(const CAngleAxis &o) const { return Axis == o.Axis && Angle == o.Angle; }
};

} // namespace KVMISC
