/// Hand-built TGA and DDS bytes and stream helpers for the bitmap tests.
#pragma once

#include "kiv/misc/bitmap.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/rgba.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

namespace KVMISC
{
inline void PrintTo(const CRGBA &c, std::ostream *os)
{
	*os << "(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ", " << int(c.A) << ")";
}
} // namespace KVMISC

namespace bitmaptest
{

using namespace KVMISC;
using Bytes = std::vector<uint8>;

inline void put16(Bytes &b, uint32 v)
{
	b.push_back(uint8(v));
	b.push_back(uint8(v >> 8));
}

inline void put32(Bytes &b, uint32 v)
{
	put16(b, v & 0xFFFF);
	put16(b, v >> 16);
}

inline Bytes operator+(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

struct TgaHeader
{
	uint8 Type = 2;
	uint16 Width = 1, Height = 1;
	uint8 Depth = 32;
	uint8 Descriptor = 0;
	uint8 IdLength = 0;
	uint8 ColorMapType = 0;
	uint16 ColorMapLength = 0;
	uint8 ColorMapEntrySize = 0;

	Bytes bytes() const
	{
		Bytes b{IdLength, ColorMapType, Type};
		put16(b, 0);
		put16(b, ColorMapLength);
		b.push_back(ColorMapEntrySize);
		put16(b, 0);
		put16(b, 0);
		put16(b, Width);
		put16(b, Height);
		b.push_back(Depth);
		b.push_back(Descriptor);
		return b;
	}
};

/// The magic and a 124-byte header of a DDS file with the linear-size flag set.
inline Bytes ddsHeader(uint32 width, uint32 height, uint32 mipMapCount, const char *fourCC, uint32 rgbBitCount = 0,
                       uint32 headerSize = 124, uint32 flags = 0x81007)
{
	Bytes b{'D', 'D', 'S', ' '};
	uint32 words[31] = {};
	words[0] = headerSize;
	words[1] = flags;
	words[2] = height;
	words[3] = width;
	words[6] = mipMapCount;
	words[20] = uint32(uint8(fourCC[0])) | uint32(uint8(fourCC[1])) << 8 | uint32(uint8(fourCC[2])) << 16 |
	            uint32(uint8(fourCC[3])) << 24;
	words[21] = rgbBitCount;
	for (uint32 i = 0; i < headerSize / 4 && i < 31; ++i)
		put32(b, words[i]);
	for (uint32 i = 31; i < headerSize / 4; ++i)
		put32(b, 0);
	return b;
}

/// Loads bytes into bm; answers loadImage's result.
inline uint32 load(CBitmap &bm, const Bytes &bytes)
{
	CMemStream in(true);
	in.fill(bytes.data(), uint32(bytes.size()));
	return bm.loadImage(in);
}

/// A reading memory stream that refuses some seeks: every seek from the end, or only the one of a given number
/// (counted from 1, whatever its origin).
class CRefusingStream : public CMemStream
{
public:
	bool RefuseFromEnd = false;
	uint32 RefuseNumber = 0;
	uint32 Seeks = 0;

	explicit CRefusingStream(const Bytes &bytes) : CMemStream(true) { fill(bytes.data(), uint32(bytes.size())); }

	bool seek(sint32 offset, TSeekOrigin origin) override
	{
		++Seeks;
		if ((RefuseFromEnd && origin == end) || Seeks == RefuseNumber)
			return false;
		return CMemStream::seek(offset, origin);
	}
};

/// What writeTga puts in a stream, or nothing when it answers false (checked).
inline Bytes written(CBitmap &bm, uint32 bits, bool topDown, bool expectWritten = true)
{
	CMemStream out(false);
	EXPECT_EQ(bm.writeTga(out, bits, topDown), expectWritten);
	return Bytes(out.getBuffer(), out.getBuffer() + out.getLength());
}

/// An RGBA picture from its pixels, row by row from the top.
inline CBitmap rgbaPicture(uint32 w, uint32 h, std::initializer_list<CRGBA> pixels)
{
	CBitmap bm;
	bm.resizeBuffer(w, h, CBitmap::RGBA);
	uint8 *p = bm.getPixels().data();
	for (const CRGBA &c : pixels)
	{
		*p++ = c.R;
		*p++ = c.G;
		*p++ = c.B;
		*p++ = c.A;
	}
	return bm;
}

inline CRGBA pixel(const CBitmap &bm, uint32 x, uint32 y, uint32 mip = 0)
{
	const uint8 *p = bm.getPixels(mip).data() + (std::size_t(y) * bm.getWidth(mip) + x) * 4;
	return CRGBA(p[0], p[1], p[2], p[3]);
}

/// The whole state a reader may change, to check that a refused file changed nothing.
struct Snapshot
{
	std::vector<Bytes> Levels;
	uint32 Width, Height, Count;
	CBitmap::TPixelFormat Format;

	explicit Snapshot(const CBitmap &bm)
	    : Width(bm.getWidth()), Height(bm.getHeight()), Count(bm.getMipMapCount()), Format(bm.getPixelFormat())
	{
		for (uint32 i = 0; i < CBitmap::MaxMipMap; ++i)
			Levels.push_back(bm.getPixels(i));
	}
	bool operator==(const Snapshot &) const = default;
};

/// A bitmap holding something recognisable, for the unchanged-on-failure checks.
inline CBitmap filledBitmap()
{
	CBitmap bm = rgbaPicture(2, 1, {CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 8)});
	bm.generateMipMaps();
	return bm;
}

} // namespace bitmaptest
