// The overlay's icons, drawn as shapes and text of a small pixel font, with soft edges.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_icons.h"

#include "kiv/3d/material/texture_mem.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace KV3D
{

namespace
{

/// Each pixel is sampled on a grid this fine, so that edges get partial coverage.
constexpr int SuperSample = 4;

/// Glyphs of 5 x 7 cells, one string per row, '#' for a lit cell.
struct CGlyph
{
	char Letter;
	// Each string must have five characters, since text() reads columns 0 to 4 without checking
	// the length.
	const char *Rows[7];
};

// Holds the characters that the icon labels use: the digits, and A and L for "ALL". A label with
// another character needs a glyph added here.
const CGlyph Glyphs[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
};

// Returns null for a character without a glyph; text() then leaves its place blank.
const CGlyph *glyphOf(char letter)
{
	for (const CGlyph &glyph : Glyphs)
		if (glyph.Letter == letter)
			return &glyph;
	return nullptr;
}

/// A canvas of straight (not premultiplied) colours, drawn on with coverage functions.
class CCanvas
{
public:
	// Starts fully transparent, so whatever no shape covers stays see-through in the icon.
	explicit CCanvas(uint32 size) : _Size(size), _Pixels(size * size, CRGBA(0, 0, 0, 0)) {}

	/// Blends colour over the pixels of the box (x0, y0) - (x1, y1) by the share of their samples for which
	/// inside(x, y) holds (pixel units); nothing outside the box is covered.
	template <class F>
	void fill(CRGBA colour, F inside, float x0, float y0, float x1, float y1)
	{
		// The box is rounded outward and cut to the canvas: x from -2.5 to 5.2 visits pixels 0 to
		// 5. Clamping comes before the cast because converting a negative float to an unsigned
		// integer is undefined.
		const uint32 left = uint32(std::clamp(std::floor(x0), 0.f, float(_Size)));
		const uint32 top = uint32(std::clamp(std::floor(y0), 0.f, float(_Size)));
		const uint32 right = uint32(std::clamp(std::ceil(x1), 0.f, float(_Size)));
		const uint32 bottom = uint32(std::clamp(std::ceil(y1), 0.f, float(_Size)));
		for (uint32 y = top; y < bottom; y++)
			for (uint32 x = left; x < right; x++)
			{
				// Samples lie at 0.125, 0.375, 0.625 and 0.875 along each axis, 16 in all; a pixel
				// with 8 hits gets half coverage.
				int hits = 0;
				for (int sy = 0; sy < SuperSample; sy++)
					for (int sx = 0; sx < SuperSample; sx++)
						hits += inside(float(x) + (float(sx) + 0.5f) / SuperSample,
						               float(y) + (float(sy) + 0.5f) / SuperSample)
						            ? 1
						            : 0;
				if (hits)
					over(_Pixels[y * _Size + x], colour, float(hits) / float(SuperSample * SuperSample));
			}
	}

	void disc(float cx, float cy, float r, CRGBA colour)
	{
		fill(
		    colour, [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, cx - r,
		    cy - r, cx + r, cy + r);
	}
	// Pixels inside r0 are left alone, so what was drawn there earlier shows through the hole.
	void ring(float cx, float cy, float r0, float r1, CRGBA colour)
	{
		const auto inside = [=](float x, float y)
		{
			const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
			return d >= r0 * r0 && d <= r1 * r1;
		};
		fill(colour, inside, cx - r1, cy - r1, cx + r1, cy + r1);
	}
	// Fractional edges soften: a left edge at 2.5 takes in two of the four sample columns of pixel
	// 2, hence half its coverage.
	void rect(float x0, float y0, float x1, float y1, CRGBA colour)
	{
		fill(
		    colour, [=](float x, float y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }, x0, y0, x1, y1);
	}
	void roundRect(float x0, float y0, float x1, float y1, float r, CRGBA colour)
	{
		const auto inside = [=](float x, float y)
		{
			// dx and dy measure how far the point lies beyond the rectangle shrunk by r, and are 0
			// within it, so the circle test bites at the corners alone. For a box from 4 with r 6,
			// the point (5, 5) gives 5 and 5; 50 exceeds 36, so it is outside.
			const float dx = std::max({x0 + r - x, 0.f, x - (x1 - r)});
			const float dy = std::max({y0 + r - y, 0.f, y - (y1 - r)});
			return x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= r * r;
		};
		fill(colour, inside, x0, y0, x1, y1);
	}
	/// A thick segment with round ends.
	void line(float ax, float ay, float bx, float by, float width, CRGBA colour)
	{
		const auto inside = [=](float x, float y)
		{
			const float vx = bx - ax, vy = by - ay;
			// t is the point's projection on the segment, 0 at a and 1 at b; clamping it measures
			// from the nearest end beyond them, which rounds the ends. The two ends must differ,
			// as their squared distance is the divisor.
			const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.f, 1.f);
			const float dx = x - (ax + t * vx), dy = y - (ay + t * vy);
			return dx * dx + dy * dy <= width * width / 4.f;
		};
		// The box grows by the full width, more than the half width the shape reaches, so the
		// round ends are not cut off.
		fill(colour, inside, std::min(ax, bx) - width, std::min(ay, by) - width, std::max(ax, bx) + width,
		     std::max(ay, by) + width);
	}
	void triangle(float ax, float ay, float bx, float by, float cx, float cy, CRGBA colour)
	{
		const auto inside = [=](float x, float y)
		{
			// Each value tells on which side of an edge the point lies. Accepting all signs alike,
			// positive or negative, lets callers give the corners in either winding.
			const float d0 = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
			const float d1 = (cx - bx) * (y - by) - (cy - by) * (x - bx);
			const float d2 = (ax - cx) * (y - cy) - (ay - cy) * (x - cx);
			return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
		};
		fill(colour, inside, std::min({ax, bx, cx}), std::min({ay, by, cy}), std::max({ax, bx, cx}),
		     std::max({ay, by, cy}));
	}

	/// Text centred on (cx, cy), each font cell scale pixels, with a dark outline one cell wide around it.
	void text(std::string_view letters, float cx, float cy, float scale, CRGBA colour, CRGBA outline)
	{
		// A letter advances 6 cells, 5 plus a gap, and the last gap is dropped: "256" is 17 cells,
		// or 51 pixels at scale 3.
		const float width = (float(letters.size()) * 6.f - 1.f) * scale;
		const float left = cx - width / 2.f, top = cy - 3.5f * scale;
		// Tests a point against every lit cell, each widened by grow on all four sides. Widened
		// neighbours overlap, so they merge into one border around the letter.
		const auto lit = [&](float x, float y, float grow)
		{
			for (size_t i = 0; i < letters.size(); i++)
			{
				const CGlyph *glyph = glyphOf(letters[i]);
				if (!glyph)
					continue;
				const float gx = left + float(i) * 6.f * scale;
				for (int row = 0; row < 7; row++)
					for (int col = 0; col < 5; col++)
						if (glyph->Rows[row][col] == '#' && x >= gx + float(col) * scale - grow &&
						    x < gx + float(col + 1) * scale + grow && y >= top + float(row) * scale - grow &&
						    y < top + float(row + 1) * scale + grow)
							return true;
			}
			return false;
		};
		// One cell of margin leaves room for the outline's growth of 0.75 cell, which the box of
		// fill would otherwise cut.
		const float margin = scale;
		const float right = left + width, bottom = top + 7.f * scale;
		fill(
		    outline, [&](float x, float y) { return lit(x, y, scale * 0.75f); }, left - margin, top - margin,
		    right + margin, bottom + margin);
		// Drawn second because the outline pass also covers the letters themselves.
		fill(
		    colour, [&](float x, float y) { return lit(x, y, 0.f); }, left, top, right, bottom);
	}

	// Copies the pixels, so the picture outlives the canvas.
	CPaintIconImage image() const { return {_Size, _Size, _Pixels}; }
	[[nodiscard]] float size() const { return float(_Size); }

private:
	// Source-over blending for straight alpha. Opaque white at half coverage over an empty pixel
	// gives a = 0.5 and outA = 0.5; dividing by outA brings the colour back to 255 with alpha 128,
	// so soft edges do not darken towards the black of the empty canvas.
	static void over(CRGBA &dst, CRGBA src, float coverage)
	{
		const float a = coverage * float(src.A) / 255.f;
		const float da = float(dst.A) / 255.f;
		const float outA = a + da * (1.f - a);
		// Both colours are fully transparent here, and the division by outA below would be by
		// zero.
		if (outA <= 0.f)
			return;
		const auto mix = [&](uint8 s, uint8 d)
		{ return uint8(std::clamp((float(s) * a + float(d) * da * (1.f - a)) / outA + 0.5f, 0.f, 255.f)); };
		dst = CRGBA(mix(src.R, dst.R), mix(src.G, dst.G), mix(src.B, dst.B),
		            uint8(std::clamp(outA * 255.f + 0.5f, 0.f, 255.f)));
	}

	uint32 _Size;
	// Rows run from the top, with pixel (x, y) at y * _Size + x.
	std::vector<CRGBA> _Pixels;
};

const CRGBA White(255, 255, 255, 255);
const CRGBA Black(0, 0, 0, 255);
const CRGBA Outline(20, 20, 20, 230);

/// A disc whose size shows the brush's reach.
CPaintIconImage brushSizeIcon(uint size)
{
	CCanvas c(64);
	// Indexed by size, which must be 0 to 2. The largest disc with its rim reaches 29 pixels from
	// the centre, within the 32 available.
	const float radius[3] = {7.f, 16.f, 27.f};
	// The dark shape goes first and 2 pixels larger, so that a rim of it remains around the light
	// one; the other icons build their outlines in the same order.
	c.disc(32.f, 32.f, radius[size] + 2.f, Outline);
	c.disc(32.f, 32.f, radius[size], CRGBA(250, 250, 250, 255));
	c.disc(32.f, 32.f, 2.5f, CRGBA(40, 40, 40, 255));
	return c.image();
}

/// A tile divided into the pixel squares of its size, with the size written over it.
CPaintIconImage tileSizeIcon(bool big)
{
	CCanvas c(64);
	c.roundRect(4.f, 4.f, 60.f, 60.f, 6.f, Outline);
	const CRGBA light(110, 160, 80, 255), dark(80, 125, 55, 255);
	const int cells = big ? 2 : 4;
	// The squares share the 52 pixels from 6 to 58: four of 13 or two of 26. Each is drawn one
	// pixel short, which leaves dark lines between them.
	const float step = 52.f / float(cells);
	for (int y = 0; y < cells; y++)
		for (int x = 0; x < cells; x++)
			c.rect(6.f + float(x) * step, 6.f + float(y) * step, 6.f + float(x + 1) * step - 1.f,
			       6.f + float(y + 1) * step - 1.f, (x + y) & 1 ? dark : light);
	c.text(big ? "256" : "128", 32.f, 32.f, 3.f, White, Outline);
	return c.image();
}

/// The group's number on a badge; group 0, any tile, reads "ALL".
CPaintIconImage groupIcon(uint group)
{
	CCanvas c(64);
	c.roundRect(3.f, 3.f, 61.f, 61.f, 10.f, Outline);
	c.roundRect(6.f, 6.f, 58.f, 58.f, 8.f, group ? CRGBA(45, 95, 190, 255) : CRGBA(120, 120, 120, 255));
	const std::string label = group ? std::to_string(group) : "ALL";
	// Two digits at scale 4 take 44 pixels, but three letters would take 68, more than the canvas
	// has, so "ALL" drops to scale 3 and 51 pixels.
	c.text(label, 32.f, 32.f, label.size() > 2 ? 3.f : 4.f, White, Outline);
	return c.image();
}

CPaintIconImage automaticLightingIcon()
{
	CCanvas c(16);
	// Eight rays, 45 degrees apart, start at 4.5 pixels from the centre, just clear of the disc of
	// radius 4.
	for (int i = 0; i < 8; i++)
	{
		const float a = float(i) * 3.14159265f / 4.f;
		c.line(8.f + 4.5f * std::cos(a), 8.f + 4.5f * std::sin(a), 8.f + 7.f * std::cos(a), 8.f + 7.f * std::sin(a),
		       1.6f, CRGBA(255, 200, 30, 255));
	}
	c.disc(8.f, 8.f, 4.f, CRGBA(150, 90, 0, 255));
	c.disc(8.f, 8.f, 3.f, CRGBA(255, 225, 60, 255));
	return c.image();
}

CPaintIconImage lockBordersIcon()
{
	CCanvas c(16);
	// The body drawn next covers the lower part of the ring, leaving the upper arc as the shackle.
	c.ring(8.f, 6.5f, 2.3f, 4.3f, CRGBA(150, 150, 160, 255));
	c.rect(2.5f, 7.f, 13.5f, 15.f, CRGBA(110, 70, 10, 255));
	c.rect(3.5f, 8.f, 12.5f, 14.f, CRGBA(235, 180, 40, 255));
	c.rect(7.f, 9.5f, 9.f, 12.5f, CRGBA(60, 40, 5, 255));
	return c.image();
}

/// An arrow that points up: the set's tiles keep their orientation.
CPaintIconImage orientedTileSetIcon()
{
	CCanvas c(32);
	c.triangle(16.f, 1.f, 3.f, 15.f, 29.f, 15.f, Outline);
	c.rect(10.f, 13.f, 22.f, 31.f, Outline);
	c.triangle(16.f, 3.5f, 6.f, 14.f, 26.f, 14.f, CRGBA(60, 200, 80, 255));
	// The shaft starts at 13, above the head's base at 14, so the two overlap without a seam.
	c.rect(12.f, 13.f, 20.f, 29.f, CRGBA(60, 200, 80, 255));
	return c.image();
}

/// The state's number on a disc: green for 0, orange for 1, red for 2.
CPaintIconImage tileStateIcon(uint state)
{
	CCanvas c(32);
	// state must be 0 to 2: it indexes the colours and also forms the single digit of the label.
	const CRGBA colours[3] = {CRGBA(40, 170, 60, 255), CRGBA(230, 140, 20, 255), CRGBA(200, 40, 40, 255)};
	c.disc(16.f, 16.f, 15.f, Outline);
	c.disc(16.f, 16.f, 13.f, colours[state]);
	c.text(std::string(1, char('0' + state)), 16.f, 16.f, 2.f, White, Outline);
	return c.image();
}

/// A cursor's picture in the cursor's colour words.
KVWIN::CCursorImage cursorOf(const CCanvas &canvas, int hotX, int hotY)
{
	const CPaintIconImage image = canvas.image();
	KVWIN::CCursorImage cursor;
	cursor.Width = int(image.Width);
	cursor.Height = int(image.Height);
	cursor.HotSpotX = hotX;
	cursor.HotSpotY = hotY;
	// Packs alpha in the top byte, then red, green and blue: opaque (200, 60, 60) becomes
	// 0xFFC83C3C. The casts come before the shifts, as a byte would otherwise be promoted to a
	// signed int and overflow at 24 bits.
	for (const CRGBA &p : image.Pixels)
		cursor.Pixels.push_back(DWORD(p.A) << 24 | DWORD(p.R) << 16 | DWORD(p.G) << 8 | DWORD(p.B));
	return cursor;
}

/// A pipette whose tip, bottom left, takes what lies under it.
KVWIN::CCursorImage pickCursor()
{
	CCanvas c(32);
	c.line(3.f, 29.f, 20.f, 12.f, 5.f, Outline);
	c.line(4.f, 28.f, 20.f, 12.f, 2.5f, CRGBA(230, 230, 240, 255));
	c.line(17.f, 15.f, 26.f, 6.f, 9.f, Outline);
	c.line(17.f, 15.f, 26.f, 6.f, 6.f, CRGBA(200, 60, 60, 255));
	return cursorOf(c, 2, 29);
}

/// A bucket pouring a drop whose tip, bottom left, is where the fill starts.
KVWIN::CCursorImage fillCursor()
{
	CCanvas c(32);
	c.roundRect(10.f, 6.f, 28.f, 24.f, 3.f, Outline);
	c.roundRect(12.f, 8.f, 26.f, 22.f, 2.f, CRGBA(90, 150, 230, 255));
	c.rect(12.f, 8.f, 26.f, 11.f, CRGBA(240, 240, 250, 255));
	c.disc(6.f, 22.f, 4.f, Outline);
	c.triangle(6.f, 15.f, 3.f, 21.f, 9.f, 21.f, Outline);
	c.disc(6.f, 22.f, 2.8f, CRGBA(90, 150, 230, 255));
	c.triangle(6.f, 17.f, 4.f, 21.f, 8.f, 21.f, CRGBA(90, 150, 230, 255));
	// The hot spot is the lowest point of the drop's outline: its centre at y 22 plus the radius
	// 4.
	return cursorOf(c, 6, 26);
}

/// Cross hairs with a V: tiles are painted without touching their neighbours.
KVWIN::CCursorImage vimbleCursor()
{
	CCanvas c(32);
	c.line(16.f, 2.f, 16.f, 30.f, 3.f, Outline);
	c.line(2.f, 16.f, 30.f, 16.f, 3.f, Outline);
	c.line(16.f, 3.f, 16.f, 29.f, 1.2f, White);
	c.line(3.f, 16.f, 29.f, 16.f, 1.2f, White);
	// The V sits in the lower right quarter, away from the crossing that serves as hot spot.
	c.line(20.f, 20.f, 24.f, 29.f, 3.5f, Outline);
	c.line(24.f, 29.f, 28.f, 20.f, 3.5f, Outline);
	c.line(20.f, 20.f, 24.f, 29.f, 1.5f, CRGBA(255, 210, 40, 255));
	c.line(24.f, 29.f, 28.f, 20.f, 1.5f, CRGBA(255, 210, 40, 255));
	return cursorOf(c, 16, 16);
}

/// An arrow with a question mark: the state of the tile under its tip is shown.
KVWIN::CCursorImage getStateCursor()
{
	CCanvas c(32);
	c.triangle(1.f, 1.f, 1.f, 21.f, 15.f, 14.f, Outline);
	c.triangle(2.5f, 4.f, 2.5f, 18.f, 12.f, 13.f, White);
	c.disc(23.f, 23.f, 8.f, Outline);
	c.disc(23.f, 23.f, 6.5f, CRGBA(45, 95, 190, 255));
	c.ring(23.f, 21.f, 1.5f, 3.2f, White);
	// Painted in the disc's own blue to erase the ring's lower left part, so that the ring becomes
	// the hook of the question mark; the stem and the dot follow.
	c.rect(20.f, 20.f, 22.f, 23.f, CRGBA(45, 95, 190, 255));
	c.rect(22.5f, 23.f, 24.f, 25.f, White);
	c.rect(22.5f, 26.f, 24.f, 27.5f, White);
	return cursorOf(c, 1, 1);
}

CCountedPtr<ITexture> iconTexture(TPaintIcon icon)
{
	const std::vector<uint8> file = encodeTarga(drawPaintIcon(icon));
	// The vector is gone when this function returns, so the texture is given a heap copy of the
	// file. Nothing here frees that block.
	auto *block = new uint8[file.size()];
	std::memcpy(block, file.data(), file.size());
	auto *texture = new CTextureMem(block, uint32(file.size()), true);
	return CCountedPtr<ITexture>(texture);
}

} // namespace

CPaintIconImage drawPaintIcon(TPaintIcon icon)
{
	// Relies on the three brush sizes being the first values of the enum.
	if (icon <= IconBrushSize2)
		return brushSizeIcon(icon - IconBrushSize0);
	if (icon == IconTile128 || icon == IconTile256)
		return tileSizeIcon(icon == IconTile256);
	// Maps the enum range to group numbers 1 to 12. Group 0 stands after group 12 in the enum and
	// so has its own case below.
	if (icon >= IconGroup1 && icon <= IconGroup12)
		return groupIcon(icon - IconGroup1 + 1);
	switch (icon)
	{
	case IconGroup0: return groupIcon(0);
	case IconAutomaticLighting: return automaticLightingIcon();
	case IconLockBorders: return lockBordersIcon();
	case IconOrientedTileSet: return orientedTileSetIcon();
	case IconTileState0:
	case IconTileState1:
	case IconTileState2: return tileStateIcon(icon - IconTileState0);
	// An unknown icon gives an empty picture, 0 by 0 without pixels.
	default: return {};
	}
}

KVWIN::CCursorImage drawPaintCursor(int id)
{
	switch (id)
	{
	case PickCursorId: return pickCursor();
	case FillCursorId: return fillCursor();
	case VimbleCursorId: return vimbleCursor();
	case GetStateCursorId: return getStateCursor();
	default: return {};
	}
}

std::vector<uint8> encodeTarga(const CPaintIconImage &image)
{
	std::vector<uint8> file(18, 0);
	file[2] = 2; // uncompressed true colour
	// Sizes are stored low byte first in 16 bits: a width of 300 would become 44, 1.
	file[12] = uint8(image.Width & 0xFF);
	file[13] = uint8(image.Width >> 8);
	file[14] = uint8(image.Height & 0xFF);
	file[15] = uint8(image.Height >> 8);
	file[16] = 32;
	// 8 bits of alpha, rows stored from the top.
	file[17] = 0x28;
	for (const CRGBA &p : image.Pixels)
		file.insert(file.end(), {p.B, p.G, p.R, p.A});
	// The footer: no extension or developer area, then the signature.
	file.insert(file.end(), 8, uint8(0));
	static constexpr char Signature[] = "TRUEVISION-XFILE.";
	// sizeof counts the closing nul, which belongs to the signature: 18 bytes that complete a
	// 26-byte footer. A 64 by 64 icon thus takes 18 + 16384 + 26 = 16428 bytes.
	file.insert(file.end(), Signature, Signature + sizeof(Signature));
	return file;
}

void makePaintIcons(PaintResources &r)
{
	for (uint i = 0; i < 3; i++)
		r.brushSizeIcons[i] = iconTexture(TPaintIcon(IconBrushSize0 + i));
	r.tileSizeIcons[0] = iconTexture(IconTile128);
	r.tileSizeIcons[1] = iconTexture(IconTile256);
	// Slots are shifted by one against the group numbers: group 5 is in slot 4, and slot 12 holds
	// the icon for any tile. Code that looks up an icon by tileGroup must map 0 to 12.
	for (uint g = 0; g < 12; g++)
		r.tileGroupIcons[g] = iconTexture(TPaintIcon(IconGroup1 + g));
	r.tileGroupIcons[12] = iconTexture(IconGroup0);
	r.automaticLightingIcon = iconTexture(IconAutomaticLighting);
	r.lockBordersIcon = iconTexture(IconLockBorders);
	r.orientedTileSetIcon = iconTexture(IconOrientedTileSet);
	for (uint s = 0; s < 3; s++)
		r.tileStateIcons[s] = iconTexture(TPaintIcon(IconTileState0 + s));
}

} // namespace KV3D
