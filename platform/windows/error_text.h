/// The text of a system error code, as the system's own failure reports show it.
#pragma once

#include "platform/windows/types.h"

#include <cstdarg>

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD MAKELANGID(WORD primary, WORD sub)
{
	return (DWORD(sub) << 10) | primary;
}

/// Only FORMAT_MESSAGE_FROM_SYSTEM is offered, and only in English, whatever the language asked for. Copies the
/// text of the error code, ended by a line break and cut to size - 1 characters, into buffer and answers its
/// length; 0 for a code without text or another source.
DWORD FormatMessageA(DWORD flags, const void *source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list *arguments);
inline DWORD FormatMessage(DWORD flags, const void *source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                           va_list *arguments)
{
	return FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}
