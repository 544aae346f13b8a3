#include "kiv/3d/light/cube_grid.h"
#include "kiv/misc/triangle.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace KV3D;

TEST(CubeGrid, EdgesAndCornersBelongToTheLaterFace)
{
	const struct
	{
		CVector d;
		sint32 face;
	} cases[] = {
	    {{0, 0, 1}, 0}, {{0, 0, -1}, 1}, {{-1, 0, 0}, 2}, {{1, 0, 0}, 3},    {{0, -1, 0}, 4},        {{0, 1, 0}, 5},
	    {{1, 0, 1}, 3}, {{1, 1, 1}, 5},  {{0, 0, 0}, 5},  {{-1, -1, -1}, 4}, {{0.2f, -0.3f, -1}, 1},
	};
	for (const auto &[d, face] : cases)
		EXPECT_EQ(CCubeGrid<int>::faceOf(d), face) << d.x << " " << d.y << " " << d.z;
}

TEST(CubeGrid, EverySegmentSeesTheTrianglesItCrosses)
{
	// Brute force: every triangle that cuts the segment from the centre to a point is in that point's cell.
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> coord(-10.f, 10.f), small(-1.5f, 1.5f);
	const CVector centre(1, 2, 3);
	std::vector<CTriangle> tris;
	for (int i = 0; i < 300; ++i)
	{
		const CVector a(coord(rng), coord(rng), coord(rng));
		tris.emplace_back(a, a + CVector(small(rng), small(rng), small(rng)),
		                  a + CVector(small(rng), small(rng), small(rng)));
	}
	CCubeGrid<int> grid;
	grid.create(centre, 16);
	for (int i = 0; i < int(tris.size()); ++i)
	{
		const CVector corners[3] = {tris[i].V0, tris[i].V1, tris[i].V2};
		grid.insert(corners, i);
	}
	grid.compile();

	int crossings = 0;
	for (int n = 0; n < 2000; ++n)
	{
		const CVector p(coord(rng), coord(rng), coord(rng));
		std::set<int> selected;
		for (grid.select(p); !grid.isEndSel(); grid.nextSel())
			selected.insert(grid.getSel());
		for (int i = 0; i < int(tris.size()); ++i)
		{
			CPlane plane;
			plane.makeFromPoints(tris[i].V0, tris[i].V1, tris[i].V2);
			CVector hit;
			if (tris[i].intersectSegment(centre, p, hit, plane))
			{
				++crossings;
				EXPECT_TRUE(selected.count(i)) << "triangle " << i << " point " << n;
			}
		}
	}
	EXPECT_GT(crossings, 100);
}

TEST(CubeGrid, ATriangleBehindTheCentreIsFiledOnlyWhereItIsSeen)
{
	CCubeGrid<int> grid;
	grid.create(CVector::Null, 16);
	const CVector below[3] = {{-0.2f, -0.2f, -1}, {0.2f, -0.2f, -1}, {0, 0.2f, -1}};
	grid.insert(below, 1);
	grid.compile();
	const auto count = [&grid](const CVector &p)
	{
		int n = 0;
		for (grid.select(p); !grid.isEndSel(); grid.nextSel())
			++n;
		return n;
	};
	EXPECT_EQ(count({0, 0, -5}), 1);
	EXPECT_EQ(count({0, 0, 5}), 0);
	EXPECT_EQ(count({5, 0, 0}), 0);
	EXPECT_EQ(count({3, 3, -5}), 0);
}

// A triangle across the edge between two faces is found by the segments along that edge and just beside it, where
// the part clipped to one face ends exactly on the face's border.
TEST(CubeGrid, SegmentsAlongTheEdgeOfTwoFacesSeeTheTriangleAcrossIt)
{
	CCubeGrid<int> grid;
	grid.create(CVector::Null, 16);
	// In the plane x + y = 4, around the +X / +Y edge.
	const CVector across[3] = {{0.f, 4.f, -4.f}, {4.f, 0.f, -4.f}, {2.f, 2.f, 4.f}};
	grid.insert(across, 1);
	grid.compile();
	int missed = 0;
	for (int k = 0; k <= 200; ++k)
	{
		const float z = -1.5f + 3.f * float(k) / 200.f;
		for (const CVector &p : {CVector(3.f, 3.f, z), CVector(3.f, std::nextafter(3.f, 4.f), z),
		                         CVector(std::nextafter(3.f, 4.f), 3.f, z)})
		{
			grid.select(p);
			missed += grid.isEndSel() ? 1 : 0;
		}
	}
	EXPECT_EQ(missed, 0);
}
