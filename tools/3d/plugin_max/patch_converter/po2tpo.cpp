/*
 * Replaces a host patch object by a terrain patch object as it passes through the modifier stack.
 * The class description creates the modifier, whose constructor has the description build the
 * parameter block; the reference and sub-animation methods then hand that block out as number 0.
 * At evaluation ModifyObject puts a new TPO into the object state and has its record validate the
 * bindings. The edit methods open and close a rollup page that shows only the version text.
 */
#include "tools/3d/plugin_max/patch_converter/po2tpo.h"

#include "kiv/misc/debug.h"
#include "platform/max/interface.h"
#include "platform/max/param_block.h"
#include "platform/max/patch_object.h"
#include "platform/windows/controls.h"
#include "platform/windows/messages.h"
#include "platform/windows/module.h"
#include "platform/windows/resources.h"
#include "platform/windows/window.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/shared/module_version.h"

#include <cstdio>
#include <vector>

namespace
{

constexpr int IDS_CLASS_NAME = 3;
constexpr int IDS_PARAMETERS = 4;
constexpr int IDS_SPIN = 5;
constexpr int IDD_PANEL = 101;
constexpr int IDC_VERSION = 1003;
constexpr int IDC_SPIN_EDIT = 1490;
constexpr int IDC_SPIN = 1496;
constexpr int pb_spin = 0;

class PO2TPOClassDesc : public ClassDesc2
{
public:
	int IsPublic() override { return TRUE; }
	void *Create(BOOL) override { return new PO2TPO; }
	const TCHAR *ClassName() override { return "KivConvert"; }
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
	Class_ID ClassID() override { return PO2TPO_CLASS_ID; }
	const TCHAR *Category() override { return "Kiv Tools"; }
	const TCHAR *InternalName() override { return "PatchObject To KivPatchObject"; }
	HINSTANCE HInstance() override { return converterInstance(); }
};

// Defined ahead of the parameter description, which is handed its address and registers with it
// during static initialisation.
PO2TPOClassDesc po2tpoDesc;

// The spinner's controls are not on the page: the block exists to be saved and cloned with the modifier.
ParamBlockDesc2 po2tpoParams(0, "params", 0, &po2tpoDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, IDD_PANEL, IDS_PARAMETERS, 0,
                             0, nullptr,
                             // parameters
                             pb_spin, "spin", TYPE_FLOAT, P_ANIMATABLE, IDS_SPIN, p_default, 0.1, p_range, 0.0, 1000.0,
                             p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_SPIN_EDIT, IDC_SPIN, 0.01, p_end, p_end);

// The text given here is a placeholder: panelProc overwrites it when the page is initialised.
const KVWIN::CDialogItem PanelItems[] = {
    {IDC_VERSION, WC_STATIC, "Can't read version", SS_CENTER, 10, 5, 90, 10},
};
const KVWIN::CDialogResource
    PanelDialog(IDD_PANEL, {.caption = "", .style = WS_CHILD | WS_VISIBLE, .cx = 108, .cy = 17, .items = PanelItems});

/// The host of the open panel.
IObjParam *thePanelInterface = nullptr;

INT_PTR panelProc(HWND hWnd, UINT message, WPARAM, LPARAM)
{
	switch (message)
	{
	case WM_INITDIALOG: SetWindowText(GetDlgItem(hWnd, IDC_VERSION), converterVersionText().c_str()); return TRUE;
	case WM_COMMAND: return TRUE;
	default: return FALSE;
	}
}

} // namespace

ClassDesc *GetPO2TPODesc()
{
	return &po2tpoDesc;
}

std::string converterVersionText()
{
	return KV3D::moduleVersionText("kivconvertpatch.dlm");
}

// P_AUTO_CONSTRUCT makes this call create the block and set it as reference 0.
PO2TPO::PO2TPO()
{
	po2tpoDesc.MakeAutoParamBlocks(this);
}

PO2TPO::~PO2TPO()
{
	DeleteAllRefsFromMe();
}

void PO2TPO::GetClassName(MSTR &s)
{
	s = loadResourceString(IDS_CLASS_NAME);
}

const TCHAR *PO2TPO::GetObjectName()
{
	return loadResourceString(IDS_CLASS_NAME);
}

Class_ID PO2TPO::InputType()
{
	return Class_ID(PATCHOBJ_CLASS_ID, 0);
}

// A text that cannot be loaded becomes an empty name, so MSTR is not built from null.
MSTR PO2TPO::SubAnimName(int)
{
	const char *text = loadResourceString(IDS_PARAMETERS);
	return MSTR(text ? text : "");
}

RefTargetHandle PO2TPO::GetReference(int i)
{
	return i == 0 ? pblock : nullptr;
}

Animatable *PO2TPO::SubAnim(int i)
{
	return i == 0 ? pblock : nullptr;
}

IParamBlock2 *PO2TPO::GetParamBlockByID(short id)
{
	return pblock && pblock->ID() == id ? pblock : nullptr;
}

// Only stores the pointer: the host's reference system calls it while making or dropping a
// reference, so other code goes through ReplaceReference.
void PO2TPO::SetReference(int i, RefTargetHandle target)
{
	if (i == 0)
		pblock = static_cast<IParamBlock2 *>(target);
}

void PO2TPO::ModifyObject(TimeValue t, ModContext &, ObjectState *os, INode *)
{
	kvassertAs(os->obj->ClassID() == Class_ID(PATCHOBJ_CLASS_ID, 0),
	           "os->obj->ClassID() == Class_ID(PATCHOBJ_CLASS_ID, 0)");
	// The assertion reports a wrong input; this test keeps the cast below from being reached with
	// one, and the object passes on unconverted.
	if (os->obj->ClassID() != Class_ID(PATCHOBJ_CLASS_ID, 0))
		return;
	auto *object = new TPO(*static_cast<PatchObject *>(os->obj));
	os->obj = object;
	object->tpatch->validateBindings(object->patch, t);
}

void PO2TPO::BeginEditParams(IObjParam *ip, ULONG, Animatable *)
{
	thePanelInterface = ip;
	hRollup = ip->AddRollupPage(converterInstance(), MAKEINTRESOURCE(IDD_PANEL), panelProc, "PO2TPO", LPARAM(this), 0,
	                            ROLLUP_CAT_STANDARD);
}

void PO2TPO::EndEditParams(IObjParam *ip, ULONG, Animatable *)
{
	ip->DeleteRollupPage(hRollup);
	hRollup = nullptr;
	thePanelInterface = nullptr;
}

// The constructor has already given the copy a default block, so ReplaceReference exchanges it for
// a clone of this one's. The entry in remap lets other references to this modifier within the same
// cloning lead to the copy.
RefTargetHandle PO2TPO::Clone(RemapDir &remap)
{
	auto *copy = new PO2TPO;
	copy->ReplaceReference(0, remap.CloneRef(pblock));
	remap.AddEntry(this, copy);
	return copy;
}
