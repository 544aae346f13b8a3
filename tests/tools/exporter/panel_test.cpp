#include "exporter_fixture.h"

#include "platform/max/inode.h"
#include "platform/windows/scripted_user.h"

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
		ASSERT_TRUE(host().openUtility(descriptor()));
	}
	void select(std::initializer_list<const char *> names)
	{
		host().ClearNodeSelection();
		for (const char *name : names)
			host().SelectNode(host().GetINodeByName(name), 0);
	}
	/// What the user does, starting with a press on the panel.
	void act(const std::string &actions)
	{
		CScriptedUser::instance().parse(actions, "panel");
		CScriptedUser::instance().act();
	}
	bool printed(const std::string &text) const { return transcript().find(text) != std::string::npos; }
};

TEST_F(ExporterPanel, ExportModelAsksOnceForEachNodeInSelectionOrder)
{
	select({"C", "A", "B"});
	act("click 1001\nfile \"" + at("c.shape") + "\"\nfile cancel\nfile \"" + at("b.shape") + "\"");
	EXPECT_TRUE(fs::exists(at("c.shape")));
	EXPECT_TRUE(fs::exists(at("b.shape")));
	EXPECT_EQ(std::distance(fs::directory_iterator(_Folder), fs::directory_iterator()), 2);
	const std::string all = transcript();
	const size_t c = all.find("\"Save C model...\""), a = all.find("\"Save A model...\""),
	             b = all.find("\"Save B model...\"");
	ASSERT_TRUE(c != std::string::npos && a != std::string::npos && b != std::string::npos) << all;
	EXPECT_TRUE(c < a && a < b) << all;
	EXPECT_EQ(CScriptedUser::instance().unansweredCount(), 0u) << all;
}

TEST_F(ExporterPanel, NodesNotToExportGetNoDialogAndFailuresAreShown)
{
	run("setAppData $A 0x54D23625 \"1\"");
	select({"A", "B"});
	act("click 1001\nfile \"" + at("missing/b.shape") + "\"");
	EXPECT_FALSE(printed("Save A model...")) << transcript();
	EXPECT_TRUE(printed("message box \"Kiv export\" (warning): Error exporting the mesh B in the file\n" +
	                    at("missing/b.shape")))
	    << transcript();
}

TEST_F(ExporterPanel, SkeletonNeedsExactlyOneNode)
{
	select({"A", "B"});
	act("click 1004");
	EXPECT_TRUE(printed("message box \"Kiv export\" (warning): Select the root node of the skeleton.")) << transcript();
	EXPECT_FALSE(printed("file dialog")) << transcript();
}

TEST_F(ExporterPanel, AnimationCommandsNeedASelection)
{
	host().ClearNodeSelection();
	act("click 1002\nclick 1003\nclick 1006\nclick 1007");
	EXPECT_FALSE(printed("file dialog")) << transcript();
}

} // namespace
} // namespace KVTEST
