/*
 * Keeps the scene tree, the selection, the command modes and the panels behind the calls that
 * plug-ins make. Creation by mouse runs from beginCreation through the mode stack into
 * CreateMode::proc, which adds the node and moves it with each event. Modifiers and utilities
 * follow one pattern: the old one is ended, the new one is stored, and only then is it told to
 * begin, so its calls back find it in place. The main window and the command panel are built by
 * the first call that needs them, and nodeDeleted keeps dying nodes out of the selection.
 */
#include "platform/max/interface.h"

#include "platform/max/class_desc.h"
#include "platform/max/command_mode.h"
#include "platform/max/inode.h"
#include "platform/max/modifier.h"
#include "platform/max/utility.h"
#include "platform/windows/messages.h"
#include "platform/windows/registry.h"
#include "platform/windows/rollup.h"
#include "platform/windows/window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
Interface *Core = nullptr;

// Compares without regard to case. The loop stops at the shorter string's end, so the last test
// passes only if both ended: "Box" against "box01" compares 0 with '0' and fails.
bool sameName(const char *a, const char *b)
{
	for (; *a && *b; ++a, ++b)
		if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
			return false;
	return *a == *b;
}

// Searches depth first, testing a child before its own subtree. The starting node itself is not
// tested, so a search from the root cannot return the root.
INode *findNode(INode *node, const char *name, bool exact)
{
	for (int i = 0; i < node->NumberOfChildren(); ++i)
	{
		INode *child = node->GetChildNode(i);
		if (exact ? std::strcmp(child->GetName(), name) == 0 : sameName(child->GetName(), name))
			return child;
		if (INode *found = findNode(child, name, exact))
			return found;
	}
	return nullptr;
}

constexpr const char *MainWindowClass = "KivHostMainWindow";

LRESULT mainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
	return DefWindowProc(hwnd, msg, wParam, lParam);
}
} // namespace

/// A standard command mode: it only carries its id, for plug-ins that ask which mode is current.
class Interface::StdMode : public CommandMode
{
public:
	// Every id other than CID_OBJSELECT is reported as a move command.
	int Class() override { return _Id == CID_OBJSELECT ? SELECT_COMMAND : MOVE_COMMAND; }
	int ID() override { return _Id; }
	MouseCallBack *MouseProc(int *numPoints) override
	{
		if (numPoints)
			*numPoints = 1;
		return nullptr;
	}
	ChangeForegroundCallback *ChangeFGProc() override { return nullptr; }
	BOOL ChangeFG(CommandMode *) override { return FALSE; }
	void EnterMode() override {}
	void ExitMode() override {}

	int _Id = CID_OBJMOVE;
};

/// Creation by mouse: the mode makes the object and its node at the first click and passes the events on to the
/// object's create callback.
class Interface::CreateMode : public CommandMode, public MouseCallBack
{
public:
	explicit CreateMode(Interface &host) : _Host(host) {}

	// Finishing first keeps an object begun with the previous class from receiving events meant
	// for the new one.
	void setClass(ClassDesc *desc)
	{
		finish();
		_Desc = desc;
	}
	/// Forgets the object being made, which is done as it stands.
	void finish()
	{
		// Only the pointers are dropped; the node stays in the scene. A null callback makes proc
		// wait for a new first click.
		_Callback = nullptr;
		_Node = nullptr;
	}

	int Class() override { return CREATE_COMMAND; }
	MouseCallBack *MouseProc(int *numPoints) override
	{
		// The callback says when an object is done.
		if (numPoints)
			*numPoints = 999999;
		return this;
	}
	ChangeForegroundCallback *ChangeFGProc() override { return nullptr; }
	BOOL ChangeFG(CommandMode *) override { return FALSE; }
	void EnterMode() override {}
	void ExitMode() override { finish(); }

	// A set _Callback means that an object is being made. FALSE tells the caller that creation
	// failed or was aborted; TRUE covers ignored events as well as handled ones.
	int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override
	{
		if (!_Callback)
		{
			if (msg != MOUSE_POINT || point != 0 || !_Desc)
				return TRUE;
			auto *object = static_cast<Object *>(_Desc->Create(FALSE));
			_Callback = object ? object->GetCreateMouseCallBack() : nullptr;
			// No node refers to the object yet, so an object without a create callback has to be
			// deleted here.
			if (!_Callback)
			{
				if (object)
					object->DeleteThis();
				return FALSE;
			}
			_Node = _Host.CreateObjectNode(object);
			// Each object starts from a fresh matrix; within one creation the matrix carries over
			// from event to event.
			_Matrix = Matrix3();
		}
		const int result = _Callback->proc(_Host.GetViewport(hwnd), msg, point, flags, m, _Matrix);
		if (result == CREATE_ABORT)
		{
			// The node must be deleted before finish, which clears _Node.
			_Host.DeleteNode(_Node);
			finish();
			return FALSE;
		}
		// The matrix is applied before the stop test so that the last click still counts.
		_Node->SetNodeTM(_Host.GetTime(), _Matrix);
		if (result == CREATE_STOP)
			finish();
		return TRUE;
	}

private:
	Interface &_Host;
	ClassDesc *_Desc = nullptr;
	CreateMouseCallBack *_Callback = nullptr;
	INode *_Node = nullptr;
	Matrix3 _Matrix;
};

// One mode object serves all classes. It is taken off the stack before being pushed, so it is
// never there twice, and setClass ends a pending object even where DeleteMode did not call
// ExitMode.
void Interface::beginCreation(ClassDesc *desc)
{
	if (!_CreateMode)
		_CreateMode = std::make_unique<CreateMode>(*this);
	DeleteMode(_CreateMode.get());
	_CreateMode->setClass(desc);
	PushCommandMode(_CreateMode.get());
}

// The default range is 100 frames at the rate in force now: at 30 frames per second that is 100 *
// 160, so 0 to 16000 ticks. A later change of rate does not rescale it.
Interface::Interface()
    : _Root(INode::CreateRoot()), _AnimRange(0, 100 * GetTicksPerFrame()), _StdMode(std::make_unique<StdMode>()),
      _Viewport(std::make_unique<ViewExp>()), _Dirs(APP_NUM_DIRS)
{
}

// The order matters: the modifier's edit ends while the scene and panel still exist, the utility
// closes before the panel goes, and the main window, which the panel was made on, is destroyed
// last. Modes left on the stack are dropped without ExitMode.
Interface::~Interface()
{
	editModifier(nullptr);
	_Modes.clear();
	_Selection.clear();
	// From here on nodeDeleted returns at once, so nodes dying with the root do not reach into
	// this object.
	if (Core == this)
		Core = nullptr;
	INode *root = _Root;
	_Root = nullptr;
	root->DeleteThis();
	closeUtility();
	_Panel.reset();
	if (_MainWindow)
		DestroyWindow(_MainWindow);
}

// The instance is an IObjParam, not a plain Interface, because editModifier casts this down to
// that type.
Interface *GetCOREInterface()
{
	// Made on first use and kept for the life of the process: plug-ins may ask for it from static destructors.
	if (!Core)
		Core = new IObjParam;
	return Core;
}

void Interface::nodeDeleted(INode *node)
{
	if (!Core)
		return;
	auto &selection = Core->_Selection;
	selection.erase(std::remove(selection.begin(), selection.end(), node), selection.end());
}

INode *Interface::GetRootNode()
{
	return _Root;
}

// Two full passes, so an exact match deep in the tree wins over an earlier name that differs only
// in case.
INode *Interface::GetINodeByName(const TCHAR *name)
{
	if (!name)
		return nullptr;
	if (INode *node = findNode(_Root, name, true))
		return node;
	return findNode(_Root, name, false);
}

void Interface::DeleteNode(INode *node, BOOL)
{
	if (!node || node == _Root)
		return;
	INode *parent = node->GetParentNode() ? node->GetParentNode() : _Root;
	// Attaching a child elsewhere takes it from this node, so index 0 is the next one each time
	// and the loop ends when none are left.
	while (node->NumberOfChildren() > 0)
		parent->AttachChild(node->GetChildNode(0), TRUE);
	node->DeleteThis();
}

void *Interface::CreateInstance(SClass_ID superClass, Class_ID id)
{
	return ClassDirectory::instance().CreateInstance(superClass, id);
}

// Mode stack, animate state, open utility and frame rate are left as they are.
void Interface::ResetScene()
{
	editModifier(nullptr);
	_Selection.clear();
	// The node of an object being made goes with the scene.
	if (_CreateMode)
		_CreateMode->finish();
	// The new root is in place before the old tree is deleted, so _Root never points to a dying
	// node.
	INode *old = _Root;
	_Root = INode::CreateRoot();
	old->DeleteThis();
	_Time = 0;
	_AnimRange = Interval(0, 100 * GetTicksPerFrame());
	_Ambient = Color();
	_Background = Color();
	_CurFile.clear();
}

// Time, range, colours and file path are not changed here.
void Interface::replaceScene(INode *root)
{
	_Selection.clear();
	if (_CreateMode)
		_CreateMode->finish();
	INode *old = _Root;
	_Root = root;
	old->DeleteThis();
}

void Interface::mergeScene(INode *root)
{
	while (root->NumberOfChildren() > 0)
		_Root->AttachChild(root->GetChildNode(0), FALSE);
	root->DeleteThis();
}

int Interface::GetSelNodeCount()
{
	return int(_Selection.size());
}

INode *Interface::GetSelNode(int i)
{
	return i >= 0 && i < GetSelNodeCount() ? _Selection[size_t(i)] : nullptr;
}

// Null with clearSel set just clears the selection. The root is refused, and so is a node already
// selected, which keeps each node in the list once.
void Interface::SelectNode(INode *node, int clearSel)
{
	if (clearSel)
		_Selection.clear();
	if (node && node != _Root && !IsSelected(node))
		_Selection.push_back(node);
}

void Interface::DeSelectNode(INode *node)
{
	_Selection.erase(std::remove(_Selection.begin(), _Selection.end(), node), _Selection.end());
}

void Interface::ClearNodeSelection(BOOL)
{
	_Selection.clear();
}

bool Interface::IsSelected(INode *node) const
{
	return std::find(_Selection.begin(), _Selection.end(), node) != _Selection.end();
}

void Interface::SetTime(TimeValue t, BOOL)
{
	_Time = t;
}

// The colour does not vary with time, hence the endless validity.
Color Interface::GetAmbient(TimeValue, Interval &valid)
{
	valid = FOREVER;
	return _Ambient;
}

void Interface::SetAmbient(TimeValue, Color colour)
{
	_Ambient = colour;
}

Color Interface::GetBackGround(TimeValue, Interval &valid)
{
	valid = FOREVER;
	return _Background;
}

void Interface::SetBackGround(TimeValue, Color colour)
{
	_Background = colour;
}

void Interface::ForceCompleteRedraw(BOOL)
{
	++_Redraws;
}

void Interface::RedrawViews(TimeValue, DWORD, ReferenceTarget *)
{
	++_Redraws;
}

// Each path is worked out once and kept in _Dirs, so the returned pointer stays good as long as
// this object. An index out of range gives an empty string.
const TCHAR *Interface::GetDir(int which)
{
	if (which < 0 || which >= APP_NUM_DIRS)
		return "";
	std::string &dir = _Dirs[size_t(which)];
	if (dir.empty())
	{
		// Passing the error code makes the calls below report failure through it rather than
		// throw; the path is returned even if its folder could not be made.
		std::error_code error;
		std::filesystem::path path;
		switch (which)
		{
		case APP_PLUGCFG_DIR: path = std::filesystem::path(KVWIN::userConfigDirectory()) / "plugcfg"; break;
		case APP_AUTOBACK_DIR: path = std::filesystem::path(KVWIN::userConfigDirectory()) / "autoback"; break;
		default: path = std::filesystem::current_path(error); break;
		}
		std::filesystem::create_directories(path, error);
		dir = path.string();
	}
	return dir.c_str();
}

HWND Interface::GetMAXHWnd()
{
	if (!_MainWindow)
	{
		WNDCLASS wc;
		wc.lpfnWndProc = mainWindowProc;
		wc.lpszClassName = MainWindowClass;
		RegisterClass(&wc);
		_MainWindow = CreateWindowEx(0, MainWindowClass, "kivhost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024, 768,
		                             nullptr, nullptr, nullptr, nullptr);
	}
	return _MainWindow;
}

// Making the panel also makes the main window. Calls that only act on existing pages test _Panel
// instead, so they build neither.
KVWIN::CRollupWindow &Interface::commandPanel()
{
	if (!_Panel)
		_Panel = std::make_unique<KVWIN::CRollupWindow>(GetMAXHWnd());
	return *_Panel;
}

HWND Interface::AddRollupPage(HINSTANCE hInst, const TCHAR *dlgTemplate, DLGPROC dlgProc, const TCHAR *title,
                              LPARAM param, DWORD flags, int category)
{
	return commandPanel().addPage(hInst, dlgTemplate, dlgProc, title ? title : "", param,
	                              (flags & APPENDROLL_CLOSED) != 0, category);
}

void Interface::DeleteRollupPage(HWND page)
{
	if (_Panel)
		_Panel->deletePage(page);
}

BOOL Interface::IsRollupPanelOpen(HWND page)
{
	return _Panel && _Panel->isPageOpen(page) ? TRUE : FALSE;
}

void Interface::editModifier(Modifier *mod)
{
	if (Modifier *old = _EditedModifier)
	{
		// Cleared before the call, so a nested editModifier from EndEditParams does not end the
		// same edit twice.
		_EditedModifier = nullptr;
		old->EndEditParams(static_cast<IObjParam *>(this), 0, mod);
	}
	_EditedModifier = mod;
	if (!mod)
		return;
	mod->BeginEditParams(static_cast<IObjParam *>(this), 0, nullptr);
	// The host redraws its viewports once the modify panel shows a modifier, which evaluates the stacks it is in:
	// the modifier's tools (the painter's "Paint") then find the data that it keeps in each of its contexts.
	ModContextList contexts;
	INodeTab nodes;
	GetModContexts(contexts, nodes);
	for (int i = 0; i < nodes.Count(); ++i)
		nodes[i]->EvalWorldState(_Time);
}

namespace
{

// Follows the chain of derived objects down to the base object, looking at every modifier on the
// way, since the same modifier may occur more than once.
void collectContexts(Object *object, Modifier *mod, INode *node, ModContextList &list, INodeTab &nodes)
{
	while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID)
	{
		auto *derived = static_cast<IDerivedObject *>(object);
		for (int i = 0; i < derived->NumModifiers(); ++i)
		{
			if (derived->GetModifier(i) != mod)
				continue;
			ModContext *mc = derived->GetModContext(i);
			// If two selected nodes share one object, the second finds the context already listed
			// and adds nothing: one context, paired with the first node. Both tabs grow together,
			// so equal indices belong together.
			bool listed = false;
			for (int j = 0; j < list.Count(); ++j)
				listed = listed || list[j] == mc;
			if (!listed)
			{
				list.Append(1, &mc);
				nodes.Append(1, &node);
			}
		}
		object = derived->GetObjRef();
	}
}

} // namespace

// Both tabs are emptied first, so with no modifier being edited the caller gets empty ones.
void Interface::GetModContexts(ModContextList &list, INodeTab &nodes)
{
	list.SetCount(0);
	nodes.SetCount(0);
	if (!_EditedModifier)
		return;
	for (INode *node : _Selection)
		collectContexts(node->GetObjectRef(), _EditedModifier, node, list, nodes);
}

// Never null: the standard mode lives as long as this object, and null modes are refused by both
// functions that push.
CommandMode *Interface::GetCommandMode()
{
	return _Modes.empty() ? _StdMode.get() : _Modes.back();
}

// The stack does not own its modes; one must be removed with DeleteMode before it is destroyed.
// The old mode is popped before ExitMode, so it is no longer current while it exits.
void Interface::SetCommandMode(CommandMode *mode)
{
	if (!mode)
		return;
	if (!_Modes.empty())
	{
		CommandMode *old = _Modes.back();
		_Modes.pop_back();
		old->ExitMode();
	}
	_Modes.push_back(mode);
	mode->EnterMode();
}

void Interface::PushCommandMode(CommandMode *mode)
{
	if (!mode)
		return;
	_Modes.push_back(mode);
	mode->EnterMode();
}

// The mode uncovered becomes current without a new EnterMode, just as pushing over it did not call
// its ExitMode.
void Interface::PopCommandMode()
{
	if (_Modes.empty())
		return;
	CommandMode *old = _Modes.back();
	_Modes.pop_back();
	old->ExitMode();
}

void Interface::SetStdCommandMode(int cid)
{
	while (!_Modes.empty())
		PopCommandMode();
	_StdMode->_Id = cid;
}

void Interface::DeleteMode(CommandMode *mode)
{
	const auto found = std::find(_Modes.begin(), _Modes.end(), mode);
	if (found == _Modes.end())
		return;
	// Must be worked out before the erase, which invalidates the iterator. With three modes
	// stacked, removing the middle one calls no ExitMode; removing the last one does.
	const bool current = found + 1 == _Modes.end();
	_Modes.erase(found);
	if (current)
		mode->ExitMode();
}

// Asking for the viewport creates the main window if there is none yet.
ViewExp *Interface::GetActiveViewport()
{
	_Viewport->_Window = GetMAXHWnd();
	return _Viewport.get();
}

ViewExp *Interface::GetViewport(HWND)
{
	return GetActiveViewport();
}

void Interface::ReleaseViewport(ViewExp *) {}

void Interface::RollupMouseMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
	if (_Panel)
		_Panel->mouseMessage(hDlg, message, wParam, lParam);
}

// Handed to the utility so that it can ask to be closed. closeUtility calls DeleteThis on it, so
// the utility should not touch its members after CloseUtility returns.
class Interface::UtilityPanel : public IUtil
{
public:
	explicit UtilityPanel(Interface &ip) : _Ip(ip) {}
	void CloseUtility() override { _Ip.closeUtility(); }

private:
	Interface &_Ip;
};

bool Interface::openUtility(ClassDesc *desc)
{
	// This check is what makes the cast of the created pointer to UtilityObj valid.
	if (!desc || desc->SuperClassID() != UTILITY_CLASS_ID)
		return false;
	auto *utility = static_cast<UtilityObj *>(desc->Create(FALSE));
	if (!utility)
		return false;
	// The open utility is closed only once the new one exists, so a failed creation leaves it
	// open.
	closeUtility();
	if (!_UtilityPanel)
		_UtilityPanel = std::make_unique<UtilityPanel>(*this);
	_Utility = utility;
	utility->BeginEditParams(this, _UtilityPanel.get());
	return true;
}

void Interface::closeUtility()
{
	UtilityObj *utility = _Utility;
	if (!utility)
		return;
	// Cleared first, so a CloseUtility call made from EndEditParams returns at once instead of
	// deleting the utility twice.
	_Utility = nullptr;
	utility->EndEditParams(this, _UtilityPanel.get());
	utility->DeleteThis();
}
