/*
 * Checks the path, naming and lookup helpers of CFile, then the texts of Exception and the
 * formatting beneath them, and last a re-entrant mutex between two threads. Path splitting works
 * on text alone, while the lookup tests create real entries in a scratch directory and need a file
 * system that keeps names differing only by case apart. Formatted text shares one limit in
 * exceptions and strings: 2047 characters.
 */
#include "kiv/misc/exception.h"
#include "kiv/misc/file.h"
#include "kiv/misc/mutex.h"
#include "recording_displayer.h"
#include "scratch_dir.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace KVMISC;
using KVTEST::scratchDir;
using KVTEST::writeFile;

TEST(FileName, PartsOfAPathAcceptBothSeparators)
{
	// Separators rank '/', then '\', then '@', and a lower one counts only where no higher one
	// occurs. The extension is sought in the file name alone, so the dot of "dir.d/file" gives
	// none.
	const struct
	{
		const char *path, *filename, *withoutExtension, *extension;
	} cases[] = {
	    {"a\\b/c.tga", "c.tga", "c", "tga"},
	    {"a/b\\c.tga", "b\\c.tga", "b\\c", "tga"}, // any '/' wins over a later '\'
	    {"archive.bnp@tex.dds", "tex.dds", "tex", "dds"},
	    {"dir/", "", "", ""},
	    {"dir.d/file", "file", "file", ""},
	    {"dir/name.tar.gz", "name.tar.gz", "name.tar", "gz"},
	    {"plain", "plain", "plain", ""},
	    {"", "", "", ""},
	};
	for (const auto &[path, filename, withoutExtension, extension] : cases)
	{
		EXPECT_EQ(CFile::getFilename(path), filename) << path;
		EXPECT_EQ(CFile::getFilenameWithoutExtension(path), withoutExtension) << path;
		EXPECT_EQ(CFile::getExtension(path), extension) << path;
	}
	EXPECT_EQ(CFile::findLastSeparator("a\\b@c"), 1u); // a separator wins over a later archive mark
	EXPECT_EQ(CFile::findLastSeparator("big@c"), 3u);
	EXPECT_EQ(CFile::findLastSeparator("abc"), std::string::npos);
}

TEST(FileName, ExistenceAndSize)
{
	const std::string dir = scratchDir();
	writeFile(dir + "five.bin", {1, 2, 3, 4, 5});
	EXPECT_TRUE(CFile::fileExists(dir + "five.bin"));
	EXPECT_TRUE(CFile::fileExists(dir + "FIVE.BIN"));
	EXPECT_FALSE(CFile::fileExists(dir + "six.bin"));
	EXPECT_FALSE(CFile::fileExists(dir)); // a directory is no file
	EXPECT_EQ(CFile::getFileSize(dir + "five.bin"), 5u);
	// Zero is also the size of an empty file, so the size alone cannot tell whether a file exists.
	EXPECT_EQ(CFile::getFileSize(dir + "six.bin"), 0u);
}

TEST(FileName, NewFilesTakeTheFirstFreeNumber)
{
	const std::string dir = scratchDir();
	EXPECT_EQ(CFile::findNewFile(dir + "log.log"), dir + "log000.log");
	writeFile(dir + "log000.log", {});
	EXPECT_EQ(CFile::findNewFile(dir + "log.log"), dir + "log001.log");
	// The number goes in front of the extension; without a dot the name comes back unchanged.
	EXPECT_EQ(CFile::findNewFile("noextension"), "noextension");
	// The search stops at 998 even when that file exists too.
	for (int i = 0; i <= 998; ++i)
	{
		char name[32];
		std::snprintf(name, sizeof(name), "log%03d.log", i);
		writeFile(dir + name, {});
	}
	EXPECT_EQ(CFile::findNewFile(dir + "log.log"), dir + "log998.log");
}

TEST(FileName, AMissingNameTakesTheFirstEntryOfAnotherCaseInByteOrder)
{
	const std::string dir = scratchDir();
	// Capitals sort before small letters in byte order, so "Ab" precedes "aB", and "CLOUDS.tga"
	// precedes "Clouds.TGA" at the second letter. "C:" is an ordinary directory here.
	for (const char *name : {"Ab", "aB", "C:/x.bin", "Clouds.TGA", "CLOUDS.tga"})
	{
		std::filesystem::create_directories(std::filesystem::path(dir + name).parent_path());
		writeFile(dir + name, {});
	}
	// A link whose target is missing is an entry all the same.
	std::filesystem::create_symlink(dir + "missing", dir + "Ln");
	// The path is resolved part by part: for "c:/new.bin" the directory is found as "C:", and the
	// last part, which matches nothing, stays as written.
	const struct
	{
		const char *written, *found;
	} cases[] = {
	    {"ab", "Ab"},
	    {"AB", "Ab"},
	    {"c:/x.bin", "C:/x.bin"},
	    {"c:\\X.BIN", "C:/x.bin"},
	    {"ln", "Ln"},
	    {"clouds.tga", "CLOUDS.tga"},
	    {"zz", "zz"},
	    {"c:/new.bin", "C:/new.bin"},
	    {"q:/x.bin", "q:/x.bin"},
	    {"9", "9"},
	};
	for (const auto &[written, found] : cases)
		EXPECT_EQ(CFile::toNativePath(dir + written), dir + found) << written;
}

TEST(Exception, ReasonsAreKeptAndCut)
{
	EXPECT_STREQ(Exception().what(), "Unknown Exception");
	// A lone std::string is taken as it stands, so a percent sign in it is harmless; the form with
	// arguments formats.
	EXPECT_STREQ(Exception(std::string("plain %d")).what(), "plain %d");
	EXPECT_STREQ(Exception("%s %d", "formatted", 3).what(), "formatted 3");
	const std::string longText(3000, 'x');
	EXPECT_EQ(std::string(Exception("%s", longText.c_str()).what()), longText.substr(0, 2047));
	const Exception copy = Exception("%s", "copied");
	EXPECT_STREQ(copy.what(), "copied");
}

TEST(Exception, OnlyAGivenReasonIsLoggedAsAWarning)
{
	// The recorder has to be in place before the first exception is built, since the constructor
	// does the logging. Four objects give two lines: the default one has no reason, and a copy
	// does not log again.
	KVTEST::CRecordingDisplayer &warnings = KVTEST::warningsShown();
	const Exception unknown;
	const Exception given(std::string("given"));
	const Exception formatted("%s %d", "formatted", 4);
	const Exception copy(given);
	EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"Exception will be launched: given\n",
	                                                      "Exception will be launched: formatted 4\n"}));
}

TEST(Exception, FormattingNeverPassesItsBuffer)
{
	char buffer[8];
	std::memset(buffer, 'z', sizeof(buffer));
	EXPECT_EQ(formatToBuffer(buffer, 8, "%d", 1234567), 7);
	EXPECT_STREQ(buffer, "1234567");
	// Eight bytes hold seven characters and the terminator. One digit more returns -1, yet the
	// buffer keeps the first seven, terminated.
	EXPECT_EQ(formatToBuffer(buffer, 8, "%d", 12345678), -1);
	EXPECT_STREQ(buffer, "1234567");
	EXPECT_EQ(formatToString("%s", std::string(3000, 'y').c_str()).size(), 2047u);
	EXPECT_EQ(toString(sint32(-42)), "-42");
	EXPECT_EQ(toString(uint32(4000000000u)), "4000000000");
	EXPECT_EQ(toString("text"), "text");
}

TEST(NamedMutex, AnOwnerEntersTwiceAndMustLeaveTwice)
{
	CNamedMutex mutex("test");
	EXPECT_EQ(mutex.Name, "test");
	mutex.enter();
	// The owner's second enter returns at once; a mutex that is not re-entrant would block the
	// test here.
	mutex.enter();
	std::atomic<bool> entered{false};
	std::thread other(
	    [&]
	    {
		    mutex.enter();
		    entered = true;
		    mutex.leave();
	    });
	mutex.leave();
	// Still held once: the other thread cannot be in yet, whatever it has done so far.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	// The sleep gives a mutex that lets go too early time to show it; a correct one passes however
	// the threads are scheduled.
	EXPECT_FALSE(entered);
	mutex.leave();
	other.join();
	EXPECT_TRUE(entered);
}
