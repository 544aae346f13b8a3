/// The engine's in-memory picture: one image with up to 16 mip levels in one of nine pixel formats, read from TGA or
/// DDS data, written as TGA, converted, resampled and sampled. Textures derive from it.
///
/// The bitmap owns its levels by value; copying copies them. Levels 0 to getMipMapCount() - 1 hold data of the
/// current format, the others are empty. Compressed formats keep their 4 x 4 blocks as read: a level of width w and
/// height h holds (w + 3) / 4 by (h + 3) / 4 blocks, top row first.
///
/// Readers build the new picture aside and take it over only once the whole file has been read, so a refused,
/// cut or damaged file leaves the bitmap as it was.
#pragma once

#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"

#include <string>
#include <vector>

namespace KVMISC
{

class CRGBA;
class CRGBAFloat;

/// An integer rectangle naming a region of a picture.
struct CIntRect
{
	sint32 X = 0;
	sint32 Y = 0;
	sint32 Width = 0;
	sint32 Height = 0;

	CIntRect() = default;
	CIntRect(sint32 x, sint32 y, sint32 width, sint32 height) : X(x), Y(y), Width(width), Height(height) {}
	void set(sint32 x, sint32 y, sint32 width, sint32 height)
	{
		X = x;
		Y = y;
		Width = width;
		Height = height;
	}
	bool operator==(const CIntRect &) const = default;
};

struct EDDSBadHeader : public EStream
{
	EDDSBadHeader() : EStream(std::string("Bad or unrecognized DDS file header")) {}
};

struct ESeekFailed : public EStream
{
	ESeekFailed() : EStream(std::string("Seek failed")) {}
};

struct EAllocationFailure : public Exception
{
	EAllocationFailure() : Exception(std::string("Can't allocate memory")) {}
};

class CBitmap
{
public:
	/// The pixel formats; the values are stored in texture files.
	enum TPixelFormat : sint32
	{
		/// Rows from the top down, 4 bytes per pixel: red, green, blue, alpha.
		RGBA = 0,
		/// One grey byte per pixel.
		Luminance,
		/// One alpha byte per pixel.
		Alpha,
		/// Two bytes per pixel: luminance, then alpha.
		AlphaLuminance,
		/// 8-byte colour blocks, opaque.
		DXTC1,
		/// The same blocks, read with one-bit alpha.
		DXTC1Alpha,
		/// 16-byte blocks: explicit 4-bit alphas, then a colour block.
		DXTC3,
		/// 16-byte blocks: interpolated alphas, then a colour block.
		DXTC5,
		/// Two bytes per pixel: horizontal and vertical differences of a bump map.
		DsDt,
		ModeCount,
		DonTKnow = -1
	};

	static constexpr uint32 MaxMipMap = 16;

	CBitmap();
	virtual ~CBitmap();
	CBitmap(const CBitmap &) = default;
	CBitmap &operator=(const CBitmap &) = default;

	/// Size of level mip; 0 past the end of the chain (a 1 x 1 bitmap answers 1 for level 1 and 0 for level 2).
	virtual uint32 getWidth(uint32 mip = 0) const;
	virtual uint32 getHeight(uint32 mip = 0) const;

	/// Bits per pixel of a format (the size of a level is width x height x bits / 8); 0 for an unknown one.
	static uint32 bitsPerPixel(TPixelFormat format);
	static bool isCompressed(TPixelFormat format) { return format >= DXTC1 && format <= DXTC5; }

	[[nodiscard]] TPixelFormat getPixelFormat() const { return PixelFormat; }
	[[nodiscard]] uint32 getMipMapCount() const { return _MipMapCount; }
	/// The bytes of a level, readable and writable.
	std::vector<uint8> &getPixels(uint32 mip = 0) { return _MipLevels[mip]; }
	[[nodiscard]] const std::vector<uint8> &getPixels(uint32 mip = 0) const { return _MipLevels[mip]; }

	/// Set: an 8-bit grey TGA loads as Alpha; clear: as Luminance. Set by default.
	void setGreyAsAlpha(bool greyAsAlpha) { _GreyAsAlpha = greyAsAlpha; }
	[[nodiscard]] bool getGreyAsAlpha() const { return _GreyAsAlpha; }

	/// Keeps level 0 only, releasing the memory of the others.
	void dropMipMaps();
	/// An empty picture of the given format.
	void resetToEmpty(TPixelFormat pixelFormat = RGBA);
	/// One zeroed level of width x height; the format stays when DonTKnow is given.
	void resizeBuffer(uint32 width, uint32 height, TPixelFormat pixelFormat = DonTKnow);

	/// Reads TGA or DDS data from the stream's start. Answers the depth of the source (the TGA pixel depth; 24 for an
	/// opaque DXT1 file, 32 for the others), or 0 when the data is not a picture this reader takes; then, and on any
	/// exception, the bitmap is left as it was.
	uint8 loadImage(IStream &f);
	/// Writes level 0 as an uncompressed TGA picture at 8, 16, 24 or 32 bits; false when nothing was written.
	bool writeTga(IStream &f, uint32 bitsPerPixel, bool topDown = false);
	/// Reads the size of a TGA or DDS picture and seeks back to the start; 0 x 0 when it is not one.
	static void loadSize(IStream &f, uint32 &width, uint32 &height);
	/// The same for a file; 0 x 0 when the file cannot be opened.
	static void loadSize(const std::string &path, uint32 &width, uint32 &height);

	/// The colour of one pixel of a level; opaque black outside it, or for a format without colours.
	[[nodiscard]] CRGBA getPixelColor(sint32 x, sint32 y, uint32 mip = 0) const;
	/// A bilinear sample of level 0 at u, v in [0, 1], each component on the 0 to 255 scale.
	[[nodiscard]] CRGBAFloat getColor(float u, float v) const;

	/// The 32 x 32 RGBA picture, a white arrow on black, that stands for a missing texture file.
	void makePlaceholder();

	/// Converts every level; false when the conversion is not supported or the picture is empty (nothing changes).
	bool convertToFormat(TPixelFormat pixelFormat);
	bool convertToRGBA();
	bool convertToLuminance();
	bool convertToAlpha();
	bool convertToAlphaLuminance();
	/// DXTC1 only: each block gets a fully opaque alpha block in front of it.
	bool convertDXTC1ToDXTC5();

	/// Builds the chain of levels from level 0 of an RGBA picture whose sides are powers of two.
	void generateMipMaps();
	/// Resizes an RGBA picture, rebuilding the mip maps when it had some.
	void resampleTo(uint32 width, uint32 height);
	/// Resamples packed RGBA pixels from src (srcWidth x srcHeight) into dst (dstWidth x dstHeight).
	static void resample(const uint32 *src, uint32 *dst, sint32 srcWidth, sint32 srcHeight, sint32 dstWidth,
	                     sint32 dstHeight);
	/// Copies level 0 of src into level 0 at (x, y), clipped; compressed pictures only on block boundaries.
	bool blit(const CBitmap *src, sint32 x, sint32 y);
	void mirrorHorizontally();
	void mirrorVertically();
	/// This bitmap becomes the RGBA blend of two pictures of one size: factor 0 gives Bm0, 256 gives Bm1.
	/// Not re-entrant: the conversions of non-RGBA inputs go through scratch pictures shared by all calls.
	void blendBitmaps(const CBitmap &Bm0, const CBitmap &Bm1, uint16 factor);

	/// Turn every level into RGBA; always true.
	bool decompressDXTC1(bool withAlpha);
	bool decompressDXTC3();
	bool decompressDXTC5();

protected:
	uint8 readTga(IStream &f);
	uint8 readDDS(IStream &f);

	std::vector<uint8> _MipLevels[MaxMipMap];
	uint8 _MipMapCount = 1;
	uint8 _GreyAsAlpha = 1;
	uint32 _Width = 0;
	uint32 _Height = 0;

public:
	TPixelFormat PixelFormat = RGBA;

private:
	bool decompressLevels(TPixelFormat format);
	CRGBA getDXTCTexel(sint32 x, sint32 y, uint32 mip) const;
	bool convertUncompressed(TPixelFormat target);
};

} // namespace KVMISC
