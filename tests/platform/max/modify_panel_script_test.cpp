/*
 * Drives the modify panel from script and checks which modifier is being edited. A test class is
 * registered so that the script can create two modifiers, and both are globals whose logs the test
 * reads directly. Each switch must end the previous edit and begin the new one exactly once.
 */
#include "platform/max/class_desc.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_value.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

/// Logs the start and end of its edits.
class EditedModifier : public Modifier
{
public:
	Class_ID ClassID() override { return Class_ID(0x7101, 0x7102); }
	void ModifyObject(TimeValue, ModContext &, ObjectState *, INode *) override {}
	void BeginEditParams(IObjParam *, ULONG, Animatable *) override { log += "begin "; }
	void EndEditParams(IObjParam *, ULONG, Animatable *) override { log += "end "; }
	// The instances are globals, so deleting them as heap objects would be an error.
	void DeleteThis() override {}

	std::string log;
};

EditedModifier first, second;
int made = 0;

class EditedModifierDesc : public ClassDesc
{
public:
	int IsPublic() override { return 1; }
	// The first call hands out first and later calls second, which ties the script's a and b to
	// known objects.
	void *Create(BOOL) override { return made++ == 0 ? &first : &second; }
	const TCHAR *ClassName() override { return "Edited modifier"; }
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(0x7101, 0x7102); }
	const TCHAR *Category() override { return "Test"; }
};

} // namespace

TEST(ModifyPanelScript, SetCurrentObjectEditsTheModifierAndEndsTheEditOfTheLastOne)
{
	Interface *ip = GetCOREInterface();
	EditedModifierDesc desc;
	ClassDirectory::instance().AddClass(&desc);
	// The space in the class name becomes an underscore in script. The result is that of the last
	// expression.
	EXPECT_EQ(
	    execute_script_text("a = Edited_modifier()\nb = Edited_modifier()\nmodPanel.setCurrentObject a", "panel.ms"),
	    true_value);
	EXPECT_EQ(ip->editedModifier(), &first);
	EXPECT_EQ(first.log, "begin ");
	execute_script_text("modPanel.setCurrentObject b", "panel.ms");
	EXPECT_EQ(ip->editedModifier(), &second);
	EXPECT_EQ(first.log, "begin end ");
	EXPECT_EQ(second.log, "begin ");
	// A number is no modifier: the call throws and the current edit stays as it was.
	EXPECT_THROW(execute_script_text("modPanel.setCurrentObject 3", "panel.ms"), MAXScriptException);
	EXPECT_EQ(ip->editedModifier(), &second);

	// Ends the open edit, then unregisters the class before desc goes out of scope.
	ip->editModifier(nullptr);
	ClassDirectory::instance().RemoveClass(&desc);
}
