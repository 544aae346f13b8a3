#include "kiv/collision/collision_edge.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KVCOLL;

namespace
{

CCollisionEdge edge(CVector2 a, CVector2 b)
{
	CCollisionEdge e;
	e.set(a, b);
	return e;
}

} // namespace

TEST(CollisionEdge, SetFillsTheLineAndLeavesADegenerateEdgeWithoutDirection)
{
	const CCollisionEdge e = edge({1, 2}, {4, 6});
	EXPECT_FLOAT_EQ(e.Direction.x, 0.6f);
	EXPECT_FLOAT_EQ(e.Direction.y, 0.8f);
	EXPECT_FLOAT_EQ(e.Normal.x, 0.8f);
	EXPECT_FLOAT_EQ(e.Normal.y, -0.6f);
	EXPECT_FLOAT_EQ(e.StartProjection, 0.6f + 1.6f);
	EXPECT_FLOAT_EQ(e.EndProjection, 2.4f + 4.8f);
	// The point (5, 2) lies 4 m to the right of the line through (1, 2): 0.8 * 4 along the normal.
	EXPECT_FLOAT_EQ(e.Normal * CVector2(5, 2) + e.LineOffset, 3.2f);
	EXPECT_EQ(e.Next, -1);

	const CCollisionEdge point = edge({3, 3}, {3, 3});
	EXPECT_EQ(point.Direction, CVector2(0, 0));
	EXPECT_EQ(point.Normal, CVector2(0, 0));
}

TEST(CollisionEdge, AMovingCircleMeetsTheBandOrAnEndPoint)
{
	const CCollisionEdge e = edge({-5, 0}, {5, 0});
	const struct
	{
		CVector2 start, delta;
		float time;
		CVector2 normal;
	} cases[] = {
	    {{0, 2}, {0, -2}, 0.5f, {0, 1}},   // straight at it from above
	    {{0, -2}, {0, 2}, 0.5f, {0, -1}},  // from below
	    {{0, 2}, {0, 2}, 1.f, {}},         // moving away
	    {{0, 3}, {0, -1}, 1.f, {}},        // stops short of the band
	    {{0, 0.6f}, {0, 1}, 1.f, {}},      // 0.4 inside the band, leaving
	    {{0, 0.6f}, {0, -1}, 0.f, {0, 1}}, // 0.4 inside the band, going deeper
	    {{0, 0.2f}, {0, 1}, 0.f, {0, 1}},  // more than half the radius inside: held
	};
	for (const auto &c : cases)
	{
		CVector2 n;
		EXPECT_NEAR(e.testMovingCircle(c.start, c.delta, 1.f, n), c.time, 1e-6) << c.start.y << " " << c.delta.y;
		if (c.time < 1.f)
		{
			EXPECT_EQ(n, c.normal) << c.start.y << " " << c.delta.y;
		}
	}

	// Passing beyond the end (5, 0): the circle centred on y = 0.6 touches it when |x - 5| = 0.8.
	CVector2 n;
	const float t = e.testMovingCircle({8, 0.6f}, {-4, 0}, 1.f, n);
	EXPECT_NEAR(t, (3.f - 0.8f) / 4.f, 1e-6);
	EXPECT_NEAR(n.x, 0.8f, 1e-5);
	EXPECT_NEAR(n.y, 0.6f, 1e-5);
}

TEST(CollisionEdge, ACircleOnAPointSolvesTheQuadraticAndAStillCircleOnlyCounts)
{
	const struct
	{
		CVector2 start, delta;
		float time;
	} cases[] = {
	    {{-3, 0}, {4, 0}, 0.5f},   // reaches distance 1 after 2 of its 4 m
	    {{-3, 0}, {1, 0}, 1.f},    // stops 2 m away
	    {{-3, 2}, {6, 0}, 1.f},    // passes 2 m to the side
	    {{0.5f, 0}, {1, 0}, 1.f},  // already covering it, moving away
	    {{0.5f, 0}, {-1, 0}, 0.f}, // already covering it, moving in
	    {{0.5f, 0}, {0, 0}, 0.f},  // still and covering it
	    {{30, 0}, {0, 0}, 1.f},    // still and far away: no contact at all
	};
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(CCollisionEdge::testMovingCircleOnPoint({0, 0}, c.start, c.delta, 1.f), c.time)
		    << c.start.x << "," << c.start.y << " by " << c.delta.x << "," << c.delta.y;
}

TEST(CollisionEdge, AMovingSegmentCrossesDuringTheOverlapOfBothIntervals)
{
	// A vertical segment x = -1, y in [-1, 1], moving right by 4 against the vertical edge x = 1, y in [0, 3].
	const CCollisionEdge e = edge({1, 0}, {1, 3});
	float tIn, tOut;
	bool flag;
	EXPECT_FALSE(e.testMovingSegment({-1, -1}, {-1, 1}, {4, 0}, tIn, tOut, flag)) << "parallel";

	// A horizontal segment y = 1, x in [-3, -1], moving right by 4: its right end reaches x = 1 at 0.5 and its
	// left end passes it at 1.0. The meeting point stands still inside the edge, so the segment decides.
	ASSERT_TRUE(e.testMovingSegment({-3, 1}, {-1, 1}, {4, 0}, tIn, tOut, flag));
	EXPECT_NEAR(tIn, 0.5f, 1e-6);
	EXPECT_NEAR(tOut, 1.f, 1e-6);
	EXPECT_FALSE(flag);
	// The slanted edge y = x - 1 and the segment y = 1, x in [-1, 0], moving right by 4: the lines meet at (2, 1),
	// which stays in the middle of the edge; the segment covers it from 0.5 to 0.75.
	const CCollisionEdge slanted = edge({0, -1}, {4, 3});
	ASSERT_TRUE(slanted.testMovingSegment({-1, 1}, {0, 1}, {4, 0}, tIn, tOut, flag));
	EXPECT_NEAR(tIn, 0.5f, 1e-6);
	EXPECT_NEAR(tOut, 0.75f, 1e-6);
	// The segment moving up across the edge's middle: the meeting point runs along the edge while the segment
	// stays around it, so the edge's interval decides and the flag is set.
	ASSERT_TRUE(slanted.testMovingSegment({-10, -1}, {10, -1}, {0, 4}, tIn, tOut, flag));
	EXPECT_NEAR(tIn, 0.f, 1e-6);
	EXPECT_NEAR(tOut, 1.f, 1e-6);
	EXPECT_TRUE(flag);
	// Too low: the lines meet below the edge.
	EXPECT_FALSE(e.testMovingSegment({-3, -1}, {-1, -1}, {4, 0}, tIn, tOut, flag));
}

TEST(CollisionEdge, AMovingBoxStopsAtTheEdgeAndKeepsItsSideNormal)
{
	// A 2 by 2 box centred on (0, 0), moving right by 4 against the edge x = 3, y in [-5, 5].
	const CCollisionEdge e = edge({3, -5}, {3, 5});
	const CVector2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
	CVector2 n;
	EXPECT_NEAR(e.testMovingBox({0, 0}, {4, 0}, corners, n), 0.5f, 1e-6);
	// The box is left of the edge, on the side away from its normal (1, 0).
	EXPECT_EQ(n, CVector2(-1, 0));
	EXPECT_FLOAT_EQ(e.testMovingBox({0, 0}, {1, 0}, corners, n), 1.f);
	EXPECT_FLOAT_EQ(e.testMovingBox({0, 0}, {-4, 0}, corners, n), 1.f);
}
