/// Float-to-integer conversions for inner loops (texture and lightmap coordinates, colour channels, grid cells).
///
/// A batch of conversions runs inside a bracket: fastFloorBegin () ... fastFloorEnd (). Inside it fastFloor is
/// floor; outside it the conversion rounds to nearest, ties to even, the processor's default mode. The 24-bit variant
/// does the same for small non-negative values such as colour bytes. The rounding mode is one process-wide setting
/// with one saved slot per variant: brackets do not nest, the two variants are not interleaved, and two threads must
/// not run a bracket at once.
#pragma once

#include "kiv/misc/types.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

namespace KVMISC
{

/// 2^52 + 2^51: added to a double whose magnitude is below 2^31, it leaves the integer in the low 32 bits.
extern const double FastFloorMagic;
/// 2^23: the same for a float and values 0 to 2^23.
extern const float FastFloorMagic24;

/// The rounding mode of the conversions: true inside a bracket.
extern std::atomic<bool> FastFloorRoundsDown;

/// Saves the rounding mode and switches to rounding toward minus infinity.
void fastFloorBegin();
/// Restores the mode saved by fastFloorBegin.
void fastFloorEnd();
void fastFloorBegin24();
void fastFloorEnd24();

namespace FastFloorDetail
{

/// x rounded by the current mode, clamped into [lo, hi] first so that the cast is defined.
inline double roundByMode(double x, double lo, double hi)
{
	const double r = FastFloorRoundsDown.load(std::memory_order_relaxed) ? std::floor(x) : std::nearbyint(x);
	if (!(r >= lo)) // NaN too
		return r != r ? 0.0 : lo;
	return r > hi ? hi : r;
}

} // namespace FastFloorDetail

/// floor (x) inside a bracket, x rounded to nearest (ties to even) outside; |x| < 2^31.
inline sint32 fastFloor(float x)
{
	return sint32(FastFloorDetail::roundByMode(x, -2147483648.0, 2147483647.0));
}

/// The same for 0 <= x < 2^23; callers that convert colour channels keep the low 8 bits.
inline uint32 fastFloor24(float x)
{
	return uint32(FastFloorDetail::roundByMode(x, 0.0, 8388607.0));
}

/// The float just below f, for f neither NaN nor minus infinity: the largest float for infinity, the negative float
/// nearest zero for either zero. Stepping the bit pattern is what the library's step does, without its call: a
/// float's magnitude grows with its pattern read as an integer, on either side of zero.
inline float floatBelow(float f)
{
	if (f == 0.f)
		return -std::numeric_limits<float>::denorm_min();
	const uint32 bits = std::bit_cast<uint32>(f);
	return std::bit_cast<float>(bits >> 31 ? bits + 1 : bits - 1);
}

/// v rounded to a float toward minus infinity.
inline float floatDown(double v)
{
	const float f = float(v);
	return double(f) > v ? floatBelow(f) : f; // also a value above the largest float, which became infinity
}

/// The double just below v, for v neither NaN nor minus infinity; as floatBelow.
inline double doubleBelow(double v)
{
	if (v == 0.0)
		return -std::numeric_limits<double>::denorm_min();
	const uint64 bits = std::bit_cast<uint64>(v);
	return std::bit_cast<double>(bits >> 63 ? bits + 1 : bits - 1);
}

namespace FastFloorDetail
{

/// The exact error a b - p of their nearest product p, for a result that is zero, infinite or at least 2^-1022 in
/// magnitude. The build has no fused multiply-add instruction, and the library's costs a call; Dekker's product
/// gives the same error from plain operations: each factor splits into a high half of 26 bits and a low half of 27
/// (one of them a sign bit), whose four partial products are exact and sum to a b. That holds while splitting
/// cannot overflow and the partial products and the error, all multiples of 2^(ea + eb - 104) for the exponents of
/// a and b, lie on the grid of the least subnormal: |a|, |b| < 2^995 and 2^-969 <= |p| < 2^1022, which gives
/// ea + eb >= -970. Elsewhere, and for a NaN, the library's.
inline double productError(double a, double b, double p)
{
	const double magnitude = std::fabs(p);
	if (std::fabs(a) < 0x1p995 && std::fabs(b) < 0x1p995 && magnitude >= 0x1p-969 && magnitude < 0x1p1022)
	{
		constexpr double Splitter = 0x1p27 + 1.0;
		const double ta = Splitter * a, aHigh = ta - (ta - a), aLow = a - aHigh;
		const double tb = Splitter * b, bHigh = tb - (tb - b), bLow = b - bHigh;
		return ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
	}
	return std::fma(a, b, -p);
}

} // namespace FastFloorDetail

/// a + b rounded toward minus infinity: the nearest sum, one step lower when its rounding error, which is exact,
/// shows that it lies above the true sum. A sum that is exactly zero is -0 unless both terms are +0, as the
/// processor gives it in that mode.
inline double sumDown(double a, double b)
{
	const double s = a + b;
	if (s == 0.0) // a sum of doubles that rounds to zero is zero
		return std::signbit(a) || std::signbit(b) ? -0.0 : 0.0;
	const double bPart = s - a;
	const double error = (a - (s - bPart)) + (b - bPart);
	return error < 0.0 ? doubleBelow(s) : s;
}

// The three below take the nearest result and step it one double lower when its error, found with one fused
// multiply-add or Dekker's product, shows that it lies above the true result. They are exact while the true product,
// the dividend or the square root's argument is zero, infinite or at least 2^-969 in magnitude. Below that the error
// need not be a double and may round to zero, so the result may stay one step high: (1 + 2^-52) x (1 - 2^-52) 2^-1000,
// 2^-1104 below 2^-1000, stays 2^-1000. A true result beyond the largest double rounds down to it, or to minus
// infinity when negative.

/// a x b rounded toward minus infinity.
inline double productDown(double a, double b)
{
	const double p = a * b;
	return FastFloorDetail::productError(a, b, p) < 0.0 ? doubleBelow(p) : p;
}

/// a / b rounded toward minus infinity: the true quotient lies below q when the remainder a - q b and b have
/// opposite signs.
inline double quotientDown(double a, double b)
{
	const double q = a / b;
	const double remainder = std::fma(-q, b, a);
	const bool above = b > 0.0 ? remainder < 0.0 : remainder > 0.0;
	return above ? doubleBelow(q) : q;
}

/// The square root of x rounded toward minus infinity.
inline double sqrtDown(double x)
{
	const double s = std::sqrt(x);
	const double error = std::fma(s, s, -x); // s^2 - x
	return error > 0.0 ? doubleBelow(s) : s;
}

/// a x b as a float, rounded by the current mode: inside a bracket the processor holds the exact product and rounds
/// it down when it stores it, so a product a hair below an integer stays below it and floors to the integer before.
/// The double product of two floats is exact: 24 + 24 significant bits fit in 53.
inline float fastProduct(float a, float b)
{
	const double p = double(a) * double(b);
	return FastFloorRoundsDown.load(std::memory_order_relaxed) ? floatDown(p) : float(p);
}

/// x - fastFloor (x): in [0, 1) inside a bracket.
inline float fastFractionalPart(float x)
{
	const double r = double(x) - double(fastFloor(x));
	if (!FastFloorRoundsDown.load(std::memory_order_relaxed))
		return float(r);
	// Rounded down, the fraction stays below 1 also for a tiny negative x, whose 1 + x is 1 in double.
	const float f = floatDown(r);
	return f == 1.f ? 0x1.fffffep-1f : f;
}

} // namespace KVMISC
