/*
 * Runs the save, open, folder and colour dialogs against a scripted user instead of a person. Each
 * test queues answers on the shared CScriptedUser, calls the dialog function, and then checks its
 * return value and what it wrote for the caller. The answers have to be queued before the call,
 * which takes them in order and fails once none is left. Files and folders on disk decide part of
 * the outcome, so the fixture gives each test a folder of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows/common_dialogs.h"
#include "platform/windows/message_box.h"
#include "platform/windows/scripted_user.h"

namespace
{

using KVWIN::CScriptedUser;

class CommonDialogs : public testing::Test
{
protected:
	void SetUp() override
	{
		user.reset();
		// The process id and the test name keep parallel runs and neighbouring tests out of each
		// other's files.
		folder =
		    std::filesystem::temp_directory_path() / ("kiv-dialogs-" + std::to_string(::getpid()) + "-" +
		                                              testing::UnitTest::GetInstance()->current_test_info()->name());
		std::filesystem::create_directories(folder);
	}
	void TearDown() override
	{
		std::filesystem::remove_all(folder);
		user.reset();
	}
	std::string at(const char *name) const { return (folder / name).string(); }

	/// The save dialog as the exporter's panel opens it: overwrite prompt, default extension "*".
	BOOL save(char *path, DWORD size = 260)
	{
		OPENFILENAME ofn;
		// Pairs of label and pattern, each closed by a zero; the literal's own terminator adds the
		// second zero that ends the list.
		ofn.lpstrFilter = "Kiv shape file (*.shape)\0*.shape\0All files (*.*)\0*.*\0";
		ofn.lpstrFile = path;
		ofn.nMaxFile = size;
		ofn.lpstrTitle = "Save Box model...";
		ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_LONGNAMES;
		ofn.lpstrDefExt = "*";
		const BOOL ok = GetSaveFileName(&ofn);
		// Copied out because ofn dies with this call, also when the dialog failed.
		offset = ofn.nFileOffset;
		extension = ofn.nFileExtension;
		return ok;
	}

	CScriptedUser &user = CScriptedUser::instance();
	std::filesystem::path folder;
	WORD offset = 0;
	WORD extension = 0;
};

TEST_F(CommonDialogs, SaveDialogGivesTheChosenPathOrLeavesTheProposedNameOnCancel)
{
	char path[260] = "Box";
	EXPECT_FALSE(save(path)) << "nobody there";
	EXPECT_STREQ(path, "Box");
	user.cancelFile();
	EXPECT_FALSE(save(path));
	user.chooseFile(at("box.shape"));
	ASSERT_TRUE(save(path));
	EXPECT_EQ(path, at("box.shape"));
	// Both offsets count from the start of the full path: in "/tmp/d/box.shape" the name starts at
	// 7 and the extension, after its dot, at 11.
	EXPECT_EQ(offset, at("box.shape").size() - std::strlen("box.shape"));
	EXPECT_EQ(extension, at("box.shape").size() - std::strlen("shape"));
	// A name that does not fit the caller's buffer is refused, not cut.
	char tiny[8] = "Box";
	user.chooseFile(at("box.shape"));
	EXPECT_FALSE(save(tiny, sizeof tiny));
	EXPECT_STREQ(tiny, "Box");
	// The error code tells this refusal from a plain cancel, which also returns FALSE.
	EXPECT_EQ(CommDlgExtendedError(), (DWORD)FNERR_BUFFERTOOSMALL);
}

// The exporter's default extension "*" gives a typed name the extension of the filter in use.
TEST_F(CommonDialogs, ANameTypedWithoutExtensionTakesTheFiltersOne)
{
	// Filter numbers start at 1, and 0 acts as the first. "*.*" has no extension to give,
	// "*.anim;*.ani" gives its first one, and a null default adds nothing. In "my.dir/box" the dot
	// belongs to the folder, so the name still counts as having no extension.
	const struct
	{
		DWORD filterIndex;
		const char *defaultExtension;
		const char *typed;
		const char *chosen;
	} cases[] = {
	    {0, "*", "box", "box.shape"}, {1, "*", "box", "box.shape"},
	    {2, "*", "box", "box"},       {2, "tga", "box", "box.tga"},
	    {1, nullptr, "box", "box"},   {1, "*", "box.veget", "box.veget"},
	    {3, "*", "box", "box.anim"},  {3, "*", "my.dir/box", "my.dir/box.anim"},
	};
	for (const auto &[filterIndex, defaultExtension, typed, chosen] : cases)
	{
		char path[260] = "";
		OPENFILENAME ofn;
		ofn.lpstrFilter = "Kiv shape file (*.shape)\0*.shape\0All files (*.*)\0*.*\0Animations\0*.anim;*.ani\0";
		ofn.nFilterIndex = filterIndex;
		ofn.lpstrFile = path;
		ofn.nMaxFile = sizeof path;
		ofn.lpstrDefExt = defaultExtension;
		std::filesystem::create_directories(at("my.dir"));
		user.chooseFile(at(typed));
		ASSERT_TRUE(GetSaveFileName(&ofn)) << typed;
		EXPECT_EQ(path, at(chosen)) << filterIndex << " " << (defaultExtension ? defaultExtension : "null");
	}
}

// A refused replacement returns to the dialog, which then takes the next queued file. In the first
// round there is none, so the call fails; in the second, IDNO leads on to new.shape.
TEST_F(CommonDialogs, ReplacingAFileAsksAndNobodyMeansNo)
{
	std::ofstream(at("old.shape")) << "x";
	char path[260] = "";
	user.chooseFile(at("old.shape"));
	EXPECT_FALSE(save(path)) << "the prompt defaults to keeping the file, and nobody picks another";
	user.chooseFile(at("old.shape"));
	user.answer(IDNO);
	user.chooseFile(at("new.shape"));
	ASSERT_TRUE(save(path));
	EXPECT_EQ(path, at("new.shape"));
	user.chooseFile(at("old.shape"));
	user.answer(IDYES);
	ASSERT_TRUE(save(path));
	EXPECT_EQ(path, at("old.shape"));
	// Shows that each prompt used up exactly one answer and no choice was left over.
	EXPECT_TRUE(user.empty());
}

TEST_F(CommonDialogs, OpenDialogNeedsAnExistingFileAndAddsTheDefaultExtension)
{
	std::ofstream(at("brush.tga")) << "x";
	char path[65535] = "";
	OPENFILENAME ofn;
	ofn.lpstrFilter = "Targa Files (*.tga)\0*.tga\0";
	ofn.lpstrFile = path;
	ofn.nMaxFile = sizeof path;
	ofn.Flags = OFN_FILEMUSTEXIST | OFN_EXPLORER;
	ofn.lpstrDefExt = "*.tga";
	// The missing file is refused and the dialog stays open for the next choice, "brush", which
	// exists once ".tga" is added.
	user.chooseFile(at("missing.tga"));
	user.chooseFile(at("brush"));
	ASSERT_TRUE(GetOpenFileName(&ofn));
	EXPECT_EQ(path, at("brush.tga"));
	EXPECT_EQ(user.refusedCount(), 1u);
}

TEST_F(CommonDialogs, FolderBrowserGivesAnExistingFolder)
{
	char display[260] = "";
	BROWSEINFO info;
	info.lpszTitle = "Save collision mesh build...";
	info.pszDisplayName = display;
	EXPECT_EQ(SHBrowseForFolder(&info), nullptr);
	user.chooseFolder(at("nowhere"));
	// The trailing slash must be gone from the path that comes back.
	user.chooseFolder(folder.string() + "/");
	LPITEMIDLIST chosen = SHBrowseForFolder(&info);
	ASSERT_NE(chosen, nullptr);
	char path[260];
	ASSERT_TRUE(SHGetPathFromIDList(chosen, path));
	EXPECT_EQ(path, folder.string());
	EXPECT_EQ(display, folder.filename().string());
	// The returned item list belongs to the caller, who has to free it.
	CoTaskMemFree(chosen);
	EXPECT_EQ(user.refusedCount(), 1u);
}

TEST_F(CommonDialogs, ColourChooserAnswersTheScriptedColour)
{
	COLORREF custom[16] = {};
	CHOOSECOLOR cc;
	cc.rgbResult = RGB(1, 2, 3);
	cc.lpCustColors = custom;
	cc.Flags = CC_ANYCOLOR | CC_FULLOPEN | CC_RGBINIT;
	EXPECT_FALSE(ChooseColor(&cc));
	// Without an answer the initial colour has to survive the call.
	EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
	user.chooseColour(RGB(255, 128, 0));
	EXPECT_TRUE(ChooseColor(&cc));
	// A COLORREF keeps red in the lowest byte: 255 gives 0xFF, green 128 gives 0x8000 and blue 0
	// adds nothing, so the sum is 0x80FF.
	EXPECT_EQ(cc.rgbResult, 0x000080FFu);
}

} // namespace
