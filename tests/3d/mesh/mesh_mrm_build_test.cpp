/*
 * Checks what a geometry built from plain mesh data contains: its LODs, vertex ranges, box and
 * bone list. Grids from gridBuild, skinned or not, go through build with threeLods, and the result
 * is examined through getters or written out and read back. The last test builds a whole shape and
 * draws an instance of it on a recording driver, to see the triangle count fall with distance.
 */
#include "kiv/3d/mesh/mesh_mrm_geom.h"

#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/mrm_builder.h"
#include "mrm_fixtures.h"
#include "mrm_scene_fixture.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// An 8 x 8 grid skinned on build bones 7 and 3: the left part on bone 7 alone, the right part shared.
CMeshBuildData skinnedGrid()
{
	CMeshBuildData build = gridBuild(8, 8);
	build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	build.BonesNames = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"};
	for (const CVector &v : build.Vertices)
	{
		CVertexSkinWeight w;
		w.MatrixId[0] = 7;
		w.Weights[0] = 1.f;
		// The comparison is strict, so the column at x = 4 stays on bone 7 alone and x = 5 is the
		// first to split 0.5 / 0.5.
		if (v.x > 4.f)
		{
			w.MatrixId[1] = 3;
			w.Weights[0] = 0.5f;
			w.Weights[1] = 0.5f;
		}
		build.VertexWeights.push_back(w);
	}
	return build;
}

using MeshMRMBuildScene = CMrmScene;

CMeshMRMParams threeLods()
{
	CMeshMRMParams params;
	params.NumLods = 3;
	params.Divisor = 8;
	return params;
}

} // namespace

TEST(MeshMRMBuild, TakesTheBuildersLodsWithTheirFaceCountsAndRanges)
{
	CMeshBuildData build = gridBuild(8, 8);
	CMeshMRMGeom geom;
	geom.build(build, {}, 1, threeLods());

	ASSERT_EQ(geom.getNbLod(), 3u);
	EXPECT_EQ(geom.getNbLodLoaded(), 3u);
	// 8 x 8 cells of two triangles make 128; divided by the Divisor of 8 they give the bound of 16
	// below.
	EXPECT_EQ(geom.getLevelDetail().MaxTriangles, 128u);
	EXPECT_EQ(geom.getLevelDetail().MinTriangles, geom.getLod(0).getFaceCount());
	EXPECT_LE(geom.getLevelDetail().MinTriangles, 16u);
	EXPECT_EQ(geom.getLevelDetail().DistanceMiddle, 30.f);
	for (uint32 i = 0; i < 3; ++i)
	{
		// Each LOD adds its vertices behind those of the coarser one, so its range begins where
		// the previous vertex count ends.
		EXPECT_EQ(geom.getLodStreamInfo()[i].FirstVertex, i == 0 ? 0 : geom.getLod(i - 1).NumVertices);
		EXPECT_EQ(geom.getLodStreamInfo()[i].EndVertex, geom.getLod(i).NumVertices);
	}
	EXPECT_EQ(geom.getLod(2).NumVertices, geom.getVertexBuffer().getNumVertices());
	EXPECT_EQ(geom.getBox().Center, CVector(4, 4, 0));
	EXPECT_EQ(geom.getBox().HalfSize, CVector(4, 4, 0));
	EXPECT_TRUE(geom.clipsAgainstBox());
	EXPECT_FALSE(geom.isSkinned());

	// What the build made reads back as written.
	const std::vector<uint8> bytes = writtenBytes(geom);
	CMeshMRMGeom back;
	readGeom(back, bytes);
	EXPECT_EQ(writtenBytes(back), bytes);
}

TEST(MeshMRMBuild, NumbersTheSkinsBonesInOrderOfUse)
{
	CMeshBuildData build = skinnedGrid();
	CMeshMRMGeom geom;
	geom.build(build, {}, 1, threeLods());
	ASSERT_TRUE(geom.isSkinned());
	// The geomorph slots come first with zeroed weights, which claim build bone 0: it leads the list.
	const uint32 slots = uint32(geom.getLod(2).Geomorphs.size());
	// Without slots no vertex would claim b0, and the bone list expected next would not hold.
	ASSERT_GT(slots, 0u);
	EXPECT_EQ(geom.getBonesName(), (std::vector<std::string>{"b0", "b7", "b3"}));
	for (uint32 v = 0; v < geom.getSkinWeights().size(); ++v)
	{
		const CVertexSkinWeight &w = geom.getSkinWeights()[v];
		EXPECT_EQ(w.MatrixId[0], v < slots ? 0u : 1u) << v;
		if (w.Weights[1] > 0.f)
		{
			EXPECT_EQ(w.MatrixId[1], 2u) << v;
		}
	}
	// b0 is claimed by zero weights alone, so no LOD may list it as an influence.
	for (uint32 i = 0; i < geom.getNbLod(); ++i)
		for (uint32 bone : geom.getLod(i).MatrixInfluences)
			EXPECT_TRUE(bone == 1 || bone == 2) << bone;
	EXPECT_EQ(geom.getLod(2).MatrixInfluences, (std::vector<uint32>{1, 2}));

	// The undeformed vertices are kept, one per vertex, and the skin may be drawn grouped.
	ASSERT_EQ(geom.getSkinSourcePositions().size(), geom.getVertexBuffer().getNumVertices());
	EXPECT_EQ(geom.getSkinSourcePositions().back(), positionOf(geom.getVertexBuffer(), geom.getLod(2).NumVertices - 1));
	EXPECT_TRUE(geom.isSkinGroupable());
	EXPECT_FALSE(geom.getLod(2).SkinnedRanges.empty());
}

TEST(MeshMRMBuild, AWeightOnABoneWithoutNameIsRefused)
{
	CMeshBuildData build = skinnedGrid();
	// Leaves b0 to b4: bone 3 still has a name, bone 7 has none.
	build.BonesNames.resize(5);
	CMeshMRMGeom geom;
	expectAssertions(1);
	EXPECT_THROW(geom.build(build, {}, 1, threeLods()), Exception);
}

TEST(MeshMRMBuild, AnEmptyMeshGivesAGeometryWithoutLod)
{
	CMeshBuildData build = gridBuild(2, 2);
	// Only the faces go; the vertices remain in the build data and must not reach the vertex
	// buffer by themselves.
	build.Faces.clear();
	CMeshMRMGeom geom;
	geom.build(build, {}, 1, threeLods());
	EXPECT_EQ(geom.getNbLod(), 0u);
	EXPECT_EQ(geom.getVertexBuffer().getNumVertices(), 0u);
	EXPECT_EQ(geom.getBox().HalfSize, CVector::Null);
	CMeshMRMGeom back;
	readGeom(back, writtenBytes(geom));
	EXPECT_EQ(back.getNbLod(), 0u);
}

TEST_F(MeshMRMBuildScene, ABuiltShapeDrawsFewerTrianglesFartherAway)
{
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build = gridBuild(16, 16);
	CMeshMRMParams params;
	CCountedPtr<CMeshMRM> shape = new CMeshMRM;
	shape->build(base, build, {}, params);
	CMeshMRMInstance *mi = instanceOf(shape);

	// The largest size_t, so the first distance passes the strict comparison whatever it draws.
	size_t previous = ~size_t(0);
	for (float distance : {1.f, 20.f, 60.f, 150.f, 400.f})
	{
		// render takes its triangle budget from the instance, so the test sets it by hand from the
		// distance.
		mi->_NumTrianglesAfterLoadBalancing = shape->getNumTriangles(distance);
		driver.Draws.clear();
		shape->render(&driver, mi, true);
		ASSERT_EQ(driver.Draws.size(), 1u) << distance;
		const size_t triangles = driver.Draws[0].Triangles.size() / 3;
		EXPECT_LT(triangles, previous) << distance;
		previous = triangles;
	}
	EXPECT_EQ(previous, shape->getMRMGeom().getLod(0).getFaceCount());
}
