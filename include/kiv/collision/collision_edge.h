/// One 2D wall segment prepared for movement tests: its end points, direction, normal and the projections that the
/// tests compare against. Edges live in the collision edge list of a workspace and are chained per collision chain
/// through Next, so a test allocates nothing.
///
/// A movement runs from time 0 to time 1; a test answers the time of first contact, 1 when there is none.
#pragma once

#include "kiv/collision/vector_2.h"
#include "kiv/misc/types.h"

namespace KVCOLL
{

using namespace KVMISC;

class CCollisionEdge
{
public:
	CVector2 Start;
	CVector2 End;
	/// End - Start normalised; zero for a segment of no length.
	CVector2 Direction;
	/// (Direction.y, -Direction.x): the right of the direction.
	CVector2 Normal;
	float StartProjection = 0.f;
	float EndProjection = 0.f;
	/// Normal * p + LineOffset is the signed distance of p from the line.
	float LineOffset = 0.f;
	/// The next edge of the same collision chain, -1 for none.
	sint32 Next = -1;

	/// Fills the geometry from the two end points; Next is left alone.
	void set(const CVector2 &start, const CVector2 &end);

	/// A circle of the radius moving from start by delta against the segment; normal receives the contact normal
	/// (pointing from the segment toward the circle) when the answer is below 1.
	float testMovingCircle(const CVector2 &start, const CVector2 &delta, float radius, CVector2 &normal) const;
	/// A moving circle against one fixed point. A circle that does not move touches it at 0 when it already covers
	/// the point, never otherwise.
	static float testMovingCircleOnPoint(const CVector2 &point, const CVector2 &start, const CVector2 &delta,
	                                     float radius);
	/// The segment a-b moving by delta against this edge: false when they never cross; otherwise the interval
	/// [enterTime, exitTime] during which they cross, and whether the segment's interval begins first.
	bool testMovingSegment(const CVector2 &a, const CVector2 &b, const CVector2 &delta, float &enterTime,
	                       float &exitTime, bool &segmentFirst) const;
	/// A box given by its four corners in order, moving from start by delta.
	float testMovingBox(const CVector2 &start, const CVector2 &delta, const CVector2 corners[4],
	                    CVector2 &normal) const;
};

} // namespace KVCOLL
