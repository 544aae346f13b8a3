/// The painter modifier and its plug-in: an object-space modifier applied on top of a terrain patch object that
/// changes nothing while the scene evaluates but puts the painted copy its local data keeps in place of its input.
/// The painting itself is done by a paint run, started from the "Paint" button of the modifier's rollup, which
/// writes the painted tiles and colours back into the local data when it ends.
///
/// The module holds one painter state: the host interface and rollup while a modifier is being edited, and the one
/// command mode whose mouse procedure carries the working data of a run.
#pragma once

#include "kiv/misc/types.h"
#include "platform/max/bit_array.h"
#include "platform/max/class_desc.h"
#include "platform/max/command_mode.h"
#include "platform/max/modifier.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"

#include <vector>

class IObjParam;

namespace KV3D
{

class PaintPatchMod;

inline const Class_ID PAINTPATCHMOD_CLASS_ID(0x0C49560F, 0x3C3D68E7);
/// The terrain patch object, the modifier's input.
inline const Class_ID TRELKPATCHOBJ_CLASS_ID(0x368C679F, 0x711C22EE);

// Chunks of the modifier.
constexpr USHORT PaintModMeshesChunk = 0x2002;
constexpr USHORT PaintModPreloadChunk = 0x2003;
constexpr USHORT PaintModLocalDataChunk = 0x1000;

/// The id of the painter's command mode.
constexpr int PaintCommandModeId = 0x100D1;

// The rollup page and its controls.
constexpr int PaintRollupDialog = 200;
constexpr int PaintButtonId = 1073;
constexpr int PaintMeshesCheckId = 1074;
constexpr int PaintPreloadCheckId = 1075;

class EditPatchClassDesc : public ClassDesc
{
public:
	int IsPublic() override { return 1; }
	void *Create(BOOL loading = FALSE) override;
	const TCHAR *ClassName() override { return "Kiv Painter"; }
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
	Class_ID ClassID() override { return PAINTPATCHMOD_CLASS_ID; }
	const TCHAR *Category() override { return "Kiv Tools"; }
};

/// The descriptor the module hands to the host.
EditPatchClassDesc *getPaintPatchDesc();

/// Asks the modifier's dependents to rebuild the foreground of the views.
class ChangeFGObject : public ChangeForegroundCallback
{
public:
	explicit ChangeFGObject(PaintPatchMod *mod) : _Mod(mod) {}
	BOOL IsValid() override { return _Valid ? TRUE : FALSE; }
	void Invalidate() override { _Valid = false; }
	void Validate() override { _Valid = true; }
	void callback(TimeValue t, Interface *ip) override;

private:
	PaintPatchMod *_Mod = nullptr;
	bool _Valid = false;
};

/// The mouse procedure of the painter's command mode; between the start and the end of a run it also holds the
/// run's tile tables, saved patch selections and picking tree. The tile stroke's state lives here for as long as
/// the modifier is edited, so that clicks in a later run go on cycling the variants where the last run left them.
class EPM_PaintMouseProc : public MouseCallBack
{
public:
	EPM_PaintMouseProc(PaintPatchMod *mod, IObjParam *ip);
	int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;

	PaintPatchMod *mod = nullptr;
	IObjParam *ip = nullptr;
	/// One table per painted object.
	std::vector<TPaintTileTable> tiles;
	/// The patch selection of each painted object's mesh at the run's start.
	std::vector<BitArray> savedSelections;
	CPaintQuadTree quadTree;
	PaintStrokeState stroke;
};

class EPM_PaintCMode : public CommandMode
{
public:
	EPM_PaintCMode(PaintPatchMod *mod, IObjParam *ip);

	int Class() override { return MODIFY_COMMAND; }
	int ID() override { return PaintCommandModeId; }
	MouseCallBack *MouseProc(int *numPoints) override;
	ChangeForegroundCallback *ChangeFGProc() override { return &fgProc; }
	BOOL ChangeFG(CommandMode *oldMode) override;
	void EnterMode() override;
	void ExitMode() override;

	/// The paint run: gathers the painted objects, runs the painter's window and writes its result back into the
	/// local data, all as one host undo step. Returns when the window is left.
	void paint();

	ChangeFGObject fgProc;
	EPM_PaintMouseProc eproc;
	PaintPatchMod *pobj = nullptr;
};

/// Scales the patch mesh stored in each context's local data about the origin.
class EPModContextEnumProc : public ModContextEnumProc
{
public:
	explicit EPModContextEnumProc(float f) : f(f) {}
	BOOL proc(ModContext *mc) override;

	float f = 1.f;
};

class PaintPatchMod : public Modifier
{
public:
	PaintPatchMod();

	void GetClassName(MSTR &s) override { s = "KivPatchPaintMod"; }
	const TCHAR *GetObjectName() override { return "Kiv Patch Painter"; }
	Class_ID ClassID() override { return PAINTPATCHMOD_CLASS_ID; }
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
	/// Both flags, and nothing of the local data.
	RefTargetHandle Clone(RemapDir &remap) override;
	void GetWorldBoundBox(TimeValue t, INode *node, ViewExp *vpt, Box3 &box);

	/// Never while the modifier is being edited, so that each evaluation goes through it; forever otherwise.
	Interval LocalValidity(TimeValue t) override;
	ChannelMask ChannelsUsed() override { return 0x77; }
	ChannelMask ChannelsChanged() override;
	BOOL ChangesSelType() { return (ChannelsChanged() & 0x20) != 0 ? TRUE : FALSE; }
	void NotifyInputChanged(Interval changeInt, PartID partID, RefMessage message, ModContext *mc) override;
	void ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *node) override;
	BOOL ChangeTopology() { return TRUE; }
	BOOL DependOnTopology(ModContext &mc);
	Class_ID InputType() override { return TRELKPATCHOBJ_CLASS_ID; }

	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;
	IOResult SaveLocalData(ISave *save, LocalModData *ld) override;
	IOResult LoadLocalData(ILoad *load, LocalModData **pld) override;
	void RescaleWorldUnits(float f);

	void BeginEditParams(IObjParam *ip, ULONG flags, Animatable *prev) override;
	void EndEditParams(IObjParam *ip, ULONG flags, Animatable *next) override;

	/// The host interface while this modifier is being edited, else null.
	IObjParam *ip = nullptr;
	/// Show the scene's meshes and lights in the painter's view.
	bool meshes = false;
	/// Load every tile of the offered tile sets before the first frame.
	bool preloadTiles = false;
};

/// The painter's module-wide state.
struct CPainterModuleState
{
	/// The host while a modifier is being edited, else null.
	IObjParam *ip = nullptr;
	/// The rollup page while it is shown, else null.
	HWND hParams = nullptr;
	/// Whether the rollup was open when the last edit ended.
	bool rollupOpen = true;
	/// The command mode while a modifier is being edited, else null.
	EPM_PaintCMode *paintMode = nullptr;
	/// What each modifier's channels-changed answer is.
	ChannelMask channelsChanged = 0x77;
};

extern CPainterModuleState PainterModule;

/// The painter module, as its entry point was given it; null (the program) before.
HINSTANCE painterInstance();
void setPainterInstance(HINSTANCE instance);

} // namespace KV3D
