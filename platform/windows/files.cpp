/*
 * Deletes a file by a name that may be written with backslashes or in another case: the name is
 * first resolved to a real directory entry, and that entry is then removed.
 */
#include "platform/windows/files.h"

#include "platform/windows/thread.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

constexpr DWORD errorFileNotFound = 2;
constexpr DWORD errorAccessDenied = 5;

std::string lowerCase(std::string text)
{
	std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	return text;
}

// The file of that name, or the first in its folder whose name matches it without regard to case.
fs::path existingFile(const std::string &fileName)
{
	std::string local = fileName;
	std::replace(local.begin(), local.end(), '\\', '/');
	const fs::path path(local);
	std::error_code error;
	// symlink_status looks at the link itself, so a link whose target is gone still counts as
	// existing and can be deleted.
	if (fs::exists(fs::symlink_status(path, error)))
		return path;
	const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
	const std::string wanted = lowerCase(path.filename().string());
	for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
		if (lowerCase(it->path().filename().string()) == wanted)
			return it->path();
	return {};
}

} // namespace

BOOL DeleteFileA(LPCSTR fileName)
{
	const fs::path path = fileName && *fileName ? existingFile(fileName) : fs::path();
	if (path.empty())
	{
		SetLastError(errorFileNotFound);
		return FALSE;
	}
	std::error_code error;
	// fs::remove would also delete an empty folder, so folders are refused first; a link to a
	// folder is not one here and is removed as a link.
	if (fs::is_directory(fs::symlink_status(path, error)) || !fs::remove(path, error))
	{
		SetLastError(errorAccessDenied);
		return FALSE;
	}
	return TRUE;
}
