/*
 * Works the tile utility's panel as a user would and checks what comes out: the page, the values
 * passed on through the registry, and the materials given to the selected objects. Each panel test
 * starts with an empty scene, a folder of its own and a newly opened page, writes its bank files
 * there, plays actions through act and then reads controls, transcript or scene. The utility
 * object is static and keeps its bank and land from one test to the next, so a test that needs a
 * certain bank loads it first. The one that needs no bank at all has to run before the others.
 */
#include "tile_utility_fixture.h"

#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/patch_object.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/registry.h"
#include "platform/windows/rollup.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>
#include <vector>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;
using namespace KV3D;
using KVWIN::CScriptedUser;

// Sits under HKEY_CURRENT_USER. SetUp clears two values here and tilesetSet reads one back, so it
// has to be the key the panel writes to.
constexpr const char *TileEditorKey = "Software\\Sorvik\\Obrim\\Mosaiq";
const Class_ID RGBAddClass(0x05621932, 0x565a6387);

// A free tile may still carry names, which is what the counting and material tests use to show
// that the flag alone rules it out.
CBankTile tile(const std::string &diffuse, const std::string &additive = "", bool free = false)
{
	CBankTile t;
	t._Flags = free ? CBankTile::FreeFlag : 0;
	t._BitmapName[CBankTile::Diffuse] = diffuse;
	t._BitmapName[CBankTile::Additive] = additive;
	return t;
}

CTerrainTileBank bank(std::initializer_list<const char *> lands, std::vector<CBankTile> tiles = {},
                      const std::string &folder = "")
{
	CTerrainTileBank b;
	for (const char *name : lands)
	{
		CBankLand land;
		land._Name = name;
		b._LandVector.push_back(land);
	}
	b._TileVector = std::move(tiles);
	// Bitmap names are appended to this folder as they are, so a caller who wants images found
	// passes it with a slash at the end.
	b._AbsPath = folder;
	// Comes last because the tiles were put in directly, and the cross references have to match
	// the finished list.
	b.rebuildTileXRef();
	return b;
}

// Takes its own copy, which serialize may change. A failing ASSERT leaves only this helper; the
// test that called it goes on.
void writeBank(const std::string &path, CTerrainTileBank b)
{
	KVMISC::COFile file;
	ASSERT_TRUE(file.open(path));
	b.serialize(file);
	file.close();
}

/// A Targa image of one colour.
void writeImage(const std::string &path, uint8 r, uint8 g, uint8 b)
{
	KVMISC::CBitmap image;
	image.resizeBuffer(2, 2, KVMISC::CBitmap::RGBA);
	std::vector<uint8> &pixels = image.getPixels();
	// Four bytes a pixel, so the 2 by 2 image has 16 bytes and the loop runs four times. The file
	// is written with 24 bits, which leaves the alpha of 255 out.
	for (size_t p = 0; p < pixels.size(); p += 4)
		pixels[p] = r, pixels[p + 1] = g, pixels[p + 2] = b, pixels[p + 3] = 255;
	KVMISC::COFile file;
	ASSERT_TRUE(file.open(path));
	ASSERT_TRUE(image.writeTga(file, 24));
	file.close();
}

// Gives each test the open panel and the ways to act on it and read it. The page is looked up
// afresh by each helper, so they keep working after a test closes and reopens the utility.
class TileUtilityPanel : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(tileUtilityModule(), nullptr) << "kivtileutility.dlu did not load";
		CScriptedUser::instance().reset();
		// The panel is closed before the scene is emptied, in case an earlier test left either in
		// use; TearDown keeps the same order.
		host().closeUtility();
		host().ResetScene();
		// The process id and the test's name keep runs at the same time, and tests within one run,
		// out of each other's files.
		_Folder = fs::temp_directory_path() / ("kiv-tiles-" + std::to_string(::getpid()) + "-" +
		                                       testing::UnitTest::GetInstance()->current_test_info()->name());
		fs::remove_all(_Folder);
		fs::create_directories(_Folder);
		HKEY key = nullptr;
		// Values left by an earlier run would pass for ones written by this test. If the key does
		// not exist there is nothing to delete. This has to happen before the utility opens.
		if (RegOpenKeyEx(HKEY_CURRENT_USER, TileEditorKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS)
		{
			RegDeleteValue(key, "Bank Path");
			RegDeleteValue(key, "Tileset Set");
			RegCloseKey(key);
		}
		// Opened last, on a cleared registry and an empty scene; class 0 is the utility.
		ASSERT_TRUE(host().openUtility(tileUtilityClass(0)));
		ASSERT_EQ(host().commandPanel().pageCount(), 1);
	}
	void TearDown() override
	{
		host().closeUtility();
		host().ResetScene();
		fs::remove_all(_Folder);
		CScriptedUser::instance().reset();
	}

	Interface &host() { return *GetCOREInterface(); }
	std::string at(const std::string &name) const { return (_Folder / name).string(); }
	HWND page() { return host().commandPanel().page(0); }
	std::string text(int id)
	{
		char buffer[256] = {};
		GetWindowText(GetDlgItem(page(), id), buffer, sizeof(buffer));
		return buffer;
	}
	bool enabled(int id) { return IsWindowEnabled(GetDlgItem(page(), id)); }
	std::vector<std::string> lands()
	{
		std::vector<std::string> names;
		// 1002 is the list of lands. The names come back in list order, so a position here is the
		// land number that tilesetSet reports.
		const int count = int(SendDlgItemMessage(page(), 1002, CB_GETCOUNT, 0, 0));
		for (int i = 0; i < count; ++i)
		{
			char buffer[256] = {};
			SendDlgItemMessage(page(), 1002, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
			names.push_back(buffer);
		}
		return names;
	}
	int chosenLand() { return int(SendDlgItemMessage(page(), 1002, CB_GETCURSEL, 0, 0)); }
	// Plays the actions at once, so the page and the transcript can be checked as soon as it
	// returns.
	void act(const std::string &actions)
	{
		CScriptedUser::instance().parse(actions, "panel");
		CScriptedUser::instance().act();
	}
	// The click on 1001 opens a file dialog that the second line answers, so both have to be in
	// the same script.
	void chooseBank(const std::string &path) { act("click 1001\nfile \"" + path + "\""); }
	std::string transcript() const
	{
		std::string all;
		for (const std::string &line : CScriptedUser::instance().transcript())
			all += line + "\n";
		return all;
	}
	bool shown(const std::string &text) const { return transcript().find(text) != std::string::npos; }
	/// The land the tile tools read back; none when nothing was written.
	std::optional<DWORD> tilesetSet()
	{
		HKEY key = nullptr;
		if (RegOpenKeyEx(HKEY_CURRENT_USER, TileEditorKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
			return std::nullopt;
		// The size goes in as the room in value and comes back as the bytes stored, which is why
		// it is checked again below.
		DWORD type = 0, value = 0, size = sizeof(value);
		const bool read = RegQueryValueEx(key, "Tileset Set", nullptr, &type, reinterpret_cast<BYTE *>(&value),
		                                  &size) == ERROR_SUCCESS;
		RegCloseKey(key);
		// A value of another type or length counts as none, so a test cannot pass on a number read
		// from foreign bytes.
		if (!read || type != REG_DWORD || size != 4)
			return std::nullopt;
		return value;
	}

	fs::path _Folder;
};

TEST(TileUtilityPlugin, ExportsTheUtilityAndTheAdditiveMap)
{
	ASSERT_NE(tileUtilityModule(), nullptr);
	EXPECT_STREQ(tileUtilityEntry<LibDescriptionProc>("LibDescription")(), "Create material for tiles");
	EXPECT_EQ(tileUtilityEntry<LibVersionProc>("LibVersion")(), 0x10680800u);
	EXPECT_EQ(tileUtilityEntry<LibNumberClassesProc>("LibNumberClasses")(), 2);
	// Two classes are exported, so 2 and -1 lie just outside the range on either side and give
	// null.
	EXPECT_EQ(tileUtilityClass(2), nullptr);
	EXPECT_EQ(tileUtilityClass(-1), nullptr);
	ClassDesc *utility = tileUtilityClass(0);
	ASSERT_NE(utility, nullptr);
	EXPECT_TRUE(utility->IsPublic());
	EXPECT_STREQ(utility->ClassName(), "Kiv Tile Bank");
	EXPECT_EQ(utility->SuperClassID(), 0x1020u);
	EXPECT_EQ(utility->ClassID(), Class_ID(0x002301c0, 0x4c156b46));
	EXPECT_STREQ(utility->Category(), "Kiv Tools");
	EXPECT_STREQ(utility->InternalName(), "Kiv tile bank utility");
	EXPECT_EQ(utility->HInstance(), tileUtilityModule());
	EXPECT_EQ(utility->Create(FALSE), utility->Create(FALSE)) << "one utility object";
	EXPECT_EQ(tileUtilityClass(1)->ClassID(), RGBAddClass);
}

// Runs first: the utility is one static object, and nothing here has loaded a bank into it yet.
TEST_F(TileUtilityPanel, BeforeAnyBankItAsksForOneAndShowsItsVersion)
{
	EXPECT_EQ(text(1001), "Click to choose a bank..");
	EXPECT_EQ(text(1004), "");
	EXPECT_EQ(text(1005), "");
	EXPECT_EQ(text(1006), "");
	EXPECT_EQ(text(1007), "Version 1.0.0.0");
	EXPECT_FALSE(enabled(1002));
	EXPECT_FALSE(enabled(1003));
	EXPECT_TRUE(lands().empty());

	// The file dialog is cancelled, which leaves the panel without a bank. Control 1003 is then
	// still disabled, so its click is the one action refused.
	act("click 1001\nfile cancel\nclick 1003");
	EXPECT_TRUE(shown("\"Choose a bank file\"")) << transcript();
	EXPECT_FALSE(shown("message box")) << transcript();
	EXPECT_EQ(CScriptedUser::instance().refusedCount(), 1u) << "Setup material stays off without a bank";
	// SetUp deleted both values, so empty here means that cancelling wrote nothing.
	EXPECT_EQ(readTileBankPath(), "");
	EXPECT_FALSE(tilesetSet());
}

TEST_F(TileUtilityPanel, ABankShowsItsNameItsDistinctBitmapsAndItsLands)
{
	// Diffuse names count as A.tga with a.TGA, b.tga and the two accented ones, four in all.
	// Additive names count as glow.tga in its two spellings, Glow2.tga and e.tga, three in all.
	// Empty names are left out.
	const std::vector<CBankTile> tiles = {
	    tile("A.tga", "glow.tga"),
	    tile("a.TGA", "GLOW.tga"),
	    tile("b.tga", "Glow2.tga"),
	    tile("c.tga", "d.tga", true), // free: counts nothing
	    tile(""),
	    tile("", "e.tga"),
	    // Only A to Z are folded, so these two differ.
	    tile("\xC9.tga"),
	    tile("\xE9.tga"),
	};
	const std::string path = at("MYBANK.bank");
	writeBank(path, bank({"temperate", "mountain", "desert"}, tiles));
	chooseBank(path);

	// The button shows the file name without folder and extension, with a capital first and the
	// rest in small letters.
	EXPECT_EQ(text(1001), "Mybank");
	EXPECT_EQ(text(1004), "4 diffuse tiles.");
	EXPECT_EQ(text(1005), "3 additive tiles.");
	EXPECT_EQ(lands(), (std::vector<std::string>{"temperate", "mountain", "desert"}));
	EXPECT_EQ(chosenLand(), 0);
	EXPECT_TRUE(enabled(1002));
	EXPECT_TRUE(enabled(1003));
	EXPECT_EQ(readTileBankPath(), path);
	// Land 0 is written as soon as the bank is loaded, before the user picks anything.
	EXPECT_EQ(tilesetSet(), 0u);

	act("pick 1002 desert");
	EXPECT_EQ(tilesetSet(), 2u);
	EXPECT_EQ(chosenLand(), 2);
	EXPECT_FALSE(shown("message box")) << transcript();

	// The utility keeps its bank and land while the panel is closed; the third line stays as the page made it.
	host().closeUtility();
	ASSERT_TRUE(host().openUtility(tileUtilityClass(0)));
	EXPECT_EQ(text(1001), "Mybank");
	EXPECT_EQ(text(1004), "4 diffuse tiles.");
	EXPECT_EQ(text(1006), "Static");
	EXPECT_EQ(chosenLand(), 2);
	EXPECT_TRUE(enabled(1003));
}

TEST_F(TileUtilityPanel, ALandTheNextBankLacksBecomesTheFirst)
{
	// Lands 0 to 5 in the first bank and 0 to 2 in the second: land 5 has no match after the
	// change and falls back to 0, while land 2 exists in both and is kept on the way back.
	writeBank(at("six.bank"), bank({"l0", "l1", "l2", "l3", "l4", "l5"}));
	writeBank(at("three.bank"), bank({"m0", "m1", "m2"}));
	writeBank(at("none.bank"), bank({}));
	chooseBank(at("six.bank"));
	act("pick 1002 5");
	EXPECT_EQ(tilesetSet(), 5u);

	chooseBank(at("three.bank"));
	EXPECT_EQ(tilesetSet(), 0u);
	EXPECT_EQ(chosenLand(), 0);
	EXPECT_EQ(lands(), (std::vector<std::string>{"m0", "m1", "m2"}));
	act("pick 1002 2");
	chooseBank(at("six.bank"));
	EXPECT_EQ(tilesetSet(), 2u) << "a land the new bank has stays";
	EXPECT_EQ(chosenLand(), 2);

	// A bank without lands is read, but leaves nothing to choose.
	chooseBank(at("none.bank"));
	// The bank was read without error, so its path is passed on even though the page looks as it
	// does with no bank.
	EXPECT_EQ(readTileBankPath(), at("none.bank"));
	// Land 2 was chosen before, and an empty bank has no such land either.
	EXPECT_EQ(tilesetSet(), 0u);
	EXPECT_EQ(text(1001), "Click to choose a bank..");
	EXPECT_EQ(text(1004), "");
	EXPECT_EQ(text(1006), "");
	EXPECT_TRUE(lands().empty());
	EXPECT_FALSE(enabled(1002));
	EXPECT_FALSE(enabled(1003));
}

TEST_F(TileUtilityPanel, FailedLoadsAreShownAndLeaveThePanelUsable)
{
	const std::string good = at("good.bank");
	writeBank(good, bank({"temperate", "mountain"}, {tile("a.tga"), tile("b.tga", "c.tga")}));
	chooseBank(good);
	ASSERT_EQ(readTileBankPath(), good);

	// Cut inside the last tile: the lands were read before the read failed.
	std::ifstream in(good, std::ios::binary);
	std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const std::string cut = at("cut.bank");
	// Dropping the last three bytes keeps the lands, which come earlier in the file, and makes the
	// read fail at the end.
	std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 3));
	chooseBank(cut);
	EXPECT_TRUE(shown("message box \"Error..\" (warning): Error while loading " + cut + ":\n\n")) << transcript();
	EXPECT_EQ(readTileBankPath(), good) << "only a bank that was read is passed on";
	EXPECT_EQ(text(1001), "Cut") << "the bank stays as the read left it";

	// A name that the file layer takes for a member of an archive cannot be opened.
	const std::string member = at("set@1.bank");
	// The same bytes as the good bank, so the name alone can make this load fail.
	fs::copy_file(good, member);
	chooseBank(member);
	EXPECT_TRUE(shown("message box \"Error..\" (warning): File not found: " + member + " [")) << transcript();
	EXPECT_EQ(readTileBankPath(), good);

	// After two failures an ordinary load has to work as if they had not happened.
	chooseBank(good);
	EXPECT_EQ(text(1001), "Good");
	EXPECT_EQ(text(1004), "2 diffuse tiles.");
	EXPECT_EQ(lands().size(), 2u);
}

TEST_F(TileUtilityPanel, SetupMaterialGivesThePatchObjectsOneSubMaterialPerTile)
{
	// The slash is needed because the expected map names below are this folder with the tile's
	// name put straight after it.
	const std::string folder = _Folder.string() + "/";
	writeImage(at("ground.tga"), 64, 128, 192);
	writeImage(at("light.tga"), 32, 32, 16);
	// Tile i becomes sub-material i + 1, behind the default at 0. The list has a tile with both
	// images, one with each image alone, a free one and one without names, so sub-materials 4 and
	// 5 must stay empty.
	std::vector<CBankTile> tiles = {tile("ground.tga", "light.tga"), tile("ground.tga"), tile("", "light.tga"),
	                                tile("ground.tga", "light.tga", true), tile("")};
	// Filled up to ten tiles, which makes eleven sub-materials and lets the table below check the
	// last one, number 10.
	while (tiles.size() < 10)
		tiles.push_back(tile("ground.tga"));
	writeBank(at("tiles.bank"), bank({"temperate"}, tiles, folder));
	chooseBank(at("tiles.bank"));

	INode *terrain = host().CreateObjectNode(new TPO);
	INode *patch = host().CreateObjectNode(CreateNewPatchObject());
	INode *mesh = host().CreateObjectNode(CreateNewTriObject());
	// The first call starts a new selection, and the 0 in the next two adds to it, so all three
	// nodes are selected when the button is clicked.
	host().SelectNode(mesh);
	host().SelectNode(terrain, 0);
	host().SelectNode(patch, 0);
	const int redraws = host().redrawCount();
	act("click 1003");
	EXPECT_FALSE(shown("message box")) << transcript();
	EXPECT_GT(host().redrawCount(), redraws);
	// Selected as well, but neither a mesh nor the host's own patch object is the kind that gets
	// the material.
	EXPECT_EQ(mesh->GetMtl(), nullptr);
	EXPECT_EQ(patch->GetMtl(), nullptr);

	Mtl *multi = terrain->GetMtl();
	ASSERT_NE(multi, nullptr);
	EXPECT_EQ(multi->ClassID(), Class_ID(MULTI_CLASS_ID, 0));
	EXPECT_EQ(std::string(multi->GetName()), "Trelk Bank");
	ASSERT_EQ(multi->NumSubMtls(), 11);

	// Gives null for an empty slot or another class, so the cast is made only on a standard
	// material.
	auto standard = [&](int i) -> StdMat *
	{
		Mtl *sub = multi->GetSubMtl(i);
		if (!sub || sub->ClassID() != Class_ID(DMTL_CLASS_ID, 0))
			return nullptr;
		return static_cast<StdMat *>(sub);
	};
	StdMat *fallback = standard(0);
	ASSERT_NE(fallback, nullptr);
	EXPECT_EQ(std::string(fallback->GetName()), "Trelk Tile Default");
	EXPECT_EQ(fallback->GetDiffuse(0), Color(0.5f, 0.5f, 0.5f));
	EXPECT_EQ(fallback->GetAmbient(0), Color(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(fallback->GetSpecular(0), Color(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(fallback->GetShininess(0), 0.0f);
	EXPECT_EQ(fallback->GetSubTexmap(ID_DI), nullptr);
	EXPECT_EQ(multi->GetSubMtl(4), nullptr) << "a free tile";
	EXPECT_EQ(multi->GetSubMtl(5), nullptr) << "a tile without images";

	struct CTileShown
	{
		int sub;
		bool diffuse, additive;
	};
	// Sub-material number, then which images the tile has: 1 has both, 2 and 10 only the diffuse
	// one, 3 only the additive one.
	const CTileShown shownTiles[] = {{1, true, true}, {2, true, false}, {3, false, true}, {10, true, false}};
	for (const auto &[sub, diffuse, additive] : shownTiles)
	{
		SCOPED_TRACE("sub-material " + std::to_string(sub));
		StdMat *material = standard(sub);
		ASSERT_NE(material, nullptr);
		EXPECT_EQ(std::string(material->GetName()), "Trelk Tile");
		EXPECT_EQ(material->GetDiffuse(0), Color(1.0f, 1.0f, 1.0f));
		EXPECT_EQ(material->GetAmbient(0), Color(0.0f, 0.0f, 0.0f));
		EXPECT_EQ(material->GetSpecular(0), Color(0.0f, 0.0f, 0.0f));
		// The additive map sits in the diffuse slot, with the diffuse image as its sub-map 0 and
		// the additive image as sub-map 1. An image the tile lacks leaves its slot empty.
		Texmap *sum = material->GetSubTexmap(ID_DI);
		ASSERT_NE(sum, nullptr);
		ASSERT_EQ(sum->ClassID(), RGBAddClass);
		auto *first = static_cast<BitmapTex *>(sum->GetSubTexmap(0));
		auto *second = static_cast<BitmapTex *>(sum->GetSubTexmap(1));
		ASSERT_EQ(first != nullptr, diffuse);
		ASSERT_EQ(second != nullptr, additive);
		for (BitmapTex *bitmap : {first, second})
			if (bitmap)
			{
				EXPECT_EQ(bitmap->ClassID(), Class_ID(BMTEX_CLASS_ID, 0));
				// With no alpha taken from either image, each side counts as opaque, which the
				// alpha of 1 at the end of the loop depends on.
				EXPECT_EQ(bitmap->GetAlphaSource(), ALPHA_NONE);
				EXPECT_FALSE(bitmap->GetAlphaAsMono());
				EXPECT_FALSE(bitmap->GetAlphaAsRGB());
			}
		if (first)
		{
			EXPECT_STREQ(first->GetMapName(), (folder + "ground.tga").c_str());
			// The viewport shows the diffuse image itself, not the sum. A tile with only an
			// additive image therefore has no active map and no display flag.
			EXPECT_EQ(material->GetActiveTexmap(), first);
			EXPECT_TRUE(material->TestMtlFlag(MTL_TEX_DISPLAY_ENABLED));
			EXPECT_TRUE(first->TestMtlFlag(MTL_TEX_DISPLAY_ENABLED));
		}
		else
		{
			EXPECT_EQ(material->GetActiveTexmap(), nullptr);
			EXPECT_FALSE(material->TestMtlFlag(MTL_TEX_DISPLAY_ENABLED));
		}
		if (second)
		{
			EXPECT_STREQ(second->GetMapName(), (folder + "light.tga").c_str());
		}

		// Shaded: the diffuse image plus the additive one, opaque.
		Interval valid = FOREVER;
		// The evaluation reads what the update prepared, so it has to come first.
		sum->Update(0, valid);
		ShadeContext sc;
		// Each image has a single colour, so the place chosen on channel 1 does not affect the
		// result.
		sc.uvw[1] = Point3(0.25f, 0.75f, 0.0f);
		const AColor c = sum->EvalColor(sc);
		// Sub-material 1 gives 64 + 32 = 96, 128 + 32 = 160 and 192 + 16 = 208. None passes 255,
		// so the map's upper limit never comes into it.
		const float r = (diffuse ? 64 : 0) + (additive ? 32 : 0), g = (diffuse ? 128 : 0) + (additive ? 32 : 0),
		            b = (diffuse ? 192 : 0) + (additive ? 16 : 0);
		EXPECT_NEAR(c.r, r / 255.0f, 1e-5f);
		EXPECT_NEAR(c.g, g / 255.0f, 1e-5f);
		EXPECT_NEAR(c.b, b / 255.0f, 1e-5f);
		EXPECT_EQ(c.a, 1.0f);
	}
}

TEST_F(TileUtilityPanel, SetupMaterialWithoutAPatchObjectChangesNothingAndSaysSo)
{
	writeBank(at("tiles.bank"), bank({"temperate"}, {tile("a.tga")}));
	chooseBank(at("tiles.bank"));
	INode *mesh = host().CreateObjectNode(CreateNewTriObject());
	StdMat2 *own = NewDefaultStdMat();
	mesh->SetMtl(own);
	// First with a selected mesh, which is the wrong kind of object, then with nothing selected;
	// the same message is due for both.
	for (bool select : {true, false})
	{
		host().ClearNodeSelection();
		if (select)
			host().SelectNode(mesh);
		// Clears the transcript, so the second pass cannot find the message shown in the first.
		CScriptedUser::instance().reset();
		act("click 1003\nanswer ok");
		EXPECT_TRUE(shown("message box \"Trelk tile\" (warning): Select some kiv patch object.. [OK]")) << transcript();
		// The script's "answer ok" must have met the one message box; a second box would be left
		// unanswered and counted here.
		EXPECT_EQ(CScriptedUser::instance().unansweredCount(), 0u);
		EXPECT_EQ(mesh->GetMtl(), own);
	}
}

} // namespace
} // namespace KVTEST
