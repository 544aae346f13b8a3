/*
 * Checks convex cells built from outward-facing planes, and the polygon openings that join them
 * and narrow a view pyramid. A cell gains its planes from triangles passed to makeVolume or from a
 * byte stream, and a point is inside while its signed distance to every plane stays within a
 * tolerance. An opening needs an accepted setPoly before clipPyramid can cut the pyramid, which it
 * does in place. The cell tests share one cube, and the pyramid tests share one frustum whose
 * first two planes are near and far.
 */
#include "kiv/3d/scene/cluster.h"

#include "kiv/misc/mem_stream.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace KV3D;
using KVTEST::operator+;

namespace
{

// The twelve triangles of the cube [-1, 1]^3, each turning counter-clockwise seen from outside.
std::vector<std::array<CVector, 3>> cubeTriangles()
{
	// In each row u cross v equals n, which gives the corners below their outward turn; swapping u
	// and v would turn the face inward.
	const struct
	{
		CVector n, u, v;
	} faces[] = {
	    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
	    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
	};
	std::vector<std::array<CVector, 3>> triangles;
	for (const auto &[n, u, v] : faces)
	{
		// For n = (1, 0, 0) the corners are (1, -1, -1), (1, 1, -1), (1, 1, 1) and (1, -1, 1),
		// split along the diagonal from c0 to c2.
		const CVector c0 = n - u - v, c1 = n + u - v, c2 = n + u + v, c3 = n - u + v;
		triangles.push_back({c0, c1, c2});
		triangles.push_back({c0, c2, c3});
	}
	return triangles;
}

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves this helper only, and the
// calling test goes on.
void buildCube(CCluster &cluster)
{
	for (const auto &t : cubeTriangles())
		ASSERT_TRUE(cluster.makeVolume(t[0], t[1], t[2]));
}

} // namespace

TEST(Cluster, ACubeFromItsTwelveTrianglesHasSixPlanesAndItsBox)
{
	CCluster cluster;
	buildCube(cluster);
	// The two triangles of a face lie in one plane, so twelve triangles leave six planes.
	EXPECT_EQ(cluster.getLocalVolume().size(), 6u);
	EXPECT_EQ(cluster.getVolume().size(), 6u);
	EXPECT_EQ(cluster.getLocalBBox().Center, CVector(0, 0, 0));
	EXPECT_EQ(cluster.getLocalBBox().HalfSize, CVector(1, 1, 1));
	EXPECT_EQ(cluster.getBBox().HalfSize, CVector(1, 1, 1));
	for (const CPlane &plane : cluster.getLocalVolume())
		EXPECT_FLOAT_EQ(plane * CVector(0, 0, 0), -1.f) << "every face is one unit out";
}

TEST(Cluster, RepeatedAndFlatFacesAddNoPlane)
{
	CCluster cluster;
	const CVector a(1, -1, -1), b(1, 1, -1), c(1, 1, 1);
	EXPECT_TRUE(cluster.makeVolume(a, b, c));
	EXPECT_TRUE(cluster.makeVolume(a, b, c));
	EXPECT_EQ(cluster.getLocalVolume().size(), 1u);

	// A face without area would add a zero plane that holds every later face, so the cell would keep no other.
	CCluster flatFirst;
	EXPECT_TRUE(flatFirst.makeVolume(a, a, b));
	// With a = (1, -1, -1) and b = (1, 1, -1) the third corner is (1, 3, -1), on the same line, so
	// this face has no area although its corners differ. The result is still true: a flat face is
	// skipped, not refused.
	EXPECT_TRUE(flatFirst.makeVolume(a, b, b * 2.f - a));
	EXPECT_TRUE(flatFirst.getLocalVolume().empty());
	buildCube(flatFirst);
	EXPECT_EQ(flatFirst.getLocalVolume().size(), 6u);
}

TEST(Cluster, AFaceBeyondAPlaneMakesTheCellConcave)
{
	CCluster cluster;
	buildCube(cluster);
	// All three corners lie two units outside the plane x = 1. The refused face must leave the six
	// planes as they were.
	EXPECT_FALSE(cluster.makeVolume({3, 0, 0}, {3, 1, 0}, {3, 0, 1}));
	EXPECT_EQ(cluster.getLocalVolume().size(), 6u);
}

TEST(Cluster, ContainsPointWithinToleranceAndMargin)
{
	CCluster empty;
	EXPECT_TRUE(empty.containsPoint({1e6f, 0, 0})) << "an empty cell holds everything";

	CCluster cluster;
	buildCube(cluster);
	// The margin moves every plane outward, or inward when negative. The point at x = 1.5 is 0.5
	// outside, so 0.6 takes it in and 0.4 does not; a point exactly on a face counts as inside at
	// margin 0.
	const struct
	{
		CVector p;
		float margin;
		bool inside;
	} cases[] = {
	    {{0, 0, 0}, 0.f, true},     {{1, 0, 0}, 0.f, true},      {{1, 0, 0}, -0.001f, false},
	    {{1.5f, 0, 0}, 0.6f, true}, {{1.5f, 0, 0}, 0.4f, false}, {{0, 0, -1.2f}, 0.f, false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(cluster.containsPointWithin(c.p, c.margin), c.inside) << c.p.x << " " << c.p.z << " " << c.margin;
	// These two points bracket the built-in tolerance of containsPoint between 0.004 and 0.006.
	EXPECT_TRUE(cluster.containsPoint({1.004f, 0, 0}));
	EXPECT_FALSE(cluster.containsPoint({1.006f, 0, 0}));
}

TEST(Cluster, WorldVolumeAndBoxFollowTheWorldMatrix)
{
	CCluster cluster;
	buildCube(cluster);
	CMatrix wm;
	wm.setTranslation({10, 0, 0});
	cluster.setWorldMatrix(wm);
	// Relative to the moved cube this is (0.9, 0.9, -0.9), just inside, while the world origin is
	// now ten units from its centre.
	EXPECT_TRUE(cluster.containsPoint({10.9f, 0.9f, -0.9f}));
	EXPECT_FALSE(cluster.containsPoint({0, 0, 0}));
	EXPECT_EQ(cluster.getBBox().Center, CVector(10, 0, 0));
	EXPECT_EQ(cluster.getLocalBBox().Center, CVector(0, 0, 0));
}

TEST(Cluster, ReadsBothVersionsFromHandBuiltBytes)
{
	using KVTEST::hex;
	// Numbers are little-endian: a count of 1, then the floats 1, 0, 0, -1, which put the plane at
	// x = 1.
	const auto body = hex("01000000 0000803f 00000000 00000000 000080bf") +             // one plane, x = 1
	                  hex("00 00000000 00000000 00000000 0000803f 0000803f 0000803f") + // box
	                  hex("01 00");                                                     // the two flags
	// A leading 01 is followed by a name with its length; a leading 00 goes straight to the body
	// and the name stays empty.
	const struct
	{
		std::vector<uint8> bytes;
		const char *name;
	} cases[] = {{hex("01 02000000") + KVTEST::chars("ab") + body, "ab"}, {hex("00") + body, ""}};
	for (const auto &c : cases)
	{
		CCluster cluster;
		CMemStream stream(true);
		KVTEST::fillReading(stream, c.bytes);
		cluster.serialize(stream);
		EXPECT_EQ(cluster.Name, c.name);
		ASSERT_EQ(cluster.getVolume().size(), 1u);
		EXPECT_EQ(cluster.getVolume()[0], CPlane(1, 0, 0, -1));
		EXPECT_EQ(cluster.getBBox().HalfSize, CVector(1, 1, 1));
		EXPECT_TRUE(cluster.FatherVisible);
		EXPECT_FALSE(cluster.VisibleFromFather);
	}
	const auto v1 = hex("01 02000000") + KVTEST::chars("ab") + body;
	CCluster read;
	CMemStream in(true);
	KVTEST::fillReading(in, v1);
	read.serialize(in);
	// The same serialize call writes when given a writing stream, and must reproduce the named
	// form byte for byte.
	EXPECT_EQ(KVTEST::written([&](IStream &s) { read.serialize(s); }), v1);
	KVTEST::expectDamagedDataFails(v1,
	                               [](IStream &s)
	                               {
		                               CCluster cluster;
		                               cluster.serialize(s);
		                               return true;
	                               });
}

TEST(Portal, RefusesPolygonsThatAreShortOrNotFlat)
{
	CPortal portal;
	EXPECT_FALSE(portal.setPoly({{0, 0, 0}, {1, 0, 0}}));
	// The first three corners lie in y = 0. A fourth corner 0.01 off that plane is refused and
	// 0.004 is accepted, so the flatness tolerance lies between them.
	EXPECT_FALSE(portal.setPoly({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0.01f, 1}}));
	EXPECT_TRUE(portal.getPoly().empty());
	EXPECT_TRUE(portal.setPoly({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0.004f, 1}}));
	EXPECT_EQ(portal.getWorldPoly().size(), 4u);
}

TEST(Portal, ReadsItsPolygonAndName)
{
	using KVTEST::hex;
	// After the leading byte come the corner count, three corners of three floats each, and only
	// then the name with its length.
	const auto bytes = hex("00 03000000") + hex("00000000 00000000 00000000") + hex("0000803f 00000000 00000000") +
	                   hex("0000803f 00000000 0000803f") + hex("01000000") + KVTEST::chars("p");
	CPortal portal;
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	portal.serialize(stream);
	EXPECT_EQ(portal.getName(), "p");
	ASSERT_EQ(portal.getWorldPoly().size(), 3u);
	EXPECT_EQ(portal.getWorldPoly()[2], CVector(1, 0, 1));
	EXPECT_EQ(KVTEST::written([&](IStream &s) { portal.serialize(s); }), bytes);
}

namespace
{

// The frustum of a camera at the origin looking along +y, 90 degrees wide and high, planes pointing out.
std::vector<CPlane> frustum()
{
	const float h = std::sqrt(0.5f);
	// Near and far come first, at y = 1 and y = 100, then the sides x = -y, z = y, x = y and z =
	// -y. The factor h gives the side normals unit length, so products with points are true
	// distances.
	return {{0, -1, 0, 1}, {0, 1, 0, -100}, {-h, -h, 0, 0}, {0, -h, h, 0}, {h, -h, 0, 0}, {0, -h, -h, 0}};
}

// A point is outside once it lies more than 1e-4 beyond some plane; the slack absorbs rounding on
// the boundary.
bool inside(const std::vector<CPlane> &pyramid, const CVector &p)
{
	for (const CPlane &plane : pyramid)
		if (plane * p > 1e-4f)
			return false;
	return true;
}

} // namespace

TEST(Portal, NarrowsThePyramidToItsOpeningFromEitherSide)
{
	// A 2 by 2 opening at y = 5, wound both ways: from the origin one is seen from its front, one from behind.
	const std::vector<CVector> square = {{-1, 5, -1}, {1, 5, -1}, {1, 5, 1}, {-1, 5, 1}};
	const std::vector<CVector> reversed(square.rbegin(), square.rend());
	for (const auto &poly : {square, reversed})
	{
		CPortal portal;
		ASSERT_TRUE(portal.setPoly(poly));
		std::vector<CPlane> pyramid = frustum();
		ASSERT_TRUE(portal.clipPyramid({0, 0, 0}, pyramid));
		// Near and far are kept in place, and the four sides give way to one plane for each edge
		// of the opening.
		ASSERT_EQ(pyramid.size(), 6u);
		EXPECT_EQ(pyramid[0], frustum()[0]);
		EXPECT_EQ(pyramid[1], frustum()[1]);
		// Lines from the origin through the opening's edges spread by 1 in 5, so at y = 10 the
		// view reaches 2 to each side: 1.9 is visible and 2.2 is not.
		EXPECT_TRUE(inside(pyramid, {0, 10, 0}));
		EXPECT_TRUE(inside(pyramid, {1.9f, 10, -1.9f}));
		EXPECT_FALSE(inside(pyramid, {2.2f, 10, 0}));
		EXPECT_FALSE(inside(pyramid, {0, 10, -2.2f}));
		EXPECT_TRUE(inside(frustum(), {2.2f, 10, 0})) << "the frustum alone would show it";
	}
	EXPECT_TRUE(CPortal().setPoly(square));
	CPortal front;
	front.setPoly(square);
	EXPECT_TRUE(front.isInFront({0, 0, 0})) << "the square's winding faces -y";
	EXPECT_FALSE(front.isInFront({0, 6, 0}));
}

TEST(Portal, ShowsNothingWhenClosedOrOutOfView)
{
	CPortal portal;
	portal.setPoly({{-1, 5, -1}, {1, 5, -1}, {1, 5, 1}, {-1, 5, 1}});
	portal.open(false);
	std::vector<CPlane> pyramid = frustum();
	EXPECT_FALSE(portal.clipPyramid({0, 0, 0}, pyramid));
	EXPECT_EQ(pyramid.size(), 6u);

	CPortal aside;
	// At y = 5 the frustum reaches only x = 5, so an opening starting at x = 20 is wholly out of
	// view.
	aside.setPoly({{20, 5, -1}, {22, 5, -1}, {22, 5, 1}, {20, 5, 1}});
	EXPECT_FALSE(aside.clipPyramid({0, 0, 0}, pyramid));
	// The same pyramid went through both refused calls, so this shows that neither changed it.
	EXPECT_EQ(pyramid, frustum());
}

TEST(Portal, JoinsTwoClustersAtMost)
{
	CCluster a, b, c;
	CPortal portal;
	EXPECT_TRUE(portal.setCluster(&a));
	EXPECT_TRUE(portal.setCluster(&b));
	// Both places are taken, so the third cluster is refused and the second keeps its place at
	// index 1.
	EXPECT_FALSE(portal.setCluster(&c));
	EXPECT_EQ(portal.getCluster(1), &b);
	portal.resetClusterLinks();
	EXPECT_EQ(portal.getCluster(0), nullptr);
}
