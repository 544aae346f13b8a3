/*
 * Turns Windows colour words into float channels and back, and clamps channels to 0..1.
 */
#include "platform/max/color.h"

#include <algorithm>

Color::Color(DWORD rgb) : r(GetRValue(rgb) / 255.0f), g(GetGValue(rgb) / 255.0f), b(GetBValue(rgb) / 255.0f) {}

void Color::ClampMinMax()
{
	r = std::clamp(r, 0.0f, 1.0f);
	g = std::clamp(g, 0.0f, 1.0f);
	b = std::clamp(b, 0.0f, 1.0f);
}

DWORD Color::toRGB() const
{
	// Adding 0.5 rounds to nearest: 0.5 becomes 128, not 127.
	const auto byte = [](float c) { return int(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
	return RGB(byte(r), byte(g), byte(b));
}
