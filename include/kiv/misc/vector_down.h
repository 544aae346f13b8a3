/// Vector arithmetic as the processor does it while it rounds toward minus infinity: each component of each operation
/// is its exact result rounded down to a float. For loops that must give the same corners, distances or offsets as
/// code that runs with the processor switched to that mode, at any precision of 24 bits or more: a float operation
/// rounded down first to a wider precision and then to a float lands where a single rounding down does.
#pragma once

#include "kiv/misc/fast_floor.h"
#include "kiv/misc/vector.h"

namespace KVMISC
{

/// a + b, each component rounded down.
inline CVector sumDown(const CVector &a, const CVector &b)
{
	return {floatDown(sumDown(a.x, b.x)), floatDown(sumDown(a.y, b.y)), floatDown(sumDown(a.z, b.z))};
}

/// a - b, each component rounded down.
inline CVector differenceDown(const CVector &a, const CVector &b)
{
	return sumDown(a, -b);
}

/// v x f, each component rounded down: the double product of two floats is exact, so it is rounded once.
inline CVector productDown(const CVector &v, float f)
{
	return {floatDown(double(v.x) * f), floatDown(double(v.y) * f), floatDown(double(v.z) * f)};
}

} // namespace KVMISC
