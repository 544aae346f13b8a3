/// The colour types: CRGBA (four bytes with 8-bit fixed-point arithmetic), CBGRA (the same bytes in pixel-row
/// order) and CRGBAFloat (four floats). Channel arithmetic divides by 256 with >> 8 and saturates at 0 and 255, so
/// 255 x 255 gives 254: stored colours were computed that way.
#pragma once

#include "kiv/misc/types.h"
#include <bit>
#include <type_traits>

namespace KVMISC
{

class IStream;

class CRGBA
{
public:
	uint8 R = 0;
	uint8 G = 0;
	uint8 B = 0;
	uint8 A = 0;

	static const CRGBA Black;
	static const CRGBA White;

	constexpr CRGBA() = default;
	constexpr CRGBA(uint8 r, uint8 g, uint8 b, uint8 a = 255) : R(r), G(g), B(b), A(a) {}

	void set(uint8 r, uint8 g, uint8 b, uint8 a = 255)
	{
		R = r;
		G = g;
		B = b;
		A = a;
	}

	/// Each channel (c0 x c1) >> 8.
	void setModulated(CRGBA c0, CRGBA c1)
	{
		setModulatedRGB(c0, c1);
		A = modulate(c0.A, c1.A);
	}
	void setModulatedRGB(CRGBA c0, CRGBA c1)
	{
		R = modulate(c0.R, c1.R);
		G = modulate(c0.G, c1.G);
		B = modulate(c0.B, c1.B);
	}
	/// Each channel min(c0 + c1, 255).
	void setSumClamped(CRGBA c0, CRGBA c1)
	{
		setSumClampedRGB(c0, c1);
		A = sumClamped(c0.A, c1.A);
	}
	void setSumClampedRGB(CRGBA c0, CRGBA c1)
	{
		R = sumClamped(c0.R, c1.R);
		G = sumClamped(c0.G, c1.G);
		B = sumClamped(c0.B, c1.B);
	}
	/// Each channel max(c0 - c1, 0).
	void setDifferenceClamped(CRGBA c0, CRGBA c1)
	{
		R = differenceClamped(c0.R, c1.R);
		G = differenceClamped(c0.G, c1.G);
		B = differenceClamped(c0.B, c1.B);
		A = differenceClamped(c0.A, c1.A);
	}
	/// R, G, B = (c x factor) >> 8, alpha unchanged; factor 256 keeps c.
	void setScaledRGB(CRGBA c, uint32 factor)
	{
		R = uint8((c.R * factor) >> 8);
		G = uint8((c.G * factor) >> 8);
		B = uint8((c.B * factor) >> 8);
	}
	/// Each channel (c0 x (256 - factor) + c1 x factor) >> 8, stored here: factor 0 gives c0, 256 gives c1.
	void blend(CRGBA c0, CRGBA c1, uint32 factor)
	{
		const uint32 inv = 256 - factor;
		R = uint8((c0.R * inv + c1.R * factor) >> 8);
		G = uint8((c0.G * inv + c1.G * factor) >> 8);
		B = uint8((c0.B * inv + c1.B * factor) >> 8);
		A = uint8((c0.A * inv + c1.A * factor) >> 8);
	}

	/// The four bytes as one big-endian number, red in the highest byte.
	constexpr uint32 getRGBAWord() const { return (uint32(R) << 24) | (uint32(G) << 16) | (uint32(B) << 8) | A; }
	constexpr bool operator<(CRGBA c) const { return getRGBAWord() < c.getRGBAWord(); }
	constexpr bool operator==(CRGBA c) const { return R == c.R && G == c.G && B == c.B && A == c.A; }
	constexpr bool operator!=(CRGBA c) const { return !(*this == c); }

	/// R, G, B, A as four bytes; no version.
	void serialize(IStream &f);

	/// Whole strided arrays, for the particle colour streams. For each of count elements: read src0 and src1, write
	/// the result dup times at destStride steps, then advance the sources by srcStride bytes and dest by
	/// dup x destStride bytes. Strides are in bytes; dup is at least 1.
	static void multiplyColorArrays(CRGBA *dest, const CRGBA *src0, const CRGBA *src1, uint32 count, uint32 srcStride,
	                                uint32 destStride, uint32 dup);
	static void addColorArrays(CRGBA *dest, const CRGBA *src0, const CRGBA *src1, uint32 count, uint32 srcStride,
	                           uint32 destStride, uint32 dup);
	static void subtractColorArrays(CRGBA *dest, const CRGBA *src0, const CRGBA *src1, uint32 count, uint32 srcStride,
	                                uint32 destStride, uint32 dup);

private:
	static constexpr uint8 modulate(uint32 a, uint32 b) { return uint8((a * b) >> 8); }
	static constexpr uint8 sumClamped(uint32 a, uint32 b) { return uint8(a + b > 255 ? 255 : a + b); }
	static constexpr uint8 differenceClamped(uint32 a, uint32 b) { return uint8(a > b ? a - b : 0); }
};

inline constexpr CRGBA CRGBA::Black{0, 0, 0, 255};
inline constexpr CRGBA CRGBA::White{255, 255, 255, 255};

/// The bytes of a colour in the memory order of some pixel rows (blue first). It streams as R, G, B, A like CRGBA, so
/// both write the same four bytes for the same colour.
class CBGRA
{
public:
	uint8 B = 0;
	uint8 G = 0;
	uint8 R = 0;
	uint8 A = 0;

	constexpr CBGRA() = default;
	constexpr CBGRA(uint8 r, uint8 g, uint8 b, uint8 a = 255) : B(b), G(g), R(r), A(a) {}
	constexpr explicit CBGRA(CRGBA c) : B(c.B), G(c.G), R(c.R), A(c.A) {}

	constexpr operator CRGBA() const { return {R, G, B, A}; }
	constexpr bool operator==(const CBGRA &c) const { return R == c.R && G == c.G && B == c.B && A == c.A; }
	constexpr bool operator!=(const CBGRA &c) const { return !(*this == c); }

	void serialize(IStream &f);
};

/// Four floats, as a rule in 0 to 1.
class CRGBAFloat
{
public:
	float R = 0.f;
	float G = 0.f;
	float B = 0.f;
	float A = 0.f;

	constexpr CRGBAFloat() = default;
	constexpr CRGBAFloat(float r, float g, float b, float a = 1.f) : R(r), G(g), B(b), A(a) {}
	/// Each component = byte x (1 / 255 in single precision).
	constexpr CRGBAFloat(CRGBA c)
	    : R(c.R * (1.f / 255.f)), G(c.G * (1.f / 255.f)), B(c.B * (1.f / 255.f)), A(c.A * (1.f / 255.f))
	{
	}

	/// Each byte = component x 255 truncated toward zero, keeping the low 8 bits: a component outside 0 to 1 is not
	/// clamped (1.1 gives 280 mod 256 = 24), as colours computed earlier were stored.
	CRGBA toRGBA() const { return {toByte(R), toByte(G), toByte(B), toByte(A)}; }

	constexpr CRGBAFloat operator+(const CRGBAFloat &c) const { return {R + c.R, G + c.G, B + c.B, A + c.A}; }
	constexpr CRGBAFloat operator-(const CRGBAFloat &c) const { return {R - c.R, G - c.G, B - c.B, A - c.A}; }
	constexpr CRGBAFloat operator*(float f) const { return {R * f, G * f, B * f, A * f}; }
	CRGBAFloat &operator+=(const CRGBAFloat &c) { return *this = *this + c; }
	CRGBAFloat &operator*=(float f) { return *this = *this * f; }
	constexpr bool operator==(const CRGBAFloat &c) const { return R == c.R && G == c.G && B == c.B && A == c.A; }
	constexpr bool operator!=(const CRGBAFloat &c) const { return !(*this == c); }

	/// Four floats; no version.
	void serialize(IStream &f);

private:
	static uint8 toByte(float v)
	{
		// Clamped into the integer range first so that the cast is defined; within it, truncation and the low byte.
		const float scaled = v * 255.f;
		const float limited = scaled > 2147483520.f ? 2147483520.f : (scaled < -2147483520.f ? -2147483520.f : scaled);
		return uint8(uint32(sint32(limited == limited ? limited : 0.f)));
	}
};

constexpr CRGBAFloat operator*(float f, const CRGBAFloat &c)
{
	return c * f;
}

// Streamed as exactly its bytes in memory, so a run of them moves in one block.
template <class T>
struct TStreamedAsBytes;
template <class T>
struct TStreamedMinSize;
template <>
struct TStreamedAsBytes<CRGBA> : std::bool_constant<std::endian::native == std::endian::little>
{
};
template <>
struct TStreamedMinSize<CRGBA> : std::integral_constant<uint32, 4>
{
};
static_assert(sizeof(CRGBA) == 4);

} // namespace KVMISC
