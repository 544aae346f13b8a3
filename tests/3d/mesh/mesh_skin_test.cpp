/*
 * Skins geometries on the CPU and compares each vertex with a sum worked out from the skeleton's
 * bone matrices. The skeleton and the grid build name the same bones but number them differently,
 * so mixing up the two numberings gives wrong positions. The usual order is to bind names to
 * bones, raise bone usage, animate and then skin, since skinning reads the matrices that animation
 * computed for the used bones. Skinning overwrites the geometry's own vertex buffer, so rest
 * positions come from a mesh that was not skinned, from the input data or from a value saved
 * beforehand.
 */
#include "kiv/3d/mesh/mesh.h"

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "mesh_fixtures.h"
#include "tests/collision/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace KV3D;
using namespace KVTEST;

namespace
{

// Too many for two blocks of 15 matrices, which hold 30, so a build that uses all forty has to be
// split into at least three.
constexpr uint32 NumBones = 40;

struct MeshSkin : testing::Test
{
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	MeshSkin()
	{
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
	}
	// The release runs in the destructor body, while shape still holds its reference; the members
	// are destroyed afterwards, shape before scene.
	~MeshSkin() override { scene.release(); }

	/// A chain of 40 bones, each turned and moved a little from its father.
	CSkeletonModel *makeSkeleton(bool withoutBone7 = false)
	{
		std::vector<CBoneBase> bones;
		for (uint32 i = 0; i < NumBones; ++i)
		{
			CBoneBase b;
			// Only the name changes: the chain keeps its 40 bones and their fathers, so a lookup
			// of "bone7" fails and nothing else differs.
			b.Name = withoutBone7 && i == 7 ? "other" : "bone" + std::to_string(i);
			// The cast comes before the subtraction, so bone 0 gets -1, no father, instead of a
			// wrapped unsigned value.
			b.FatherId = sint32(i) - 1;
			b.DefaultPos.setDefaultValue(CVector(0.25f, 0.05f * float(i % 3), 0.f));
			bones.push_back(b);
		}
		shape = new CSkeletonShape;
		shape->build(bones);
		CSkeletonModel *skeleton = static_cast<CSkeletonModel *>(shape->createInstance(scene));
		std::mt19937 random(3);
		// The axis always has y = 1, so it is never null and can be normalized even when x and z
		// both come out as 0.
		for (uint32 i = 0; i < NumBones; ++i)
			skeleton->Bones[i].setRotQuat(
			    CQuat(CVector(float(random() % 7) - 3, 1.f, float(random() % 5) - 2).normalized(), 0.1f));
		return skeleton;
	}

	CScene scene;
	CCountedPtr<CSkeletonShape> shape;
};

/// A skinned grid whose vertices lean on up to four of 40 bones, neighbours sharing some.
CMeshBuildData skinnedGrid()
{
	CMeshBuildData build = gridBuild(20, 10, 0.5f);
	build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	// 17 and 40 share no factor, so each bone is named exactly once: matrix id 1 is bone17, id 2
	// is bone34, id 3 is bone11.
	for (uint32 b = 0; b < NumBones; ++b)
		build.BonesNames.push_back("bone" + std::to_string((b * 17) % NumBones)); // matrix ids are not bone ids
	std::mt19937 random(5);
	for (uint32 v = 0; v < build.Vertices.size(); ++v)
	{
		CVertexSkinWeight sw;
		// Steps by two while four ids are taken, so neighbours overlap: vertex 3 starts at 6 and
		// vertex 4 at 8. Vertex 20 starts at 40, which the modulo below wraps to 0. The random
		// step can also name one matrix twice in a vertex.
		const uint32 base = (v % 21) * 2;
		for (uint32 k = 0; k < 4; ++k)
			sw.MatrixId[k] = (base + k + random() % 2) % NumBones;
		sw.Weights[0] = 0.5f;
		sw.Weights[1] = 0.25f;
		// A zero here is followed by a weight that counts, and leaves a sum of 0.875. Skinning
		// that stopped at the first zero or rescaled the weights to 1 would miss the expected
		// position.
		sw.Weights[2] = random() % 3 ? 0.125f : 0.f;
		sw.Weights[3] = 0.125f;
		build.VertexWeights.push_back(sw);
	}
	return build;
}

} // namespace

TEST_F(MeshSkin, FortyBonesBuiltWrittenReadAndSkinnedGiveTheWeightedSums)
{
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build = skinnedGrid();
	// Keeps the authored ids and weights for the expected sums, whatever the build does with its
	// argument.
	const CMeshBuildData source = build;
	CMesh built;
	built.build(base, build);
	const std::vector<uint8> bytes = writtenBytes(built);

	// The mesh that gets skinned is the one read back, so the block and weight data must survive
	// the stream; built stays in its rest pose for comparison.
	CMesh mesh;
	readBytes(mesh, bytes);
	CMeshGeom &geom = mesh.getGeometry();
	ASSERT_TRUE(geom.isSkinned());
	ASSERT_GE(geom.getNbMatrixBlock(), 3u);
	for (uint32 b = 0; b < geom.getNbMatrixBlock(); ++b)
		EXPECT_LE(geom.getMatrixBlock(b).MatrixCount, 15u);

	CSkeletonModel *skeleton = makeSkeleton();
	mesh.bindBonesToSkeleton(skeleton);
	mesh.updateSkeletonBoneUsage(skeleton, true);
	skeleton->animateBones(0, 1);
	for (uint32 i = 0; i < NumBones; ++i)
		ASSERT_TRUE(skeleton->isBoneComputed(i)) << i; // the chain makes every father used
	geom.skinVertices(skeleton);
	EXPECT_FALSE(geom.isRestPoseInBuffer());

	const CVertexBuffer &vb = geom.getVertexBuffer();
	const CVertexBuffer &rest = built.getGeometry().getVertexBuffer();
	for (uint32 v = 0; v < vb.getNumVertices(); ++v)
	{
		const CVector p = positionOf(rest, v);
		// Buffer order need not be build order, so the source vertex is found by its exact rest
		// position. If none matches, s equals the vertex count and the assertion stops before it
		// is used as an index.
		const size_t s = size_t(std::find(source.Vertices.begin(), source.Vertices.end(), p) - source.Vertices.begin());
		ASSERT_LT(s, source.Vertices.size());
		CVector expected = CVector::Null;
		for (uint32 k = 0; k < 4; ++k)
		{
			const CVertexSkinWeight &sw = source.VertexWeights[s];
			// Goes from matrix id to name to bone, e.g. id 1 to "bone17" to bone 17, without using
			// the ids that the mesh bound for itself.
			const sint32 bone = skeleton->getBoneIdByName(source.BonesNames[sw.MatrixId[k]]);
			expected += skeleton->getComputedBoneSkinMatrix(uint32(bone)).transformPoint(p) * sw.Weights[k];
		}
		const CVector got = positionOf(vb, v);
		EXPECT_NEAR(got.x, expected.x, 1e-4f) << v;
		EXPECT_NEAR(got.y, expected.y, 1e-4f) << v;
		EXPECT_NEAR(got.z, expected.z, 1e-4f) << v;
	}

	// Every skeleton bone is used through the chain, once each, ascending.
	std::vector<uint32> all(NumBones);
	for (uint32 i = 0; i < NumBones; ++i)
		all[i] = i;
	EXPECT_EQ(geom.getUsedSkeletonBones(), all);
}

TEST_F(MeshSkin, ADeformedGeometryWritesItsRestPose)
{
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build = skinnedGrid();
	CMesh mesh;
	mesh.build(base, build);
	const std::vector<uint8> before = writtenBytes(mesh);
	const CVector restPosition = positionOf(mesh.getGeomVertexBuffer(), 5);
	CSkeletonModel *skeleton = makeSkeleton();
	// The mesh is not bound here, so it asks for no bones; using the last bone brings in its whole
	// chain of fathers.
	skeleton->incrementBoneUsage(NumBones - 1, CSkeletonModel::UsageNormal);
	skeleton->animateBones(0, 1);
	mesh.getGeometry().skinVertices(skeleton); // unbound: the matrix ids still index the names
	// Proves that the pose really moved the buffer; otherwise the byte comparison below would pass
	// without testing anything.
	ASSERT_NE(positionOf(mesh.getGeomVertexBuffer(), 5), restPosition);
	EXPECT_EQ(writtenBytes(mesh), before);
	// Writing leaves the rest pose in the buffer, so the geometry has to be skinned again before
	// its deformed vertices can be read.
	EXPECT_TRUE(mesh.getGeometry().isRestPoseInBuffer());
}

TEST_F(MeshSkin, ABoneTheSkeletonLacksFallsBackToBoneZero)
{
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build = skinnedGrid();
	CMesh mesh;
	mesh.build(base, build);
	CSkeletonModel *skeleton = makeSkeleton(true);
	CLogCapture log;
	mesh.bindBonesToSkeleton(skeleton);
	const CMeshGeom &geom = mesh.getGeometry();
	uint32 missing = 0;
	// The name list has one entry for each block slot, so a bone used by two blocks is counted
	// twice.
	for (size_t i = 0; i < geom.getBonesName().size(); ++i)
		if (geom.getBonesName()[i] == "bone7")
		{
			EXPECT_EQ(geom.getSkinBoneIds()[i], -1);
			++missing;
		}
	EXPECT_GE(missing, 1u);
	// One warning for each block slot of the missing bone, naming it.
	const std::vector<std::string> warnings = log.warnings();
	EXPECT_EQ(size_t(std::count_if(warnings.begin(), warnings.end(),
	                               [](const std::string &line) {
		                               return line.find("Bone bone7 not found in the skeleton.") != std::string::npos;
	                               })),
	          missing);
	EXPECT_EQ(warnings.size(), missing);
	// An unresolved -1 stored as an unsigned id would be 4294967295 and fail this bound.
	for (uint32 b = 0; b < geom.getNbMatrixBlock(); ++b)
		for (uint32 j = 0; j < geom.getMatrixBlock(b).MatrixCount; ++j)
			EXPECT_LT(geom.getMatrixBlock(b).MatrixId[j], NumBones);
	// The bone ids are taken once: a second skeleton changes nothing.
	const std::vector<sint32> ids = geom.getSkinBoneIds();
	// This skeleton does have bone7, so a second binding that took effect would replace the -1
	// entries.
	mesh.bindBonesToSkeleton(makeSkeleton());
	EXPECT_EQ(geom.getSkinBoneIds(), ids);
}

TEST_F(MeshSkin, AVertexOfTwoBlocksFollowsTheFirst)
{
	// A version-3 geometry, whose matrix ids are skeleton bones: block 0 holds bone 5, block 1 bone 9, and both draw
	// the same triangle. Each vertex leans on slot 0 alone and is deformed once, by the first block that draws it:
	// vertex 5 only by a quad of block 0, vertex 3 only by a line of block 1; vertex 4 is drawn by nobody and keeps
	// its place.
	const std::vector<CVector> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 2}, {0, 0, 1}};
	CBytes b;
	b.u8(3).u64(0).u8(0).u32(0);
	b.u8(2).u8(1).u16(0x3001);
	for (uint8 type : {7, 7, 4, 4, 4, 4, 4, 4, 4, 4, 12, 12, 10, 12, 1, 1})
		b.u8(type);
	b.u32(uint32(positions.size())).u8(1);
	for (const CVector &p : positions)
		b.f32(p.x).f32(p.y).f32(p.z).f32(1).f32(0).f32(0).f32(0).u32(0);
	b.u32(2);
	for (uint32 bone : {5u, 9u})
	{
		b.u8(0).u32(bone);
		// A block stores 16 matrix ids however many it uses, so the other 15 are filled with
		// zeros.
		for (int i = 1; i < 16; ++i)
			b.u32(0);
		b.u32(1).u32(1).u8(0).u32(0).u8(0);
		// An absent primitive list still takes three zero words, which keeps the fields after it
		// in place.
		if (bone == 9)
			b.u32(1).u32(1).u32(2).u32(0).u32(3); // the line 0-3
		else
			b.u32(0).u32(0).u32(0);
		b.u32(1).u32(1).u32(3).u32(0).u32(1).u32(2);
		if (bone == 5)
			b.u32(1).u32(1).u32(4).u32(0).u32(1).u32(2).u32(5); // the quad 0-1-2-5
		else
			b.u32(0).u32(0).u32(0);
	}
	b.u8(0).f32(0.5f).f32(0.5f).f32(0).f32(0.5f).f32(0.5f).f32(0).u8(1);
	CMeshGeom geom;
	readBytes(geom, b.Data);

	CSkeletonModel *skeleton = makeSkeleton();
	geom.bindBonesToSkeleton(skeleton);
	geom.updateSkeletonBoneUsage(skeleton, true);
	skeleton->animateBones(0, 1);
	geom.skinVertices(skeleton);
	const CMatrix &first = skeleton->getComputedBoneSkinMatrix(5);
	const CMatrix &second = skeleton->getComputedBoneSkinMatrix(9);
	// If both bones moved vertex 1 to the same place, the result could not tell which block had
	// deformed it.
	ASSERT_NE(first.transformPoint(positions[1]), second.transformPoint(positions[1]));
	for (uint32 v : {0u, 1u, 2u, 5u})
		EXPECT_EQ(positionOf(geom.getVertexBuffer(), v), first.transformPoint(positions[v])) << v;
	// Vertex 0 is on this line too, yet it was checked above against bone 5, because block 0 had
	// already deformed it.
	EXPECT_EQ(positionOf(geom.getVertexBuffer(), 3), second.transformPoint(positions[3]));
	EXPECT_EQ(positionOf(geom.getVertexBuffer(), 4), positions[4]);
}
