/// One kind of micro-vegetation that a tile set grows at one distance ring: its shape, its density and how each
/// instance is scaled, rotated, bent and coloured, all through noisy values of the world position, so that one place
/// always grows the same vegetation. The species points at its shape and manager; it owns neither.
#pragma once

#include "kiv/3d/vegetation/vegetation_blocks.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/noise.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/uv.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CVegetableGeometry;
class CVegetationManager;

class CVegetationSpecies
{
public:
	std::string ShapePath;
	CNoisyValue DensityNoise;
	/// Negative: no cap.
	float DensityCap = -1.f;
	CNoisyValue ScaleXYNoise;
	CNoisyValue ScaleZNoise;
	CNoisyValue RotXNoise;
	CNoisyValue RotYNoise;
	CNoisyValue RotZNoise;
	CNoisyValue BendWeightNoise;
	CNoisyValue BendPhaseNoise;
	float BendRate = 1.f;
	CNoisyColorGradient ColorNoise;
	float _SlopeCosMid = 0.f;
	float _SlopeCosInvHalf = 0.f;
	CVegetationManager *_Manager = nullptr;
	/// Null: the species makes no instance.
	CVegetableGeometry *_Shape = nullptr;

	void scatterGroupBilinear(const CVector &tileCenter, const CVector edgeMiddles[4], const CVector &normal,
	                          float areaFactor, uint32 seed, std::vector<CUV> &instances) const;
	void scatterGroup(float instanceCount, const CVector &pos, const CVector &normal, uint32 seed,
	                  std::vector<CUV> &instances) const;
	void countInstances(CVegetationGroupReserve &reserve, TVegetationWater water, uint count) const;
	void createInstance(CVegetationGroup *group, const CMatrix &posMatrix, const CRGBAFloat &ambientModulate,
	                    const CRGBAFloat &diffuseModulate, float blendDistance, TVegetationWater water,
	                    CVegetationDlmUV dlmUV) const;
};

} // namespace KV3D
