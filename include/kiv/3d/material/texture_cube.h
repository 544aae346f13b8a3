/// Six face textures that together form a cube map. Filling it fills the faces: a missing face takes the first
/// present one, faces of another size are resampled to it, and the faces are mirrored into the driver's orientation
/// unless the cube keeps theirs. The cube's own bitmap stays empty; the faces carry the pictures.
#pragma once

#include "kiv/3d/material/texture.h"

namespace KV3D
{

class CTextureCube : public ITexture
{
public:
	static constexpr uint NumFaces = 6;

	void setFace(uint face, ITexture *texture);
	[[nodiscard]] ITexture *getFace(uint face) const { return face < NumFaces ? _Faces[face].getPtr() : nullptr; }
	[[nodiscard]] bool getKeepOrientation() const { return _KeepOrientation; }

	void releasePicture() override;
	[[nodiscard]] bool supportSharing() const override { return true; }
	[[nodiscard]] std::string makeShareName() const override;
	void selectVariant(uint index) override;
	[[nodiscard]] bool hasVariants() const override;
	[[nodiscard]] ITexture *makeVariantCopy(uint index) override;
	[[nodiscard]] bool isCubeMap() const override { return true; }
	void fillBitmap() override;

	std::string getClassName() override { return "CTextureCube"; }
	void serialize(IStream &f) override;

private:
	CCountedPtr<ITexture> _Faces[NumFaces];
	bool _KeepOrientation = false;
};

} // namespace KV3D
