#include "tools/3d/plugin_max/kiv_patch_paint/paint_fill.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

// The bodies below are not built yet: each reports that and does nothing.

void PatchFiller::fillTile(sint, sint, std::vector<PaintedObject> &, sint, sint, sint, bool, const CTerrainTileBank &)
{
	kvassertMessage(false, "not built yet");
}

void PatchFiller::fillColor(sint, sint, std::vector<PaintedObject> &, CRGBA, sint, VertexColorPainter &)
{
	kvassertMessage(false, "not built yet");
}

void PatchFiller::fillDisplace(sint, sint, std::vector<PaintedObject> &, const CTerrainTileBank &)
{
	kvassertMessage(false, "not built yet");
}

} // namespace KV3D
