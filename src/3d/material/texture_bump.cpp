/*
 * Turns the green channel of a height texture into a two-byte map of slopes along s and t.
 * fillBitmap takes differences between wrapped neighbours, and normalize may then stretch them to
 * the full byte range and keep the factor that undoes this. Changing the height source or reading
 * marks the picture stale.
 */
#include "kiv/3d/material/texture_bump.h"

#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstdlib>

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// Bump

CTextureBump::CTextureBump()
{
	// The base version is called by name because this class's own setFilters only stops.
	ITexture::setFilters(Linear, LinearMipMapOff);
}

void CTextureBump::setHeightSource(ITexture *heightSource)
{
	if (heightSource == _HeightSource)
		return;
	_HeightSource = heightSource;
	markDirty();
}

float CTextureBump::getStretchFactor() const
{
	// The factor is set by normalize during fillBitmap, so it describes the picture only once that
	// has been filled.
	kvassert(_ForceNormalize);
	return _StretchFactor;
}

void CTextureBump::setFilters(uint32 magFilter, uint32 minFilter)
{
	(void)magFilter;
	(void)minFilter;
	kvstop;
}

void CTextureBump::releasePicture()
{
	ITexture::releasePicture();
	releaseIfAllowed(_HeightSource);
}

bool CTextureBump::supportSharing() const
{
	return !_NoSharing && _HeightSource && _HeightSource->supportSharing();
}

std::string CTextureBump::makeShareName() const
{
	kvassert(supportSharing());
	return "BumpDsDt:" + (_HeightSource ? _HeightSource->makeShareName() : std::string());
}

void CTextureBump::fillBitmap()
{
	if (!_HeightSource)
	{
		makePlaceholder();
		return;
	}
	ITexture &heights = *_HeightSource;
	heights.ensurePicture();
	// The loop below reads four bytes per pixel and takes the second, so any other format must be
	// converted first.
	if (!heights.convertToFormat(RGBA))
	{
		makePlaceholder();
		return;
	}
	const uint32 width = heights.getWidth();
	const uint32 height = heights.getHeight();
	dropMipMaps();
	resizeBuffer(width, height, DsDt);

	const std::vector<uint8> &source = heights.getPixels(0);
	std::vector<uint8> &bump = getPixels(0);
	auto green = [&](uint32 x, uint32 y) { return sint32(source[(size_t(y) * width + x) * 4 + 1]); };
	for (uint32 y = 0; y < height; ++y)
	{
		// The neighbour before the first row or column is the last one, whatever the size.
		const uint32 up = y == 0 ? height - 1 : y - 1;
		const uint32 down = (y + 1) % height;
		for (uint32 x = 0; x < width; ++x)
		{
			const uint32 left = x == 0 ? width - 1 : x - 1;
			const uint32 right = (x + 1) % width;
			const sint32 ds = green(right, y) - green(left, y);
			const sint32 dt = green(x, down) - green(x, up);
			uint8 *pixel = &bump[(size_t(y) * width + x) * 2];
			// Neighbours of 100 and 90 differ by 10, stored as 10 in magnitude mode and as 137
			// otherwise; -10 becomes 10 or 117.
			if (_MagnitudeMode)
			{
				pixel[0] = uint8(std::abs(ds));
				pixel[1] = uint8(std::abs(dt));
			}
			else
			{
				// The low 8 bits are kept, as stored pictures were made.
				pixel[0] = uint8(ds + 127);
				pixel[1] = uint8(dt + 127);
			}
		}
	}
	if (_ForceNormalize)
		normalize();
	releaseIfAllowed(_HeightSource);
}

void CTextureBump::normalize()
{
	std::vector<uint8> &bytes = getPixels(0);
	if (_MagnitudeMode)
	{
		const uint8 m = bytes.empty() ? 0 : *std::max_element(bytes.begin(), bytes.end());
		// A flat picture has no largest slope to divide by, so it stays as it is with a factor of
		// 1.
		if (m == 0)
		{
			_StretchFactor = 1.f;
			return;
		}
		// With a largest byte of 51, k is 5: a 20 is stored as 100, and the stretch factor 0.2
		// brings it back to 20.
		const float k = 255.f / float(m);
		for (uint8 &b : bytes)
			b = uint8(sint32(k * float(b)));
		_StretchFactor = 1.f / k;
		return;
	}
	auto decode = [](uint8 b) { return sint32(sint8(uint8(b - 127))); };
	sint32 m = 0;
	for (uint8 b : bytes)
		m = std::max(m, std::abs(decode(b)));
	if (m == 0)
	{
		_StretchFactor = 1.f;
		return;
	}
	// Zero stays at 127. With a largest slope of 64, +64 becomes 254 and -64 becomes 0.
	const float k = 127.f / float(m);
	for (uint8 &b : bytes)
		b = uint8(sint32(k * float(decode(b)) + 127.f));
	_StretchFactor = 1.f / k;
}

void CTextureBump::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	serializeTextureBase(f);
	// Read into a local pointer, so the member keeps its old source if reading throws.
	CCountedPtr<ITexture> heightSource = _HeightSource;
	serializeTexturePointer(f, heightSource, this);
	if (f.isReading())
	{
		_HeightSource = heightSource;
		markDirty();
	}
	f.serialize(_NoSharing);
	if (version >= 1)
		f.serialize(_MagnitudeMode);
	if (version >= 2)
		f.serialize(_ForceNormalize);
}

} // namespace KV3D
