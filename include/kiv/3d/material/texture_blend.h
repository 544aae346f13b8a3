/// The mix of two textures by a factor, computed from them; the exporter builds one for water from two maps. A missing
/// source gives the placeholder picture.
#pragma once

#include "kiv/3d/material/texture.h"

namespace KV3D
{

/// The RGBA mix of two textures: factor 0 gives the first, 256 the second.
class CTextureBlend : public ITexture
{
public:
	void setSource(uint index, ITexture *source);
	[[nodiscard]] ITexture *getSource(uint index) const { return index < 2 ? _Sources[index].getPtr() : nullptr; }
	/// 0 to 256; a change makes the picture again.
	void setMixFactor(uint16 factor);
	[[nodiscard]] uint16 getMixFactor() const { return _MixFactor; }

	void releasePicture() override;
	[[nodiscard]] bool supportSharing() const override;
	[[nodiscard]] std::string makeShareName() const override;
	/// The placeholder without both sources, or with sources of different sizes.
	void fillBitmap() override;

	std::string getClassName() override { return "CTextureBlend"; }
	void serialize(IStream &f) override;

private:
	uint16 _MixFactor = 0;
	CCountedPtr<ITexture> _Sources[2];
	/// Stored; nothing reads it.
	bool _MixFlag = true;
};

} // namespace KV3D
