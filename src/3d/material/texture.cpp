#include "kiv/3d/material/texture.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

ITexture::ITexture(const ITexture &other) : CBitmap(), CRefCount(), IStreamable()
{
	*this = other;
}

ITexture &ITexture::operator=(const ITexture &other)
{
	if (this != &other)
	{
		_TransferFormat = other._TransferFormat;
		_MayRelease = other._MayRelease;
		_WrapModeS = other._WrapModeS;
		_WrapModeT = other._WrapModeT;
		_MagnifyFilter = other._MagnifyFilter;
		_MinifyFilter = other._MinifyFilter;
	}
	markDirty();
	return *this;
}

ITexture::~ITexture()
{
	_DirtyRects.clear();
	_DriverTexture.deletePointee();
}

void ITexture::setFilters(uint32 magFilter, uint32 minFilter)
{
	const bool mipMapsBefore = usesMipMaps(_MinifyFilter);
	_MagnifyFilter = sint32(magFilter);
	_MinifyFilter = sint32(minFilter);
	// The driver keeps the mip maps or not; only a change between the two needs a new upload.
	if (usesMipMaps(_MinifyFilter) != mipMapsBefore)
		markDirty();
}

void ITexture::releasePicture()
{
	resetToEmpty(RGBA);
	_PictureReady = false;
}

void ITexture::markDirty()
{
	_DirtyRects.clear();
	_NeedsUpload = true;
	_PictureReady = false;
}

void ITexture::touchRegion(const CIntRect &rect)
{
	kvassert(!supportSharing());
	if (_NeedsUpload && _DirtyRects.empty())
	{
		// The whole picture is pending already.
		_PictureReady = false;
		return;
	}
	_DirtyRects.push_back(rect);
	_NeedsUpload = true;
	_PictureReady = false;
}

void ITexture::ensurePicture()
{
	if (_PictureReady)
		return;
	fillBitmap();
	_PictureReady = true;
}

void ITexture::setTransferFormat(sint32 format)
{
	if (format == _TransferFormat)
		return;
	_TransferFormat = format;
	markDirty();
}

void ITexture::serializeTextureBase(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_TransferFormat, _WrapModeS, _WrapModeT, _MinifyFilter, _MagnifyFilter);
}

} // namespace KV3D
