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
