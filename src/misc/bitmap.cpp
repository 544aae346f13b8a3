/*
 * Holds a picture as a chain of mip levels, loads it from a DDS or TGA stream and samples its
 * colours. loadImage() picks the reader from the first four bytes. getColor() blends four
 * neighbouring texels, which it fetches through getPixelColor() for RGBA and compressed formats;
 * compressed texels are decoded on each call, leaving the stored level as it is.
 */
#include "kiv/misc/bitmap.h"

#include "bitmap_internal.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/rgba.h"

#include <algorithm>
#include <cmath>

namespace KVMISC
{

namespace
{

// Indexed by TPixelFormat, so the order must follow its enumerators.
constexpr uint32 BitsPerPixel[CBitmap::ModeCount] = {32, 8, 8, 16, 4, 4, 8, 8, 16};
constexpr uint32 DDSMagic = 0x20534444; // "DDS " in file order

/// The white columns [first, last] of each row of the placeholder's 16 x 16 tile; first > last means none.
constexpr struct
{
	uint8 First, Last;
} PlaceholderTile[16] = {
    {1, 0},  {7, 7}, {6, 8}, {6, 8}, {5, 9}, {5, 9}, {4, 10}, {4, 10},
    {3, 11}, {6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8},  {1, 0},
};

} // namespace

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

uint32 CBitmap::bitsPerPixel(TPixelFormat format)
{
	return format >= 0 && format < ModeCount ? BitsPerPixel[format] : 0;
}

uint32 CBitmap::getWidth(uint32 mip) const
{
	// Both sides are needed because the chain ends only when both reach 1: a 4 x 1 picture has
	// widths 4, 2, 1 and then 0.
	return bitmapdetail::levelSide(_Width, _Height, mip, true);
}

uint32 CBitmap::getHeight(uint32 mip) const
{
	return bitmapdetail::levelSide(_Width, _Height, mip, false);
}

void CBitmap::dropMipMaps()
{
	if (_MipMapCount <= 1)
		return;
	_MipMapCount = 1;
	// Swapping with a temporary releases the memory, which clear() would keep as capacity.
	for (uint32 i = 1; i < MaxMipMap; ++i)
		std::vector<uint8>().swap(_MipLevels[i]);
}

void CBitmap::resetToEmpty(TPixelFormat pixelFormat)
{
	for (uint32 i = 0; i < _MipMapCount && i < MaxMipMap; ++i)
		std::vector<uint8>().swap(_MipLevels[i]);
	_Width = 0;
	_Height = 0;
	_MipMapCount = 1;
	PixelFormat = pixelFormat;
}

void CBitmap::resizeBuffer(uint32 width, uint32 height, TPixelFormat pixelFormat)
{
	dropMipMaps();
	// DonTKnow keeps the current format, which must be settled before the size is computed: 32 x
	// 32 at 32 bits per pixel gives 4096 bytes.
	if (pixelFormat != DonTKnow)
		PixelFormat = pixelFormat;
	_Width = width;
	_Height = height;
	std::vector<uint8>().swap(_MipLevels[0]);
	_MipLevels[0].resize(std::size_t(width) * height * bitsPerPixel(PixelFormat) / 8, 0);
}

void CBitmap::makePlaceholder()
{
	resizeBuffer(32, 32, RGBA);
	uint8 *pixel = _MipLevels[0].data();
	for (uint32 y = 0; y < 32; ++y)
		for (uint32 x = 0; x < 32; ++x, pixel += 4)
		{
			// Masking with 15 repeats the 16 x 16 tile twice in each direction.
			const auto &row = PlaceholderTile[y & 15];
			const uint8 value = (x & 15) >= row.First && (x & 15) <= row.Last ? 255 : 0;
			pixel[0] = pixel[1] = pixel[2] = value;
			pixel[3] = 255;
		}
}

// ---------------------------------------------------------------------------------------------------------------------
// Loading

uint8 CBitmap::loadImage(IStream &f)
{
	kvassert(f.isReading());
	// An output stream would take the bytes meant to be read.
	if (!f.isReading())
		return 0;
	uint32 magic = 0;
	f.serialize(magic);
	if (magic == DDSMagic)
		return readDDS(f);

	// The magic was consumed from what may be a TGA header, so reading restarts at byte 0. The
	// header is only probed here for a supported type and depth, then the stream is rewound again
	// for readTga().
	bitmapdetail::seekToStart(f);
	bitmapdetail::CTgaHeader header;
	if (!header.serializeUpToDepth(f))
		return 0;
	f.serialize(header.Descriptor);
	bitmapdetail::seekToStart(f);
	return readTga(f);
}

// ---------------------------------------------------------------------------------------------------------------------
// Sampling

CRGBA CBitmap::getPixelColor(sint32 x, sint32 y, uint32 mip) const
{
	const CRGBA black(0, 0, 0, 255);
	switch (PixelFormat)
	{
	case RGBA:
	case DXTC1:
	case DXTC1Alpha:
	case DXTC3:
	case DXTC5: break;
	default: kvstop; return black;
	}
	const uint32 w = getWidth(mip);
	const uint32 h = getHeight(mip);
	// The casts turn a negative coordinate into a huge one, so a single comparison rejects both
	// ends: -1 becomes 4294967295.
	if (w == 0 || h == 0 || uint32(x) >= w || uint32(y) >= h || mip >= _MipMapCount)
		return black;
	if (PixelFormat != RGBA)
		return getDXTCTexel(x, y, mip);
	const std::size_t offset = (std::size_t(x) + std::size_t(y) * w) * 4;
	const std::vector<uint8> &level = _MipLevels[mip];
	if (offset + 4 > level.size())
		return black;
	return CRGBA(level[offset], level[offset + 1], level[offset + 2], level[offset + 3]);
}

CRGBAFloat CBitmap::getColor(float u, float v) const
{
	u = std::clamp(u, 0.f, 1.f);
	v = std::clamp(v, 0.f, 1.f);
	const uint32 w = getWidth(0);
	const uint32 h = getHeight(0);
	if (w == 0 || h == 0)
		return CRGBAFloat(0, 0, 0, 0);

	// u = 0 and u = 1 fall exactly on the first and last texel. With w = 4, u = 0.5 gives fx =
	// 1.5, so columns 1 and 2 are blended with dx = 0.5.
	const float fx = float(w - 1) * u;
	const float fy = float(h - 1) * v;
	const sint32 x0 = sint32(std::floor(fx));
	const sint32 y0 = sint32(std::floor(fy));
	// On the last column the neighbour is the texel itself, which keeps the index inside the
	// picture.
	const sint32 x1 = x0 < sint32(w) - 1 ? x0 + 1 : x0;
	const sint32 y1 = y0 < sint32(h) - 1 ? y0 + 1 : y0;
	const sint32 nX[4] = {x0, x1, x0, x1};
	const sint32 nY[4] = {y0, y0, y1, y1};
	const sint32 nWidth = sint32(w), nHeight = sint32(h);
	for (uint32 i = 0; i < 4; ++i)
	{
		kvassertAs(nX[i] >= 0, "nX[i] >= 0");
		kvassertAs(nY[i] >= 0, "nY[i] >= 0");
		kvassertAs(nX[i] < nWidth, "nX[i] < nWidth");
		kvassertAs(nY[i] < nHeight, "nY[i] < nHeight");
	}
	const float dx = fx - float(x0);
	const float dy = fy - float(y0);

	// Texels c00, c10, c01, c11 as four channels each.
	float texel[4][4] = {};
	switch (PixelFormat)
	{
	case RGBA:
	case DXTC1:
	case DXTC1Alpha:
	case DXTC3:
	case DXTC5:
		for (uint32 i = 0; i < 4; ++i)
		{
			const CRGBA c = getPixelColor(nX[i], nY[i], 0);
			texel[i][0] = c.R;
			texel[i][1] = c.G;
			texel[i][2] = c.B;
			texel[i][3] = c.A;
		}
		break;
	case Luminance:
	case Alpha:
	{
		const std::vector<uint8> &level = _MipLevels[0];
		for (uint32 i = 0; i < 4; ++i)
		{
			const std::size_t offset = std::size_t(nX[i]) + std::size_t(nY[i]) * w;
			// One byte per texel, held in channel 0 alone; a texel past the end of the data counts
			// as 0.
			texel[i][0] = offset < level.size() ? level[offset] : 0;
		}
		break;
	}
	default: return CRGBAFloat(0, 0, 0, 0);
	}

	auto blend = [&](uint32 c)
	{
		// Blends along x in both rows, then along y. The weights add up to 1, so results stay on
		// the 0 to 255 scale: 100 and 200 with dx = 0.5 and dy = 0 give 150.
		const float value =
		    (1 - dy) * ((1 - dx) * texel[0][c] + dx * texel[1][c]) + dy * ((1 - dx) * texel[2][c] + dx * texel[3][c]);
		return std::clamp(value, 0.f, 255.f);
	};
	// Single-channel formats fill in the rest: luminance becomes an opaque grey, alpha a white
	// with the blended alpha.
	if (PixelFormat == Luminance)
	{
		const float l = blend(0);
		return CRGBAFloat(l, l, l, 255);
	}
	if (PixelFormat == Alpha)
		return CRGBAFloat(255, 255, 255, blend(0));
	return CRGBAFloat(blend(0), blend(1), blend(2), blend(3));
}

} // namespace KVMISC
