/// What the maker templates need to know of each value type: its zero, the default of a memory, its order, its
/// blend, how a gradient table is built from it and how two values combine. One struct per type; the templates of
/// the family never test the type themselves.
#pragma once

#include "kiv/3d/particle/ps_plane_basis.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"

#include <bit>
#include <cmath>
#include <limits>

namespace KV3D
{

using namespace KVMISC;

/// How a binary-operator maker makes its value from its two arguments.
enum TBinOp : sint32
{
	OpUseArg0 = 0,
	OpUseArg1 = 1,
	OpMultiply = 2,
	OpAdd = 3,
	OpSubtract = 4,
};

template <class T>
struct CPSMakerTraits;

namespace PSMakerDetail
{

/// a x b rounded down to a float. The makers' evaluations run with the processor rounding down, so every value that
/// they narrow to a float on the way (a scaled input, a blend, a random draw) loses its excess downward. The double
/// product of two floats is their exact product (24 + 24 significant bits fit in 53, and no float product leaves the
/// range of double), so this rounds the exact product once.
inline float productDown(float a, float b)
{
	return floatDown(double(a) * double(b));
}

/// (1 - x) first + x last in double, each step rounded down as the processor rounds during an evaluation: a
/// blend a hair below an integer or a float stays below it, where rounding to nearest would reach it.
inline double blendDown(double first, double last, float x)
{
	const double w = KVMISC::sumDown(1.0, -double(x));
	return KVMISC::sumDown(KVMISC::productDown(w, first), KVMISC::productDown(double(x), last));
}

/// v truncated toward zero, its low 32 bits. Clamped into the 64-bit range first so that the cast is defined.
inline uint32 truncateLow32(double v)
{
	if (!(v == v))
		return 0;
	if (v >= 9.2e18)
		v = 9.2e18;
	else if (v <= -9.2e18)
		v = -9.2e18;
	return uint32(uint64(sint64(v)));
}

/// Blend factor of an input: floor (x * 255), the product taken in double as a rounding toward minus infinity would
/// keep it, held within 0 to 255.
inline uint32 colorFactor(float x)
{
	const double p = std::floor(double(x) * 255.0);
	if (!(p > 0.0))
		return 0;
	return p >= 255.0 ? 255u : uint32(p);
}

// Rounding every step down costs an exact error term and a test of its sign per step, and a blend has four. Nearly
// always the stored result does not need them, and the blenders take a shorter way that gives the same result,
// leaving the step by step one for the few inputs where the shorter way cannot tell.

/// floatDown (blendDown (first, last, x)), each step taken as it stands.
float blendToFloatDownStepwise(float first, float last, float x);
/// truncateLow32 (blendDown (first, last, x)), each step taken as it stands.
uint32 blendTruncatedStepwise(double first, double last, float x);

/// For 2^-5 <= |x| < 2^24 a float blend rounds only once before it is stored. With 2^e <= |x| < 2^(e + 1) and
/// e <= 23, 1 is a multiple of ulp (x) = 2^(e - 23), so 1 - x is too; as |1 - x| < 1 + 2^(e + 1) it is an integer
/// below 2^(23 - e) + 2^24 times ulp (x): at most 29 significant bits for e >= -5, and its product with the 24 bits
/// of first at most 53. Both products are exact in double, as x last always is, and none is subnormal. So blendDown
/// is the sum of two exact doubles rounded down, and, as the float grid lies on the double grid, its floor as a
/// float is the floor of the exact sum.
inline bool blendsInOneRounding(float x)
{
	const float m = std::fabs(x);
	return m >= 0x1p-5f && m < 0x1p24f; // false for NaN
}

// Otherwise the blenders take the blend rounded to nearest at every step, bound how far the step-by-step one can lie
// from it, and go the slow way only when a float or an integer falls in that band.
//
// The bound. Let A = (1 - x) first and C = x last, exactly, and S = |A| + |C|; first and last are floats or 32-bit
// integers and x a float, all exact in double, so neither product nor their sum can overflow. Rounding down errs by
// less than e = 2^-52 of the result, to nearest by e / 2, and either by at most t = 2^-1074 more once the result is
// subnormal (a product that the round-down primitives leave one step high there is off by t too). 1 - x is never
// subnormal: it is 0 or a multiple of 2^-149.
//   - Step by step: w = 1 - x is off by e |1 - x|, w first then off from A by (2e + e^2) |A| + t, x last from C by
//     e |C| + t, and their sum, whose rounding is exact in the subnormal range, adds e (1 + 3e) S + 2et. Together
//     less than 3.01 e S + 3t.
//   - To nearest, the same with e / 2 in place of e: less than 1.51 e S + 1.5t.
// So the two lie within 4.52 e S + 4.5t of each other. The magnitude M = |a| + |c| of the nearest products a and c,
// itself rounded to nearest, is at least 0.99 S - t. Hence
//   Bound = M 2^-49 + 2^-1060 = 8 e M + 2^14 t, even after its own two roundings,
// exceeds the distance with room to spare. A NaN or infinite input gives a NaN or infinite bound, and the slow way.
// The bound is taken from the magnitudes of the terms, not from the blend: when first and last have opposite signs
// the blend may cancel to far less than either term while the errors stay the size of the terms.

/// The blend (1 - x) first + x last rounded to nearest at every step, and how far blendDown may lie from it.
struct CNearestBlend
{
	double Value;
	double Bound;
};

inline CNearestBlend nearestBlend(double first, double last, float x)
{
	const double a = (1.0 - double(x)) * first;
	const double c = double(x) * last;
	return {a + c, (std::fabs(a) + std::fabs(c)) * 0x1p-49 + 0x1p-1060};
}

/// floatDown (blendDown (first, last, x)).
///
/// Let s be the nearest blend, f the float nearest s and d = s - f, exact as f and s are within a factor of two of
/// each other (or f is zero); s lies within half a gap of f on its own side.
///   - In the range of one rounding the blend is s + error exactly, |error| at most half an ulp of s, while a
///     nonzero d is at least a whole one: d alone tells on which side of f the blend lies, and only where s is a float
///     itself does the sign of the error decide. An infinite f holds too: s then lies at least half a gap beyond
///     the largest float, and d, infinite, steps to the largest float or stays at minus infinity. A zero s is left
///     to the step-by-step way, for the signs of the zero products decide the sign of the result.
///   - Elsewhere |d| > Bound keeps the step-by-step blend on the side of f where s lies and short of the next
///     float beyond: strictly between f and the float above when d > 0, whose floor is f; strictly between the
///     float below and f when d < 0, whose floor is the float below. Neither interval holds zero itself, so the
///     sign of a zero result never comes in. An infinite f has no half gap to lean on.
/// A NaN or infinite s gives a NaN d, and the slow way: the bits of a NaN depend on the order of the operations.
inline float blendToFloatDown(float first, float last, float x)
{
	if (blendsInOneRounding(x))
	{
		const double a = (1.0 - double(x)) * double(first), c = double(x) * double(last);
		const double s = a + c;
		const float f = float(s);
		const double d = s - double(f);
		if (d > 0.0)
			return f;
		if (d < 0.0)
			return floatBelow(f);
		if (d == 0.0 && s != 0.0)
		{
			const double cPart = s - a;
			const double error = (a - (s - cPart)) + (c - cPart); // exact: s + error = a + c
			return error < 0.0 ? floatBelow(f) : f;
		}
	}
	else
	{
		const CNearestBlend s = nearestBlend(first, last, x);
		const float f = float(s.Value);
		const double d = s.Value - double(f);
		if (std::fabs(d) > s.Bound && std::fabs(f) <= std::numeric_limits<float>::max())
			return d > 0.0 ? f : floatBelow(f);
	}
	return blendToFloatDownStepwise(first, last, x);
}

/// truncateLow32 (blendDown (first, last, x)) from the nearest blend s: a 32-bit integer and x need up to 56 bits
/// for their product, so no input range spares the bound here. Truncation toward zero is constant on [n, n + 1) and
/// on (-n - 1, -n] for n >= 1, and on (-1, 1). With t = trunc (s) and r = |s| - |t|, exact, the step-by-step blend
/// keeps t when it stays in that cell: r + Bound < 1, and r >= Bound unless t is 0. Below 2^52 a blend holds a
/// fraction and needs no clamping.
inline uint32 blendTruncated(double first, double last, float x)
{
	const CNearestBlend s = nearestBlend(first, last, x);
	const double magnitude = std::fabs(s.Value);
	if (magnitude < 0x1p52) // false for NaN
	{
		const sint64 t = sint64(s.Value);
		const double r = magnitude - std::fabs(double(t));
		if (r + s.Bound < 1.0 && (r >= s.Bound || t == 0))
			return uint32(uint64(t));
	}
	return blendTruncatedStepwise(first, last, x);
}

template <class T>
struct CIntegerTraits
{
	static constexpr bool ValueForFollowsFill = true;
	static constexpr bool GradientAlphaInDouble = true;

	static T zero() { return 0; }
	static T memoryDefault() { return 0; }
	static bool less(T a, T b) { return a < b; }
	static double toDouble(T v) { return double(v); }
	/// (1 - x) first + x last in double, truncated toward zero; the low 32 bits.
	static T blend(T first, T last, float x) { return T(blendTruncated(toDouble(first), toDouble(last), x)); }
	static T gradientEntry(T a, T b, double alpha)
	{
		return T(truncateLow32((1.0 - alpha) * toDouble(a) + alpha * toDouble(b)));
	}
	/// 32-bit arithmetic that wraps, the same for both signednesses.
	static T combine(TBinOp op, T x, T y)
	{
		const uint32 a = uint32(x), b = uint32(y);
		switch (op)
		{
		case OpMultiply: return T(a * b);
		case OpAdd: return T(a + b);
		case OpSubtract: return T(a - b);
		default: return x;
		}
	}
};

} // namespace PSMakerDetail

template <>
struct CPSMakerTraits<float>
{
	/// valueFor gives one element of fill; colours and plane bases follow their own single-element rule.
	static constexpr bool ValueForFollowsFill = true;
	/// Gradient stages step in double (scalars) or in single precision (colours, plane bases).
	static constexpr bool GradientAlphaInDouble = true;

	static float zero() { return 0.f; }
	static float memoryDefault() { return 0.f; }
	static bool less(float a, float b) { return a < b; }
	/// (1 - x) first + x last in double, stored as a float rounded down.
	static float blend(float first, float last, float x) { return PSMakerDetail::blendToFloatDown(first, last, x); }
	/// The blend outside an evaluation (reading the end values, the largest value), where sums round to nearest: an
	/// end value of 0 stays +0, where rounding down makes 1 - 1 and so the value at 1 of a blend to 0 a -0.
	static float blendNearest(float first, float last, float x)
	{
		const double w = 1.0 - double(x);
		return float(w * double(first) + double(x) * double(last));
	}
	static float gradientEntry(float a, float b, double alpha)
	{
		return float((1.0 - alpha) * double(a) + alpha * double(b));
	}
	static float combine(TBinOp op, float x, float y)
	{
		switch (op)
		{
		case OpMultiply: return x * y;
		case OpAdd: return x + y;
		case OpSubtract: return x - y;
		default: return x;
		}
	}
};

template <>
struct CPSMakerTraits<sint32> : PSMakerDetail::CIntegerTraits<sint32>
{
};

template <>
struct CPSMakerTraits<uint32> : PSMakerDetail::CIntegerTraits<uint32>
{
};

template <>
struct CPSMakerTraits<CRGBA>
{
	static constexpr bool ValueForFollowsFill = false;
	static constexpr bool GradientAlphaInDouble = false;

	static CRGBA zero() { return CRGBA(0, 0, 0, 0); }
	static CRGBA memoryDefault() { return CRGBA::White; }
	/// R first, alpha last.
	static bool less(CRGBA a, CRGBA b) { return a < b; }
	/// Each channel (a (256 - f) + b f) >> 8 with f = floor (x * 255): x = 1 stops one short of a brighter last value.
	static CRGBA blendColor(CRGBA a, CRGBA b, float x)
	{
		CRGBA c;
		c.blend(a, b, PSMakerDetail::colorFactor(x));
		return c;
	}
	static CRGBA blend(CRGBA first, CRGBA last, float x) { return blendColor(first, last, x); }
	/// Table entries take the factor alpha * 255 rounded to nearest, ties to even.
	static CRGBA gradientEntry(CRGBA a, CRGBA b, float alpha)
	{
		const double f = std::nearbyint(double(float(alpha * 255.f)));
		CRGBA c;
		c.blend(a, b, f <= 0.0 ? 0u : (f >= 255.0 ? 255u : uint32(f)));
		return c;
	}
	/// All four channels alike: modulation, saturated sum, saturated difference.
	static CRGBA combine(TBinOp op, CRGBA x, CRGBA y)
	{
		CRGBA c = x;
		switch (op)
		{
		case OpMultiply: c.setModulated(x, y); break;
		case OpAdd: c.setSumClamped(x, y); break;
		case OpSubtract: c.setDifferenceClamped(x, y); break;
		default: break;
		}
		return c;
	}
};

/// The basis whose normal is (1 - w) first's normal + w last's normal, the normals taken unnormalised: only the
/// plane turns, and the axes in it are the ones the normal constructor picks.
CPlaneBasis blendPlaneBasis(const CPlaneBasis &first, const CPlaneBasis &last, float w);

template <>
struct CPSMakerTraits<CPlaneBasis>
{
	static constexpr bool ValueForFollowsFill = false;
	static constexpr bool GradientAlphaInDouble = false;

	/// Both axes null: the basis of a null normal.
	static CPlaneBasis zero() { return CPlaneBasis(CVector::Null, CVector::Null); }
	static CPlaneBasis memoryDefault() { return CPlaneBasis(CVector::K); }
	/// Lexicographic on X, then Y.
	static bool less(const CPlaneBasis &a, const CPlaneBasis &b)
	{
		if (a.X != b.X)
			return a.X < b.X;
		return a.Y < b.Y;
	}
	static CPlaneBasis blend(const CPlaneBasis &first, const CPlaneBasis &last, float x)
	{
		return blendPlaneBasis(first, last, x);
	}
	static CPlaneBasis gradientEntry(const CPlaneBasis &a, const CPlaneBasis &b, float alpha)
	{
		return blendPlaneBasis(a, b, alpha);
	}
	/// The product is b expressed in the frame (a.X, a.Y, a.X ^ a.Y), unnormalised. Sums and differences have no
	/// meaning for bases: they report and give the null basis.
	static CPlaneBasis combine(TBinOp op, const CPlaneBasis &a, const CPlaneBasis &b)
	{
		if (op == OpMultiply)
		{
			const CVector n = a.X ^ a.Y;
			return CPlaneBasis(b.X.x * a.X + b.X.y * a.Y + b.X.z * n, b.Y.x * a.X + b.Y.y * a.Y + b.Y.z * n);
		}
		kvassert(0);
		return zero();
	}
};

} // namespace KV3D
