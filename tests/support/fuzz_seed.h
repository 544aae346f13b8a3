/// The committed example files that seed the fuzzing target, for the tests that read them too.
#pragma once

#include "kiv/misc/types.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace KVTEST
{

/// The seed file of that name without its first byte, which picks its reader in the fuzzing target; empty when the
/// file is missing or empty. The source tree is KIV_SOURCE_DIR, or the current folder.
inline std::vector<KVMISC::uint8> fuzzSeed(const char *name)
{
	const char *source = std::getenv("KIV_SOURCE_DIR");
	std::ifstream file(std::string(source ? source : ".") + "/tests/fuzz/seeds/" + name, std::ios::binary);
	std::vector<KVMISC::uint8> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	if (!bytes.empty())
		bytes.erase(bytes.begin());
	return bytes;
}

} // namespace KVTEST
