/// The registry of archive files, whose members CIFile opens through paths of the form archive@member.
/// Nothing in the system registers an archive yet, so every member lookup fails with a warning.
#pragma once

#include "kiv/misc/types.h"

#include <cstdio>
#include <map>
#include <string>

namespace KVMISC
{

class CBigFileManager
{
public:
	/// Created on first use.
	static CBigFileManager &getInstance();
	~CBigFileManager();

	/// The archive's shared handle, with the member's size and offset and the archive's settings; null, with the
	/// warning "Couldn't load '...'", when the path names no registered member. The handle stays the archive's.
	std::FILE *findMember(const std::string &path, uint32 &size, uint32 &offset, bool &cacheOnOpen, bool &alwaysOpened);

private:
	struct CMember
	{
		uint32 Size = 0;
		uint32 Offset = 0;
	};
	struct CArchive
	{
		std::map<std::string, CMember> Members;
		std::FILE *Handle = nullptr;
		bool CacheOnOpen = false;
		bool AlwaysOpened = false;
	};

	CBigFileManager() = default;

	/// Archive names in lower case.
	std::map<std::string, CArchive> _Archives;
};

} // namespace KVMISC
