// The driver lights of the render pass: the sun as light 0, then the point lights of the model being drawn.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

namespace
{

// The sun of a scene without lighting, for the vertex programs that read the record all the same.
constexpr CRGBA UnlitSunAmbient{130, 105, 119, 255};
constexpr CRGBA UnlitSunDiffuse{238, 225, 204, 255};

// Every channel, alpha too; 255 stands for 256, so that full weight keeps a colour.
CRGBA scaled(CRGBA color, uint8 weight)
{
	const uint32 factor = uint32(weight) + (weight >> 7);
	CRGBA result;
	result.setScaledRGB(color, factor);
	result.A = uint8((color.A * factor) >> 8);
	return result;
}

} // namespace

void CRenderTrav::resetDriverLights()
{
	if (!LightingSystemEnabled)
	{
		_NumLightEnabled = 1;
		_DriverLight[0].initDirectional(UnlitSunAmbient, UnlitSunDiffuse, UnlitSunDiffuse,
		                                CVector(-0.5f, 0.f, -0.85f).normalized());
		return;
	}
	if (!_Driver)
		return;

	for (uint i = 0; i < _Driver->getMaxLightCount(); ++i)
		_Driver->enableDriverLight(i, false);

	// Everything the driver held is gone: the next model sends its whole setup, even one equal to the last.
	_CacheLightContribution = nullptr;
	_SunCacheValid = false;
	_LastFinalAmbient = CRGBA(0, 0, 0, 255);
	std::fill(std::begin(_LastPointLight), std::end(_LastPointLight), nullptr);

	_DriverLight[0].initDirectional(CRGBA::Black, CRGBA::Black, CRGBA::Black, _SunDirection);
	_Driver->setDriverLight(0, _DriverLight[0]);
	_Driver->setGlobalAmbient(AmbientGlobal);
	_NumLightEnabled = 0;
	_VPMaterialCacheDirty = true;
}

void CRenderTrav::changeLightSetup(const CModelLightContribution *contribution, bool useLocalAttenuation)
{
	if (!LightingSystemEnabled || !_Driver)
		return;
	if (contribution == _CacheLightContribution && useLocalAttenuation == _LastLocalAttenuation)
		return;

	if (!contribution)
	{
		for (uint i = 0; i < _NumLightEnabled; ++i)
			_Driver->enableDriverLight(i, false);
		_CacheLightContribution = nullptr;
		_NumLightEnabled = 0;
		return;
	}

	// The ambient: the frozen one, or the sun's weighed out by the local ambient's alpha, plus the local ambient.
	CRGBA ambient;
	if (contribution->FrozenStaticLightSetup)
		ambient = contribution->FrozenAmbientLight ? contribution->FrozenAmbientLight->getAmbient() : SunAmbient;
	else
	{
		const CRGBA local = contribution->LocalAmbient;
		const uint32 sunWeight = 256 - local.A - (local.A >> 7);
		CRGBA sun = SunAmbient;
		sun.setScaledRGB(SunAmbient, sunWeight);
		ambient.setSumClampedRGB(sun, local);
	}
	ambient.A = 255;

	const uint8 sunContribution = contribution->SunContribution;
	if (!_SunCacheValid || sunContribution != _LastSunFactor || ambient != _LastFinalAmbient)
	{
		_SunCacheValid = true;
		_LastSunFactor = sunContribution;
		_LastFinalAmbient = ambient;
		_DriverLight[0].initDirectional(ambient, scaled(SunDiffuse, sunContribution),
		                                scaled(SunSpecular, sunContribution), _SunDirection);
		_Driver->setDriverLight(0, _DriverLight[0]);
	}

	uint numPointLights = 0;
	for (; numPointLights < KV3D_MAX_LIGHT_CONTRIBUTION && contribution->PointLight[numPointLights]; ++numPointLights)
	{
		const uint i = numPointLights;
		const CPointLight *light = contribution->PointLight[i];
		// With local attenuation the driver attenuates, so the light only carries its influence weight.
		const uint8 factor = useLocalAttenuation ? contribution->AttFactor[i] : contribution->Factor[i];
		if (light == _LastPointLight[i] && factor == _LastPointLightFactor[i] &&
		    useLocalAttenuation == _LastPointLightLocalAttenuation[i])
			continue;
		_LastPointLight[i] = light;
		_LastPointLightFactor[i] = factor;
		_LastPointLightLocalAttenuation[i] = useLocalAttenuation;
		if (useLocalAttenuation)
			light->fillDriverLight(_DriverLight[i + 1], factor);
		else
			light->fillDriverLightNoAttenuation(_DriverLight[i + 1], factor);
		_Driver->setDriverLight(i + 1, _DriverLight[i + 1]);
	}

	const uint count = numPointLights + 1;
	for (uint i = _NumLightEnabled; i < count; ++i)
		_Driver->enableDriverLight(i, true);
	for (uint i = count; i < _NumLightEnabled; ++i)
		_Driver->enableDriverLight(i, false);
	_CacheLightContribution = contribution;
	_NumLightEnabled = count;
	_LastLocalAttenuation = useLocalAttenuation;
}

const CDriverLight &CRenderTrav::getDriverLight(sint index) const
{
	kvassertAs(index >= 0 && index < KV3D_MAX_LIGHT_CONTRIBUTION + 1,
	           "index >= 0 && index < KV3D_MAX_LIGHT_CONTRIBUTION+1");
	return _DriverLight[std::clamp(index, 0, sint(KV3D_MAX_LIGHT_CONTRIBUTION))];
}

} // namespace KV3D
