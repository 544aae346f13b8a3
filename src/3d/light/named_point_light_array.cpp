/*
 * Keeps named lights sorted by name, so that each group is one contiguous index range and a colour
 * factor can be applied to it directly.
 */
#include "kiv/3d/light/named_point_light_array.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <algorithm>

namespace KV3D
{

// Inputs named b, a, b are stored as a, b, b, with remap 1, 0, 2 and groups a = [0, 1) and b = [1,
// 3). remap turns an input index into its new one. The input must not be this object's own array,
// which is cleared before the copy.
void CNamedPointLightArray::build(const std::vector<CNamedPointLight> &lights, std::vector<uint32> &remap)
{
	struct CSortEntry
	{
		const CNamedPointLight *Light;
		uint32 InputIndex;
	};
	std::vector<CSortEntry> order(lights.size());
	for (size_t i = 0; i < lights.size(); ++i)
		order[i] = {&lights[i], uint32(i)};
	// Stable, so that the file written does not depend on the sort's whims.
	std::stable_sort(order.begin(), order.end(),
	                 [](const CSortEntry &a, const CSortEntry &b) { return a.Light->_Name < b.Light->_Name; });

	_PointLights.clear();
	_PointLights.reserve(order.size());
	remap.assign(order.size(), 0);
	for (size_t i = 0; i < order.size(); ++i)
	{
		_PointLights.push_back(*order[i].Light);
		remap[order[i].InputIndex] = uint32(i);
	}

	_PointLightGroupMap.clear();
	if (_PointLights.empty())
		return;
	uint32 first = 0;
	for (uint32 i = 1; i < uint32(_PointLights.size()); ++i)
		if (_PointLights[i]._Name != _PointLights[i - 1]._Name)
		{
			_PointLightGroupMap[_PointLights[first]._Name] = {first, i};
			first = i;
		}
	// The loop closes a group when the next name starts, so the last one is closed here.
	_PointLightGroupMap[_PointLights[first]._Name] = {first, uint32(_PointLights.size())};
}

void CNamedPointLightArray::clear()
{
	_PointLights.clear();
	_PointLightGroupMap.clear();
}

void CNamedPointLightArray::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_PointLights);
	f.serialize(_PointLightGroupMap);
}

// An unknown group is ignored. Factors replace one another, since applyFactor starts from the
// default colours.
void CNamedPointLightArray::setLightGroupFactor(const std::string &groupName, CRGBA factor)
{
	const auto it = _PointLightGroupMap.find(groupName);
	if (it == _PointLightGroupMap.end())
		return;
	const uint32 startId = it->second.first;
	const uint32 endId = it->second.second;
	kvassertAs(endId <= _PointLights.size(), "endId<=_PointLights.size()");
	const uint32 last = std::min<uint32>(endId, uint32(_PointLights.size()));
	for (uint32 i = startId; i < last; ++i)
		_PointLights[i].applyFactor(factor);
}

} // namespace KV3D
