/// The static point lights of an instance group or a zone, sorted by light group name, with the index range of each
/// group, so that the lights of one name can be switched or recoloured together at run time.
#pragma once

#include "kiv/3d/light/point_light.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KV3D
{

class CNamedPointLightArray
{
public:
	/// [first, end) of a group's lights.
	using TRange = std::pair<uint32, uint32>;

	/// Replaces the content with a copy of lights sorted by name, lights of one name kept in their given order.
	/// remap[i] is the new index of lights[i]: whatever refers to lights by index must be renumbered through it.
	void build(const std::vector<CNamedPointLight> &lights, std::vector<uint32> &remap);
	void clear();
	/// applyFactor on every light of the group; nothing for a group the array does not have.
	void setLightGroupFactor(const std::string &groupName, CRGBA factor);

	[[nodiscard]] const std::vector<CNamedPointLight> &getPointLights() const { return _PointLights; }
	[[nodiscard]] const std::map<std::string, TRange> &getPointLightGroupMap() const { return _PointLightGroupMap; }

	/// Version 0: the lights (count, then each), then the group map in key order.
	void serialize(IStream &f);

private:
	std::vector<CNamedPointLight> _PointLights;
	std::map<std::string, TRange> _PointLightGroupMap;
};

} // namespace KV3D
