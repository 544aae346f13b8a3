/// One 1024 x 1024 alpha texture that caches rendered glyphs of any font and size.
///
/// Glyphs live in square cells of five sizes (8, 16, 24, 32 and 64 pixels), stacked in bands from the top of the
/// picture. Each size keeps its cells in a recency list: a lookup moves its cell to the front, and a new glyph takes
/// the cell at the back, evicting what it held. A new glyph only marks its cell's rectangle for upload; the picture
/// is built once and never released.
#pragma once

#include "kiv/3d/material/texture.h"

#include <map>
#include <vector>

namespace KV3D
{

class CFontGenerator;

inline constexpr uint TEXTUREFONT_NBCATEGORY = 5;

class CTextureFont : public ITexture
{
public:
	struct CGlyphCell
	{
		/// 0xFFFF when the cell is empty.
		uint16 Code = 0xFFFF;
		CFontGenerator *Generator = nullptr;
		uint32 FontSize = 0;
		/// The recency list of the category, front = most recent.
		CGlyphCell *NextCell = nullptr;
		CGlyphCell *PrevCell = nullptr;
		uint32 Category = 0;
		/// The cell's top-left corner over the picture size.
		float U = 0.f;
		float V = 0.f;
		/// The glyph's bitmap size plus 1.
		uint32 CellWidth = 0;
		uint32 CellHeight = 0;
		uint32 GlyphIndex = 0;
		sint32 BearingTop = 0;
		sint32 BearingLeft = 0;
		/// In pixels.
		sint32 Advance = 0;
	};

	/// A glyph: the character, the generator that renders it and its size. Keys compare on all three whole.
	struct CGlyphKey
	{
		uint16 Code = 0;
		CFontGenerator *Generator = nullptr;
		uint32 Size = 0;

		auto operator<=>(const CGlyphKey &other) const = default;
	};

	static constexpr uint32 TextureSize = 1024;

	CTextureFont();
	CTextureFont(const CTextureFont &) = delete;
	CTextureFont &operator=(const CTextureFont &) = delete;

	/// The cell holding the glyph, rendered into a cell on first use; null for a glyph wider or higher than 63
	/// pixels.
	CGlyphCell *findGlyph(const CGlyphKey &key);

	[[nodiscard]] bool supportSharing() const override { return false; }
	[[nodiscard]] std::string makeShareName() const override { return {}; }
	/// Redraws every cell when the whole picture is pending, else the cells of the touched rectangles.
	void fillBitmap() override;
	/// The glyph cache keeps its picture.
	void releasePicture() override {}

	std::string getClassName() override { return "CTextureFont"; }
	/// A font texture is built at run time and never streamed.
	void serialize(IStream &f) override;

	/// The cells of a category in cell order, for inspection.
	[[nodiscard]] const std::vector<CGlyphCell> &getCells(uint category) const { return _Cells[category]; }
	[[nodiscard]] const CGlyphCell *getMostRecent(uint category) const { return _MostRecent[category]; }
	[[nodiscard]] const CGlyphCell *getLeastRecent(uint category) const { return _LeastRecent[category]; }

private:
	void redrawCell(CGlyphCell &cell, uint32 x, uint32 y);
	void moveToFront(CGlyphCell *cell);

	std::map<CGlyphKey, CGlyphCell *> _CellMap;
	std::vector<CGlyphCell> _Cells[TEXTUREFONT_NBCATEGORY];
	CGlyphCell *_MostRecent[TEXTUREFONT_NBCATEGORY] = {};
	CGlyphCell *_LeastRecent[TEXTUREFONT_NBCATEGORY] = {};
};

} // namespace KV3D
