/// The light record that the rendering driver takes: a directional, point or spot light with three colours, a cone
/// and the driver's attenuation, which divides a light's contribution by constant + linear * d + quadratic * d * d.
///
/// A plain record with trivial construction: the init operations fill the fields a mode uses and leave the others.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"

namespace KV3D
{
using namespace KVMISC;

struct CDriverLight
{
	enum TMode : uint32
	{
		DirectionalMode = 0,
		PointMode,
		SpotMode,
	};

	TMode Mode;
	CRGBA Ambient;
	CRGBA Diffuse;
	CRGBA Specular;
	CVector Position;
	CVector Direction;
	float Exponent;
	/// Radians.
	float Cutoff;
	float ConstantAttenuation;
	float LinearAttenuation;
	float QuadraticAttenuation;

	/// Position, exponent and cutoff keep their values.
	void initDirectional(const CRGBA &ambient, const CRGBA &diffuse, const CRGBA &specular, const CVector &direction,
	                     float constant = 1, float linear = 0, float quadratic = 0);
	/// Exponent and cutoff keep their values.
	void initPointLight(const CRGBA &ambient, const CRGBA &diffuse, const CRGBA &specular, const CVector &position,
	                    const CVector &direction, float constant = 1, float linear = 0, float quadratic = 0);
	void initSpotLight(const CRGBA &ambient, const CRGBA &diffuse, const CRGBA &specular, const CVector &position,
	                   const CVector &direction, float exponent, float cutoff, float constant = 1, float linear = 0,
	                   float quadratic = 0);

	/// Constant 1, with linear and quadratic factors that make the light 0.9 at begin and as near 0.1 at end as a
	/// blend of the two terms allows. A begin of 0 is fitted from 0.1, since no finite factor is 0.9 at distance 0.
	void fitAttenuation(float begin, float end);
	/// Constant 1, linear 0, quadratic 0.
	void clearAttenuation();
	/// The exponent for which the cone falloff is 0.9 of full intensity at the hot-spot angle (radians).
	void setSpotExponentFromAngle(float hotSpotAngle);
};

} // namespace KV3D
