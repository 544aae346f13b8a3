/*
 * Drives the exporter's command panel through a scripted user and checks the dialogs, messages and
 * files that result. The fixture makes three boxes and opens the utility, so a test begins with
 * the page already in the panel. Most tests select nodes, hand over a press together with the
 * answers to the dialogs it should raise, and then search the transcript or look in the folder.
 * The dragging test sends mouse messages straight to the page window instead.
 */
#include "exporter_fixture.h"

#include "platform/max/inode.h"
#include "platform/windows/messages.h"
#include "platform/windows/rollup.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

#include <filesystem>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;
using KVWIN::CScriptedUser;

class ExporterPanel : public ExporterTest
{
protected:
	void SetUp() override
	{
		ExporterTest::SetUp();
		run("Box name:\"A\"\nBox name:\"B\"\nBox name:\"C\"");
		// A failed ASSERT in SetUp makes the test framework skip the test body, so no test presses
		// buttons on a page that did not open.
		ASSERT_TRUE(host().openUtility(descriptor()));
	}
	void select(std::initializer_list<const char *> names)
	{
		// Cleared first, so that the order of the names is the whole selection order; the 0 passed
		// below keeps the nodes already selected.
		host().ClearNodeSelection();
		for (const char *name : names)
			host().SelectNode(host().GetINodeByName(name), 0);
	}
	/// What the user does, starting with a press on the panel.
	void act(const std::string &actions)
	{
		// Parsing only queues the lines. The press runs in act, and the dialogs it opens take the
		// lines after it as their answers, in order.
		CScriptedUser::instance().parse(actions, "panel");
		CScriptedUser::instance().act();
	}
	bool printed(const std::string &text) const { return transcript().find(text) != std::string::npos; }
};

TEST_F(ExporterPanel, ExportModelAsksOnceForEachNodeInSelectionOrder)
{
	// C, A, B is neither the creation order nor the alphabetical one, so an export that used
	// either would fail the order check.
	select({"C", "A", "B"});
	// The answers pair off as C with c.shape, A with the cancel and B with b.shape. The cancel
	// must skip A alone and not end the run.
	act("click 1001\nfile \"" + at("c.shape") + "\"\nfile cancel\nfile \"" + at("b.shape") + "\"");
	EXPECT_TRUE(fs::exists(at("c.shape")));
	EXPECT_TRUE(fs::exists(at("b.shape")));
	// Counting the entries of the folder also shows that the cancelled dialog left no file.
	EXPECT_EQ(std::distance(fs::directory_iterator(_Folder), fs::directory_iterator()), 2);
	const std::string all = transcript();
	const size_t c = all.find("\"Save C model...\""), a = all.find("\"Save A model...\""),
	             b = all.find("\"Save B model...\"");
	// npos is the largest size_t, so without this check a missing title for B would still satisfy
	// a < b.
	ASSERT_TRUE(c != std::string::npos && a != std::string::npos && b != std::string::npos) << all;
	EXPECT_TRUE(c < a && a < b) << all;
	EXPECT_EQ(CScriptedUser::instance().unansweredCount(), 0u) << all;
}

TEST_F(ExporterPanel, NodesNotToExportGetNoDialogAndFailuresAreShown)
{
	// The mark takes A out of the export, so the single file answer below has to go to B.
	run("setAppData $A 0x54D23625 \"1\"");
	select({"A", "B"});
	// The folder "missing" does not exist, so the write fails after the dialog has been answered.
	act("click 1001\nfile \"" + at("missing/b.shape") + "\"");
	EXPECT_FALSE(printed("Save A model...")) << transcript();
	EXPECT_TRUE(printed("message box \"Kiv export\" (warning): Error exporting the mesh B in the file\n" +
	                    at("missing/b.shape")))
	    << transcript();
}

TEST_F(ExporterPanel, ACollisionMeshIsNoModelButGoesToTheCollisionExport)
{
	// The first entry turns A into a collision mesh; the second gives the name of its file, "hall"
	// becoming hall.cmb.
	run("setAppData $A 0x54D23655 \"1\"\nsetAppData $A 0x54D23624 \"hall\"");
	select({"A", "B"});
	act("click 1001\nfile cancel");
	EXPECT_FALSE(printed("Save A model...")) << transcript();
	EXPECT_TRUE(printed("Save B model...")) << transcript();
	act("click 1010\nfolder \"" + _Folder.string() + "\"");
	EXPECT_FALSE(printed("Error during export collision")) << transcript();
	// One box of twelve triangles over its eight corners: 4 + 8 * 12 + 4 + 12 * 23 bytes.
	EXPECT_EQ(fileBytes(at("hall.cmb")).size(), 4u + 8 * 12 + 4 + 12 * 23);
}

TEST_F(ExporterPanel, SkeletonNeedsExactlyOneNode)
{
	select({"A", "B"});
	// No file answer follows the press, because the command must stop at the message before it
	// asks for a file.
	act("click 1004");
	EXPECT_TRUE(printed("message box \"Kiv export\" (warning): Select the root node of the skeleton.")) << transcript();
	EXPECT_FALSE(printed("file dialog")) << transcript();
}

TEST_F(ExporterPanel, CommandsOnNothingAskNothingButTheCollisionFolder)
{
	host().ClearNodeSelection();
	act("click 1001\nclick 1002\nclick 1003\nclick 1006\nclick 1007\nclick 1011");
	EXPECT_FALSE(printed("file dialog")) << transcript();
	EXPECT_FALSE(printed("message box")) << transcript();
	// Unlike the six commands above, this one asks for its folder even with nothing selected.
	act("click 1010\nfolder cancel");
	EXPECT_TRUE(printed("folder browser \"Save collision mesh build...\"")) << transcript();
}

TEST_F(ExporterPanel, DraggingThePageScrollsTheHostsColumnOfPages)
{
	KVWIN::CRollupWindow &column = host().commandPanel();
	ASSERT_EQ(column.pageCount(), 1);
	HWND page = column.page(0);
	// Further pages below the exporter's make the column taller than the panel.
	struct CFillers
	{
		KVWIN::CRollupWindow &Column;
		std::vector<HWND> Pages;
		// A failed ASSERT below returns from the test early; the destructor still takes the filler
		// pages off the host's column.
		~CFillers()
		{
			for (HWND filler : Pages)
				Column.deletePage(filler);
		}
	} fillers{column, {}};
	// Returning FALSE leaves each message to the default dialog handling.
	const DLGPROC idle = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
	for (int i = 0; i < 6; ++i)
		fillers.Pages.push_back(column.addPage(module(), MAKEINTRESOURCE(101), idle, "Filler"));
	RECT area, body;
	GetClientRect(column.window(), &area);
	GetClientRect(page, &body);
	// Six fillers and the exporter's page make seven. They must exceed the visible area by more
	// than 60, or the end of the scroll range could cut the drag short.
	ASSERT_GT(7 * (body.bottom + 16), area.bottom + 60);

	// Pressed at 80 on the page, the mouse goes up 60 with the button held.
	SendMessage(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 80));
	SendMessage(page, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 20));
	SendMessage(page, WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
	// Moving up from 80 to 20 raises the scroll position by 80 - 20 = 60.
	EXPECT_EQ(column.scrollPosition(), 60);
}

} // namespace
} // namespace KVTEST
