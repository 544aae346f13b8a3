/// The placeholder texture of a tile without a diffuse bitmap: a 16 x 16 white frame with an arrow toward row 0 on
/// a transparent ground, made whenever the texture is generated. Never written to a stream.
#pragma once

#include "kiv/3d/material/texture.h"

namespace KV3D
{

class CTextureCross : public ITexture
{
public:
	void fillBitmap() override;
	std::string getClassName() override { return "CTextureCross"; }
	void serialize(IStream &f) override;
};

} // namespace KV3D
