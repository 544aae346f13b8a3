/// Software exceptions raised by code and the per-thread translator that turns them into C++ exceptions.
/// RaiseException records the code, its parameters, the raising address and the call stack at that point, then
/// hands them to the calling thread's translator, which may throw. An exception that no translator throws for
/// has no handler and ends the process, as an unhandled one does.
#pragma once

#include "platform/windows/types.h"

constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;
constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;

struct EXCEPTION_RECORD
{
	DWORD ExceptionCode = 0;
	DWORD ExceptionFlags = 0;
	EXCEPTION_RECORD *ExceptionRecord = nullptr;
	void *ExceptionAddress = nullptr;
	DWORD NumberParameters = 0;
	ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};

/// The thread's state at the raise: here, the return addresses of its stack, innermost first, starting with the
/// caller of RaiseException.
struct CONTEXT
{
	static constexpr DWORD MaxFrames = 128;
	void *Frames[MaxFrames] = {};
	DWORD FrameCount = 0;
};

struct EXCEPTION_POINTERS
{
	EXCEPTION_RECORD *ExceptionRecord = nullptr;
	CONTEXT *ContextRecord = nullptr;
};

using _se_translator_function = void (*)(unsigned int code, EXCEPTION_POINTERS *pointers);

/// Installs the translator of the calling thread and answers the one it replaces.
_se_translator_function _set_se_translator(_se_translator_function translator);

/// At most EXCEPTION_MAXIMUM_PARAMETERS parameters are kept.
void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR *arguments);
