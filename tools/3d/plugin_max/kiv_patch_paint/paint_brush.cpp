#include "tools/3d/plugin_max/kiv_patch_paint/paint_brush.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

// The bodies below are not built yet: each reports that and fails.

std::vector<sint> listTileSets(sint, const CTerrainTileBank &)
{
	kvassertMessage(false, "not built yet");
	return {};
}

std::vector<sint> groupTilePositions(const CTerrainTileBank &, sint, bool, sint)
{
	kvassertMessage(false, "not built yet");
	return {};
}

sint chooseTile(sint, bool, bool, sint, const CTerrainTileBank &, uint32 &)
{
	kvassertMessage(false, "not built yet");
	return -1;
}

void setDescriptor(CPatchTileDesc &, sint, sint, sint, const CPatchTileDesc::CLayer &, const CPatchTileDesc::CLayer &,
                   const CPatchTileDesc::CLayer &)
{
	kvassertMessage(false, "not built yet");
}

EPM_PaintTile *PaintTilePainter::tileAt(sint, sint) const
{
	kvassertMessage(false, "not built yet");
	return nullptr;
}

bool PaintTilePainter::putTile(EPM_PaintTile &, sint, sint, const CTerrainTileBank &, bool, TPaintTileVisited &,
                               std::vector<PaintedObject> &, CTerrain *, ModifiedPatchSet *, bool)
{
	kvassertMessage(false, "not built yet");
	return false;
}

bool PaintTilePainter::clearTile(EPM_PaintTile &, std::vector<PaintedObject> &, CTerrain *, ModifiedPatchSet *, bool,
                                 bool)
{
	kvassertMessage(false, "not built yet");
	return false;
}

void PaintTilePainter::setDisplacement(EPM_PaintTile &, const CTerrainTileBank &, std::vector<PaintedObject> &,
                                       CTerrain *, ModifiedPatchSet *)
{
	kvassertMessage(false, "not built yet");
}

void PaintTilePainter::applyBrush(EPM_PaintTile &, const CTerrainTileBank &, sint, std::vector<PaintedObject> &,
                                  CTerrain *, sint, TPaintTileVisited &, bool, sint, ModifiedPatchSet *, bool, bool)
{
	kvassertMessage(false, "not built yet");
}

bool PaintTilePainter::paintTileStroke(sint, sint, bool, const CTerrainTileBank &, sint, std::vector<PaintedObject> &,
                                       CTerrain *, ModifiedPatchSet *, bool)
{
	kvassertMessage(false, "not built yet");
	return false;
}

bool PaintTilePainter::paintDisplaceStroke(sint, sint, const CTerrainTileBank &, std::vector<PaintedObject> &,
                                           CTerrain *, ModifiedPatchSet *)
{
	kvassertMessage(false, "not built yet");
	return false;
}

} // namespace KV3D
