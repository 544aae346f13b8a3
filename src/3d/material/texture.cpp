#include "kiv/3d/material/texture.h"

#include "kiv/misc/debug.h"

#include <algorithm>
#include <vector>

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

namespace
{

/// The textures whose bodies are being read on this thread, outermost first.
thread_local std::vector<const ITexture *> TexturesBeingRead;

struct CReadingGuard
{
	explicit CReadingGuard(const ITexture *texture) : Pushed(texture != nullptr)
	{
		if (Pushed)
			TexturesBeingRead.push_back(texture);
	}
	~CReadingGuard()
	{
		if (Pushed)
			TexturesBeingRead.pop_back();
	}
	bool Pushed;
};

} // namespace

void ITexture::serializeTexturePointer(IStream &f, CCountedPtr<ITexture> &texture, ITexture *owner)
{
	if (!f.isReading())
	{
		ITexture *written = texture;
		f.serializePolyPointer(written);
		return;
	}
	CReadingGuard guard(owner);
	ITexture *read = nullptr;
	try
	{
		f.serializePolyPointer(read);
	}
	catch (...)
	{
		// The object whose body failed is the caller's to free; a loop is not adopted.
		if (read && std::find(TexturesBeingRead.begin(), TexturesBeingRead.end(), read) == TexturesBeingRead.end())
			texture = read;
		throw;
	}
	if (read && std::find(TexturesBeingRead.begin(), TexturesBeingRead.end(), read) != TexturesBeingRead.end())
		throw EInvalidDataStream(f);
	texture = read;
}

} // namespace KV3D
