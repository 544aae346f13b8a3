/*
 * Builds the exception record and the stack walk in locals of the raising call and passes pointers
 * to both to the translator the calling thread installed. Each thread starts with a null
 * translator of its own. A throw from the translator carries control out; if it returns, or there
 * is none, the process aborts.
 */
#include "platform/windows/structured_exception.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>

namespace
{

thread_local _se_translator_function Translator = nullptr;

} // namespace

_se_translator_function _set_se_translator(_se_translator_function translator)
{
	_se_translator_function previous = Translator;
	Translator = translator;
	return previous;
}

// Must not be inlined: the return address read below would then belong to the caller's own caller.
__attribute__((noinline)) void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments,
                                              const ULONG_PTR *arguments)
{
	EXCEPTION_RECORD record;
	record.ExceptionCode = code;
	record.ExceptionFlags = flags;
	record.ExceptionAddress = __builtin_return_address(0);
	record.NumberParameters =
	    numberOfArguments < EXCEPTION_MAXIMUM_PARAMETERS ? numberOfArguments : EXCEPTION_MAXIMUM_PARAMETERS;
	for (DWORD i = 0; i < record.NumberParameters && arguments; ++i)
		record.ExceptionInformation[i] = arguments[i];

	// The stack begins at the raising code: the frames of the walk itself and of this function are dropped.
	CONTEXT context;
	// The 8 spare entries make up for the innermost frames dropped below, so a deep stack can
	// still fill MaxFrames.
	void *frames[CONTEXT::MaxFrames + 8];
	const int count = backtrace(frames, int(CONTEXT::MaxFrames + 8));
	int first = 0;
	for (int i = 0; i < count; ++i)
	{
		Dl_info info{};
		if (dladdr(frames[i], &info) && info.dli_saddr == reinterpret_cast<void *>(&RaiseException))
			first = i + 1;
	}
	for (int i = first; i < count && context.FrameCount < CONTEXT::MaxFrames; ++i)
		context.Frames[context.FrameCount++] = frames[i];

	EXCEPTION_POINTERS pointers{&record, &context};
	if (Translator)
		Translator(code, &pointers);

	std::fprintf(stderr, "Unhandled exception 0x%08X at %p\n", unsigned(code), record.ExceptionAddress);
	std::fflush(stderr);
	std::abort();
}
