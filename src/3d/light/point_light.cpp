/*
 * Models a point, spot or ambient light: its values, the factors derived from them, and the models
 * it currently lights. The setters and the reading side of serialize refresh the derived factors,
 * which the attenuation queries and the driver light filling then use. The list of lighted models
 * belongs to one object and is not copied; destroying the light makes those models reset their
 * lighting. The named variant adds default colours from which a group factor is applied.
 */
#include "kiv/3d/light/point_light.h"

#include "kiv/3d/scene/transform.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

constexpr double Pi = 3.141592653589793;
constexpr uint32 LightedModelsPerBlock = 1024;

// The nodes of every light's list of lighted models.
CBlockPoolBase &lightedModelPool()
{
	static CBlockPoolBase pool(LightedModelsPerBlock);
	return pool;
}

// The attenuation and cone factors of a default light, fitted once: building a light must not refit them.
struct CDefaultFactors
{
	float InvAttenuationRange, DriverConstant, DriverLinear, DriverQuadratic;
	float SpotAngleBegin, SpotAngleEnd, CosSpotEnd, InvCosSpotRange, SpotExponent;
};

// The fitting's working record, one for the process.
CDriverLight &fittingScratch()
{
	static CDriverLight scratch{};
	return scratch;
}

} // namespace

CPointLight::CPointLight() : _LightedModels(CBlockPoolAllocator<CTransform *>(&lightedModelPool()))
{
	static const CDefaultFactors defaults = []
	{
		// The int constructor skips the defaults; the ordinary one would enter this same static
		// initialisation again.
		CPointLight light(0);
		light._SpotAngleBegin = float(Pi / 4);
		light._SpotAngleEnd = float(Pi / 2);
		light.updateAttenuationFactors();
		light.updateSpotFactors();
		return CDefaultFactors{light._InvAttenuationRange, light._DriverConstant,  light._DriverLinear,
		                       light._DriverQuadratic,     light._SpotAngleBegin,  light._SpotAngleEnd,
		                       light._CosSpotEnd,          light._InvCosSpotRange, light._SpotExponent};
	}();
	_InvAttenuationRange = defaults.InvAttenuationRange;
	_DriverConstant = defaults.DriverConstant;
	_DriverLinear = defaults.DriverLinear;
	_DriverQuadratic = defaults.DriverQuadratic;
	_SpotAngleBegin = defaults.SpotAngleBegin;
	_SpotAngleEnd = defaults.SpotAngleEnd;
	_CosSpotEnd = defaults.CosSpotEnd;
	_InvCosSpotRange = defaults.InvCosSpotRange;
	_SpotExponent = defaults.SpotExponent;
}

CPointLight::CPointLight(int) : _LightedModels(CBlockPoolAllocator<CTransform *>(&lightedModelPool())) {}

// The copy starts with no lighted models: the models hold iterators into the other light's list,
// and those must stay there.
CPointLight::CPointLight(const CPointLight &other)
    : _LightedModels(CBlockPoolAllocator<CTransform *>(&lightedModelPool()))
{
	copyValues(other);
}

CPointLight &CPointLight::operator=(const CPointLight &other)
{
	if (this != &other)
		copyValues(other);
	return *this;
}

// Models keep plain pointers to the light, so they have to drop them before it goes.
CPointLight::~CPointLight()
{
	resetLightedModels();
}

// Copies the derived factors along with their sources, so nothing is refitted. _LightedModels is
// left out on purpose, and an assigned light keeps the models it had.
void CPointLight::copyValues(const CPointLight &other)
{
	_Kind = other._Kind;
	_Position = other._Position;
	_Ambient = other._Ambient;
	_Diffuse = other._Diffuse;
	_Specular = other._Specular;
	_AttenuationBegin = other._AttenuationBegin;
	_AttenuationEnd = other._AttenuationEnd;
	_InvAttenuationRange = other._InvAttenuationRange;
	_DriverConstant = other._DriverConstant;
	_DriverLinear = other._DriverLinear;
	_DriverQuadratic = other._DriverQuadratic;
	_SpotDirection = other._SpotDirection;
	_SpotAngleBegin = other._SpotAngleBegin;
	_SpotAngleEnd = other._SpotAngleEnd;
	_CosSpotEnd = other._CosSpotEnd;
	_InvCosSpotRange = other._InvCosSpotRange;
	_SpotExponent = other._SpotExponent;
}

void CPointLight::setAttenuation(float begin, float end)
{
	// Keeps 0 <= begin <= end: (-5, 3) becomes (0, 3) and (10, 4) becomes (10, 10).
	begin = std::max(begin, 0.f);
	end = std::max(end, begin);
	_AttenuationBegin = begin;
	_AttenuationEnd = end;
	updateAttenuationFactors();
}

void CPointLight::setSpotDirection(const CVector &direction)
{
	// computeSphereAttenuation takes a dot product with this as a cosine, which holds for a unit
	// vector.
	_SpotDirection = direction.normalized();
}

void CPointLight::setSpotAngle(float begin, float end)
{
	// Compared with pi as a double before they are stored as floats.
	const double b = std::clamp(double(begin), 0.0, Pi);
	// The lower bound is b, so the end angle cannot fall inside the begin angle.
	const double e = std::clamp(double(end), b, Pi);
	_SpotAngleBegin = float(b);
	_SpotAngleEnd = float(e);
	updateSpotFactors();
}

void CPointLight::updateAttenuationFactors()
{
	// Both at 0 means no attenuation. The inverse range is not needed then, because
	// computeSphereAttenuation skips the distance part when the end is 0.
	if (_AttenuationBegin == 0.f && _AttenuationEnd == 0.f)
	{
		_DriverConstant = 1.f;
		_DriverLinear = 0.f;
		_DriverQuadratic = 0.f;
		return;
	}
	CDriverLight &scratch = fittingScratch();
	scratch.fitAttenuation(_AttenuationBegin, _AttenuationEnd);
	_DriverConstant = scratch.ConstantAttenuation;
	_DriverLinear = scratch.LinearAttenuation;
	_DriverQuadratic = scratch.QuadraticAttenuation;

	const float delta = _AttenuationEnd - _AttenuationBegin;
	// Begin 10 and end 20 give 0.1, so distance 15 attenuates to (20 - 15) * 0.1 = 0.5. With begin
	// equal to end there is no ramp, and the 0 is not used.
	_InvAttenuationRange = delta > 0.f ? 1.f / delta : 0.f;
}

void CPointLight::updateSpotFactors()
{
	const long double cb = std::cos((long double)_SpotAngleBegin);
	const long double ce = std::cos((long double)_SpotAngleEnd);
	_CosSpotEnd = float(ce);
	// Equal angles leave no band between full and no light; the huge factor makes the cone edge a
	// hard step.
	_InvCosSpotRange = cb - ce > 0 ? float(1 / (cb - ce)) : 1e10f;
	// The exponent for which the driver's cos^e falloff is 0.5 at the mean cosine of the two cone angles.
	long double meanLog = std::log((cb + ce) * 0.5L);
	if (meanLog == 0)
		meanLog = 0.0001L;
	// For 45 and 90 degrees the mean cosine is about 0.354 and the exponent about 0.667, since
	// 0.354 to that power is 0.5.
	_SpotExponent = float(std::log(0.5L) / meanLog);
}

// distance must be the length from the light to pos; callers that already have it save a square
// root. A radius above 0 treats the target as a sphere and measures the falloff from its near
// side. The result is the distance falloff, times the cone falloff for a spot.
float CPointLight::computeSphereAttenuation(const CVector &pos, float distance, float radius) const
{
	float attenuation = 1.f;
	if (_AttenuationEnd != 0.f)
	{
		const float d = distance - radius;
		if (d < _AttenuationBegin)
			attenuation = 1.f;
		else if (d < _AttenuationEnd)
			attenuation = (_AttenuationEnd - d) * _InvAttenuationRange;
		else
			attenuation = 0.f;
	}
	if (_Kind != SpotKind)
		return attenuation;

	// A point at the apex has no direction from the light: it is inside the cone.
	if (distance <= 0.f)
		return attenuation;
	float cosA = ((pos - _Position) * _SpotDirection) / distance;
	if (radius > 0.f)
	{
		// The light inside the sphere lights it whatever the cone.
		if (radius > distance)
			return attenuation;
		// Widen the angle by the sphere's: cos (a - s) with sin s taken as radius / sqrt (d^2 + r^2).
		const float s = radius / std::sqrt(distance * distance + radius * radius);
		if (s < cosA)
			return attenuation;
		cosA = cosA * s + std::sqrt(1.f - s * s) * std::sqrt(std::max(0.f, 1.f - cosA * cosA));
	}
	// Linear in the cosine, not in the angle. With a cone from 45 to 90 degrees, a cosine of 0.354
	// gives 0.354 * 1.414, about 0.5.
	const float spot = std::clamp((cosA - _CosSpotEnd) * _InvCosSpotRange, 0.f, 1.f);
	return attenuation * spot;
}

float CPointLight::computeAttenuation(const CVector &pos) const
{
	return computeSphereAttenuation(pos, (pos - _Position).norm(), 0.f);
}

namespace
{

// The colours scaled by factor, 255 standing for 256 so that full strength keeps them. The alpha carries no light;
// each keeps its own, so that lights compare alike.
void scaleColors(const CRGBA &ambient, const CRGBA &diffuse, const CRGBA &specular, uint8 factor, CRGBA &a, CRGBA &d,
                 CRGBA &s)
{
	// Adds 1 from 128 upwards: 127 stays 127, 128 becomes 129 and 255 becomes 256.
	const uint32 f = uint32(factor) + (factor >> 7);
	a = ambient;
	d = diffuse;
	s = specular;
	a.setScaledRGB(ambient, f);
	d.setScaledRGB(diffuse, f);
	s.setScaledRGB(specular, f);
}

} // namespace

void CPointLight::fillDriverLight(CDriverLight &out, uint8 factor) const
{
	CRGBA ambient, diffuse, specular;
	scaleColors(_Ambient, _Diffuse, _Specular, factor, ambient, diffuse, specular);
	if (_Kind == SpotKind)
		out.initSpotLight(ambient, diffuse, specular, _Position, _SpotDirection, _SpotExponent, float(Pi * 0.5),
		                  _DriverConstant, _DriverLinear, _DriverQuadratic);
	else
		out.initPointLight(ambient, diffuse, specular, _Position, CVector(0, 0, 0), _DriverConstant, _DriverLinear,
		                   _DriverQuadratic);
}

// Sends even a spot as a plain point light with constant attenuation 1. Distance and cone must
// therefore already be in factor, as they are in the Factor of a model's contribution.
void CPointLight::fillDriverLightNoAttenuation(CDriverLight &out, uint8 factor) const
{
	CRGBA ambient, diffuse, specular;
	scaleColors(_Ambient, _Diffuse, _Specular, factor, ambient, diffuse, specular);
	out.initPointLight(ambient, diffuse, specular, _Position, CVector(0, 0, 0), 1.f, 0.f, 0.f);
}

// The returned iterator stays valid until this node is erased, whatever else joins or leaves the
// list.
CPointLight::ItTransformList CPointLight::appendLightedModel(CTransform *model)
{
	return _LightedModels.insert(_LightedModels.end(), model);
}

void CPointLight::removeLightedModel(ItTransformList it)
{
	_LightedModels.erase(it);
}

void CPointLight::resetLightedModels()
{
	// resetLighting can remove nodes from this very list, so the loop takes the front afresh each
	// time and keeps no iterator across the call.
	while (!_LightedModels.empty())
	{
		CTransform *model = _LightedModels.front();
		model->resetLighting();
		kvassertAs(_LightedModels.begin() == _LightedModels.end() || *_LightedModels.begin() != model,
		           "_LightedModels.begin() == _LightedModels.end() || *_LightedModels.begin() != model");
		// A model that did not leave would be met for ever.
		if (!_LightedModels.empty() && _LightedModels.front() == model)
			_LightedModels.pop_front();
	}
}

void CPointLight::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	if (version >= 1)
	{
		sint32 kind = sint32(_Kind);
		f.serialize(kind);
		_Kind = TLightKind(uint32(kind));
		f.serialize(_SpotDirection);
		f.serialize(_SpotAngleBegin);
		f.serialize(_SpotAngleEnd);
	}
	else if (f.isReading())
	{
		// Version 0 data has no kind or cone, so it reads as a point light with the default
		// angles.
		_Kind = PointKind;
		_SpotDirection = CVector(0, 1, 0);
		_SpotAngleBegin = float(Pi * 0.25);
		_SpotAngleEnd = float(Pi * 0.5);
	}
	f.serialize(_Position);
	f.serialize(_Ambient, _Diffuse, _Specular);
	f.serialize(_AttenuationBegin, _AttenuationEnd);
	if (f.isReading())
	{
		// The derived factors are not in the stream and must be rebuilt from the values just read.
		updateAttenuationFactors();
		updateSpotFactors();
	}
}

CNamedPointLight::CNamedPointLight()
    : _DefaultAmbient(getAmbient()), _DefaultDiffuse(getDiffuse()), _DefaultSpecular(getSpecular())
{
}

// Scales the defaults, not the current colours, so repeated calls do not accumulate. A channel of
// 200 with factor 128 gives 200 * 128 / 256 = 100.
void CNamedPointLight::applyFactor(CRGBA factor)
{
	auto scaled = [&](CRGBA c)
	{
		return CRGBA(uint8((uint(c.R) * factor.R) >> 8), uint8((uint(c.G) * factor.G) >> 8),
		             uint8((uint(c.B) * factor.B) >> 8), uint8((uint(c.A) * factor.A) >> 8));
	};
	setAmbient(scaled(_DefaultAmbient));
	setDiffuse(scaled(_DefaultDiffuse));
	setSpecular(scaled(_DefaultSpecular));
}

void CNamedPointLight::serialize(IStream &f)
{
	f.serializeVersion(0);
	// The base part comes first; the order of these calls is the stored format.
	CPointLight::serialize(f);
	f.serialize(_Name);
	f.serialize(_DefaultAmbient, _DefaultDiffuse, _DefaultSpecular);
}

} // namespace KV3D
