/// The distance-to-detail curve of progressive meshes and skeletons: detail 1 up to the finest distance, 0 from the
/// coarsest on, and a power curve between that passes 0.5 at the middle distance.
#pragma once

#include "kiv/misc/types.h"

namespace KV3D
{
using namespace KVMISC;

class CLevelDetail
{
public:
	uint32 MinTriangles = 0;
	uint32 MaxTriangles = 0;
	float DistanceFinest = 1.f;
	float DistanceMiddle = 2.f;
	float DistanceCoarsest = 3.f;
	/// Derived by compileCurve.
	float DistanceScale = 0.f;
	float DistanceExponent = 0.f;

	/// Users first require 0 <= finest < middle < coarsest.
	void compileCurve();
	[[nodiscard]] float getLevelFromDistance(float distance) const;
	/// 1 when MinTriangles >= MaxTriangles; else where the count lies between them, clamped to 0..1.
	[[nodiscard]] float getLevelFromFaceCount(float faceCount) const;
};

} // namespace KV3D
