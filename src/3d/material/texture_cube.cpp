/*
 * Treats a set of face textures as one cube texture. It holds no pixels of its own: fillBitmap
 * fills the faces' pictures, brings them to the size of the first set face and mirrors them unless
 * _KeepOrientation is set. Releasing and variant selection are passed on to the faces that are
 * set.
 */
#include "kiv/3d/material/texture_cube.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

void CTextureCube::setFace(uint face, ITexture *texture)
{
	kvassert(face < NumFaces);
	if (face < NumFaces)
		_Faces[face] = texture;
}

void CTextureCube::releasePicture()
{
	for (const auto &face : _Faces)
		if (face)
			face->releasePicture();
	// The pictures are the faces': the next ensurePicture must fill them again.
	setPictureReady(false);
}

std::string CTextureCube::makeShareName() const
{
	std::string name;
	for (const auto &face : _Faces)
		if (face)
			name += face->makeShareName();
	return name;
}

void CTextureCube::selectVariant(uint index)
{
	for (const auto &face : _Faces)
		if (face)
			face->selectVariant(index);
	markDirty();
}

bool CTextureCube::hasVariants() const
{
	for (const auto &face : _Faces)
		if (face && face->hasVariants())
			return true;
	return false;
}

ITexture *CTextureCube::makeVariantCopy(uint index)
{
	// The result may be this very texture, so a caller must not take it for a separate copy.
	if (!hasVariants())
		return this;
	auto *copy = new CTextureCube;
	copy->ITexture::operator=(*this);
	copy->_KeepOrientation = _KeepOrientation;
	for (uint face = 0; face < NumFaces; ++face)
		if (_Faces[face])
			copy->_Faces[face] = _Faces[face]->makeVariantCopy(index);
	return copy;
}

void CTextureCube::fillBitmap()
{
	ITexture *model = nullptr;
	for (const auto &face : _Faces)
	{
		if (face)
		{
			model = face;
			break;
		}
	}
	if (!model)
		return;
	model->ensurePicture();

	for (uint f = 0; f < NumFaces; ++f)
	{
		// The slot keeps the model after the fill, so share names and writing then treat this face
		// as set.
		if (!_Faces[f])
			_Faces[f] = model;
		ITexture &face = *_Faces[f];
		face.ensurePicture();
		if (face.getWidth() != model->getWidth() || face.getHeight() != model->getHeight())
		{
			// Only RGBA pictures resample; a face that cannot become one keeps its size.
			if (face.getPixelFormat() == RGBA || face.convertToRGBA())
				face.resampleTo(model->getWidth(), model->getHeight());
		}
		if (!_KeepOrientation)
		{
			if (f < 4)
				face.mirrorHorizontally();
			else
				face.mirrorVertically();
		}
	}
}

void CTextureCube::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	serializeTextureBase(f);
	for (auto &face : _Faces)
		serializeTexturePointer(f, face, this);
	if (f.isReading())
		markDirty();
	// Version 0 data has no such flag, and the member then keeps the value it had.
	if (version >= 1)
		f.serialize(_KeepOrientation);
}

} // namespace KV3D
