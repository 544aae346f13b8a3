// The exporter panel: its page, its dialog procedure and the commands of its buttons.

#include "panel.h"
#include "export_options_file.h"
#include "kiv_export.h"
#include "node_properties.h"
#include "resource.h"

#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/object.h"
#include "platform/windows/common_dialogs.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/message_box.h"
#include "platform/windows/module.h"
#include "platform/windows/resources.h"
#include "tools/3d/plugin_max/shared/module_version.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace
{

// The size of every path buffer here, terminator included, and the minimum that selectFileForSave
// expects of its caller, since it copies back up to this many characters.
constexpr int PathLength = 260;

using KVWIN::CDialogItem;
const CDialogItem PanelItems[] = {
    {IDC_EXPORT_MODEL, WC_BUTTON, "Export model", BS_PUSHBUTTON, 5, 4, 98, 12},
    {IDC_EXPORT_SKELETON, WC_BUTTON, "Export skeleton", BS_PUSHBUTTON, 5, 18, 98, 12},
    {IDC_EXPORT_SKELETON_WEIGHTS, WC_BUTTON, "Export skeleton weights", BS_PUSHBUTTON, 5, 32, 98, 12},
    {IDC_EXPORT_INSTANCE_GROUP, WC_BUTTON, "Export Instance Group", BS_PUSHBUTTON, 5, 46, 98, 12},
    {IDC_EXPORT_MODEL_ANIMATIONS, WC_BUTTON, "Export model animations", BS_PUSHBUTTON, 5, 60, 98, 12},
    {IDC_EXPORT_SCENE_ANIMATIONS, WC_BUTTON, "Export scene animations", BS_PUSHBUTTON, 5, 74, 98, 12},
    {IDC_EXPORT_COLLISION, WC_BUTTON, "Export Collision", BS_PUSHBUTTON, 5, 88, 98, 12},
    {IDC_VIEW_SCENE, WC_BUTTON, "View the scene", BS_PUSHBUTTON, 5, 102, 98, 12},
    {IDC_OPTIONS, WC_BUTTON, "Options", BS_PUSHBUTTON, 5, 116, 98, 12},
    {IDC_NODE_PROPERTIES, WC_BUTTON, "Node properties", BS_PUSHBUTTON, 5, 130, 98, 12},
    {IDC_TEST_INTERFACE_MESH, WC_BUTTON, "Test interface mesh", BS_PUSHBUTTON, 5, 144, 98, 12},
    {IDC_VERSION, WC_STATIC, "Can't read the version", SS_CENTER, 5, 160, 98, 8},
};
const KVWIN::CDialogResource
    PanelDialog(IDD_PANEL, {.caption = "", .style = WS_CHILD | WS_VISIBLE, .cx = 108, .cy = 172, .items = PanelItems});

// Description and pattern pairs, ended by an empty pair.
#define KIV_FILTER(description, pattern) description "\0" pattern "\0All files (*.*)\0*.*\0"
// The list must end in two null characters: the macro writes one after the last pattern and the
// string literal adds the other. Keep these as arrays or pointers, because a conversion to
// std::string would stop at the first null.
const char ZoneFilter[] = KIV_FILTER("Kiv zone file (*.zone)", "*.zone");
const char VegetableFilter[] = KIV_FILTER("Kiv Vegetable file (*.veget)", "*.veget");
const char LodCharacterFilter[] = KIV_FILTER("Kiv LodCharacter file (*.clod)", "*.clod");
const char ShapeFilter[] = KIV_FILTER("Kiv shape file (*.shape)", "*.shape");
const char AnimationFilter[] = KIV_FILTER("Kiv model animation file (*.anim)", "*.anim");
const char SkeletonFilter[] = KIV_FILTER("Kiv Skeleton file (*.skel)", "*.skel");
const char SkeletonWeightFilter[] = KIV_FILTER("Kiv Skeleton Weight Template file (*.swt)", "*.swt");
const char InstanceGroupFilter[] = KIV_FILTER("Kiv Instance Group file (*.ig)", "*.ig");
#undef KIV_FILTER

/// The numeric locale of a command: points in numbers while it runs, the user's own afterwards.
class CCommandLocale
{
public:
	CCommandLocale()
	{
		// setlocale returns null and changes nothing when it does not know the name. The "C"
		// locale always exists and writes a decimal point as well.
		if (!std::setlocale(LC_NUMERIC, "English"))
			std::setlocale(LC_NUMERIC, "C");
	}
	// The empty name selects the default locale of the user's environment. The setting that was
	// active before the constructor is not remembered.
	~CCommandLocale() { std::setlocale(LC_NUMERIC, ""); }
	// A copy would reset the locale in its own destructor while the command was still running.
	CCommandLocale(const CCommandLocale &) = delete;
	CCommandLocale &operator=(const CCommandLocale &) = delete;
};

// Fills at most two "%s" places. A text with one place ignores second, and a text with two and no
// second argument loses the second mark.
std::string format(const char *text, const std::string &first, const std::string &second = {})
{
	// The names are put in as text, so that a '%' in them stays what it is.
	std::string out = text;
	size_t at = out.find("%s");
	if (at != std::string::npos)
	{
		out.replace(at, 2, first);
		// The search goes on behind the inserted text. With a first name of "a%s", the mark inside
		// the name is left alone and second still goes to the place meant for it.
		at = out.find("%s", at + first.size());
		if (at != std::string::npos)
			out.replace(at, 2, second);
	}
	return out;
}

void showFailure(HWND window, const std::string &text)
{
	MessageBox(window, text.c_str(), ExportCaption, MB_OK | MB_ICONEXCLAMATION);
}

std::string nodeName(INode *node)
{
	return node->GetName();
}

/// Asks for a file proposing name; true with path filled when the user confirmed.
bool askFile(HWND window, const std::string &title, const char *filter, const std::string &name, char *path)
{
	// Cuts a long name to 259 characters plus the terminator. The name is passed as an argument
	// and not as the format, so a '%' in it has no effect.
	std::snprintf(path, PathLength, "%s", name.c_str());
	return selectFileForSave(window, title.c_str(), filter, path);
}

// Works through the selection node by node, each with its own save dialog and file. A cancelled
// dialog or a failed write affects that node only, but an exception leaves the loop and is shown
// by exportPanelDlgProc, so the remaining nodes are not exported.
void exportModel(HWND window, Interface *ip)
{
	CKivExport &plugin = theCKivExport;
	const TimeValue time = ip->GetTime();
	std::vector<INode *> nodes;
	collectSelectedNodes(nodes);
	for (INode *node : nodes)
	{
		const std::string name = nodeName(node);
		const char *filter = nullptr;
		const char *failure = nullptr;
		enum
		{
			Zone,
			Vegetable,
			LodCharacter,
			Mesh
		} kind;
		// The first matching test wins, so the order matters: a node with the vegetable flag that
		// could also be exported as a mesh is written as a vegetable. A node that matches none is
		// skipped without a message.
		if (isTpoNode(node, time))
			kind = Zone, filter = ZoneFilter, failure = "Error exporting the zone %s in the file\n%s";
		else if (CSceneExporter::hasVegetableFlag(node, time))
			kind = Vegetable, filter = VegetableFilter, failure = "Error exporting the vegetable %s in the file\n%s";
		else if (CSceneExporter::hasLodCharacterFlag(node, time))
			kind = LodCharacter, filter = LodCharacterFilter,
			failure = "Error exporting the lod character %s in the file\n%s";
		else if (CSceneExporter::canExportAsMesh(node, time, true))
			kind = Mesh, filter = ShapeFilter, failure = "Error exporting the mesh %s in the file\n%s";
		else
			continue;
		// Checked before the dialog opens, so the user is not asked for a file that would not be
		// written.
		if (CSceneExporter::readAppDataInt(node, AppDataDontExport, 0))
			continue;

		char path[PathLength];
		if (!askFile(window, format("Save %s model...", name), filter, name, path))
			continue;
		bool written = false;
		switch (kind)
		{
		case Zone: written = plugin.writeZoneFile(path, node, time); break;
		case Vegetable: written = plugin.writeVegetableFile(path, node, time); break;
		case LodCharacter: written = plugin.writeLodCharacterFile(path, node, time); break;
		case Mesh:
			// Done only after the user has confirmed a file, so cancelling leaves the node
			// untouched, and before the shape is written.
			plugin.exporter()->removeOldLightmaps(node);
			written = plugin.writeShapeFile(path, node, time);
			break;
		}
		if (!written)
			showFailure(window, format(failure, name, path));
	}
}

// Unlike exportModel, puts all selected nodes into one file. The first selected node only supplies
// the proposed file name and the name in the error message.
void exportAnimations(HWND window, Interface *ip, bool scene)
{
	const TimeValue time = ip->GetTime();
	std::vector<INode *> nodes;
	collectSelectedNodes(nodes);
	if (nodes.empty())
		return;
	const std::string first = nodeName(nodes.front());
	char path[PathLength];
	if (!askFile(window, "Save animations...", AnimationFilter, first, path))
		return;
	if (!theCKivExport.writeAnimationFile(path, nodes, time, scene))
		showFailure(window, format("Error exporting animation %s in the file\n%s", first, path));
}

void exportSkeleton(HWND window, Interface *ip)
{
	std::vector<INode *> nodes;
	collectSelectedNodes(nodes);
	// An empty selection gets the same message as one of several nodes, since the file is written
	// from a single root.
	if (nodes.size() != 1)
	{
		showFailure(window, "Select the root node of the skeleton.");
		return;
	}
	char path[PathLength];
	if (!askFile(window, "Save skeleton...", SkeletonFilter, "*.skel", path))
		return;
	if (!theCKivExport.writeSkeletonFile(path, nodes.front(), ip->GetTime()))
		showFailure(window, format("Error exporting skeleton %s in the file\n%s", nodeName(nodes.front()), path));
}

void exportSkeletonWeights(HWND window)
{
	std::vector<INode *> nodes;
	collectSelectedNodes(nodes);
	// Without a selection there is no first node to take the name from, so the command ends before
	// front() is called.
	if (nodes.empty())
		return;
	const std::string first = nodeName(nodes.front());
	char path[PathLength];
	if (!askFile(window, "Save SWT...", SkeletonWeightFilter, first, path))
		return;
	if (!theCKivExport.writeSkeletonWeightFile(path, nodes))
		showFailure(window, format("Error exporting SWT %s in the file\n%s", first, path));
}

void exportInstanceGroup(HWND window)
{
	std::vector<INode *> nodes;
	collectSelectedNodes(nodes);
	if (nodes.empty())
		return;
	char path[PathLength];
	if (!askFile(window, "Save Instance group", InstanceGroupFilter, nodeName(nodes.front()), path))
		return;
	// This message has a single place, so only the path is shown and no node name.
	if (!theCKivExport.writeInstanceGroupFile(path, nodes))
		showFailure(window, format("Error exporting instance group %s", path));
}

void exportCollision(HWND window, Interface *ip)
{
	const TimeValue time = ip->GetTime();
	std::vector<INode *> selected, nodes;
	collectSelectedNodes(selected);
	// Zones are left out here although exportModel accepts them, as are nodes that cannot be
	// exported as a mesh. They are dropped without a message.
	for (INode *node : selected)
		if (!isTpoNode(node, time) && CSceneExporter::canExportAsMesh(node, time, false))
			nodes.push_back(node);
	// Starts empty, so no folder is proposed. The writer receives a folder and the whole node
	// list, not one path per node.
	char folder[PathLength] = {};
	if (!selectFolder(window, "Save collision mesh build...", folder))
		return;
	if (!theCKivExport.writeCollisionFiles(folder, nodes, time))
		showFailure(window, "Error during export collision");
}

void editOptions()
{
	Interface *ip = theCKivExport.interface();
	// The options are saved only when the dialog ends with a non-zero result. The host's window is
	// the owner, which keeps it disabled while the dialog is open; without an interface the dialog
	// has no owner.
	if (DialogBoxParam(hInstance, MAKEINTRESOURCE(IDD_OPTIONS), ip ? ip->GetMAXHWnd() : nullptr, optionsDlgProc, 0))
		saveExportOptions();
}

// Handles the nodes in selection order and stops at the first one that cannot be bound. The nodes
// after it are not tried.
void testInterfaceMesh(HWND window, Interface *ip)
{
	const TimeValue time = ip->GetTime();
	std::vector<INode *> nodes;
	collectSelectedNodes(nodes);
	if (nodes.empty())
		return;
	try
	{
		for (INode *node : nodes)
		{
			CSceneExporter *exporter = theCKivExport.exporter();
			kvassert(exporter);
			if (!exporter->SelectInterfaceVertices(node, time))
			{
				const std::string name = nodeName(node);
				MessageBox(nullptr, format("Unable to bind interface of mesh %s", name).c_str(), name.c_str(),
				           MB_OK | MB_ICONEXCLAMATION);
				// Leaves the loop but not the function, so the views are still redrawn for the
				// nodes handled before this one. The exception path below returns without a
				// redraw.
				break;
			}
		}
	}
	catch (const std::exception &e)
	{
		MessageBox(window, e.what(), "Error", MB_OK | MB_ICONEXCLAMATION);
		return;
	}
	ip->RedrawViews(time, 8);
}

void editSelectedNodeProperties()
{
	std::vector<INode *> selected;
	collectSelectedNodes(selected);
	// The set removes duplicates and orders the nodes by pointer, so the order of selection is
	// lost here.
	editNodeProperties(std::set<INode *>(selected.begin(), selected.end()));
}

void runCommand(HWND window, int id)
{
	kvassert(theIP);
	if (!theIP)
		return;
	// Comes before the command because the functions below work through theCKivExport, and
	// collectSelectedNodes asks it for the interface first. The first argument is true for the
	// scene viewer alone.
	theCKivExport.init(id == IDC_VIEW_SCENE, true, theIP);
	Interface *ip = theIP;
	switch (id)
	{
	case IDC_EXPORT_MODEL: exportModel(window, ip); break;
	case IDC_EXPORT_MODEL_ANIMATIONS: exportAnimations(window, ip, false); break;
	case IDC_EXPORT_SCENE_ANIMATIONS: exportAnimations(window, ip, true); break;
	case IDC_EXPORT_SKELETON: exportSkeleton(window, ip); break;
	case IDC_VIEW_SCENE: theCKivExport.viewScene(ip->GetTime()); break;
	case IDC_EXPORT_SKELETON_WEIGHTS: exportSkeletonWeights(window); break;
	case IDC_EXPORT_INSTANCE_GROUP: exportInstanceGroup(window); break;
	case IDC_OPTIONS: editOptions(); break;
	case IDC_NODE_PROPERTIES: editSelectedNodeProperties(); break;
	case IDC_EXPORT_COLLISION: exportCollision(window, ip); break;
	case IDC_TEST_INTERFACE_MESH: testInterfaceMesh(window, ip); break;
	}
}

} // namespace

// Appends to out without clearing it, so callers pass a fresh vector. When neither the plug-in nor
// theIP supplies an interface, out stays as it was, which the commands then treat as an empty
// selection.
void collectSelectedNodes(std::vector<INode *> &out)
{
	Interface *ip = theCKivExport.interface();
	if (!ip)
		ip = theIP;
	if (!ip)
		return;
	const int count = ip->GetSelNodeCount();
	for (int i = 0; i < count; ++i)
		out.push_back(ip->GetSelNode(i));
}

void filePathDirectory(const char *path, char *out)
{
	const char *slash = std::strrchr(path, '\\');
	// Counts the backslash itself: in "c:\kiv\tree.shape" the last one is at index 6, so 7
	// characters, "c:\kiv\", are copied. Without a backslash the length is 0 and out becomes
	// empty. A forward slash does not count as a separator.
	const size_t length = slash ? size_t(slash - path + 1) : 0;
	std::memmove(out, path, length);
	out[length] = 0;
}

void filePathName(const char *path, char *out)
{
	const char *slash = std::strrchr(path, '\\');
	// The added 1 takes the terminator along. memmove allows path and out to be the same buffer.
	std::memmove(out, slash ? slash + 1 : path, std::strlen(slash ? slash + 1 : path) + 1);
}

bool selectFileForSave(HWND owner, const char *title, const char *filter, char *path)
{
	char directory[PathLength] = {};
	char name[PathLength] = {};
	// A proposed path is split, as the dialog takes the folder and the file name in separate
	// fields. A bare node name has no backslash and ends up in name alone.
	if (*path)
	{
		filePathDirectory(path, directory);
		filePathName(path, name);
	}
	// An empty directory leaves the dialog in the current one.
	OPENFILENAME ofn;
	ofn.hwndOwner = owner;
	ofn.hInstance = hInstance;
	ofn.lpstrFilter = filter;
	ofn.nFilterIndex = 0;
	ofn.lpstrFile = name;
	ofn.nMaxFile = PathLength;
	ofn.lpstrInitialDir = *directory ? directory : nullptr;
	ofn.lpstrTitle = title;
	// The dialog itself asks before an existing file is replaced, so the commands do not check for
	// one.
	ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_LONGNAMES;
	ofn.lpstrDefExt = "*";
	const bool confirmed = GetSaveFileName(&ofn);
	// Copied back whatever the result. After a cancel, path does not hold a chosen file, so
	// callers must test the return value before they use it.
	std::strcpy(path, name);
	return confirmed;
}

INT_PTR exportPanelDlgProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
	// Lives for the whole message, so a command and everything it calls write numbers with a
	// decimal point, and the destructor runs on each return path.
	const CCommandLocale locale;
	switch (msg)
	{
	case WM_INITDIALOG:
		SetDlgItemText(window, IDC_VERSION, KV3D::moduleVersionText("kivexport.dlu").c_str());
		return TRUE;
	case WM_DESTROY: return TRUE;
	case WM_LBUTTONDOWN:
	case WM_LBUTTONUP:
	case WM_MOUSEMOVE:
		// Dragging the page scrolls the host's column of pages.
		if (theIP)
			theIP->RollupMouseMessage(window, msg, wParam, lParam);
		return TRUE;
	case WM_COMMAND:
	{
		const int id = LOWORD(wParam);
		// Relies on the command ids in resource.h lying between these two. A new button with an id
		// outside the range would be ignored here, and one inside also needs a case in runCommand.
		if (id < IDC_EXPORT_MODEL || id > IDC_TEST_INTERFACE_MESH)
			return TRUE;
		// A failure that escapes the command is shown, and the page stays usable.
		try
		{
			runCommand(window, id);
		}
		catch (const std::exception &e)
		{
			MessageBox(window, e.what(), "Error", MB_OK | MB_ICONEXCLAMATION);
		}
		return TRUE;
	}
	}
	return FALSE;
}
