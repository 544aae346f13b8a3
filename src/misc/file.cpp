#include "kiv/misc/file.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KVMISC
{

namespace
{

// Numbers above this are not tried: the last candidate is returned even when it exists.
constexpr int LastNewFileNumber = 998;

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
	return a.size() == b.size() &&
	       std::equal(a.begin(), a.end(), b.begin(),
	                  [](char x, char y)
	                  { return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y); });
}

bool entryExists(const std::string &path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string &path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name with at most this many letters is looked for by trying each of its spellings, not by reading the directory.
constexpr std::size_t MaxProbedLetters = 3;

bool entryNamed(const std::string &path)
{
	struct stat info;
	return ::lstat(path.c_str(), &info) == 0;
}

/// The entry of directory whose name equals name without regard to case, the first in byte order when several do;
/// "" when none does.
std::string findIgnoringCase(const std::string &directory, const std::string &name)
{
	std::vector<std::string::size_type> letters;
	for (std::string::size_type i = 0; i < name.size(); ++i)
		if ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))
			letters.push_back(i);
	const std::string folder = directory.empty() ? "." : directory;
	// A short name, such as the drive "c:" that begins a stored path, has few spellings; they can be tried where the
	// directory could be both read and searched. Capitals sort before small letters, so counting up with a set bit
	// for a small letter, the first letter highest, tries them in byte order.
	if (letters.size() <= MaxProbedLetters && ::access(folder.c_str(), R_OK | X_OK) == 0)
	{
		std::string candidate = name;
		for (uint32 mask = 0; mask < (1u << letters.size()); ++mask)
		{
			for (std::size_t k = 0; k < letters.size(); ++k)
			{
				const bool small = (mask >> (letters.size() - 1 - k)) & 1;
				const char c = name[letters[k]];
				const char capital = c >= 'a' ? char(c - 32) : c;
				candidate[letters[k]] = small ? char(capital + 32) : capital;
			}
			if (entryNamed(directory + candidate))
				return candidate;
		}
		return std::string();
	}

	DIR *listing = ::opendir(folder.c_str());
	if (!listing)
		return std::string();
	std::string best;
	while (const dirent *entry = ::readdir(listing))
	{
		const char *candidate = entry->d_name;
		if (std::strlen(candidate) != name.size() || !std::strcmp(candidate, ".") || !std::strcmp(candidate, ".."))
			continue;
		if (sameIgnoringCase(candidate, name) && (best.empty() || best.compare(candidate) > 0))
			best = candidate;
	}
	::closedir(listing);
	return best;
}

} // namespace

std::string::size_type CFile::findLastSeparator(const std::string &path)
{
	std::string::size_type position = path.rfind('/');
	if (position == std::string::npos)
		position = path.rfind('\\');
	if (position == std::string::npos)
		position = path.rfind('@');
	return position;
}

std::string CFile::getFilename(const std::string &path)
{
	const std::string::size_type separator = findLastSeparator(path);
	return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string CFile::getFilenameWithoutExtension(const std::string &path)
{
	const std::string name = getFilename(path);
	const std::string::size_type dot = name.rfind('.');
	return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CFile::getExtension(const std::string &path)
{
	const std::string name = getFilename(path);
	const std::string::size_type dot = name.rfind('.');
	return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool CFile::fileExists(const std::string &path)
{
	std::FILE *file = openFile(path, "rb");
	if (!file)
		return false;
	std::fclose(file);
	return true;
}

uint32 CFile::getFileSize(const std::string &path)
{
	std::FILE *file = openFile(path, "rb");
	if (!file)
		return 0;
	long size = 0;
	if (std::fseek(file, 0, SEEK_END) == 0)
		size = std::ftell(file);
	std::fclose(file);
	return size > 0 ? static_cast<uint32>(size) : 0;
}

std::string CFile::findNewFile(const std::string &path)
{
	const std::string::size_type dot = path.rfind('.');
	if (dot == std::string::npos)
		return path;
	const std::string base = path.substr(0, dot);
	const std::string extension = path.substr(dot);
	std::string candidate;
	for (int i = 0; i <= LastNewFileNumber; ++i)
	{
		char number[16];
		std::snprintf(number, sizeof(number), "%03d", i);
		candidate = base + number + extension;
		if (!fileExists(candidate))
			break;
	}
	return candidate;
}

std::string CFile::toNativePath(const std::string &path)
{
	std::string native = path;
	std::replace(native.begin(), native.end(), '\\', '/');
	if (native.empty() || entryExists(native))
		return native;

	// Rebuild the path one name at a time, taking for each missing name the entry that differs only by case.
	std::string result;
	std::string::size_type start = 0;
	if (native[0] == '/')
	{
		result = "/";
		start = 1;
	}
	bool parentFound = true;
	while (start <= native.size())
	{
		std::string::size_type slash = native.find('/', start);
		if (slash == std::string::npos)
			slash = native.size();
		const std::string name = native.substr(start, slash - start);
		if (!name.empty())
		{
			std::string chosen = name;
			if (parentFound && !entryExists(result + name) && name != "." && name != "..")
			{
				const std::string match = findIgnoringCase(result, name);
				if (!match.empty())
					chosen = match;
				else
					parentFound = false;
			}
			result += chosen;
		}
		if (slash < native.size())
			result += '/';
		start = slash + 1;
	}
	return result;
}

std::FILE *CFile::openFile(const std::string &path, const char *mode)
{
	const std::string native = toNativePath(path);
	// A directory is not a file, whatever the C library on this machine lets one open.
	if (native.empty() || isDirectory(native))
		return nullptr;
	return std::fopen(native.c_str(), mode);
}

} // namespace KVMISC
