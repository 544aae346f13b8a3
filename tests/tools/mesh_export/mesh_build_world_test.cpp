// A node's mesh build moved into world space: vertices by the node matrix, corner normals by its inverse transpose.
#include "tools/3d/plugin_max/mesh_export/mesh_build_world.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVMISC;

namespace
{

void expectVector(const CVector &actual, const CVector &expected, const char *what)
{
	EXPECT_EQ(actual.x, expected.x) << what;
	EXPECT_EQ(actual.y, expected.y) << what;
	EXPECT_EQ(actual.z, expected.z) << what;
}

} // namespace

// Scaled by (2, 1, 1), the node matrix M = R S has the inverse transpose R S^-1: a normal along x halves before it
// turns, and the normals keep the lengths that product gives them. The quaternion (0.5, 0.5, 0.5, 0.5) turns x to y,
// y to z and z to x with exact matrix entries; without the transpose the normals would turn the other way.
TEST(MeshBuildWorld, ScaledNodeGivesNormalsOfTheInverseTransposeUnnormalised)
{
	const struct
	{
		const char *Node;
		CQuat Rotation;
		CVector Vertex, Normals[3];
	} cases[] = {
	    {"scaled",
	     CQuat(0.f, 0.f, 0.f, 1.f),
	     CVector(13.f, 23.f, 34.f),
	     {CVector(0.5f, 0.f, 0.f), CVector(0.3f, 0.8f, 0.f), CVector(0.f, 0.f, 1.f)}},
	    {"scaled and turned",
	     CQuat(0.5f, 0.5f, 0.5f, 0.5f),
	     CVector(12.f, 24.f, 34.f),
	     {CVector(0.f, 0.5f, 0.f), CVector(0.f, 0.3f, 0.8f), CVector(1.f, 0.f, 0.f)}},
	};
	const CVector normals[3] = {CVector(1.f, 0.f, 0.f), CVector(0.6f, 0.8f, 0.f), CVector(0.f, 0.f, 1.f)};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.Node);
		CMeshBaseBuildData base;
		base.DefaultPosition = CVector(10.f, 20.f, 30.f);
		base.DefaultRotation = c.Rotation;
		base.DefaultScaling = CVector(2.f, 1.f, 1.f);
		CMeshBuildData build;
		build.Vertices = {CVector(1.f, 1.f, 1.f)};
		build.Faces.resize(1);
		for (int k = 0; k < 3; ++k)
			build.Faces[0].Corners[k].Normal = normals[k];

		transformMeshBuildToWorld(build, base, CVector(1.f, 2.f, 3.f));

		expectVector(build.Vertices[0], c.Vertex, "vertex");
		expectVector(build.Faces[0].Corners[0].Normal, c.Normals[0], "normal (1, 0, 0)");
		expectVector(build.Faces[0].Corners[1].Normal, c.Normals[1], "normal (0.6, 0.8, 0)");
		expectVector(build.Faces[0].Corners[2].Normal, c.Normals[2], "normal (0, 0, 1)");
	}
}

// The offset joins the translation after the pivot has been taken back out. With the pivot at 2^24 the node
// matrix's translation is 2^24 - 2 * 2^24 = -2^24, and the offset 1 then gives -2^24 + 1, a float; added to the
// position before the pivot, the 1 would be lost in 2^24 + 1.
TEST(MeshBuildWorld, OffsetIsAddedAfterThePivot)
{
	CMeshBaseBuildData base;
	base.DefaultPivotPoint = CVector(16777216.f, 0.f, 0.f);
	base.DefaultScaling = CVector(2.f, 1.f, 1.f);
	CMeshBuildData build;
	build.Vertices = {CVector(0.f, 0.f, 0.f), CVector(1.f, 2.f, 3.f)};

	transformMeshBuildToWorld(build, base, CVector(1.f, 0.f, 0.f));

	expectVector(build.Vertices[0], CVector(-16777215.f, 0.f, 0.f), "origin");
	expectVector(build.Vertices[1], CVector(-16777213.f, 2.f, 3.f), "(1, 2, 3)");
}
