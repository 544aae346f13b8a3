/*
 * Fills in the parameters of a light and derives its falloff. The three init methods set the mode
 * and copy the values it takes; members they are not given keep their earlier values. They also
 * set the attenuation terms, so fitAttenuation and clearAttenuation take effect only when called
 * after them.
 */
#include "kiv/3d/light/driver_light.h"

#include <cmath>

namespace KV3D
{

void CDriverLight::initDirectional(const CRGBA &ambient, const CRGBA &diffuse, const CRGBA &specular,
                                   const CVector &direction, float constant, float linear, float quadratic)
{
	Mode = DirectionalMode;
	Ambient = ambient;
	Diffuse = diffuse;
	Specular = specular;
	Direction = direction;
	ConstantAttenuation = constant;
	LinearAttenuation = linear;
	QuadraticAttenuation = quadratic;
}

void CDriverLight::initPointLight(const CRGBA &ambient, const CRGBA &diffuse, const CRGBA &specular,
                                  const CVector &position, const CVector &direction, float constant, float linear,
                                  float quadratic)
{
	Mode = PointMode;
	Ambient = ambient;
	Diffuse = diffuse;
	Specular = specular;
	Position = position;
	Direction = direction;
	ConstantAttenuation = constant;
	LinearAttenuation = linear;
	QuadraticAttenuation = quadratic;
}

void CDriverLight::initSpotLight(const CRGBA &ambient, const CRGBA &diffuse, const CRGBA &specular,
                                 const CVector &position, const CVector &direction, float exponent, float cutoff,
                                 float constant, float linear, float quadratic)
{
	Mode = SpotMode;
	Ambient = ambient;
	Diffuse = diffuse;
	Specular = specular;
	Position = position;
	Direction = direction;
	Exponent = exponent;
	Cutoff = cutoff;
	ConstantAttenuation = constant;
	LinearAttenuation = linear;
	QuadraticAttenuation = quadratic;
}

// Chooses the terms so that the light falls to 0.9 at begin and, where possible, to 0.1 at end. A
// blend can do this when end is about 9 to 81 times begin.
void CDriverLight::fitAttenuation(float begin, float end)
{
	// Both one-term fits divide by begin.
	constexpr float SmallestBegin = 0.1f;
	if (begin == 0.f)
		begin = SmallestBegin;

	ConstantAttenuation = 1.f;
	// Either term alone gives 1 / (1 + 1/9) = 0.9 at begin.
	const float quadraticOnly = float(0.1 / (0.9 * begin * begin));
	const float linearOnly = float(0.1 / (0.9 * begin));

	const float le = linearOnly * end;
	const float qe = quadraticOnly * end * end;

	// The blend t of the two that reaches 1 + t * le + (1 - t) * qe = 10, that is 0.1 at end.
	float den = 0.1f * le - 0.1f * qe;
	// The two products are equal when end equals begin; the small divisor then pushes t far above
	// 1, into the one-term choice.
	if (den == 0.f)
		den = 0.0001f;
	const float t = (0.9f - 0.1f * qe) / den;

	if (t >= 0.f && t <= 1.f)
	{
		// With begin 1 and end 20, le is 2.22 and qe 44.4, so t is about 0.84, the linear term
		// 0.093 and the quadratic one 0.018.
		LinearAttenuation = linearOnly * t;
		QuadraticAttenuation = (1.f - t) * quadraticOnly;
		return;
	}
	// No blend reaches it: keep the one term that comes nearer to 0.1 at end.
	const float errL = std::fabs(1.f / (1.f + le) - 0.1f);
	const float errQ = std::fabs(1.f / (1.f + qe) - 0.1f);
	if (errQ <= errL)
	{
		LinearAttenuation = 0.f;
		QuadraticAttenuation = quadraticOnly;
	}
	else
	{
		QuadraticAttenuation = 0.f;
		LinearAttenuation = linearOnly;
	}
}

void CDriverLight::clearAttenuation()
{
	ConstantAttenuation = 1.f;
	LinearAttenuation = 0.f;
	QuadraticAttenuation = 0.f;
}

// Solves cos(angle) ^ Exponent = 0.9. The angle is in radians and must be below a quarter turn;
// 0.5 gives -0.105 / -0.131, about 0.81.
void CDriverLight::setSpotExponentFromAngle(float hotSpotAngle)
{
	float divid = std::log(std::cos(hotSpotAngle));
	if (divid == 0.f)
		divid = 0.0001f;
	Exponent = std::log(0.9f) / divid;
}

} // namespace KV3D
