/*
 * Checks how CPath::lookup resolves names and how failures are reported. Files on disk are looked
 * up under the flags that throw, warn and allow the local directory, in that order. Names with an
 * archive part skip the existence check, so their failure appears on opening or reading.
 */
#include "kiv/misc/big_file.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/path.h"
#include "recording_displayer.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

using namespace KVMISC;
using KVTEST::scratchDir;
using KVTEST::writeFile;

TEST(Path, ANameIsFoundOnlyWhereItExists)
{
	const std::string dir = scratchDir();
	writeFile(dir + "tex.tga", {1});
	EXPECT_EQ(CPath::lookup(dir + "tex.tga", false, false, true), dir + "tex.tga");
	// The file exists, but with the last flag off it is not looked for there.
	EXPECT_EQ(CPath::lookup(dir + "tex.tga", false, false, false), "");
	EXPECT_EQ(CPath::lookup(dir + "other.tga", false, true, true), "");
	try
	{
		CPath::lookup(dir + "other.tga", true, false, true);
		FAIL() << "a missing file was found";
	}
	catch (const EPathNotFound &e)
	{
		EXPECT_EQ(std::string(e.what()), "Path not found for " + dir + "other.tga");
	}
}

TEST(Path, ArchiveMembersPassUnchangedAndFailToOpen)
{
	// Even with the throwing flag on, the name comes back as it is.
	EXPECT_EQ(CPath::lookup("textures.bnp@sky.dds", true, true, true), "textures.bnp@sky.dds");
	CIFile in;
	EXPECT_FALSE(in.open("textures.bnp@sky.dds"));
	uint8 byte = 0;
	EXPECT_THROW(in.serialize(byte), EReadError);
}

TEST(Path, FailedLookupsWarnWithTheNameAsGiven)
{
	KVTEST::CRecordingDisplayer &warnings = KVTEST::warningsShown();
	const std::string missing = scratchDir() + "Missing.TGA";
	EXPECT_EQ(CPath::lookup(missing, false, true, true), "");
	// Same lookup with the warning flag off: the list below holds one line for both calls.
	EXPECT_EQ(CPath::lookup(missing, false, false, true), "");
	uint32 size = 0, offset = 0;
	bool cache = false, always = false;
	EXPECT_EQ(CBigFileManager::getInstance().findMember("Data.BNP@Sky.DDS", size, offset, cache, always), nullptr);
	EXPECT_EQ(CBigFileManager::getInstance().findMember("NoArchive", size, offset, cache, always), nullptr);
	EXPECT_EQ(warnings.texts(),
	          (std::vector<std::string>{"CPath::lookup(" + missing + "): file not found\n",
	                                    "Couldn't load 'Data.BNP@Sky.DDS'\n", "Couldn't load 'NoArchive'\n"}));
}
