/// The engine event listener through which the user paints in the live view: clicks and drags become picks of the
/// tile under the cursor and the painting operations of the current mode and sub-mode (tile put with transitions,
/// displacement put, vertex colours, fills, picks and tile-state queries); Ctrl+Z and Ctrl+E undo and redo whole
/// strokes (`PaintUndoStack`). After each painting operation the changed patches are pushed to the engine zones.
///
/// The paint run creates the listener, registers it for mouse move, down, up and double click, destroy window and
/// key down, and ends its frame loop once `running` is 0. The listener points to what the run owns and owns
/// nothing itself.
#pragma once

#include "kiv/3d/driver/viewport.h"
#include "kiv/misc/event_listener.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "platform/max/interval.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_fill.h"

#include <vector>

class Interface;

namespace KVMISC
{
class CEventListenerAsync;
class CEventMouse;
} // namespace KVMISC

namespace KV3D
{

using namespace KVMISC;

class CCamera;
class CEvent3dMouseListener;
class CTerrain;
class EPM_PaintMouseProc;
class PaintPatchMod;
class VertexColorPainter;
struct PaintedObject;

/// A picked tile: its number within its object (patch * 256 + v * 16 + u) and the object's number.
struct PaintHit
{
	sint32 Tile = -1;
	sint32 Object = -1;

	bool operator==(const PaintHit &) const = default;
};

/// The listener's module-wide state: the stroke, the hits of a drag and the tile state the overlay shows.
extern bool paintStrokeActive;
extern PaintHit paintLastHit;
extern PaintHit paintCurrentHit;
extern sint paintTileState;
extern bool paintShowTileState;

class MouseListener : public IEventListener
{
public:
	MouseListener(Interface *ip, CCamera *camera, const CViewportRect &viewport, PaintPatchMod *modifier,
	              EPM_PaintMouseProc *proc, CTerrain *terrain, CEventListenerAsync *keys,
	              CEvent3dMouseListener *mouseListener, std::vector<PaintedObject> *objects, TimeValue time,
	              VertexColorPainter *colorBrush);

	void onEvent(const CEvent &event) override;

	/// Ctrl+Z and Ctrl+E: the newest stroke back, and forward again.
	void undo();
	void redo();

	Interface *HostInterface = nullptr;
	CCamera *Camera = nullptr;
	CViewportRect Viewport;
	PaintPatchMod *Modifier = nullptr;
	EPM_PaintMouseProc *MouseProc = nullptr;
	CTerrain *Terrain = nullptr;
	CEventListenerAsync *Keys = nullptr;
	CEvent3dMouseListener *MouseListener3d = nullptr;
	std::vector<PaintedObject> *Objects = nullptr;
	TimeValue Time = 0;
	/// 1 until the engine window is destroyed.
	uint8 running = 1;
	VertexColorPainter *ColorBrush = nullptr;
	/// The tile strokes over the run's tile tables, and the fills.
	PaintTilePainter TilePainter;
	PatchFiller Filler;

private:
	void chooseInChooser(const CEventMouse &event);
	/// The tile under the event into hit; true when one is hit.
	bool pick(const CEventMouse &event, PaintHit &hit, CVector &point, CVector &normal);
	/// One step of the stroke at the hit: tiles, displacement or colours by mode.
	void paintAt(const PaintHit &hit, const CVector &point, const CVector &normal, bool first);
	void clickAt(const PaintHit &hit, const CVector &point, const CVector &normal);
	void mouseDown(const CEventMouse &event);
	void mouseMove(const CEventMouse &event);
};

} // namespace KV3D
