// The painter's stroke undo: the ten-step stacks and the appliers that write a step's records back.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// Every step one place older; the oldest lands in step 0, which the caller overwrites.
void makeRoomAtNewest(std::array<TPaintChangeList, PaintUndoStack::MaxSteps> &steps)
{
	std::rotate(steps.rbegin(), steps.rbegin() + 1, steps.rend());
}

/// Every step one place newer; step 0 lands at the oldest place, which no count reaches any more.
void dropNewest(std::array<TPaintChangeList, PaintUndoStack::MaxSteps> &steps)
{
	std::rotate(steps.begin(), steps.begin() + 1, steps.end());
}

/// Moves the newest step of from into work and onto to.
void moveNewestStep(std::array<TPaintChangeList, PaintUndoStack::MaxSteps> &from, uint &fromCount,
                    std::array<TPaintChangeList, PaintUndoStack::MaxSteps> &to, uint &toCount, TPaintChangeList &work)
{
	work.clear();
	if (fromCount == 0)
		return;
	toCount = std::min(toCount + 1, PaintUndoStack::MaxSteps);
	makeRoomAtNewest(to);
	to[0] = from[0];
	work = from[0];
	dropNewest(from);
	--fromCount;
}

PaintUndoStack *CurrentStack = nullptr;

} // namespace

PaintUndoStack::PaintUndoStack()
{
	CurrentStack = this;
	Pending.reserve(ReservedRecords);
	Work.reserve(ReservedRecords);
	for (auto &step : UndoSteps)
		step.reserve(ReservedRecords);
	for (auto &step : RedoSteps)
		step.reserve(ReservedRecords);
}

PaintUndoStack::~PaintUndoStack()
{
	if (CurrentStack == this)
		CurrentStack = nullptr;
}

PaintUndoStack *PaintUndoStack::current()
{
	return CurrentStack;
}

void recordPaintChange(const PaintChangeRecord &record)
{
	if (CurrentStack)
		CurrentStack->Pending.push_back(record);
}

void PaintUndoStack::pushStep()
{
	UndoCount = std::min(UndoCount + 1, MaxSteps);
	makeRoomAtNewest(UndoSteps);
	UndoSteps[0] = Pending;
	RedoCount = 0;
	Pending.clear();
}

// Writing back records no new change. Tiles take the recorded displacement too, so that displacement strokes
// are undone and redone like the rest.
void PaintUndoStack::applyUndo(EPM_PaintMouseProc &, std::vector<PaintedObject> &objects, CTerrain *terrain,
                               PaintPatchMod *, VertexColorPainter &colorBrush)
{
	undoStep();
	ModifiedPatchSet changes(terrain);
	for (auto record = Work.rbegin(); record != Work.rend(); ++record)
	{
		if (record->Kind == PaintChangeRecord::TileChange)
			setTile(record->Object, record->Element, record->OldTile, objects, terrain, &changes, nullptr, false, true);
		else
			colorBrush.setVertexColor(record->Object, record->Patch, record->S, record->T, record->OldColor, 256,
			                          objects, changes, false);
	}
	changes.applyChanges();
	changes.clear();
}

void PaintUndoStack::applyRedo(EPM_PaintMouseProc &, std::vector<PaintedObject> &objects, CTerrain *terrain,
                               PaintPatchMod *, VertexColorPainter &colorBrush)
{
	redoStep();
	ModifiedPatchSet changes(terrain);
	for (const PaintChangeRecord &record : Work)
	{
		if (record.Kind == PaintChangeRecord::TileChange)
			setTile(record.Object, record.Element, record.NewTile, objects, terrain, &changes, nullptr, false, true);
		else
			colorBrush.setVertexColor(record.Object, record.Patch, record.S, record.T, record.NewColor,
			                          record.NewFactor, objects, changes, false);
	}
	changes.applyChanges();
	changes.clear();
}

void PaintUndoStack::undoStep()
{
	moveNewestStep(UndoSteps, UndoCount, RedoSteps, RedoCount, Work);
}

void PaintUndoStack::redoStep()
{
	moveNewestStep(RedoSteps, RedoCount, UndoSteps, UndoCount, Work);
}

} // namespace KV3D
