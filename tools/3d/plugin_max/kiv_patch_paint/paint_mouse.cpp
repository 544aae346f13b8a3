// The painting listener: clicks, drags and the undo keys of the live view.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_mouse.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

bool paintStrokeActive = false;
PaintHit paintLastHit;
PaintHit paintCurrentHit;
sint paintTileState = 0;
bool paintShowTileState = false;

MouseListener::MouseListener(Interface *ip, CCamera *camera, const CViewportRect &viewport, PaintPatchMod *modifier,
                             EPM_PaintMouseProc *proc, CTerrain *terrain, CEventListenerAsync *keys,
                             CEvent3dMouseListener *mouseListener, std::vector<PaintedObject> *objects, TimeValue time,
                             VertexColorPainter *colorBrush)
    : HostInterface(ip), Camera(camera), Viewport(viewport), Modifier(modifier), MouseProc(proc), Terrain(terrain),
      Keys(keys), MouseListener3d(mouseListener), Objects(objects), Time(time), ColorBrush(colorBrush)
{
}

void MouseListener::onEvent(const CEvent &)
{
	// Not built yet: the painting operations it calls are being declared beside it.
	kvassertMessage(false, "MouseListener::onEvent");
}

} // namespace KV3D
