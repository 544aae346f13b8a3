/*
 * Runs script source through the interpreter and compares the printed form of the result, or the
 * full text of the thrown exception, with literals. Two helpers pass the text on under the name
 * test.ms, which is why that name opens the expected error messages. Two primitives defined here
 * give the scripts functions to call with positional and keyword arguments. Globals set by one
 * script stay visible to later ones, so some tests read values that an earlier call left behind.
 */
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_primitive.h"
#include "platform/windows/thread.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// Captures what scripts print while it lives.
class CapturedOutput
{
public:
	// The old stream is saved before the body installs this one. Nested captures must end in
	// reverse order, or a dead stream would stay installed.
	CapturedOutput() : _Saved(thread_locals()->current_stdout) { thread_locals()->current_stdout = &_Stream; }
	~CapturedOutput() { thread_locals()->current_stdout = _Saved; }
	const std::string &text() const { return _Stream.text(); }

private:
	StringStream _Stream;
	// Not owned, only put back.
	CharStream *_Saved;
};

// The printed form is close to source text: a string keeps its quotes and escapes, so the value ab
// compares as "\"ab\"". A script exception passes through to the caller.
std::string run(const std::string &text)
{
	return execute_script_text(text, "test.ms")->printed();
}

// A script that runs through gives "no error", so an error that fails to appear shows up as a text
// mismatch.
std::string errorOf(const std::string &text)
{
	try
	{
		execute_script_text(text, "test.ms");
	}
	catch (const MAXScriptException &e)
	{
		return e.full_message();
	}
	return "no error";
}

// Scripts find the function by the quoted name; the identifier only ties the macro to the _cf
// function below.
def_visible_primitive(ScriptTestNodeName, "ScriptTestTake");
Value *ScriptTestNodeName_cf(Value **arg_list, int count)
{
	// The first argument is the name the error reports, here take_two. The count is checked before
	// arg_list[1] is read.
	check_arg_count(take_two, 2, count);
	type_check(arg_list[0], Integer, "ScriptTestTake [int] [string]");
	type_check(arg_list[1], String, "ScriptTestTake [int] [string]");
	return new String(std::to_string(arg_list[0]->to_int()) + arg_list[1]->to_string());
}

def_visible_primitive(ScriptTestInner, "scripttest.inner");
Value *ScriptTestInner_cf(Value **arg_list, int count)
{
	// The keyword's value comes back untouched, so key:-2 shows that a signed number parses as one
	// value.
	if (Value *key = key_arg(arg_list, count, "key"))
		return key;
	return Integer::intern(count == 1 ? arg_list[0]->to_int() * 10 : -1);
}

} // namespace

TEST(ScriptLanguage, EvaluatesExpressions)
{
	// Some rows pin less obvious rules. Integer division drops the fraction towards zero (-7 / 2
	// is -3), and 0xFFFFFFFF wraps to -1. Writing a[4] into two elements fills the gap with
	// undefined. "5 -1" subtracts, while "ScriptTestTake -1" passes -1 as an argument. Rows share
	// globals, so each one assigns a variable before reading it.
	const struct
	{
		const char *text;
		const char *printed;
	} cases[] = {
	    {"1 + 2 * 3", "7"},
	    {"(1 + 2) * 3", "9"},
	    {"7 / 2", "3"},
	    {"-7 / 2", "-3"},
	    {"7 / 2.0", "3.5"},
	    {"2.5 * 2", "5.0"},
	    {"10 - 2 - 3", "5"},
	    {"0x1F + 0x10", "47"},
	    {"0xFFFFFFFF", "-1"},
	    {"0x54D23625", "1423062565"},
	    {"\"ab\" + \"cd\"", "\"abcd\""},
	    {"\"say \\\"hi\\\"\\n\"", "\"say \\\"hi\\\"\\n\""},
	    {"\"a\\tb\".count", "3"},
	    {"a = #(1, \"two\", #three)\na[2]", "\"two\""},
	    {"a = #(1, 2)\na[4] = 9\na", "#(1, 2, undefined, 9)"},
	    {"#(1, 2)[5]", "undefined"},
	    {"#().count", "0"},
	    {"x = 5\nx += 2\nx *= 3\nx", "21"},
	    {"X = 1; x", "1"},
	    {"if 2 > 1 then \"yes\" else \"no\"", "\"yes\""},
	    {"if 1 >= 2 then \"yes\"\nelse \"no\"", "\"no\""},
	    {"if false then 1", "undefined"},
	    {"if 1 == 1.0 do 4", "4"},
	    {"s = 0\nfor i in #(1, 2, 3) do s += i\ns", "6"},
	    {"s = \"\"\nfor w in #(\"a\", \"b\") do\n(\n\ts = s + w\n)\ns", "\"ab\""},
	    {"not true or 1 != 2 and \"a\" < \"b\"", "true"},
	    {"-- a comment\n1 /* spread\nover lines */ + 1 -- more", "2"},
	    {"1 + \\\n2", "3"},
	    {"12 as string", "\"12\""},
	    {"\"12\" as integer", "12"},
	    {"\"1.5\" as float", "1.5"},
	    {"\"x1\" as integer", "undefined"},
	    {"3.9 as integer", "3"},
	    {"[1, 2, 3].y", "2.0"},
	    {"[1, 2, 3] + [1, 1, 1] * 2", "[3.0,4.0,5.0]"},
	    {"(local a = 4; a * a)", "16"},
	    {"#abc == #ABC", "true"},
	    {"undefined == undefined", "true"},
	    {"ok", "OK"},
	    {"ScriptTestTake 4 \"x\"", "\"4x\""},
	    {"scripttest.inner 3", "30"},
	    {"ScriptTestTake -1 \"y\"", "\"-1y\""},
	    {"5 -1", "4"},
	    {"scripttest.inner key:-2", "-2"},
	    {"scripttest.inner Key: 2.5", "2.5"},
	};
	for (const auto &[text, printed] : cases)
	{
		// Caught inside the loop, so a row that throws is reported with its source and the
		// remaining rows still run.
		try
		{
			EXPECT_EQ(run(text), printed) << text;
		}
		catch (const MAXScriptException &e)
		{
			ADD_FAILURE() << text << ": " << e.full_message();
		}
	}
}

TEST(ScriptLanguage, RunsFilesWithOrWithoutAByteOrderMark)
{
	// Binary mode keeps the bytes and the \r\n line ends as written. The unnamed stream closes at
	// the end of the statement, so the file is complete before it is run.
	std::ofstream("marked.ms", std::ios::binary) << "\xEF\xBB\xBF"
	                                             << "x = 2\r\nx * 21\r\n";
	EXPECT_EQ(execute_script_file("marked.ms")->printed(), "42");
	try
	{
		execute_script_file("missing.ms");
		ADD_FAILURE() << "a missing file ran";
	}
	catch (const MAXScriptException &e)
	{
		// message() carries no file and line prefix, unlike the full_message() that errorOf
		// returns.
		EXPECT_EQ(e.message(), "cannot read the script file missing.ms");
	}
}

TEST(ScriptLanguage, LoopVariableIsLocalToTheLoop)
{
	EXPECT_EQ(run("i = \"outer\"\nfor i in #(1, 2) do ()\ni"), "\"outer\"");
}

TEST(ScriptLanguage, PrintAndMprintfWriteToTheThreadsOutput)
{
	CapturedOutput out;
	run("print \"text\"\nprint 0x10\nprint #(1.5, #a)\nprint undefined");
	mprintf("%s %d\n", "done", 3);
	// Reads the thread's block straight from its TLS slot, to show that it is the one the capture
	// changed. puts adds no newline, so the expected text ends in a bare "end".
	static_cast<MAXScriptThreadLocals *>(TlsGetValue(thread_locals_index))->current_stdout->puts("end");
	EXPECT_EQ(out.text(), "\"text\"\n16\n#(1.5, #a)\nundefined\ndone 3\nend");
}

TEST(ScriptLanguage, SyntaxErrorsNameTheFileAndTheLine)
{
	// In "if x 1" the parser takes "x 1" as a call, so it misses "then" only at the end of the
	// file. Letters stuck to a number spoil the whole token: 12ab is one bad number, not 12
	// followed by ab.
	const struct
	{
		const char *text;
		const char *message;
	} cases[] = {
	    {"x = (1 + 2", "test.ms:1: syntax error: expected \")\", got end of file"},
	    {"a = 1\nb = = 2", "test.ms:2: syntax error: expected an expression, got \"=\""},
	    {"\n\ns = \"never closed", "test.ms:3: string not closed"},
	    {"x = 0x", "test.ms:1: hexadecimal number without digits"},
	    {"1\n/* open", "test.ms:2: comment not closed: \"/*\" has no \"*/\""},
	    {"if x 1", "test.ms:1: syntax error: expected \"then\", got end of file"},
	    {"for 3 in x do y", "test.ms:1: syntax error: expected a variable name after \"for\", got 3"},
	    {"1 + 2 = 3", "test.ms:1: syntax error: cannot assign to this expression"},
	    {"x = 1 )", "test.ms:1: syntax error: expected end of line, got \")\""},
	    {"a ? b", "test.ms:1: unexpected character \"?\""},
	    {"x = 12ab + 1", "test.ms:1: bad number: 12ab"},
	    {"x = 2.5e3cm", "test.ms:1: bad number: 2.5e3cm"},
	    {"x = 0x1Fg", "test.ms:1: bad number: 0x1Fg"},
	};
	for (const auto &[text, message] : cases)
		EXPECT_EQ(errorOf(text), message) << text;
}

TEST(ScriptLanguage, DeepNestingIsASyntaxErrorNotACrash)
{
	const std::string nested = std::string(100000, '(') + "1" + std::string(100000, ')');
	EXPECT_EQ(errorOf(nested), "test.ms:1: syntax error: expressions nested more than 200 deep");
	std::string negations;
	// The space matters: two minus signs side by side would start a comment.
	for (int i = 0; i < 100000; ++i)
		negations += "- ";
	EXPECT_EQ(errorOf(negations + "1"), "test.ms:1: syntax error: expressions nested more than 200 deep");
	EXPECT_EQ(run(std::string(50, '(') + "1" + std::string(50, ')')), "1");

	// Arrays that hold themselves print, compare and collect.
	EXPECT_EQ(run("a = #(1)\nappend a a\nb = #(1)\nappend b b\na"), "#(1, #(...))");
	// Both arrays have the same shape, 1 followed by themselves, yet they count as different.
	EXPECT_EQ(run("a == b"), "false");
	EXPECT_EQ(run("a == a"), "true");

	// So do arrays nested far deeper than any stack.
	Value *deep = new Array();
	// Each pass wraps the last array in a new one, a million levels in all, so walking it by
	// recursion would exhaust the stack.
	for (int i = 0; i < 1000000; ++i)
		deep = (new Array())->append(deep);
	// The global makes the chain reachable before the collection that follows.
	set_global("deep", deep);
	collect_garbage();
	EXPECT_EQ(run("deep[1][1][1].count"), "1");
	// Only the first six levels of "#(" are compared.
	EXPECT_EQ(run("deep").substr(0, 12), "#(#(#(#(#(#(");
	set_global("deep", undefined);
	collect_garbage();
}

TEST(ScriptLanguage, RuntimeErrorsNameTheLineOfTheFailingExpression)
{
	const struct
	{
		const char *text;
		const char *message;
	} cases[] = {
	    {"a = 1\nb = a + \"s\"", "test.ms:2: no \"+\" for 1 and \"s\""},
	    {"\n\nnoSuchFunction 1", "test.ms:3: call of an undefined function: noSuchFunction"},
	    {"x = 1 / 0", "test.ms:1: division by zero"},
	    {"#(1).size", "test.ms:1: unknown property \"size\" in #(1)"},
	    {"if 1 then 2", "test.ms:1: cannot convert 1 to BooleanClass"},
	    {"ScriptTestTake 1", "test.ms:1: wrong number of arguments in call to take_two: wanted 2, got 1"},
	    {"x = 2\nScriptTestTake x \\\n x", "test.ms:2: type error: ScriptTestTake [int] [string] needs String, got 2"},
	    {"for i in 3 do i", "test.ms:1: cannot loop over: 3"},
	};
	for (const auto &[text, message] : cases)
		EXPECT_EQ(errorOf(text), message) << text;
}

TEST(ScriptLanguage, CollectionFreesWhatNothingReaches)
{
	run("kept = #(\"a\", #(\"b\"))");
	collect_garbage();
	// Taken right after a collection, so leftovers of earlier tests do not count.
	const size_t before = heap_value_count();
	run("for i in #(1.5, 2.5, \"x\") do (i as string)");
	EXPECT_GT(heap_value_count(), before);
	collect_garbage();
	EXPECT_EQ(heap_value_count(), before);
	EXPECT_EQ(run("kept[2][1]"), "\"b\"");

	// A value frame keeps its values through a collection, and lets them go with it.
	collect_garbage();
	// Measured afresh, because the run call above made values of its own.
	const size_t withoutHeld = heap_value_count();
	{
		ValueLocals<1> locals;
		locals.slot[0] = new String("held");
		collect_garbage();
		EXPECT_EQ(locals.slot[0]->printed(), "\"held\"");
		EXPECT_EQ(heap_value_count(), withoutHeld + 1);
	}
	collect_garbage();
	EXPECT_EQ(heap_value_count(), withoutHeld);
}
