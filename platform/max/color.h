/// The host's colours: three or four floats, 1 for full intensity, not clamped.
#pragma once

#include "platform/max/point3.h"
#include "platform/windows/types.h"

class Color
{
public:
	// The index operator counts on from `r`, so the channels must stay adjacent and in this order,
	// and an index must be 0 to 2.
	float r = 0.0f, g = 0.0f, b = 0.0f;

	Color() = default;
	Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
	Color(double r_, double g_, double b_) : r(float(r_)), g(float(g_)), b(float(b_)) {}
	// Explicit, while the conversion back to `Point3` is implicit: a colour passes as a point
	// unasked, but a point must be turned into a colour by name.
	explicit Color(const Point3 &p) : r(p.x), g(p.y), b(p.z) {}
	/// From a Windows colour word, 0x00BBGGRR.
	explicit Color(DWORD rgb);

	float &operator[](int i) { return (&r)[i]; }
	const float &operator[](int i) const { return (&r)[i]; }
	operator Point3() const { return Point3(r, g, b); }
	Color operator+(const Color &c) const { return {r + c.r, g + c.g, b + c.b}; }
	Color operator-(const Color &c) const { return {r - c.r, g - c.g, b - c.b}; }
	Color operator*(const Color &c) const { return {r * c.r, g * c.g, b * c.b}; }
	Color operator*(float f) const { return {r * f, g * f, b * f}; }
	// Exact comparison, so colours that differ only by rounding are unequal.
	bool operator==(const Color &c) const { return r == c.r && g == c.g && b == c.b; }
	void ClampMinMax();
	/// The Windows colour word, each channel clamped and scaled to 0..255.
	DWORD toRGB() const;
};

inline Color operator*(float f, const Color &c)
{
	return c * f;
}

class AColor
{
public:
	// Alpha starts at 1, also when made from a `Color`. Index 3 reaches it, so it must stay last.
	float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

	AColor() = default;
	AColor(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
	AColor(const Color &c, float a_ = 1.0f) : r(c.r), g(c.g), b(c.b), a(a_) {}

	float &operator[](int i) { return (&r)[i]; }
	const float &operator[](int i) const { return (&r)[i]; }
	// Drops alpha, so a trip through `Color` and back resets it to 1.
	operator Color() const { return Color(r, g, b); }
	bool operator==(const AColor &c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
};
