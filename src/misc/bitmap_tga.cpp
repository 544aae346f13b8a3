// The TGA reader and writer: uncompressed and run-length true-colour and grey pictures are read, uncompressed ones
// are written.

#include "bitmap_internal.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace KVMISC
{

using bitmapdetail::CTgaHeader;

namespace
{

/// Bytes left between the position and the end of the stream, when the stream can tell.
std::optional<uint64> remainingBytes(IStream &f)
{
	const sint32 position = f.getPosition();
	if (!f.seek(0, IStream::end))
		return std::nullopt;
	const sint32 end = f.getPosition();
	// Back from the end rather than from the start: a memory stream refuses to seek from the start to its very end,
	// which is where a file cut right after its header stands.
	if (!f.seek(position - end, IStream::end))
		throw ESeekFailed();
	return end > position ? uint64(end - position) : 0;
}

/// Skips n bytes by reading them, so that data too short ends in the stream's own exception.
void skipBytes(IStream &f, uint32 n)
{
	uint8 scratch[256];
	while (n > 0)
	{
		const uint32 step = std::min<uint32>(n, sizeof(scratch));
		f.serializeBuffer(scratch, step);
		n -= step;
	}
}

/// Blue, green, red, alpha into red, green, blue, alpha. Whole words let the compiler swap several pixels at once.
void swapRedAndBlue(const uint8 *src, uint8 *dst, uint32 count)
{
	for (uint32 x = 0; x < count; ++x, src += 4, dst += 4)
	{
		uint32 v;
		std::memcpy(&v, src, 4);
		v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
		std::memcpy(dst, &v, 4);
	}
}

/// One row of file pixels (blue, green, red [, alpha], or 16-bit words) into RGBA.
void convertRow(const uint8 *src, uint8 *dst, uint32 width, uint32 depth)
{
	switch (depth)
	{
	case 32: swapRedAndBlue(src, dst, width); break;
	case 24:
		for (uint32 x = 0; x < width; ++x, src += 3, dst += 4)
		{
			dst[0] = src[2];
			dst[1] = src[1];
			dst[2] = src[0];
			dst[3] = 255;
		}
		break;
	case 16:
		for (uint32 x = 0; x < width; ++x, src += 2, dst += 4)
		{
			const uint32 word = src[0] | (uint32(src[1]) << 8);
			const uint32 r = (word >> 10) & 31, g = (word >> 5) & 31, b = word & 31;
			dst[0] = uint8((r << 3) | (r >> 2));
			dst[1] = uint8((g << 3) | (g >> 2));
			dst[2] = uint8((b << 3) | (b >> 2));
			dst[3] = 255;
		}
		break;
	}
}

/// Reverses the order of the rows of a picture stored bottom row first.
void flipRows(std::vector<uint8> &pixels, std::size_t rowBytes, uint32 height)
{
	for (uint32 top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
		std::swap_ranges(pixels.begin() + top * rowBytes, pixels.begin() + (top + 1) * rowBytes,
		                 pixels.begin() + bottom * rowBytes);
}

/// Uncompressed rows. When the stream holds the whole picture, the level is made at once and each row lands in its
/// place; otherwise rows are appended as they come, so that a size the data cannot back ends in the stream's
/// exception before any large allocation.
std::vector<uint8> readRawRows(IStream &f, const CTgaHeader &header, uint32 fileBytesPerPixel, uint32 outBytes)
{
	const uint32 w = header.Width, h = header.Height;
	const std::size_t rowBytes = std::size_t(w) * fileBytesPerPixel;
	const std::size_t outRowBytes = std::size_t(w) * outBytes;
	std::vector<uint8> level;
	if (w == 0 || h == 0)
		return level;

	const std::optional<uint64> left = remainingBytes(f);
	const bool inPlace = left && *left >= uint64(rowBytes) * h;
	const bool bottomUp = !header.topDown();
	std::vector<uint8> row;
	bitmapdetail::resizeZeroed(row, rowBytes);
	if (inPlace)
		bitmapdetail::resizeZeroed(level, outRowBytes * h);
	for (uint32 i = 0; i < h; ++i)
	{
		uint8 *dst;
		if (inPlace)
			dst = level.data() + (bottomUp ? h - 1 - i : i) * outRowBytes;
		else
		{
			level.resize(level.size() + outRowBytes);
			dst = level.data() + level.size() - outRowBytes;
		}
		if (outBytes == 1)
			f.serializeBuffer(dst, uint32(rowBytes));
		else
		{
			f.serializeBuffer(row.data(), uint32(rowBytes));
			convertRow(row.data(), dst, w, fileBytesPerPixel * 8);
		}
	}
	if (!inPlace && bottomUp)
		flipRows(level, outRowBytes, h);
	return level;
}

/// Run-length packets, decoded until the picture is full; pixels of a last packet past the picture are dropped.
std::vector<uint8> readRunLength(IStream &f, const CTgaHeader &header, uint32 fileBytesPerPixel, uint32 outBytes)
{
	const uint64 pixelCount = uint64(header.Width) * header.Height;
	std::vector<uint8> level;
	// Room for what a plausible picture needs; more only as packets really produce it.
	level.reserve(std::size_t(std::min<uint64>(pixelCount * outBytes, uint64(1) << 24)));
	uint64 produced = 0;
	uint8 pixel[4];
	uint8 out[4];
	auto readPixel = [&]
	{
		for (uint32 i = 0; i < fileBytesPerPixel; ++i)
			f.serialize(pixel[i]);
		if (outBytes == 1)
			out[0] = pixel[0];
		else
			convertRow(pixel, out, 1, fileBytesPerPixel * 8);
	};
	while (produced < pixelCount)
	{
		uint8 packet = 0;
		f.serialize(packet);
		const uint32 count = (packet & 0x7F) + 1;
		const bool run = packet & 0x80;
		if (run)
			readPixel();
		for (uint32 i = 0; i < count; ++i)
		{
			if (!run)
				readPixel();
			if (produced < pixelCount)
			{
				level.insert(level.end(), out, out + outBytes);
				++produced;
			}
		}
	}
	if (!header.topDown() && header.Height > 1)
		flipRows(level, std::size_t(header.Width) * outBytes, header.Height);
	return level;
}

} // namespace

uint8 CBitmap::readTga(IStream &f)
{
	if (!f.isReading())
		return 0;
	bitmapdetail::seekToStart(f);
	CTgaHeader header;
	if (!header.serializeUpToDepth(f))
		return 0;
	f.serialize(header.Descriptor);

	const bool trueColour = header.ImageType == 2 || header.ImageType == 10;
	const bool runLength = header.ImageType == 10 || header.ImageType == 11;
	// True colour comes at 16, 24 or 32 bits uncompressed and at 24 or 32 bits run-length encoded; other depths would
	// not fill an RGBA level. Grey pictures take one byte per pixel whatever the depth says.
	if (trueColour && (header.Depth == 8 || (runLength && header.Depth == 16)))
		return 0;
	const uint32 outBytes = trueColour ? 4 : 1;
	if (uint64(header.Width) * header.Height * 4 > 0xFFFFFFFFu)
		return 0;

	if (header.ColorMapType != 0)
		kvinfo("readTga : color-map not supported");
	skipBytes(f, header.IdLength);
	if (header.ColorMapType != 0)
		skipBytes(f, uint32(header.ColorMapLength) * ((header.ColorMapEntrySize + 7u) / 8u));

	const uint32 fileBytesPerPixel = trueColour ? header.Depth / 8u : 1u;
	std::vector<uint8> level = runLength ? readRunLength(f, header, fileBytesPerPixel, outBytes)
	                                     : readRawRows(f, header, fileBytesPerPixel, outBytes);

	// The whole picture was read: only now does the bitmap change.
	_MipLevels[0] = std::move(level);
	_Width = header.Width;
	_Height = header.Height;
	PixelFormat = trueColour ? RGBA : (_GreyAsAlpha ? Alpha : Luminance);
	_MipMapCount = 1;
	return header.Depth;
}

bool CBitmap::writeTga(IStream &f, uint32 bitsPerPixel, bool topDown)
{
	if (f.isReading())
		return false;
	if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
		return false;
	if (PixelFormat != RGBA && PixelFormat != Alpha)
		return false;
	if (PixelFormat == Alpha && bitsPerPixel != 8)
		return false;
	// The header holds 16-bit sides: a larger picture cannot be described.
	if (_Width > 0xFFFF || _Height > 0xFFFF)
		return false;
	const uint32 w = _Width, h = _Height;
	const uint32 pixelBytes = PixelFormat == RGBA ? 4 : 1;
	if (_MipLevels[0].size() < std::size_t(w) * h * pixelBytes)
		return false;

	CTgaHeader header;
	header.ImageType = PixelFormat == RGBA ? 2 : 3;
	header.Width = uint16(w);
	header.Height = uint16(h);
	header.Depth = uint8(bitsPerPixel);
	header.Descriptor = topDown ? 0x20 : 0;
	header.serializeUpToDepth(f);
	f.serialize(header.Descriptor);

	const uint32 outBytes = bitsPerPixel / 8;
	std::vector<uint8> row;
	bitmapdetail::resizeZeroed(row, std::size_t(w) * outBytes);
	for (uint32 i = 0; i < h && w > 0; ++i)
	{
		// The first row stored is the top one when the descriptor says so, else the bottom one.
		const uint32 y = topDown ? i : h - 1 - i;
		const uint8 *src = _MipLevels[0].data() + std::size_t(y) * w * pixelBytes;
		uint8 *dst = row.data();
		for (uint32 x = 0; x < w; ++x, src += pixelBytes)
		{
			switch (bitsPerPixel)
			{
			case 8:
				// An Alpha pixel, or the red byte of an RGBA pixel.
				*dst++ = src[0];
				break;
			case 16:
			{
				const uint32 word = ((src[0] >> 3) << 10) | ((src[1] >> 3) << 5) | (src[2] >> 3);
				*dst++ = uint8(word);
				*dst++ = uint8(word >> 8);
				break;
			}
			case 24:
				*dst++ = src[2];
				*dst++ = src[1];
				*dst++ = src[0];
				break;
			case 32:
				*dst++ = src[2];
				*dst++ = src[1];
				*dst++ = src[0];
				*dst++ = src[3];
				break;
			}
		}
		f.serializeBuffer(row.data(), uint32(row.size()));
	}
	return true;
}

} // namespace KVMISC
