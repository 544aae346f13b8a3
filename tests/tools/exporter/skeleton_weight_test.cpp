/*
 * Exports the weights of marked nodes through the script function and checks the files both byte
 * by byte and by reading them back. The fixture marks Hip with weight 1 and Spine with 0.5 and
 * leaves Plain unmarked. exported goes from a list of nodes to a file, and read goes from bytes to
 * records. Together the tests fix the layout, the record order, the cases that write no file and
 * the streams that are refused.
 */
#include "exporter_fixture.h"

#include "tools/3d/plugin_max/exporter/skeleton_weight_template.h"

#include "kiv/misc/exception.h"
#include "kiv/misc/mem_stream.h"
#include "tests/misc/recording_displayer.h"

#include <cstring>
#include <filesystem>

namespace KVTEST
{
namespace
{

class SkeletonWeights : public ExporterTest
{
protected:
	void SetUp() override
	{
		ExporterTest::SetUp();
		// For each bone the first entry is the mark and the second its weight, kept as text.
		run("Box name:\"Hip\"\nBox name:\"Spine\"\nBox name:\"Plain\"\n"
		    "setAppData $Hip 0x54D23653 \"1\"\nsetAppData $Hip 0x54D23654 \"1\"\n"
		    "setAppData $Spine 0x54D23653 \"1\"\nsetAppData $Spine 0x54D23654 \"0.5\"");
	}
	std::string exported(const std::string &nodes, const std::string &file)
	{
		// The nodes are pasted between the brackets, so an empty string makes an empty array.
		Value *result = run("KivExportSkeletonWeight #(" + nodes + ") \"" + at(file) + "\"");
		return result ? result->printed() : "<error>";
	}
	static CSkeletonWeightTemplate read(const std::vector<std::uint8_t> &bytes)
	{
		// A stream built with true is for input, so serialize below reads the records from it.
		// What it throws passes through to the caller, which the refusal checks rely on.
		KVMISC::CMemStream in(true);
		in.fill(bytes.data(), KVMISC::uint32(bytes.size()));
		CSkeletonWeightTemplate weights;
		weights.serialize(in);
		return weights;
	}
};

} // namespace

TEST_F(SkeletonWeights, AMarkedBoneGivesItsThreeChannelsInTheFileForm)
{
	// A longer file already there is cut to the new one.
	writeBytes(at("hip.swt"), std::vector<std::uint8_t>(100, 0xEE));
	ASSERT_EQ(exported("$Hip", "hip.swt"), "true");
	// Check word, version 0, three records.
	std::vector<std::uint8_t> expected = {'S', 'K', 'W', 'T', 0, 3, 0, 0, 0};
	for (const char *name : {"Hip.rotquat", "Hip.pos", "Hip.scale"})
	{
		// A record is a zero byte, the name's length in four bytes with the lowest first, the name
		// without a terminator, and a four-byte weight.
		expected.push_back(0);
		const auto length = std::uint8_t(std::strlen(name));
		expected.insert(expected.end(), {length, 0, 0, 0});
		expected.insert(expected.end(), name, name + length);
		// 1.0f, little-endian.
		expected.insert(expected.end(), {0x00, 0x00, 0x80, 0x3F});
	}
	const std::vector<std::uint8_t> bytes = fileBytes(at("hip.swt"));
	// The header takes 9 bytes, the three records 9 each besides their names, and the names 11 + 7
	// + 9 = 27, so 9 + 27 + 27 = 63. Any of the 100 old bytes left at the end would show here.
	EXPECT_EQ(bytes.size(), 63u);
	EXPECT_EQ(bytes, expected);
}

TEST_F(SkeletonWeights, NodesGiveTheirRecordsInListOrder)
{
	// Plain gets the mark but no weight, so its records are expected with 0.
	run("setAppData $Plain 0x54D23653 \"1\"");
	// Spine is listed twice and is not merged: four entries of three channels give twelve records.
	ASSERT_EQ(exported("$Hip, $Spine, $Plain, $Spine", "all.swt"), "true");
	const CSkeletonWeightTemplate weights = read(fileBytes(at("all.swt")));
	const struct
	{
		const char *Name;
		float Weight;
	} expected[] = {
	    {"Hip.rotquat", 1.f}, {"Hip.pos", 1.f},        {"Hip.scale", 1.f},     {"Spine.rotquat", 0.5f},
	    {"Spine.pos", 0.5f},  {"Spine.scale", 0.5f},   {"Plain.rotquat", 0.f}, {"Plain.pos", 0.f},
	    {"Plain.scale", 0.f}, {"Spine.rotquat", 0.5f}, {"Spine.pos", 0.5f},    {"Spine.scale", 0.5f},
	};
	ASSERT_EQ(weights.getElements().size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); ++i)
	{
		EXPECT_EQ(weights.getElements()[i].Name, expected[i].Name) << i;
		// Exact comparison works because 0, 0.5 and 1 have exact float values.
		EXPECT_EQ(weights.getElements()[i].Weight, expected[i].Weight) << i;
	}
}

TEST_F(SkeletonWeights, WithoutAMarkedNodeNoFileIsWritten)
{
	KVTEST::CRecordingDisplayer &warnings = linesShown(KVMISC::WarningLog);
	// Clears what was recorded earlier, so that the final comparison sees only the warnings of
	// this test.
	warnings.Lines.clear();
	EXPECT_EQ(exported("$Plain", "none.swt"), "false");
	EXPECT_EQ(exported("", "empty.swt"), "false");
	EXPECT_FALSE(std::filesystem::exists(at("none.swt")));
	EXPECT_FALSE(std::filesystem::exists(at("empty.swt")));
	// An unwritable file gives false too, and says nothing here: the caller reports it.
	EXPECT_EQ(exported("$Hip", "missing/hip.swt"), "false");
	// An empty list stops in the script function, before the export looks for marked nodes.
	EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"No node found with a SWT Modifier\n"}));
}

TEST_F(SkeletonWeights, ReadingRefusesAnotherFormAndReplacesTheRecords)
{
	ASSERT_EQ(exported("$Spine", "spine.swt"), "true");
	std::vector<std::uint8_t> bytes = fileBytes(at("spine.swt"));
	CSkeletonWeightTemplate weights;
	// The template starts with one record. Reading must replace it, giving 3 records and not 4.
	weights.build({{"Old.pos", 1.f}});
	KVMISC::CMemStream in(true);
	in.fill(bytes.data(), KVMISC::uint32(bytes.size()));
	weights.serialize(in);
	EXPECT_EQ(weights.getElements().size(), 3u);

	// One wrong letter in the check word is enough for the stream to be refused.
	bytes[0] = 'X';
	EXPECT_THROW(read(bytes), KVMISC::EInvalidDataStream);
	// A count far beyond what the file holds is refused, not allocated.
	EXPECT_THROW(read({'S', 'K', 'W', 'T', 0, 0xFF, 0xFF, 0xFF, 0x7F}), KVMISC::Exception);
}

} // namespace KVTEST
