/*
 * Finds files packed inside archives, given a path of the form archive@member, and reports where
 * the member's bytes lie in the archive's open file.
 */
#include "kiv/misc/big_file.h"

#include "kiv/misc/debug.h"

namespace KVMISC
{

CBigFileManager &CBigFileManager::getInstance()
{
	// Never deleted, so the destructor does not run on this instance at program exit.
	static CBigFileManager *instance = new CBigFileManager();
	return *instance;
}

CBigFileManager::~CBigFileManager()
{
	for (auto &[name, archive] : _Archives)
		if (archive.Handle)
			std::fclose(archive.Handle);
}

std::FILE *CBigFileManager::findMember(const std::string &path, uint32 &size, uint32 &offset, bool &cacheOnOpen,
                                       bool &alwaysOpened)
{
	std::string lower = path;
	for (char &c : lower)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c + ('a' - 'A'));

	const std::string::size_type at = lower.find('@');
	if (at != std::string::npos)
	{
		const auto archive = _Archives.find(lower.substr(0, at));
		if (archive != _Archives.end())
		{
			const auto member = archive->second.Members.find(lower.substr(at + 1));
			if (member != archive->second.Members.end())
			{
				size = member->second.Size;
				offset = member->second.Offset;
				cacheOnOpen = archive->second.CacheOnOpen;
				alwaysOpened = archive->second.AlwaysOpened;
				return archive->second.Handle;
			}
		}
	}
	kvwarning("Couldn't load '%s'", path.c_str());
	return nullptr;
}

} // namespace KVMISC
