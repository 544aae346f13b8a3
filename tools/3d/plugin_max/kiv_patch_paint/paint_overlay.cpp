// The painter's overlay: the tile-set and displacement chooser, and the column of mode and brush icons.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_overlay.h"

#include "kiv/3d/driver/draw_2d.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/rgba.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_mouse.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_run.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#include <algorithm>

namespace KV3D
{

namespace
{

const CRGBA Grey(128, 128, 128, 255);
/// The column on the right of the window.
constexpr float RightColumn = 0.875f;
/// Rows 5 to 0 from the top, as the icons are placed.
constexpr float Row5 = 0.8333333f;
constexpr float Row4 = 0.6666667f;
constexpr float Row3 = 0.5f;
constexpr float Row2 = 0.3333333f;
constexpr float Row1 = 0.1666667f;

/// Draws in window units over the whole window.
class COverlayPainter
{
public:
	// Keeps only a reference to the driver, so the painter must not outlive it; drawInterface
	// builds one on its stack for each call.
	explicit COverlayPainter(IDriver &driver) : _Driver(driver) {}

	// A null texture draws nothing, which lets callers pass getPtr() results straight through.
	// Without explicit sizes the picture fills one grid cell.
	void picture(float x, float y, ITexture *texture, bool blend, float width = OverlayCellWidth,
	             float height = OverlayCellHeight) const
	{
		if (texture)
			drawBitmap(x, y, width, height, *texture, _Driver, _Viewport, blend);
	}
	void cellPicture(sint cell, ITexture *texture) const { picture(cellX(cell), cellY(cell), texture, false); }
	void greyCell(sint cell) const
	{
		grey(cellX(cell), cellY(cell), cellX(cell) + OverlayCellWidth, cellY(cell) + OverlayCellHeight);
	}
	void grey(float x0, float y0, float x1, float y1) const { drawQuad(x0, y0, x1, y1, _Driver, Grey, _Viewport); }
	IDriver &driver() const { return _Driver; }

	// The inverse of overlayCellAt, giving the lower left corner of a cell. Cell 10 has column 10
	// % 8 = 2 and row 10 / 8 = 1, so it lies at (0.25, 0.1667). The row division must stay in
	// integers, or cells of one row would climb like a staircase.
	static float cellX(sint cell) { return float(cell % OverlayColumns) * OverlayCellWidth; }
	static float cellY(sint cell) { return float(cell / OverlayColumns) / float(OverlayRows); }

private:
	IDriver &_Driver;
	CViewportRect _Viewport;
};

// Null when the resources are not loaded or the index is out of range, -1 included. The choosers
// run without a check of PainterResources of their own and rely on this one.
const TileSetPreview *previewOf(sint tileSet)
{
	if (!PainterResources || tileSet < 0 || tileSet >= sint(PainterResources->previews.size()))
		return nullptr;
	return &PainterResources->previews[size_t(tileSet)];
}

ITexture *displacementTexture(sint tileSet, sint map)
{
	const TileSetPreview *preview = previewOf(tileSet);
	return preview && map >= 0 && map < 16 ? preview->displacements[map].getPtr() : nullptr;
}

// The cell follows the position in PaintTileSets, not the tile set number: the entry at position 2
// goes to cell 3. An entry without a preview leaves its cell blank and does not shift those after
// it.
void drawTileSetChooser(const COverlayPainter &painter)
{
	for (size_t i = 0; i < PaintTileSets.size(); ++i)
	{
		const sint tileSet = PaintTileSets[i];
		if (tileSet >= 0 && tileSet < PaintBank.getTileSetCount())
		{
			// Only checks that the first 128 tile of a filled set is valid; the drawing below does
			// not depend on it.
			const CTileSet &set = PaintBank._TileSetVector[size_t(tileSet)];
			if (!set._Tile128.empty())
				kvassertAs(set._Tile128[0] != -1, "nTile!=-1");
		}
		// Cell 0 stands for no tile set.
		if (const TileSetPreview *preview = previewOf(tileSet))
			painter.cellPicture(sint(i) + 1, preview->thumbnail.getPtr());
	}
}

void drawDisplacementChooser(const COverlayPainter &painter)
{
	if (displaceTileSet == -1)
		return;
	// Cell k is map k, with no cell set aside for "none" as in the tile set chooser. Maps without
	// a texture are greyed, so all 16 cells remain visible.
	for (sint k = 0; k < 16; ++k)
	{
		if (ITexture *texture = displacementTexture(displaceTileSet, k))
			painter.cellPicture(k, texture);
		else
			painter.greyCell(k);
	}
}

void drawTileSetIcons(const COverlayPainter &painter)
{
	// The range test must come before the vector access, since currentTileSet can be -1 for no
	// tile set.
	const bool oriented = currentTileSet >= 0 && currentTileSet < PaintBank.getTileSetCount() &&
	                      PaintBank._TileSetVector[size_t(currentTileSet)]._NoRotation;
	if (oriented)
		painter.picture(RightColumn, 0.f, PainterResources->orientedTileSetIcon.getPtr(), true);
	const TileSetPreview *preview = previewOf(currentTileSet);
	if (!preview)
		return;
	// Group 0 means no particular group and shows the thumbnail of the whole set. Groups count
	// from 1 while the preview arrays count from 0, so group 3 reads index 2. A group with no
	// tiles of the current size draws nothing.
	if (tileGroup != 0)
	{
		const sint group = tileGroup - 1;
		const bool hasTiles = tile256 ? !preview->tiles256[group].empty() : !preview->tiles128[group].empty();
		if (hasTiles)
			painter.picture(0.f, Row5, preview->groupThumbnails[group].getPtr(), true);
	}
	else
		painter.picture(0.f, Row5, preview->thumbnail.getPtr(), true);
}

void drawColorIcons(const COverlayPainter &painter)
{
	// Drawn first, so that the swatch of color1 lies over it where the two overlap.
	VertexColorPainter::drawColorSwatch(0.025f, Row5, 0.125f, 0.9666666f, painter.driver(), colorRefToRGBA(color2),
	                                    opacity2, hardness2);
	VertexColorPainter::drawColorSwatch(0.f, 0.8666667f, 0.1f, 1.f, painter.driver(), colorRefToRGBA(color1), opacity1,
	                                    hardness1);
	// Size 0 gives 0.1 of a cell, size 5 gives 0.55, and from size 10 on the icon stays at a full
	// cell.
	const float scale = std::clamp(float(colorBrushSize) * 0.09f + 0.1f, 0.f, 1.f);
	const float width = OverlayCellWidth * scale, height = 0.1666666f * scale;
	// Centred on (0.0625, 0.75), the middle of the Row4 cell, so the icon grows evenly to all
	// sides as the brush does.
	painter.picture(0.0625f - width * 0.5f, 0.75f - height * 0.5f, PainterResources->brushSizeIcons[2].getPtr(), true,
	                width, height);
}

// Needs PainterResources to be set, which drawInterface checks before the call. Modes share rows,
// so a new icon must not land on a row that is already used in the same mode.
void drawIcons(const COverlayPainter &painter, sint mode, VertexColorPainter &colorBrush)
{
	if (automaticLighting)
		painter.picture(RightColumn, Row5, PainterResources->automaticLightingIcon.getPtr(), true);
	if (lockBorders)
		painter.picture(RightColumn, Row4, PainterResources->lockBordersIcon.getPtr(), true);
	if (mode == PaintModeTile && currentTileSet != -1)
		drawTileSetIcons(painter);
	if (mode == PaintModeDisplace && displaceTileSet != -1)
	{
		if (ITexture *texture = displacementTexture(displaceTileSet, currentDisplace))
			painter.picture(0.f, Row5, texture, true);
		else
			painter.grey(0.f, Row5, OverlayCellWidth, 1.f);
	}
	if (mode == PaintModeColor)
		drawColorIcons(painter);
	// The range test guards the index into the three brush icons. Colour mode is left out because
	// it puts its own brush picture on Row3.
	if ((mode == PaintModeTile || mode == PaintModeDisplace) && brushSize >= 0 && brushSize < 3)
		painter.picture(0.f, Row3, PainterResources->brushSizeIcons[brushSize].getPtr(), true);
	if (mode == PaintModeTile)
		painter.picture(0.f, Row4, PainterResources->tileSizeIcons[tile256 ? 1 : 0].getPtr(), true);
	// The icons hold groups 1 to 12, then group 0.
	if (mode == PaintModeTile && currentTileSet != -1 && tileGroup >= 0 && tileGroup <= PaintTileGroupCount)
		painter.picture(0.f, Row2, PainterResources->tileGroupIcons[tileGroup == 0 ? 12 : tileGroup - 1].getPtr(),
		                true);
	if (mode == PaintModeColor && colorBrush.brushMode)
		painter.picture(0.f, Row3, colorBrush.brushTexture.getPtr(), false);
	if (paintShowTileState && paintTileState >= 0 && paintTileState < 3)
		painter.picture(0.f, Row1, PainterResources->tileStateIcons[paintTileState].getPtr(), true);
}

} // namespace

// Both products are truncated to whole columns and rows, counted from the bottom left. The point
// (0.3, 0.2) gives column 2 (from 2.4) and row 1 (from 1.2), hence cell 2 + 8 * 1 = 10.
sint overlayCellAt(float x, float y)
{
	return sint(OverlayColumns * x) + OverlayColumns * sint(OverlayRows * y);
}

void drawInterface(sint subMode, sint mode, PaintPatchMod *, IDriver &driver, CLandscapeModel &,
                   VertexColorPainter &colorBrush)
{
	const COverlayPainter painter(driver);
	if (subMode == PaintSubModeSelect)
	{
		if (mode == PaintModeTile)
			drawTileSetChooser(painter);
		else if (mode == PaintModeDisplace)
			drawDisplacementChooser(painter);
		// Returns in every mode, so the icon column is never drawn over a chooser.
		return;
	}
	if (PainterResources)
		drawIcons(painter, mode, colorBrush);
}

} // namespace KV3D
