/*
 * Finds a stored file name on disk, trying it as written first and then walking it folder by
 * folder.
 */
#include "platform/max/stored_path.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace
{

bool sameName(const std::string &a, const std::string &b)
{
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
	                                          [](char x, char y) {
		                                          // The casts matter because tolower is undefined for
		                                          // negative char values other than EOF.
		                                          return std::tolower(static_cast<unsigned char>(x)) ==
		                                                 std::tolower(static_cast<unsigned char>(y));
	                                          });
}

} // namespace

fs::path resolveStoredPath(const std::string &stored)
{
	std::string name = stored;
	std::replace(name.begin(), name.end(), '\\', '/');
	const fs::path path(name);
	std::error_code error;
	if (fs::exists(path, error))
		return path;
	fs::path found = path.is_absolute() ? path.root_path() : fs::path(".");
	for (const fs::path &part : path.relative_path())
	{
		// An exact name wins over one differing in case. If the disk has maps/wood.tga,
		// "Maps\WOOD.tga" goes from "." to "./maps" to "./maps/wood.tga".
		if (fs::exists(found / part, error))
		{
			found /= part;
			continue;
		}
		bool matched = false;
		for (const fs::directory_entry &entry : fs::directory_iterator(found, error))
			if (sameName(entry.path().filename().string(), part.string()))
			{
				found = entry.path();
				matched = true;
				break;
			}
		if (!matched)
			return {};
	}
	return found;
}
