/// A named light animation of a scene: the factor colour that every mesh instance following it gives to the
/// lightmaps of its name. A name has the form group "." lightmap name; the scene owns the animations.
#pragma once

#include "kiv/misc/rgba.h"

#include <string>

namespace KV3D
{
using namespace KVMISC;

class CLightmapAnimation
{
public:
	/// The lightmap the animation drives: its name after the first ".", or the whole name without one.
	[[nodiscard]] std::string getLightmapName() const
	{
		const size_t dot = Name.find('.');
		return dot == std::string::npos ? Name : Name.substr(dot + 1);
	}

	std::string Name;
	CRGBA Factor = CRGBA::White;
};

} // namespace KV3D
