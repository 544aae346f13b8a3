/// The height differences of a height map, computed from it: the bump picture of water surfaces. A missing height
/// map gives the placeholder picture.
#pragma once

#include "kiv/3d/material/texture.h"

namespace KV3D
{

/// A `DsDt` picture of a height map's differences: per pixel the horizontal (byte 0) and vertical (byte 1)
/// difference of the green channel, optionally stretched to the full byte range with the stretch factor kept.
class CTextureBump : public ITexture
{
public:
	CTextureBump();

	void setHeightSource(ITexture *heightSource);
	[[nodiscard]] ITexture *getHeightSource() const { return _HeightSource; }
	/// The factor that maps the stretched values back to the raw differences; for normalised pictures only.
	[[nodiscard]] float getStretchFactor() const;
	void setNoSharing(bool noSharing) { _NoSharing = noSharing; }
	[[nodiscard]] bool getNoSharing() const { return _NoSharing; }
	/// On: absolute differences; off: differences offset by 127.
	void setMagnitudeMode(bool on) { _MagnitudeMode = on; }
	[[nodiscard]] bool getMagnitudeMode() const { return _MagnitudeMode; }
	void setForceNormalize(bool on) { _ForceNormalize = on; }
	[[nodiscard]] bool getForceNormalize() const { return _ForceNormalize; }

	/// The filters of a bump picture are fixed: asserts and changes nothing.
	void setFilters(uint32 magFilter, uint32 minFilter) override;
	void releasePicture() override;
	[[nodiscard]] bool supportSharing() const override;
	[[nodiscard]] std::string makeShareName() const override;
	void fillBitmap() override;

	std::string getClassName() override { return "CTextureBump"; }
	void serialize(IStream &f) override;

private:
	/// Stretches the bytes to the full range and sets the factor.
	void normalize();

	CCountedPtr<ITexture> _HeightSource;
	float _StretchFactor = 0.f;
	bool _NoSharing = false;
	bool _MagnitudeMode = false;
	bool _ForceNormalize = true;
};

} // namespace KV3D
