/*
 * Checks that DeleteFile finds a file through a Windows-style name, with backslashes or in another
 * case, and that a refusal leaves the disk alone and sets the matching error code.
 */
#include "platform/windows/files.h"
#include "platform/windows/thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(WindowsFiles, DeleteTakesStoredNamesAndReportsWhatItCannotRemove)
{
	const fs::path folder = fs::current_path() / "delete_file";
	fs::remove_all(folder);
	fs::create_directories(folder / "Sub");
	const auto touch = [](const fs::path &path) { std::ofstream(path) << "x"; };
	touch(folder / "Sub" / "Light_0.tga");
	touch(folder / "Sub" / "Light_1.TGA");
	touch(folder / "Keep.tga");

	// Backslashes of a stored name and a name that differs only in case both reach the file.
	EXPECT_TRUE(DeleteFileA((folder.string() + "\\Sub\\Light_0.tga").c_str()));
	EXPECT_FALSE(fs::exists(folder / "Sub" / "Light_0.tga"));
	EXPECT_TRUE(DeleteFile((folder / "Sub" / "light_1.tga").string().c_str()));
	EXPECT_FALSE(fs::exists(folder / "Sub" / "Light_1.TGA"));

	// Cleared first, so that the 2 below (file not found) must come from this call.
	SetLastError(0);
	EXPECT_FALSE(DeleteFileA((folder / "Sub" / "Light_2.tga").string().c_str()));
	EXPECT_EQ(GetLastError(), 2u);
	// A folder is not deleted as a file: the error is 5, access denied, and the folder stays.
	EXPECT_FALSE(DeleteFileA((folder / "Sub").string().c_str()));
	EXPECT_EQ(GetLastError(), 5u);
	EXPECT_TRUE(fs::is_directory(folder / "Sub"));
	EXPECT_FALSE(DeleteFileA(""));
	EXPECT_TRUE(fs::exists(folder / "Keep.tga"));
	fs::remove_all(folder);
}
