#include "kiv/3d/mesh/tangent_space.h"

#include "kiv/3d/mesh/level_detail.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KV3D;
using namespace KVTEST;

namespace
{

CVector tangentOf(const CBuildCorner &c)
{
	return {c.TexCoords[1].U, c.TexCoords[1].V, c.TexCoords[1].W};
}

void expectNear(const CVector &a, const CVector &b)
{
	EXPECT_NEAR(a.x, b.x, 1e-5f);
	EXPECT_NEAR(a.y, b.y, 1e-5f);
	EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace

TEST(TangentSpace, AFlatQuadWithUAlongXGetsTheXAxisEverywhere)
{
	CMeshBuildData in = gridBuild(1, 1, 2.f);
	in.FormatFlags |= CVertexBuffer::TexCoord1Flag; // an existing set 1 is replaced
	in.Faces[0].Corners[0].TexCoords[1] = {9, 9, 9};
	CMeshBuildData out;
	ASSERT_TRUE(addTangentSpaceChannel(out, in));
	EXPECT_EQ(out.CoordCounts[1], 3);
	EXPECT_TRUE(out.FormatFlags & CVertexBuffer::TexCoord1Flag);
	for (const CBuildFace &f : out.Faces)
		for (const CBuildCorner &c : f.Corners)
			expectNear(tangentOf(c), CVector(1, 0, 0));
	// Corners of one vertex, normal and set 0 share one tangent, so they still weld into one vertex.
	EXPECT_EQ(tangentOf(out.Faces[0].Corners[0]), tangentOf(out.Faces[1].Corners[0]));
}

TEST(TangentSpace, AHardEdgeKeepsEachSideToItself)
{
	// Two faces fold along the edge x = 0 ... they share vertices 0 and 1 but not their normals. Face A lies in z = 0
	// with U along +x; face B stands in x = 0 with U growing along +z. Each side's tangent comes from its own face.
	CMeshBuildData in;
	in.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	in.Vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
	const CVector nA = CVector::K, nB = CVector(-1, 0, 0);
	in.Faces = {face(corner(0, nA, 0, 0), corner(2, nA, 1, 0), corner(1, nA, 0, 1)),
	            face(corner(0, nB, 0, 0), corner(1, nB, 0, 1), corner(3, nB, 1, 0))};
	CMeshBuildData out;
	ASSERT_TRUE(addTangentSpaceChannel(out, in));
	for (const CBuildCorner &c : out.Faces[0].Corners)
		expectNear(tangentOf(c), CVector(1, 0, 0));
	for (const CBuildCorner &c : out.Faces[1].Corners)
		expectNear(tangentOf(c), CVector(0, 0, 1));
}

TEST(TangentSpace, FacesWeighByTwiceTheirAreaAndTheTangentLeavesTheNormal)
{
	// Around vertex 0 in z = 0: face A (twice its area 1) has U growing along x, face B (twice its area 4) along y.
	// Their sum (1, 4, 0) is the tangent of every corner on vertex 0.
	CMeshBuildData in;
	in.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	in.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-2, 0, 0}, {0, -2, 0}};
	const CVector n = CVector::K;
	in.Faces = {face(corner(0, n, 0, 0), corner(1, n, 1, 0), corner(2, n, 0, 0)),
	            face(corner(0, n, 0, 0), corner(3, n, 0, 0), corner(4, n, -2, 0))};
	CMeshBuildData out;
	ASSERT_TRUE(addTangentSpaceChannel(out, in));
	const float s = 1.f / std::sqrt(17.f);
	expectNear(tangentOf(out.Faces[0].Corners[0]), CVector(s, 4 * s, 0));
	expectNear(tangentOf(out.Faces[1].Corners[0]), CVector(s, 4 * s, 0));
	expectNear(tangentOf(out.Faces[0].Corners[1]), CVector(1, 0, 0));
	expectNear(tangentOf(out.Faces[1].Corners[2]), CVector(0, 1, 0));

	// A normal (0.6, 0, 0.8) takes its part out of the gradient (1, 0, 0): (0.64, 0, -0.48), normalised.
	for (CBuildFace &f : in.Faces)
		for (CBuildCorner &c : f.Corners)
			c.Normal = CVector(0.6f, 0, 0.8f);
	in.Faces.resize(1);
	ASSERT_TRUE(addTangentSpaceChannel(out, in));
	for (const CBuildCorner &c : out.Faces[0].Corners)
		expectNear(tangentOf(c), CVector(0.8f, 0, -0.6f));
}

TEST(TangentSpace, NoTextureSetZeroGivesUp)
{
	CMeshBuildData in = gridBuild(1, 1);
	in.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag;
	CMeshBuildData out;
	EXPECT_FALSE(addTangentSpaceChannel(out, in));
	EXPECT_EQ(out.Faces.size(), in.Faces.size());
	// The copy declares a set 0 of three coordinates, and the caller throws it away.
	EXPECT_EQ(out.FormatFlags, in.FormatFlags | CVertexBuffer::TexCoord0Flag);
	EXPECT_EQ(out.CoordCounts[0], 3);
}

TEST(LevelDetail, CurvePassesHalfAtTheMiddleDistance)
{
	CLevelDetail detail;
	detail.DistanceFinest = 1;
	detail.DistanceMiddle = 2;
	detail.DistanceCoarsest = 3;
	detail.compileCurve();
	EXPECT_FLOAT_EQ(detail.DistanceScale, 0.5f);
	EXPECT_FLOAT_EQ(detail.DistanceExponent, 1.f); // ln 0.5 / ln 0.5
	for (const auto &[d, level] :
	     {std::pair{0.5f, 1.f}, {1.f, 1.f}, {2.f, 0.5f}, {2.5f, 0.25f}, {3.f, 0.f}, {9.f, 0.f}})
		EXPECT_FLOAT_EQ(detail.getLevelFromDistance(d), level) << d;

	detail.DistanceMiddle = 1.5f; // exponent ln 0.5 / ln 0.75
	detail.compileCurve();
	EXPECT_NEAR(detail.getLevelFromDistance(1.5f), 0.5f, 1e-6f);
	EXPECT_NEAR(detail.getLevelFromDistance(2.f), std::pow(0.5f, std::log(0.5f) / std::log(0.75f)), 1e-6f);

	detail.MinTriangles = 100;
	detail.MaxTriangles = 300;
	for (const auto &[count, level] : {std::pair{50.f, 0.f}, {200.f, 0.5f}, {400.f, 1.f}})
		EXPECT_FLOAT_EQ(detail.getLevelFromFaceCount(count), level) << count;
	detail.MaxTriangles = 100;
	EXPECT_EQ(detail.getLevelFromFaceCount(0), 1.f);
}
