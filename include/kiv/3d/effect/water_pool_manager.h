/// The process-wide owner of the water height maps, one per pool id, and the list of water shapes whose environment
/// maps are blend textures. Maps live until the process ends.
#pragma once

#include "kiv/misc/types.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

class CWaterHeightMap;
class CWaterShape;

/// The parameters of a new pool.
struct CWaterPoolParams
{
	uint32 ID = 0;
	uint32 Size = 256;
	std::string Name;
	float Damping = 0.99f;
	float FilterWeight = 3.f;
	float UnitSize = 0.3f;
	bool WavesEnabled = false;
	float WaveIntensity = 1.5f;
	uint32 WaveRadius = 3;
	float WavePeriod = 0.05f;
	bool BorderWaves = true;
};

class CWaterPoolManager
{
public:
	static CWaterPoolManager &getPoolManager();

	CWaterPoolManager();
	~CWaterPoolManager();
	CWaterPoolManager(const CWaterPoolManager &) = delete;
	CWaterPoolManager &operator=(const CWaterPoolManager &) = delete;

	/// Creates the pool of params.ID, or re-parameterises the existing one (which clears its waves).
	CWaterHeightMap &createWaterPool(const CWaterPoolParams &params);
	/// The pool of that id, created with the default parameters when there is none.
	CWaterHeightMap &getPool(uint32 id);
	[[nodiscard]] bool hasPool(uint32 id) const { return _Pools.count(id) != 0; }

	void addWaterShape(CWaterShape *shape);
	void removeWaterShape(CWaterShape *shape);
	[[nodiscard]] bool hasWaterShape(CWaterShape *shape) const;
	[[nodiscard]] const std::vector<CWaterShape *> &getWaterShapes() const { return _WaterShapes; }

private:
	std::map<uint32, std::unique_ptr<CWaterHeightMap>> _Pools;
	std::vector<CWaterShape *> _WaterShapes;
};

} // namespace KV3D
