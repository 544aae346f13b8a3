/// Turns a file name into a path to open: the file itself, an entry of the file map, or the name under one of the
/// alternative directories (with remapped extensions). Nothing in the system fills the tables yet, so a name is
/// found only where it exists as written.
#pragma once

#include "kiv/misc/exception.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KVMISC
{

struct EPathNotFound : public Exception
{
	explicit EPathNotFound(const std::string &fileName) : Exception("Path not found for " + fileName) {}
};

class CPath
{
public:
	/// Created on first use, never destroyed.
	static CPath &getInstance();

	/// The path to open, or "" when nothing was found and no exception was asked. A name holding "@" (an archive
	/// member) comes back unchanged.
	static std::string lookup(const std::string &filename, bool throwException = true, bool displayWarning = true,
	                          bool lookupInLocalDirectory = true);

private:
	struct CFileEntry
	{
		std::string Path;
	};

	CPath() = default;

	/// Directories tried in order, each ending with its separator.
	std::vector<std::string> _AlternativePaths;
	/// Lower-cased file names and the path where each was found.
	std::map<std::string, CFileEntry> _Files;
	/// (replacement extension, asked extension).
	std::vector<std::pair<std::string, std::string>> _Extensions;
};

} // namespace KVMISC
