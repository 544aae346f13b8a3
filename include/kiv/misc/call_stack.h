/// Call stacks as text, for error and assert lines and for the memory-log dump. Frames are named from the loaders'
/// symbol tables: a function shows its demangled name and parameter types (no values) and the distance of the
/// return address into it; a frame without a symbol shows "NoSymbol", and without line information the module's
/// file name, "!0x" and the address.
#pragma once

#include "kiv/misc/exception.h"
#include "kiv/misc/types.h"

#include "platform/windows/structured_exception.h"

#include <string>

namespace KVMISC
{

class CLogger;

/// The code of the software exception through which the call stack is taken.
constexpr uint32 CallStackRequestCode = 0x0ACE0ACE;

/// An exception that carries, in its reason, the description of a structured exception, the call stack where it
/// was raised and the memory log.
class ETrapDebug : public Exception
{
};

class EDebug : public ETrapDebug
{
public:
	/// Keeps a copy of the exception's record and context and builds the reason from them. For a named exception
	/// (any code but the call-stack request) the report window is shown.
	explicit EDebug(const EXCEPTION_POINTERS *pointers);
	/// Copies the kept record, context and reason; the report is not shown again.
	EDebug(const EDebug &other) = default;

	const EXCEPTION_RECORD &getRecord() const { return _Record; }

private:
	void buildExceptionReason(bool hasPointers);

	EXCEPTION_RECORD _Record;
	CONTEXT _Context;
};

/// The process handle that symbol lookups are made for.
void *getProcessHandle();

/// Appends the calling thread's stack, and the memory log, to out.
void appendCallStack(std::string &out);
/// Writes the calling thread's stack on log, one line per frame.
void writeCurrentCallStack(CLogger *log);

/// Turns the call-stack request into the exception that appendCallStack catches; returns at once for any other
/// code. createDebugLoggers installs it.
void translateStructuredException(unsigned int code, EXCEPTION_POINTERS *pointers);

/// "file(line)" when line information exists, else the module's file name (or "<NoModule>"), "!0x" and the address.
std::string sourceLineOf(const void *address);
/// The frame forms of the current-thread walk: the place as sourceLineOf gives it, and the demangled name with
/// " + N bytes" when the address is not the function's first byte.
std::string lineTextOf(const void *address);
std::string symbolTextOf(const void *address);
/// A parameter type as shown: "std::" removed, the standard string class read as "string".
std::string cleanTypeName(std::string type);
/// The function holding the address as "name(types) + N bytes"; "NoSymbol" when the loaders know none.
std::string functionInfoOf(const void *address);
/// The same from a demangled name: the text up to its parameter list, then each parameter's type cleaned of
/// "std::" (the standard string class reads "string"), then the displacement. Whatever follows the parameter list
/// is dropped; a name without one is returned as it stands.
std::string formatFunctionInfo(const std::string &undecorated, uint64 displacement);

} // namespace KVMISC
