/// The light setup of one model: the few point lights chosen for it by influence, with their weights, and what the
/// static lighting around it adds (sun weight, local ambient). Every `CTransform` owns one; the light influence
/// manager fills it and the render pass turns it into driver lights.
#pragma once

#include "kiv/3d/light/point_light.h"

#include <vector>

/// The most lights one model takes.
#define KV3D_MAX_LIGHT_CONTRIBUTION 6

namespace KV3D
{

struct CModelLightContribution
{
	/// Strongest first; when fewer than 6 are used, the entry after the last is null.
	CPointLight *PointLight[KV3D_MAX_LIGHT_CONTRIBUTION] = {};
	/// The model's place in the lighted-model list of each light, by which it leaves that list.
	CPointLight::ItTransformList LightIterator[KV3D_MAX_LIGHT_CONTRIBUTION] = {};
	/// Influence weight 0..255 of each light: a light about to be displaced fades out through it.
	uint8 AttFactor[KV3D_MAX_LIGHT_CONTRIBUTION] = {};
	/// AttFactor times the light's distance attenuation at the model's centre.
	uint8 Factor[KV3D_MAX_LIGHT_CONTRIBUTION] = {};
	/// Added to the ambient; its alpha weighs the sun's ambient out.
	CRGBA LocalAmbient{0, 0, 0, 0};
	/// The first NumFrozenStaticLight entries are static lights fixed when the model was frozen.
	bool FrozenStaticLightSetup = false;
	uint8 NumFrozenStaticLight = 0;
	/// Weight 0..255 of the sun.
	uint8 SunContribution = 255;
	/// The ambient of a frozen static setup, or null.
	CPointLight *FrozenAmbientLight = nullptr;
};

/// One candidate light while a model's setup is computed.
struct CLightInfluenceEntry
{
	CPointLight *Light = nullptr;
	float Influence = 1.f;
	float BaseFactor = 0.f;
	float Distance = 0.f;
};

/// The static lights around a model, supplied by the engine's user (the static lighting of the ground it stands on,
/// for instance). Nothing in the engine implements it.
class IStaticLightProvider
{
public:
	virtual ~IStaticLightProvider() = default;
	/// Appends the model's static lights, each with its base factor in Influence, and gives the sun weight and the
	/// local ambient.
	virtual void getStaticLightSetup(std::vector<CLightInfluenceEntry> &list, uint8 &sunContribution,
	                                 CRGBA &localAmbient) = 0;
};

} // namespace KV3D
