#include "kiv/misc/call_stack.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"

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
	if (!dladdr(address, &info) || !info.dli_sname || !info.dli_saddr)
		return false;
	int status = 0;
	std::unique_ptr<char, decltype(&std::free)> demangled(
	    abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
	// A name that does not demangle is a plain C name and is its own undecorated form.
	name = status == 0 && demangled ? demangled.get() : info.dli_sname;
	displacement = uint64(static_cast<const char *>(address) - static_cast<const char *>(info.dli_saddr));
	return true;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
	for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
}

std::string displayTypeName(std::string type)
{
	replaceAll(type, "std::", "");
	replaceAll(type, "__cxx11::basic_string<char, char_traits<char>, allocator<char> >", "string");
	replaceAll(type, "basic_string<char, char_traits<char>, allocator<char> >", "string");
	return type;
}

// The opening of the parameter list: the first '(' that does not open "(anonymous namespace)".
std::size_t parameterListStart(const std::string &name)
{
	static const std::string anonymous = "(anonymous namespace)";
	for (std::size_t at = name.find('('); at != std::string::npos; at = name.find('(', at + 1))
		if (name.compare(at, anonymous.size(), anonymous) != 0)
			return at;
	return std::string::npos;
}

int captureFrames(void **frames)
{
	return backtrace(frames, MaxFrames);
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
	const std::string module = dladdr(address, &info) && info.dli_fname && *info.dli_fname ? fileNameOf(info.dli_fname)
	                                                                                       : std::string("<NoModule>");
	return module + "!" + hexAddress(address);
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
	if (open == std::string::npos)
		return undecorated;
	std::string out = undecorated.substr(0, open + 1);
	std::string type;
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
			out += displayTypeName(type);
			out += c;
			type.clear();
		}
		else
			type += c;
	}
	out += " + " + std::to_string(displacement) + " bytes";
	return out;
}

void appendCallStack(std::string &out)
{
	void *frames[MaxFrames];
	const int count = captureFrames(frames);
	appendStackWalk(out, frames, count);
}

void writeCurrentCallStack(CLogger *log)
{
	if (!log)
		return;
	void *frames[MaxFrames];
	const int count = captureFrames(frames);
	// The first frame is this routine.
	for (int i = 1; i < count; ++i)
	{
		std::string symbol = "NoSymbol";
		std::string name;
		uint64 displacement = 0;
		if (symbolOf(frames[i], name, displacement))
		{
			symbol = name;
			if (displacement != 0)
				symbol += " + " + std::to_string(displacement) + " bytes";
		}
		log->displayLine("   %s : %s", sourceLineOf(frames[i]).c_str(), symbol.c_str());
	}
}

void translateStructuredException(unsigned int, EXCEPTION_POINTERS *) {}

} // namespace KVMISC
