/// The host as plug-ins see it: the scene (its root node, the selection, nodes by name), the time slider and the
/// animation range, the panels where utilities and modifiers put their rollups, the main window, the host's
/// folders, and scene files. One instance per process, `GetCOREInterface`.
#pragma once

#include "platform/max/class_id.h"
#include "platform/max/color.h"
#include "platform/max/interval.h"
#include "platform/max/max_types.h"
#include "platform/max/tab.h"

#include <memory>
#include <string>
#include <vector>

class INode;
class Object;
class MtlBase;
class ClassDesc;
class UtilityObj;
class HitByNameDlgCallback;
class Animatable;
class ReferenceTarget;
class CommandMode;
class ViewExp;
class Modifier;
class ModContext;
using INodeTab = Tab<INode *>;
using ModContextList = Tab<ModContext *>;

namespace KVWIN
{
class CRollupWindow;
}

// Folders of `GetDir`.
constexpr int APP_FONT_DIR = 0;
constexpr int APP_SCENE_DIR = 1;
constexpr int APP_IMPORT_DIR = 2;
constexpr int APP_EXPORT_DIR = 3;
constexpr int APP_HELP_DIR = 4;
constexpr int APP_EXPRESSION_DIR = 5;
constexpr int APP_PREVIEW_DIR = 6;
constexpr int APP_IMAGE_DIR = 7;
constexpr int APP_SOUND_DIR = 8;
constexpr int APP_PLUGCFG_DIR = 9;
constexpr int APP_MAXSTART_DIR = 10;
constexpr int APP_VPOST_DIR = 11;
constexpr int APP_DRIVERS_DIR = 12;
constexpr int APP_AUTOBACK_DIR = 13;
constexpr int APP_MATLIB_DIR = 14;
constexpr int APP_SCRIPTS_DIR = 15;
constexpr int APP_STARTUPSCRIPTS_DIR = 16;
constexpr int APP_MAXROOT_DIR = 17;
constexpr int APP_NUM_DIRS = 18;

// Rollup flags.
constexpr DWORD APPENDROLL_CLOSED = 1 << 0;
constexpr int ROLLUP_CAT_STANDARD = 4000;

/// Thrown by scene-file operations that cannot go on: a missing, cut or damaged file.
class MaxFileError : public std::exception
{
public:
	explicit MaxFileError(std::string message) : _Message(std::move(message)) {}
	const char *what() const noexcept override { return _Message.c_str(); }

private:
	std::string _Message;
};

/// The materials of the scene: those that nodes wear, each once, in the order of the nodes.
class MtlBaseLib : public Tab<MtlBase *>
{
};

class Interface
{
public:
	Interface();
	virtual ~Interface();

	// The scene.
	INode *GetRootNode();
	/// The first node of that name, depth first from the root; failing an exact match, the first whose name
	/// differs only in case; null when there is none.
	INode *GetINodeByName(const TCHAR *name);
	/// A new node under the root that refers to object, named after it with the first free number ("Box01").
	INode *CreateObjectNode(Object *object);
	/// Gathered from the nodes when asked; valid until the scene changes.
	MtlBaseLib *GetSceneMtls();
	/// Deletes the node; its children move to its parent.
	void DeleteNode(INode *node, BOOL redraw = TRUE);
	/// A new object of a class the directory knows, or null.
	void *CreateInstance(SClass_ID superClass, Class_ID id);
	/// Empties the scene: a new root, time and range back to their defaults.
	void ResetScene();

	// Selection, in the order nodes were selected.
	int GetSelNodeCount();
	INode *GetSelNode(int i);
	void SelectNode(INode *node, int clearSel = 1);
	void DeSelectNode(INode *node);
	void ClearNodeSelection(BOOL redraw = TRUE);
	/// Runs the pick-by-name dialog (hit_by_name.h); without a callback its picks become the selection. TRUE when
	/// the user confirmed.
	BOOL DoHitByNameDialog(HitByNameDlgCallback *callback = nullptr);
	bool IsSelected(INode *node) const;

	// Time.
	TimeValue GetTime() { return _Time; }
	void SetTime(TimeValue t, BOOL redraw = TRUE);
	Interval GetAnimRange() { return _AnimRange; }
	void SetAnimRange(Interval range) { _AnimRange = range; }
	/// The scene's ambient light at t.
	Color GetAmbient(TimeValue t, Interval &valid);
	void SetAmbient(TimeValue t, Color colour);
	/// The colour behind the scene in renders at t.
	Color GetBackGround(TimeValue t, Interval &valid);
	void SetBackGround(TimeValue t, Color colour);
	BOOL IsAnimating() { return _Animating; }
	void SetAnimateButtonState(BOOL onOff) { _Animating = onOff; }

	// Views: nothing is drawn here, but plug-ins may count on a redraw being asked for.
	void ForceCompleteRedraw(BOOL doDisabled = TRUE);
	void RedrawViews(TimeValue t, DWORD vpFlags = 0, ReferenceTarget *change = nullptr);
	int redrawCount() const { return _Redraws; }

	// Panels: the main window holds the command panel, a rollup window where utilities and modifiers put their
	// pages. Both are made when first asked for.
	HWND GetMAXHWnd();
	/// Adds a rollup page made from the module's dialog template (MAKEINTRESOURCE(id)) to the command panel; its
	/// procedure gets WM_INITDIALOG with param. Null when the module has no such template.
	HWND AddRollupPage(HINSTANCE hInst, const TCHAR *dlgTemplate, DLGPROC dlgProc, const TCHAR *title, LPARAM param = 0,
	                   DWORD flags = 0, int category = ROLLUP_CAT_STANDARD);
	/// Destroys the page.
	void DeleteRollupPage(HWND page);
	/// Passes a page's mouse message to the command panel, which scrolls when the page is dragged.
	void RollupMouseMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
	/// Whether the page is shown open (not rolled up).
	BOOL IsRollupPanelOpen(HWND page);
	KVWIN::CRollupWindow &commandPanel();

	// The modify panel: one modifier at a time is edited there, from its BeginEditParams to its EndEditParams.
	/// Ends the edit of the modifier being edited, then begins the edit of mod (none when null).
	void editModifier(Modifier *mod);
	Modifier *editedModifier() const { return _EditedModifier; }
	/// The contexts of the edited modifier in the stacks of the selected nodes, each context once (instances share
	/// one), with the first selected node that reached it.
	void GetModContexts(ModContextList &list, INodeTab &nodes);

	// Command modes: a stack whose top is the current mode, over the standard mode the stack was last reset to.
	/// Replaces the top of the stack by the mode.
	void SetCommandMode(CommandMode *mode);
	void PushCommandMode(CommandMode *mode);
	void PopCommandMode();
	/// The current mode; the standard mode of the last `SetStdCommandMode` when the stack is empty.
	CommandMode *GetCommandMode();
	/// Empties the stack, exiting the modes on it, and makes the standard mode cid current.
	void SetStdCommandMode(int cid);
	/// Takes the mode out of the stack wherever it is, exiting it when it was current.
	void DeleteMode(CommandMode *mode);
	/// Makes the creation of objects of the class by mouse the current mode. A click (point 0) in a viewport
	/// makes a new object and its node, and from then on the object's create callback has every mouse event with
	/// the node's matrix, which the node takes after each one; the object is done when the callback stops, and
	/// goes with its node when it aborts. Leaving the mode keeps an object still being made as it stands.
	void beginCreation(ClassDesc *desc);

	// Viewports: one, whose transform and projection scripts and tests may set. Nothing reaches a screen.
	ViewExp *GetActiveViewport();
	ViewExp *GetViewport(HWND hwnd);
	void ReleaseViewport(ViewExp *view);
	/// Opens the utility of the descriptor (a utility class) in the utility panel, closing the one open there;
	/// false when the descriptor makes no utility.
	bool openUtility(ClassDesc *desc);
	/// Closes the open utility: `EndEditParams`, then `DeleteThis`.
	void closeUtility();
	UtilityObj *openUtilityObject() const { return _Utility; }

	// Folders.
	/// A host folder, made when first asked for. The plug-in configuration folder is "plugcfg" in the user's
	/// configuration folder of the system (`XDG_CONFIG_HOME`/kiv, else ~/.config/kiv), beside the registry file;
	/// the scene, import, export and other working folders are the folder the host started in.
	const TCHAR *GetDir(int which);

	// Scene files.
	/// 1 on success, 0 when the file could not be written.
	int SaveToFile(const TCHAR *name);
	/// Replaces the scene; 1 on success, 0 when the file could not be read (the scene is then left as it was).
	int LoadFromFile(const TCHAR *name, BOOL refresh = TRUE);
	const TCHAR *GetCurFilePath() { return _CurFile.c_str(); }
	/// The last scene-file error, for the caller's message.
	const std::string &lastFileError() const { return _LastFileError; }

	/// Takes the scene out of a loaded file in place of this one's, or adds its nodes (merge); the root given is
	/// used up either way.
	void replaceScene(INode *root);
	void mergeScene(INode *root);

private:
	friend class INode;
	/// Called by a node's destructor: it leaves the selection.
	static void nodeDeleted(INode *node);

	INode *_Root = nullptr;
	std::vector<INode *> _Selection;
	MtlBaseLib _SceneMtls;
	Color _Ambient;
	Color _Background;
	TimeValue _Time = 0;
	Interval _AnimRange;
	bool _Animating = false;
	int _Redraws = 0;
	HWND _MainWindow = nullptr;
	std::unique_ptr<KVWIN::CRollupWindow> _Panel;
	UtilityObj *_Utility = nullptr;
	Modifier *_EditedModifier = nullptr;
	std::vector<CommandMode *> _Modes;
	class StdMode;
	std::unique_ptr<StdMode> _StdMode;
	class CreateMode;
	std::unique_ptr<CreateMode> _CreateMode;
	std::unique_ptr<ViewExp> _Viewport;
	class UtilityPanel;
	std::unique_ptr<UtilityPanel> _UtilityPanel;
	std::vector<std::string> _Dirs;
	std::string _CurFile;
	std::string _LastFileError;
};

/// The part of the host that object and modifier panels are given; the same object as the core interface.
class IObjParam : public Interface
{
};

Interface *GetCOREInterface();

/// Writes the scene to a scene file; true on success.
bool saveMaxFile(const char *path);
/// Replaces the scene by the file's; throws `MaxFileError` when the file is missing, cut or damaged.
void loadMaxFile(const char *path);
/// Adds the file's nodes under the scene root; throws `MaxFileError` when the file is missing, cut or damaged.
void mergeMAXFile(const char *path);
