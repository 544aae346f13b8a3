#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

// The bodies below are not built yet: each reports that and fails.

bool CornerTileSet::operator<(const CornerTileSet &) const
{
	kvassertMessage(false, "not built yet");
	return false;
}

sint complementBorder(sint border)
{
	kvassertMessage(false, "not built yet");
	return border;
}

void showBankMessage()
{
	kvassertMessage(false, "not built yet");
}

void resetBankMessage()
{
	kvassertMessage(false, "not built yet");
}

bool getCornerTileSets(const EPM_PaintTile &, CornerTileSet[4], sint[4][3], CPatchTileDesc &, const CTerrainTileBank &,
                       const std::vector<PaintedObject> &, CTerrain *)
{
	kvassertMessage(false, "not built yet");
	return false;
}

sint lookupTransition(sint, sint, const sint[4], const CTerrainTileBank &)
{
	kvassertMessage(false, "not built yet");
	return -1;
}

sint findLayer(const EPM_PaintTile &, sint, sint, sint, const CTerrainTileBank &, const std::vector<PaintedObject> &,
               CTerrain *)
{
	kvassertMessage(false, "not built yet");
	return -1;
}

bool propagateTile(EPM_PaintTile &, sint, sint, TPaintTileVisited &, const CTerrainTileBank &,
                   std::vector<PaintedObject> &, CTerrain *, ModifiedPatchSet *, std::vector<PaintTileRollback> &, bool)
{
	kvassertMessage(false, "not built yet");
	return false;
}

} // namespace KV3D
