#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

std::vector<FrozenVertex> FrozenVertices;

VertexColorPainter::VertexColorPainter(CTerrain *landscape, PaintUndoStack *undo, std::vector<TPaintTileTable> *tables)
    : _Landscape(landscape), _Undo(undo), _Tables(tables)
{
}

VertexColorPainter::~VertexColorPainter() = default;

// The bodies below are not built yet: each reports that and does nothing.

float VertexColorPainter::brushRadius()
{
	kvassertMessage(false, "not built yet");
	return 0.f;
}

CRGBA VertexColorPainter::getVertexColor(sint, sint, sint, sint, const std::vector<PaintedObject> &) const
{
	kvassertMessage(false, "not built yet");
	return CRGBA();
}

bool VertexColorPainter::getVertexPosition(sint, sint, sint, sint, const std::vector<PaintedObject> &, CVector &,
                                           CRGBA &) const
{
	kvassertMessage(false, "not built yet");
	return false;
}

void VertexColorPainter::setVertexColor(sint, sint, sint, sint, CRGBA, sint, std::vector<PaintedObject> &,
                                        ModifiedPatchSet &, bool)
{
	kvassertMessage(false, "not built yet");
}

void VertexColorPainter::paintVertexColor(sint, sint, const CVector &, const CVector &, std::vector<PaintedObject> &)
{
	kvassertMessage(false, "not built yet");
}

bool VertexColorPainter::getVertexInNeighbor(const EPM_PaintTile &, sint, sint, sint, sint &, sint &, sint &, sint &)
{
	kvassertMessage(false, "not built yet");
	return false;
}

bool VertexColorPainter::loadBrush(const std::string &, HWND)
{
	kvassertMessage(false, "not built yet");
	return false;
}

void VertexColorPainter::pickState(sint, sint, const CVector &, sint, const std::vector<PaintedObject> &,
                                   const std::vector<sint> &)
{
	kvassertMessage(false, "not built yet");
}

void VertexColorPainter::drawColorSwatch(float, float, float, float, IDriver &, CRGBA, float, float)
{
	kvassertMessage(false, "not built yet");
}

void VertexColorPainter::paintTile(EPM_PaintTile &, const CVector &, std::vector<PaintedObject> &, ModifiedPatchSet &,
                                   std::vector<const EPM_PaintTile *> &)
{
}

void VertexColorPainter::paintVertex(sint, sint, sint, sint, const CVector &, std::vector<PaintedObject> &,
                                     ModifiedPatchSet &)
{
}

} // namespace KV3D
