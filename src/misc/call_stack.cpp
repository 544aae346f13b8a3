/*
 * Turns addresses and exceptions into readable report text. A request for the current stack
 * travels as a structured exception: appendCallStack installs translateStructuredException for its
 * scope and raises CallStackRequestCode, the translator throws EDebug, and its constructor copies
 * the record and context and builds the text. Other codes given to EDebug add a name and a
 * description and open the report window. writeCurrentCallStack takes a shorter way and walks the
 * stack straight into a log. Addresses are resolved through dladdr, so a frame shows its module
 * and, where one is found, its symbol.
 */
#include "kiv/misc/call_stack.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"
#include "kiv/misc/file.h"
#include "kiv/misc/report_window.h"

#include "platform/windows/module.h"
#include "platform/windows/thread.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>

namespace KVMISC
{

namespace
{

constexpr const char *DashLine = "-------------------------------\n";
constexpr int MaxFrames = 128;

std::string hexAddress(const void *address)
{
	char text[32];
	std::snprintf(text, sizeof(text), "0x%lX", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address)));
	return text;
}

std::string fileNameOf(const char *path)
{
	const std::string name(path);
	const std::size_t slash = name.rfind('/');
	return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The demangled name of the symbol holding the address, and how far into it the address lies.
bool symbolOf(const void *address, std::string &name, uint64 &displacement)
{
	Dl_info info{};
	// dladdr can succeed with the module alone. Both the symbol's name and its start are needed
	// here, as the displacement is counted from that start.
	if (!dladdr(address, &info) || !info.dli_sname || !info.dli_saddr)
		return false;
	int status = 0;
	// __cxa_demangle returns memory from malloc, so free has to release it.
	std::unique_ptr<char, decltype(&std::free)> demangled(
	    abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
	// A name that does not demangle is a plain C name and is its own undecorated form.
	name = status == 0 && demangled ? demangled.get() : info.dli_sname;
	displacement = uint64(static_cast<const char *>(address) - static_cast<const char *>(info.dli_saddr));
	return true;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
	// The search resumes behind the inserted text, so a replacement that contains the searched
	// text is not expanded again. The searched text must not be empty.
	for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
}

// The opening of the parameter list: the first '(' that does not open "(anonymous namespace)".
std::size_t parameterListStart(const std::string &name)
{
	static const std::string anonymous = "(anonymous namespace)";
	// In "(anonymous namespace)::run(int)" the '(' at 0 is skipped and the one at 26 is returned.
	for (std::size_t at = name.find('('); at != std::string::npos; at = name.find('(', at + 1))
		if (name.compare(at, anonymous.size(), anonymous) != 0)
			return at;
	return std::string::npos;
}

// One row of the table that buildExceptionReason searches by Code. An empty Description drops the
// description line from the report.
struct CExceptionName
{
	uint32 Code;
	const char *Name;
	const char *Description;
};

// The names and descriptions of the structured exceptions a report can show.
constexpr CExceptionName ExceptionNames[] = {
    {0x00000000, "Wait 0", ""},
    {0x00000080, "Abandoned Wait 0", ""},
    {0x000000C0, "User APC",
     "A user APC was delivered to the current thread before the specified Timeout interval expired"},
    {0x00000102, "Timeout", ""},
    {0x00000103, "Pending", ""},
    {0x40000005, "Segment Notification", ""},
    {0x80000001, "Guard Page", "Memory Allocated as PAGE_GUARD by VirtualAlloc() has been accessed"},
    {0x80000002, "Datatype Misalignment",
     "The thread attempted to read or write data that is misaligned on hardware that does not provide alignment. "
     "For example, 16-bit values must be aligned on 2-byte boundaries, 32-bit values on 4-byte boundaries, and so "
     "on"},
    {0x80000003, "Breakpoint", "A breakpoint was encountered"},
    {0x80000004, "Single Step",
     "A trace trap or other single-instruction mechanism signaled that one instruction has been executed"},
    {0xC0000005, "Access Violation",
     "The thread attempted to read from or write to a virtual address for which it does not have the appropriate "
     "access"},
    {0xC0000006, "In Page Error",
     "The thread tried to access a page that was not present, and the system was unable to load the page. -ie. the "
     "program or memory mapped file couldn't be paged in because it isn't accessable any more. Device drivers can "
     "return this exception if something went wrong with the read (i.e hardware problems)"},
    {0xC0000008, "Invalid Handle", ""},
    {0xC0000017, "No Memory",
     "Called by HeapAlloc() if you specify HEAP_GENERATE_EXCEPTIONS and there is no memory or heap corruption"},
    {0xC000001D, "Illegal Instruction",
     "The thread tried to execute an invalid instruction -such as MMX opcodes on a non MMX system. Branching to an "
     "invalid location can cause this -something stack corruption often causes"},
    {0xC0000025, "Noncontinuable Exception",
     "The thread attempted to continue execution after a noncontinuable exception occurred"},
    {0xC0000026, "Invalid Disposition",
     "Whatever number the exception filter returned, it wasn't a value the OS knows about"},
    {0xC000008C, "Array Bounds Exceeded",
     "The thread attempted to access an array element that is out of bounds, and the underlying hardware supports "
     "bounds checking"},
    {0xC000008D, "Float Denormal Operand",
     "One of the operands in a floating-point operation is denormal. A denormal value is one that is too small to "
     "represent as a standard floating-point value"},
    {0xC000008E, "Float Divide By Zero",
     "The thread attempted to divide a floating-point value by a floating-point divisor of zero"},
    {0xC000008F, "Float Inexact Result",
     "The result of a floating-point operation cannot be represented exactly as a decimal fraction"},
    {0xC0000090, "Float Invalid Operation",
     "This exception represents any floating-point exception not included in this list"},
    {0xC0000091, "Float Overflow",
     "The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type"},
    {0xC0000092, "Float Stack Check",
     "The stack overflowed or underflowed as the result of a floating-point operation"},
    {0xC0000093, "Float Underflow",
     "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type"},
    {0xC0000094, "Integer Divide By Zero",
     "The thread attempted to divide an integer value by an integer divisor of zero"},
    {0xC0000095, "Integer Overflow",
     "The result of an integer operation caused a carry out of the most significant bit of the result"},
    {0xC0000096, "Privileged Instruction",
     "The thread attempted to execute an instruction whose operation is not allowed in the current machine mode"},
    {0xC00000FD, "Stack Overflow",
     "Stack overflow. Can occur during errant recursion, or when a function creates a particularly large array on "
     "the stack"},
    {0xC000013A, "Control-C", "Lets the debugger know the user hit Ctrl-C. Seemingly for console apps only"},
    {0xC00002B4, "Float Multiple Faults", ""},
    {0xC00002B5, "Float Multiple Traps", ""},
    {0xE06D7363, "Microsoft C++ Exception", "Microsoft C++ Exception"},
};

constexpr uint32 AccessViolationCode = 0xC0000005;
constexpr uint32 NoMemoryCode = 0xC0000017;

std::string addressText(ULONG_PTR address)
{
	return address == 0 ? std::string(" at <NULL>") : formatToString(" at 0x%lX", static_cast<unsigned long>(address));
}

// Restores the thread's translator when the scope ends.
class CTranslatorGuard
{
public:
	// Installs the new translator and keeps the one it replaces. Copying is deleted because a
	// second destructor would put the old translator back again, possibly while the new one is
	// still needed.
	explicit CTranslatorGuard(_se_translator_function translator) : _Previous(_set_se_translator(translator)) {}
	~CTranslatorGuard() { _set_se_translator(_Previous); }
	CTranslatorGuard(const CTranslatorGuard &) = delete;
	CTranslatorGuard &operator=(const CTranslatorGuard &) = delete;

private:
	_se_translator_function _Previous;
};

// The index of the first frame above the given function's own, or 0 when the walk does not show it.
int firstFrameAbove(void *const *frames, int count, const void *function)
{
	// The frames run from the innermost outwards, so the function is looked for among the first 8
	// only. A match at index 1 gives 2. When several frames match, the last one counts; when none
	// does, for instance because dladdr finds no symbol there, 0 keeps the whole walk.
	int first = 0;
	for (int i = 0; i < count && i < 8; ++i)
	{
		Dl_info info{};
		if (dladdr(frames[i], &info) && info.dli_saddr == function)
			first = i + 1;
	}
	return first;
}

void appendStackWalk(std::string &out, void *const *frames, int count)
{
	out += "\nCallstack:\n";
	out += DashLine;
	for (int i = 0; i < count; ++i)
		out += sourceLineOf(frames[i]) + ": " + functionInfoOf(frames[i]) + "\n";
	out += DashLine;
	out += "\n";
	if (DefaultMemDisplayer)
	{
		out += "Log with no filter:\n";
		out += DashLine;
		DefaultMemDisplayer->writeToString(out);
	}
	else
		out += "No log\n";
	out += DashLine;
}

} // namespace

std::string sourceLineOf(const void *address)
{
	// The loaders' tables hold no line numbers, so a frame is placed by its module.
	Dl_info info{};
	// A missing or empty module path becomes <NoModule>, so the text keeps the form
	// module!address, such as libm.so!0x7F10.
	const std::string module = dladdr(address, &info) && info.dli_fname && *info.dli_fname ? fileNameOf(info.dli_fname)
	                                                                                       : std::string("<NoModule>");
	return module + "!" + hexAddress(address);
}

std::string lineTextOf(const void *address)
{
	return sourceLineOf(address);
}

std::string symbolTextOf(const void *address)
{
	std::string name;
	uint64 displacement = 0;
	if (!symbolOf(address, name, displacement))
		return "NoSymbol";
	// Unlike functionInfoOf, this leaves out a displacement of 0 and keeps the parameter types as
	// they were demangled.
	if (displacement != 0)
		name += " + " + std::to_string(displacement) + " bytes";
	return name;
}

std::string cleanTypeName(std::string type)
{
	// The order matters. The patterns below are written without "std::", so it has to go first,
	// and the longer pattern must run before the shorter one, which would otherwise leave
	// "__cxx11::string" behind. "std::__cxx11::basic_string<char, std::char_traits<char>,
	// std::allocator<char> > const&" becomes "string const&".
	replaceAll(type, "std::", "");
	replaceAll(type, "__cxx11::basic_string<char, char_traits<char>, allocator<char> >", "string");
	replaceAll(type, "basic_string<char, char_traits<char>, allocator<char> >", "string");
	return type;
}

std::string functionInfoOf(const void *address)
{
	std::string name;
	uint64 displacement = 0;
	if (!symbolOf(address, name, displacement))
		return "NoSymbol";
	return formatFunctionInfo(name, displacement);
}

std::string formatFunctionInfo(const std::string &undecorated, uint64 displacement)
{
	const std::size_t open = parameterListStart(undecorated);
	// A name without a parameter list, as C functions have, is returned unchanged and without the
	// displacement.
	if (open == std::string::npos)
		return undecorated;
	std::string out = undecorated.substr(0, open + 1);
	std::string type;
	// Counts open template brackets, so that a comma inside them does not split a type before
	// cleanTypeName sees it whole. "f(std::map<int, char>, int)" with displacement 4 becomes
	// "f(map<int, char>, int) + 4 bytes".
	int depth = 0;
	for (std::size_t i = open + 1; i < undecorated.size(); ++i)
	{
		const char c = undecorated[i];
		if (c == '<')
			++depth;
		else if (c == '>')
			--depth;
		if (depth == 0 && (c == ',' || c == ')'))
		{
			out += cleanTypeName(type);
			out += c;
			type.clear();
		}
		else
			type += c;
	}
	out += " + " + std::to_string(displacement) + " bytes";
	return out;
}

EDebug::EDebug(const EXCEPTION_POINTERS *pexp)
{
	kvassertAs(pexp != 0, "pexp != 0");
	// The record and the context live only while the exception is handled: the report keeps copies.
	const bool hasPointers = pexp && pexp->ExceptionRecord;
	if (hasPointers)
	{
		_Record = *pexp->ExceptionRecord;
		// The link to a nested record is cut, because the record it points to need not outlive the
		// handling of the exception.
		_Record.ExceptionRecord = nullptr;
		if (pexp->ContextRecord)
			_Context = *pexp->ContextRecord;
	}
	buildExceptionReason(hasPointers);
}

void EDebug::buildExceptionReason(bool hasPointers)
{
	if (!hasPointers)
	{
		_Reason = "Unknown exception, don't have context.";
		return;
	}
	std::string name, description, extra;
	const uint32 code = _Record.ExceptionCode;
	// For a requested call stack the name and description stay empty. The report then holds only
	// the walk and the log, and the window at the end is not shown; any other code gets at least
	// the "Unknown Exception" texts.
	if (code != CallStackRequestCode)
	{
		name = "Unknown Exception";
		description = formatToString("Unknown Exception 0x%X", unsigned(code));
		for (const CExceptionName &known : ExceptionNames)
		{
			if (known.Code == code)
			{
				name = known.Name;
				description = known.Description;
				break;
			}
		}
	}
	// The first parameter of an access violation tells a write (nonzero) from a read, and the
	// second is the address that was touched. This is separate from ExceptionAddress, the place of
	// the instruction, used for the location.
	if (code == AccessViolationCode)
	{
		extra = ", thread attempts to ";
		extra += _Record.ExceptionInformation[0] != 0 ? "write" : "read";
		extra += addressText(_Record.ExceptionInformation[1]);
	}
	else if (code == NoMemoryCode)
		extra = formatToString(", unable to allocate %d bytes", int(_Record.ExceptionInformation[0]));
	const std::string location = addressText(reinterpret_cast<ULONG_PTR>(_Record.ExceptionAddress));

	// A read through a null pointer starts the text with a line such as "Access Violation
	// exception generated at 0x401000, thread attempts to read at <NULL>."
	_Reason.clear();
	if (!name.empty())
		_Reason += name + " exception generated" + location + extra + ".\n";
	if (!description.empty())
		_Reason += description + ".\n";
	// Uses the frames stored in the copied context instead of taking a new walk, which would begin
	// in this constructor.
	appendStackWalk(_Reason, _Context.Frames, int(_Context.FrameCount));

	if (!name.empty() || !description.empty())
	{
		char path[1024];
		const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
		// The path buffer is read only when the call reported a length; after a failure it may
		// hold nothing usable, so an empty name is used.
		const std::string title = CFile::getFilename(length ? std::string(path) : std::string()) + " " + name;
		bool ignoreNextTime = false;
		showReportWindow(title, "", title + location, _Reason, true, 1, true, 1, true, &ignoreNextTime);
	}
}

void *getProcessHandle()
{
	return GetCurrentProcess();
}

void translateStructuredException(unsigned int code, EXCEPTION_POINTERS *pointers)
{
	// Throws only for the request code. For any other code it returns without throwing, so a
	// genuine fault inside the guarded scope is not turned into an EDebug here.
	if (code == CallStackRequestCode)
		throw EDebug(pointers);
}

void appendCallStack(std::string &out)
{
	// Whichever thread writes the line, its translator turns the request into the exception caught here.
	CTranslatorGuard translator(translateStructuredException);
	try
	{
		const ULONG_PTR parameter = 0;
		// The request does not carry the string in its parameter; the text comes back through the
		// EDebug caught below. The guard must already be in place, since its translator is what
		// throws that exception.
		RaiseException(CallStackRequestCode, 0, 1, &parameter);
	}
	catch (const EDebug &report)
	{
		out += report.what();
	}
}

void writeCurrentCallStack(CLogger *log)
{
	if (!log)
		return;
	void *frames[MaxFrames];
	const int count = backtrace(frames, MaxFrames);
	// The walk starts above this routine.
	for (int i = firstFrameAbove(frames, count, reinterpret_cast<const void *>(&writeCurrentCallStack)); i < count; ++i)
		log->displayLine("   %s : %s", lineTextOf(frames[i]).c_str(), symbolTextOf(frames[i]).c_str());
}

} // namespace KVMISC
