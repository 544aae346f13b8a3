// The DDS reader and the DXTC block decoders: whole levels are decompressed into RGBA pictures, and single texels
// are decoded for sampling. The two paths round alphas differently, as the rest of the engine expects.

#include "bitmap_internal.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/rgba.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace KVMISC
{

namespace
{

/// The pixel-format code of a DDS header: the four characters in file order.
constexpr uint32 fourCC(const char (&code)[5])
{
	return uint32(uint8(code[0])) | (uint32(uint8(code[1])) << 8) | (uint32(uint8(code[2])) << 16) |
	       (uint32(uint8(code[3])) << 24);
}

/// The four colours of a colour block (red, green, blue; the alpha of code 3 is decided by the caller) and whether
/// c0 <= c1, the case whose code 3 is black.
struct CColorPalette
{
	uint8 C[4][3] = {};
	bool ThreeColors = false;

	explicit CColorPalette(const uint8 *block)
	{
		const uint32 c0 = block[0] | (uint32(block[1]) << 8);
		const uint32 c1 = block[2] | (uint32(block[3]) << 8);
		expand(c0, C[0]);
		expand(c1, C[1]);
		ThreeColors = c0 <= c1;
		for (uint32 ch = 0; ch < 3; ++ch)
		{
			const uint32 a = C[0][ch], b = C[1][ch];
			if (!ThreeColors)
			{
				C[2][ch] = uint8((171 * a + 85 * b) >> 8);
				C[3][ch] = uint8((85 * a + 171 * b) >> 8);
			}
			else
			{
				C[2][ch] = uint8((a + b) >> 1);
				C[3][ch] = 0;
			}
		}
	}

	static void expand(uint32 c, uint8 *rgb)
	{
		const uint32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
		rgb[0] = uint8((r << 3) | (r >> 2));
		rgb[1] = uint8((g << 2) | (g >> 4));
		rgb[2] = uint8((b << 3) | (b >> 2));
	}

	/// The 2-bit code of pixel (x, y) of the block.
	static uint32 code(const uint8 *block, uint32 x, uint32 y) { return (block[4 + y] >> (2 * x)) & 3; }
};

/// The eight alphas of a DXTC5 alpha block as decompression computes them.
std::array<uint8, 8> dxtc5Alphas(uint32 a0, uint32 a1)
{
	std::array<uint8, 8> alphas{uint8(a0), uint8(a1)};
	if (a0 > a1)
	{
		static constexpr uint32 F[6] = {219, 183, 146, 110, 73, 37};
		for (uint32 i = 0; i < 6; ++i)
			alphas[2 + i] = uint8(((256 - F[i]) * a1 + F[i] * a0) >> 8);
	}
	else
	{
		static constexpr uint32 F[4] = {204, 154, 102, 51};
		for (uint32 i = 0; i < 4; ++i)
			alphas[2 + i] = uint8(((256 - F[i]) * a1 + F[i] * a0) >> 8);
		alphas[6] = 0;
		alphas[7] = 255;
	}
	return alphas;
}

/// The 3-bit alpha codes of a DXTC5 alpha block, pixel j = 4 y + x at bits 3 j to 3 j + 2.
uint64 dxtc5Codes(const uint8 *block)
{
	uint64 bits = 0;
	for (uint32 i = 0; i < 6; ++i)
		bits |= uint64(block[2 + i]) << (8 * i);
	return bits;
}

/// Decodes one block into the 4 x 4 RGBA pixels at out, whose rows are stride bytes apart.
void decodeBlock(CBitmap::TPixelFormat format, const uint8 *block, uint8 *out, std::size_t stride)
{
	const uint8 *colorBlock = format == CBitmap::DXTC3 || format == CBitmap::DXTC5 ? block + 8 : block;
	const CColorPalette palette(colorBlock);
	std::array<uint8, 8> alphas5{};
	uint64 codes5 = 0;
	if (format == CBitmap::DXTC5)
	{
		alphas5 = dxtc5Alphas(block[0], block[1]);
		codes5 = dxtc5Codes(block);
	}
	for (uint32 y = 0; y < 4; ++y)
		for (uint32 x = 0; x < 4; ++x)
		{
			const uint32 code = CColorPalette::code(colorBlock, x, y);
			uint8 *p = out + y * stride + x * 4;
			std::memcpy(p, palette.C[code], 3);
			const uint32 j = 4 * y + x;
			switch (format)
			{
			case CBitmap::DXTC1: p[3] = 255; break;
			case CBitmap::DXTC1Alpha: p[3] = code == 3 && palette.ThreeColors ? 0 : 255; break;
			case CBitmap::DXTC3: p[3] = uint8(((block[j / 2] >> (4 * (j & 1))) & 15) * 17); break;
			default: p[3] = alphas5[(codes5 >> (3 * j)) & 7]; break;
			}
		}
}

} // namespace

uint8 CBitmap::readDDS(IStream &f)
{
	bitmapdetail::CDDSHeader header;
	header.read(f);

	const uint32 height = header.height();
	const uint32 width = header.width();
	uint32 mipMapCount = header.mipMapCount() & 0xFF;
	if (mipMapCount == 0)
		mipMapCount = 1;
	if (mipMapCount > MaxMipMap)
		throw EDDSBadHeader();

	TPixelFormat format;
	switch (header.fourCC())
	{
	case fourCC("DXT1"): format = header.rgbBitCount() ? DXTC1Alpha : DXTC1; break;
	case fourCC("DXT3"): format = DXTC3; break;
	case fourCC("DXT5"): format = DXTC5; break;
	default: throw EDDSBadHeader();
	}
	if (width % 4 != 0 || height % 4 != 0)
		return 0;

	// Every level's size is checked before the first byte of data is read.
	uint64 sizes[MaxMipMap];
	for (uint32 i = 0, w = width, h = height; i < mipMapCount; ++i, w = (w + 1) >> 1, h = (h + 1) >> 1)
	{
		sizes[i] = bitmapdetail::blockLevelSize(w, h, bitmapdetail::blockBytes(format));
		if (sizes[i] > 0xFFFFFFFFu)
			throw EDDSBadHeader();
	}
	std::vector<uint8> levels[MaxMipMap];
	for (uint32 i = 0; i < mipMapCount; ++i)
		bitmapdetail::readGrowing(f, levels[i], sizes[i]);

	for (uint32 i = 0; i < mipMapCount; ++i)
		_MipLevels[i] = std::move(levels[i]);
	_Width = width;
	_Height = height;
	_MipMapCount = uint8(mipMapCount);
	PixelFormat = format;
	return format == DXTC1 ? 24 : 32;
}

bool CBitmap::decompressDXTC1(bool withAlpha)
{
	return decompressLevels(withAlpha ? DXTC1Alpha : DXTC1);
}

bool CBitmap::decompressDXTC3()
{
	return decompressLevels(DXTC3);
}

bool CBitmap::decompressDXTC5()
{
	return decompressLevels(DXTC5);
}

bool CBitmap::decompressLevels(TPixelFormat format)
{
	const uint32 blockSize = bitmapdetail::blockBytes(format);
	std::vector<uint8> decoded[MaxMipMap];
	// Each level halves the last rounding up, as the file's levels were read: a file may hold more levels than
	// the chain down to 1 x 1, and those stay 1 x 1.
	uint32 w = _Width, h = _Height;
	for (uint32 i = 0; i < _MipMapCount; ++i, w = (w + 1) / 2, h = (h + 1) / 2)
	{
		const uint32 blocksX = (w + 3) / 4, blocksY = (h + 3) / 4;
		const std::size_t W = std::size_t(blocksX) * 4, H = std::size_t(blocksY) * 4;
		std::vector<uint8> work;
		bitmapdetail::resizeZeroed(work, W * H * 4);
		// A level filled by hand may hold fewer blocks than its size asks for: those are left black.
		const std::vector<uint8> &level = _MipLevels[i];
		const std::size_t blocks = std::min<std::size_t>(std::size_t(blocksX) * blocksY, level.size() / blockSize);
		for (std::size_t b = 0; b < blocks; ++b)
		{
			const std::size_t column = b % blocksX, row = b / blocksX;
			decodeBlock(format, level.data() + b * blockSize, work.data() + (row * 4 * W + column * 4) * 4, W * 4);
		}
		if (W == w && H == h)
			decoded[i] = std::move(work);
		else
		{
			decoded[i].resize(std::size_t(w) * h * 4);
			for (uint32 y = 0; y < h; ++y)
				std::memcpy(decoded[i].data() + std::size_t(y) * w * 4, work.data() + y * W * 4, std::size_t(w) * 4);
		}
	}
	for (uint32 i = 0; i < _MipMapCount; ++i)
		_MipLevels[i] = std::move(decoded[i]);
	PixelFormat = RGBA;
	return true;
}

CRGBA CBitmap::getDXTCTexel(sint32 x, sint32 y, uint32 mip) const
{
	const uint32 w = getWidth(mip);
	const uint32 blockSize = bitmapdetail::blockBytes(PixelFormat);
	const uint32 n = std::max<uint32>((w + 3) / 4, 1);
	const std::size_t offset = (std::size_t(y / 4) * n + x / 4) * blockSize;
	const std::vector<uint8> &level = _MipLevels[mip];
	if (offset + blockSize > level.size())
		return CRGBA(0, 0, 0, 255);
	const uint8 *block = level.data() + offset;
	const uint8 *colorBlock = blockSize == 16 ? block + 8 : block;
	const CColorPalette palette(colorBlock);
	const uint32 bx = x & 3, by = y & 3;
	const uint32 code = CColorPalette::code(colorBlock, bx, by);
	uint8 alpha = code == 3 && palette.ThreeColors ? 0 : 255;

	if (PixelFormat == DXTC3)
	{
		const uint8 byte = block[(bx / 2) + 2 * by];
		alpha = uint8(((bx & 1) ? byte >> 4 : byte & 15) << 4);
	}
	else if (PixelFormat == DXTC5)
	{
		const uint32 a0 = block[0], a1 = block[1];
		const uint32 c = (dxtc5Codes(block) >> (3 * (4 * by + bx))) & 7;
		if (c == 0)
			alpha = uint8(a0);
		else if (c == 1)
			alpha = uint8(a1);
		else if (a0 > a1)
			alpha = uint8(((8 - c) * a0 + (c - 1) * a1) / 7);
		else if (c <= 5)
			alpha = uint8(((6 - c) * a0 + (c - 1) * a1) / 5);
		else
			alpha = c == 6 ? 0 : 255;
	}
	return CRGBA(palette.C[code][0], palette.C[code][1], palette.C[code][2], alpha);
}

} // namespace KVMISC
