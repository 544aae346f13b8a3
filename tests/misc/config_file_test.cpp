/*
 * Checks the configuration parser, the typed variables it produces and the file loader built on
 * both. Most syntax tests send a short text through valueOfA, which parses it into a fresh list
 * and renders the variable a, so one string in a table covers type, elements and error line. Other
 * tests parse several texts into one list, since the parser adds to the list it is given. The
 * loader tests write real files into a scratch directory and compare exception texts and logged
 * lines word for word.
 */
#include "kiv/misc/config_file.h"
#include "kiv/misc/config_file_parser.h"
#include "tests/misc/recording_displayer.h"
#include "tests/misc/scratch_dir.h"

#include "kiv/misc/debug.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KVMISC;
using KVTEST::scratchDir;

namespace
{

/// The variable's value as "type:elements", elements separated by commas, "[...]" for an array.
std::string shown(const CConfigVar &var)
{
	std::string text = var.Type == CConfigVar::IntVar      ? "i:"
	                   : var.Type == CConfigVar::RealVar   ? "r:"
	                   : var.Type == CConfigVar::StringVar ? "s:"
	                                                       : "none:";
	text += var.isArray ? "[" : "";
	// Only elements of the variable's own type are counted and shown: {"p", 6} appears as i:[6],
	// without a trace of the string.
	for (sint32 i = 0; i < var.size(); ++i)
	{
		text += i ? "," : "";
		if (var.Type == CConfigVar::IntVar)
			text += std::to_string(var.asInt(i));
		else if (var.Type == CConfigVar::RealVar)
		{
			char buffer[64];
			std::snprintf(buffer, sizeof(buffer), "%g", var.asDouble(i));
			text += buffer;
		}
		else
			text += var.asString(i);
	}
	return text + (var.isArray ? "]" : "");
}

/// Parses text and shows the variable a, or "error N" for a failure on line N.
std::string valueOfA(const std::string &text)
{
	std::vector<CConfigVar> vars;
	const CConfigParseResult result = parseConfigText(text, vars, true);
	// A failure hides whatever a already held, so a row that expects an error says nothing about
	// the variables read before it.
	if (!result.Succeeded)
		return "error " + std::to_string(result.Line);
	for (const CConfigVar &var : vars)
		if (var.Name == "a")
			return shown(var);
	return "missing";
}

// Returns the path so that a call can stand directly inside load(). The stream is a temporary,
// closed at the end of its statement, so the text is in the file before the path is handed back.
std::string write(const std::string &path, const std::string &text)
{
	std::ofstream(path, std::ios::binary) << text;
	return path;
}

} // namespace

// The left operand decides the type of a result and the right one is converted to it: 1.5 * 2 is
// the real 3, but 2 * 1.5 becomes 2 * 1 = 2. With a string on the left, + joins and the other
// operators leave it as it is. Integers wrap at 32 bits, so 65536 * 65536, which is 2^32, gives 0.
TEST(ConfigFileSyntax, ExpressionsAndTheirTypes)
{
	// Block comments do not nest, so the first end closes them, and a stray end is skipped. In the
	// last row but one, the byte 0xFF ends a line comment just as a newline would, which lets a =
	// 3 take effect.
	const struct
	{
		const char *text, *value;
	} cases[] = {
	    {"a = 1 + 2 * 3;", "i:7"},
	    {"a = (1 + 2) * 3;", "i:9"},
	    {"a = 10 - 3 - 2;", "i:5"},
	    {"a = 7 / 2;", "i:3"},
	    {"a = -7 / 2;", "i:-3"},
	    {"a = 1.5 * 2;", "r:3"},
	    {"a = 2 * 1.5;", "i:2"},
	    {"a = 2 + 1.9;", "i:3"},
	    {"a = 1 + \"2\";", "i:3"},
	    {"a = 5 - \"2\";", "i:5"},
	    {"a = 0.5 + \"0.25\";", "r:0.75"},
	    {"a = \"x\" + 1;", "s:x1"},
	    {"a = \"s\" + 0.5;", "s:s0.500000"},
	    {"a = \"x\" - 1;", "s:x"},
	    {"a = -\"x\";", "s:x"},
	    {"a = - - + 3;", "i:3"},
	    {"a = 0x1F + 0;", "i:31"},
	    {"a = 0xff;", "i:255"},
	    {"a = 0xFFFFFFFF;", "i:-1"},
	    {"a = .5;", "r:0.5"},
	    {"a = 2.;", "r:2"},
	    {"a = 1.5e2;", "r:150"},
	    {"a = 1.5E-1;", "r:0.15"},
	    {"a = foo;", "s:foo"},
	    {"a = \"two\nlines\";", "s:two\nlines"},
	    {"a = 2147483647 + 1;", "i:-2147483648"},
	    {"a = 65536 * 65536;", "i:0"},
	    {"a = 1; a = 2;", "i:2"},
	    {"b = 4; a = b * b;", "i:16"},
	    {"a = 1 /* a = 2; */;", "i:1"},
	    {"a = 1; // a = 2;", "i:1"},
	    {"/* /* */ a = 3;", "i:3"},
	    {"a = 1;*/", "i:1"},
	    // Inside a block comment a line comment still eats its line, and a string still hides a comment end.
	    {"/* // */ a = 1;\n*/ a = 2;", "i:2"},
	    {"/* \" */ \" */ a = 4;", "i:4"},
	    {"a = 1; // a = 2;\xff a = 3;", "i:3"},
	    {"", "missing"},
	};
	for (const auto &[text, value] : cases)
		EXPECT_EQ(valueOfA(text), value) << text;
}

TEST(ConfigFileSyntax, Arrays)
{
	// An array takes the type of its last element, so {"p", 2 * 3} is an integer array. Appending
	// puts the new elements in front of the old ones, and the new value decides whether the result
	// counts as an array: a += 3 on {1, 2} holds 3,1,2 but is no longer one. Reading a variable
	// inside an expression yields its first element alone, while an array written out in
	// parentheses keeps them all and passes through arithmetic unchanged.
	const struct
	{
		const char *text, *value;
	} cases[] = {
	    {"a = {1, 2, 3,};", "i:[1,2,3]"},
	    {"x = {1, 2, 3}; a = x;", "i:1"},
	    {"a = {};", "none:[]"},
	    {"a = {\"p\", 2 * 3};", "i:[6]"},
	    {"a = {1, 2}; a += {3};", "i:[3,1,2]"},
	    {"a = {1, 2}; a += 3;", "i:3,1,2"},
	    {"a = 1; a += 2.5;", "r:2.5"},
	    {"a = \"x\"; a += {\"y\", \"z\"};", "s:[y,z,x]"},
	    {"a += 4;", "i:4"},
	    // An array in parentheses is the array written, alone, inside another array or as an operand.
	    {"a = ({1, 2});", "i:[1,2]"},
	    {"a = (({}));", "none:[]"},
	    {"a = {1, ({2, 3}), 4};", "i:[1,2,3,4]"},
	    {"a = {\"p\", ({2.5})};", "r:[2.5]"},
	    {"a = -({1, 2}) * 3;", "i:[1,2]"},
	    {"a = 3 + ({1, 2});", "i:[1,2]"},
	    {"a = {5, 3 + ({1, 2})};", "i:[5,1,2]"},
	    {"a = {1, 2}; a += ({3});", "i:[3,1,2]"},
	};
	for (const auto &[text, value] : cases)
		EXPECT_EQ(valueOfA(text), value) << text;
}

TEST(ConfigFileSyntax, AnAppendTakesOnlyTheOldElementsOfTheCommonType)
{
	// In the third row both sides are string arrays: the old 3 is dropped, the old "x" moves
	// behind "y", and the new 2 stays in the integer list. The lists are therefore compared
	// directly, as shown() would reveal only one of them.
	const struct
	{
		const char *text;
		std::vector<sint32> ints;
		std::vector<double> reals;
		std::vector<std::string> strings;
	} cases[] = {
	    {"a = {1, \"x\"}; a += {\"y\"};", {}, {}, {"y", "x"}},
	    {"a = {1.5, 2, \"x\"}; a += \"y\";", {}, {}, {"y", "x"}},
	    // The new value's own elements of another type stay.
	    {"a = {3, \"x\"}; a += {2, \"y\"};", {2}, {}, {"y", "x"}},
	    {"a = {\"x\", 1}; a += 2;", {2, 1}, {}, {}},
	};
	for (const auto &[text, ints, reals, strings] : cases)
	{
		std::vector<CConfigVar> vars;
		ASSERT_TRUE(parseConfigText(text, vars, true).Succeeded) << text;
		ASSERT_EQ(vars.size(), 1u) << text;
		EXPECT_EQ(vars[0].IntValues, ints) << text;
		EXPECT_EQ(vars[0].RealValues, reals) << text;
		EXPECT_EQ(vars[0].StrValues, strings) << text;
	}
}

TEST(ConfigFileSyntax, ErrorsStopAtTheirLine)
{
	const struct
	{
		const char *text, *value;
	} cases[] = {
	    {"x = 1e5;", "error 1"},
	    {"a = 1;\n// comment\nb = ;", "error 3"},
	    {"a = 1;\n/* one\ntwo */ b c", "error 3"},
	    {"a = 1", "error 1"},
	    {"a = 1;\n\nb = 2\n", "error 4"},
	    {"a = (1;", "error 1"},
	    {"a = {1 2};", "error 1"},
	    {"a = ({1};", "error 1"},
	    {"a = ({1}) 2;", "error 1"},
	    {"a = 1 / 0;", "error 1"},
	    {"a = 1 / 0.5;", "error 1"},
	    {"a = -2147483647 - 1; b = a / -1;", "error 1"},
	    {"e = {}; a = e;", "error 1"},
	    {"a = \"unterminated;", "s:unterminated"},
	    {"5 = 1;", "error 1"},
	    {"a = 0XaB;", "error 1"},
	};
	for (const auto &[text, value] : cases)
		EXPECT_EQ(valueOfA(text), value) << text;

	// A failed parse keeps what came before it.
	std::vector<CConfigVar> vars;
	EXPECT_FALSE(parseConfigText("a = 1; b = 2 +;", vars, true).Succeeded);
	ASSERT_EQ(vars.size(), 1u);
	EXPECT_EQ(vars[0].Name, "a");
}

TEST(ConfigFileSyntax, TextsOverTheLimitFailAndTheLimitItselfPasses)
{
	const std::string longest(1023, 'x');
	EXPECT_EQ(valueOfA("a = \"" + longest + "\";"), "s:" + longest);
	EXPECT_EQ(valueOfA("a = \"" + longest + "x\";"), "error 1");
	EXPECT_EQ(valueOfA(longest + "x = 1;"), "error 1");
	// The limit holds for a joined text as well: 1023 characters plus "1" are one too many, while
	// 1022 plus "1" just fit.
	EXPECT_EQ(valueOfA("a = \"" + longest + "\" + 1;"), "error 1");
	EXPECT_EQ(valueOfA("a = \"" + std::string(1022, 'x') + "\" + 1;"), "s:" + std::string(1022, 'x') + "1");
}

TEST(ConfigFileSyntax, DeepNestingFailsInsteadOfOverflowing)
{
	const std::string deep = "a = " + std::string(900, '(') + "1" + std::string(900, ')') + ";";
	EXPECT_EQ(valueOfA(deep), "i:1");
	const std::string deeper = "a = " + std::string(1001, '(') + "1" + std::string(1001, ')') + ";";
	EXPECT_EQ(valueOfA(deeper), "error 1");
	// Signs recurse like parentheses, so a long run of them has to be bounded too.
	EXPECT_EQ(valueOfA("a = " + std::string(100000, '-') + "1;"), "error 1");
}

TEST(ConfigFileSyntax, WithoutOverwriteOnlyNewNamesAndAppendsTakeEffect)
{
	std::vector<CConfigVar> vars;
	ASSERT_TRUE(parseConfigText("a = 1; b = {1};", vars, true).Succeeded);
	ASSERT_TRUE(parseConfigText("a = 5; c = 2; b += 0;", vars, false).Succeeded);
	ASSERT_EQ(vars.size(), 3u);
	EXPECT_EQ(shown(vars[0]), "i:1");
	EXPECT_EQ(shown(vars[1]), "i:0,1");
	EXPECT_EQ(shown(vars[2]), "i:2");
}

TEST(ConfigFileSyntax, AChangeCallsTheCallback)
{
	// Each call sees the new value, and the file still holding the old one.
	static std::vector<std::string> calls;
	// The callback captures nothing, so the lists it reads and fills must be static. They are
	// cleared first because they would otherwise carry over when the test is repeated in one
	// process.
	static std::vector<CConfigVar> vars;
	calls.clear();
	vars.clear();
	ASSERT_TRUE(parseConfigText("a = 1;", vars, true).Succeeded);
	vars[0].changeCallback = [](CConfigVar &var) { calls.push_back(shown(var) + " over " + shown(vars[0])); };
	// Three statements give two calls, as assigning the 1 it already holds is no change. The
	// second call also shows that the callback survives the replacement of the value.
	ASSERT_TRUE(parseConfigText("a = 1; a = 2; a += 3;", vars, true).Succeeded);
	EXPECT_EQ(calls, (std::vector<std::string>{"i:2 over i:1", "i:3,2 over i:2"}));
}

TEST(ConfigVar, TypedAccess)
{
	std::vector<CConfigVar> vars;
	ASSERT_TRUE(parseConfigText("s = \"12abc\"; r = 2.9; n = -2.9; i = 7; t = \" -3.5x\";", vars, true).Succeeded);
	// Text is read as far as it makes a number, after leading spaces: "12abc" gives 12 and "
	// -3.5x" gives -3.5. Reals lose their fraction towards zero, so -2.9 becomes -2, not -3.
	EXPECT_EQ(vars[0].asInt(), 12);
	EXPECT_EQ(vars[1].asInt(), 2);
	EXPECT_EQ(vars[2].asInt(), -2);
	EXPECT_DOUBLE_EQ(vars[3].asDouble(), 7.0);
	EXPECT_FLOAT_EQ(vars[1].asFloat(), 2.9f);
	EXPECT_EQ(vars[4].asInt(), -3);
	EXPECT_DOUBLE_EQ(vars[4].asDouble(), -3.5);

	// Caught by hand instead of with EXPECT_THROW because the message matters too; ADD_FAILURE is
	// reached only when the call returns.
	try
	{
		(void)vars[3].asString();
		ADD_FAILURE() << "no exception";
	}
	catch (const EBadType &e)
	{
		EXPECT_STREQ(e.what(), "Bad variable type, variable \"i\" is a Integer and not a String");
	}
	for (sint32 index : {1, -1})
	{
		try
		{
			(void)vars[3].asInt(index);
			ADD_FAILURE() << "no exception for " << index;
		}
		catch (const EBadSize &e)
		{
			EXPECT_EQ(std::string(e.what()),
			          "Trying to access to the index " + std::to_string(index) + " but the variable \"i\" size is 1");
		}
	}

	// An empty array has no type: read as an integer or a real, it has no element to give.
	ASSERT_TRUE(parseConfigText("e = {};", vars, true).Succeeded);
	// Points into vars, so parsing more into that list while the reference is in use could leave
	// it dangling.
	const CConfigVar &empty = vars.back();
	EXPECT_EQ(empty.size(), 0);
	// The unary plus turns each lambda into a plain function pointer, which gives both entries the
	// one type the list needs.
	for (const auto &read :
	     {+[](const CConfigVar &v) { (void)v.asInt(0); }, +[](const CConfigVar &v) { (void)v.asDouble(0); }})
	{
		try
		{
			read(empty);
			ADD_FAILURE() << "no exception";
		}
		catch (const EBadSize &e)
		{
			EXPECT_STREQ(e.what(), "Trying to access to the index 0 but the variable \"e\" size is 0");
		}
	}
}

TEST(ConfigVar, EqualityComparesTheElementsOfTheType)
{
	std::vector<CConfigVar> vars;
	ASSERT_TRUE(
	    parseConfigText("a = {1, 2}; b = {1, 2}; c = {2, 1}; d = {1.0, 2.0}; e = {}; f = {};", vars, true).Succeeded);
	EXPECT_TRUE(vars[0] == vars[1]);
	EXPECT_FALSE(vars[0] == vars[2]);
	EXPECT_FALSE(vars[0] == vars[3]);
	// Without a type there are no elements to compare, so two empty arrays are not equal.
	EXPECT_FALSE(vars[4] == vars[5]);
}

TEST(ConfigFile, LoadsAFileWithItsRootFile)
{
	const std::string dir = scratchDir();
	write(dir + "root.cfg", "shared = 1;\nown = \"root\";\nlist = {9};\n");
	write(dir + "main.cfg", "RootConfigFilename = \"root.cfg\";\nown = \"main\";\nlist = {1, 2};\n"
	                        "size = 3 * 4; ratio = size / 8.0;\n");
	CConfigFile file;
	file.load(dir + "main.cfg");
	EXPECT_EQ(file.getVar("own").asString(), "main");
	EXPECT_EQ(file.getVar("size").asInt(), 12);
	// size is an integer, so 8.0 is converted to 8 and 12 / 8 gives 1.
	EXPECT_EQ(file.getVar("ratio").asInt(), 1);
	// The root's list neither replaces nor extends the file's own: two elements, not three.
	EXPECT_EQ(file.getVar("list").size(), 2);
	EXPECT_EQ(file.getVar("shared").asInt(), 1);
	// The root's new variable comes after the file's own.
	EXPECT_EQ(file.getVars().back().Name, "shared");
	EXPECT_EQ(file.getVarPtr("missing"), nullptr);
	try
	{
		(void)file.getVar("missing");
		ADD_FAILURE() << "no exception";
	}
	catch (const EUnknownVar &e)
	{
		EXPECT_EQ(std::string(e.what()), "variable \"missing\" not found in file \"" + dir + "main.cfg\"");
	}
}

TEST(ConfigFile, AMissingRootFileOnlyLogs)
{
	const std::string dir = scratchDir();
	CConfigFile file;
	file.load(write(dir + "main.cfg", "RootConfigFilename = \"absent.cfg\"; x = 2;"));
	EXPECT_EQ(file.getVar("x").asInt(), 2);
}

TEST(ConfigFile, ReportsMissingAndBrokenFiles)
{
	const std::string dir = scratchDir();
	CConfigFile file;
	try
	{
		file.load(dir + "absent.cfg");
		ADD_FAILURE() << "no exception";
	}
	catch (const EFileNotFound &e)
	{
		EXPECT_EQ(std::string(e.what()), "File \"" + dir + "absent.cfg\" not found");
	}

	try
	{
		file.load(write(dir + "bad.cfg", "a = 1;\r\nb = 2;\r\n\r\nc = = 3;\r\n"));
		ADD_FAILURE() << "no exception";
	}
	catch (const EParseError &e)
	{
		EXPECT_EQ(std::string(e.what()), "Parse error on the \"" + dir + "bad.cfg\" file, line 4");
		// Variables read before the error stay usable after the exception.
		EXPECT_EQ(file.getVar("b").asInt(), 2);
	}

	write(dir + "badroot.cfg", "\nz = ;");
	try
	{
		file.load(write(dir + "main.cfg", "RootConfigFilename = \"badroot.cfg\";"));
		ADD_FAILURE() << "no exception";
	}
	catch (const EParseError &e)
	{
		EXPECT_EQ(std::string(e.what()), "Parse error on the \"" + dir + "/badroot.cfg\" file, line 2");
	}

	// An empty name changes nothing.
	CConfigFile empty;
	empty.load("");
	EXPECT_TRUE(empty.getFilename().empty());
	EXPECT_STREQ(EConfigFile().what(), "Unknown Config File Exception");

	// A message is cut to 2047 characters.
	const std::string name(3000, 'v');
	// The cut applies to the whole message: the ten characters up to the opening quote leave room
	// for 2037 of the name's 3000.
	EXPECT_EQ(std::string(EUnknownVar("f.cfg", name).what()),
	          ("variable \"" + name + "\" not found in file \"f.cfg\"").substr(0, 2047));
}

TEST(ConfigFile, LogsWhatItLoadsAndEachExceptionItBuilds)
{
	// Warnings and infos of one channel each, in the order written, with the source file that wrote them.
	createDebugLoggers();
	// Static because the channels keep pointers to these displayers after the test returns.
	static KVTEST::CRecordingDisplayer warnings, infos;
	// The initializer of a static runs once, so repeating the test does not attach the displayers
	// again and double every line.
	static const bool attached = (WarningLog->addDisplayer(&warnings, true), InfoLog->addDisplayer(&infos, true), true);
	ASSERT_TRUE(attached);
	// The recorded lines are not cleared between steps; the caller notes the size beforehand and
	// gets only what came later.
	const auto linesSince = [](KVTEST::CRecordingDisplayer &shown, std::size_t from)
	{
		std::vector<std::string> lines;
		for (std::size_t i = from; i < shown.Lines.size(); ++i)
		{
			const std::string file = shown.Lines[i].Header.FileName ? shown.Lines[i].Header.FileName : "";
			// Cutting the path after its last "misc/", five characters long, keeps the expected
			// texts independent of where the sources lie.
			lines.push_back(file.substr(file.rfind("misc/") + 5) + ": " + shown.Lines[i].Text);
		}
		return lines;
	};
	const std::string dir = scratchDir();
	char cwd[4096];
	// The warning about a file that is not found names the current directory, so the expected text
	// needs it.
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);

	// Only w is renewed before the later steps. Keeping i means the check of the infos also proves
	// that the first two loads wrote none.
	std::size_t w = warnings.Lines.size(), i = infos.Lines.size();
	CConfigFile().load("");
	EXPECT_THROW(CConfigFile().load(dir + "absent.cfg"), EFileNotFound);
	EXPECT_EQ(linesSince(warnings, w),
	          (std::vector<std::string>{"config_file.cpp: Can't load a empty file name configfile\n",
	                                    "config_file.cpp: ConfigFile '" + dir + "absent.cfg' not found in the path '" +
	                                        cwd + "'\n"}));

	w = warnings.Lines.size();
	CConfigFile().load(write(dir + "main.cfg", "RootConfigFilename = \"absent.cfg\";"));
	EXPECT_EQ(linesSince(infos, i), (std::vector<std::string>{"config_file.cpp: RootConfigFilename variable found in "
	                                                          "the '" +
	                                                          dir + "main.cfg' config file, parse it (absent.cfg)\n"}));
	EXPECT_EQ(linesSince(warnings, w),
	          (std::vector<std::string>{"config_file.cpp: RootConfigFilename '" + dir + "main.cfg' not found\n"}));

	// The four exceptions that name a variable or a line log from the configuration header; the others log nothing.
	w = warnings.Lines.size();
	(void)EBadType("x", CConfigVar::IntVar, CConfigVar::StringVar);
	(void)EBadSize("x", 1, 1);
	(void)EUnknownVar("f.cfg", "x");
	(void)EParseError("f.cfg", 3);
	(void)EFileNotFound("f.cfg");
	(void)EConfigFile();
	// Nothing is thrown above: building the objects is enough to log, so a program that only
	// constructs one of these four still leaves a warning.
	const std::string from = "config_file.h: Exception will be launched: ";
	EXPECT_EQ(linesSince(warnings, w), (std::vector<std::string>{
	                                       from + "Bad variable type, variable \"x\" is a Integer and not a String\n",
	                                       from + "Trying to access to the index 1 but the variable \"x\" size is 1\n",
	                                       from + "variable \"x\" not found in file \"f.cfg\"\n",
	                                       from + "Parse error on the \"f.cfg\" file, line 3\n",
	                                   }));
}
