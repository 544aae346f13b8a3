// The painting listener: clicks, drags and the undo keys of the live view.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_mouse.h"

#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/events.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_overlay.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

namespace KV3D
{

// Turns engine input into edits of the painted objects. A left press picks the tile under the
// cursor and clickAt carries out the current sub-mode; only the plain one opens a stroke, which
// mouseMove continues tile by tile until the button is released. The release closes the undo step,
// so one Ctrl+Z takes back a whole drag. While the chooser is shown, presses select a tile set or
// displacement map instead and other input is ignored. The stroke flag and the two hits are
// module-wide, so they are shared with whatever else reads them.
bool paintStrokeActive = false;
PaintHit paintLastHit;
PaintHit paintCurrentHit;
sint paintTileState = 0;
bool paintShowTileState = false;

namespace
{

// The modifier keys are part of AnyButton, so a test such as (Buttons & AnyButton) == LeftButton
// accepts a plain left click and rejects one with Ctrl, Shift or Alt held.
constexpr uint32 ModifierButtons = CtrlButton | ShiftButton | AltButton;
constexpr uint32 AnyButton = LeftButton | MiddleButton | RightButton | ModifierButtons;
constexpr uint32 KeyZ = 90;
constexpr uint32 KeyE = 69;
constexpr sint DisplaceMaps = 16;

/// A patch selection is active on the object and leaves the patch out.
bool outsideSelection(const std::vector<PaintedObject> &objects, const PaintHit &hit)
{
	// A hit without a valid object counts as outside, so callers can index objects with it once
	// this returns false.
	if (hit.Object < 0 || hit.Object >= sint(objects.size()))
		return true;
	const PatchMesh *mesh = objects[size_t(hit.Object)].mesh;
	// Unless the mesh is at patch selection level, its selection is ignored and the whole object
	// can be painted.
	if (!mesh || mesh->selLevel != PATCH_PATCH)
		return false;
	// A tile number is patch * 256 + v * 16 + u: tile 1300 gives patch 5, with 20 left over for v
	// = 1 and u = 4.
	const sint patch = hit.Tile / 256;
	return patch < 0 || patch >= mesh->patchSel.GetSize() || !mesh->patchSel[patch];
}

PaintUndoStack *undoStack()
{
	return PainterResources ? PainterResources->undoStack.get() : nullptr;
}

} // namespace

// TilePainter works directly on the tables and stroke state of the mouse procedure, and Filler
// keeps the address of TilePainter. The listener must therefore stay where it was constructed, and
// TilePainter must remain declared before Filler.
MouseListener::MouseListener(Interface *ip, CCamera *camera, const CViewportRect &viewport, PaintPatchMod *modifier,
                             EPM_PaintMouseProc *proc, CTerrain *terrain, CEventListenerAsync *keys,
                             CEvent3dMouseListener *mouseListener, std::vector<PaintedObject> *objects, TimeValue time,
                             VertexColorPainter *colorBrush)
    : HostInterface(ip), Camera(camera), Viewport(viewport), Modifier(modifier), MouseProc(proc), Terrain(terrain),
      Keys(keys), MouseListener3d(mouseListener), Objects(objects), Time(time), ColorBrush(colorBrush),
      TilePainter(proc ? &proc->tiles : nullptr, proc ? &proc->stroke : nullptr), Filler(terrain, &TilePainter)
{
	// These variables outlive a listener, so a new one clears what the last run may have left
	// behind.
	paintStrokeActive = false;
	paintLastHit = {};
	paintCurrentHit = {};
	paintShowTileState = false;
}

void MouseListener::onEvent(const CEvent &event)
{
	// Checked before the sub-mode, so closing the window ends the run even while the chooser is
	// shown.
	if (event.Kind == EventDestroyWindowId)
		running = 0;

	if (paintSubMode == PaintSubModeSelect)
	{
		if (event.Kind == EventMouseDownId)
			chooseInChooser(static_cast<const CEventMouse &>(event));
		return;
	}

	if (event.Kind == EventMouseDownId)
		mouseDown(static_cast<const CEventMouse &>(event));
	else if (event.Kind == EventMouseUpId)
	{
		// Each left release pushes a step, whether or not a stroke was active; a fill, which opens
		// no stroke, gets its undo step this way too.
		if (static_cast<const CEventMouse &>(event).Buttons & LeftButton)
		{
			paintStrokeActive = false;
			paintShowTileState = false;
			if (PaintUndoStack *stack = undoStack())
				stack->pushStep();
		}
	}
	else if (event.Kind == EventMouseMoveId)
		mouseMove(static_cast<const CEventMouse &>(event));
	else if (event.Kind == EventKeyDownId)
	{
		const auto &key = static_cast<const CEventKeyDown &>(event);
		// Repeats of a held key are passed over, and Ctrl must be the only modifier: Ctrl+Shift+Z
		// does nothing.
		if (!key.FirstTime || key.Modifiers != CtrlButton)
			return;
		if (key.Key == KeyZ)
			undo();
		else if (key.Key == KeyE)
			redo();
	}
}

void MouseListener::chooseInChooser(const CEventMouse &event)
{
	const sint cell = overlayCellAt(event.X, event.Y);
	if (paintMode == PaintModeTile)
	{
		// Cell 0 stands for no tile set and cells 1 up to the bank's count for the offered sets,
		// hence the inclusive upper bound.
		if (cell < 0 || cell > PaintBank.getTileSetCount())
			return;
		// Cell 0 clears the painted tile set; the displacement tile set stays.
		if (cell == 0)
		{
			currentTileSet = -1;
			return;
		}
		// The list starts at 0 while its cells start at 1: cell 3 takes PaintTileSets[2]. A cell
		// past the end of the list gives -1, which is also the value for no tile set.
		const sint entry = cell - 1 < sint(PaintTileSets.size()) ? PaintTileSets[size_t(cell - 1)] : -1;
		currentTileSet = entry;
		displaceTileSet = entry;
	}
	else if (paintMode == PaintModeDisplace && cell >= 0 && cell < DisplaceMaps)
		currentDisplace = cell;
}

bool MouseListener::pick(const CEventMouse &event, PaintHit &hit, CVector &point, CVector &normal)
{
	if (!Camera || !Objects || !MouseProc)
		return false;
	sint tile = -1, object = -1;
	if (!pickTile(Viewport, event.X, event.Y, *Camera, *Objects, Time, MouseProc->quadTree, tile, object, point,
	              normal))
		return false;
	// The hit is written only on success, so after a miss paintLastHit and paintCurrentHit keep
	// their earlier values.
	hit = {sint32(tile), sint32(object)};
	return true;
}

void MouseListener::paintAt(const PaintHit &hit, const CVector &point, const CVector &normal, bool first)
{
	std::vector<PaintedObject> &objects = *Objects;
	if (paintMode == PaintModeColor)
	{
		// Colours get the hit point and normal, not just the tile, and skip the patch selection
		// test that applies to tiles and displacement.
		if (ColorBrush)
			ColorBrush->paintVertexColor(hit.Tile, hit.Object, point, normal, objects);
		return;
	}
	if (outsideSelection(objects, hit))
		return;
	// Collects the patches touched by this one stroke step, neighbours included, so the terrain is
	// updated once at the end rather than per tile.
	ModifiedPatchSet changes(Terrain);
	if (paintMode == PaintModeTile)
		TilePainter.paintTileStroke(hit.Tile, hit.Object, first, PaintBank, currentTileSet, objects, Terrain, &changes,
		                            tile256);
	else
		TilePainter.paintDisplaceStroke(hit.Tile, hit.Object, PaintBank, objects, Terrain, &changes);
	changes.applyChanges();
}

void MouseListener::clickAt(const PaintHit &hit, const CVector &point, const CVector &normal)
{
	std::vector<PaintedObject> &objects = *Objects;
	const sint patch = hit.Tile / 256;
	switch (paintSubMode)
	{
	case PaintSubModeNone:
		paintAt(hit, point, normal, true);
		// Set only in this sub-mode. After a pick, a query or a fill, dragging with the button
		// held paints nothing.
		paintStrokeActive = true;
		break;
	case PaintSubModePick:
		if (ColorBrush)
			ColorBrush->pickState(hit.Object, hit.Tile, point, paintMode, objects, PaintTileSets);
		break;
	case PaintSubModeGetState:
		paintTileState = getTileState(hit.Object, hit.Tile, objects);
		paintShowTileState = true;
		break;
	case PaintSubModeFill:
		// Fills take the patch number, not the tile. The colour fill scales opacity to an integer:
		// 0.5 becomes 128 and 1.0 becomes 256.
		if (paintMode == PaintModeTile)
			Filler.fillTile(hit.Object, patch, objects, currentTileSet, fillRotation, tileGroup, tile256, PaintBank);
		else if (paintMode == PaintModeColor && ColorBrush)
			Filler.fillColor(hit.Object, patch, objects, colorRefToRGBA(color1), sint(opacity1 * 256.f), *ColorBrush);
		else if (paintMode == PaintModeDisplace)
			Filler.fillDisplace(hit.Object, patch, objects, PaintBank);
		break;
	default: break;
	}
}

void MouseListener::mouseDown(const CEventMouse &event)
{
	// The right button cancels the stroke under way: it becomes a step and is undone at once.
	if (paintStrokeActive && (event.Buttons & RightButton) && !(event.Buttons & ModifierButtons))
	{
		paintStrokeActive = false;
		// The unfinished stroke has to become a step first; otherwise undo() would take back the
		// stroke before it.
		if (PaintUndoStack *stack = undoStack())
			stack->pushStep();
		undo();
	}

	CVector point, normal;
	if ((event.Buttons & AnyButton) == LeftButton)
	{
		if (!pick(event, paintLastHit, point, normal))
			return;
		// The view's pivot follows the painted point, but a pick or a state query leaves it where
		// it was.
		if (paintSubMode != PaintSubModePick && paintSubMode != PaintSubModeGetState && MouseListener3d)
			MouseListener3d->setPivot(point);
		clickAt(paintLastHit, point, normal);
	}
	else if ((event.Buttons & AnyButton) == RightButton)
		pick(event, paintLastHit, point, normal);
}

void MouseListener::mouseMove(const CEventMouse &event)
{
	// Needs both the held button and an open stroke, so a drag that began on empty space or was
	// cancelled does not paint.
	if (!(event.Buttons & LeftButton) || !paintStrokeActive)
		return;
	CVector point, normal;
	if (!pick(event, paintCurrentHit, point, normal))
		return;
	if (MouseListener3d)
		MouseListener3d->setPivot(point);
	// A drag that stays on one tile paints it once.
	if (paintCurrentHit == paintLastHit)
		return;
	paintAt(paintCurrentHit, point, normal, false);
	// Only the last tile is remembered: dragging from A to B and back to A paints A a second time.
	paintLastHit = paintCurrentHit;
}

void MouseListener::undo()
{
	// Does nothing unless the stack, the tile tables, the objects and the colour brush are all
	// there, since they are passed on by reference.
	if (PaintUndoStack *stack = undoStack(); stack && MouseProc && Objects && ColorBrush)
		stack->applyUndo(*MouseProc, *Objects, Terrain, Modifier, *ColorBrush);
}

void MouseListener::redo()
{
	if (PaintUndoStack *stack = undoStack(); stack && MouseProc && Objects && ColorBrush)
		stack->applyRedo(*MouseProc, *Objects, Terrain, Modifier, *ColorBrush);
}

} // namespace KV3D
