/*
 * Builds error texts from printf-style formats, for exceptions and for callers who want a string
 * or their own buffer filled. An exception given a reason logs it as a warning during
 * construction, before a handler can see it; the default one logs nothing. The formatting
 * constructor and formatToString share formatList, which cuts text at 2047 characters.
 */
#include "kiv/misc/exception.h"

#include "kiv/misc/debug.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>

namespace KVMISC
{

namespace
{

constexpr uint32 FormatBufferSize = 2048;

std::string formatList(const char *format, va_list args)
{
	char buffer[FormatBufferSize];
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	return buffer;
}

} // namespace

Exception::Exception() : _Reason("Unknown Exception") {}

Exception::Exception(const std::string &reason) : _Reason(reason)
{
	kvwarning("Exception will be launched: %s", _Reason.c_str());
}

Exception::Exception(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	_Reason = formatList(format, args);
	va_end(args);
	kvwarning("Exception will be launched: %s", _Reason.c_str());
}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
	return _Reason.c_str();
}

int formatToBuffer(char *buffer, uint32 size, const char *format, ...)
{
	if (size == 0)
		return -1;
	va_list args;
	va_start(args, format);
	const int length = std::vsnprintf(buffer, size, format, args);
	va_end(args);
	if (length < 0)
	{
		buffer[0] = '\0';
		return -1;
	}
	// vsnprintf returns the length the whole text needs, so eight characters with size 8 give -1,
	// although the buffer then holds the first seven and a terminator.
	return static_cast<uint32>(length) < size ? length : -1;
}

std::string formatToString(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	std::string text = formatList(format, args);
	va_end(args);
	return text;
}

std::string toString(sint32 value)
{
	std::ostringstream text;
	text << value;
	return text.str();
}

std::string toString(uint32 value)
{
	std::ostringstream text;
	text << value;
	return text.str();
}

std::string toString(const char *text)
{
	return text ? std::string(text) : std::string();
}

} // namespace KVMISC
