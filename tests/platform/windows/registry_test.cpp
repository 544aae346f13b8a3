/*
 * Exercises the registry calls against the text file that holds the user's keys, here in a
 * temporary folder reached through XDG_CONFIG_HOME. A test writes through a key handle or puts a
 * file in place, calls reloadRegistry to drop what is held in memory, and then reads back through
 * the API or compares the file's text. The folder must be set before the reload, since the reload
 * is what makes the registry look there. The last test lets several processes write to the same
 * file at once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/windows/registry.h"

namespace
{

/// Every test gets a configuration folder of its own, and the registry reads it as a new process would.
class Registry : public testing::Test
{
protected:
	void SetUp() override
	{
		// getenv returns null for an unset variable; hadOld keeps that apart from one set to an
		// empty text, so that TearDown can restore either.
		const char *old = std::getenv("XDG_CONFIG_HOME");
		saved = old ? old : "";
		hadOld = old != nullptr;
		folder =
		    std::filesystem::temp_directory_path() / ("kiv-registry-" + std::to_string(::getpid()) + "-" +
		                                              testing::UnitTest::GetInstance()->current_test_info()->name());
		// A folder of the same name may remain from a run that was cut short, and its values would
		// be read as this test's own.
		std::filesystem::remove_all(folder);
		setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
		KVWIN::reloadRegistry();
	}
	// The variable is restored before the reload, so later code in this process sees the user's
	// own folder again and not the deleted one.
	void TearDown() override
	{
		if (hadOld)
			setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
		else
			unsetenv("XDG_CONFIG_HOME");
		std::filesystem::remove_all(folder);
		KVWIN::reloadRegistry();
	}
	// Gives an empty text when the file cannot be opened, so a comparison fails instead of the
	// test stopping.
	std::string fileText() const
	{
		std::ifstream in(folder / "kiv" / "registry");
		std::ostringstream text;
		text << in.rdbuf();
		return text.str();
	}
	// Makes the key together with any parents it lacks and opens it for reading and writing. The
	// caller closes the handle.
	static HKEY create(const char *path)
	{
		HKEY key = nullptr;
		EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE | KEY_READ, nullptr, &key, nullptr),
		          ERROR_SUCCESS);
		return key;
	}

	std::filesystem::path folder;
	std::string saved;
	bool hadOld = false;
};

const char *const Mosaiq = "Software\\Sorvik\\Obrim\\Mosaiq";

TEST_F(Registry, ValuesSurviveARestartInTheUsersConfigurationFolder)
{
	EXPECT_EQ(KVWIN::userConfigDirectory(), (folder / "kiv").string());
	HKEY key = create(Mosaiq);
	// The path holds backslashes and quotes on purpose: both need escaping in the file and must
	// come back unchanged.
	const char path[] = "c:\\banks\\\"tiles\".bank";
	const DWORD set = 3;
	const float opacity = 1.0f;
	// The size of a string value counts its terminator: 21 characters and a null make 22 bytes,
	// and the query further down must report the same.
	EXPECT_EQ(RegSetValueEx(key, "Bank Path", 0, REG_SZ, (const BYTE *)path, sizeof path), ERROR_SUCCESS);
	EXPECT_EQ(RegSetValueEx(key, "Tileset Set", 0, REG_DWORD, (const BYTE *)&set, 4), ERROR_SUCCESS);
	// The four bytes of the float are stored as they are: 1.0f is 0x3F800000, which the file shows
	// as dword:3f800000.
	EXPECT_EQ(RegSetValueEx(key, "Opa1", 0, REG_DWORD, (const BYTE *)&opacity, 4), ERROR_SUCCESS);
	// The data begins with a null byte, so only the length of 3 tells where it ends.
	EXPECT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, (const BYTE *)"\x00\xff\n", 3), ERROR_SUCCESS);
	RegCloseKey(key);

	// Creating the deepest key also wrote a section for each parent, and the values stand in the
	// order they were set.
	EXPECT_EQ(fileText(), "# The registry of this user, kept by the Windows layer. One key per [section].\n"
	                      "[HKEY_CURRENT_USER\\Software]\n"
	                      "[HKEY_CURRENT_USER\\Software\\Sorvik]\n"
	                      "[HKEY_CURRENT_USER\\Software\\Sorvik\\Obrim]\n"
	                      "[HKEY_CURRENT_USER\\Software\\Sorvik\\Obrim\\Mosaiq]\n"
	                      "\"Bank Path\"=sz:\"c:\\\\banks\\\\\\\"tiles\\\".bank\"\n"
	                      "\"Tileset Set\"=dword:00000003\n"
	                      "\"Opa1\"=dword:3f800000\n"
	                      "\"Blob\"=hex(3):00,ff,0a\n");

	KVWIN::reloadRegistry();
	// Key and value names are matched without regard to case, though the file keeps the spelling
	// they were made with.
	ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\SORVIK\\Obrim\\Mosaiq", 0, KEY_READ, &key), ERROR_SUCCESS);
	char text[64] = {};
	DWORD type = 0;
	// The size goes in as the room in the buffer and comes out as the bytes of the value, so it is
	// set anew before each query.
	DWORD size = sizeof text;
	EXPECT_EQ(RegQueryValueEx(key, "bank path", nullptr, &type, (BYTE *)text, &size), ERROR_SUCCESS);
	EXPECT_EQ(type, (DWORD)REG_SZ);
	EXPECT_EQ(size, sizeof path);
	EXPECT_STREQ(text, path);
	DWORD bits = 0;
	size = 4;
	EXPECT_EQ(RegQueryValueEx(key, "Opa1", nullptr, &type, (BYTE *)&bits, &size), ERROR_SUCCESS);
	EXPECT_EQ(bits, 0x3F800000u);
	BYTE blob[3] = {};
	size = 3;
	EXPECT_EQ(RegQueryValueEx(key, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
	EXPECT_EQ(std::memcmp(blob, "\x00\xff\n", 3), 0);
	RegCloseKey(key);
}

TEST_F(Registry, QueriesTellSizesAndRefuseWhatTheyCannotDo)
{
	HKEY key = create(Mosaiq);
	const char path[] = "d:\\a.bank";
	RegSetValueEx(key, "Bank Path", 0, REG_SZ, (const BYTE *)path, sizeof path);
	DWORD size = 0;
	DWORD type = 0;
	// Without a buffer the query succeeds and only tells the size, here 9 characters and a
	// terminator, 10 bytes.
	EXPECT_EQ(RegQueryValueEx(key, "Bank Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
	EXPECT_EQ(size, sizeof path);
	char small[4];
	size = sizeof small;
	// Four bytes cannot hold ten: the call fails, yet still reports the size needed, so a caller
	// can try again with enough room.
	EXPECT_EQ(RegQueryValueEx(key, "Bank Path", nullptr, &type, (BYTE *)small, &size), ERROR_MORE_DATA);
	EXPECT_EQ(size, sizeof path);
	EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
	RegCloseKey(key);

	HKEY missing = nullptr;
	EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
	HKEY readOnly = nullptr;
	ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Mosaiq, 0, KEY_READ, &readOnly), ERROR_SUCCESS);
	const DWORD one = 1;
	// The access asked for at opening is bound to the handle: the key exists and can be written,
	// but not through this one.
	EXPECT_EQ(RegSetValueEx(readOnly, "Tileset Set", 0, REG_DWORD, (const BYTE *)&one, 4), ERROR_ACCESS_DENIED);
	RegCloseKey(readOnly);
	EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE) << "a closed handle is no longer known";
	EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Sorvik"), ERROR_ACCESS_DENIED) << "it has subkeys";
}

TEST_F(Registry, DamagedLinesAreSkippedAndTheRestIsRead)
{
	std::filesystem::create_directories(folder / "kiv");
	// Color0 has six digits instead of eight, zz is not hexadecimal, and one name lacks its
	// closing quote. Color1 comes after them and must still land in Plastra. The broken header
	// ends that section, so Orphan must not be added to it.
	std::ofstream(folder / "kiv" / "registry") << "[HKEY_CURRENT_USER\\Software\\Sorvik\\Obrim\\Plastra]\n"
	                                              "\"Color0\"=dword:0000ff\n"
	                                              "\"Bad\"=hex(3):zz\n"
	                                              "garbage line\n"
	                                              "\"Unclosed=sz:\"x\n"
	                                              "\"Color1\"=dword:00ff0000\n"
	                                              "[no closing bracket\n"
	                                              "\"Orphan\"=dword:00000001\n";
	KVWIN::reloadRegistry();
	HKEY key = nullptr;
	ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Sorvik\\Obrim\\Plastra", 0, KEY_READ, &key), ERROR_SUCCESS);
	DWORD value = 0;
	DWORD size = 4;
	EXPECT_EQ(RegQueryValueEx(key, "Color1", nullptr, nullptr, (BYTE *)&value, &size), ERROR_SUCCESS);
	EXPECT_EQ(value, 0x00FF0000u);
	for (const char *name : {"Color0", "Bad", "Unclosed", "Orphan"})
		EXPECT_EQ(RegQueryValueEx(key, name, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND) << name;
	RegCloseKey(key);
}

} // namespace

TEST_F(Registry, ProcessesWritingAtOnceKeepEachOthersValuesAndAWholeFile)
{
	// Each process sets its own value many times over, all at once; none may write over another's change, and the
	// file must never be read half written.
	constexpr int Processes = 8;
	// Each child writes 1 to 40 under its own name, so 40 must be left for each of the eight; a
	// lower number or a missing name means that one process wrote back an old copy.
	constexpr DWORD Rounds = 40;
	std::vector<pid_t> children;
	for (int p = 0; p < Processes; ++p)
	{
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0)
		{
			HKEY key = nullptr;
			bool ok = RegCreateKeyEx(HKEY_CURRENT_USER, Mosaiq, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
			          ERROR_SUCCESS;
			const std::string name = "Writer " + std::to_string(p);
			for (DWORD round = 1; ok && round <= Rounds; ++round)
				ok = RegSetValueEx(key, name.c_str(), 0, REG_DWORD, (const BYTE *)&round, 4) == ERROR_SUCCESS;
			// _exit leaves the child at once, without running TearDown, which would delete the
			// folder the others are still using, and without going on with the remaining tests.
			_exit(ok ? 0 : 1);
		}
		children.push_back(child);
	}
	// Waiting starts only after all have been forked; waiting inside the loop above would run them
	// one after another.
	for (const pid_t child : children)
	{
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}

	// What the parent holds in memory dates from before the children wrote.
	KVWIN::reloadRegistry();
	HKEY key = nullptr;
	ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Mosaiq, 0, KEY_READ, &key), ERROR_SUCCESS);
	for (int p = 0; p < Processes; ++p)
	{
		DWORD value = 0, size = 4;
		EXPECT_EQ(
		    RegQueryValueEx(key, ("Writer " + std::to_string(p)).c_str(), nullptr, nullptr, (BYTE *)&value, &size),
		    ERROR_SUCCESS);
		EXPECT_EQ(value, Rounds) << "writer " << p;
	}
	RegCloseKey(key);
	const std::string text = fileText();
	// The heading stands at the very start and only once, so no two writes were joined into one
	// file.
	EXPECT_EQ(text.find("# The registry"), 0u);
	EXPECT_EQ(text.find("# The registry", 1), std::string::npos);
	// No file with registry.new in its name may stay behind once all writers are done.
	for (const auto &entry : std::filesystem::directory_iterator(folder / "kiv"))
		EXPECT_EQ(entry.path().filename().string().find("registry.new"), std::string::npos) << entry.path();
}
