/// What the maker templates need to know of each value type: its zero, the default of a memory, its order, its
/// blend, how a gradient table is built from it and how two values combine. One struct per type; the templates of
/// the family never test the type themselves.
#pragma once

#include "kiv/3d/particle/ps_plane_basis.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"

#include <cmath>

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
	static T blend(T first, T last, float x) { return T(truncateLow32(blendDown(toDouble(first), toDouble(last), x))); }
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
	static float blend(float first, float last, float x)
	{
		return floatDown(PSMakerDetail::blendDown(double(first), double(last), x));
	}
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
