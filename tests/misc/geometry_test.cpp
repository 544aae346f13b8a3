#include "kiv/misc/aabbox.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace KVMISC;

namespace
{

std::vector<CVector> clipBack(const CPlane &plane, const std::vector<CVector> &in)
{
	std::vector<CVector> out(in.size() + 1);
	out.resize(size_t(plane.clipPolygonBack(in.data(), out.data(), sint(in.size()))));
	return out;
}

const std::vector<CVector> Square = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}};

// The eight corners of a box, one by one.
std::vector<CVector> corners(const CAxisBox &box)
{
	std::vector<CVector> c;
	for (float sx : {-1.f, 1.f})
		for (float sy : {-1.f, 1.f})
			for (float sz : {-1.f, 1.f})
				c.push_back(box.Center + CVector(sx * box.HalfSize.x, sy * box.HalfSize.y, sz * box.HalfSize.z));
	return c;
}

} // namespace

TEST(Plane, MakeAndEvaluate)
{
	CPlane p;
	p.makeFromPoints({0.f, 0.f, 1.f}, {1.f, 0.f, 1.f}, {1.f, 1.f, 1.f});
	EXPECT_EQ(p, CPlane(0.f, 0.f, 1.f, -1.f));
	EXPECT_EQ(p * CVector(5.f, 5.f, 3.f), 2.f);
	CPlane scaled(0.f, 3.f, 4.f, 10.f);
	scaled.normalize();
	EXPECT_EQ(scaled, CPlane(0.f, 0.6f, 0.8f, 2.f));
	// Each coefficient is divided by the length: 5 / 3 rounds once to 0x1.aaaaaap+0, where 5 times the rounded 1/3
	// would give 0x1.aaaaacp+0.
	CPlane third(0.f, 0.f, 3.f, 5.f);
	third.normalize();
	EXPECT_EQ(third, CPlane(0.f, 0.f, 1.f, 0x1.aaaaaap+0f));
	CPlane zero;
	zero.normalize();
	EXPECT_EQ(zero, CPlane());
	EXPECT_EQ(p.intersectSegment({2.f, 3.f, 0.f}, {2.f, 3.f, 4.f}), CVector(2.f, 3.f, 1.f));
	EXPECT_EQ(p.intersectSegment({2.f, 3.f, 0.f}, {5.f, 3.f, 0.f}), CVector(2.f, 3.f, 0.f));
}

TEST(Plane, ClippingKeepsTheNegativeSide)
{
	const CPlane belowAll(1.f, 0.f, 0.f, -2.f), aboveAll(1.f, 0.f, 0.f, 2.f), middle(1.f, 0.f, 0.f, -0.5f);
	EXPECT_EQ(clipBack(belowAll, Square), Square);
	EXPECT_TRUE(clipBack(aboveAll, Square).empty());
	const std::vector<CVector> half = clipBack(middle, Square);
	ASSERT_EQ(half.size(), 4u);
	for (const CVector &v : half)
		EXPECT_LE(v.x, 0.5f);
	EXPECT_EQ(clipBack(belowAll, {Square[0], Square[1]}).size(), 0u);

	std::vector<CVector> front(Square.size() + 1);
	front.resize(size_t(middle.clipPolygonFront(Square.data(), front.data(), 4)));
	ASSERT_EQ(front.size(), 4u);
	for (const CVector &v : front)
		EXPECT_GE(v.x, 0.5f);
}

TEST(Plane, CornersOnThePlaneStayOnce)
{
	// The square's edge x = 1 lies on the plane: the square stays whole, whichever corner the walk starts from.
	const CPlane edge(1.f, 0.f, 0.f, -1.f);
	for (size_t start = 0; start < 4; ++start)
	{
		std::vector<CVector> rotated;
		for (size_t i = 0; i < 4; ++i)
			rotated.push_back(Square[(start + i) % 4]);
		EXPECT_EQ(clipBack(edge, rotated), rotated) << start;
	}
	// A corner that only touches the plane, its neighbours outside, is dropped; a triangle with one corner on the
	// plane keeps it.
	const std::vector<CVector> triangle = {{0.f, 0.f, 0.f}, {1.f, 0.5f, 0.f}, {0.f, 1.f, 0.f}};
	EXPECT_EQ(clipBack(edge, triangle), triangle);
	EXPECT_TRUE(clipBack(CPlane(-1.f, 0.f, 0.f, 1.f), triangle).empty());
	// The whole polygon on the plane: nothing is inside.
	EXPECT_TRUE(clipBack(CPlane(0.f, 0.f, 1.f, 0.f), Square).empty());
}

TEST(AxisBox, IncludeIntersectAndContain)
{
	CAxisBox box;
	box.setCorners({0.f, 0.f, 0.f}, {2.f, 2.f, 2.f});
	EXPECT_EQ(box.Center, CVector(1.f, 1.f, 1.f));
	EXPECT_EQ(box.HalfSize, CVector(1.f, 1.f, 1.f));
	EXPECT_TRUE(box.include({2.f, 1.f, 0.f}));
	EXPECT_FALSE(box.include({2.001f, 1.f, 0.f}));

	CAxisBox touching;
	touching.setCorners({2.f, 0.f, 0.f}, {3.f, 1.f, 1.f});
	EXPECT_TRUE(box.intersect(touching));
	EXPECT_TRUE(touching.intersect(box));
	CAxisBox apart;
	apart.setCorners({2.5f, 0.f, 0.f}, {3.f, 1.f, 1.f});
	EXPECT_FALSE(box.intersect(apart));
	EXPECT_FALSE(apart.intersect(box));

	CAxisBox inner;
	inner.setCorners({0.f, 0.5f, 0.5f}, {2.f, 1.f, 1.f});
	EXPECT_TRUE(box.contains(inner));
	EXPECT_FALSE(inner.contains(box));
	EXPECT_FALSE(box.contains(touching));
}

TEST(AxisBox, ExtendAndUnion)
{
	CAxisBox box({1.f, 1.f, 1.f}, {1.f, 1.f, 1.f});
	box.extend({-1.f, 1.f, 5.f});
	EXPECT_EQ(box.getMin(), CVector(-1.f, 0.f, 0.f));
	EXPECT_EQ(box.getMax(), CVector(2.f, 2.f, 5.f));
	const CAxisBox u =
	    CAxisBox::computeUnion(CAxisBox({0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}), CAxisBox({3.f, 0.f, 0.f}, {1.f, 2.f, 0.5f}));
	EXPECT_EQ(u.getMin(), CVector(-1.f, -2.f, -1.f));
	EXPECT_EQ(u.getMax(), CVector(4.f, 2.f, 1.f));
}

TEST(AxisBox, TransformedBoxEnclosesTheRotatedCorners)
{
	CMatrix rotation;
	rotation.rotateAroundZ(std::numbers::pi_v<float> / 4);
	const CAxisBox box({0.f, 0.f, 0.f}, {1.f, 1.f, 0.f});
	const CAxisBox moved = CAxisBox::transformBox(rotation, box);
	EXPECT_NEAR(moved.HalfSize.x, std::sqrt(2.f), 1e-6f);
	EXPECT_NEAR(moved.HalfSize.y, std::sqrt(2.f), 1e-6f);
	EXPECT_EQ(moved.HalfSize.z, 0.f);

	std::mt19937 rng(9);
	std::uniform_real_distribution<float> u(-3.f, 3.f);
	for (int trial = 0; trial < 100; ++trial)
	{
		CMatrix m;
		m.translate({u(rng), u(rng), u(rng)});
		m.rotateEuler({u(rng), u(rng), u(rng)}, CMatrix::ZXY);
		m.scaleAxes({u(rng), u(rng), u(rng)});
		const CAxisBox b({u(rng), u(rng), u(rng)}, {std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng))});
		const CAxisBox t = CAxisBox::transformBox(m, b);
		// Tight: every transformed corner is inside, and each face is reached by one of them.
		CVector lo = m.transformPoint(corners(b)[0]), hi = lo;
		for (const CVector &c : corners(b))
		{
			const CVector p = m.transformPoint(c);
			lo.setComponentMin(lo, p);
			hi.setMaxOf(hi, p);
		}
		EXPECT_NEAR(t.getMin().x, lo.x, 1e-4f);
		EXPECT_NEAR(t.getMin().y, lo.y, 1e-4f);
		EXPECT_NEAR(t.getMax().z, hi.z, 1e-4f);
		EXPECT_NEAR(t.getMax().x, hi.x, 1e-4f);
	}
}

// The plane tests of both boxes, against the eight corners evaluated one by one, on random boxes and planes.
TEST(AxisBox, ClipTestsAgreeWithTheCorners)
{
	std::mt19937 rng(11);
	std::uniform_real_distribution<float> u(-2.f, 2.f);
	for (int trial = 0; trial < 2000; ++trial)
	{
		CPlane p;
		p.make({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
		CAxisBoxExt box(CAxisBox({u(rng), u(rng), u(rng)}, {std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng))}));
		bool anyFront = false, anyBack = false;
		for (const CVector &c : corners(box))
		{
			anyFront |= p * c > 0.f;
			anyBack |= p * c < 0.f;
		}
		ASSERT_EQ(box.CAxisBox::clipFront(p), anyFront);
		ASSERT_EQ(box.CAxisBox::clipBack(p), anyBack);
		ASSERT_EQ(box.clipFront(p), anyFront);
		ASSERT_EQ(box.clipBack(p), anyBack);
	}
}

TEST(AxisBoxExt, RadiiAnswerFromTheCentre)
{
	CAxisBoxExt box(CAxisBox({0.f, 0.f, 0.f}, {3.f, -1.f, 2.f}));
	EXPECT_EQ(box.RadiusMin, 1.f);
	EXPECT_EQ(box.RadiusMax, std::sqrt(14.f));
	// The radii assume a normalised plane. With a short normal every corner is in front (0.5 +- 0.1), yet the
	// centre's value is below RadiusMin: the answer comes from the radius alone.
	const CPlane shortNormal(0.f, 0.1f, 0.f, 0.5f);
	EXPECT_FALSE(box.CAxisBox::clipBack(shortNormal));
	EXPECT_TRUE(box.clipBack(shortNormal));
	EXPECT_TRUE(box.clipBack(CPlane(0.f, 1.f, 0.f, box.RadiusMin - 0.001f)));
	EXPECT_FALSE(box.clipBack(CPlane(1.f, 0.f, 0.f, 3.001f)));
	EXPECT_FALSE(box.clipFront(CPlane(0.f, 0.f, 1.f, -box.RadiusMax - 0.001f)));
}

TEST(BoundingSphere, TestsAndMatrices)
{
	const CBoundingSphere s({1.f, 0.f, 0.f}, 2.f);
	EXPECT_TRUE(s.containsPoint({3.f, 0.f, 0.f}));
	EXPECT_FALSE(s.containsPoint({3.01f, 0.f, 0.f}));
	EXPECT_TRUE(s.intersects(CBoundingSphere({6.f, 0.f, 0.f}, 3.f)));
	EXPECT_FALSE(s.intersects(CBoundingSphere({6.1f, 0.f, 0.f}, 3.f)));
	EXPECT_TRUE(s.reachesBackSide(CPlane(1.f, 0.f, 0.f, 1.f)));
	EXPECT_FALSE(s.reachesBackSide(CPlane(1.f, 0.f, 0.f, 1.01f)));

	const struct
	{
		CVector scale;
		float radius;
	} cases[] = {{{1.f, 1.f, 1.f}, 2.f}, {{3.f, 3.f, 3.f}, 6.f}, {{1.f, 2.f, 3.f}, 6.f}};
	for (const auto &[scale, radius] : cases)
	{
		CMatrix m;
		m.translate({0.f, 5.f, 0.f});
		m.rotateAroundY(0.3f);
		m.scaleAxes(scale);
		CBoundingSphere out;
		s.applyMatrix(m, out);
		EXPECT_NEAR(out.Radius, radius, 1e-5f);
		const CVector c = m.transformPoint(s.Center);
		EXPECT_EQ(out.Center, c);
	}
}

TEST(Triangle, SegmentHitsWithinTheTolerance)
{
	const CTriangle t({0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
	CPlane plane;
	plane.makeFromPoints(t.V0, t.V1, t.V2);
	CVector hit;
	EXPECT_TRUE(t.intersectSegment({0.2f, 0.2f, 1.f}, {0.2f, 0.2f, -1.f}, hit, plane));
	EXPECT_NEAR(hit.z, 0.f, 1e-7f);
	EXPECT_NEAR(hit.x, 0.2f, 1e-7f);
	// Both faces count.
	EXPECT_TRUE(t.intersectSegment({0.2f, 0.2f, -1.f}, {0.2f, 0.2f, 1.f}, hit, plane));
	// Short of the plane by 0.00005 of the length still hits, by 0.001 misses.
	EXPECT_TRUE(t.intersectSegment({0.2f, 0.2f, 1.f}, {0.2f, 0.2f, 0.00005f}, hit, plane));
	EXPECT_FALSE(t.intersectSegment({0.2f, 0.2f, 1.f}, {0.2f, 0.2f, 0.001f}, hit, plane));
	// Parallel, and outside the triangle.
	EXPECT_FALSE(t.intersectSegment({0.2f, 0.2f, 1.f}, {0.3f, 0.2f, 1.f}, hit, plane));
	EXPECT_FALSE(t.intersectSegment({0.8f, 0.8f, 1.f}, {0.8f, 0.8f, -1.f}, hit, plane));
	// On an edge, within the tolerance.
	EXPECT_TRUE(t.intersectSegment({0.5f, 0.5f, 1.f}, {0.5f, 0.5f, -1.f}, hit, plane));
}

TEST(Triangle, GradientOfALinearValue)
{
	const CTriangle t({0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
	CVector grad;
	t.computeGradient(0.f, 1.f, 0.f, grad);
	EXPECT_NEAR(grad.x, 1.f, 1e-6f);
	EXPECT_NEAR(grad.y, 0.f, 1e-6f);
	EXPECT_NEAR(grad.z, 0.f, 1e-6f);

	// value = g . p + c sampled on a tilted triangle gives g projected on the triangle's plane.
	const CTriangle tilted({1.f, 0.f, 0.f}, {0.f, 2.f, 1.f}, {-1.f, 0.5f, 3.f});
	const CVector g(0.5f, -2.f, 1.f);
	tilted.computeGradient(g * tilted.V0 + 7.f, g * tilted.V1 + 7.f, g * tilted.V2 + 7.f, grad);
	const CVector n = ((tilted.V1 - tilted.V0) ^ (tilted.V2 - tilted.V0)).normalized();
	const CVector inPlane = g - n * (g * n);
	EXPECT_NEAR(grad.x, inPlane.x, 1e-5f);
	EXPECT_NEAR(grad.y, inPlane.y, 1e-5f);
	EXPECT_NEAR(grad.z, inPlane.z, 1e-5f);

	const CTriangle flat({0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {2.f, 0.f, 0.f});
	flat.computeGradient(0.f, 1.f, 2.f, grad);
	EXPECT_TRUE(std::isfinite(grad.x) && std::isfinite(grad.y) && std::isfinite(grad.z));
}
