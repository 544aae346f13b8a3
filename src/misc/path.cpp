/*
 * Resolves a file name to a path, trying cheap answers first: the name as given, then the table of
 * known files, then each alternative directory on disk. The shared instance holds the table,
 * directories and extension pairs.
 */
#include "kiv/misc/path.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/file.h"

namespace KVMISC
{

namespace
{

std::string lowerAscii(std::string text)
{
	for (char &c : text)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c + ('a' - 'A'));
	return text;
}

std::string withoutTrailingBlanks(std::string text)
{
	while (!text.empty() && text.back() == ' ')
		text.pop_back();
	return text;
}

} // namespace

CPath &CPath::getInstance()
{
	// Never deleted, so it can still be used while other static objects are destroyed.
	static CPath *instance = new CPath();
	return *instance;
}

std::string CPath::lookup(const std::string &filename, bool throwException, bool displayWarning,
                          bool lookupInLocalDirectory)
{
	if ((lookupInLocalDirectory && CFile::fileExists(filename)) || filename.find('@') != std::string::npos)
		return filename;

	const CPath &self = getInstance();
	// Keys are matched in lower case without trailing blanks: "Sky.TGA " looks up "sky.tga".
	const auto known = self._Files.find(withoutTrailingBlanks(lowerAscii(filename)));
	if (known != self._Files.end())
		return known->second.Path;

	const std::string extension = lowerAscii(CFile::getExtension(filename));
	for (const std::string &directory : self._AlternativePaths)
	{
		if (CFile::fileExists(directory + filename))
			return directory + filename;
		// With the pair dds for tga, a request for "sky.tga" also tries "sky.dds", but only after
		// the exact name failed in this directory.
		for (const auto &[replacement, asked] : self._Extensions)
		{
			if (asked != extension)
				continue;
			const std::string remapped = directory + CFile::getFilenameWithoutExtension(filename) + "." + replacement;
			if (CFile::fileExists(remapped))
				return remapped;
		}
	}

	if (displayWarning)
		kvwarning("CPath::lookup(%s): file not found", filename.c_str());
	if (throwException)
		throw EPathNotFound(filename);
	// Without an exception, an empty string tells the caller that nothing was found.
	return std::string();
}

} // namespace KVMISC
