// The operations that change a bitmap in place: format conversions, the mip-map chain, resampling, blit, mirrors,
// blending; and reading a picture's size without loading it.

#include "bitmap_internal.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KVMISC
{

namespace
{

/// Luminance of a colour; the weights add up to 255 and the division truncates.
inline uint8 luminance(uint32 r, uint32 g, uint32 b)
{
	// White stays exactly 255 and pure green gives 150 * 255 / 255 = 150, so the result fits a
	// byte.
	return uint8((77 * r + 150 * g + 28 * b) / 255);
}

/// Writes one pixel of the target format from a source pixel of an uncompressed format.
inline void convertPixel(CBitmap::TPixelFormat from, const uint8 *s, CBitmap::TPixelFormat to, uint8 *d)
{
	uint8 r, g, b, a, l;
	switch (from)
	{
	case CBitmap::RGBA:
		r = s[0], g = s[1], b = s[2], a = s[3];
		l = luminance(r, g, b);
		break;
	case CBitmap::Luminance:
		r = g = b = l = s[0];
		a = 255;
		break;
	case CBitmap::Alpha:
		r = g = b = 255;
		a = s[0];
		// Alpha to luminance keeps the byte; alpha to alpha-luminance gives luminance 0.
		l = to == CBitmap::Luminance ? s[0] : 0;
		break;
	default: // AlphaLuminance
		r = g = b = l = s[0];
		a = s[1];
		break;
	}
	switch (to)
	{
	case CBitmap::RGBA: d[0] = r, d[1] = g, d[2] = b, d[3] = a; break;
	case CBitmap::Luminance: d[0] = l; break;
	// Grey has no alpha of its own, so its brightness becomes the alpha: luminance 90 gives alpha
	// 90, while the other sources hand over their own alpha.
	case CBitmap::Alpha: d[0] = from == CBitmap::Luminance ? l : a; break;
	default: // AlphaLuminance
		d[0] = l, d[1] = a;
		break;
	}
}

/// One colour of the intermediate picture of resampling.
struct CColorF
{
	float R = 0, G = 0, B = 0, A = 0;

	CColorF operator*(float k) const { return {R * k, G * k, B * k, A * k}; }
	CColorF operator+(const CColorF &o) const { return {R + o.R, G + o.G, B + o.B, A + o.A}; }
	CColorF &operator+=(const CColorF &o) { return *this = *this + o; }
};

/// Maps one line of n values (src, stride srcStep) to m values (dst, stride dstStep): a copy, linear interpolation
/// between pixel centres when enlarging, box averages when reducing. TPos is the precision of the position: single in
/// the horizontal pass, double in the vertical one. The vertical pass also stops at the end of the source.
template <class TPos, bool Vertical>
void resampleLine(const CColorF *src, sint32 srcStep, sint32 n, CColorF *dst, sint32 dstStep, sint32 m)
{
	if (m == n)
	{
		for (sint32 k = 0; k < m; ++k)
			dst[k * dstStep] = src[k * srcStep];
		return;
	}
	if (m > n)
	{
		// The position t is measured in source pixels and advances by n / m for each output value.
		// Enlarging the two values a, b to four gives d = 0.5 and the outputs a, a, (a + b) / 2,
		// b.
		const TPos d = TPos(n) / TPos(m);
		TPos t = 0;
		for (sint32 k = 0; k < m; ++k, t += d)
		{
			const sint32 i = std::min(sint32(std::floor(t)), n - 1);
			const TPos fVirgule = t - TPos(i);
			kvassertAs(fVirgule >= 0.f, "fVirgule>=0.f");
			const CColorF &v = src[i * srcStep];
			CColorF value = v;
			if (fVirgule >= 0.5)
			{
				// In the second half of a pixel the next one blends in. The last pixel has no
				// right neighbour, so its value stays as it is.
				if (t < TPos(n - 1))
					value = v * float(1.5 - fVirgule) + src[(i + 1) * srcStep] * float(fVirgule - 0.5);
			}
			else if (t >= 1)
				value = v * float(fVirgule + 0.5) + src[(i - 1) * srcStep] * float(0.5 - fVirgule);
			dst[k * dstStep] = value;
		}
		return;
	}
	const double delta = double(n) / double(m);
	const double fXdelta = delta, fYdelta = delta;
	// clang-format off
	if (Vertical)
		kvassertAs(fYdelta>1.f, "fYdelta>1.f");
	else
		kvassertAs(fXdelta>1.f, "fXdelta>1.f");
	// clang-format on
	const float invDelta = float(1.0 / delta);
	double t = 0;
	for (sint32 k = 0; k < m; ++k)
	{
		// Each output averages the source interval from t to end, with partly covered pixels
		// weighted by their share. Reducing 3 values to 2 gives delta = 1.5: the first output is
		// (s0 + 0.5 * s1) / 1.5 and the second (0.5 * s1 + s2) / 1.5.
		const double end = t + delta;
		CColorF sum;
		while (t < end)
		{
			const double cell = std::floor(t);
			// Rounding may put the last end slightly past n. The vertical pass stops there, while
			// the horizontal one counts the last pixel again for the remainder.
			if (Vertical && cell >= n)
				break;
			const sint32 i = std::min(sint32(cell), n - 1);
			// The last step assigns end itself to t, so the exact floating-point comparison after
			// the loop holds.
			const double next = std::min(cell + 1, end);
			sum += src[i * srcStep] * float(next - t);
			t = next;
		}
		const double fX = t, fFinal = end;
		// clang-format off
		if (!Vertical)
			kvassertAs(fX==fFinal, "fX==fFinal");
		// clang-format on
		dst[k * dstStep] = sum * invDelta;
	}
}

/// The scratch pictures of blendBitmaps, kept between calls.
CBitmap &blendScratch(uint32 i)
{
	// A slot's content lasts only until the next blend that has to convert the input of the same
	// index.
	static CBitmap scratch[2];
	return scratch[i];
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Conversions

bool CBitmap::convertToFormat(TPixelFormat pixelFormat)
{
	if (pixelFormat == PixelFormat)
		return true;
	switch (pixelFormat)
	{
	case RGBA: return convertToRGBA();
	case Luminance: return convertToLuminance();
	case Alpha: return convertToAlpha();
	case AlphaLuminance: return convertToAlphaLuminance();
	case DXTC5: return convertDXTC1ToDXTC5();
	default: return false;
	}
}

bool CBitmap::convertToRGBA()
{
	if (PixelFormat == RGBA)
		return true;
	// The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass
	// for an empty picture.
	if (uint64(_Width) * _Height == 0)
		return false;
	switch (PixelFormat)
	{
	case DXTC1: return decompressDXTC1(false);
	case DXTC1Alpha: return decompressDXTC1(true);
	case DXTC3: return decompressDXTC3();
	case DXTC5: return decompressDXTC5();
	default: return convertUncompressed(RGBA);
	}
}

bool CBitmap::convertToLuminance()
{
	return convertUncompressed(Luminance);
}

bool CBitmap::convertToAlpha()
{
	return convertUncompressed(Alpha);
}

bool CBitmap::convertToAlphaLuminance()
{
	return convertUncompressed(AlphaLuminance);
}

// Rewrites each level through convertPixel. PixelFormat keeps the old format until the last level
// is done, because the loop reads it to interpret the source bytes.
bool CBitmap::convertUncompressed(TPixelFormat target)
{
	if (PixelFormat == target)
		return true;
	if (PixelFormat != RGBA && PixelFormat != Luminance && PixelFormat != Alpha && PixelFormat != AlphaLuminance)
		return false;
	if (uint64(_Width) * _Height == 0)
		return false;
	const uint32 srcBytes = bitsPerPixel(PixelFormat) / 8;
	const uint32 dstBytes = bitsPerPixel(target) / 8;
	for (uint32 i = 0; i < _MipMapCount; ++i)
	{
		const std::vector<uint8> &level = _MipLevels[i];
		const std::size_t pixels =
		    std::min<std::size_t>(std::size_t(getWidth(i)) * getHeight(i), level.size() / srcBytes);
		std::vector<uint8> converted(pixels * dstBytes);
		for (std::size_t p = 0; p < pixels; ++p)
			convertPixel(PixelFormat, level.data() + p * srcBytes, target, converted.data() + p * dstBytes);
		_MipLevels[i] = std::move(converted);
	}
	PixelFormat = target;
	return true;
}

bool CBitmap::convertDXTC1ToDXTC5()
{
	// DXTC1Alpha is refused: the opaque alpha written below would lose its transparent pixels.
	if (PixelFormat != DXTC1)
		return false;
	for (uint32 i = 0; i < _MipMapCount; ++i)
	{
		const std::vector<uint8> &level = _MipLevels[i];
		const std::size_t blocks = level.size() / 8;
		// A DXTC5 block is 8 bytes of alpha followed by 8 bytes of colour. Alpha bytes of 0xFF set
		// both end values to 255 and pick index 7, which decodes to 255, so the copied colour
		// blocks become fully opaque.
		std::vector<uint8> converted(blocks * 16, 0xFF);
		for (std::size_t b = 0; b < blocks; ++b)
			std::memcpy(converted.data() + b * 16 + 8, level.data() + b * 8, 8);
		_MipLevels[i] = std::move(converted);
	}
	PixelFormat = DXTC5;
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Mip maps and resampling

void CBitmap::generateMipMaps()
{
	// 0 passes for a power of two, but an empty picture has nothing to halve.
	if (PixelFormat != RGBA || _MipMapCount != 1 || _Width == 0 || _Height == 0 || !isPowerOf2(sint32(_Width)) ||
	    !isPowerOf2(sint32(_Height)))
		return;
	uint32 w = _Width, h = _Height;
	if (_MipLevels[0].size() < std::size_t(w) * h * 4)
		return;
	// Halves the previous level until both sides are 1 or the level table is full: 8 x 2 gives 4 x
	// 1, 2 x 1 and 1 x 1.
	for (uint32 level = 0; (w > 1 || h > 1) && level + 1 < MaxMipMap; ++level)
	{
		const uint32 w2 = (w + 1) / 2, h2 = (h + 1) / 2;
		// The step is 2 along a side that is halved and 1 along a side already at 1. In the second
		// case the two samples on that axis coincide, and the sum of four still divides by 4.
		const uint32 sx = w / w2, sy = h / h2;
		const std::vector<uint8> &src = _MipLevels[level];
		std::vector<uint8> &dst = _MipLevels[level + 1];
		dst.assign(std::size_t(w2) * h2 * 4, 0);
		for (uint32 y = 0; y < h2; ++y)
			for (uint32 x = 0; x < w2; ++x)
			{
				const std::size_t x0 = sx * x, x1 = sx * x + sx - 1;
				const std::size_t y0 = sy * y, y1 = sy * y + sy - 1;
				const uint8 *p00 = &src[(y0 * w + x0) * 4], *p10 = &src[(y0 * w + x1) * 4];
				const uint8 *p01 = &src[(y1 * w + x0) * 4], *p11 = &src[(y1 * w + x1) * 4];
				uint8 *d = &dst[(std::size_t(y) * w2 + x) * 4];
				// Adding 2 before the shift rounds to nearest: the bytes 0, 0, 1, 1 give (2 + 2)
				// >> 2 = 1 rather than 0.
				for (uint32 c = 0; c < 4; ++c)
					d[c] = uint8((p00[c] + p10[c] + p01[c] + p11[c] + 2) >> 2);
			}
		++_MipMapCount;
		w = w2;
		h = h2;
	}
}

void CBitmap::resampleTo(uint32 width, uint32 height)
{
	kvassertAs(PixelFormat == RGBA, "PixelFormat == RGBA");
	if (PixelFormat != RGBA)
		return;
	const bool hadMipMaps = _MipMapCount > 1;
	dropMipMaps();
	if (width == 0 || height == 0)
	{
		_Width = 0;
		_Height = 0;
		return;
	}
	std::vector<uint8> resampled(std::size_t(width) * height * 4, 0);
	// A source level too short for its size is not read, and the picture takes the new size with
	// zero bytes.
	if (_MipLevels[0].size() >= std::size_t(_Width) * _Height * 4)
		resample(reinterpret_cast<const uint32 *>(_MipLevels[0].data()), reinterpret_cast<uint32 *>(resampled.data()),
		         sint32(_Width), sint32(_Height), sint32(width), sint32(height));
	_MipLevels[0] = std::move(resampled);
	_Width = width;
	_Height = height;
	// generateMipMaps builds nothing unless both new sides are powers of two, so a resize to 100 x
	// 50 ends with one level.
	if (hadMipMaps)
		generateMipMaps();
}

void CBitmap::resample(const uint32 *src, uint32 *dst, sint32 srcWidth, sint32 srcHeight, sint32 dstWidth,
                       sint32 dstHeight)
{
	if (srcWidth <= 0 || srcHeight <= 0 || dstHeight <= 0 || dstWidth <= 0)
		return;
	const float toUnit = 1.f / 255.f;
	std::vector<CColorF> source(static_cast<std::size_t>(srcWidth));
	// Rows are resized first, into an intermediate picture of dstWidth x srcHeight, and its
	// columns next. Colours stay in float between the passes, so precision is cut to bytes only
	// once.
	std::vector<CColorF> rows(std::size_t(dstWidth) * srcHeight);
	const auto *bytes = reinterpret_cast<const uint8 *>(src);
	for (sint32 y = 0; y < srcHeight; ++y)
	{
		for (sint32 x = 0; x < srcWidth; ++x)
		{
			const uint8 *p = bytes + (std::size_t(y) * srcWidth + x) * 4;
			source[x] = {p[0] * toUnit, p[1] * toUnit, p[2] * toUnit, p[3] * toUnit};
		}
		resampleLine<float, false>(source.data(), 1, srcWidth, rows.data() + std::size_t(y) * dstWidth, 1, dstWidth);
	}
	std::vector<CColorF> column(static_cast<std::size_t>(dstHeight));
	auto *out = reinterpret_cast<uint8 *>(dst);
	// Truncates instead of rounding: 0.5 becomes 127. The clamp comes first because weighted sums
	// can land slightly above 1, and 256 would wrap to 0 as a byte.
	auto toByte = [](float v) { return uint8(sint32(std::clamp(v * 255.f, 0.f, 255.f))); };
	for (sint32 x = 0; x < dstWidth; ++x)
	{
		resampleLine<double, true>(rows.data() + x, dstWidth, srcHeight, column.data(), 1, dstHeight);
		for (sint32 y = 0; y < dstHeight; ++y)
		{
			uint8 *p = out + (std::size_t(y) * dstWidth + x) * 4;
			p[0] = toByte(column[y].R);
			p[1] = toByte(column[y].G);
			p[2] = toByte(column[y].B);
			p[3] = toByte(column[y].A);
		}
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Blit and mirrors

bool CBitmap::blit(const CBitmap *src, sint32 x, sint32 y)
{
	kvassertAs(this->PixelFormat == src->PixelFormat, "this->PixelFormat == src->PixelFormat");
	if (PixelFormat != src->PixelFormat)
		return false;
	const bool compressed = isCompressed(PixelFormat);
	if (compressed)
	{
		kvassertAs(!(x & 3 || y & 3), "! (x & 3 || y & 3)");
		if (x & 3 || y & 3)
			return false;
	}
	kvassertAs(PixelFormat != DonTKnow, "PixelFormat != DonTKnow");
	if (bitsPerPixel(PixelFormat) == 0)
		return false;

	sint32 width = sint32(src->_Width), height = sint32(src->_Height);
	sint32 srcX = 0, srcY = 0;
	// Clipping moves the source origin by what is cut off: x = -3 with a source 10 wide leaves
	// width 7, srcX 3 and x 0. A source wholly outside counts as success with nothing copied.
	if (x < 0)
	{
		width += x;
		if (width < 1)
			return true;
		srcX = -x;
		x = 0;
	}
	if (y < 0)
	{
		height += y;
		if (height < 1)
			return true;
		srcY = -y;
		y = 0;
	}
	if (x + width > sint32(_Width))
	{
		width = sint32(_Width) - x;
		if (width < 1)
			return true;
	}
	if (y + height > sint32(_Height))
	{
		height = sint32(_Height) - y;
		if (height < 1)
			return true;
	}

	// Units of one copy: pixels, or 4 x 4 blocks whose rows hold the blocks that cover the width.
	std::size_t unit, srcStride, dstStride;
	if (compressed)
	{
		unit = bitmapdetail::blockBytes(PixelFormat);
		// Strides round up because a row stores its partial block too, while the copied extent is
		// counted in whole blocks: a picture 10 pixels wide has a stride of 3 blocks, and a width
		// of 10 copies 2.
		srcStride = (src->_Width + 3) / 4;
		dstStride = (_Width + 3) / 4;
		x /= 4, y /= 4, srcX /= 4, srcY /= 4, width /= 4, height /= 4;
	}
	else
	{
		unit = bitsPerPixel(PixelFormat) / 8;
		srcStride = src->_Width;
		dstStride = _Width;
	}
	if (width < 1 || height < 1)
		return true;
	// Levels filled by hand may be shorter than their sizes ask: copy nothing rather than run past them.
	const std::size_t srcEnd = ((srcY + height - 1) * srcStride + srcX + width) * unit;
	// One past the last byte the copy touches. With x = 2, y = 1, width 3, height 2, a stride of 8
	// and 4 bytes per unit this is (2 * 8 + 2 + 3) * 4 = 84.
	const std::size_t dstEnd = ((y + height - 1) * dstStride + x + width) * unit;
	if (srcEnd > src->_MipLevels[0].size() || dstEnd > _MipLevels[0].size())
		return false;
	// Only level 0 changes; a mip-map chain is not rebuilt here. memcpy requires that the source
	// and target areas do not overlap.
	for (sint32 row = 0; row < height; ++row)
		std::memcpy(_MipLevels[0].data() + ((y + row) * dstStride + x) * unit,
		            src->_MipLevels[0].data() + ((srcY + row) * srcStride + srcX) * unit, width * unit);
	return true;
}

void CBitmap::mirrorHorizontally()
{
	if (PixelFormat != RGBA || _MipLevels[0].size() < std::size_t(_Width) * _Height * 4)
		return;
	const bool hadMipMaps = _MipMapCount > 1;
	dropMipMaps();
	auto *pixels = reinterpret_cast<uint8 *>(_MipLevels[0].data());
	for (uint32 y = 0; y < _Height; ++y)
	{
		uint8 *row = pixels + std::size_t(y) * _Width * 4;
		// Whole pixels swap inwards, so a width of 5 exchanges 0 with 4 and 1 with 3 and leaves 2.
		// The test for _Width > 0 comes before a < b because _Width - 1 wraps to a huge value on
		// an empty picture.
		for (uint32 a = 0, b = _Width - 1; _Width > 0 && a < b; ++a, --b)
			std::swap_ranges(row + a * 4, row + a * 4 + 4, row + b * 4);
	}
	if (hadMipMaps)
		generateMipMaps();
}

void CBitmap::mirrorVertically()
{
	if (PixelFormat != RGBA || _MipLevels[0].size() < std::size_t(_Width) * _Height * 4)
		return;
	// The chain is dropped and rebuilt rather than mirrored level by level, and generateMipMaps
	// starts only from a single level.
	const bool hadMipMaps = _MipMapCount > 1;
	dropMipMaps();
	const std::size_t rowBytes = std::size_t(_Width) * 4;
	auto pixels = _MipLevels[0].begin();
	for (uint32 a = 0, b = _Height - 1; _Height > 0 && a < b; ++a, --b)
		std::swap_ranges(pixels + a * rowBytes, pixels + (a + 1) * rowBytes, pixels + b * rowBytes);
	if (hadMipMaps)
		generateMipMaps();
}

// ---------------------------------------------------------------------------------------------------------------------
// Blending

void CBitmap::blendBitmaps(const CBitmap &Bm0, const CBitmap &Bm1, uint16 factor)
{
	// The factor is the share of Bm1 in 256ths: 0 gives Bm0 and 256 gives Bm1 exactly. A larger
	// value would make f0 negative.
	kvassertAs(factor <= 256, "factor <= 256");
	kvassertAs(Bm0._Width != 0 && Bm0._Height != 0 && Bm1._Width != 0 && Bm1._Height != 0,
	           "Bm0._Width != 0 && Bm0._Height != 0 && Bm1._Width != 0 && Bm1._Height != 0");
	kvassertAs(Bm0._Width == Bm1._Width, "Bm0._Width == Bm1._Width");
	kvassertAs(Bm0._Height == Bm1._Height, "Bm0._Height == Bm1._Height");
	if (Bm0._Width == 0 || Bm0._Height == 0 || Bm0._Width != Bm1._Width || Bm0._Height != Bm1._Height)
		return;

	const CBitmap *inputs[2] = {&Bm0, &Bm1};
	// The inputs are const, so one that is not RGBA is converted in a copy. Each index has its own
	// scratch bitmap, so converting the second input leaves the first intact.
	for (uint32 i = 0; i < 2; ++i)
		if (inputs[i]->PixelFormat != RGBA)
		{
			CBitmap &scratch = blendScratch(i);
			scratch = *inputs[i];
			if (!scratch.convertToRGBA())
			{
				kvstop;
				return;
			}
			inputs[i] = &scratch;
		}
	const std::size_t bytes = std::size_t(Bm0._Width) * Bm0._Height * 4;
	if (inputs[0]->_MipLevels[0].size() < bytes || inputs[1]->_MipLevels[0].size() < bytes)
	{
		kvstop;
		return;
	}
	// Read before this bitmap is resized, in case the caller passed it as an input after all.
	std::vector<uint8> blended(bytes);
	const uint8 *b0 = inputs[0]->_MipLevels[0].data();
	const uint8 *b1 = inputs[1]->_MipLevels[0].data();
	const sint32 f1 = factor, f0 = 256 - sint32(factor);
	// With factor 64, b0 = 100 and b1 = 200 this gives (64 * 200 + 192 * 100) >> 8 = 125.
	for (std::size_t i = 0; i < bytes; ++i)
		blended[i] = uint8((f1 * b1[i] + f0 * b0[i]) >> 8);
	// The size is copied out before the resize because Bm0 may be this very bitmap.
	const uint32 w = Bm0._Width, h = Bm0._Height;
	resizeBuffer(w, h, RGBA);
	_MipLevels[0] = std::move(blended);
}

// ---------------------------------------------------------------------------------------------------------------------
// Size only

void CBitmap::loadSize(IStream &f, uint32 &width, uint32 &height)
{
	// Cleared first, so a stream that cannot be read reports 0 x 0.
	width = 0;
	height = 0;
	kvassert(f.isReading());
	if (!f.isReading())
		return;
	uint32 magic = 0;
	f.serialize(magic);
	if (magic == 0x20534444)
	{
		bitmapdetail::CDDSHeader header;
		header.read(f);
		width = header.width();
		height = header.height();
	}
	else
	{
		bitmapdetail::seekToStart(f);
		bitmapdetail::CTgaHeader header;
		if (!header.serializeUpToDepth(f))
			return;
		f.serialize(header.Descriptor);
		width = header.Width;
		height = header.Height;
	}
	// Rewinds so that the caller can go on to load the picture from the same stream.
	bitmapdetail::seekToStart(f);
}

void CBitmap::loadSize(const std::string &path, uint32 &width, uint32 &height)
{
	width = 0;
	height = 0;
	CIFile f;
	if (!f.open(path))
		return;
	loadSize(f, width, height);
}

} // namespace KVMISC
