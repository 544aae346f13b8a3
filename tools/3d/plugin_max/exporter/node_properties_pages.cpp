// The pages of the node-properties dialog but the vertex-program one. Each shows its part of the record when it
// is created and copies its controls back into the record when the dialog's OK reaches it.

#include "node_properties_controls.h"
#include "resource.h"

#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include "platform/max/hit_by_name.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/windows/resources.h"

#include <cstdio>

using namespace NodeProperties;
using KVWIN::CDialogItem;

namespace
{

// An automatic three-state box steps by itself from unchecked to checked to indeterminate and back
// to unchecked, before the click is reported. The pages therefore correct the state after the
// fact, through keepDecidedOnClick.
constexpr DWORD ThreeState = BS_AUTO3STATE;
constexpr DWORD Radio = BS_AUTORADIOBUTTON;
// WS_GROUP starts a new group. Windows unchecks the other automatic radio buttons between one
// WS_GROUP control and the next, so the first button of each set must carry it.
constexpr DWORD FirstRadio = BS_AUTORADIOBUTTON | WS_GROUP;
constexpr DWORD Edit = ES_AUTOHSCROLL | WS_BORDER;
constexpr DWORD Group = BS_GROUPBOX;

// Pages are created with the tab control as their parent, hence WS_CHILD and no caption. The size
// is in dialog units and serves the layout of the items; initDialog then fits the window to the
// tab area.
KVWIN::CDialogTemplate pageTemplate(std::span<const CDialogItem> items)
{
	return {.caption = "", .style = WS_CHILD, .cx = 280, .cy = 226, .items = items};
}

/// The record's text into an edit; "" for a marker value, which shows an empty edit.
void showText(HWND page, int id, const std::string &text)
{
	SetDlgItemText(page, id, text.c_str());
}

// ---- LOD & MRM -------------------------------------------------------------------------------------------------

enum : int
{
	// Windows uses 1 for IDOK and 2 for IDCANCEL, and pageCommand looks for those first, so the
	// page's own ids have to start above them.
	IdcLodAdd = 3,
	IdcLodRemove = 4,
	IdcLodUp = 5,
	IdcLodDown = 6,
	IdcLodList = 1030,
	IdcBlendIn = 1031,
	IdcBlendOut = 1032,
	IdcCoarseMesh = 1033,
	IdcDistMax = 1034,
	IdcDynamicMesh = 1035,
	IdcBlendLength = 1036,
	// The ids from IdcMrmMin to IdcDistCoarsest must stay consecutive and free of other controls:
	// updateMrmControls enables and disables them as one range, 1037 to 1044. IdcActiveMrm lies
	// just outside it, since it must remain usable while the range is disabled.
	IdcMrmMin = 1037,
	IdcMrmMax = 1038,
	IdcMrmBest = 1039,
	IdcStepCount = 1040,
	IdcDivisor = 1041,
	IdcDistFinest = 1042,
	IdcDistMiddle = 1043,
	IdcDistCoarsest = 1044,
	IdcActiveMrm = 1045,
	IdcBoneLodDistance = 1046,
	IdcLodCharacter = 1136,
};

// The order of the items matters: the step-count edit carries WS_GROUP to close the radio group of
// "Min", "Max" and "Best". The list box has LBS_NOTIFY, without which it would report no
// double-click, and no LBS_SORT, so names keep the order in which the user arranges them.
const CDialogItem LodItems[] = {
    {IDC_STATIC, WC_STATIC, "List of lod mesh (ungrowing order):", 0, 4, 2, 130, 8},
    {IdcLodList, WC_LISTBOX, "", LBS_NOTIFY | WS_BORDER | WS_VSCROLL, 4, 12, 130, 60},
    {IdcLodAdd, WC_BUTTON, "Add..", BS_PUSHBUTTON, 138, 12, 40, 12},
    {IdcLodRemove, WC_BUTTON, "Remove", BS_PUSHBUTTON, 138, 26, 40, 12},
    {IdcLodUp, WC_BUTTON, "Up", BS_PUSHBUTTON, 138, 40, 40, 12},
    {IdcLodDown, WC_BUTTON, "Down", BS_PUSHBUTTON, 138, 54, 40, 12},
    {IdcBlendIn, WC_BUTTON, "Blend in", ThreeState, 184, 12, 80, 10},
    {IdcBlendOut, WC_BUTTON, "Blend out", ThreeState, 184, 24, 80, 10},
    {IdcCoarseMesh, WC_BUTTON, "Coarse mesh", ThreeState, 184, 36, 80, 10},
    {IdcDynamicMesh, WC_BUTTON, "Dynamic mesh", ThreeState, 184, 48, 80, 10},
    {IDC_STATIC, WC_STATIC, "Dist Max:", 0, 4, 78, 60, 8},
    {IdcDistMax, WC_EDIT, "", Edit, 66, 76, 60, 12},
    {IDC_STATIC, WC_STATIC, "Blend length:", 0, 134, 78, 60, 8},
    {IdcBlendLength, WC_EDIT, "", Edit, 196, 76, 60, 12},
    {IdcActiveMrm, WC_BUTTON, "Active MRM", ThreeState, 4, 94, 80, 10},
    {IdcMrmMin, WC_BUTTON, "Min", FirstRadio, 4, 108, 40, 10},
    {IdcMrmMax, WC_BUTTON, "Max", Radio, 48, 108, 40, 10},
    {IdcMrmBest, WC_BUTTON, "Best", Radio, 92, 108, 40, 10},
    {IDC_STATIC, WC_STATIC, "Steps count:", 0, 4, 124, 60, 8},
    {IdcStepCount, WC_EDIT, "", Edit | WS_GROUP, 66, 122, 60, 12},
    {IDC_STATIC, WC_STATIC, "Divisor poly:", 0, 134, 124, 60, 8},
    {IdcDivisor, WC_EDIT, "", Edit, 196, 122, 60, 12},
    {IDC_STATIC, WC_STATIC, "Dist Finest:", 0, 4, 140, 60, 8},
    {IdcDistFinest, WC_EDIT, "", Edit, 66, 138, 60, 12},
    {IDC_STATIC, WC_STATIC, "Dist middle:", 0, 134, 140, 60, 8},
    {IdcDistMiddle, WC_EDIT, "", Edit, 196, 138, 60, 12},
    {IDC_STATIC, WC_STATIC, "Dist coarsest:", 0, 4, 156, 60, 8},
    {IdcDistCoarsest, WC_EDIT, "", Edit, 66, 154, 60, 12},
    {IDC_STATIC, WC_BUTTON, "LOD Bones", Group, 4, 172, 272, 28},
    {IDC_STATIC, WC_STATIC, "Disable Distance (0 means always activated) :", 0, 10, 184, 160, 8},
    {IdcBoneLodDistance, WC_EDIT, "", Edit, 196, 182, 60, 12},
    {IdcLodCharacter, WC_BUTTON, "Export as Lod character (.clod)", ThreeState, 4, 206, 160, 10},
};
const KVWIN::CDialogResource LodPage(IDD_LOD_PAGE, pageTemplate(LodItems));

// The boxes that obey the rule of keepDecided. A new three-state box needs an entry here for its
// clicks and another in LodChecks for its value; the two tables are used independently.
const int LodThreeStates[] = {IdcBlendIn, IdcBlendOut, IdcCoarseMesh, IdcDynamicMesh, IdcActiveMrm, IdcLodCharacter};
// The rank in this list is the stored value: 0 for "Min", 1 for "Max", 2 for "Best". The array
// behind an initializer_list defined at namespace scope lives as long as the list itself, so
// keeping the list here is sound.
const std::initializer_list<int> MrmSkinReductionRadios = {IdcMrmMin, IdcMrmMax, IdcMrmBest};

// Ties an edit to a string of the record through a pointer to member. The same table drives both
// showing and reading, so a field listed once travels in both directions.
struct CTextField
{
	int Id;
	std::string CNodePropertiesParam::*Field;
};
const CTextField LodTexts[] = {
    {IdcDistMax, &CNodePropertiesParam::LodDistMax},
    {IdcBlendLength, &CNodePropertiesParam::LodBlendLength},
    {IdcStepCount, &CNodePropertiesParam::MrmStepCount},
    {IdcDivisor, &CNodePropertiesParam::MrmDivisor},
    {IdcDistFinest, &CNodePropertiesParam::MrmDistFinest},
    {IdcDistMiddle, &CNodePropertiesParam::MrmDistMiddle},
    {IdcDistCoarsest, &CNodePropertiesParam::MrmDistCoarsest},
    {IdcBoneLodDistance, &CNodePropertiesParam::BoneLodDistance},
};

// The counterpart of CTextField for check boxes. The int holds the Windows check state itself: 0
// unchecked, 1 checked, 2 indeterminate, the last being the marker for nodes that disagree.
struct CCheckField
{
	int Id;
	int CNodePropertiesParam::*Field;
};
const CCheckField LodChecks[] = {
    {IdcBlendIn, &CNodePropertiesParam::LodBlendIn},       {IdcBlendOut, &CNodePropertiesParam::LodBlendOut},
    {IdcCoarseMesh, &CNodePropertiesParam::LodCoarseMesh}, {IdcDynamicMesh, &CNodePropertiesParam::LodDynamicMesh},
    {IdcActiveMrm, &CNodePropertiesParam::ActiveMrm},      {IdcLodCharacter, &CNodePropertiesParam::LodCharacter},
};

void showChecks(HWND page, std::span<const CCheckField> checks, const CNodePropertiesParam &record)
{
	for (const CCheckField &check : checks)
		showCheck(page, check.Id, record.*check.Field);
}

// A box the user never touched gives back the state that showChecks put there, so an indeterminate
// 2 returns as 2 and the marker survives the dialog.
void readChecks(HWND page, std::span<const CCheckField> checks, CNodePropertiesParam &record)
{
	for (const CCheckField &check : checks)
		record.*check.Field = checkOf(page, check.Id);
}

/// The three-state rule for the listed boxes; true when the click was on one of them.
bool keepDecidedOnClick(HWND page, WPARAM wParam, std::span<const int> threeStates)
{
	// Edits and list boxes also send WM_COMMAND; their notification codes are not BN_CLICKED and
	// must not alter a box.
	if (!isClick(wParam))
		return false;
	for (const int id : threeStates)
		if (LOWORD(wParam) == id)
		{
			// A checked box that is clicked arrives here as indeterminate and becomes unchecked. A
			// box that was indeterminate arrives already unchecked and is left alone, so from then
			// on clicks alternate between checked and unchecked.
			keepDecided(page, id);
			return true;
		}
	return false;
}

void updateMrmControls(HWND page)
{
	// An indeterminate "Active MRM" counts as on, so the MRM settings can still be edited when the
	// nodes disagree about it. An indeterminate "Coarse mesh" also counts as on, and that disables
	// them: the coarse-mesh box must be plainly unchecked.
	const bool on = checkOf(page, IdcActiveMrm) != BST_UNCHECKED && checkOf(page, IdcCoarseMesh) == BST_UNCHECKED;
	for (int id = IdcMrmMin; id <= IdcDistCoarsest; ++id)
		enable(page, id, on);
}

// "Coarse mesh" governs "Active MRM", and both govern the MRM settings, so a change of the former
// has to refresh both levels. Disabling changes no check state or text: unchecking "Coarse mesh"
// brings back what was there.
void updateLodControls(HWND page)
{
	enable(page, IdcActiveMrm, checkOf(page, IdcCoarseMesh) == BST_UNCHECKED);
	updateMrmControls(page);
}

/// The host's pick-by-name dialog, offering the nodes that are not being edited.
class CAddSubLodNodeHitCallBack : public HitByNameDlgCallback
{
public:
	// Keeps a reference to the set, not a copy, so the callback must not outlive it. addLodNodes
	// has it on the stack while the record holds the set.
	explicit CAddSubLodNodeHitCallBack(const std::set<INode *> &edited) : _Edited(edited) {}

	const TCHAR *dialogTitle() override { return _T("Select sub lod objects to add"); }
	const TCHAR *buttonText() override { return _T("Add"); }
	BOOL singleSelect() override { return FALSE; }
	BOOL useFilter() override { return TRUE; }
	// A non-zero result lists the node. Edited nodes give 0, which keeps a node from being picked
	// as a LOD of itself.
	int filter(INode *node) override { return _Edited.count(node) == 0; }
	BOOL useProc() override { return TRUE; }
	// The host hands over the chosen nodes here while its dialog runs; they are copied so that
	// addLodNodes can go through them once DoHitByNameDialog has returned.
	void proc(INodeTab &picked) override { Picked = picked; }
	BOOL doCustomHilite() override { return FALSE; }
	BOOL doHilite(INode *) override { return FALSE; }
	BOOL showHiddenAndFrozen() override { return TRUE; }

	INodeTab Picked;

private:
	const std::set<INode *> &_Edited;
};

std::string listEntry(HWND list, int index)
{
	// The length excludes the terminating null. An index out of range gives LB_ERR, which is
	// negative, and must be caught before the conversion to size_t would turn it into a huge
	// length.
	const LRESULT length = SendMessage(list, LB_GETTEXTLEN, WPARAM(index), 0);
	if (length < 0)
		return {};
	// LB_GETTEXT writes the terminating null as well, so the buffer is one longer than the text
	// and is cut back afterwards. For "tree" that is 5 characters while reading and 4 in the
	// result.
	std::string text(size_t(length) + 1, '\0');
	SendMessage(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
	text.resize(size_t(length));
	return text;
}

// Appends to the list box alone. The record gets the names when readLodPage runs at OK, so
// cancelling the dialog drops them.
void addLodNodes(HWND page)
{
	Interface *ip = GetCOREInterface();
	CAddSubLodNodeHitCallBack addSubLodNodeHitCallBack(param(page).Nodes);
	if (!ip->DoHitByNameDialog(&addSubLodNodeHitCallBack))
		return;
	HWND list = GetDlgItem(page, IdcLodList);
	// The LOD list refers to nodes by name, the form in which editLodNode looks them up again.
	for (int i = 0; i < addSubLodNodeHitCallBack.Picked.Count(); ++i)
		SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(addSubLodNodeHitCallBack.Picked[i]->GetName()));
}

void removeLodNode(HWND list)
{
	const int selected = int(SendMessage(list, LB_GETCURSEL, 0, 0));
	// With nothing selected there is nothing to remove; the list box reports that as LB_ERR.
	if (selected == LB_ERR)
		return;
	SendMessage(list, LB_DELETESTRING, WPARAM(selected), 0);
	const int count = int(SendMessage(list, LB_GETCOUNT, 0, 0));
	// Deleting leaves no usable selection, so one is set again for the next click on "Remove". The
	// same index now holds the following entry; after the last one is removed, the new last is
	// taken. Removing index 2 of three entries leaves a count of 2 and selects min(2, 1) = 1.
	if (count > 0)
		SendMessage(list, LB_SETCURSEL, WPARAM(std::min(selected, count - 1)), 0);
}

// Moves the selected entry by step places, -1 for up and 1 for down, and does nothing when that
// would leave the list.
void moveLodNode(HWND list, int step)
{
	const int selected = int(SendMessage(list, LB_GETCURSEL, 0, 0));
	const int count = int(SendMessage(list, LB_GETCOUNT, 0, 0));
	const int target = selected + step;
	// The test for LB_ERR cannot be left to the range check: LB_ERR is -1, so with a step of 1 the
	// target would be 0, a valid index.
	if (selected == LB_ERR || target < 0 || target >= count)
		return;
	// The text has to be copied before the entry is deleted. The target index fits both directions
	// once the entry is out: moving A down in A, B, C leaves B, C, and inserting at 1 gives B, A,
	// C. Selecting the target lets repeated clicks carry the same entry further.
	const std::string name = listEntry(list, selected);
	SendMessage(list, LB_DELETESTRING, WPARAM(selected), 0);
	SendMessage(list, LB_INSERTSTRING, WPARAM(target), reinterpret_cast<LPARAM>(name.c_str()));
	SendMessage(list, LB_SETCURSEL, WPARAM(target), 0);
}

/// The nested dialog over the node of the double-clicked name, when the scene has one.
void editLodNode(HWND list)
{
	const int selected = int(SendMessage(list, LB_GETCURSEL, 0, 0));
	if (selected == LB_ERR)
		return;
	// The nested dialog has a record of its own and writes to its node as soon as it is accepted,
	// so cancelling the outer dialog afterwards does not undo it. A name that matches no node in
	// the scene is ignored.
	if (INode *node = GetCOREInterface()->GetINodeByName(listEntry(list, selected).c_str()))
		editNodeProperties({node});
}

void initLodPage(HWND page, const CNodePropertiesParam &record)
{
	HWND list = GetDlgItem(page, IdcLodList);
	// When the nodes have different LOD lists, the box stays empty and is disabled together with
	// its buttons, so that no single list is presented as common to them all. ListActive itself is
	// not changed by the page.
	if (record.ListActive)
		for (const std::string &name : record.LodNames)
			SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
	for (const int id : {IdcLodList, IdcLodAdd, IdcLodRemove, IdcLodUp, IdcLodDown})
		enable(page, id, record.ListActive);
	showChecks(page, LodChecks, record);
	for (const CTextField &text : LodTexts)
		showText(page, text.Id, record.*text.Field);
	// An undecided choice is -1, which equals no rank, so no button is checked.
	showRadio(page, MrmSkinReductionRadios, record.MrmSkinReduction);
	// Must come after showChecks, because it decides from the check states on the page and not
	// from the record.
	updateLodControls(page);
}

// Takes over the whole page, disabled controls included. An edit that showed the empty marker and
// was not filled in gives back the empty text, which is the marker again.
void readLodPage(HWND page, CNodePropertiesParam &record)
{
	readChecks(page, LodChecks, record);
	for (const CTextField &text : LodTexts)
		record.*text.Field = textOf(page, text.Id);
	// With no button checked this is NoChoice, the same marker that initLodPage started from, so
	// an untouched disagreement comes back as one.
	record.MrmSkinReduction = radioOf(page, MrmSkinReductionRadios);
	// The list box holds the complete list, so the names are replaced and not merged; without the
	// clearing, every old name would appear twice.
	record.LodNames.clear();
	HWND list = GetDlgItem(page, IdcLodList);
	const int count = int(SendMessage(list, LB_GETCOUNT, 0, 0));
	for (int i = 0; i < count; ++i)
		record.LodNames.push_back(listEntry(list, i));
}

// ---- Accelerator ------------------------------------------------------------------------------------------------

enum : int
{
	// Several of these numbers are also used on other pages. That does no harm, since a control is
	// looked up within its own page window; within one page they must differ.
	IdcNotAccelerator = 1046,
	IdcPortal = 1047,
	IdcCluster = 1048,
	IdcFatherVisible = 1049,
	IdcVisibleFromFather = 1050,
	IdcDynamicPortal = 1051,
	IdcClusterize = 1057,
};
// The low two bits of the accelerator value hold its kind: 0 for none, 1 for a portal, 2 for a
// cluster. The boxes add the bits above them.
constexpr int AcceleratorKindMask = 3;
constexpr int PortalKind = 1;
constexpr int ClusterKind = 2;

// "Father visible" follows the radio buttons and carries WS_GROUP to end their group.
const CDialogItem AcceleratorItems[] = {
    {IdcNotAccelerator, WC_BUTTON, "Not an accelerator", FirstRadio, 4, 4, 100, 10},
    {IdcPortal, WC_BUTTON, "Portal", Radio, 4, 18, 100, 10},
    {IdcCluster, WC_BUTTON, "Cluster", Radio, 4, 32, 100, 10},
    {IdcFatherVisible, WC_BUTTON, "Father visible", ThreeState | WS_GROUP, 120, 32, 100, 10},
    {IdcVisibleFromFather, WC_BUTTON, "Visible from father", ThreeState, 120, 44, 100, 10},
    {IdcDynamicPortal, WC_BUTTON, "Dynamic Portal", ThreeState, 120, 18, 100, 10},
    {IdcClusterize, WC_BUTTON, "Clusterize", ThreeState, 120, 4, 100, 10},
};
const KVWIN::CDialogResource AcceleratorPage(IDD_ACCELERATOR_PAGE, pageTemplate(AcceleratorItems));

/// Each box with the bit it adds and the kind of accelerator it belongs to.
struct CAcceleratorBox
{
	int Id;
	int Bit;
	int Kind;
};
// A box is shown checked and may be changed under its own kind alone. Value 6 is 2 + 4, a cluster
// with "Father visible"; 17 is 1 + 16, a portal with "Dynamic Portal"; 32 is no accelerator, with
// "Clusterize".
const CAcceleratorBox AcceleratorBoxes[] = {
    {IdcFatherVisible, 4, ClusterKind},
    {IdcVisibleFromFather, 8, ClusterKind},
    {IdcDynamicPortal, 16, PortalKind},
    {IdcClusterize, 32, 0},
};
const int AcceleratorThreeStates[] = {IdcFatherVisible, IdcVisibleFromFather, IdcDynamicPortal, IdcClusterize};
// Listed in the order of the kind values, so a button's rank can be used as the kind without
// conversion, in both directions.
const std::initializer_list<int> AcceleratorKinds = {IdcNotAccelerator, IdcPortal, IdcCluster};

/// Only the boxes of the chosen kind may be changed; their check states stay as they are.
void enableAcceleratorBoxes(HWND page, int kind)
{
	for (const CAcceleratorBox &box : AcceleratorBoxes)
		enable(page, box.Id, box.Kind == kind);
}

void initAcceleratorPage(HWND page, int accelerator)
{
	// Nodes that disagree give -1, in which every bit is set, so it must be caught before it is
	// taken apart as flags. With every control disabled and nothing checked, the page cannot
	// change it.
	if (accelerator == NoChoice)
	{
		for (const int id : AcceleratorKinds)
			enable(page, id, false);
		for (const CAcceleratorBox &box : AcceleratorBoxes)
			enable(page, box.Id, false);
		return;
	}
	const int kind = accelerator & AcceleratorKindMask;
	showRadio(page, AcceleratorKinds, kind);
	// A bit that belongs to another kind is not shown: with 36, which is 32 + 4, the kind is 0, so
	// "Clusterize" is checked and "Father visible" is not.
	for (const CAcceleratorBox &box : AcceleratorBoxes)
		showCheck(page, box.Id, box.Kind == kind && (accelerator & box.Bit) ? BST_CHECKED : BST_UNCHECKED);
	enableAcceleratorBoxes(page, kind);
}

// Builds the value from the controls. The incoming accelerator matters when no kind is checked,
// which is how the undecided -1 passes through unchanged.
int readAccelerator(HWND page, int accelerator)
{
	const int kind = radioOf(page, AcceleratorKinds);
	// The kind replaces the whole old value, so a bit whose box was unchecked disappears. Starting
	// from 6, with "Cluster" kept and "Father visible" unchecked, the result is 2; had the old
	// value been kept as the base, bit 4 would have stayed.
	if (kind != NoChoice)
		accelerator = kind;
	for (const CAcceleratorBox &box : AcceleratorBoxes)
		if (checkOf(page, box.Id) == BST_CHECKED)
			accelerator |= box.Bit;
	return accelerator;
}

// ---- Instance --------------------------------------------------------------------------------------------------

enum : int
{
	IdcInstanceName = 1052,
	IdcDontAddToScene = 1053,
	IdcInstanceGroupName = 1054,
	IdcInstanceShape = 1055,
	IdcDontExport = 1059,
	IdcCollision = 1126,
	IdcCollisionExterior = 1127,
};

const CDialogItem InstanceItems[] = {
    {IDC_STATIC, WC_STATIC, "Instance shape", 0, 4, 4, 80, 8},
    {IdcInstanceShape, WC_EDIT, "", Edit, 4, 14, 120, 12},
    {IDC_STATIC, WC_STATIC, "Name of the instancied object. (ex: table.shape) Enter ... to erase all.", 0, 130, 14, 146,
     16},
    {IDC_STATIC, WC_STATIC, "Instance name", 0, 4, 32, 80, 8},
    {IdcInstanceName, WC_EDIT, "", Edit, 4, 42, 120, 12},
    {IDC_STATIC, WC_STATIC, "String associed with the instance in the instance group file. Enter ... to erase all.", 0,
     130, 42, 146, 16},
    {IDC_STATIC, WC_STATIC, "Instance group name", 0, 4, 60, 80, 8},
    {IdcInstanceGroupName, WC_EDIT, "", Edit, 4, 70, 120, 12},
    {IDC_STATIC, WC_STATIC, "Name of the instance group where this instance will be inserted. Enter ... to erase all",
     0, 130, 70, 146, 16},
    {IdcDontAddToScene, WC_BUTTON, "Don't add to scene. If checked, this instance will not be added in the scene.",
     ThreeState, 4, 92, 272, 10},
    {IdcDontExport, WC_BUTTON, "Don't export the shape. If checked, no shape file will be exported from this object.",
     ThreeState, 4, 106, 272, 10},
    {IDC_STATIC, WC_BUTTON, "Collision", Group, 4, 122, 272, 38},
    {IdcCollision, WC_BUTTON, "Collision Mesh", ThreeState, 10, 134, 120, 10},
    {IdcCollisionExterior, WC_BUTTON, "Collision Mesh Exterior", ThreeState, 10, 146, 120, 10},
};
const KVWIN::CDialogResource InstancePage(IDD_INSTANCE_PAGE, pageTemplate(InstanceItems));

const int InstanceThreeStates[] = {IdcDontAddToScene, IdcDontExport, IdcCollision, IdcCollisionExterior};
// Read back by the lambda in instancePageProc with the same table that fills the boxes.
const CCheckField InstanceChecks[] = {
    {IdcDontAddToScene, &CNodePropertiesParam::DontAddToScene},
    {IdcDontExport, &CNodePropertiesParam::DontExport},
    {IdcCollision, &CNodePropertiesParam::Collision},
    {IdcCollisionExterior, &CNodePropertiesParam::CollisionExterior},
};
// Nodes that disagree on one of these texts have "..." in the record; it goes through the edit
// like any other text and comes back unchanged if the user leaves it.
const CTextField InstanceTexts[] = {
    {IdcInstanceShape, &CNodePropertiesParam::InstanceShape},
    {IdcInstanceName, &CNodePropertiesParam::InstanceName},
    {IdcInstanceGroupName, &CNodePropertiesParam::InstanceGroupName},
};

void updateCollisionControls(HWND page)
{
	// An indeterminate "Collision Mesh" leaves the exterior box usable, because some of the nodes
	// may be collision meshes.
	enable(page, IdcCollisionExterior, checkOf(page, IdcCollision) != BST_UNCHECKED);
}

// ---- Lighting --------------------------------------------------------------------------------------------------

enum : int
{
	IdcLumelSizeMul = 1060,
	IdcSoftShadowRadius = 1061,
	IdcSoftShadowConeLength = 1062,
	IdcRealTimeLight = 1081,
	IdcVertexLightAttenuation = 1082,
	IdcLightmapLight = 1083,
	IdcRealTimeSunLight = 1084,
	IdcLightGroupName = 1120,
	IdcAnimatedDynamicLight = 1122,
	IdcResetLightGroup = 1125,
};

const CDialogItem LightingItems[] = {
    {IDC_STATIC, WC_BUTTON, "Properties for objects with lightmaps", Group, 4, 2, 272, 58},
    {IDC_STATIC, WC_STATIC, "Lumel Size Multiplier", 0, 10, 14, 100, 8},
    {IdcLumelSizeMul, WC_EDIT, "", Edit, 120, 12, 60, 12},
    {IDC_STATIC, WC_STATIC, "Soft Shadow Radius", 0, 10, 28, 100, 8},
    {IdcSoftShadowRadius, WC_EDIT, "", Edit, 120, 26, 60, 12},
    {IDC_STATIC, WC_STATIC, "Soft Shadow Cone Length", 0, 10, 42, 100, 8},
    {IdcSoftShadowConeLength, WC_EDIT, "", Edit, 120, 40, 60, 12},
    {IDC_STATIC, WC_BUTTON, "Properties for objects without lightmaps", Group, 4, 64, 272, 34},
    {IdcVertexLightAttenuation, WC_BUTTON,
     "If checked, use per vertex lighting attenuation else use global lighting attenuation for the object. Doesn't "
     "work with per pixel lighting shader.",
     ThreeState, 10, 76, 260, 18},
    {IDC_STATIC, WC_BUTTON, "Properties for lights", Group, 4, 102, 272, 76},
    {IdcRealTimeLight, WC_BUTTON, "RealTime Light", ThreeState, 10, 114, 100, 10},
    {IdcRealTimeSunLight, WC_BUTTON, "RealTime Sun Light", ThreeState, 10, 126, 100, 10},
    {IdcLightmapLight, WC_BUTTON, "LightMap Light", ThreeState, 10, 138, 100, 10},
    {IDC_STATIC, WC_STATIC, "LightMap Name:", 0, 120, 114, 60, 8},
    {IdcLightGroupName, WC_EDIT, "", Edit, 120, 124, 110, 12},
    {IdcResetLightGroup, WC_BUTTON, "Reset name", BS_PUSHBUTTON, 232, 124, 40, 12},
    {IdcAnimatedDynamicLight, WC_BUTTON, "Animated Dynamic Light", ThreeState, 10, 150, 120, 10},
};
const KVWIN::CDialogResource LightingPage(IDD_LIGHTING_PAGE, pageTemplate(LightingItems));

const int LightingThreeStates[] = {IdcVertexLightAttenuation, IdcRealTimeLight, IdcRealTimeSunLight, IdcLightmapLight,
                                   IdcAnimatedDynamicLight};
const CCheckField LightingChecks[] = {
    {IdcVertexLightAttenuation, &CNodePropertiesParam::VertexLightAttenuation},
    {IdcRealTimeLight, &CNodePropertiesParam::RealTimeLight},
    {IdcRealTimeSunLight, &CNodePropertiesParam::RealTimeSunLight},
    {IdcLightmapLight, &CNodePropertiesParam::LightmapLight},
    {IdcAnimatedDynamicLight, &CNodePropertiesParam::AnimatedDynamicLight},
};
// The numbers among these are kept as text from the record to the edit and back, so the page
// neither parses nor checks them.
const CTextField LightingTexts[] = {
    {IdcLumelSizeMul, &CNodePropertiesParam::LumelSizeMul},
    {IdcSoftShadowRadius, &CNodePropertiesParam::SoftShadowRadius},
    {IdcSoftShadowConeLength, &CNodePropertiesParam::SoftShadowConeLength},
    {IdcLightGroupName, &CNodePropertiesParam::LightGroupName},
};

void updateLightingControls(HWND page)
{
	// The name can be edited as soon as one of these three boxes is checked or indeterminate.
	// "RealTime Sun Light" has no part in the decision.
	const bool named = checkOf(page, IdcLightmapLight) != BST_UNCHECKED ||
	                   checkOf(page, IdcRealTimeLight) != BST_UNCHECKED ||
	                   checkOf(page, IdcAnimatedDynamicLight) != BST_UNCHECKED;
	enable(page, IdcLightGroupName, named);
	// Per-vertex attenuation cannot be chosen when the material brings its own vertex program.
	// This needs the record, so the page must be bound to it before the first call.
	enable(page, IdcVertexLightAttenuation, !param(page).MaterialNeedsVertexProgram);
}

// ---- Vegetable -------------------------------------------------------------------------------------------------

enum : int
{
	// IdcVegetable to IdcOffUnlighted, 1066 to 1073, are the controls on which the enabling of
	// others depends, and vegetablePageProc tests them as one range. A new control of that sort
	// must get an id inside it, or the test must change.
	IdcVegetable = 1066,
	IdcAlphaBlendOn = 1067,
	IdcAlphaBlendOff = 1068,
	IdcOnPrecomputed = 1069,
	IdcOnUnlighted = 1070,
	IdcOffPrecomputed = 1071,
	IdcOffDynamic = 1072,
	IdcOffUnlighted = 1073,
	IdcDoubleSided = 1074,
	IdcCenterNull = 1075,
	IdcCenterZ = 1076,
	IdcBendFactor = 1077,
	IdcBestSided = 1078,
};

// Four radio groups lie in this array, each opened by a FirstRadio item. "Double sided" and the
// bend-factor edit carry WS_GROUP to close the group before them, so moving an item may join two
// groups and let one choice uncheck another.
const CDialogItem VegetableItems[] = {
    {IdcVegetable, WC_BUTTON, "Vegetable", ThreeState, 4, 4, 80, 10},
    {IDC_STATIC, WC_BUTTON, "Alpha mode", Group, 4, 18, 272, 110},
    {IdcAlphaBlendOn, WC_BUTTON, "Alpha Blend ON (double sided)", FirstRadio, 10, 30, 140, 10},
    {IdcAlphaBlendOff, WC_BUTTON, "Alpha Blend OFF", Radio, 10, 68, 140, 10},
    {IdcOnPrecomputed, WC_BUTTON, "Lighted - precomputed", FirstRadio, 22, 42, 120, 10},
    {IdcOnUnlighted, WC_BUTTON, "Unlighted", Radio, 22, 54, 120, 10},
    {IdcOffPrecomputed, WC_BUTTON, "Lighted - precomputed", FirstRadio, 22, 80, 120, 10},
    {IdcOffDynamic, WC_BUTTON, "Lighted - dynamic", Radio, 22, 92, 120, 10},
    {IdcOffUnlighted, WC_BUTTON, "Unighted", Radio, 22, 104, 120, 10},
    {IdcDoubleSided, WC_BUTTON, "Double sided", ThreeState | WS_GROUP, 160, 80, 100, 10},
    {IdcBestSided, WC_BUTTON, "Force Best Sided Lighting", ThreeState, 160, 42, 110, 10},
    {IDC_STATIC, WC_BUTTON, "Bend center", Group, 4, 132, 272, 26},
    {IdcCenterNull, WC_BUTTON, "Center Null", FirstRadio, 10, 144, 80, 10},
    {IdcCenterZ, WC_BUTTON, "Center Z", Radio, 100, 144, 80, 10},
    {IDC_STATIC, WC_STATIC, "Bend Factor (0 - 1)", 0, 4, 166, 80, 8},
    {IdcBendFactor, WC_EDIT, "", Edit | WS_GROUP, 90, 164, 60, 12},
};
const KVWIN::CDialogResource VegetablePage(IDD_VEGETABLE_PAGE, pageTemplate(VegetableItems));

const int VegetableThreeStates[] = {IdcVegetable, IdcDoubleSided, IdcBestSided};
const CCheckField VegetableChecks[] = {
    {IdcVegetable, &CNodePropertiesParam::Vegetable},
    {IdcDoubleSided, &CNodePropertiesParam::VegetableDoubleSided},
    {IdcBestSided, &CNodePropertiesParam::VegetableForceBestSidedLighting},
};
// The rank is the stored value, so 0 means alpha blend on and 1 means off, the reverse of a usual
// flag.
const std::initializer_list<int> AlphaBlendRadios = {IdcAlphaBlendOn, IdcAlphaBlendOff};
// Stores 0 for precomputed and 1 for unlighted. These numbers differ from those of the lighting
// without alpha blend, so the two fields cannot be exchanged.
const std::initializer_list<int> OnLightedRadios = {IdcOnPrecomputed, IdcOnUnlighted};
const std::initializer_list<int> BendCenterRadios = {IdcCenterNull, IdcCenterZ};
/// The buttons of the lighting without alpha blend in the order of the values they store: the export reads 1 as
/// precomputed and 0 as dynamic lighting.
const std::initializer_list<int> OffLightedByValue = {IdcOffDynamic, IdcOffPrecomputed, IdcOffUnlighted};

// Works from the page's controls alone, so it must run after they are filled and again whenever
// one of the deciding controls is clicked.
void updateVegetableControls(HWND page)
{
	// Indeterminate counts as a vegetable, so the settings stay open when some of the nodes are
	// vegetables and others are not.
	const bool vegetable = checkOf(page, IdcVegetable) != BST_UNCHECKED;
	// When neither alpha button is checked, this is false, and the controls of "Alpha Blend OFF"
	// are the ones enabled.
	const bool blended = checkOf(page, IdcAlphaBlendOn) == BST_CHECKED;
	for (const int id : {IdcAlphaBlendOn, IdcAlphaBlendOff, IdcCenterNull, IdcCenterZ, IdcBendFactor})
		enable(page, id, vegetable);
	for (const int id : {IdcOnPrecomputed, IdcOnUnlighted})
		enable(page, id, vegetable && blended);
	for (const int id : {IdcOffPrecomputed, IdcOffDynamic, IdcOffUnlighted, IdcDoubleSided})
		enable(page, id, vegetable && !blended);
	// Best-sided lighting goes with precomputed lighting, and each alpha mode has its own button
	// for that. The button of the current mode is the one asked: a "precomputed" still checked
	// under the other, disabled mode must not enable the box.
	const int precomputed = blended ? IdcOnPrecomputed : IdcOffPrecomputed;
	enable(page, IdcBestSided, vegetable && checkOf(page, precomputed) == BST_CHECKED);
}

// ---- Misc ------------------------------------------------------------------------------------------------------

enum : int
{
	IdcInterfaceFile = 1057,
	IdcInterfaceThreshold = 1059,
	IdcSliceNumber = 1060,
	IdcSamplingPeriod = 1062,
	IdcFloatingObject = 1065,
	IdcZoneSymmetry = 1079,
	IdcZoneRotation = 1080,
	// The first of four consecutive ids. The edits for groups 30 to 32 use 1082 to 1084, so those
	// numbers must not be given to another control of this page.
	IdcRadialNormal29 = 1081,
	IdcSkeletonWeight = 1121,
	IdcBoneScaleNameExt = 1122,
	IdcSkeletonWeightEnable = 1123,
	IdcBoneScale = 1124,
	IdcInterfaceNormals = 1137,
	IdcUseRemanence = 1138,
	IdcShiftTexture = 1139,
	IdcRollupRatioLabel = 1140,
	IdcRollupRatio = 1141,
};

const CDialogItem MiscItems[] = {
    {IdcFloatingObject, WC_BUTTON, "Floating Object", ThreeState, 4, 2, 80, 10},
    {IDC_STATIC, WC_BUTTON, "Zorovivida", Group, 4, 14, 134, 26},
    {IdcZoneSymmetry, WC_BUTTON, "Symmetry", ThreeState, 10, 26, 50, 10},
    {IDC_STATIC, WC_STATIC, "Rotation:", 0, 64, 26, 34, 8},
    {IdcZoneRotation, WC_EDIT, "", Edit, 100, 24, 32, 12},
    {IDC_STATIC, WC_BUTTON, "Skeleton template weight", Group, 142, 14, 134, 26},
    {IdcSkeletonWeightEnable, WC_BUTTON, "Enable", ThreeState, 148, 26, 40, 10},
    {IDC_STATIC, WC_STATIC, "Weight (0~1):", 0, 190, 26, 46, 8},
    {IdcSkeletonWeight, WC_EDIT, "", Edit, 238, 24, 32, 12},
    {IDC_STATIC, WC_BUTTON, "Radial Normals", Group, 4, 42, 272, 56},
    {IDC_STATIC, WC_STATIC,
     "For the 4 last smoothing group, choose the node you want to use the position to compute radial normals from "
     "it.",
     0, 10, 52, 260, 16},
    {IDC_STATIC, WC_STATIC, "Smooth group 29", 0, 10, 70, 60, 8},
    {IdcRadialNormal29, WC_EDIT, "", Edit, 72, 68, 60, 12},
    {IDC_STATIC, WC_STATIC, "Smooth group 30", 0, 140, 70, 60, 8},
    {IdcRadialNormal29 + 1, WC_EDIT, "", Edit, 204, 68, 60, 12},
    {IDC_STATIC, WC_STATIC, "Smooth group 31", 0, 10, 84, 60, 8},
    {IdcRadialNormal29 + 2, WC_EDIT, "", Edit, 72, 82, 60, 12},
    {IDC_STATIC, WC_STATIC, "Smooth group 32", 0, 140, 84, 60, 8},
    {IdcRadialNormal29 + 3, WC_EDIT, "", Edit, 204, 82, 60, 12},
    {IDC_STATIC, WC_BUTTON, "Mesh interfaces", Group, 4, 100, 272, 40},
    {IDC_STATIC, WC_STATIC, "Interface .max file", 0, 10, 110, 70, 8},
    {IdcInterfaceFile, WC_EDIT, "", Edit, 84, 108, 186, 12},
    {IDC_STATIC, WC_STATIC, "Interface weld threshold", 0, 10, 126, 80, 8},
    {IdcInterfaceThreshold, WC_EDIT, "", Edit, 92, 124, 40, 12},
    {IdcInterfaceNormals, WC_BUTTON, "Get interface normals from scene objects", BS_AUTOCHECKBOX, 136, 126, 138, 10},
    {IDC_STATIC, WC_BUTTON, "Bone Scale", Group, 4, 142, 272, 24},
    {IdcBoneScale, WC_BUTTON, "Enable", ThreeState, 10, 152, 40, 10},
    {IDC_STATIC, WC_STATIC, "Bone Reference Name extension:", 0, 54, 152, 110, 8},
    {IdcBoneScaleNameExt, WC_EDIT, "", Edit, 168, 150, 100, 12},
    {IDC_STATIC, WC_BUTTON, "Remanence", Group, 4, 168, 272, 56},
    {IdcUseRemanence, WC_BUTTON, "Use remanence", BS_AUTOCHECKBOX, 10, 178, 80, 10},
    {IdcShiftTexture, WC_BUTTON, "Shift texture at start of animation", BS_AUTOCHECKBOX, 100, 178, 170, 10},
    {IDC_STATIC, WC_STATIC, "Slice number :", 0, 10, 194, 50, 8},
    {IdcSliceNumber, WC_EDIT, "", Edit, 62, 192, 40, 12},
    {IDC_STATIC, WC_STATIC, "Sampling period :", 0, 108, 194, 60, 8},
    {IdcSamplingPeriod, WC_EDIT, "", Edit, 170, 192, 40, 12},
    {IdcRollupRatioLabel, WC_STATIC, "Rollup ratio :", 0, 10, 210, 50, 8},
    {IdcRollupRatio, WC_EDIT, "", Edit, 62, 208, 40, 12},
};
const KVWIN::CDialogResource MiscPage(IDD_MISC_PAGE, pageTemplate(MiscItems));

// "Symmetry" is three-state without the rule; the plain boxes take the merged value as it is.
const int MiscThreeStates[] = {IdcFloatingObject, IdcSkeletonWeightEnable, IdcBoneScale};
// Includes boxes that are absent from MiscThreeStates: their values are shown and read like the
// others, while clicks on them are left to Windows.
const CCheckField MiscChecks[] = {
    {IdcFloatingObject, &CNodePropertiesParam::FloatingObject},
    {IdcZoneSymmetry, &CNodePropertiesParam::ZoneSymmetry},
    {IdcSkeletonWeightEnable, &CNodePropertiesParam::SkeletonWeightEnable},
    {IdcBoneScale, &CNodePropertiesParam::BoneScale},
    {IdcInterfaceNormals, &CNodePropertiesParam::InterfaceNormalsFromSceneObjects},
    {IdcUseRemanence, &CNodePropertiesParam::UseRemanence},
    {IdcShiftTexture, &CNodePropertiesParam::RemanenceShiftTexture},
};
// Holds just the settings that the record keeps as strings. The numeric ones need conversion and
// are treated one by one in initMiscPage and readMiscPage.
const CTextField MiscTexts[] = {
    {IdcZoneRotation, &CNodePropertiesParam::ZoneRotation},
    {IdcSkeletonWeight, &CNodePropertiesParam::SkeletonWeight},
    {IdcInterfaceFile, &CNodePropertiesParam::InterfaceFile},
    {IdcBoneScaleNameExt, &CNodePropertiesParam::BoneScaleNameExt},
};

// Shows the marker -1 as an empty edit, so the user does not mistake it for a value. The exact
// comparison is sound because -1 is represented exactly in a float.
std::string markedFloatText(float value)
{
	return value == -1.f ? std::string() : CSceneExporter::floatToText(value);
}

void initMiscPage(HWND page, const CNodePropertiesParam &record)
{
	showChecks(page, MiscChecks, record);
	for (const CTextField &text : MiscTexts)
		showText(page, text.Id, record.*text.Field);
	// The index in RadialNormals is the offset of both the smoothing group and the edit id: k = 2
	// is group 31 and id 1083.
	for (int k = 0; k < CNodePropertiesParam::RadialNormalCount; ++k)
		showText(page, IdcRadialNormal29 + k, record.RadialNormals[k]);
	showText(page, IdcInterfaceThreshold, markedFloatText(record.InterfaceThreshold));
	// The slice number is an int, so its marker is compared with NoChoice; the edit is left empty
	// as for the floats.
	showText(page, IdcSliceNumber,
	         record.RemanenceSliceNumber == NoChoice ? std::string()
	                                                 : CSceneExporter::intToText(record.RemanenceSliceNumber));
	showText(page, IdcSamplingPeriod, markedFloatText(record.RemanenceSamplingPeriod));
	showText(page, IdcRollupRatio, markedFloatText(record.RemanenceRollupRatio));
}

// The numeric settings are overwritten only where the edit gives a value. An undecided one is
// shown as an empty edit and therefore still holds its marker afterwards.
void readMiscPage(HWND page, CNodePropertiesParam &record)
{
	readChecks(page, MiscChecks, record);
	for (const CTextField &text : MiscTexts)
		record.*text.Field = textOf(page, text.Id);
	for (int k = 0; k < CNodePropertiesParam::RadialNormalCount; ++k)
		record.RadialNormals[k] = textOf(page, IdcRadialNormal29 + k);

	// Text that does not parse leaves the setting as it was; only the threshold falls to 0.
	const std::string threshold = textOf(page, IdcInterfaceThreshold);
	// An empty edit stands for the undecided threshold and must not reach the conversion, which
	// would replace the marker with a number.
	if (!threshold.empty())
		record.InterfaceThreshold = CSceneExporter::textToFloat(threshold.c_str());
	int slices = 0;
	// The numeric locale is changed around the scan and must be put back whatever the scan
	// returns, so the result is stored first and acted on after the restore.
	CSceneExporter::setEnglishNumericLocale();
	// An empty edit makes sscanf return EOF and a text such as "abc" makes it return 0; neither
	// equals 1, so the record keeps its slice number. The text "12" returns 1 and gives 12.
	const bool slicesParsed = std::sscanf(textOf(page, IdcSliceNumber).c_str(), "%d", &slices) == 1;
	CSceneExporter::restoreNumericLocale();
	if (slicesParsed)
		record.RemanenceSliceNumber = slices;
	// One variable serves both conversions, since it is stored only after a successful parse.
	float value = 0.f;
	if (CSceneExporter::parseFloatText(textOf(page, IdcSamplingPeriod).c_str(), &value))
		record.RemanenceSamplingPeriod = value;
	if (CSceneExporter::parseFloatText(textOf(page, IdcRollupRatio).c_str(), &value))
		record.RemanenceRollupRatio = value;
}

// ---- Animation -------------------------------------------------------------------------------------------------

enum : int
{
	IdcExportNoteTrack = 1058,
	IdcExportAnimatedMaterials = 1078,
	IdcExportNodeAnimation = 1079,
	IdcPrefixTracks = 1080,
	IdcAutomaticAnimation = 1135,
};

// None of these boxes governs another, so the page has no update function and no order to keep
// between its controls.
const CDialogItem AnimationItems[] = {
    {IdcExportNodeAnimation, WC_BUTTON, "Export node animation", ThreeState, 4, 4, 200, 10},
    {IdcPrefixTracks, WC_BUTTON, "Prefixe tracks with node name (Instance name or, if emtpy, node name)", ThreeState, 4,
     18, 272, 10},
    {IdcExportAnimatedMaterials, WC_BUTTON, "Export animated materials", ThreeState, 4, 32, 200, 10},
    {IdcExportNoteTrack, WC_BUTTON, "Export note track", ThreeState, 4, 46, 200, 10},
    {IdcAutomaticAnimation, WC_BUTTON,
     "Allow automatic animation. If checked, a shape obj.shape binds obj.anim automatically when it is loaded.",
     ThreeState, 4, 60, 272, 18},
};
const KVWIN::CDialogResource AnimationPage(IDD_ANIMATION_PAGE, pageTemplate(AnimationItems));

const int AnimationThreeStates[] = {IdcExportNodeAnimation, IdcPrefixTracks, IdcExportAnimatedMaterials,
                                    IdcExportNoteTrack, IdcAutomaticAnimation};
// This table is all that the page exchanges with the record; a new animation setting kept as a
// check state needs an entry here and an item above, and one in AnimationThreeStates for the click
// rule.
const CCheckField AnimationChecks[] = {
    {IdcExportNodeAnimation, &CNodePropertiesParam::ExportNodeAnimation},
    {IdcPrefixTracks, &CNodePropertiesParam::ExportAnimationPrefixName},
    {IdcExportAnimatedMaterials, &CNodePropertiesParam::ExportAnimatedMaterials},
    {IdcExportNoteTrack, &CNodePropertiesParam::ExportNoteTrack},
    {IdcAutomaticAnimation, &CNodePropertiesParam::AutomaticAnimation},
};

/// What every page does with the dialog's OK and Cancel; true when the command was one of them.
template <class Read>
bool pageCommand(HWND page, WPARAM wParam, Read read)
{
	// OK reaches a page as a WM_COMMAND that nodePropertiesDlgProc sends to each of them. The
	// caller's functor then copies the page's controls into the record bound to this page.
	switch (LOWORD(wParam))
	{
	case IDOK: read(param(page)); return true;
	case IDCANCEL: EndDialog(page, IDCANCEL); return true;
	}
	return false;
}

} // namespace

INT_PTR lodPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG: initLodPage(page, bindParam(page, lParam)); return TRUE;
	case WM_COMMAND:
	{
		// Tested before the control ids, so that the dialog's commands never reach the handling of
		// clicks below.
		if (pageCommand(page, wParam, [page](CNodePropertiesParam &record) { readLodPage(page, record); }))
			return TRUE;
		HWND list = GetDlgItem(page, IdcLodList);
		const int id = LOWORD(wParam);
		// The list box must be handled before the click test: its double-click notification has a
		// code other than BN_CLICKED and would be turned away there.
		if (id == IdcLodList)
		{
			if (HIWORD(wParam) == LBN_DBLCLK)
				editLodNode(list);
			return TRUE;
		}
		if (!isClick(wParam))
			return FALSE;
		// Has to precede the switch, because the update functions read the boxes. A checked
		// "Coarse mesh" that is clicked is indeterminate at this moment; read like that it would
		// count as on, and "Active MRM" would stay disabled.
		keepDecidedOnClick(page, wParam, LodThreeStates);
		switch (id)
		{
		case IdcLodAdd: addLodNodes(page); break;
		case IdcLodRemove: removeLodNode(list); break;
		case IdcLodUp: moveLodNode(list, -1); break;
		case IdcLodDown: moveLodNode(list, 1); break;
		// The coarse-mesh box affects "Active MRM" and the settings under it, while "Active MRM"
		// affects just those settings, hence the two different updates.
		case IdcCoarseMesh: updateLodControls(page); break;
		case IdcActiveMrm: updateMrmControls(page); break;
		default: break;
		}
		return TRUE;
	}
	}
	return FALSE;
}

INT_PTR acceleratorPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG: initAcceleratorPage(page, bindParam(page, lParam).Accelerator); return TRUE;
	case WM_COMMAND:
		if (pageCommand(page, wParam,
		                [page](CNodePropertiesParam &record)
		                { record.Accelerator = readAccelerator(page, record.Accelerator); }))
			return TRUE;
		if (!isClick(wParam))
			return FALSE;
		// Settles the boxes, while the switch answers the radio buttons: a new kind changes which
		// boxes may be used, and a click on a box changes nothing else on the page.
		keepDecidedOnClick(page, wParam, AcceleratorThreeStates);
		switch (LOWORD(wParam))
		{
		case IdcNotAccelerator: enableAcceleratorBoxes(page, 0); break;
		case IdcPortal: enableAcceleratorBoxes(page, PortalKind); break;
		case IdcCluster: enableAcceleratorBoxes(page, ClusterKind); break;
		default: break;
		}
		return TRUE;
	}
	return FALSE;
}

INT_PTR instancePageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG:
	{
		const CNodePropertiesParam &record = bindParam(page, lParam);
		showChecks(page, InstanceChecks, record);
		for (const CTextField &text : InstanceTexts)
			showText(page, text.Id, record.*text.Field);
		// Follows showChecks, since the state of the exterior box is derived from the collision
		// box on the page.
		updateCollisionControls(page);
		return TRUE;
	}
	case WM_COMMAND:
		if (pageCommand(page, wParam,
		                [page](CNodePropertiesParam &record)
		                {
			                readChecks(page, InstanceChecks, record);
			                for (const CTextField &text : InstanceTexts)
				                record.*text.Field = textOf(page, text.Id);
		                }))
			return TRUE;
		// The left operand does its work for each of the page's boxes; the right one limits the
		// refresh to the box on which another control depends. The order of the operands is
		// therefore part of the logic.
		if (keepDecidedOnClick(page, wParam, InstanceThreeStates) && LOWORD(wParam) == IdcCollision)
			updateCollisionControls(page);
		return TRUE;
	}
	return FALSE;
}

INT_PTR lightingPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG:
	{
		// Binding comes first: filling the edits sends notifications back to this procedure, and
		// updateLightingControls looks up the record through the page.
		const CNodePropertiesParam &record = bindParam(page, lParam);
		showChecks(page, LightingChecks, record);
		for (const CTextField &text : LightingTexts)
			showText(page, text.Id, record.*text.Field);
		updateLightingControls(page);
		return TRUE;
	}
	case WM_COMMAND:
		if (pageCommand(page, wParam,
		                [page](CNodePropertiesParam &record)
		                {
			                readChecks(page, LightingChecks, record);
			                for (const CTextField &text : LightingTexts)
				                record.*text.Field = textOf(page, text.Id);
		                }))
			return TRUE;
		if (!isClick(wParam))
			return FALSE;
		// The reset changes the edit alone; the name enters the record at OK like one typed by
		// hand. It is a push button, outside the three-state table, so it is treated apart from
		// the boxes.
		if (LOWORD(wParam) == IdcResetLightGroup)
			SetDlgItemText(page, IdcLightGroupName, "GlobalLight");
		else if (keepDecidedOnClick(page, wParam, LightingThreeStates))
			updateLightingControls(page);
		return TRUE;
	}
	return FALSE;
}

INT_PTR vegetablePageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG:
	{
		const CNodePropertiesParam &record = bindParam(page, lParam);
		showChecks(page, VegetableChecks, record);
		// The four choices are shown by rank, and a marker of -1 leaves its group without a
		// checked button. The lighting without alpha blend uses the list ordered by value: a
		// stored 1 checks "Lighted - precomputed", though that button comes first on the page.
		showRadio(page, AlphaBlendRadios, record.VegetableAlphaBlend);
		showRadio(page, OnLightedRadios, record.VegetableAlphaBlendOnLighted);
		showRadio(page, OffLightedByValue, record.VegetableAlphaBlendOffLighted);
		showRadio(page, BendCenterRadios, record.VegetableBendCenter);
		showText(page, IdcBendFactor, record.VegetableBendFactor);
		// Last, because it reads the radio buttons and the vegetable box set just above.
		updateVegetableControls(page);
		return TRUE;
	}
	case WM_COMMAND:
		if (pageCommand(page, wParam,
		                [page](CNodePropertiesParam &record)
		                {
			                readChecks(page, VegetableChecks, record);
			                // Uses the same lists as the showing, in the same pairing. Another
			                // list for one of these fields would silently turn the stored value
			                // into a different choice.
			                record.VegetableAlphaBlend = radioOf(page, AlphaBlendRadios);
			                record.VegetableAlphaBlendOnLighted = radioOf(page, OnLightedRadios);
			                record.VegetableAlphaBlendOffLighted = radioOf(page, OffLightedByValue);
			                record.VegetableBendCenter = radioOf(page, BendCenterRadios);
			                record.VegetableBendFactor = textOf(page, IdcBendFactor);
		                }))
			return TRUE;
		if (!isClick(wParam))
			return FALSE;
		keepDecidedOnClick(page, wParam, VegetableThreeStates);
		// Runs after the three-state rule has settled "Vegetable". "Double sided", "Force Best
		// Sided Lighting" and the bend-center buttons lie above the range, since no other control
		// depends on them.
		if (LOWORD(wParam) >= IdcVegetable && LOWORD(wParam) <= IdcOffUnlighted)
			updateVegetableControls(page);
		return TRUE;
	}
	return FALSE;
}

INT_PTR miscPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	case WM_INITDIALOG: initMiscPage(page, bindParam(page, lParam)); return TRUE;
	case WM_COMMAND:
		if (pageCommand(page, wParam, [page](CNodePropertiesParam &record) { readMiscPage(page, record); }))
			return TRUE;
		// Needs no click test before it, as keepDecidedOnClick ignores other notifications, such
		// as those of the many edits on this page.
		keepDecidedOnClick(page, wParam, MiscThreeStates);
		return TRUE;
	}
	return FALSE;
}

INT_PTR animationPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
	switch (msg)
	{
	// The record is bound and shown in one expression: bindParam returns the record it has just
	// stored in the page.
	case WM_INITDIALOG: showChecks(page, AnimationChecks, bindParam(page, lParam)); return TRUE;
	case WM_COMMAND:
		if (pageCommand(page, wParam,
		                [page](CNodePropertiesParam &record) { readChecks(page, AnimationChecks, record); }))
			return TRUE;
		// The result is not needed, because no control of this page is enabled or disabled by
		// another.
		keepDecidedOnClick(page, wParam, AnimationThreeStates);
		return TRUE;
	}
	return FALSE;
}
