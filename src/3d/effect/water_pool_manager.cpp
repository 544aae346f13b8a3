/*
 * Keeps one height map per pool number, created on first use and afterwards reconfigured in place,
 * so a reference already handed out still points to the same map when createWaterPool runs again.
 * A separate list of raw shape pointers holds each shape at most once, as the assertion demands.
 * The list owns nothing, so a shape must be taken off it before it is destroyed.
 */
#include "kiv/3d/effect/water_pool_manager.h"

#include "kiv/3d/effect/water_height_map.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

CWaterPoolManager &CWaterPoolManager::getPoolManager()
{
	static CWaterPoolManager manager;
	return manager;
}

CWaterPoolManager::CWaterPoolManager() = default;
CWaterPoolManager::~CWaterPoolManager() = default;

CWaterHeightMap &CWaterPoolManager::createWaterPool(const CWaterPoolParams &params)
{
	std::unique_ptr<CWaterHeightMap> &slot = _Pools[params.ID];
	if (!slot)
		slot = std::make_unique<CWaterHeightMap>();
	CWaterHeightMap &map = *slot;
	map.setDamping(params.Damping);
	map._FilterWeight = params.FilterWeight;
	map.setSize(params.Size);
	map._UnitSize = params.UnitSize;
	map.setWaves(params.WaveIntensity, params.WavePeriod, params.WaveRadius, params.BorderWaves);
	map._WavesEnabled = params.WavesEnabled;
	map._Name = params.Name;
	return map;
}

// An unknown number inserts a pool built from the default parameters, so a lookup can change the
// table and callers need no null test.
CWaterHeightMap &CWaterPoolManager::getPool(uint32 id)
{
	if (auto it = _Pools.find(id); it != _Pools.end())
		return *it->second;
	CWaterPoolParams params;
	params.ID = id;
	return createWaterPool(params);
}

void CWaterPoolManager::addWaterShape(CWaterShape *shape)
{
	kvassertAs(std::find(_WaterShapes.begin(), _WaterShapes.end(), shape) == _WaterShapes.end(),
	           "std::find(_WaterShapes.begin(), _WaterShapes.end(), shape) == _WaterShapes.end()");
	_WaterShapes.push_back(shape);
}

void CWaterPoolManager::removeWaterShape(CWaterShape *shape)
{
	if (auto it = std::find(_WaterShapes.begin(), _WaterShapes.end(), shape); it != _WaterShapes.end())
		_WaterShapes.erase(it);
}

bool CWaterPoolManager::hasWaterShape(CWaterShape *shape) const
{
	return std::find(_WaterShapes.begin(), _WaterShapes.end(), shape) != _WaterShapes.end();
}

} // namespace KV3D
