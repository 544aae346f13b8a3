#include "kiv/misc/matrix.h"
#include "kiv/misc/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using namespace KVMISC;

namespace
{

const std::vector<CVector> Square3 = {{0.f, 0.f, 0.f}, {4.f, 0.f, 0.f}, {4.f, 4.f, 0.f}, {0.f, 4.f, 0.f}};
const std::vector<CVectorXY> Square = {{0.f, 0.f}, {4.f, 0.f}, {4.f, 4.f}, {0.f, 4.f}};

// The covered x range of row y by brute force: the integers x with (x, y) inside or on the convex polygon.
std::pair<sint32, sint32> bruteRow(const std::vector<CVectorXY> &v, sint32 y)
{
	float lo = INFINITY, hi = -INFINITY;
	for (size_t i = 0; i < v.size(); ++i)
	{
		const CVectorXY a = v[i], b = v[(i + 1) % v.size()];
		if ((a.y <= y && y <= b.y) || (b.y <= y && y <= a.y))
		{
			if (a.y == b.y)
			{
				lo = std::min({lo, a.x, b.x});
				hi = std::max({hi, a.x, b.x});
				continue;
			}
			const float x = a.x + (b.x - a.x) * ((float(y) - a.y) / (b.y - a.y));
			lo = std::min(lo, x);
			hi = std::max(hi, x);
		}
	}
	return {sint32(std::ceil(lo)), sint32(std::floor(hi))};
}

} // namespace

TEST(Polygon, ClipAgainstPlanes)
{
	CPolygon p(Square3);
	const CPlane keepLeft(1.f, 0.f, 0.f, -2.f);
	p.clip(&keepLeft, 1);
	ASSERT_EQ(p.Vertices.size(), 4u);
	for (const CVector &v : p.Vertices)
		EXPECT_LE(v.x, 2.f);

	// Removed entirely by the first plane: empty, and the second changes nothing.
	CPolygon gone(Square3);
	const CPlane planes[2] = {CPlane(1.f, 0.f, 0.f, 10.f), CPlane(-1.f, 0.f, 0.f, 10.f)};
	gone.clip(planes, 2);
	EXPECT_TRUE(gone.Vertices.empty());

	CPolygon same(Square3);
	same.clip(planes, 0);
	EXPECT_EQ(same.Vertices, Square3);

	// A box of four planes cuts the square to its middle.
	CPolygon cut(Square3);
	const std::vector<CPlane> box = {CPlane(1.f, 0.f, 0.f, -3.f), CPlane(-1.f, 0.f, 0.f, 1.f),
	                                 CPlane(0.f, 1.f, 0.f, -3.f), CPlane(0.f, -1.f, 0.f, 1.f)};
	cut.clip(box);
	ASSERT_EQ(cut.Vertices.size(), 4u);
	for (const CVector &v : cut.Vertices)
	{
		EXPECT_TRUE(v.x == 1.f || v.x == 3.f);
		EXPECT_TRUE(v.y == 1.f || v.y == 3.f);
	}
}

TEST(PolygonXY, ProjectionKeepsXAndY)
{
	CMatrix m;
	m.setTranslation({1.f, 2.f, 3.f});
	const CPolygonXY p(CPolygon(Square3), m);
	ASSERT_EQ(p.Vertices.size(), 4u);
	EXPECT_EQ(p.Vertices[2], CVectorXY(5.f, 6.f));
}

TEST(PolygonXY, ConvexHull)
{
	CPolygonXY three({{0.f, 0.f}, {1.f, 5.f}, {3.f, 1.f}}), hull;
	three.buildConvexHull(hull);
	EXPECT_EQ(hull.Vertices, three.Vertices);

	std::vector<CVectorXY> withCentre = Square;
	withCentre.push_back({2.f, 2.f});
	CPolygonXY(withCentre).buildConvexHull(hull);
	ASSERT_EQ(hull.Vertices.size(), 4u);
	std::set<std::pair<float, float>> corners;
	for (const CVectorXY &v : hull.Vertices)
		corners.insert({v.x, v.y});
	const std::set<std::pair<float, float>> expected = {{0.f, 0.f}, {4.f, 0.f}, {4.f, 4.f}, {0.f, 4.f}};
	EXPECT_EQ(corners, expected);

	// A triangular hull around an inner point: the walk closes at once and leaves the inner point out.
	CPolygonXY({{0.f, 0.f}, {10.f, 0.f}, {5.f, 10.f}, {5.f, 3.f}}).buildConvexHull(hull);
	EXPECT_EQ(hull.Vertices, (std::vector<CVectorXY>{{5.f, 10.f}, {0.f, 0.f}, {10.f, 0.f}}));

	// Random clouds: the hull is convex, turns one way, and holds every point.
	std::mt19937 rng(4);
	std::uniform_real_distribution<float> u(-10.f, 10.f);
	for (int trial = 0; trial < 50; ++trial)
	{
		CPolygonXY cloud;
		for (int i = 0; i < 4 + trial % 20; ++i)
			cloud.Vertices.emplace_back(u(rng), u(rng));
		cloud.buildConvexHull(hull);
		const auto &h = hull.Vertices;
		ASSERT_GE(h.size(), 3u);
		float sign = 0.f;
		for (size_t i = 0; i < h.size(); ++i)
		{
			const CVectorXY a = h[i], b = h[(i + 1) % h.size()];
			for (const CVectorXY &p : cloud.Vertices)
			{
				const float side = (b - a) ^ (p - a);
				if (std::fabs(side) < 1e-3f)
					continue;
				if (sign == 0.f)
					sign = side;
				ASSERT_GT(side * sign, 0.f) << "trial " << trial;
			}
		}
	}
}

TEST(PolygonXY, WidestTriangle)
{
	uint i0 = 9, i1 = 9, i2 = 9;
	CPolygonXY(Square).findWidestTriangle(i0, i1, i2);
	EXPECT_EQ(i0, 0u);
	EXPECT_EQ(i1, 1u);
	EXPECT_EQ(i2, 2u);

	uint f0 = 7, f1 = 7, f2 = 7;
	CPolygonXY({{0.f, 0.f}, {1.f, 1.f}, {2.f, 2.f}}).findWidestTriangle(f0, f1, f2);
	EXPECT_EQ(f0, 7u);
}

TEST(PolygonXY, ScanBordersOfASquare)
{
	TBorderRows rows;
	sint32 minimumY = -99;
	CPolygonXY(Square).computeScanBorders(rows, minimumY);
	EXPECT_EQ(minimumY, 0);
	ASSERT_EQ(rows.size(), 4u);
	for (const auto &row : rows)
		EXPECT_EQ(row, std::make_pair(0, 4));

	// Wound the other way, the same spans.
	CPolygonXY({{0.f, 0.f}, {0.f, 4.f}, {4.f, 4.f}, {4.f, 0.f}}).computeScanBorders(rows, minimumY);
	ASSERT_EQ(rows.size(), 4u);
	for (const auto &row : rows)
		EXPECT_EQ(row, std::make_pair(0, 4));
}

TEST(PolygonXY, ScanBordersEdgeCases)
{
	TBorderRows rows;
	sint32 minimumY = -99;
	CPolygonXY({{0.f, 0.5f}, {4.f, 0.5f}, {2.f, 3.f}}).computeScanBorders(rows, minimumY);
	EXPECT_EQ(minimumY, 1);
	EXPECT_EQ(rows.size(), 2u);

	rows.assign(3, {1, 1});
	minimumY = -99;
	CPolygonXY({{0.f, 2.f}, {4.f, 2.f}, {6.f, 2.f}}).computeScanBorders(rows, minimumY);
	EXPECT_TRUE(rows.empty());
	EXPECT_EQ(minimumY, 2);

	rows.assign(3, {1, 1});
	minimumY = -99;
	CPolygonXY({{0.f, 0.f}, {4.f, 4.f}}).computeScanBorders(rows, minimumY);
	EXPECT_TRUE(rows.empty());
	EXPECT_EQ(minimumY, -99);
}

// The left edge runs at slope -1/3, whose 16.16 step truncates to -21845: on row 3 the edge sits at -65535, one
// unit short of -1, so the rounded-up entry is 0 where exact arithmetic gives -1. The right edge, slope 1/2, is exact.
TEST(PolygonXY, ScanBordersStepInTruncatedFixedPoint)
{
	TBorderRows rows;
	sint32 minimumY = -99;
	CPolygonXY({{0.f, 0.f}, {3.f, 6.f}, {-2.f, 6.f}}).computeScanBorders(rows, minimumY);
	EXPECT_EQ(minimumY, 0);
	EXPECT_EQ(rows, (TBorderRows{{0, 0}, {0, 0}, {0, 1}, {0, 1}, {-1, 2}, {-1, 2}}));
}

// Random convex polygons (hulls of random clouds), both windings, against the spans found by brute force.
TEST(PolygonXY, ScanBordersAgreeWithBruteForce)
{
	std::mt19937 rng(8);
	std::uniform_real_distribution<float> u(-20.f, 20.f);
	for (int trial = 0; trial < 100; ++trial)
	{
		CPolygonXY cloud, hull;
		for (int i = 0; i < 5 + trial % 10; ++i)
			cloud.Vertices.emplace_back(u(rng), u(rng));
		cloud.buildConvexHull(hull);
		if (trial % 2)
			std::reverse(hull.Vertices.begin(), hull.Vertices.end());
		TBorderRows rows;
		sint32 minimumY = 0;
		hull.computeScanBorders(rows, minimumY);
		for (size_t r = 0; r < rows.size(); ++r)
		{
			const auto expected = bruteRow(hull.Vertices, minimumY + sint32(r));
			// 16.16 stepping may land one unit off where an edge passes within 1/65536 of an integer.
			EXPECT_NEAR(rows[r].first, expected.first, 1) << "trial " << trial << " row " << r;
			EXPECT_NEAR(rows[r].second, expected.second, 1) << "trial " << trial << " row " << r;
		}
		float lowest = INFINITY, highest = -INFINITY;
		for (const CVectorXY &v : hull.Vertices)
			lowest = std::min(lowest, v.y), highest = std::max(highest, v.y);
		EXPECT_EQ(minimumY, sint32(std::ceil(lowest)));
		EXPECT_EQ(rows.size(), size_t(sint32(std::ceil(highest)) - minimumY));
	}
}
