/// The base of every exception the engine throws, and the bounded text formatting that builds their messages.
/// An exception built with a reason leaves the warning line "Exception will be launched: ..." in the log, so a
/// failure caught quietly later can still be traced; the default and copy constructors log nothing.
#pragma once

#include "kiv/misc/types.h"

#include <exception>
#include <string>

namespace KVMISC
{

class Exception : public std::exception
{
public:
	/// Reason "Unknown Exception"; nothing is logged.
	Exception();
	/// Copies the reason and logs it as a warning.
	explicit Exception(const std::string &reason);
	/// Formats the reason printf-style (at most 2047 characters, a longer text is cut) and logs it as a warning.
	explicit Exception(const char *format, ...) __attribute__((format(printf, 2, 3)));
	Exception(const Exception &) = default;
	Exception &operator=(const Exception &) = default;
	~Exception() override;

	const char *what() const noexcept override;

protected:
	std::string _Reason;
};

/// printf-style formatting into buffer (size bytes, always zero-terminated). Answers the length of the text, or -1
/// when it did not fit, in which case the buffer holds its first size - 1 characters.
int formatToBuffer(char *buffer, uint32 size, const char *format, ...) __attribute__((format(printf, 3, 4)));

/// printf-style formatting through a 2048-byte buffer: a longer text is cut to 2047 characters.
std::string formatToString(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Decimal text of an integer, or the text of a C string.
std::string toString(sint32 value);
std::string toString(uint32 value);
std::string toString(const char *text);

} // namespace KVMISC
