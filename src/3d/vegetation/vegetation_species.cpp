/*
 * Decides how many plants of one species stand on a tile, where in its UV square they go, and how
 * each is turned, scaled, coloured and bent. A tile description gives the species list and seed
 * for a distance; the species then scatters UV positions, and separate calls count instances into
 * a reserve and hand finished ones to the manager. The choices come from noise sampled at
 * positions, not from a running generator, so the same place and seed give the same plants.
 */
#include "kiv/3d/vegetation/vegetation_species.h"

#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// The random value of a place: one lattice cell, unsmoothed, in [0, 1].
const CNoisyValue VegetationRandom(0.f, 1.f, 7.68f);

float randomAt(const CVector &pos)
{
	return VegetationRandom.evalNearestCell(pos);
}

/// The sample point of an instance's side choice; the scale spreads the instances of one tile over many cells.
constexpr float SideSampleScale = 12.25f;
/// Added before the floor: the fractional part of a count becomes the chance of one more instance.
constexpr float CountRoundingFactor = 0.99f;
/// The steps of the sampling column: per seed, and between the u and the v of consecutive instances.
constexpr float SeedStep = 0.723f;
constexpr float UStep = 0.513f;
constexpr float VStep = 0.267f;

/// Pulls a coordinate toward the middle: g (a) = 2a - (3a^2 - 2a^3), applied twice.
float smoothTowardCenter(float a)
{
	// The values 0, 0.5 and 1 stay put, while 0.25 moves to about 0.344 in the first pass and
	// 0.414 in the second.
	const auto g = [](float x) { return 2.f * x - (3.f * x * x - 2.f * x * x * x); };
	return g(g(a));
}

/// With varying density, an instance moves to the denser side with probability 1 - l / d.
float biasTowardDensity(float a, float d0, float d1, float mean, float invMean, const CVector &sample)
{
	// With densities 1 and 3 and a = 0.25, l is 1.5 against a mean of 2, so a random value below
	// 0.25 mirrors the instance to 0.75. On the denser side l reaches the mean and the instance
	// stays.
	const float l = (1.f - a) * d0 + a * d1;
	if (l < mean && randomAt(sample) + l * invMean < 1.f)
		return 1.f - a;
	return a;
}

} // namespace

const std::vector<CVegetationSpecies> &CTileVegetationDesc::speciesForDistance(uint distType) const
{
	kvassertAs(distType < KV3D_VEGETABLE_BLOCK_NUMDIST, "distType < KV3D_VEGETABLE_BLOCK_NUMDIST");
	// The clamp keeps the index inside the table when execution continues past the assert: a
	// distance too far gets the last list.
	return _SpeciesLists[std::min<uint>(distType, KV3D_VEGETABLE_BLOCK_NUMDIST - 1)];
}

uint32 CTileVegetationDesc::seedForDistance(uint distType) const
{
	kvassertAs(distType < KV3D_VEGETABLE_BLOCK_NUMDIST, "distType < KV3D_VEGETABLE_BLOCK_NUMDIST");
	return _Seeds[std::min<uint>(distType, KV3D_VEGETABLE_BLOCK_NUMDIST - 1)];
}

// Edge samples 0 and 1 are the two ends of U, 2 and 3 those of V. Their average sets the count in
// scatterGroup; the later shifts change where instances stand, not how many there are.
void CVegetationSpecies::scatterGroupBilinear(const CVector &tileCenter, const CVector edgeMiddles[4],
                                              const CVector &normal, float areaFactor, uint32 seed,
                                              std::vector<CUV> &instances) const
{
	float d[4];
	for (uint k = 0; k < 4; ++k)
	{
		d[k] = DensityNoise.eval(edgeMiddles[k]) * areaFactor;
		// A negative cap means no cap.
		if (DensityCap >= 0.f)
			d[k] = std::min(d[k], DensityCap * areaFactor);
		d[k] = std::max(d[k], 0.f);
	}
	const float du = (d[0] + d[1]) * 0.5f;
	const float dv = (d[2] + d[3]) * 0.5f;
	scatterGroup((du + dv) * 0.5f, tileCenter, normal, seed, instances);

	// At a mean of one instance or less, positions are drawn to the middle instead of biased. This
	// also keeps the inverse from dividing by zero.
	const bool smoothU = du <= 1.f;
	const bool smoothV = dv <= 1.f;
	const float invU = smoothU ? 0.f : 1.f / du;
	const float invV = smoothV ? 0.f : 1.f / dv;
	for (CUV &uv : instances)
	{
		// Built before either coordinate changes, so the V decision does not depend on where U was
		// moved.
		const CVector sample(SideSampleScale * uv.U, SideSampleScale * uv.V, 0.f);
		uv.U = smoothU ? smoothTowardCenter(uv.U) : biasTowardDensity(uv.U, d[0], d[1], du, invU, sample);
		uv.V = smoothV ? smoothTowardCenter(uv.V) : biasTowardDensity(uv.V, d[2], d[3], dv, invV, sample);
	}
}

void CVegetationSpecies::scatterGroup(float instanceCount, const CVector &pos, const CVector &normal, uint32 seed,
                                      std::vector<CUV> &instances) const
{
	// The slope factor is a parabola: 1 where normal.z equals the middle cosine, 0 once it is a
	// half range away on either side.
	const float t = (normal.z - _SlopeCosMid) * _SlopeCosInvHalf;
	float slope = 1.f - t * t;
	// Written as a negation so that a NaN also becomes zero.
	if (!(slope > 0.f))
		slope = 0.f;
	// A product of 2.3 gives 3 instances when the random value exceeds about 0.707, otherwise 2.
	// Because the factor is below 1, a product of zero never yields an instance.
	const sint32 count = std::max(fastFloor(instanceCount * slope + CountRoundingFactor * randomAt(pos)), 0);
	instances.resize(size_t(count));
	CVector column = pos;
	// The seed moves only z, so groups at one place with different seeds read different cells.
	column.z += float(seed) * SeedStep;
	for (CUV &uv : instances)
	{
		uv.U = randomAt(column);
		column.x += UStep;
		uv.V = randomAt(column);
		column.y += VStep;
	}
}

void CVegetationSpecies::countInstances(CVegetationGroupReserve &reserve, TVegetationWater water, uint count) const
{
	kvassert(_Manager);
	// createInstance skips under the same condition, so a species without a shape is neither
	// counted nor created.
	if (!_Manager || !_Shape)
		return;
	_Manager->countGroupInstances(reserve, *_Shape, water, count);
}

void CVegetationSpecies::createInstance(CVegetationGroup *group, const CMatrix &posMatrix,
                                        const CRGBAFloat &ambientModulate, const CRGBAFloat &diffuseModulate,
                                        float blendDistance, TVegetationWater water, CVegetationDlmUV dlmUV) const
{
	kvassert(_Manager);
	if (!_Manager || !_Shape)
		return;
	const CVector at = posMatrix.getPos();

	CMatrix local;
	local.setRotationEuler(CVector(RotXNoise.eval(at), RotYNoise.eval(at), RotZNoise.eval(at)), CMatrix::ZXY);
	// Four zeros mean unscaled; if one field is set, all three axes take their scale from the
	// noise.
	if (ScaleXYNoise.Abs != 0.f || ScaleXYNoise.Rand != 0.f || ScaleZNoise.Abs != 0.f || ScaleZNoise.Rand != 0.f)
	{
		const float scaleXY = ScaleXYNoise.eval(at);
		local.scaleAxes(CVector(scaleXY, scaleXY, ScaleZNoise.eval(at)));
	}
	// The local rotation and scale apply first, then the placement, so the instance turns about
	// its own origin.
	const CMatrix instanceMatrix = posMatrix * local;

	CRGBAFloat color(1.f, 1.f, 1.f, 1.f);
	ColorNoise.eval(at, color);
	const CRGBAFloat ambient(color.R * ambientModulate.R, color.G * ambientModulate.G, color.B * ambientModulate.B,
	                         color.A * ambientModulate.A);
	const CRGBAFloat diffuse(color.R * diffuseModulate.R, color.G * diffuseModulate.G, color.B * diffuseModulate.B,
	                         color.A * diffuseModulate.A);

	_Manager->appendInstance(group, _Shape, instanceMatrix, ambient, diffuse, BendWeightNoise.eval(at),
	                         BendPhaseNoise.eval(at), BendRate, blendDistance, water, dlmUV);
}

} // namespace KV3D
