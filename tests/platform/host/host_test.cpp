/*
 * Tests plug-in loading, script sessions and the kivhost program, partly inside this process and
 * partly by running the program through a shell and reading its status and output. The in-process
 * tests share one loaded test module, and with it the class directory and the scripted user, so
 * what one test leaves there is seen by the next. For that reason they compare counts with an
 * earlier value or reset the shared object first. Files for scripts, input and scenes are written
 * to the current directory, where the child program looks for them as well.
 */
#include "platform/host/host_session.h"
#include "platform/host/plugin_loader.h"
#include "platform/max/class_desc.h"
#include "platform/max/hold.h"
#include "platform/max/interface.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/windows/module.h"
#include "platform/windows/scripted_user.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace
{

std::string binFolder()
{
	// Without the variable the paths are taken from the current directory.
	const char *bin = std::getenv("KIV_BIN_DIR");
	return bin ? bin : ".";
}

std::string testPluginFolder()
{
	return binFolder() + "/../testplugins";
}

// The test module is loaded once for the whole program, as the host would.
PluginLoader &loadedTestModule()
{
	static PluginLoader loader;
	// The initialiser of a static runs once, so load errors are reported as failures of whichever
	// test calls this first; later calls only return the loader.
	static bool loaded = []
	{
		std::vector<std::string> errors;
		loader.loadFolder(testPluginFolder(), errors);
		for (const std::string &e : errors)
			ADD_FAILURE() << e;
		return true;
	}();
	(void)loaded;
	return loader;
}

std::string runScript(const std::string &text)
{
	// This is the printed form of the script's result, not what the script prints: a string comes
	// back with its quotes, which is why expected texts hold escaped ones.
	return execute_script_text(text, "host_test.ms")->printed();
}

void writeFile(const std::string &path, const std::string &text)
{
	// The temporary stream is closed at the end of the statement, so the file is complete before a
	// script or a child program opens it.
	std::ofstream(path, std::ios::binary) << text;
}

struct ProgramRun
{
	// Stays -1 when the program could not be started through the pipe; a program ended by a signal
	// gives -1 as well, so neither can pass for an exit status.
	int status = -1;
	std::string output;
};

// Runs kivhost with the arguments, standard error joined to standard output, nothing on standard input.
ProgramRun runHost(const std::string &arguments)
{
	// Only the program's path is quoted here. The arguments go to the shell as they are, so a
	// caller puts its own quotes around script texts with spaces.
	const std::string command = "'" + binFolder() + "/kivhost' " + arguments + " 2>&1 </dev/null";
	ProgramRun run;
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe)
		return run;
	std::array<char, 4096> buffer;
	size_t n;
	// Reads to the end of the output before pclose, so the program is not cut off while it still
	// writes. A read may return less than the buffer, hence the append by count.
	while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
		run.output.append(buffer.data(), n);
	const int status = pclose(pipe);
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return run;
}

} // namespace

TEST(PluginLoader, LoadsAModuleThroughItsEntryPoints)
{
	const PluginLoader &loader = loadedTestModule();
	ASSERT_EQ(loader.plugins().size(), 1u);
	const LoadedPlugin &plugin = loader.plugins()[0];
	EXPECT_EQ(plugin.description, "Host test module");
	ASSERT_EQ(plugin.classes.size(), 1u);
	EXPECT_EQ(ClassDirectory::instance().FindClassByName("HostTestUtility"), plugin.classes[0]);
	EXPECT_EQ(runScript("HostTestPanelPresses()"), "0") << "the module's script functions are registered";
	// Its entry heard of the attach once, with the module's own handle.
	EXPECT_EQ(runScript("HostTestModuleEntry()"), "\"kivhosttest.dlu 1\"");
	// Being in the class directory is not enough to be made by a script: the call has to throw,
	// and the message has to name the script and its line.
	try
	{
		runScript("HostTestUtility()");
		ADD_FAILURE() << "a utility was made by a script";
	}
	catch (const MAXScriptException &e)
	{
		EXPECT_EQ(e.full_message(), "host_test.ms:1: a script cannot make objects of the class HostTestUtility");
	}
}

TEST(PluginLoader, RefusesModulesThatAreNotPlugIns)
{
	PluginLoader loader;
	std::string error;
	EXPECT_FALSE(loader.load(binFolder() + "/libkivwindows.so", error));
	EXPECT_NE(error.find("not a plug-in: LibNumberClasses or LibClassDesc is missing"), std::string::npos) << error;
	EXPECT_FALSE(loader.load(binFolder() + "/no_such_module.dlu", error));
	EXPECT_NE(error.find("cannot open the plug-in"), std::string::npos) << error;

	// A module of another host version is closed before its LibInit runs, its entry told of the attach and then
	// of the detach.
	const std::string old = testPluginFolder() + "/old/kivhostold.dlu";
	// Cleared first, so that the text found afterwards comes from this load and not from an
	// earlier one.
	unsetenv("KIV_OLD_MODULE_ENTRY");
	EXPECT_FALSE(loader.load(old, error));
	ASSERT_NE(std::getenv("KIV_OLD_MODULE_ENTRY"), nullptr);
	EXPECT_STREQ(std::getenv("KIV_OLD_MODULE_ENTRY"), "attach detach ");
	EXPECT_NE(error.find("built for host version 0x10270000, this host is 0x10680800"), std::string::npos) << error;
	HMODULE module = LoadLibraryA(old.c_str());
	ASSERT_NE(module, nullptr);
	auto initialised =
	    reinterpret_cast<bool (*)()>(reinterpret_cast<void *>(GetProcAddress(module, "OldVersionModuleInitialised")));
	ASSERT_NE(initialised, nullptr);
	EXPECT_FALSE(initialised());
	FreeLibrary(module);
	// One loader was used for all the refused modules, and none of them left an entry in its list.
	EXPECT_TRUE(loader.plugins().empty());

	// Only the last extension counts, in either case: "kivpaintpatch.DLM" is taken,
	// "notes.dlu.txt" ends in .txt, and "dlu" has no dot and so no extension.
	const struct
	{
		const char *name;
		bool plugin;
	} names[] = {{"kivexport.dlu", true}, {"kivpaintpatch.DLM", true}, {"tool.dlo", true},
	             {"libkivmax.so", false}, {"notes.dlu.txt", false},    {"dlu", false}};
	for (const auto &[name, plugin] : names)
		EXPECT_EQ(PluginLoader::isPluginFile(name), plugin) << name;
}

TEST(PluginLoader, TheModulesPanelGetsAScriptedClick)
{
	loadedTestModule();
	ClassDesc *desc = ClassDirectory::instance().FindClassByName("HostTestUtility");
	ASSERT_NE(desc, nullptr);
	// The module keeps its count for the whole program, so the test checks the growth by two and
	// not the total.
	const std::string before = runScript("HostTestPanelPresses()");
	desc->BeginEditParams(static_cast<IObjParam *>(GetCOREInterface()), nullptr, 0, nullptr);
	// The clicks are played by act(), which has to come while the panel is open, between
	// BeginEditParams and EndEditParams.
	KVWIN::CScriptedUser::instance().click(1001);
	KVWIN::CScriptedUser::instance().click(1001);
	KVWIN::CScriptedUser::instance().act();
	desc->EndEditParams(static_cast<IObjParam *>(GetCOREInterface()), nullptr, 0, nullptr);
	EXPECT_EQ(std::stoi(runScript("HostTestPanelPresses()")), std::stoi(before) + 2);
}

TEST(HostSession, ScriptedInputAnswersTheModulesDialog)
{
	loadedTestModule();
	// The scripted user is one object for the process; input left by another test would otherwise
	// be there to answer this dialog.
	KVWIN::CScriptedUser::instance().reset();
	writeFile("input.txt", "# the second button of the dialog\nclick 1002\n");
	HostSession session(stdout);
	ASSERT_TRUE(session.loadInput("input.txt"));
	EXPECT_TRUE(session.runText("HostTestDialog() == 1002", "first"));
	EXPECT_EQ(session.exitStatus(), 0);
	// Nobody is left to answer: the dialog takes its default and closes as cancelled, and the run fails.
	EXPECT_TRUE(session.runText("HostTestDialog() == 2", "second"));
	// The script itself ended on true, so runText succeeded; the unanswered dialog shows in the
	// exit status alone.
	EXPECT_EQ(session.exitStatus(), 1);
}

TEST(HostSession, FailsOnErrorsAndOnFalse)
{
	const struct
	{
		const char *text;
		bool succeeds;
	} cases[] = {
	    {"1 + 1", true}, {"false", false}, {"1 == 2", false}, {"x = (", false}, {"undefinedFunction 3", false}};
	for (const auto &[text, succeeds] : cases)
	{
		// A session of its own for each case, so that a failure in one cannot colour the status of
		// the next.
		HostSession session(stdout);
		EXPECT_EQ(session.runText(text, "case"), succeeds) << text;
		EXPECT_EQ(session.lastError().empty(), succeeds) << text;
		EXPECT_EQ(session.exitStatus(), succeeds ? 0 : 1) << text;
	}
	HostSession session(stdout);
	session.runText("false", "case");
	EXPECT_EQ(session.lastError(), "case: the script ended on false");
}

TEST(Kivhost, HelpDescribesTheCommandLine)
{
	const ProgramRun run = runHost("--help");
	EXPECT_EQ(run.status, 0);
	for (const char *word : {"SCENE", "-e", "--script", "--input", "--gui"})
		EXPECT_NE(run.output.find(word), std::string::npos) << word << " in\n" << run.output;
}

TEST(Kivhost, ASyntaxErrorNamesTheFileAndTheLineAndFails)
{
	writeFile("broken.ms", "a = 1\nb = (a +\n");
	const ProgramRun run = runHost("--script broken.ms");
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.output.find("broken.ms:3: syntax error: expected an expression, got end of file"), std::string::npos)
	    << run.output;
}

TEST(Kivhost, RunsTextsAndScriptsInTheirOrderAndStopsAtTheFirstFailure)
{
	// The texts share their globals: order starts as "1", this file prints "12" and stores it, and
	// the next text prints "123". The failing text is number 3 because only the -e texts are
	// counted, not the script file between them.
	writeFile("second.ms", "print (order + \"2\")\norder = order + \"2\"");
	const ProgramRun run =
	    runHost("-e 'order = \"1\"' --script second.ms -e 'print (order + \"3\")' -e 'false' -e 'print \"never\"'");
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.output.find("\"12\"\n\"123\"\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("-e text 3: the script ended on false"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("never"), std::string::npos) << run.output;
}

TEST(Kivhost, OpensItsOwnSceneFilesAndFailsOnOnesItCannotRead)
{
	writeFile("model.fbx", "not really");
	// A scene file of the host's own, cut in the middle.
	ASSERT_EQ(runHost("-e 'Box name:\"A\"' -e 'saveMaxFile \"whole.max\"'").status, 0);
	std::ifstream whole("whole.max", std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
	// With at least 9 bytes, the half written to cut.max below keeps 4 or more, so that case is a
	// broken file and not an empty one.
	ASSERT_GT(bytes.size(), 8u);
	// The comparison comes last because a text that ends on false fails the run: the exit status
	// thus tells whether exactly one object was loaded.
	const ProgramRun opened = runHost("whole.max -e 'for o in objects do print o.name' -e 'objects.count == 1'");
	EXPECT_EQ(opened.status, 0) << opened.output;
	EXPECT_NE(opened.output.find("\"A\"\n"), std::string::npos) << opened.output;
	writeFile("cut.max", bytes.substr(0, bytes.size() / 2));
	const struct
	{
		const char *scene;
		const char *message;
	} cases[] = {
	    {"missing.max", "kivhost: cannot read the scene missing.max"},
	    {"model.fbx", "kivhost: cannot read the scene model.fbx: the file cannot be imported"},
	    {"cut.max", "kivhost: cannot read the scene cut.max"},
	};
	for (const auto &[scene, message] : cases)
	{
		// The text after the scene must not run once the scene has failed, so its word may not
		// appear in the output.
		const ProgramRun run = runHost(std::string(scene) + " -e 'print \"after\"'");
		EXPECT_EQ(run.status, 1) << scene;
		EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
		EXPECT_EQ(run.output.find("after"), std::string::npos) << run.output;
	}
}

TEST(HostSession, GivesUpTheUndoStepsWhileThePlugInsAreThere)
{
	// A plug-in's restore object frees what it keeps through the plug-in's libraries, whose statics end before the
	// hold's at the end of the process: the session drops the steps when it ends, not the process.
	struct CCountedRestore : RestoreObj
	{
		// Counts the living objects in the test's own variable, which outlives the session and can
		// be read after the object is gone.
		explicit CCountedRestore(int &alive) : Alive(alive) { ++Alive; }
		~CCountedRestore() override { --Alive; }
		void Restore(int) override {}
		void Redo() override {}
		int &Alive;
	};
	int alive = 0;
	{
		// The inner block ends the session before the checks below. The accepted step still holds
		// its restore object at that point, so the count falls from 1 to 0 only if the session's
		// end drops the steps.
		HostSession session;
		theHold.Begin();
		theHold.Put(new CCountedRestore(alive));
		theHold.Accept("Patch change");
		EXPECT_EQ(alive, 1);
	}
	EXPECT_EQ(alive, 0);
	EXPECT_EQ(theHold.UndoCount(), 0);
}
