/// The host's maths in one include: points, quaternions, matrices, boxes, colours, time and the affine
/// decomposition. Its own, independent of the engine's, so that the one can judge the other.
#pragma once

#include "platform/max/box3.h"
#include "platform/max/color.h"
#include "platform/max/decomp.h"
#include "platform/max/interval.h"
#include "platform/max/matrix3.h"
#include "platform/max/point3.h"
#include "platform/max/quat.h"

constexpr float PI = 3.14159265358979323846f;
constexpr float TWOPI = 2.0f * PI;
constexpr float HALFPI = 0.5f * PI;

inline float DegToRad(float degrees)
{
	return degrees * (PI / 180.0f);
}
inline float RadToDeg(float radians)
{
	return radians * (180.0f / PI);
}
