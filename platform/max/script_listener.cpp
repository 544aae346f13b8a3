/*
 * Runs script text and files and keeps the state that they share: one table of global variables
 * for the process and, for each thread, the output stream, the innermost value frame and the
 * evaluation depth. Text goes from execute_script_text() through a StringStream and the Parser to
 * compiled code, whose eval() gives the result. Output from mprintf() goes to the calling thread's
 * current stream, which starts as the listener's. Global names are folded to lower case before
 * they are stored or looked up.
 */
#include "platform/max/script_listener.h"

#include "platform/max/script_errors.h"
#include "platform/max/script_parser.h"
#include "platform/max/script_primitive.h"
#include "platform/max/script_scene.h"
#include "platform/windows/thread.h"

#include <cstdarg>
#include <fstream>
#include <map>
#include <sstream>

ValueMetaClass CharStream_class("CharStream");

namespace
{

FileCharStream listenerOutput(stdout);
Listener listener{&listenerOutput};

thread_local MAXScriptThreadLocals t_Locals;
thread_local bool t_LocalsReady = false;

// The table is a function-local static, so it is built at first use and static objects elsewhere
// can set globals during start-up in any order.
std::map<std::string, Value *> &globals()
{
	static std::map<std::string, Value *> table;
	return table;
}

std::string vformat(const char *format, va_list args)
{
	// Measuring uses up a va_list, so the first pass runs on a copy and args stays fresh for the
	// second.
	va_list copy;
	va_copy(copy, args);
	const int size = std::vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	if (size <= 0)
		return {};
	// One character more for the closing zero that vsnprintf writes: "abc" measures 3, needs 4 and
	// is cut back to 3.
	std::string text(size_t(size) + 1, '\0');
	std::vsnprintf(text.data(), text.size(), format, args);
	text.resize(size_t(size));
	return text;
}

} // namespace

Listener *the_listener = &listener;
DWORD thread_locals_index = TlsAlloc();

int CharStream::printf(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	const std::string text = vformat(format, args);
	va_end(args);
	puts(text.c_str());
	return int(text.size());
}

void FileCharStream::puts(const char *text)
{
	std::fputs(text, _File);
	std::fflush(_File);
}

void init_thread_locals()
{
	if (t_LocalsReady)
		return;
	t_LocalsReady = true;
	// The stream is copied once per thread, so a later change of edit_stream does not reach
	// threads that are already set up.
	t_Locals.current_stdout = the_listener->edit_stream;
	TlsSetValue(thread_locals_index, &t_Locals);
}

MAXScriptThreadLocals *thread_locals()
{
	init_thread_locals();
	return &t_Locals;
}

MAXScriptSavedState save_current_frames()
{
	MAXScriptThreadLocals *locals = thread_locals();
	return {locals->current_stdout, locals->current_frame, locals->eval_depth};
}

void restore_current_frames(const MAXScriptSavedState &state)
{
	MAXScriptThreadLocals *locals = thread_locals();
	locals->current_stdout = state.current_stdout;
	locals->current_frame = state.current_frame;
	locals->eval_depth = state.eval_depth;
}

void mprintf(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	const std::string text = vformat(format, args);
	va_end(args);
	thread_locals()->current_stdout->puts(text.c_str());
}

// The first match wins: an assigned global hides a scene name or class, which hides a primitive,
// which hides a structure. The result is nullptr when nothing matches.
Value *get_global(const char *name)
{
	const std::string key = lower_case(name);
	auto found = globals().find(key);
	if (found != globals().end())
		return found->second;
	if (Value *v = scene_global(key))
		return v;
	if (Primitive *p = Primitive::find(key))
		return p;
	return find_primitive_struct(key);
}

void set_global(const char *name, Value *value)
{
	globals()[lower_case(name)] = value;
}

void for_each_global(void (*f)(Value *))
{
	for (auto &[name, value] : globals())
		f(value);
	// f also gets the values in the calling thread's frames, followed along next(), with empty
	// slots left out.
	for (ValueFrame *frame = thread_locals()->current_frame; frame; frame = frame->next())
		for (int i = 0; i < frame->count(); ++i)
			if (frame->slots()[i])
				f(frame->slots()[i]);
}

Value *execute_script_text(const std::string &text, const std::string &sourceName)
{
	init_thread_locals();
	StringStream source(text.c_str(), sourceName.c_str());
	Parser parser;
	return parser.compile_all(&source)->eval();
}

Value *execute_script_file(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		throw RuntimeError("cannot read the script file " + path);
	std::ostringstream text;
	text << file.rdbuf();
	if (file.bad())
		throw RuntimeError("cannot read the script file " + path);
	// Editors on Windows often start a UTF-8 file with a byte-order mark; it is no part of the script.
	std::string script = text.str();
	if (script.compare(0, 3, "\xEF\xBB\xBF") == 0)
		script.erase(0, 3);
	return execute_script_text(script, path);
}
