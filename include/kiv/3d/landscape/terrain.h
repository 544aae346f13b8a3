/// The landscape: the zones it has loaded and the settings that their patches read while they are lit and drawn.
/// Here stand the lighting tables that the patches' lumel colours read; the tessellation, the render passes and the
/// zone loading join them with the live landscape.
#pragma once

#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

class CTerrain
{
public:
	/// The colour of each shade value of the lumels.
	CRGBA ShadeColors[256];
	/// When set, lumels are lit from the surface normal and SunDirection instead of their stored shades.
	bool LightFromSun = false;
	CVector SunDirection{0.f, 0.f, -1.f};
	/// Scales every point light's colour.
	CRGBA PointLightTint = CRGBA::White;
};

} // namespace KV3D
