/*
 * Looks at the exporter plug-in as its host does: the library functions are found by name in the
 * loaded module, and the class descriptor they return is asked for its names, ids and object. A
 * second test opens the utility through the fixture's host, reads the button texts by control id
 * and checks that closing it removes the page.
 */
#include "exporter_fixture.h"

#include "platform/max/class_desc.h"
#include "platform/max/plugin_entry.h"
#include "platform/max/utility.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/module.h"
#include "platform/windows/rollup.h"

#include <string>

namespace KVTEST
{
namespace
{

// A name that is not exported gives null. Proc must match the real signature of the export, since
// nothing checks the cast.
template <typename Proc>
Proc entry(const char *name)
{
	return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(ExporterTest::module(), name)));
}

using PluginEntry = ExporterTest;

std::string itemText(HWND window, int id)
{
	// Zeroed, so that a missing control reads as an empty string; a text longer than 255
	// characters is cut.
	char text[256] = {};
	GetDlgItemText(window, id, text, sizeof(text));
	return text;
}

TEST_F(PluginEntry, LibraryExportsDescribeOneUtilityClass)
{
	// The lines below call through these pointers, so a missing export has to stop the test here.
	ASSERT_TRUE(entry<LibDescriptionProc>("LibDescription") && entry<LibVersionProc>("LibVersion") &&
	            entry<LibInitProc>("LibInit") && entry<LibNumberClassesProc>("LibNumberClasses"));
	EXPECT_STREQ(entry<LibDescriptionProc>("LibDescription")(), "Geometry Export/View");
	EXPECT_EQ(entry<LibVersionProc>("LibVersion")(), 0x10680800u);
	EXPECT_EQ(entry<LibNumberClassesProc>("LibNumberClasses")(), 1);
	auto libClassDesc = entry<LibClassDescProc>("LibClassDesc");
	// With one class, 0 is the only valid index; its neighbours on both sides must give null.
	EXPECT_EQ(libClassDesc(1), nullptr);
	EXPECT_EQ(libClassDesc(-1), nullptr);

	ClassDesc *desc = libClassDesc(0);
	ASSERT_NE(desc, nullptr);
	EXPECT_TRUE(desc->IsPublic());
	EXPECT_STREQ(desc->ClassName(), "Kiv Export");
	EXPECT_STREQ(desc->Category(), "Kiv Tools");
	EXPECT_STREQ(desc->InternalName(), "Kiv export and view");
	EXPECT_EQ(desc->SuperClassID(), 0x1020u);
	EXPECT_TRUE(desc->ClassID() == Class_ID(0x08C02158, 0x5A9E252B));
	// GetModuleHandle finds a module that is already loaded and adds no reference, so there is
	// nothing to release.
	EXPECT_EQ(desc->HInstance(), GetModuleHandle("kivexport.dlu"));
	// The utility is one static object.
	void *first = desc->Create(FALSE);
	EXPECT_NE(first, nullptr);
	// The flag does not change which object comes back, and nothing here deletes it.
	EXPECT_EQ(desc->Create(TRUE), first);
}

TEST_F(PluginEntry, PanelShowsElevenCommandsAndTheModuleVersion)
{
	ASSERT_TRUE(host().openUtility(descriptor()));
	KVWIN::CRollupWindow &panel = host().commandPanel();
	ASSERT_EQ(panel.pageCount(), 1);
	HWND page = panel.page(0);
	EXPECT_EQ(panel.pageTitle(page), "Parameters");

	const struct
	{
		int id;
		const char *text;
	} buttons[] = {
	    {1001, "Export model"},          {1004, "Export skeleton"},         {1006, "Export skeleton weights"},
	    {1007, "Export Instance Group"}, {1002, "Export model animations"}, {1003, "Export scene animations"},
	    {1010, "Export Collision"},      {1005, "View the scene"},          {1008, "Options"},
	    {1009, "Node properties"},       {1011, "Test interface mesh"},
	};
	// The text is compared as a std::string, by content and not by pointer; a failure prints the
	// control id.
	for (const auto &[id, text] : buttons)
		EXPECT_EQ(itemText(page, id), text) << id;
	EXPECT_EQ(itemText(page, 1054), "Version 1.0.0.0");

	host().closeUtility();
	EXPECT_EQ(panel.pageCount(), 0);
}

} // namespace
} // namespace KVTEST
