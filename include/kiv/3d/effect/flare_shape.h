/// A lens flare: up to ten textured sprites laid out on the line from the light's screen position through the
/// screen centre, faded by the view depth and by occlusion, with an optional full-screen dazzle when the light is
/// near the centre. The shape only describes the flare; `CFlareModel` shows it and keeps its fade state.
#pragma once

#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"

namespace KV3D
{

class CFlareShape : public IShape
{
public:
	static constexpr uint MaxFlareNum = 10;

	CFlareShape();

	std::string getClassName() override { return "CFlareShape"; }
	/// Version 2; older versions lack the maximum display distance.
	void serialize(IStream &f) override;

	/// A `CFlareModel` at the default position.
	CTransformShape *createInstance(CScene &scene) override;
	/// Only the light's position counts: false when it lies in front of one of the planes.
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	/// The model's render observer draws.
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	void flushTextures(IDriver &driver) override;
	/// Two per flare that has a texture.
	float getNumTriangles(float distance) override;

	void setTexture(uint index, ITexture *texture);
	[[nodiscard]] ITexture *getTexture(uint index) const;
	/// Half size of the sprite.
	void setSize(uint index, float size);
	[[nodiscard]] float getSize(uint index) const;
	/// 0 at the light, 1 at the screen centre.
	void setRelativePos(uint index, float pos);
	[[nodiscard]] float getRelativePos(uint index) const;

	void setColor(CRGBA color) { _Color = color; }
	[[nodiscard]] CRGBA getColor() const { return _Color; }
	/// Seconds to fade fully in or out.
	void setPersistence(float seconds) { _Persistence = seconds; }
	[[nodiscard]] float getPersistence() const { return _Persistence; }
	void setFlareSpacing(float spacing) { _Spacing = spacing; }
	[[nodiscard]] float getFlareSpacing() const { return _Spacing; }
	void setAttenuable(bool on) { _Attenuable = on; }
	[[nodiscard]] bool getAttenuable() const { return _Attenuable; }
	/// In half screen widths from the centre.
	void setAttenuationRange(float range) { _AttenuationRange = range; }
	[[nodiscard]] float getAttenuationRange() const { return _AttenuationRange; }
	void setFirstFlareKeepSize(bool on) { _FirstFlareKeepSize = on; }
	[[nodiscard]] bool getFirstFlareKeepSize() const { return _FirstFlareKeepSize; }
	void enableDazzle(bool on) { _DazzleEnabled = on; }
	[[nodiscard]] bool hasDazzle() const { return _DazzleEnabled; }
	void setDazzleColor(CRGBA color) { _DazzleColor = color; }
	[[nodiscard]] CRGBA getDazzleColor() const { return _DazzleColor; }
	void setDazzleAttenuationRange(float range) { _DazzleAttenuationRange = range; }
	[[nodiscard]] float getDazzleAttenuationRange() const { return _DazzleAttenuationRange; }
	void setMaxViewDist(float dist) { _MaxViewDist = dist; }
	[[nodiscard]] float getMaxViewDist() const { return _MaxViewDist; }
	/// Fraction of the maximum view distance from which the flare fades out.
	void setMaxViewDistRatio(float ratio) { _MaxViewDistRatio = ratio; }
	[[nodiscard]] float getMaxViewDistRatio() const { return _MaxViewDistRatio; }
	void setDistanceFade(bool on) { _NoDistanceFade = !on; }
	[[nodiscard]] bool hasDistanceFade() const { return !_NoDistanceFade; }

	CTrackDefaultVector &getDefaultPos() { return _DefaultPos; }

private:
	// What a new shape holds, and what a file that leaves these out by its flags gives.
	static constexpr float DefaultAttenuationRange = 1.f;
	static constexpr CRGBA DefaultDazzleColor{0, 0, 0, 0};
	static constexpr float DefaultDazzleAttenuationRange = 0.f;
	static constexpr float DefaultMaxViewDist = 1000.f;
	static constexpr float DefaultMaxViewDistRatio = 0.9f;

	CTrackDefaultVector _DefaultPos{CVector(0, 0, 0)};
	CCountedPtr<ITexture> _Tex[MaxFlareNum];
	CRGBA _Color{255, 255, 255, 255};
	CRGBA _DazzleColor = DefaultDazzleColor;
	float _Size[MaxFlareNum];
	float _Pos[MaxFlareNum];
	float _Persistence = 1.f;
	float _Spacing = 1.f;
	bool _Attenuable = false;
	float _AttenuationRange = DefaultAttenuationRange;
	bool _FirstFlareKeepSize = false;
	bool _DazzleEnabled = false;
	float _DazzleAttenuationRange = DefaultDazzleAttenuationRange;
	float _MaxViewDist = DefaultMaxViewDist;
	float _MaxViewDistRatio = DefaultMaxViewDistRatio;
	bool _NoDistanceFade = false;
};

} // namespace KV3D
