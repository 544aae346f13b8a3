/// Animated materials, in two halves. `CMaterialBase` is the shared, streamed part kept in the shape: the material's
/// name, the default value of every animatable property and the table of textures that the texture value picks
/// from. `CAnimatedMaterial` is the per-instance animatable object that the channel mixer drives; applying it writes
/// the current values into the instance's own `CMaterial`.
///
/// Value ids (also touch bits; bit 0 is the owner bit): 1 ambient, 2 diffuse, 3 specular, 4 shininess, 5 emissive,
/// 6 opacity, 7 texture, then for stage s the five values 8 + 5s + k: UTrans, VTrans, UScale, VScale, WRot.
#pragma once

#include "kiv/3d/animation/animatable.h"
#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"

#include <map>
#include <string>

namespace KV3D
{

class CMaterialBase : public CRefCount
{
public:
	/// The default tracks of one stage's texture transform.
	struct CTexAnimTracks
	{
		CTrackDefaultFloat UTransDefault{0.f};
		CTrackDefaultFloat VTransDefault{0.f};
		CTrackDefaultFloat UScaleDefault{1.f};
		CTrackDefaultFloat VScaleDefault{1.f};
		/// Not streamed.
		CTrackDefaultFloat WRotDefault{0.f};
	};

	CMaterialBase();

	/// The defaults become the material's values, with the stage transforms of its user texture matrices.
	void takeDefaultsFrom(CMaterial &material);

	void setTableTexture(uint32 id, ITexture *texture);
	[[nodiscard]] bool hasTableTexture(uint32 id) const { return _TextureTable.count(id) != 0; }
	[[nodiscard]] ITexture *getTableTexture(uint32 id) const;

	void serialize(IStream &f);

	std::string MaterialName;
	CTrackDefaultRGBA AmbientDefault;
	CTrackDefaultRGBA DiffuseDefault;
	CTrackDefaultRGBA SpecularDefault;
	CTrackDefaultFloat ShininessDefault;
	CTrackDefaultRGBA EmissiveDefault;
	CTrackDefaultFloat OpacityDefault;
	CTrackDefaultInt TextureDefault;
	CTexAnimTracks StageDefaults[IDRV_MAT_MAXTEXTURES];

private:
	std::map<uint32, CCountedPtr<ITexture>> _TextureTable;
};

class CAnimatedMaterial : public IAnimatable
{
public:
	enum TAnimValues : uint32
	{
		OwnerBit = 0,
		AmbientValue,
		DiffuseValue,
		SpecularValue,
		ShininessValue,
		EmissiveValue,
		OpacityValue,
		TextureValue,
		/// Stage s, value k: FirstStageValue + 5 s + k.
		FirstStageValue,
		AnimValueLast = FirstStageValue + 5 * IDRV_MAT_MAXTEXTURES,
	};

	/// The values start at their defaults; the base must outlive the animated material.
	explicit CAnimatedMaterial(CMaterialBase *baseMat);

	/// The instance's material that applyToMaterial writes.
	void bindMaterial(CMaterial *material) { _TargetMaterial = material; }
	[[nodiscard]] std::string materialName() const;
	/// Writes the values the mixer touched into the bound material, and rebuilds the user texture matrices.
	void applyToMaterial();

	IAnimatedValue *getValue(uint32 valueId) override;
	std::string getValueName(uint32 valueId) const override;
	ITrack *getDefaultTrack(uint32 valueId) override;
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;

	/// Stage s's value k (0 UTrans, 1 VTrans, 2 UScale, 3 VScale, 4 WRot).
	static constexpr uint32 stageValueId(uint32 stage, uint32 k) { return FirstStageValue + 5 * stage + k; }

private:
	struct CTexAnimValues
	{
		CAnimatedValueBlendable<float> Values[5];
	};

	CWeakRefPtr<CMaterialBase> _MaterialBase;
	CWeakRefPtr<CMaterial> _TargetMaterial;
	CAnimatedValueBlendable<CRGBA> _AmbientValue;
	CAnimatedValueBlendable<CRGBA> _DiffuseValue;
	CAnimatedValueBlendable<CRGBA> _SpecularValue;
	CAnimatedValueBlendable<float> _ShininessValue;
	CAnimatedValueBlendable<CRGBA> _EmissiveValue;
	CAnimatedValueBlendable<float> _OpacityValue;
	CAnimatedValueBlendable<sint32> _TextureValue;
	CTexAnimValues _StageValues[IDRV_MAT_MAXTEXTURES];
};

} // namespace KV3D
