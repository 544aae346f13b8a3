#include "platform/windows/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

BOOL IsDebuggerPresent()
{
	// The kernel names the tracer of a process in its status; 0 means none.
	std::FILE *status = std::fopen("/proc/self/status", "r");
	if (!status)
		return FALSE;
	char line[256];
	long tracer = 0;
	while (std::fgets(line, sizeof(line), status))
	{
		if (std::strncmp(line, "TracerPid:", 10) == 0)
		{
			tracer = std::strtol(line + 10, nullptr, 10);
			break;
		}
	}
	std::fclose(status);
	return tracer != 0 ? TRUE : FALSE;
}

void OutputDebugStringA(LPCSTR text)
{
	// A debugger shows the program's error stream; that is where its output window is.
	if (text && IsDebuggerPresent())
	{
		std::fputs(text, stderr);
		std::fflush(stderr);
	}
}

void DebugBreak()
{
	if (IsDebuggerPresent())
		std::raise(SIGTRAP);
}
