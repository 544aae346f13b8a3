#pragma once
// The listener and the state of the script language: the listener's output stream, the per-thread state
// (current output, value frames), the global variables, and running a text or a file.
//
// Running script text from C++ and keeping its result:
//
//     init_thread_locals();
//     ValueLocals<4> vl;                                  // parser, stream, code, result
//     vl.slot[0] = new Parser();
//     vl.slot[1] = new StringStream(text);
//     const MAXScriptSavedState saved = save_current_frames();
//     try
//     {
//         vl.slot[2] = static_cast<Parser *>(vl.slot[0])->compile_all(static_cast<CharStream *>(vl.slot[1]));
//         vl.slot[3] = vl.slot[2]->eval();
//         height = vl.slot[3]->to_float();
//     }
//     catch (const MAXScriptException &)
//     {
//         restore_current_frames(saved);               // a syntax error, a runtime error, a failed conversion
//     }

#include "platform/max/script_stream.h"
#include "platform/windows/types.h"

#include <string>

class Interface;

/// The host interface that script functions work on.
extern Interface *MAXScript_interface;

/// The listener: where script output goes unless a thread redirects it.
class Listener
{
public:
	CharStream *edit_stream = nullptr;
};

extern Listener *the_listener;

/// The script state of one thread.
struct MAXScriptThreadLocals
{
	/// Where print and mprintf write; the listener's stream unless redirected.
	CharStream *current_stdout = nullptr;
	/// The innermost value frame.
	ValueFrame *current_frame = nullptr;
	/// Depth of running evaluations; collection waits until it is 0.
	int eval_depth = 0;
};

/// Makes the calling thread's state if it has none yet.
void init_thread_locals();
MAXScriptThreadLocals *thread_locals();
/// The thread-local slot that holds each thread's MAXScriptThreadLocals, for TlsGetValue, once
/// init_thread_locals ran on that thread.
extern DWORD thread_locals_index;

/// What compiling and evaluating change in the thread state, saved so that a failed evaluation can be undone.
struct MAXScriptSavedState
{
	CharStream *current_stdout = nullptr;
	ValueFrame *current_frame = nullptr;
	int eval_depth = 0;
};
MAXScriptSavedState save_current_frames();
void restore_current_frames(const MAXScriptSavedState &state);

/// Prints to the current output stream of the calling thread, like printf.
void mprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Global variables of the language. Names ignore case.
Value *get_global(const char *name);
void set_global(const char *name, Value *value);
/// Calls f for every global, so that the collector can mark them.
void for_each_global(void (*f)(Value *));

/// Compiles and runs a whole text; the result is the value of its last expression.
/// Errors propagate as MAXScriptException with the source name and the line.
Value *execute_script_text(const std::string &text, const std::string &sourceName);
/// The same for a file; a file that cannot be read raises a RuntimeError.
Value *execute_script_file(const std::string &path);
