/*
 * Checks how export settings are kept on a node as app data chunks and read back. A setting is
 * stored as zero-terminated text under its own number, so the same chunk can be read as an
 * integer, a float or a string. The readers take a default for what is missing or does not parse,
 * and the wind tree record is spread over a run of such settings.
 */
#include "export_fixture.h"

#include "platform/max/animatable.h"

#include <cstdlib>
#include <cstring>

using namespace KVTEST;

namespace
{

// Must equal the ID the exporter stores under, or putChunk would write chunks that the readers
// never find.
const Class_ID SettingsId(0x04D64858, 0x16D1751D);

/// Stores raw bytes as a setting's chunk, as another tool might have.
void putChunk(INode *node, DWORD id, const char *bytes, DWORD length)
{
	// The node takes over this block, so it is not freed here.
	void *data = std::malloc(length);
	std::memcpy(data, bytes, length);
	node->AddAppDataChunk(SettingsId, 0x1020, id, length, data);
}

} // namespace

TEST_F(ExportTest, ReadersGiveTheirDefaultsOnAFreshNode)
{
	INode *node = addBox("fresh");
	EXPECT_EQ(CSceneExporter::readAppDataInt(node, AppDataLodBlendIn, 1), 1);
	EXPECT_EQ(CSceneExporter::readAppDataInt(node, AppDataExportNoteTrack, -1), -1);
	EXPECT_EQ(CSceneExporter::readAppDataFloat(node, AppDataInterfaceThreshold, -1.f), -1.f);
	EXPECT_EQ(CSceneExporter::readAppDataString(node, AppDataLightGroupName, "(Use KivLight Modifier)"),
	          "(Use KivLight Modifier)");

	CWindTreeAppData record;
	// Values other than the defaults, to show that reading a fresh node overwrites the record.
	record.Frequency[1] = 99;
	record.FreqScale = 7.f;
	CSceneExporter::readWindTreeAppData(node, record);
	const CWindTreeAppData expected{2.f, 2.f, {10, 0, 0}, {0, 0, 0}, {50, 0, 0}, {0, 0, 0}, {50, 50, 50}, 0};
	EXPECT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0);
}

TEST_F(ExportTest, ReadersParseStoredTextAndFallBackOnWhatDoesNotParse)
{
	INode *node = addBox("stored");
	// A number is read from the start of the text as far as it goes, after any spaces. A comma
	// counts as a decimal point for the float, so "0,5" is 0 and 0.5. Without a leading number the
	// default of -9 comes back.
	const struct
	{
		const char *text;
		int asInt;
		float asFloat;
	} cases[] = {{"11.5", 11, 11.5f}, {"7abc", 7, 7.f}, {"0,5", 0, 0.5f}, {" 32", 32, 32.f}, {"abc", -9, -9.f}};
	for (const auto &c : cases)
	{
		CSceneExporter::writeAppDataString(node, AppDataLodDistMax, c.text);
		EXPECT_EQ(CSceneExporter::readAppDataInt(node, AppDataLodDistMax, -9), c.asInt) << c.text;
		EXPECT_EQ(CSceneExporter::readAppDataFloat(node, AppDataLodDistMax, -9.f), c.asFloat) << c.text;
	}

	// Text without its zero byte, or an empty chunk, is not a string; numbers stop at the chunk's end.
	putChunk(node, AppDataInstanceName, "name", 4);
	EXPECT_EQ(CSceneExporter::readAppDataString(node, AppDataInstanceName, "default"), "default");
	EXPECT_EQ(CSceneExporter::readAppDataInt(node, AppDataInstanceName, 5), 5);
	// Only two of the six digits belong to the chunk, so the number is 12.
	putChunk(node, AppDataAccelerator, "123456", 2);
	EXPECT_EQ(CSceneExporter::readAppDataInt(node, AppDataAccelerator, 0), 12);
	putChunk(node, AppDataInstanceGroupName, "", 0);
	EXPECT_EQ(CSceneExporter::readAppDataString(node, AppDataInstanceGroupName, "default"), "default");
}

TEST_F(ExportTest, WritersStoreOneChunkOfZeroTerminatedText)
{
	INode *node = addBox("written");
	// Counted relative to what the new node already holds. The second write must replace the first
	// chunk, not add another.
	const int before = node->NumAppDataChunks();
	CSceneExporter::writeAppDataFloat(node, AppDataRemanenceSamplingPeriod, 0.5f);
	CSceneExporter::writeAppDataFloat(node, AppDataRemanenceSamplingPeriod, 1000.f);
	EXPECT_EQ(node->NumAppDataChunks(), before + 1);
	const AppDataChunk *chunk = node->GetAppDataChunk(SettingsId, 0x1020, AppDataRemanenceSamplingPeriod);
	ASSERT_NE(chunk, nullptr);
	// Four digits and the zero byte; the float is stored without a decimal point or trailing
	// zeros.
	ASSERT_EQ(chunk->length, 5u);
	EXPECT_EQ(std::memcmp(chunk->data, "1000", 5), 0);

	CSceneExporter::writeAppDataFloat(node, AppDataRemanenceSamplingPeriod, 0.02f);
	EXPECT_EQ(CSceneExporter::readAppDataString(node, AppDataRemanenceSamplingPeriod, ""), "0.02");
	CSceneExporter::writeAppDataInt(node, AppDataRemanenceSliceNumber, 32);
	EXPECT_EQ(CSceneExporter::readAppDataString(node, AppDataRemanenceSliceNumber, ""), "32");
}

TEST_F(ExportTest, WindTreeRecordGoesToItsEighteenSettings)
{
	INode *node = addBox("tree");
	const CWindTreeAppData written{1.5f, 0.25f, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, 1};
	CSceneExporter::writeWindTreeAppData(node, written);
	// The numbers of a triple follow each other: DistZ + 2 is the third item of {10, 11, 12}, and
	// Bias + 1 the second of {13, 14, 15}.
	EXPECT_EQ(CSceneExporter::readAppDataInt(node, AppDataWindTreeDistZ + 2, 0), 12);
	EXPECT_EQ(CSceneExporter::readAppDataInt(node, AppDataWindTreeBias + 1, 0), 14);
	EXPECT_EQ(CSceneExporter::readAppDataFloat(node, AppDataWindTreeDistScale, 0.f), 0.25f);
	CWindTreeAppData read;
	CSceneExporter::readWindTreeAppData(node, read);
	EXPECT_EQ(std::memcmp(&read, &written, sizeof(read)), 0);
}
