/// The 24 icons of the painter's overlay and the 4 cursors of its window. They are drawn here, in code, into 32-bit
/// Targa images (with the Targa footer) that become memory textures at the start of each run: brush sizes, tile sizes,
/// tile groups, automatic lighting, locked borders, oriented tile set and tile states, each with a transparent
/// background.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "platform/windows/resources.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class PaintResources;

enum TPaintIcon : uint
{
	IconBrushSize0,
	IconBrushSize1,
	IconBrushSize2,
	IconTile128,
	IconTile256,
	/// Groups 1..12 follow in order.
	IconGroup1,
	IconGroup12 = IconGroup1 + 11,
	/// Any tile of the set.
	IconGroup0,
	IconAutomaticLighting,
	IconLockBorders,
	IconOrientedTileSet,
	IconTileState0,
	IconTileState1,
	IconTileState2,
	PaintIconCount
};

/// An icon's picture, row 0 at the top.
struct CPaintIconImage
{
	uint32 Width = 0;
	uint32 Height = 0;
	std::vector<CRGBA> Pixels;

	[[nodiscard]] const CRGBA &at(uint32 x, uint32 y) const { return Pixels[y * Width + x]; }
};

/// The picture of an icon, at its size (64, 32 or 16 pixels square).
CPaintIconImage drawPaintIcon(TPaintIcon icon);
/// An uncompressed 32-bit Targa file of the picture, stored top row first, with the Targa 2 footer.
std::vector<uint8> encodeTarga(const CPaintIconImage &image);
/// The 32 x 32 picture of cursor id (pick, fill, Vimble or get state), with its hot spot; empty for another id.
KVWIN::CCursorImage drawPaintCursor(int id);
/// Gives the resources their 24 icon textures.
void makePaintIcons(PaintResources &resources);

} // namespace KV3D
