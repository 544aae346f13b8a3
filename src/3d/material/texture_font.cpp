/*
 * Caches rendered glyphs in the cells of one alpha picture, split into bands by cell size.
 * findGlyph looks a key up in _CellMap or, on a miss, renders the glyph for its measures, takes
 * over the least recently used cell of the smallest fitting band and reports the region as dirty.
 * The pixels are drawn later, when fillBitmap renders the glyph again for the dirty cells. The
 * map, the cells' own key fields and the lists ordered by use must stay in step.
 */
#include "kiv/3d/material/texture_font.h"

#include "kiv/3d/material/font_generator.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

namespace
{

// One horizontal band of square cells. Rows counts rows of cells while FirstRow is a pixel row:
// the band of 16 starts at 64 and ends at 64 + 24 * 16 = 448, where the band of 24 begins.
struct CCategory
{
	uint32 CellSize;
	uint32 Rows;
	uint32 FirstRow;

	// Rounds down: 1024 / 24 gives 42 cells, and the last 16 pixels of such a row stay unused.
	[[nodiscard]] uint32 cellsPerRow() const { return CTextureFont::TextureSize / CellSize; }
	[[nodiscard]] uint32 bandEnd() const { return FirstRow + Rows * CellSize; }
};

// Stacked from the top of the picture: 1024 cells of 8, 1536 of 16, 672 of 24, 128 of 32 and 16 of 64 pixels.
constexpr CCategory Categories[TEXTUREFONT_NBCATEGORY] = {
    {8, 8, 0}, {16, 24, 64}, {24, 16, 448}, {32, 4, 832}, {64, 1, 960},
};

// A glyph needs its bitmap plus one clear column and row: the largest cell takes glyphs up to 63 pixels.
constexpr uint32 LargestCell = 64;

} // namespace

CTextureFont::CTextureFont()
{
	setFilters(Linear, LinearMipMapOff);
	setWrapS(WrapRepeat);
	setWrapT(WrapRepeat);
	setTransferFormat(11);
	setReleasable(false);
	resizeBuffer(TextureSize, TextureSize, Alpha);

	for (uint c = 0; c < TEXTUREFONT_NBCATEGORY; ++c)
	{
		const CCategory &category = Categories[c];
		std::vector<CGlyphCell> &cells = _Cells[c];
		// Sized once, before any address is taken: the lists and the map hold raw pointers into
		// this vector, which a later resize could leave dangling.
		cells.resize(size_t(category.Rows) * category.cellsPerRow());
		for (uint32 j = 0; j < cells.size(); ++j)
		{
			CGlyphCell &cell = cells[j];
			cell.Category = c;
			// Cell 130 in the band of 16, with 64 cells to a row, is column 2 of row 2: U is 32 /
			// 1024 and V is (64 + 32) / 1024.
			cell.U = float(category.CellSize * (j % category.cellsPerRow())) / float(TextureSize);
			cell.V = float(category.FirstRow + category.CellSize * (j / category.cellsPerRow())) / float(TextureSize);
			cell.PrevCell = j > 0 ? &cells[j - 1] : nullptr;
			cell.NextCell = j + 1 < cells.size() ? &cells[j + 1] : nullptr;
		}
		_MostRecent[c] = &cells.front();
		_LeastRecent[c] = &cells.back();
	}
	markDirty();
}

void CTextureFont::moveToFront(CGlyphCell *cell)
{
	const uint c = cell->Category;
	// Without this return the front cell would be linked to itself. Past it the cell has a
	// predecessor, so _LeastRecent never becomes null.
	if (_MostRecent[c] == cell)
		return;
	// Unlink.
	if (cell->PrevCell)
		cell->PrevCell->NextCell = cell->NextCell;
	if (cell->NextCell)
		cell->NextCell->PrevCell = cell->PrevCell;
	if (_LeastRecent[c] == cell)
		_LeastRecent[c] = cell->PrevCell;
	// Link at the front.
	cell->PrevCell = nullptr;
	cell->NextCell = _MostRecent[c];
	_MostRecent[c]->PrevCell = cell;
	_MostRecent[c] = cell;
}

// Returns null without a generator or for a glyph too large for the largest cell. A returned cell
// may be given to another glyph by a later call.
CTextureFont::CGlyphCell *CTextureFont::findGlyph(const CGlyphKey &key)
{
	if (auto it = _CellMap.find(key); it != _CellMap.end())
	{
		moveToFront(it->second);
		return it->second;
	}
	if (!key.Generator)
		return nullptr;

	uint32 width = 0, height = 0, pitch = 0, glyphIndex = 0;
	sint32 left = 0, top = 0, advance = 0;
	key.Generator->renderGlyph(key.Code, key.Size, width, height, pitch, left, top, advance, glyphIndex);
	const uint32 w = width + 1, h = height + 1;
	if (w > LargestCell || h > LargestCell)
		return nullptr;
	uint cat = 0;
	// The bands are in rising order of cell size, so the first fit is the tightest. An 8 by 8
	// glyph needs 9 by 9 and goes to the band of 16.
	while (cat < TEXTUREFONT_NBCATEGORY && (Categories[cat].CellSize < w || Categories[cat].CellSize < h))
		++cat;
	kvassertAs(cat != TEXTUREFONT_NBCATEGORY, "cat != TEXTUREFONT_NBCATEGORY");
	if (cat == TEXTUREFONT_NBCATEGORY)
		return nullptr;
	const uint c = cat;

	CGlyphCell *cell = _LeastRecent[c];
	// The old key must leave the map before the fields are overwritten, or it would still lead to
	// this cell and its new glyph. A cell without a generator has never been used.
	if (cell->Generator)
		_CellMap.erase(CGlyphKey{cell->Code, cell->Generator, cell->FontSize});
	moveToFront(cell);
	cell->Code = key.Code;
	cell->Generator = key.Generator;
	cell->FontSize = key.Size;
	cell->CellWidth = w;
	cell->CellHeight = h;
	cell->GlyphIndex = glyphIndex;
	cell->BearingTop = top;
	cell->BearingLeft = left;
	cell->Advance = advance;
	_CellMap[key] = cell;

	// The place in the picture follows from the cell's position in the vector, which never
	// changes, not from its place in the list.
	const uint32 index = uint32(cell - _Cells[c].data());
	const CCategory &category = Categories[c];
	const sint32 x = sint32(category.CellSize * (index % category.cellsPerRow()));
	const sint32 y = sint32(category.FirstRow + category.CellSize * (index / category.cellsPerRow()));
	touchRegion(CIntRect(x, y, sint32(w), sint32(h)));
	return cell;
}

void CTextureFont::redrawCell(CGlyphCell &cell, uint32 x, uint32 y)
{
	if (!cell.Generator)
		return;
	uint32 width = 0, height = 0, pitch = 0;
	const uint8 *bitmap = cell.Generator->renderGlyph(cell.Code, cell.FontSize, width, height, pitch, cell.BearingLeft,
	                                                  cell.BearingTop, cell.Advance, cell.GlyphIndex);
	const uint32 cellSize = Categories[cell.Category].CellSize;
	// A glyph never leaves its cell, even should the face answer differently this time.
	width = std::min(width, cellSize - 1);
	height = std::min(height, cellSize - 1);
	uint8 *picture = getPixels().data();
	// Copied row by row, because the glyph's rows are pitch bytes apart and the picture's are
	// TextureSize apart.
	if (bitmap)
		for (uint32 row = 0; row < height; ++row)
			std::memcpy(picture + size_t(y + row) * TextureSize + x, bitmap + size_t(row) * pitch, width);
	cell.CellWidth = width + 1;
	cell.CellHeight = height + 1;
	// Clears the column to the right and then the row below, where an earlier glyph may have left
	// pixels that linear filtering would pick up.
	for (uint32 row = 0; row < cell.CellHeight; ++row)
		picture[size_t(y + row) * TextureSize + x + width] = 0;
	std::memset(picture + size_t(y + height) * TextureSize + x, 0, cell.CellWidth);
}

void CTextureFont::fillBitmap()
{
	if (getPixels().size() != size_t(TextureSize) * TextureSize)
		resizeBuffer(TextureSize, TextureSize, Alpha);
	const auto redrawIndex = [&](uint c, uint32 index)
	{
		const CCategory &category = Categories[c];
		if (index >= _Cells[c].size())
			return;
		redrawCell(_Cells[c][index], category.CellSize * (index % category.cellsPerRow()),
		           category.FirstRow + category.CellSize * (index / category.cellsPerRow()));
	};
	// No rectangles means the whole picture is pending, since markDirty clears them; redrawCell
	// skips the cells never used.
	if (getDirtyRects().empty())
	{
		for (uint c = 0; c < TEXTUREFONT_NBCATEGORY; ++c)
			for (uint32 index = 0; index < _Cells[c].size(); ++index)
				redrawIndex(c, index);
		return;
	}
	for (const CIntRect &rect : getDirtyRects())
	{
		const uint32 bottom = uint32(rect.Y + rect.Height);
		uint cat = 0;
		// Finds the cell again from its rectangle. At X 32, Y 80 with height 15 the bottom is 95,
		// so the band is that of 16; row 1 and column 2 give cell 66.
		while (cat < TEXTUREFONT_NBCATEGORY && bottom > Categories[cat].bandEnd())
			++cat;
		kvassertAs(cat < TEXTUREFONT_NBCATEGORY, "cat < TEXTUREFONT_NBCATEGORY");
		if (cat >= TEXTUREFONT_NBCATEGORY)
			continue;
		const CCategory &category = Categories[cat];
		const uint32 row = (uint32(rect.Y) - category.FirstRow) / category.CellSize;
		const uint32 column = uint32(rect.X) / category.CellSize;
		redrawIndex(cat, row * category.cellsPerRow() + column);
	}
}

void CTextureFont::serialize(IStream &f)
{
	(void)f;
	kvstop;
}

} // namespace KV3D
