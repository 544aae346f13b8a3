/// Filling a whole patch at once: with full tiles of one tile set (or empty tiles), with one colour, or with one
/// displacement. A tile fill builds no transitions: a block that would clash with a locked tile or with a
/// differently painted neighbouring patch is erased instead, so that the transitions can be painted afterwards. Each
/// fill gathers its preview changes and applies them once at the end.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CTerrain;
class CTerrainTileBank;
class PaintTilePainter;
class VertexColorPainter;
struct PaintedObject;

class PatchFiller
{
public:
	/// With no landscape no fill does anything. The tile painter holds the run's tile tables.
	PatchFiller(CTerrain *landscape, PaintTilePainter *painter) : _Landscape(landscape), _Painter(painter) {}

	/// Fills (tileSet -1: erases) patch of an object with tiles turned by rotation, of group 1..12 (0 any), large
	/// 2 x 2 tiles or small ones.
	void fillTile(sint objectIndex, sint patch, std::vector<PaintedObject> &objects, sint tileSet, sint rotation,
	              sint group, bool large, const CTerrainTileBank &bank);
	/// Blends colour into every colour vertex of the patch with factor 0..256.
	void fillColor(sint objectIndex, sint patch, std::vector<PaintedObject> &objects, CRGBA color, sint factor,
	               VertexColorPainter &colorPainter);
	/// Writes currentDisplace into every tile of the patch.
	void fillDisplace(sint objectIndex, sint patch, std::vector<PaintedObject> &objects, const CTerrainTileBank &bank);

private:
	CTerrain *_Landscape = nullptr;
	PaintTilePainter *_Painter = nullptr;
};

} // namespace KV3D
