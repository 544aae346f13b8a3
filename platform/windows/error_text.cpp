/*
 * Looks a system error code up in a small fixed table and copies its text with a line break into
 * the caller's buffer, cutting it to fit and ending it with a null character.
 */
#include "platform/windows/error_text.h"

#include <cstring>

namespace
{

struct CErrorText
{
	DWORD Code;
	const char *Text;
};

// The codes that the stand-in's own calls leave behind.
constexpr CErrorText errorTexts[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {87, "The parameter is incorrect."},
    {122, "The data area passed to a system call is too small."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
};

} // namespace

DWORD FormatMessageA(DWORD flags, const void *source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list *arguments)
{
	(void)source;
	(void)languageId;
	(void)arguments;
	if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer || size == 0)
		return 0;
	for (const CErrorText &entry : errorTexts)
	{
		if (entry.Code != messageId)
			continue;
		const std::size_t length = std::strlen(entry.Text);
		// The count leaves room for the terminator: "Access is denied." has 17 characters, so a
		// size of 20 gives all 19 with the break, 19 gives 18 ending in the carriage return, and
		// 10 gives the first 9.
		std::size_t copied = length + 2 < size ? length + 2 : size - 1;
		std::memcpy(buffer, entry.Text, copied < length ? copied : length);
		if (copied > length)
			std::memcpy(buffer + length, "\r\n", copied - length);
		buffer[copied] = 0;
		return DWORD(copied);
	}
	return 0;
}
