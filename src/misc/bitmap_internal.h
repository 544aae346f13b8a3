/// What the bitmap's readers, writer and processing share: level sizes, the TGA header and seeking.
#pragma once

#include "kiv/misc/bitmap.h"

#include <new>
#include <vector>

namespace KVMISC::bitmapdetail
{

/// Width (or height) of level mip of a w x h picture: each level halves rounding up, and the chain ends with the
/// first 1 x 1 level, past which sizes are 0.
inline uint32 levelSide(uint32 w, uint32 h, uint32 mip, bool wantWidth)
{
	for (uint32 i = 1; i <= mip; ++i)
	{
		if (i > 1 && w == 1 && h == 1)
			return 0;
		w = (w + 1) / 2;
		h = (h + 1) / 2;
	}
	return wantWidth ? w : h;
}

/// Bytes of one level of a compressed format: whole 4 x 4 blocks, so a side that is not a multiple of 4 still gets
/// the blocks that cover it. 64-bit, so that a caller can refuse a size that does not fit in 32 bits.
inline uint64 blockLevelSize(uint32 w, uint32 h, uint32 blockBytes)
{
	return ((uint64(w) + 3) / 4) * ((uint64(h) + 3) / 4) * blockBytes;
}

inline uint32 blockBytes(CBitmap::TPixelFormat format)
{
	return format == CBitmap::DXTC1 || format == CBitmap::DXTC1Alpha ? 8 : 16;
}

/// Resizes a buffer, the new bytes zero; memory that cannot be had throws EAllocationFailure.
inline void resizeZeroed(std::vector<uint8> &buffer, std::size_t size)
{
	try
	{
		buffer.resize(size, 0);
	}
	catch (const std::bad_alloc &)
	{
		throw EAllocationFailure();
	}
}

/// Seeks to the start of the stream; a refusal throws ESeekFailed.
inline void seekToStart(IStream &f)
{
	if (!f.seek(0, IStream::begin))
		throw ESeekFailed();
}

/// Reads length bytes into the end of out, growing it a chunk at a time, so that a size that the data cannot back
/// ends in the stream's exception before any giant allocation.
inline void readGrowing(IStream &f, std::vector<uint8> &out, uint64 length)
{
	constexpr uint64 Chunk = 1 << 22;
	while (length > 0)
	{
		const uint32 n = uint32(length < Chunk ? length : Chunk);
		const std::size_t at = out.size();
		out.resize(at + n);
		f.serializeBuffer(out.data() + at, n);
		length -= n;
	}
}

/// The 18-byte header of a TGA file.
struct CTgaHeader
{
	uint8 IdLength = 0;
	uint8 ColorMapType = 0;
	uint8 ImageType = 0;
	uint16 ColorMapOrigin = 0;
	uint16 ColorMapLength = 0;
	uint8 ColorMapEntrySize = 0;
	uint16 XOrigin = 0;
	uint16 YOrigin = 0;
	uint16 Width = 0;
	uint16 Height = 0;
	uint8 Depth = 0;
	uint8 Descriptor = 0;

	/// Top row stored first.
	[[nodiscard]] bool topDown() const { return Descriptor & 0x20; }

	/// Moves the fields up to the pixel depth; when reading, false as soon as the image type or the depth is one
	/// that the reader does not take (the stream then stands behind the bytes read).
	bool serializeUpToDepth(IStream &f)
	{
		f.serialize(IdLength);
		f.serialize(ColorMapType);
		f.serialize(ImageType);
		if (f.isReading() && ImageType != 2 && ImageType != 3 && ImageType != 10 && ImageType != 11)
			return false;
		f.serialize(ColorMapOrigin);
		f.serialize(ColorMapLength);
		f.serialize(ColorMapEntrySize);
		f.serialize(XOrigin);
		f.serialize(YOrigin);
		f.serialize(Width);
		f.serialize(Height);
		f.serialize(Depth);
		if (f.isReading() && Depth != 8 && Depth != 16 && Depth != 24 && Depth != 32)
			return false;
		return true;
	}
};

/// The words of a DDS header as read, from the header size on; offsets in bytes from that first word.
struct CDDSHeader
{
	static constexpr uint32 Words = 31;
	static constexpr uint32 FlagLinearSize = 0x80000;
	uint32 W[Words] = {};

	[[nodiscard]] uint32 at(uint32 offset) const { return W[offset / 4]; }
	[[nodiscard]] uint32 size() const { return W[0]; }
	[[nodiscard]] uint32 flags() const { return at(4); }
	[[nodiscard]] uint32 height() const { return at(8); }
	[[nodiscard]] uint32 width() const { return at(12); }
	[[nodiscard]] uint32 mipMapCount() const { return at(24); }
	[[nodiscard]] uint32 fourCC() const { return at(80); }
	[[nodiscard]] uint32 rgbBitCount() const { return at(84); }

	/// Reads the header that follows the magic: its size s, then s / 4 - 1 words, of which the first 30 are kept.
	/// A header too short to hold the fields used, or without the linear-size flag, throws EDDSBadHeader.
	void read(IStream &f)
	{
		f.serialize(W[0]);
		const uint32 words = W[0] / 4;
		if (W[0] < 88)
			throw EDDSBadHeader();
		for (uint32 i = 1; i < words; ++i)
		{
			uint32 word = 0;
			f.serialize(word);
			if (i < Words)
				W[i] = word;
		}
		if (!(flags() & FlagLinearSize))
			throw EDDSBadHeader();
	}
};

} // namespace KVMISC::bitmapdetail
