// A folder of its own for each test that touches files, emptied when the test starts.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace KVTEST
{

inline std::string scratchDir()
{
	const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
	const std::filesystem::path dir =
	    std::filesystem::current_path() / "scratch" / (std::string(test->test_suite_name()) + "." + test->name());
	std::filesystem::remove_all(dir);
	std::filesystem::create_directories(dir);
	return dir.string() + "/";
}

inline void writeFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> readFile(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace KVTEST
