/// What the clipboard holds as text, for tests of the report displayer, which copies each line it gets there.
#pragma once

#include "platform/windows/clipboard.h"

#include <string>

namespace KVTEST
{

inline std::string clipboardText()
{
	std::string text;
	if (OpenClipboard(nullptr))
	{
		if (HANDLE memory = GetClipboardData(CF_TEXT))
		{
			text = static_cast<const char *>(GlobalLock(memory));
			GlobalUnlock(memory);
		}
		CloseClipboard();
	}
	return text;
}

} // namespace KVTEST
