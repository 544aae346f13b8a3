/*
 * Drives the painter's settings from outside: text files go through the key and view loaders, raw
 * registry values through the load and save at the two ends of a run, and a small tile bank
 * through the previews, icons and cursors made from it. Nearly all these values are globals of the
 * process, so the fixture puts them back around each test and empties the scripted user that
 * answers the dialogs. Two helpers reach the registry without the painter's code, which separates
 * what was stored from what memory still held. Each loadPainterSettings here is followed by a
 * savePainterSettings, which also drops the resources the load made.
 */
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/config_file.h"
#include "platform/windows/registry.h"
#include "platform/windows/scripted_user.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_icons.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

using namespace KV3D;

namespace
{

/// Puts the painter's keys, view values, colours and the registry key back as a fresh module has them.
class PainterSettings : public ::testing::Test
{
protected:
	// Tests outside this fixture share the same globals, so the values are put back before a test
	// as well as after it.
	void SetUp() override { reset(); }
	void TearDown() override
	{
		reset();
		// The name stays empty in a test that never called file(), and then there is nothing to
		// remove.
		if (!keysFile.empty())
			std::filesystem::remove(keysFile);
	}

	// The two arrays of custom colours are not put back here, so their start values can only be
	// checked in a fresh process.
	static void reset()
	{
		std::copy(std::begin(PainterKeyDefaults), std::end(PainterKeyDefaults), std::begin(PainterKeys));
		LightDirection = CVector(1.f, 1.f, -1.f);
		LightDiffuse = CRGBA(255, 255, 255, 255);
		LightAmbiant = CRGBA(0, 0, 0, 255);
		LightMultiply = 1.f;
		ZoomSpeed = 300.f;
		color1 = 0xFFFFFF;
		color2 = 0;
		opacity1 = opacity2 = hardness1 = hardness2 = 1.f;
		background = 0x808080;
		// Without the key a load finds no values and leaves the variables as set above.
		RegDeleteKey(HKEY_CURRENT_USER, PainterRegistryKey);
		KVWIN::CScriptedUser::instance().reset();
	}

	// Writes the text to a temporary file and remembers its name for TearDown. The process id
	// keeps test processes running side by side apart; a second call in one test overwrites the
	// first file.
	std::string file(const std::string &text)
	{
		const std::string path =
		    (std::filesystem::temp_directory_path() / ("kiv-paint-keys-" + std::to_string(::getpid()) + ".cfg"))
		        .string();
		// The unnamed stream is destroyed at the end of this statement, so the text is flushed and
		// the file closed before a loader opens it.
		std::ofstream(path) << text;
		keysFile = path;
		return path;
	}

	std::string keysFile;
};

/// A REG_DWORD of the painter's key, as another program would read it.
bool readDword(const char *name, uint32 &value)
{
	HKEY key = nullptr;
	if (RegOpenKeyEx(HKEY_CURRENT_USER, PainterRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
		return false;
	// The size goes in as the room in value and comes back as the number of bytes stored.
	DWORD type = 0, size = sizeof(value);
	// A value of another type or length counts as unreadable, so the result in value means
	// something only when this returns true.
	const bool ok =
	    RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
	    type == REG_DWORD && size == 4;
	RegCloseKey(key);
	return ok;
}

/// Writes a REG_DWORD of the painter's key, as another program would.
void writeDword(const char *name, uint32 value)
{
	HKEY key = nullptr;
	DWORD disposition = 0;
	// An existing key is opened rather than emptied, so repeated calls add their values side by
	// side. A failed assertion leaves only this helper, not the test that called it.
	ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, PainterRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
	                         &disposition),
	          ERROR_SUCCESS);
	RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
	RegCloseKey(key);
}

} // namespace

TEST_F(PainterSettings, AKeyFileThatSetsOneActionKeepsEveryOtherDefault)
{
	// The second binding is a sum, which the parser works out: 0x30 + 3 is 0x33. The comment after
	// the first must be skipped.
	loadKeyConfigFile(file("Pick = 65; // A\nZoomOut = 0x30 + 3;\n"));
	for (uint i = 0; i < PainterKeyCount; i++)
	{
		const sint expected = i == KeyPick ? 65 : i == KeyZoomOut ? 0x33 : PainterKeyDefaults[i];
		EXPECT_EQ(PainterKeys[i], expected) << PainterKeyNames[i];
	}
}

TEST_F(PainterSettings, AMissingOrBrokenKeyFileThrowsAndChangesNothing)
{
	PainterKeys[KeyPick] = 12;
	EXPECT_THROW(loadKeyConfigFile("/nonexistent/keys.cfg"), KVMISC::EFileNotFound);
	// The first line is valid and the second is not. KeySelect still holds 0x20 afterwards, not 1,
	// so no value is taken before the whole file has been parsed.
	EXPECT_THROW(loadKeyConfigFile(file("Select = 1;\nPick = ;\n")), KVMISC::EParseError);
	EXPECT_EQ(PainterKeys[KeyPick], 12);
	EXPECT_EQ(PainterKeys[KeySelect], 0x20);
}

TEST_F(PainterSettings, ViewValuesOfTheWrongSizeKeepTheirDefaults)
{
	// A direction needs three numbers, so two are refused. A colour takes three and gets alpha
	// 255; four are refused, even though the fourth could be read as an alpha.
	loadViewConfigFile(file("LightDirection = {1.0, 2.0};\nLightDiffuse = {10, 20, 30};\nLightAmbiant = {1, 2, 3, 4};\n"
	                        "ZoomSpeed = {50.0, 7.0};\n"));
	EXPECT_EQ(LightDirection, CVector(1.f, 1.f, -1.f));
	EXPECT_EQ(LightDiffuse, CRGBA(10, 20, 30, 255));
	EXPECT_EQ(LightAmbiant, CRGBA(0, 0, 0, 255));
	EXPECT_EQ(LightMultiply, 1.f);
	EXPECT_EQ(ZoomSpeed, 50.f) << "a single value takes the first of several";
	// The same direction variable with three numbers is taken, so the refusal above was due to the
	// count and not to the name.
	loadViewConfigFile(file("LightDirection = {0.0, 0.0, -2.0};\nLightMultiply = 1.5;\n"));
	EXPECT_EQ(LightDirection, CVector(0.f, 0.f, -2.f));
	EXPECT_EQ(LightMultiply, 1.5f);
}

TEST_F(PainterSettings, TheKeyFileBesideTheModuleIsCommentedAndHoldsTheDefaults)
{
	// The test runner has to set this variable to the directory where the plug-in was built or
	// installed.
	const char *bin = std::getenv("KIV_BIN_DIR");
	ASSERT_NE(bin, nullptr);
	const std::string path = std::string(bin) + "/keys.cfg";
	ASSERT_TRUE(std::filesystem::exists(std::string(bin) + "/kivpaintpatch.dlm"));
	std::ifstream in(path);
	ASSERT_TRUE(in) << "installed beside the module";
	const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// This counts single slashes, and a line comment has two of them, so the limit is passed from
	// about 21 comments on.
	EXPECT_GT(std::count(text.begin(), text.end(), '/'), 40) << "every binding says what it does";

	// The file is first read without the painter's loader, which would keep the old value of a key
	// that the file leaves out.
	KVMISC::CConfigFile config;
	config.load(path);
	for (uint i = 0; i < PainterKeyCount; i++)
		EXPECT_EQ(config.getVar(PainterKeyNames[i]).asInt(), PainterKeyDefaults[i]) << PainterKeyNames[i];
	// With every key at -1, a binding missing from the file shows up below instead of passing as a
	// default that was already there.
	for (uint i = 0; i < PainterKeyCount; i++)
		PainterKeys[i] = -1;
	loadKeyConfigFile(path);
	loadViewConfigFile(path);
	EXPECT_TRUE(std::equal(std::begin(PainterKeys), std::end(PainterKeys), std::begin(PainterKeyDefaults)));
	EXPECT_EQ(LightDirection, CVector(1.f, 1.f, -1.f));
	EXPECT_EQ(LightDiffuse, CRGBA(255, 255, 255, 255));
	EXPECT_EQ(LightAmbiant, CRGBA(0, 0, 0, 255));
	EXPECT_EQ(LightMultiply, 1.f);
	EXPECT_EQ(ZoomSpeed, 300.f);
}

TEST_F(PainterSettings, TheColoursGoToTheRegistryAsDwordsAndComeBack)
{
	CTerrainTileBank bank;
	loadPainterSettings(bank);
	EXPECT_EQ(color1, 0xFFFFFFu) << "no key: the values stay";
	ASSERT_NE(PainterResources, nullptr);
	color1 = 0x00332211;
	// The strengths are stored as the bits of a float: 1.0 becomes 0x3F800000 and 0.25 becomes
	// 0x3E800000.
	opacity1 = 1.f;
	hardness2 = 0.25f;
	savePainterSettings();
	// The load created the resources and the save released them, so the two calls enclose a run.
	EXPECT_EQ(PainterResources, nullptr);
	const struct
	{
		const char *name;
		uint32 value;
	} stored[] = {{"Background", 0x808080}, {"Color1", 0x332211},  {"Color2", 0},        {"Opa1", 0x3F800000},
	              {"Opa2", 0x3F800000},     {"Hard1", 0x3F800000}, {"Hard2", 0x3E800000}};
	for (const auto &[name, value] : stored)
	{
		uint32 read = 0;
		ASSERT_TRUE(readDword(name, read)) << name;
		EXPECT_EQ(read, value) << name;
	}

	// Memory now differs from the registry, so the values expected after the next load can only
	// have come from there.
	color1 = 0;
	hardness2 = 1.f;
	// A value of the wrong size is not a colour: that variable keeps what it holds.
	HKEY key = nullptr;
	ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, PainterRegistryKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
	const BYTE shortValue[2] = {1, 2};
	RegSetValueEx(key, "Background", 0, REG_BINARY, shortValue, 2);
	RegCloseKey(key);
	// This is neither the default nor the colour saved above, so finding it after the load shows
	// that the variable was not touched.
	background = 0x123456;
	loadPainterSettings(bank);
	EXPECT_EQ(color1, 0x332211u);
	EXPECT_EQ(hardness2, 0.25f);
	EXPECT_EQ(background, 0x123456u);
	// Ends the second run, so that its resources do not outlive the bank they were made from.
	savePainterSettings();
}

namespace
{

/// Reads and writes the settings of a registry without the painter's key: true when what was written is the
/// defaults and the custom colours are all zero.
bool freshSettingsAreTheDefaults()
{
	RegDeleteKey(HKEY_CURRENT_USER, PainterRegistryKey);
	CTerrainTileBank bank;
	loadPainterSettings(bank);
	savePainterSettings();
	// Grey, white and black, each brush value at full strength (1.0 is 0x3F800000).
	const std::pair<const char *, uint32> expected[] = {
	    {"Background", 0x808080}, {"Color1", 0xFFFFFF},  {"Color2", 0},        {"Opa1", 0x3F800000},
	    {"Opa2", 0x3F800000},     {"Hard1", 0x3F800000}, {"Hard2", 0x3F800000}};
	// Mistakes are counted rather than reported through test macros, because the caller learns the
	// outcome only from the exit code of the process.
	int wrong = 0;
	for (const auto &[name, value] : expected)
	{
		uint32 read = 0;
		// The value is compared only after a successful read; a missing value and a wrong one each
		// count once.
		wrong += !readDword(name, read) || read != value;
	}
	// Taking the array by reference keeps its length of 16, which begin and end need; a plain
	// pointer would lose it.
	const auto zero = [](const COLORREF(&colours)[16])
	{ return std::all_of(std::begin(colours), std::end(colours), [](COLORREF c) { return c == 0; }); };
	RegDeleteKey(HKEY_CURRENT_USER, PainterRegistryKey);
	return wrong == 0 && zero(BrushCustomColours) && zero(BackgroundCustomColours);
}

} // namespace

TEST(PainterSettingsOfAFreshModule, WithoutTheKeyTheDefaultsStayAndAreWrittenAtTheEnd)
{
	// The module's values as the host first loads it, in a process of its own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The threadsafe style runs the test program again for the child, so the globals still have
	// their initial values there. The fixture is not used, since its reset would write the very
	// defaults being checked.
	EXPECT_EXIT(std::exit(freshSettingsAreTheDefaults() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(PainterSettings, ARunStartsWithTheSevenValuesAsTheRegistryHoldsThem)
{
	// The seven values all differ, so two variables read from each other's names would be noticed.
	// As floats, 0x3F000000 is 0.5, 0x3E800000 is 0.25 and 0x3F400000 is 0.75.
	const std::pair<const char *, uint32> stored[] = {{"Background", 0x00102030},
	                                                  {"Color1", 0x00405060},
	                                                  {"Color2", 0x00708090},
	                                                  {"Opa1", 0x3F000000},
	                                                  {"Opa2", 0x3E800000},
	                                                  {"Hard1", 0x3F400000},
	                                                  {"Hard2", 0}};
	for (const auto &[name, value] : stored)
		writeDword(name, value);
	CTerrainTileBank bank;
	loadPainterSettings(bank);
	EXPECT_EQ(background, 0x00102030u);
	EXPECT_EQ(color1, 0x00405060u);
	EXPECT_EQ(color2, 0x00708090u);
	EXPECT_EQ(opacity1, 0.5f);
	EXPECT_EQ(opacity2, 0.25f);
	EXPECT_EQ(hardness1, 0.75f);
	EXPECT_EQ(hardness2, 0.f);
	savePainterSettings();
}

TEST_F(PainterSettings, BothColourDialogsTakeTheirCustomColoursFromTheSixteenValues)
{
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	// Without the key the colours in memory stay.
	BrushCustomColours[3] = 0x111111;
	// The answer is given before the dialog opens. A cancelled dialog returns false but has read
	// the custom colours by then, which is all this test needs.
	user.cancelColour();
	EXPECT_FALSE(chooseBrushColor());
	EXPECT_EQ(BrushCustomColours[3], 0x111111u);

	// Each slot gets its own multiple, from 0x010203 for slot 0 up to 0x102030 for slot 15, so a
	// shifted or swapped slot shows.
	for (int i = 0; i < 16; i++)
		writeDword(("Color" + std::to_string(i)).c_str(), 0x010203u * uint32(i + 1));
	user.cancelColour();
	EXPECT_FALSE(chooseBackgroundColor());
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(BackgroundCustomColours[i], 0x010203u * uint32(i + 1)) << i;

	// The brush colours are stored in "Color1" and "Color2" too, so a run's end changes custom colours 1 and 2.
	color1 = 0x00ABCDEF;
	color2 = 0x00123456;
	savePainterSettings();
	user.cancelColour();
	EXPECT_FALSE(chooseBrushColor());
	// Neither brush colour is stored under "Color0", so the first slot keeps what was written
	// before the run's end.
	EXPECT_EQ(BrushCustomColours[0], 0x010203u);
	EXPECT_EQ(BrushCustomColours[1], 0x00ABCDEFu);
	EXPECT_EQ(BrushCustomColours[2], 0x00123456u);
}

TEST_F(PainterSettings, TheBrushColourDialogKeepsItsCustomColoursInTheRegistry)
{
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	color1 = RGB(1, 2, 3);
	user.chooseColour(RGB(10, 20, 30));
	ASSERT_TRUE(chooseBrushColor());
	EXPECT_EQ(color1, RGB(10, 20, 30));
	uint32 custom = 1;
	// The fixture deleted the key, so finding this value at all proves that accepting the dialog
	// wrote the custom colours, up to the last one.
	EXPECT_TRUE(readDword("Color15", custom));
	EXPECT_EQ(custom, BrushCustomColours[15]);

	user.cancelColour();
	EXPECT_FALSE(chooseBackgroundColor());
	EXPECT_EQ(background, 0x808080u);
	// Each dialog opens on the colour it edits.
	const auto opened = [&](const char *line)
	{ return std::find(user.transcript().begin(), user.transcript().end(), line) != user.transcript().end(); };
	// The brush dialog opened on the colour held before the choice, not on the chosen 10, 20, 30.
	// The background 0x808080 is 128 in each channel.
	EXPECT_TRUE(opened("colour chooser (1 2 3)"));
	EXPECT_TRUE(opened("colour chooser (128 128 128)"));
}

TEST_F(PainterSettings, TheBankMessageIsShownOncePerRun)
{
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	// Starts a run: the first message after this call is shown and further ones are dropped until
	// the next call.
	resetIncompatibleBank();
	showIncompatibleBank();
	showIncompatibleBank();
	// No answer was prepared for the message, so each time it is really shown it adds one to this
	// count.
	EXPECT_EQ(user.unansweredCount(), 1u);
	resetIncompatibleBank();
	showIncompatibleBank();
	EXPECT_EQ(user.unansweredCount(), 2u);
	const auto shown =
	    std::count_if(user.transcript().begin(), user.transcript().end(),
	                  [](const std::string &line)
	                  {
		                  return line.find("The tile bank is not compatible with your zone.") != std::string::npos &&
		                         line.find("Tile paint") != std::string::npos;
	                  });
	EXPECT_EQ(shown, 2);
}

TEST_F(PainterSettings, ThePreviewsOfTheBankListTheTilesOfEachGroup)
{
	CTerrainTileBank bank;
	bank._AbsPath = "/bank/";
	bank._TileVector.resize(5);
	// The flags give the groups, one bit each from 0x10 upwards: 0x10 is group 0, 0x20 is group 1
	// and 0x8000 is group 11. A tile with 0x30 is in groups 0 and 1, and one with 0 is in none.
	const struct
	{
		uint32 flags;
		const char *diffuse;
	} tiles[] = {{0x10, "a.tga"}, {0x30, "b.tga"}, {0x0, "c.tga"}, {0x8000, "d.tga"}, {0x20, ""}};
	for (size_t i = 0; i < 5; i++)
	{
		bank._TileVector[i]._Flags = tiles[i].flags;
		bank._TileVector[i]._BitmapName[CBankTile::Diffuse] = tiles[i].diffuse;
	}
	bank._TileSetVector.resize(2);
	CTileSet &set = bank._TileSetVector[0];
	set._Tile128 = {0, 1, 2, 4};
	set._Tile256 = {3};
	bank._DisplacementMap.resize(2);
	bank._DisplacementMap[0].setEmpty();
	bank._DisplacementMap[1]._FileName = "noise.tga";
	set._DisplacementBitmap[3] = 1;
	bank._TileSetVector[1]._Tile256 = {1};

	PaintResources resources(bank, nullptr);
	ASSERT_EQ(resources.previews.size(), 2u);
	const TileSetPreview &first = resources.previews[0];
	ASSERT_TRUE(first.thumbnail);
	EXPECT_EQ(static_cast<CTextureFile *>(first.thumbnail.getPtr())->getFileName(), "/bank/a.tga");
	// The lists hold positions within the set's own tile list, not numbers in the bank: tile 4
	// stands at position 3 of _Tile128, and tile 3 at position 0 of _Tile256.
	EXPECT_EQ(first.tiles128[0], (std::vector<sint>{0, 1}));
	// The last tile has no picture of its own, but its name joined to the bank's path is not empty; as in the
	// variant choice, it belongs to its group.
	EXPECT_EQ(first.tiles128[1], (std::vector<sint>{1, 3}));
	// groupTilePositions counts groups from one, so its group 2 is index 1 here and its group 12
	// is index 11.
	EXPECT_EQ(first.tiles128[1], groupTilePositions(bank, 0, false, 2));
	EXPECT_EQ(first.tiles256[11], groupTilePositions(bank, 0, true, 12));
	EXPECT_EQ(first.tiles256[11], (std::vector<sint>{0}));
	for (sint g = 2; g < 11; g++)
		EXPECT_TRUE(first.tiles128[g].empty() && first.tiles256[g].empty()) << g;
	ASSERT_TRUE(first.groupThumbnails[1]);
	EXPECT_EQ(static_cast<CTextureFile *>(first.groupThumbnails[1].getPtr())->getFileName(), "/bank/b.tga");
	EXPECT_FALSE(first.groupThumbnails[2]);
	ASSERT_TRUE(first.groupThumbnails[11]) << "a group with only 256 tiles takes its thumbnail from them";
	EXPECT_EQ(static_cast<CTextureFile *>(first.groupThumbnails[11].getPtr())->getFileName(), "/bank/d.tga");
	for (uint j = 0; j < 16; j++)
		EXPECT_EQ(bool(first.displacements[j]), j == 3) << "the empty map gives no texture: " << j;
	EXPECT_EQ(static_cast<CTextureFile *>(first.displacements[3].getPtr())->getFileName(), "/bank/noise.tga");
	EXPECT_FALSE(first.displacements[3]->allowsSizeReduction());
	// This set has a 256 tile but no 128 tile, and the thumbnail of a set comes from the 128 list
	// alone.
	EXPECT_FALSE(resources.previews[1].thumbnail) << "an empty first tile list";

	EXPECT_NE(resources.pickCursor, nullptr);
	EXPECT_NE(resources.fillCursor, nullptr);
	EXPECT_NE(resources.vimbleCursor, nullptr);
	EXPECT_NE(resources.getStateCursor, nullptr);
	ASSERT_TRUE(resources.undoStack);
	EXPECT_EQ(resources.undoStack->UndoCount, 0u);
	// Room for the entries is reserved in advance, while the number of undo steps is still zero.
	EXPECT_GE(resources.undoStack->Pending.capacity(), 500u);
	EXPECT_GE(resources.undoStack->RedoSteps[9].capacity(), 500u);
}

TEST_F(PainterSettings, TheIconsAreDistinctPicturesOfTheirSizesWithTransparency)
{
	const uint32 sizes[PaintIconCount] = {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
	                                      64, 64, 64, 64, 64, 64, 16, 16, 32, 32, 32, 32};
	std::set<std::vector<uint8>> seen;
	for (uint i = 0; i < PaintIconCount; i++)
	{
		const CPaintIconImage image = drawPaintIcon(TPaintIcon(i));
		ASSERT_EQ(image.Width, sizes[i]) << i;
		ASSERT_EQ(image.Height, sizes[i]) << i;
		const auto clear = std::count_if(image.Pixels.begin(), image.Pixels.end(), [](CRGBA p) { return p.A == 0; });
		const auto shown = std::count_if(image.Pixels.begin(), image.Pixels.end(), [](CRGBA p) { return p.A > 128; });
		EXPECT_GT(clear, 0) << "icon " << i << " has a transparent background";
		// The limit grows with the picture: more than 102 clearly visible pixels for a 64 x 64
		// icon and more than 6 for a 16 x 16 one.
		EXPECT_GT(shown, long(image.Pixels.size() / 40)) << "icon " << i << " shows something";
		const std::vector<uint8> file = encodeTarga(image);
		EXPECT_TRUE(seen.insert(file).second) << "icon " << i << " looks like another";
		// A Targa file here is an 18-byte header, four bytes a pixel and a 26-byte footer: 16428
		// bytes for a 64 x 64 icon.
		ASSERT_EQ(file.size(), 18 + 4 * image.Pixels.size() + 26);
		// The footer ends with this signature and a zero byte, which the range leaves out.
		EXPECT_EQ(std::string(file.end() - 18, file.end() - 1), "TRUEVISION-XFILE.");
	}

	// Each icon texture reads back as the picture it was drawn as.
	CTerrainTileBank bank;
	PaintResources resources(bank, nullptr);
	const struct
	{
		ITexture *texture;
		TPaintIcon icon;
	} textures[] = {{resources.brushSizeIcons[2].getPtr(), IconBrushSize2},
	                {resources.tileGroupIcons[12].getPtr(), IconGroup0},
	                {resources.lockBordersIcon.getPtr(), IconLockBorders},
	                {resources.tileStateIcons[1].getPtr(), IconTileState1}};
	for (const auto &[texture, icon] : textures)
	{
		ASSERT_NE(texture, nullptr);
		texture->fillBitmap();
		texture->convertToRGBA();
		const CPaintIconImage image = drawPaintIcon(icon);
		ASSERT_EQ(texture->getWidth(), image.Width);
		const std::vector<uint8> &pixels = texture->getPixels();
		ASSERT_EQ(pixels.size(), 4 * image.Pixels.size());
		// The top, middle and bottom rows are enough to catch a picture read upside down or cut
		// short.
		for (uint32 y : {0u, image.Height / 2, image.Height - 1})
			for (uint32 x = 0; x < image.Width; x++)
			{
				const CRGBA p = image.at(x, y);
				const uint8 *q = &pixels[4 * (y * image.Width + x)];
				ASSERT_EQ((std::array<uint8, 4>{q[0], q[1], q[2], q[3]}), (std::array<uint8, 4>{p.R, p.G, p.B, p.A}))
				    << icon << " at " << x << ", " << y;
			}
	}
}

TEST_F(PainterSettings, TheFourCursorsAreDistinctPicturesPointingWithAShownPixel)
{
	CTerrainTileBank bank;
	PaintResources resources(bank, nullptr);
	std::set<std::vector<DWORD>> seen;
	for (HCURSOR cursor :
	     {resources.pickCursor, resources.fillCursor, resources.vimbleCursor, resources.getStateCursor})
	{
		const KVWIN::CCursorImage *image = KVWIN::cursorImage(cursor);
		ASSERT_NE(image, nullptr);
		ASSERT_EQ(image->Width, 32);
		ASSERT_EQ(image->Height, 32);
		ASSERT_EQ(image->Pixels.size(), 32u * 32u);
		EXPECT_TRUE(seen.insert(image->Pixels).second);
		// The alpha is the top byte of each pixel, so a shift by 24 leaves it alone.
		EXPECT_TRUE(std::any_of(image->Pixels.begin(), image->Pixels.end(), [](DWORD p) { return (p >> 24) == 0; }));
		// What the cursor points with is drawn at its hot spot.
		bool shown = false;
		// Looks at up to 5 x 5 pixels around the hot spot, cut off at the picture's edges: a hot
		// spot at 0 is searched from 0 to 2.
		for (int y = std::max(0, image->HotSpotY - 2); y <= std::min(31, image->HotSpotY + 2); y++)
			for (int x = std::max(0, image->HotSpotX - 2); x <= std::min(31, image->HotSpotX + 2); x++)
				shown = shown || (image->Pixels[size_t(y * 32 + x)] >> 24) > 128;
		EXPECT_TRUE(shown) << image->HotSpotX << ", " << image->HotSpotY;
	}
}
