/// Vertex colour painting: a round brush that blends the colour vertices of the painted patches towards the painting
/// colour, by opacity, hardness and optionally the luminance of a brush image laid on the surface. Vertices shared
/// with a frozen object keep the frozen side's colour, and what is painted is copied to the welded neighbours of
/// the other instances. Also the colour pick, the brush image and the brush swatch of the overlay.
///
/// One painter per paint run, held by the mouse listener. It reads the run's tile tables and writes the objects'
/// records and their preview zones; it owns the brush image and the brush texture, which the overlay shares.
#pragma once

#include "kiv/misc/bitmap.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "platform/windows/types.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"

#include <string>
#include <vector>

namespace KV3D
{

class CTerrain;
class CTerrainTileBank;
class CTextureFile;
class IDriver;
class ModifiedPatchSet;
class PaintUndoStack;
struct PaintedObject;

/// A colour vertex that a brush application painted next to a frozen tile.
struct FrozenVertex
{
	EPM_PaintTile *Tile = nullptr;
	sint32 S = 0;
	sint32 T = 0;
};

class VertexColorPainter
{
public:
	/// landscape previews the painted objects (zone id = object number); tables are the run's tile tables.
	VertexColorPainter(CTerrain *landscape, PaintUndoStack *undo, std::vector<TPaintTileTable> *tables);
	~VertexColorPainter();
	VertexColorPainter(const VertexColorPainter &) = delete;
	VertexColorPainter &operator=(const VertexColorPainter &) = delete;

	/// colorBrushSize * 3 + 2.
	[[nodiscard]] static float brushRadius();

	/// The record's colour of vertex (s, t) of a patch.
	[[nodiscard]] CRGBA getVertexColor(sint objectIndex, sint patch, sint s, sint t,
	                                   const std::vector<PaintedObject> &objects) const;
	/// The vertex's place on the object's preview zone and the record's colour; false when the zone is missing.
	bool getVertexPosition(sint objectIndex, sint patch, sint s, sint t, const std::vector<PaintedObject> &objects,
	                       CVector &position, CRGBA &color) const;
	/// Blends colour into vertex (s, t) with factor 0..256, in the record and the preview of every instance.
	void setVertexColor(sint objectIndex, sint patch, sint s, sint t, CRGBA color, sint factor,
	                    std::vector<PaintedObject> &objects, ModifiedPatchSet &changeSet, bool recordUndo);
	/// One brush application at a point hit on a tile.
	void paintVertexColor(sint tileIndex, sint objectIndex, const CVector &hit, const CVector &normal,
	                      std::vector<PaintedObject> &objects);
	/// The vertex (s, t) of tile's corner on edge as the neighbour across it numbers it; false without neighbour.
	[[nodiscard]] static bool getVertexInNeighbor(const EPM_PaintTile &tile, sint s, sint t, sint edge, sint &mesh,
	                                              sint &patch, sint &sOut, sint &tOut);

	/// Loads the brush image; on failure shows why, over owner, and keeps the old image.
	bool loadBrush(const std::string &path, HWND owner = nullptr);

	/// Copies what the tile holds for paint mode (its tile set, displacement or nearest vertex colour) into the
	/// painter's settings; a tile set must be one of offeredTileSets.
	void pickState(sint objectIndex, sint tileIndex, const CVector &hit, sint mode,
	               const std::vector<PaintedObject> &objects, const std::vector<sint> &offeredTileSets);

	/// The brush swatch of the overlay: a grey square with the colour fading as the brush does.
	static void drawColorSwatch(float x0, float y0, float x1, float y1, IDriver &driver, CRGBA color, float opacity,
	                            float hardness);

	/// Lay the brush image on the surface.
	bool brushMode = false;
	CVector brushAxisU;
	CVector brushAxisV;
	/// Made at the first load that succeeds.
	CCountedPtr<CTextureFile> brushTexture;
	/// RGBA once loaded.
	CBitmap brushImage;
	bool firstFlag = true;
	/// Cleared by each load that succeeds.
	bool brushUnloaded = true;

private:
	void paintTile(EPM_PaintTile &tile, const CVector &hit, std::vector<PaintedObject> &objects,
	               ModifiedPatchSet &changeSet, TPaintTileVisited &visited);
	void paintVertex(sint objectIndex, sint patch, sint s, sint t, const CVector &hit,
	                 std::vector<PaintedObject> &objects, ModifiedPatchSet &changeSet);

	CTerrain *_Landscape = nullptr;
	PaintUndoStack *_Undo = nullptr;
	std::vector<TPaintTileTable> *_Tables = nullptr;
};

/// The vertices the brush painted next to frozen tiles, emptied at each brush application.
extern std::vector<FrozenVertex> FrozenVertices;

} // namespace KV3D
