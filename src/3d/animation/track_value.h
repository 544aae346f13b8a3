// The conversions from the interpolated key value to the value of a track whose type differs from its keys', shared
// by the spline tracks.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <cmath>

namespace KV3D::TrackValue
{
using namespace KVMISC;

template <class T>
inline void convert(const T &interpolated, T &value)
{
	value = interpolated;
}

/// Rounded to the nearest integer, halves upward; clamped first, so that no key gives an undefined conversion.
inline sint32 roundToInt(double x)
{
	const double r = std::floor(x + 0.5);
	if (!(r > -2147483648.0))
		return r != r ? 0 : -2147483647 - 1;
	return r >= 2147483647.0 ? 2147483647 : sint32(r);
}

inline void convert(float interpolated, sint32 &value)
{
	value = roundToInt(interpolated);
}

/// r, g, b in 0..1 times 255, truncated toward zero and clamped; opaque.
inline uint8 colorByte(float c)
{
	const float scaled = c * 255.f;
	if (!(scaled > 0.f))
		return 0;
	return scaled >= 255.f ? 255 : uint8(scaled);
}

inline void convert(const CVector &interpolated, CRGBA &value)
{
	value.R = colorByte(interpolated.x);
	value.G = colorByte(interpolated.y);
	value.B = colorByte(interpolated.z);
	value.A = 255;
}

} // namespace KV3D::TrackValue
