/*
 * Turns a distance or a face count into a detail level from 0 (coarsest) to 1 (finest);
 * compileCurve must run after the distances change and before getLevelFromDistance.
 */
#include "kiv/3d/mesh/level_detail.h"

#include <cmath>

namespace KV3D
{

void CLevelDetail::compileCurve()
{
	DistanceScale = 1.f / (DistanceCoarsest - DistanceFinest);
	// The exponent that maps the middle distance to 0.5.
	DistanceExponent = std::log(0.5f) / std::log((DistanceCoarsest - DistanceMiddle) * DistanceScale);
}

float CLevelDetail::getLevelFromDistance(float distance) const
{
	if (distance <= DistanceFinest)
		return 1.f;
	if (distance >= DistanceCoarsest)
		return 0.f;
	// With finest, middle and coarsest at 0, 75 and 100 the exponent is 0.5, so distance 75 gives
	// 0.5 and distance 36 gives 0.8.
	return std::pow((DistanceCoarsest - distance) * DistanceScale, DistanceExponent);
}

float CLevelDetail::getLevelFromFaceCount(float faceCount) const
{
	if (MinTriangles >= MaxTriangles)
		return 1.f;
	const float level = (faceCount - float(MinTriangles)) / float(MaxTriangles - MinTriangles);
	return level < 0.f ? 0.f : (level > 1.f ? 1.f : level);
}

} // namespace KV3D
