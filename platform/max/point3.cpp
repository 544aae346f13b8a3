/*
 * Defines the constant points, the component comparisons of `Point3` and the formatted printing of
 * `MSTR`.
 */
#include "platform/max/point3.h"

#include "platform/max/max_types.h"

#include <cstdio>

const Point3 Point3::Origin(0.0f, 0.0f, 0.0f);
const Point3 Point3::XAxis(1.0f, 0.0f, 0.0f);
const Point3 Point3::YAxis(0.0f, 1.0f, 0.0f);
const Point3 Point3::ZAxis(0.0f, 0.0f, 1.0f);

int Point3::MaxComponent() const
{
	// Compares magnitudes, and a tie goes to the lower index: (-3, 3, 1) gives 0.
	const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
	return ax >= ay ? (ax >= az ? 0 : 2) : (ay >= az ? 1 : 2);
}

int Point3::MinComponent() const
{
	const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
	return ax <= ay ? (ax <= az ? 0 : 2) : (ay <= az ? 1 : 2);
}

bool Point3::Equals(const Point3 &p, float epsilon) const
{
	return std::fabs(x - p.x) <= epsilon && std::fabs(y - p.y) <= epsilon && std::fabs(z - p.z) <= epsilon;
}

int MSTR::printf(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	// The arguments are walked twice, first to measure and then to write, and a `va_list` can't be
	// reused after the first walk.
	va_list copy;
	va_copy(copy, args);
	const int length = std::vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	if (length < 0)
	{
		va_end(args);
		_Text.clear();
		return length;
	}
	// One extra character holds the terminating zero, which the resize below drops again.
	std::string text(size_t(length) + 1, '\0');
	std::vsnprintf(text.data(), text.size(), format, args);
	va_end(args);
	text.resize(size_t(length));
	_Text = std::move(text);
	return length;
}
