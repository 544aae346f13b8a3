/// The base of every texture: a picture (the `CBitmap` part) with the parameters the driver uploads and samples it
/// with, a record of what changed since the last upload, and `fillBitmap`, through which each kind of texture makes
/// its picture on demand.
///
/// Textures are shared by reference count between materials and written into shape files by class name. The picture
/// exists from `ensurePicture` to `releasePicture`: any change of what it would be calls `markDirty`, so the next
/// `ensurePicture` rebuilds it and the driver sends all of it again; a texture that does not support sharing may
/// instead record the rectangles that changed (`touchRegion`), and the driver then sends only those.
/// Only the driver clears the upload marks (`clearUploadMarks`).
#pragma once

#include "kiv/3d/driver/driver_record.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/stream.h"

#include <list>
#include <string>

namespace KV3D
{
using namespace KVMISC;

class ITexture : public CBitmap, public CRefCount, public IStreamable
{
public:
	enum TWrapMode : sint32
	{
		WrapRepeat = 0,
		WrapClamp,
	};
	enum TMagFilter : sint32
	{
		Nearest = 0,
		Linear,
	};
	/// Codes 0 and 3 sample level 0 only; the others use the mip maps.
	enum TMinFilter : sint32
	{
		NearestMipMapOff = 0,
		NearestMipMapNearest,
		NearestMipMapLinear,
		LinearMipMapOff,
		LinearMipMapNearest,
		LinearMipMapLinear,
	};

	ITexture() = default;
	/// An empty picture with the other's parameters; the copy must be filled again.
	ITexture(const ITexture &other);
	/// Takes the parameters, not the picture, and marks the whole texture changed.
	ITexture &operator=(const ITexture &other);
	/// Deletes the driver's record of the texture.
	~ITexture() override;

	virtual void setFilters(uint32 magFilter, uint32 minFilter);
	/// Frees the picture; the next ensurePicture fills it again.
	virtual void releasePicture();
	[[nodiscard]] virtual bool supportSharing() const { return false; }
	/// The name under which equal textures share one driver texture.
	[[nodiscard]] virtual std::string makeShareName() const { return {}; }
	[[nodiscard]] virtual bool allowsSizeReduction() const { return false; }
	virtual void selectVariant(uint index) { (void)index; }
	[[nodiscard]] virtual bool hasVariants() const { return false; }
	/// A texture showing variant index; the texture itself when it has none. A new texture belongs to the caller.
	[[nodiscard]] virtual ITexture *makeVariantCopy(uint index)
	{
		(void)index;
		return this;
	}
	[[nodiscard]] virtual bool isCubeMap() const { return false; }
	/// Writes the picture into the bitmap part.
	virtual void fillBitmap() = 0;

	/// The whole picture must be made and sent again.
	void markDirty();
	/// Only this rectangle changed; for textures that do not support sharing.
	void touchRegion(const CIntRect &rect);
	/// Fills the picture when it is not ready.
	void ensurePicture();

	[[nodiscard]] bool needsUpload() const { return _NeedsUpload; }
	[[nodiscard]] bool isPictureReady() const { return _PictureReady; }
	/// The rectangles to send; empty while needsUpload() means the whole picture.
	[[nodiscard]] const std::list<CIntRect> &getDirtyRects() const { return _DirtyRects; }
	/// The driver has taken everything over.
	void clearUploadMarks()
	{
		_NeedsUpload = false;
		_DirtyRects.clear();
	}

	void setTransferFormat(sint32 format);
	[[nodiscard]] sint32 getTransferFormat() const { return _TransferFormat; }
	void setWrapS(TWrapMode mode) { _WrapModeS = mode; }
	void setWrapT(TWrapMode mode) { _WrapModeT = mode; }
	[[nodiscard]] TWrapMode getWrapS() const { return TWrapMode(_WrapModeS); }
	[[nodiscard]] TWrapMode getWrapT() const { return TWrapMode(_WrapModeT); }
	[[nodiscard]] sint32 getMagFilter() const { return _MagnifyFilter; }
	[[nodiscard]] sint32 getMinFilter() const { return _MinifyFilter; }
	[[nodiscard]] bool mipMapOn() const { return usesMipMaps(_MinifyFilter); }
	/// Whether the picture may be freed once it has been sent or used by a composite texture.
	void setReleasable(bool mayRelease) { _MayRelease = mayRelease; }
	[[nodiscard]] bool getReleasable() const { return _MayRelease; }

	[[nodiscard]] IDriverRecord *getDriverTexture() const { return _DriverTexture.get(); }
	void setDriverTexture(IDriverRecord *record) { _DriverTexture = record; }

	/// Version 0 and the transfer format, wrap modes and filters; neither the picture nor the marks.
	void serializeTextureBase(IStream &f);

	/// A texture as a polymorphic pointer. Reading takes a reference on the texture read and lets the old one go,
	/// also when the texture's own body fails; owner is the texture being read, if any. A texture that refers back
	/// to one still being read (a loop that only a damaged stream holds) throws EInvalidDataStream.
	static void serializeTexturePointer(IStream &f, CCountedPtr<ITexture> &texture, ITexture *owner = nullptr);

protected:
	static bool usesMipMaps(sint32 minFilter) { return minFilter != NearestMipMapOff && minFilter != LinearMipMapOff; }
	/// Releases the picture of a part that a composite texture has consumed, when the part allows it.
	static void releaseIfAllowed(ITexture *part)
	{
		if (part && part->_MayRelease)
			part->releasePicture();
	}
	void setPictureReady(bool ready) { _PictureReady = ready; }

	bool _NeedsUpload = false;
	bool _PictureReady = false;
	bool _MayRelease = true;
	sint32 _TransferFormat = 0;
	sint32 _WrapModeS = WrapRepeat;
	sint32 _WrapModeT = WrapRepeat;
	sint32 _MinifyFilter = LinearMipMapLinear;
	sint32 _MagnifyFilter = Linear;
	CWeakRefPtr<IDriverRecord> _DriverTexture;
	std::list<CIntRect> _DirtyRects;
};

} // namespace KV3D
