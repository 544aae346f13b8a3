/// The painter's in-window undo: every stroke becomes one step of a ten-step stack, undone with Ctrl+Z and redone
/// with Ctrl+E. The painting operations append one change record per tile or colour vertex they write to the
/// pending records of the stroke under way; the end of the stroke makes them a step.
///
/// One stack lives in the painter resources, so it starts empty at every paint run; the host's undo of the whole
/// run is separate from it. The living stack is the current one, to which `recordPaintChange` appends.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "tools/3d/plugin_max/kiv_patch_lib/ui_patch.h"

#include <array>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CTerrain;
class EPM_PaintMouseProc;
class PaintPatchMod;
class VertexColorPainter;
struct PaintedObject;

/// One tile or colour vertex as a painting operation changed it.
struct PaintChangeRecord
{
	enum TKind : uint8
	{
		TileChange = 0,
		ColorChange = 1,
	};

	TKind Kind = TileChange;
	sint32 Object = 0;
	/// The tile number (patch * 256 + v * 16 + u) of a tile change.
	sint32 Element = 0;
	/// The colour vertex (s, t) of patch Patch of a colour change.
	sint32 Patch = 0;
	sint32 S = 0;
	sint32 T = 0;
	/// Painting frame.
	CPatchTileDesc OldTile;
	CPatchTileDesc NewTile;
	/// The vertex colour before the change, restored with factor 256.
	CRGBA OldColor;
	/// The colour painted and its blend factor (0..256).
	CRGBA NewColor;
	sint32 NewFactor = 256;
};

using TPaintChangeList = std::vector<PaintChangeRecord>;

class PaintUndoStack
{
public:
	static constexpr uint MaxSteps = 10;
	static constexpr uint ReservedRecords = 500;

	/// Becomes the current stack.
	PaintUndoStack();
	/// No stack is current any more when the current one dies.
	~PaintUndoStack();
	PaintUndoStack(const PaintUndoStack &) = delete;
	PaintUndoStack &operator=(const PaintUndoStack &) = delete;

	/// The stack of the paint run under way, null outside a run.
	[[nodiscard]] static PaintUndoStack *current();

	/// The records of the stroke under way.
	TPaintChangeList Pending;
	/// The records of the step being undone or redone.
	TPaintChangeList Work;
	uint UndoCount = 0;
	/// Step 0 is the newest.
	std::array<TPaintChangeList, MaxSteps> UndoSteps;
	uint RedoCount = 0;
	std::array<TPaintChangeList, MaxSteps> RedoSteps;

	/// Makes the pending records the newest undo step (the oldest of ten is dropped) and forgets the redo steps.
	/// A stroke that changed nothing still makes a step.
	void pushStep();
	/// Moves the newest undo step into Work and onto the redo steps; Work stays empty when there is none.
	void undoStep();
	/// The mirror image of undoStep.
	void redoStep();

	/// undoStep, then writes back the old values of Work from its last record to its first and pushes the changed
	/// patches to the engine zones.
	void applyUndo(EPM_PaintMouseProc &proc, std::vector<PaintedObject> &objects, CTerrain *terrain,
	               PaintPatchMod *modifier, VertexColorPainter &colorBrush);
	/// redoStep, then writes the new values of Work from first to last and pushes the changed patches.
	void applyRedo(EPM_PaintMouseProc &proc, std::vector<PaintedObject> &objects, CTerrain *terrain,
	               PaintPatchMod *modifier, VertexColorPainter &colorBrush);
};

/// Appends a change to the pending records of the current stack; nothing outside a paint run.
void recordPaintChange(const PaintChangeRecord &record);

} // namespace KV3D
