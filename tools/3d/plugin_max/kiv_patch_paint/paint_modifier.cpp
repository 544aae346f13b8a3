// The painter modifier: its descriptor, its host operations, its command mode and its rollup page.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"

#include "kiv/misc/debug.h"
#include "platform/max/box3.h"
#include "platform/max/chunk_io.h"
#include "platform/max/custom_controls.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"
#include "platform/max/patch_mesh.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/messages.h"
#include "platform/windows/resources.h"
#include "platform/windows/window.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_data.h"

namespace KV3D
{

// Puts the painter into the host's modifier stack and ties one edit session together. Evaluation
// goes through ModifyObject, which creates a context's local data on first need and has it apply
// the painting to the terrain patch object. BeginEditParams fills the shared PainterModule with
// the host, the rollup and a new command mode; EndEditParams takes them down again. In between,
// the rollup button and a click in a viewport both lead to the mode's paint(). The two flags and
// the local data are written to the scene in chunks, which the loaders read back.
CPainterModuleState PainterModule;

namespace
{

/// Every part of an object, as the begin and end of an edit announce them.
constexpr PartID AllParts = 0x800037FF;
constexpr PartID ForegroundParts = 1;
constexpr RefMessage ForegroundMessage = 0x70;

// The control ids here are the ones rollupProc switches on, so the two must change together.
// Positions and sizes are in dialog units, not pixels.
const KVWIN::CDialogItem RollupItems[] = {
    {PaintButtonId, CUSTBUTTONWINDOWCLASS, "Paint", WS_TABSTOP, 7, 5, 38, 19},
    {PaintMeshesCheckId, WC_BUTTON, "Meshes", BS_AUTOCHECKBOX | WS_TABSTOP, 50, 5, 45, 10},
    {PaintPreloadCheckId, WC_BUTTON, "Preload Tiles", BS_AUTOCHECKBOX | WS_TABSTOP, 50, 15, 50, 10},
};
// The caption is empty because BeginEditParams passes the page title to AddRollupPage.
const KVWIN::CDialogResource RollupDialog(PaintRollupDialog, {.caption = "",
                                                              .style = WS_CHILD | WS_VISIBLE,
                                                              .cx = 108,
                                                              .cy = 29,
                                                              .items = RollupItems,
                                                              .fontName = "MS Sans Serif",
                                                              .fontSize = 8});

// The one descriptor of the module. getPaintPatchDesc hands out its address, so it has to live as
// long as the module does.
EditPatchClassDesc PaintPatchDesc;

HINSTANCE Instance = nullptr;

// Gives null both for a missing context and for a context that has no local data yet, so callers
// need one test only. The cast holds because ModifyObject and LoadLocalData store nothing but
// PaintPatchData there.
PaintPatchData *dataOf(ModContext *mc)
{
	return mc ? static_cast<PaintPatchData *>(mc->localData) : nullptr;
}

/// Visits the modifier's contexts with a function.
template <class F>
void forEachContext(PaintPatchMod &mod, F function)
{
	// Adapts a plain callable to the host's enumeration interface. It keeps only a reference to
	// the callable, which is enough because the enumeration ends before forEachContext returns.
	struct Visit : ModContextEnumProc
	{
		explicit Visit(F &f) : f(f) {}
		BOOL proc(ModContext *mc) override
		{
			f(mc);
			// TRUE keeps the enumeration going, so one context cannot hide those after it.
			return TRUE;
		}
		F &f;
	} visit(function);
	mod.EnumModContexts(&visit);
}

void showPaintButton(bool pressed)
{
	// Without a rollup there is no button to update. EndEditParams relies on this: it clears
	// hParams before it leaves the command mode, whose ExitMode comes through here.
	if (!PainterModule.hParams)
		return;
	if (ICustButton *button = GetICustButton(GetDlgItem(PainterModule.hParams, PaintButtonId)))
	{
		button->SetCheck(pressed ? TRUE : FALSE);
		// Each control interface obtained with GetICustButton has to be given back with
		// ReleaseICustButton.
		ReleaseICustButton(button);
	}
}

INT_PTR rollupProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
	// The modifier's address travels in the window's user data. It is null until WM_INITDIALOG
	// stores it, and messages that arrive earlier are dropped by the null test below.
	auto *mod = reinterpret_cast<PaintPatchMod *>(GetWindowLongPtr(hWnd, GWLP_USERDATA));
	if (message == WM_INITDIALOG)
	{
		mod = reinterpret_cast<PaintPatchMod *>(lParam);
		// Set here already, because this message arrives while AddRollupPage is still running and
		// has not yet returned the handle.
		PainterModule.hParams = hWnd;
		SetWindowLongPtr(hWnd, GWLP_USERDATA, LONG_PTR(mod));
		if (ICustButton *button = GetICustButton(GetDlgItem(hWnd, PaintButtonId)))
		{
			// A check button stays down until told otherwise, which lets showPaintButton show
			// whether the command mode is active.
			button->SetType(CBT_CHECK);
			ReleaseICustButton(button);
		}
		CheckDlgButton(hWnd, PaintMeshesCheckId, mod && mod->meshes ? BST_CHECKED : BST_UNCHECKED);
		CheckDlgButton(hWnd, PaintPreloadCheckId, mod && mod->preloadTiles ? BST_CHECKED : BST_UNCHECKED);
		// FALSE tells Windows not to set the keyboard focus to a control of the page.
		return FALSE;
	}
	if (!mod)
		return FALSE;
	switch (message)
	{
	case WM_COMMAND:
		switch (LOWORD(wParam))
		{
		// paintMode is null until BeginEditParams has finished adding the page and after
		// EndEditParams has dropped the mode, so a press outside that span does nothing.
		case PaintButtonId:
			if (PainterModule.paintMode)
				PainterModule.paintMode->paint();
			break;
		case PaintMeshesCheckId: mod->meshes = IsDlgButtonChecked(hWnd, PaintMeshesCheckId) == BST_CHECKED; break;
		case PaintPreloadCheckId:
			mod->preloadTiles = IsDlgButtonChecked(hWnd, PaintPreloadCheckId) == BST_CHECKED;
			break;
		default: break;
		}
		break;
	// Mouse input on the bare page goes to the host, which uses it to scroll the command panel by
	// dragging.
	case WM_MOUSEMOVE:
	case WM_LBUTTONDOWN:
	case WM_LBUTTONUP:
		if (PainterModule.ip)
			PainterModule.ip->RollupMouseMessage(hWnd, message, wParam, lParam);
		break;
	default: break;
	}
	return FALSE;
}

} // namespace

HINSTANCE painterInstance()
{
	return Instance;
}

void setPainterInstance(HINSTANCE instance)
{
	Instance = instance;
}

void *EditPatchClassDesc::Create(BOOL)
{
	return new PaintPatchMod;
}

EditPatchClassDesc *getPaintPatchDesc()
{
	return &PaintPatchDesc;
}

// The command mode.

void ChangeFGObject::callback(TimeValue t, Interface *)
{
	// The interval covers the single time t, so the foreground request says nothing about other
	// frames.
	_Mod->NotifyDependents(Interval(t, t), ForegroundParts, ForegroundMessage);
}

EPM_PaintMouseProc::EPM_PaintMouseProc(PaintPatchMod *mod, IObjParam *ip) : mod(mod), ip(ip)
{
	// The base is set once, at construction, before a run can fill the tree.
	quadTree.changeBase(paintQuadTreeBase());
}

int EPM_PaintMouseProc::proc(HWND hwnd, int msg, int point, int, IPoint2)
{
	// GetViewport and ReleaseViewport must stay paired; for this reason the cases below break out
	// instead of returning.
	ViewExp *vpt = ip->GetViewport(hwnd);
	switch (msg)
	{
	// An abort or a right click leaves painting by making the standard move mode current.
	case MOUSE_ABORT:
	case MOUSE_PROPCLICK: ip->SetStdCommandMode(CID_OBJMOVE); break;
	case MOUSE_POINT:
		// The second point is the release of the click.
		if (point != 0 && PainterModule.paintMode)
			PainterModule.paintMode->paint();
		break;
	default: break;
	}
	ip->ReleaseViewport(vpt);
	return TRUE;
}

// The mouse procedure keeps the host pointer of the current edit, so a mode must not outlive that
// edit; BeginEditParams makes a new one each time.
EPM_PaintCMode::EPM_PaintCMode(PaintPatchMod *mod, IObjParam *ip) : fgProc(mod), eproc(mod, ip), pobj(mod) {}

MouseCallBack *EPM_PaintCMode::MouseProc(int *numPoints)
{
	// Two points make the host report the press as point 0 and the release as point 1; proc starts
	// the run on the latter.
	if (numPoints)
		*numPoints = 2;
	return &eproc;
}

BOOL EPM_PaintCMode::ChangeFG(CommandMode *oldMode)
{
	// When the previous mode already used this same foreground callback, the foreground is still
	// right and FALSE spares the rebuild.
	return oldMode && oldMode->ChangeFGProc() == &fgProc ? FALSE : TRUE;
}

void EPM_PaintCMode::EnterMode()
{
	showPaintButton(true);
}

void EPM_PaintCMode::ExitMode()
{
	PainterModule.channelsChanged = 0x77;
	showPaintButton(false);
}

// Starts from the identity and scales all three axes alike: with f = 2, a vertex at (1, 2, 3)
// moves to (2, 4, 6). Contexts without local data are skipped, and TRUE carries on to the next
// one.
BOOL EPModContextEnumProc::proc(ModContext *mc)
{
	if (PaintPatchData *data = dataOf(mc))
	{
		Matrix3 scale(1);
		scale.Scale(Point3(f, f, f));
		data->mesh.Transform(scale);
	}
	return TRUE;
}

// The modifier.

PaintPatchMod::PaintPatchMod()
{
	PainterModule.channelsChanged = 0x77;
}

RefTargetHandle PaintPatchMod::Clone(RemapDir &remap)
{
	auto *copy = new PaintPatchMod;
	copy->meshes = meshes;
	copy->preloadTiles = preloadTiles;
	// Registering the pair lets references to the original among the cloned objects be redirected
	// to the copy.
	remap.AddEntry(this, copy);
	return copy;
}

void PaintPatchMod::GetWorldBoundBox(TimeValue, INode *, ViewExp *, Box3 &box)
{
	// An initialised box is empty, so the modifier adds nothing to the extents of the view.
	box.Init();
}

Interval PaintPatchMod::LocalValidity(TimeValue)
{
	return TestAFlag(A_MOD_BEING_EDITED) ? NEVER : FOREVER;
}

ChannelMask PaintPatchMod::ChannelsChanged()
{
	// The answer is module-wide: changing it changes what each painter modifier in the scene
	// reports.
	return PainterModule.channelsChanged;
}

void PaintPatchMod::NotifyInputChanged(Interval, PartID partID, RefMessage, ModContext *mc)
{
	// The context may be null or still without data; then there is nothing to invalidate.
	if (PaintPatchData *data = dataOf(mc))
		data->invalidate(partID, false);
}

void PaintPatchMod::ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *)
{
	kvassertAs(os->obj->ClassID() == TRELKPATCHOBJ_CLASS_ID, "os->obj->ClassID() == TRELKPATCHOBJ_CLASS_ID");
	// Whatever else arrives is passed through: it has no patch mesh to take the painting.
	if (os->obj->ClassID() != TRELKPATCHOBJ_CLASS_ID)
		return;
	auto *object = static_cast<TPO *>(os->obj);
	// Local data appears on the first evaluation of a context. From here on dataOf(&mc) is not
	// null, which the unguarded call at the end needs.
	if (!mc.localData)
		mc.localData = new PaintPatchData(this);
	const PatchMesh &pmesh = object->patch;
	// The selection arrays are indexed by vertex, edge and patch number, so their sizes have to
	// match the mesh before the painting is applied.
	kvassertAs(pmesh.numVerts == pmesh.vertSel.GetSize(), "pmesh.numVerts == pmesh.vertSel.GetSize()");
	kvassertAs(pmesh.getNumEdges() == pmesh.edgeSel.GetSize(), "pmesh.getNumEdges() == pmesh.edgeSel.GetSize()");
	kvassertAs(pmesh.numPatches == pmesh.patchSel.GetSize(), "pmesh.numPatches == pmesh.patchSel.GetSize()");
	dataOf(&mc)->apply(t, *object);
}

BOOL PaintPatchMod::DependOnTopology(ModContext &mc)
{
	const PaintPatchData *data = dataOf(&mc);
	// The painting depends on the input's topology only once the local data holds something; a
	// fresh modifier leaves the topology free to change.
	return data && (data->flags & PaintDataHasData) ? TRUE : FALSE;
}

IOResult PaintPatchMod::Save(ISave *save)
{
	const IOResult result = Modifier::Save(save);
	if (result != IO_OK)
		return result;
	// One chunk per flag, holding a single byte of 0 or 1. The ids must stay as they are for saved
	// scenes to load.
	for (const auto &[id, flag] :
	     {std::pair{PaintModMeshesChunk, meshes}, std::pair{PaintModPreloadChunk, preloadTiles}})
	{
		save->BeginChunk(id);
		const uint8 byte = flag ? 1 : 0;
		writeValue(save, byte);
		save->EndChunk();
	}
	return IO_OK;
}

IOResult PaintPatchMod::Load(ILoad *load)
{
	IOResult result = Modifier::Load(load);
	IOResult opened = IO_OK;
	// Reading stops at the first failure or when no chunk is left. Unknown ids are simply closed,
	// and a flag whose chunk is absent keeps its default of false.
	while (result == IO_OK && (opened = load->OpenChunk()) == IO_OK)
	{
		const USHORT id = load->CurChunkID();
		if (id == PaintModMeshesChunk || id == PaintModPreloadChunk)
		{
			uint8 byte = 0;
			if (!readValue(load, byte))
				result = IO_ERROR;
			(id == PaintModMeshesChunk ? meshes : preloadTiles) = byte != 0;
		}
		load->CloseChunk();
	}
	// A chunk header cut short is the chunk reader's error.
	return result == IO_OK && opened == IO_ERROR ? IO_ERROR : result;
}

IOResult PaintPatchMod::SaveLocalData(ISave *save, LocalModData *ld)
{
	auto *data = static_cast<PaintPatchData *>(ld);
	// The chunk is written even when there is no data, and is then empty.
	save->BeginChunk(PaintModLocalDataChunk);
	const IOResult result = data ? data->save(save) : IO_OK;
	save->EndChunk();
	return result;
}

IOResult PaintPatchMod::LoadLocalData(ILoad *load, LocalModData **pld)
{
	// Existing data is reused and filled; otherwise it is created here and handed to the host
	// through pld.
	if (!*pld)
		*pld = new PaintPatchData(this);
	auto *data = static_cast<PaintPatchData *>(*pld);
	IOResult result = IO_OK;
	IOResult opened = IO_OK;
	while (result == IO_OK && (opened = load->OpenChunk()) == IO_OK)
	{
		if (load->CurChunkID() == PaintModLocalDataChunk)
			result = data->load(load);
		load->CloseChunk();
	}
	return result == IO_OK && opened == IO_ERROR ? IO_ERROR : result;
}

void PaintPatchMod::RescaleWorldUnits(float f)
{
	// The flag marks the modifier as already scaled. A second call before the flag is cleared
	// returns at once, so the stored mesh is not scaled twice; clearing it is left to the caller.
	if (TestAFlag(A_WORK1))
		return;
	SetAFlag(A_WORK1);
	// The painter modifier holds no reference of its own to pass the call to.
	EPModContextEnumProc proc(f);
	EnumModContexts(&proc);
	NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
}

void PaintPatchMod::BeginEditParams(IObjParam *host, ULONG, Animatable *)
{
	PainterModule.ip = host;
	ip = host;
	forEachContext(*this,
	               [this](ModContext *mc)
	               {
		               // Only contexts without temporary data are cached; EndEditParams frees the
		               // cache again.
		               if (PaintPatchData *data = dataOf(mc); data && !data->tempData())
			               data->cache(this);
	               });
	PainterModule.hParams =
	    host->AddRollupPage(painterInstance(), MAKEINTRESOURCE(PaintRollupDialog), rollupProc, "Geometry", LPARAM(this),
	                        PainterModule.rollupOpen ? 0 : APPENDROLL_CLOSED, ROLLUP_CAT_STANDARD);
	// The mode is created after the page, so the button has no effect while the page is still
	// being set up.
	PainterModule.paintMode = new EPM_PaintCMode(this, host);
	const TimeValue t = host->GetTime();
	NotifyDependents(Interval(t, t), AllParts, REFMSG_BEGIN_EDIT);
	NotifyDependents(Interval(t, t), AllParts, REFMSG_MOD_DISPLAY_ON);
	// The flag is set after both notifications, so LocalValidity still answers FOREVER while they
	// are being handled and NEVER from here on.
	SetAFlag(A_MOD_BEING_EDITED);
}

void PaintPatchMod::EndEditParams(IObjParam *host, ULONG, Animatable *)
{
	if (PainterModule.hParams)
	{
		// The open state is read before the page is deleted and is used by the next
		// BeginEditParams, whichever modifier that belongs to.
		PainterModule.rollupOpen = host->IsRollupPanelOpen(PainterModule.hParams) != FALSE;
		host->DeleteRollupPage(PainterModule.hParams);
		PainterModule.hParams = nullptr;
	}
	// The host must not keep the painter's mode current, because the mode is deleted below.
	// Sub-object selection mode is left in the same way.
	if (CommandMode *mode = host->GetCommandMode();
	    mode && (mode->ID() == CID_OBJSELECT || mode->ID() == PaintCommandModeId))
		host->SetStdCommandMode(CID_OBJMOVE);
	const TimeValue t = host->GetTime();
	NotifyDependents(Interval(t, t), AllParts, REFMSG_END_EDIT);
	NotifyDependents(Interval(t, t), AllParts, REFMSG_MOD_DISPLAY_OFF);
	ClearAFlag(A_MOD_BEING_EDITED);
	forEachContext(*this,
	               [](ModContext *mc)
	               {
		               if (PaintPatchData *data = dataOf(mc))
			               data->freeCache();
	               });
	PainterModule.ip = nullptr;
	ip = nullptr;
	if (EPM_PaintCMode *mode = PainterModule.paintMode)
	{
		// The shared pointer is cleared first, then the host forgets the mode, and only then is it
		// freed, so neither is left pointing at a deleted object.
		PainterModule.paintMode = nullptr;
		host->DeleteMode(mode);
		delete mode;
	}
}

} // namespace KV3D
