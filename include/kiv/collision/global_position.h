/// The value types that name places of the world: a position in double precision, a surface of an instance, and a
/// position placed on a surface of an instance.
#pragma once

#include "kiv/collision/local_retriever.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KVCOLL
{

using namespace KVMISC;

/// Three doubles: world positions travel in double precision through the position queries.
struct CDoubleVector
{
	double x = 0.0;
	double y = 0.0;
	double z = 0.0;

	constexpr CDoubleVector() = default;
	constexpr CDoubleVector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
	explicit constexpr CDoubleVector(const CVector &v) : x(v.x), y(v.y), z(v.z) {}

	CVector asVector() const { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }
	constexpr bool operator==(const CDoubleVector &) const = default;
};

/// One surface of one instance; a negative SurfaceId names no surface (a wall, the outside, an unlinked border).
struct CSurfaceRef
{
	sint32 RetrieverInstanceId = -1;
	sint32 SurfaceId = -1;

	constexpr bool operator==(const CSurfaceRef &) const = default;
};

/// A position on a surface of an instance, in the instance's local frame. With InstanceIndex -1 it is in no instance
/// and LocalSpot.Position holds the world position itself.
struct CGlobalPosition
{
	sint32 InstanceIndex = -1;
	CLocalSpot LocalSpot;
};

} // namespace KVCOLL
