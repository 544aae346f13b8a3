/*
 * Mixes the pictures of two source textures into one. The setters and reading only mark the
 * picture stale; the next ensurePicture runs fillBitmap, which makes both sources fill their own
 * pictures first and then blends them by the mix factor. A missing source or a difference in size
 * gives the placeholder instead.
 */
#include "kiv/3d/material/texture_blend.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

namespace KV3D
{

void CTextureBlend::setSource(uint index, ITexture *source)
{
	kvassertAs(index < 2, "index < 2");
	if (index >= 2 || source == _Sources[index])
		return;
	_Sources[index] = source;
	markDirty();
}

void CTextureBlend::setMixFactor(uint16 factor)
{
	if (factor == _MixFactor)
		return;
	_MixFactor = factor;
	// The picture is the mix: a new factor is a new picture.
	markDirty();
}

void CTextureBlend::releasePicture()
{
	for (const auto &source : _Sources)
		releaseIfAllowed(source);
	ITexture::releasePicture();
}

bool CTextureBlend::supportSharing() const
{
	return _Sources[0] && _Sources[1] && _Sources[0]->supportSharing() && _Sources[1]->supportSharing();
}

std::string CTextureBlend::makeShareName() const
{
	kvassert(supportSharing());
	if (!supportSharing())
		return {};
	char name[1024];
	// The factor belongs in the name: the same two sources mixed at 10 and at 20 are different
	// pictures and must not be shared.
	formatToBuffer(name, sizeof(name), "BlendTex0:%s:BlendTex1:%s:blendFactor:%d", _Sources[0]->makeShareName().c_str(),
	               _Sources[1]->makeShareName().c_str(), int(_MixFactor));
	return name;
}

void CTextureBlend::fillBitmap()
{
	if (!_Sources[0] || !_Sources[1])
	{
		makePlaceholder();
		return;
	}
	_Sources[0]->ensurePicture();
	_Sources[1]->ensurePicture();
	const bool sameSize =
	    _Sources[0]->getWidth() == _Sources[1]->getWidth() && _Sources[0]->getHeight() == _Sources[1]->getHeight();
	// A real picture and the placeholder of a missing file differ in size: blending them would read past one.
	kvassertMessage(sameSize, "the sources of a blend texture differ in size");
	if (!sameSize)
	{
		makePlaceholder();
		return;
	}
	blendBitmaps(*_Sources[0], *_Sources[1], _MixFactor);
}

void CTextureBlend::serialize(IStream &f)
{
	f.serializeVersion(0);
	serializeTextureBase(f);
	for (auto &source : _Sources)
	{
		serializeTexturePointer(f, source, this);
		// Marked inside the loop, so that if reading the second source throws, the replaced first
		// one has already made the old picture stale.
		if (f.isReading())
			markDirty();
	}
	f.serialize(_MixFlag, _MixFactor);
}

} // namespace KV3D
