#include "exporter_fixture.h"

#include "platform/windows/scripted_user.h"

#include <cstring>
#include <filesystem>

namespace KVTEST
{
namespace
{

using Bytes = std::vector<std::uint8_t>;
using KVWIN::CScriptedUser;

void put(Bytes &out, float value)
{
	std::uint8_t bytes[4];
	std::memcpy(bytes, &value, 4);
	out.insert(out.end(), bytes, bytes + 4);
}

void put(Bytes &out, std::int32_t value)
{
	for (int i = 0; i < 4; ++i)
		out.push_back(std::uint8_t(std::uint32_t(value) >> (8 * i)));
}

void put(Bytes &out, const char *text)
{
	put(out, std::int32_t(std::strlen(text)));
	out.insert(out.end(), text, text + std::strlen(text));
}

struct COptionsBytes
{
	float DeltaZ = 0.8f;
	bool TestSurface = true;
	float CellSize = 1.5f;
	bool BgColor = true;
	bool ShowLumel = false, Shadow = false, Lighting = false;
	const char *Dir = "c:\\temp";
	std::int32_t Method = 0;
	float Lumel = 0.25f;
	std::int32_t OverSampling = 1;
	bool Exclude = false;

	/// The file of that version, put together field by field, newest first.
	Bytes file(std::uint8_t version = 4) const
	{
		Bytes out{version};
		if (version >= 4)
			put(out, DeltaZ);
		if (version >= 3)
			out.push_back(TestSurface), put(out, CellSize);
		if (version >= 2)
			out.push_back(BgColor);
		out.push_back(ShowLumel), out.push_back(Shadow), out.push_back(Lighting);
		put(out, Dir), put(out, Method), put(out, Lumel), put(out, OverSampling);
		out.push_back(Exclude);
		return out;
	}
};

class ExporterOptions : public ExporterTest
{
protected:
	void SetUp() override
	{
		ExporterTest::SetUp();
		ASSERT_TRUE(host().openUtility(descriptor()));
	}
	/// Presses "Options" on the panel and then does what the user does in the dialog.
	void editOptions(const std::string &dialogActions)
	{
		CScriptedUser &user = CScriptedUser::instance();
		user.parse("click 1008\n" + dialogActions, "options");
		user.act();
	}
};

TEST_F(ExporterOptions, DefaultsAreWrittenFieldByFieldNewestFirst)
{
	writeBytes(optionsPath(), COptionsBytes{}.file());
	editOptions("click 1");
	const Bytes written = fileBytes(optionsPath());
	EXPECT_EQ(written.size(), 38u);
	EXPECT_EQ(written, COptionsBytes{}.file());
}

TEST_F(ExporterOptions, OlderFileLoadsWhatItHasAndIsSavedAsTheCurrentVersion)
{
	COptionsBytes newer;
	newer.DeltaZ = 2.5f, newer.TestSurface = false, newer.CellSize = 3.f;
	writeBytes(optionsPath(), newer.file());
	editOptions("click 2"); // read once, so that the record holds the version-4 values

	COptionsBytes older = newer;
	older.BgColor = false, older.ShowLumel = true, older.Shadow = true, older.Lighting = true, older.Dir = "d:\\maps";
	older.Method = 1, older.Lumel = 0.5f, older.OverSampling = 4, older.Exclude = true;
	writeBytes(optionsPath(), older.file(2));
	editOptions("click 1");
	// The surface settings, absent from a version-2 file, take their defaults, whatever the record had.
	COptionsBytes expected = older;
	expected.DeltaZ = 0.8f, expected.TestSurface = true, expected.CellSize = 1.5f;
	EXPECT_EQ(fileBytes(optionsPath()), expected.file(4));
}

TEST_F(ExporterOptions, DialogFieldsGoIntoTheFile)
{
	writeBytes(optionsPath(), COptionsBytes{}.file());
	editOptions("check 1011 1\ncheck 1028 1\nclick 1013\nclick 1024\ntype 1018 \"e:\\\\lights\"\n"
	            "type 1020 1,5\ntype 1128 2.25\ntype 1129 oops\nclick 1");
	COptionsBytes expected;
	expected.Lighting = true, expected.Shadow = true, expected.Method = 1, expected.OverSampling = 8;
	expected.Dir = "e:\\lights";
	// atof reads "1,5" as 1 and a text that is no number as 0.
	expected.Lumel = 1.f, expected.CellSize = 2.25f, expected.DeltaZ = 0.f;
	EXPECT_EQ(fileBytes(optionsPath()), expected.file());
}

TEST_F(ExporterOptions, TheDialogReadsEditsUpTo1024Characters)
{
	// 1024 characters of the directory are kept and the rest dropped; a number's 1024th character still counts.
	writeBytes(optionsPath(), COptionsBytes{}.file());
	const std::string dir(1030, 'd');
	editOptions("type 1018 \"" + dir + "\"\ntype 1020 " + std::string(1023, '0') + "5\nclick 1");
	COptionsBytes expected;
	const std::string kept(1024, 'd');
	expected.Dir = kept.c_str();
	expected.Lumel = 5.f;
	EXPECT_EQ(fileBytes(optionsPath()), expected.file());
}

TEST_F(ExporterOptions, TheFolderPickerFillsTheDirectoryAndChoicesWithoutAButtonStay)
{
	// A light method or oversampling that no button stands for checks none, so "OK" leaves it as it was.
	COptionsBytes stored;
	stored.Method = 2, stored.OverSampling = 3;
	writeBytes(optionsPath(), stored.file());
	editOptions("click 1019\nfolder \"" + _Folder.string() + "\"\nclick 1");
	EXPECT_NE(transcript().find("folder browser \"LightMaps Directory\""), std::string::npos) << transcript();
	COptionsBytes expected = stored;
	const std::string folder = _Folder.string();
	expected.Dir = folder.c_str();
	EXPECT_EQ(fileBytes(optionsPath()), expected.file());
}

TEST_F(ExporterOptions, CancelKeepsTheFileAndTheCloseBoxSavesItUnchanged)
{
	COptionsBytes stored;
	stored.Lumel = 0.125f;
	writeBytes(optionsPath(), stored.file());
	editOptions("check 1028 1\nclick 2");
	EXPECT_EQ(fileBytes(optionsPath()), stored.file());
	// A version-1 file gives the newer fields their defaults, which the stored file holds too.
	writeBytes(optionsPath(), stored.file(1));
	editOptions("check 1028 1\nclose");
	EXPECT_EQ(fileBytes(optionsPath()), stored.file());
}

TEST_F(ExporterOptions, AVersionZeroFileGivesTheDefaultsAndANewerOneIsRefused)
{
	COptionsBytes stored;
	stored.Lumel = 0.125f, stored.Dir = "d:\\maps";
	writeBytes(optionsPath(), stored.file());
	editOptions("click 2");
	Bytes newer = stored.file();
	newer[0] = 5;
	// Version 0 holds no field, so every one takes its default; a refused file leaves the record alone.
	const struct
	{
		Bytes file;
		bool reported;
		Bytes saved;
	} cases[] = {{newer, true, stored.file()}, {Bytes{0}, false, COptionsBytes{}.file()}};
	for (const auto &[file, reported, saved] : cases)
	{
		CScriptedUser::instance().reset();
		writeBytes(optionsPath(), file);
		editOptions("click 1");
		EXPECT_EQ(fileBytes(optionsPath()), saved) << int(file[0]);
		EXPECT_EQ(transcript().find("KivExportScene.cfg corrupted or old version") != std::string::npos, reported)
		    << transcript();
	}
}

TEST_F(ExporterOptions, ADamagedFileIsReportedAndAnUnwritableOneTooAndThePanelGoesOn)
{
	Bytes cut = COptionsBytes{}.file();
	cut.resize(10);
	writeBytes(optionsPath(), cut);
	editOptions("click 2");
	EXPECT_NE(transcript().find("KivExportScene.cfg corrupted or old version"), std::string::npos) << transcript();

	EXPECT_NE(transcript().find("message box \"Error\" (warning): KivExportScene.cfg corrupted"), std::string::npos);
	// The fields read before the cut keep what the file gave them, the others what the record held.
	COptionsBytes held;
	held.Dir = "d:\\maps", held.Lumel = 0.5f, held.BgColor = false;
	writeBytes(optionsPath(), held.file());
	editOptions("click 2");
	COptionsBytes damaged;
	damaged.DeltaZ = 2.5f, damaged.TestSurface = false, damaged.CellSize = 3.f;
	cut = damaged.file();
	cut.resize(10);
	writeBytes(optionsPath(), cut);
	editOptions("click 1");
	COptionsBytes expected = held;
	expected.DeltaZ = 2.5f, expected.TestSurface = false, expected.CellSize = 3.f;
	EXPECT_EQ(fileBytes(optionsPath()), expected.file());

	std::filesystem::remove(optionsPath());
	std::filesystem::create_directories(optionsPath());
	CScriptedUser::instance().reset();
	editOptions("click 1");
	EXPECT_NE(transcript().find("message box \"Kiv export\" (warning): Can't open the file"), std::string::npos)
	    << transcript();

	std::filesystem::remove_all(optionsPath());
	editOptions("click 1");
	EXPECT_EQ(fileBytes(optionsPath()).size(), 38u);
	// The file is written beside its place and put there whole: nothing else is left in the folder.
	for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(optionsPath()).parent_path()))
		EXPECT_EQ(entry.path().filename(), "KivExportScene.cfg");
}

} // namespace
} // namespace KVTEST

namespace KVTEST
{
namespace
{

TEST_F(ExporterOptions, ScriptOptionsHoldForTheirCallUntilTheFileIsReadAgain)
{
	run("Box name:\"Crate\"");
	const std::string shapeEx =
	    "KivExportShapeEx $Crate \"" + at("crate.shape") + "\" true false \"e:\\\\lm\" 1 0.5 4 true true";
	COptionsBytes given;
	given.Shadow = true, given.Dir = "e:\\lm", given.Method = 1, given.Lumel = 0.5f, given.OverSampling = 4;
	given.Exclude = true, given.ShowLumel = true;

	// With an options file, the next command reads it again.
	writeBytes(optionsPath(), COptionsBytes{}.file());
	run(shapeEx);
	editOptions("click 1");
	EXPECT_EQ(fileBytes(optionsPath()), COptionsBytes{}.file());

	// Without one, the script's options stay in force.
	std::filesystem::remove(optionsPath());
	run(shapeEx);
	editOptions("click 1");
	EXPECT_EQ(fileBytes(optionsPath()), given.file());
}

TEST_F(ExporterOptions, TheScriptsLightingOptionsAreTheOnesItsExportUses)
{
	// A lumel size of 0 refuses the lightmaps of a node that asks for them, and so fails its export: that shows
	// which options the export ran with.
	run("f = Box name:\"Floor\"\nf.material = KivMaterial iShaderType:4 bLightMap:true iLightMapChannel:1");
	COptionsBytes stored;
	stored.Lumel = 0.f;
	writeBytes(optionsPath(), stored.file());
	const std::string shapeEx = "KivExportShapeEx $Floor \"" + at("lit.shape") + "\" false true \"" + _Folder.string() +
	                            "\" 0 0.0 1 false false";
	EXPECT_EQ(run(shapeEx)->printed(), "false");
	// The file computes no lightmaps, so the next export, reading it again, has nothing to refuse.
	EXPECT_EQ(run("KivExportShape $Floor \"" + at("plain.shape") + "\"")->printed(), "true");
}

} // namespace
} // namespace KVTEST
