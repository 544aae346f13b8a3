/// Static helpers on file names, and the one place where the system opens a file.
/// Names stored by the tools keep their Windows backslashes and their case; whatever splits a path here accepts
/// both separators, and openFile turns a stored name into one this machine can open.
#pragma once

#include "kiv/misc/types.h"

#include <cstdio>
#include <string>

namespace KVMISC
{

class CFile
{
public:
	CFile() = delete;

	/// The position of the last '/' when there is one, else of the last '\', else of the last '@'; npos when the
	/// path holds none. A '/' wins over a later '\': stored names rely on it.
	static std::string::size_type findLastSeparator(const std::string &path);
	/// The part after that separator; the whole path when there is none.
	static std::string getFilename(const std::string &path);
	/// The file name cut before its last '.'; the whole file name when it has none.
	static std::string getFilenameWithoutExtension(const std::string &path);
	/// The part of the file name after its last '.'; "" when the file name has no '.' (a dot in a directory name
	/// does not count).
	static std::string getExtension(const std::string &path);

	/// True when the file can be opened for reading.
	static bool fileExists(const std::string &path);
	/// The size in bytes; 0 when the file cannot be opened.
	static uint32 getFileSize(const std::string &path);
	/// path with a three-digit number before its extension ("log000.log", "log001.log" ...): the first that no
	/// file has, or number 998 when all are taken. A path without '.' comes back unchanged.
	static std::string findNewFile(const std::string &path);

	/// The name of path on this machine: backslashes become slashes and, where a directory or the file named does
	/// not exist as written, an entry of its directory whose name differs only by case stands for it.
	static std::string toNativePath(const std::string &path);
	/// fopen of toNativePath(path); null when the file cannot be opened.
	static std::FILE *openFile(const std::string &path, const char *mode);
};

} // namespace KVMISC
