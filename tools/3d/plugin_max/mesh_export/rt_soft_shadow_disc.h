/// The visible part of a light disc, for soft shadows of directional lights.
///
/// The disc lies across the ray from its start (on the light side) to a lumel. Every caster triangle between them
/// removes its silhouette, enlarged when it is nearer the lumel than the cone length; what is left is a set of
/// convex counter-clockwise polygons, whose area over the first area is the light that reaches the lumel.
#pragma once

#include "kiv/misc/matrix.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

class CRTSoftShadowDisc
{
public:
	struct CPoint2
	{
		float x = 0.f;
		float y = 0.f;
	};
	using TPolygon = std::vector<CPoint2>;

	void init(KVMISC::uint32 numSides, float radius, const KVMISC::CVector &lumel, const KVMISC::CVector &start,
	          float coneLength);
	/// triangle is in world space.
	void subtractTriangle(const KVMISC::CVector triangle[3]);
	[[nodiscard]] float getArea() const;
	/// No polygon left: the disc is fully covered.
	[[nodiscard]] bool isCovered() const { return _Polygons.empty(); }
	[[nodiscard]] const std::vector<TPolygon> &polygons() const { return _Polygons; }

private:
	KVMISC::CMatrix _WorldToDisc;
	float _RayLength = 0.f;
	float _ConeLength = 0.f;
	KVMISC::CVector _Origin;
	std::vector<TPolygon> _Polygons;
};
