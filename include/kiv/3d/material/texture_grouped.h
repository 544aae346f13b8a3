/// Several textures of one size and format stacked into one picture, top to bottom, with the rectangle of texture
/// coordinates of each: particles animate by moving between the rectangles. Incompatible textures are replaced by
/// placeholders with a warning.
#pragma once

#include "kiv/3d/material/texture.h"
#include "kiv/misc/uv.h"

#include <vector>

namespace KV3D
{

class CTextureGrouped : public ITexture
{
public:
	/// The corners of one sub-texture: (u min, v min), (u max, v min), (u max, v max), (u min, v max).
	struct CSubTexRect
	{
		CUV uv0, uv1, uv2, uv3;
	};

	/// Filters without mip maps.
	CTextureGrouped();

	/// Takes the textures (nbTex > 0). When they differ in size or format, every entry of the caller's array is
	/// replaced by a placeholder file texture first.
	void setSubTextures(ITexture **textures, uint32 nbTex);
	[[nodiscard]] uint32 getNbTextures() const { return _NbTex; }
	[[nodiscard]] ITexture *getTexture(uint32 index) const
	{
		return index < _Textures.size() ? _Textures[index].getPtr() : nullptr;
	}
	[[nodiscard]] const std::vector<CSubTexRect> &getSubTexRects() const { return _SubTexRects; }
	/// The u and v extent of one sub-texture in the grouped picture.
	[[nodiscard]] CUV getSubTexExtent() const { return _SubTexExtent; }

	void releasePicture() override;
	[[nodiscard]] bool supportSharing() const override;
	[[nodiscard]] std::string makeShareName() const override;
	void fillBitmap() override;

	std::string getClassName() override { return "CTextureGrouped"; }
	/// No texture-base part: the count, then the sub-textures.
	void serialize(IStream &f) override;

private:
	/// False (with the warning block) when the textures differ in size or format, or one is missing.
	static bool areCompatible(ITexture **textures, uint32 count);
	/// The size of one sub-texture, read from the file header when the first is a file texture.
	static void subTextureSize(ITexture &first, uint32 &width, uint32 &height);

	uint32 _NbTex = 0;
	std::vector<CCountedPtr<ITexture>> _Textures;
	CUV _SubTexExtent;
	std::vector<CSubTexRect> _SubTexRects;
};

} // namespace KV3D
