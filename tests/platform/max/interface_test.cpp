/*
 * Runs the host interface from end to end: scene nodes and materials, saving and loading,
 * utilities with their rollup pages, scripts, and the pick-by-name dialog. The Host fixture
 * empties the shared scene before and after each test. Clicks and picks are queued on a scripted
 * user and take effect when the windows process their input. The test utility's page receives the
 * address of a PanelLog, and panelProc() counts the clicks there for the tests to read.
 */
#include "platform/max/class_desc.h"
#include "platform/max/control.h"
#include "platform/max/hit_by_name.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mesh.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/max/utility.h"
#include "platform/windows/controls.h"
#include "platform/windows/messages.h"
#include "platform/windows/resources.h"
#include "platform/windows/rollup.h"
#include "platform/windows/scripted_user.h"
#include "platform/windows/window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{

constexpr int PanelId = 2101;
constexpr int ButtonId = 1001;

const KVWIN::CDialogItem PanelItems[] = {{ButtonId, WC_BUTTON, "Export model", BS_PUSHBUTTON, 5, 5, 98, 12}};
// This static object makes the template available under PanelId; the utility names it by that id
// and by the module this object lies in.
const KVWIN::CDialogResource Panel(PanelId,
                                   {.caption = "", .style = WS_CHILD, .cx = 108, .cy = 20, .items = PanelItems});

struct PanelLog
{
	// Ends up holding the address of the log itself, which proves that the pointer given to
	// AddRollupPage() arrived with WM_INITDIALOG.
	LPARAM initParam = 0;
	int clicks = 0;
};

INT_PTR panelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG:
		// The pointer comes only with this message, so it is kept in the window for the WM_COMMAND
		// case to read.
		SetWindowLongPtr(hwnd, GWLP_USERDATA, lParam);
		reinterpret_cast<PanelLog *>(lParam)->initParam = lParam;
		return TRUE;
	case WM_COMMAND:
		// The low word names the control and the high word what happened to it, so other
		// notifications from the button are not counted.
		if (LOWORD(wParam) == ButtonId && HIWORD(wParam) == BN_CLICKED)
			reinterpret_cast<PanelLog *>(GetWindowLongPtr(hwnd, GWLP_USERDATA))->clicks++;
		return TRUE;
	default: return FALSE;
	}
}

class Host : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
	}
	void TearDown() override { ip->ResetScene(); }

	Interface *ip = nullptr;
};

} // namespace

TEST_F(Host, ObjectNodesAreNamedAfterTheirObjectAndEvaluateIt)
{
	TriObject *mesh = CreateNewTriObject();
	INode *first = ip->CreateObjectNode(mesh);
	INode *second = ip->CreateObjectNode(CreateNewTriObject());
	EXPECT_STREQ(first->GetName(), "Mesh01");
	EXPECT_STREQ(second->GetName(), "Mesh02");
	EXPECT_EQ(first->GetParentNode(), ip->GetRootNode());
	EXPECT_EQ(first->GetObjectRef(), mesh);
	ASSERT_NE(first->GetTMController(), nullptr);

	const ObjectState os = first->EvalWorldState(0);
	EXPECT_EQ(os.obj, mesh);
	EXPECT_EQ(os.obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
	// A node without an object evaluates to a state whose object is null, and callers have to be
	// ready for that.
	INode *empty = new INode;
	ip->GetRootNode()->AttachChild(empty);
	EXPECT_EQ(empty->EvalWorldState(0).obj, nullptr);

	// Replacing the object lets the old one go; the node is what owns it.
	first->SetObjectRef(CreateNewTriObject());
	// The new object was made while the old one still existed, so their addresses differ. From
	// here on, mesh may be compared but not used.
	EXPECT_NE(first->GetObjectRef(), mesh);
}

TEST_F(Host, SceneMaterialsAreThoseTheNodesWear)
{
	StdMat2 *shared = NewDefaultStdMat();
	StdMat2 *own = NewDefaultStdMat();
	INode *a = ip->CreateObjectNode(CreateNewTriObject());
	INode *b = ip->CreateObjectNode(CreateNewTriObject());
	INode *c = ip->CreateObjectNode(CreateNewTriObject());
	// Set first, yet listed second: the library follows the order of the nodes and not that of the
	// SetMtl() calls. The material worn by two nodes is listed once.
	c->SetMtl(own);
	a->SetMtl(shared);
	b->SetMtl(shared);
	MtlBaseLib *library = ip->GetSceneMtls();
	ASSERT_EQ(library->Count(), 2);
	EXPECT_EQ((*library)[0], shared);
	EXPECT_EQ((*library)[1], own);
	EXPECT_EQ(c->GetMtl(), own);
}

TEST_F(Host, ASceneWithObjectsAndMaterialsSavesAndLoads)
{
	TriObject *tri = CreateNewTriObject();
	tri->GetMesh().setNumVerts(3);
	tri->GetMesh().setVert(2, Point3(1.0f, 2.0f, 3.0f));
	INode *node = ip->CreateObjectNode(tri);
	StdMat2 *material = NewDefaultStdMat();
	material->SetName("Crate");
	node->SetMtl(material);

	// The process id keeps runs at the same time from writing to one file.
	const std::string file =
	    (std::filesystem::temp_directory_path() / ("kivtest_host_objects_" + std::to_string(getpid()) + ".kivscene"))
	        .string();
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	// Empties the scene, so that the node found below can only come from the file. The node, mesh
	// and material pointers above are not to be used after this.
	ip->ResetScene();
	loadMaxFile(file.c_str());
	INode *loaded = ip->GetINodeByName("Mesh01");
	ASSERT_NE(loaded, nullptr);
	auto *object = static_cast<TriObject *>(loaded->EvalWorldState(0).obj);
	ASSERT_NE(object, nullptr);
	// The evaluated object is cast before its type is known; this check must pass before its mesh
	// is read.
	ASSERT_EQ(object->ClassID(), triObjectClassID);
	ASSERT_EQ(object->GetMesh().getNumVerts(), 3);
	EXPECT_EQ(object->GetMesh().getVert(2), Point3(1.0f, 2.0f, 3.0f));
	ASSERT_NE(loaded->GetMtl(), nullptr);
	EXPECT_EQ(loaded->GetMtl()->GetName(), "Crate");
	std::filesystem::remove(file);
}

namespace
{

/// A utility as plug-ins write one: a static object that shows one rollup page while it is open.
class TestUtility : public UtilityObj
{
public:
	void BeginEditParams(Interface *ip, IUtil *iu) override
	{
		// Kept so that a test can close the utility through its own panel.
		panel = iu;
		page = ip->AddRollupPage(KVWIN::moduleOf(&Panel), MAKEINTRESOURCE(PanelId), panelProc, "Kiv Export",
		                         reinterpret_cast<LPARAM>(&log));
	}
	void EndEditParams(Interface *ip, IUtil *) override
	{
		ip->DeleteRollupPage(page);
		// The window is gone after DeleteRollupPage(), so the handle is dropped with it.
		page = nullptr;
		++closed;
	}
	// Empty because the utility is a static object and must never be freed.
	void DeleteThis() override {}

	PanelLog log;
	HWND page = nullptr;
	IUtil *panel = nullptr;
	int closed = 0;
};

TestUtility theUtility;

class TestUtilityDesc : public ClassDesc
{
public:
	int IsPublic() override { return 1; }
	// Hands out the same object each time, so its log and counters carry over from one test to the
	// next.
	void *Create(BOOL) override { return &theUtility; }
	const TCHAR *ClassName() override { return "Test utility"; }
	SClass_ID SuperClassID() override { return UTILITY_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
	const TCHAR *Category() override { return "Test"; }
};

} // namespace

TEST_F(Host, AnOpenUtilityShowsItsRollupPageToTheUser)
{
	TestUtilityDesc desc;
	ASSERT_TRUE(ip->openUtility(&desc));
	// A copy of the handle, because the utility clears its own when it closes and the test still
	// asks about the window afterwards.
	HWND page = theUtility.page;
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(theUtility.log.initParam, reinterpret_cast<LPARAM>(&theUtility.log));
	EXPECT_EQ(ip->commandPanel().pageCount(), 1);
	EXPECT_EQ(ip->commandPanel().pageTitle(page), "Kiv Export");
	EXPECT_TRUE(IsChild(ip->GetMAXHWnd(), page));

	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	user.reset();
	user.click(ButtonId);
	user.act();
	EXPECT_EQ(theUtility.log.clicks, 1);

	// The utility may close itself through its panel.
	theUtility.panel->CloseUtility();
	// CloseUtility() ends the edit, and EndEditParams() removes the page; the checks below follow
	// that chain to the panel and the window.
	EXPECT_EQ(theUtility.closed, 1);
	EXPECT_EQ(ip->openUtilityObject(), nullptr);
	EXPECT_EQ(ip->commandPanel().pageCount(), 0);
	EXPECT_FALSE(IsWindow(page));
	// No template has this id, so no page is made.
	EXPECT_EQ(ip->AddRollupPage(KVWIN::moduleOf(&Panel), MAKEINTRESOURCE(4242), panelProc, "none"), nullptr);
	user.reset();
}

TEST_F(Host, AScriptOpensAUtilityByItsClassAndLetsItTakeTheQueuedInput)
{
	TestUtilityDesc desc;
	// The script finds the class through the directory, where "Test utility" is addressed as
	// Test_Utility.
	ClassDirectory::instance().AddClass(&desc);
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	user.reset();
	// The static utility may still hold clicks from an earlier test.
	theUtility.log.clicks = 0;
	user.click(ButtonId);

	// The click waits until the script lets the windows take their input.
	EXPECT_EQ(execute_script_text("UtilityPanel.OpenUtility Test_Utility", "panel.ms"), true_value);
	EXPECT_EQ(ip->openUtilityObject(), &theUtility);
	EXPECT_EQ(theUtility.log.clicks, 0);
	execute_script_text("windows.processPostedMessages()", "panel.ms");
	EXPECT_EQ(theUtility.log.clicks, 1);
	// The click was taken from the queue and found its button, so it was not refused.
	EXPECT_TRUE(user.empty());
	EXPECT_EQ(user.refusedCount(), 0u);

	// A class that makes no utility leaves the open one in place.
	EXPECT_EQ(execute_script_text("UtilityPanel.OpenUtility Box", "panel.ms"), false_value);
	EXPECT_EQ(ip->openUtilityObject(), &theUtility);
	// A number is not a class at all, which is an error in the script, whereas a class of the
	// wrong kind just gives false.
	EXPECT_THROW(execute_script_text("UtilityPanel.OpenUtility 3", "panel.ms"), MAXScriptException);

	ip->closeUtility();
	// The descriptor is a local, so the directory must let go of it before the test returns.
	ClassDirectory::instance().RemoveClass(&desc);
	user.reset();
}

TEST_F(Host, ThePickByNameDialogListsWhatTheCallbackLetsThroughAndHandsOverThePicks)
{
	// A callback as a properties page uses it: every node but the edited one, hidden ones too.
	struct Picker : HitByNameDlgCallback
	{
		const TCHAR *dialogTitle() override { return "Select sub objects to add"; }
		const TCHAR *buttonText() override { return "Add"; }
		// A nonzero result puts the node in the list.
		int filter(INode *node) override { return node != edited; }
		// Lets the hidden node "Bush" be listed; without it the second pick below would be
		// refused.
		BOOL showHiddenAndFrozen() override { return TRUE; }
		void proc(INodeTab &nodes) override
		{
			for (int i = 0; i < nodes.Count(); ++i)
				names.push_back(nodes[i]->GetName());
		}
		INode *edited = nullptr;
		std::vector<std::string> names;
	};
	const auto node = [&](const char *name)
	{
		// The dialog works with names and flags, so nodes without an object will do.
		INode *n = ip->CreateObjectNode(nullptr);
		n->SetName(name);
		return n;
	};
	node("Tree");
	INode *hidden = node("Bush");
	hidden->Hide(TRUE);
	Picker picker;
	picker.edited = node("Edited");
	node("Rock");

	auto &user = KVWIN::CScriptedUser::instance();
	user.reset();
	// The dialog is modal and returns only when it closes, so its input has to be queued before it
	// opens.
	user.pick(IDC_HIT_BY_NAME_LIST, "Tree");
	user.pick(IDC_HIT_BY_NAME_LIST, "Bush");
	user.pick(IDC_HIT_BY_NAME_LIST, "Edited"); // not listed: refused
	user.click(IDOK);
	EXPECT_TRUE(ip->DoHitByNameDialog(&picker));
	// Picked as Tree and then Bush, handed over as Bush and then Tree.
	EXPECT_EQ(picker.names, (std::vector<std::string>{"Bush", "Tree"})) << "in the list's order, by name";

	// Without a callback hidden nodes are not listed and the picks become the selection.
	user.reset();
	user.pick(IDC_HIT_BY_NAME_LIST, "Rock");
	user.click(IDOK);
	EXPECT_TRUE(ip->DoHitByNameDialog());
	ASSERT_EQ(ip->GetSelNodeCount(), 1);
	EXPECT_STREQ(ip->GetSelNode(0)->GetName(), "Rock");
	user.reset();
	user.pick(IDC_HIT_BY_NAME_LIST, "Bush");
	user.click(IDOK);
	EXPECT_TRUE(ip->DoHitByNameDialog());
	EXPECT_EQ(ip->GetSelNodeCount(), 1) << "Bush is hidden; Rock stays picked as the selection it is";

	// Nobody there: the dialog is cancelled and nothing is handed over.
	user.reset();
	picker.names.clear();
	// With no input queued the dialog counts as cancelled: the result is false and proc() is not
	// called.
	EXPECT_FALSE(ip->DoHitByNameDialog(&picker));
	EXPECT_TRUE(picker.names.empty());
	user.reset();
}
