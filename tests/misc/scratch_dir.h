// A folder of its own for each test that touches files, emptied when the test starts.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace KVTEST
{

/// Under the system's temporary folder, one per process, so that runs side by side never meet and nothing lands in
/// the source tree whatever the working directory; removed when the process ends.
inline std::string scratchDir()
{
	struct CProcessDir
	{
		std::filesystem::path Path =
		    std::filesystem::temp_directory_path() / ("kivtest-scratch-" + std::to_string(::getpid()));
		~CProcessDir()
		{
			std::error_code ignored;
			std::filesystem::remove_all(Path, ignored);
		}
	};
	static const CProcessDir process;
	const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
	const std::filesystem::path dir = process.Path / (std::string(test->test_suite_name()) + "." + test->name());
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
