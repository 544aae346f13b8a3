#include "kiv/3d/mesh/mesh.h"

#include "kiv/3d/animation/animated_morph.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/tangent_space.h"
#include "kiv/3d/scene/default_obs.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/misc/matrix.h"
#include "mesh_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr CClassId SkinInstanceId{0x7E57, 0x2E};

/// A mesh instance that a skeleton can take as a skin, drawing itself through its geometry.
struct CSkinInstance : CMeshBaseInstance
{
	bool isSkinnable() const override { return true; }
};

/// Records what the mesh asks of its program.
struct CJournalProgram : IMeshVertexProgram
{
	std::string getClassName() override { return "CJournalProgram"; }
	void serialize(IStream &) override {}
	void compilePrograms(CMeshBaseInstance *) override { Journal.push_back("compile"); }
	bool beginRender(IDriver *, CScene *, CMeshBaseInstance *, const CMatrix &, const CVector &eye) override
	{
		Journal.push_back("begin");
		Eye = eye;
		return Accept;
	}
	void endRender(IDriver *) override { Journal.push_back("end"); }
	void prepareMaterialHardVB(CMaterial &, IDriver *, CScene *, IVertexBufferHard *) override
	{
		Journal.push_back("hard");
	}
	void prepareMaterialVB(CMaterial &, IDriver *, CScene *, CVertexBuffer &) override { Journal.push_back("soft"); }
	bool requiresTangentSpace() const override { return Tangents; }

	std::vector<std::string> Journal;
	CVector Eye;
	bool Accept = true;
	bool Tangents = false;
};

struct CPlainObs : IObs
{
	void traverse(IObs *) override {}
};

struct CGraphTrav : ITrav
{
	explicit CGraphTrav(CClassId id) : Id(id) {}
	IObs *createDefaultObs() const override { return new CPlainObs; }
	CClassId getClassId() const override { return Id; }
	CClassId Id;
};

/// The clip observers of shape instances expect render and light observers beside them.
template <class TObs>
struct CTypedTrav : CGraphTrav
{
	using CGraphTrav::CGraphTrav;
	IObs *createDefaultObs() const override { return new TObs; }
};

struct MeshSkinnedRender : testing::Test
{
	static void SetUpTestSuite()
	{
		CTransform::registerBasic();
		CTransformShape::registerBasic();
		CSkeletonModel::registerBasic();
		CMOT::registerModel(SkinInstanceId, TransformShapeId, [] { return static_cast<IModel *>(new CSkinInstance); });
	}

	MeshSkinnedRender()
	{
		scene.addTrav(&hrc);
		scene.addTrav(&clip);
		scene.addTrav(&render);
		scene.addTrav(&light);
		// A skeleton joins its load-balancing group when it is made.
		scene.addTrav(&balancing);
		hrc.setRoot(root = scene.createModel(TransformId));
		clip.setRoot(root);
	}
	~MeshSkinnedRender() override { scene.release(); }

	CSkinInstance *instanceOf(CMesh *mesh)
	{
		auto *mi = static_cast<CSkinInstance *>(scene.createModel(SkinInstanceId));
		mi->Shape = mesh;
		mesh->setupInstance(mi, &scene);
		mesh->getGeometry().prepareInstance(mi);
		return mi;
	}

	CRecordingDriver driver;
	CScene scene;
	CGraphTrav hrc{HrcTravId};
	CGraphTrav clip{ClipTravId};
	CTypedTrav<CDefaultRenderObs> render{RenderTravId};
	CTypedTrav<CDefaultLightObs> light{LightTravId};
	CLoadBalancingTrav balancing;
	IModel *root = nullptr;
	CCountedPtr<CSkeletonShape> skeletonShape;
};

} // namespace

TEST_F(MeshSkinnedRender, ASkinnedGeometryDrawnPlainlyShowsItsRestPose)
{
	// Two bones: the second one unit along x and turned a quarter about z; every vertex follows it by half.
	CBoneBase first, second;
	first.Name = "a";
	second.Name = "b";
	second.FatherId = 0;
	second.DefaultPos.setDefaultValue(CVector(1, 0, 0));
	skeletonShape = new CSkeletonShape;
	skeletonShape->build({first, second});
	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));
	skeleton->Bones[1].setRotQuat(CQuat(CVector::K, 1.5707963f));

	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build = halfAndHalfSkinBuild("b", "a");
	CCountedPtr<CMesh> mesh = new CMesh;
	mesh->build(base, build);

	CSkinInstance *mi = instanceOf(mesh);
	ASSERT_TRUE(skeleton->bindSkin(mi));
	mesh->bindBonesToSkeleton(skeleton);
	mesh->updateSkeletonBoneUsage(skeleton, true);
	skeleton->animateBones(0, 1);

	mesh->getGeometry().skinVertices(skeleton);
	// Vertex (1, 1, 0) of the grid: half of itself, half turned by bone b.
	const CMatrix &bone = skeleton->getComputedBoneSkinMatrix(1);
	const CVector deformed = bone.transformPoint(CVector(1, 1, 0)) * 0.5f + CVector(1, 1, 0) * 0.5f;
	EXPECT_NE(deformed, CVector(1, 1, 0));
	EXPECT_EQ(positionOf(mesh->getGeomVertexBuffer(), 2), deformed);
	EXPECT_FALSE(mesh->getGeometry().isRestPoseInBuffer());
	// The normal turns with the rotation part alone: bone b's translation does not reach it, and a turn about z
	// leaves the normal along z as it was.
	ASSERT_NE(bone.getPos(), CVector::Null);
	CVector normal;
	std::memcpy(&normal, valueOf(mesh->getGeomVertexBuffer(), 2, CVertexBuffer::Normal), sizeof(normal));
	EXPECT_NEAR(normal.x, 0.f, 1e-6f);
	EXPECT_NEAR(normal.y, 0.f, 1e-6f);
	EXPECT_NEAR(normal.z, 1.f, 1e-6f);

	// A plain draw of the skinned geometry puts the rest pose back first, and draws from its own buffer: a skinned
	// geometry keeps no hard copy.
	skeleton->detachModel(mi);
	mesh->render(&driver, mi, true);
	EXPECT_TRUE(mesh->getGeometry().isRestPoseInBuffer());
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_EQ(driver.Draws[0].position(2), CVector(1, 1, 0));
	EXPECT_FALSE(driver.Draws[0].FromHardBuffer);
	EXPECT_TRUE(driver.hardBuffers().empty());
}

TEST_F(MeshSkinnedRender, AProgramIsDrivenAroundTheDrawAndItsTangentsComeFromSetOne)
{
	CMeshBaseBuildData base;
	base.Materials.resize(2);
	CMeshBuildData flat = gridBuild(1, 1);
	flat.Faces[1].MaterialId = 1;
	CMeshBuildData build;
	ASSERT_TRUE(addTangentSpaceChannel(build, flat));
	CJournalProgram *program = new CJournalProgram;
	build.VertexProgram = program;
	CCountedPtr<CMesh> mesh = new CMesh;
	mesh->build(base, build);
	EXPECT_FALSE(mesh->getGeometry().canRenderInMeshBlock());

	CSkinInstance *mi = instanceOf(mesh);
	driver.Caps.VertexBufferHard = false;
	mesh->render(&driver, mi, true);
	EXPECT_EQ(program->Journal, (std::vector<std::string>{"compile", "begin", "soft", "soft", "end"}));
	program->Journal.clear();
	program->Accept = false; // refused: the fixed pipeline draws, with no per-material set-up
	mesh->render(&driver, mi, true);
	EXPECT_EQ(program->Journal, (std::vector<std::string>{"begin"}));
	ASSERT_EQ(driver.Draws.size(), 4u);
	EXPECT_EQ(driver.Draws[3].vector3(0, CVertexBuffer::TexCoord1), CVector(1, 0, 0)); // the tangent
}

TEST_F(MeshSkinnedRender, SkinningTurnsTheTangentsOfSetOneAndLeavesLaterSetsAlone)
{
	CBoneBase only;
	only.Name = "a";
	skeletonShape = new CSkeletonShape;
	skeletonShape->build({only});
	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));
	skeleton->Bones[0].setRotQuat(CQuat(CVector::K, 1.5707963f));

	CMeshBuildData flat = gridBuild(1, 1);
	flat.FormatFlags |= CVertexBuffer::TexCoord2Flag | CVertexBuffer::PaletteSkinFlag;
	for (CBuildFace &f : flat.Faces)
		for (CBuildCorner &c : f.Corners)
			c.TexCoords[2] = {0.75f, 0.25f, 0.f};
	CVertexSkinWeight sw;
	sw.Weights[0] = 1.f;
	flat.VertexWeights.assign(flat.Vertices.size(), sw);
	flat.BonesNames = {"a"};
	CMeshBuildData build;
	ASSERT_TRUE(addTangentSpaceChannel(build, flat));
	build.VertexProgram = new CJournalProgram;
	static_cast<CJournalProgram *>(build.VertexProgram.getPtr())->Tangents = true;
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CCountedPtr<CMesh> mesh = new CMesh;
	mesh->build(base, build);

	CMeshGeom &geom = mesh->getGeometry();
	geom.bindBonesToSkeleton(skeleton);
	geom.updateSkeletonBoneUsage(skeleton, true);
	skeleton->animateBones(0, 1);
	geom.skinVertices(skeleton);
	const CVertexBuffer &vb = geom.getVertexBuffer();
	const CVector expected = skeleton->getComputedBoneSkinMatrix(0).transformVector(CVector(1, 0, 0));
	for (uint32 v = 0; v < vb.getNumVertices(); ++v)
	{
		CVector tangent;
		std::memcpy(&tangent, valueOf(vb, v, CVertexBuffer::TexCoord1), sizeof(tangent));
		EXPECT_NEAR(tangent.x, expected.x, 1e-6f);
		EXPECT_NEAR(tangent.y, expected.y, 1e-6f);
		float set2[2];
		std::memcpy(set2, valueOf(vb, v, CVertexBuffer::TexCoord2), sizeof(set2));
		EXPECT_EQ(set2[0], 0.75f);
		EXPECT_EQ(set2[1], 0.25f);
	}
	EXPECT_NEAR(expected.y, 1.f, 1e-6f);
	geom.restoreRestPose();
	CVector back;
	std::memcpy(&back, valueOf(vb, 0, CVertexBuffer::TexCoord1), sizeof(back));
	EXPECT_EQ(back, CVector(1, 0, 0));
}

TEST(MeshGeomProgram, SeesTheViewerWhereTheRenderTraversalKeepsIt)
{
	CScene::registerModelClasses();
	CScene scene;
	scene.createDefaultTraversals();
	scene.getRenderTrav()->CamPos = CVector(1, 2, 3);
	CRecordingDriver driver;
	driver.setViewMatrix(CMatrix::Identity); // a view of its own, whose eye is the origin
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	CMeshBuildData build = gridBuild(1, 1);
	CJournalProgram *program = new CJournalProgram;
	build.VertexProgram = program;
	CCountedPtr<CMesh> mesh = new CMesh;
	mesh->build(base, build);
	auto *mi = static_cast<CMeshBaseInstance *>(mesh->createInstance(scene));
	mesh->render(&driver, mi, true);
	EXPECT_EQ(program->Journal, (std::vector<std::string>{"compile", "begin", "hard", "end"}));
	EXPECT_EQ(program->Eye, CVector(1, 2, 3));
	scene.release();
}

namespace
{

/// A bone skin matrix written out: the images of the three axes and the translation.
CMatrix skinMatrix(const CVector &i, const CVector &j, const CVector &k, const CVector &pos)
{
	CMatrix m;
	m.setRotationAxes(i, j, k);
	m.setTranslation(pos);
	return m;
}

} // namespace

TEST_F(MeshSkinnedRender, ASkinnedDrawGivesTheWeightedSumsOfItsBonesInEveryPass)
{
	// Four root bones at rest whose bind matrices are the skin matrices: a quarter turn about z moved by (1, 2, 3);
	// a scale of 2 moved by (0, 0, -4); a move by (8, 0, 0); a quarter turn about x moved by (0, 16, 0).
	const CMatrix matrices[] = {
	    skinMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}),
	    skinMatrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, -4}),
	    skinMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {8, 0, 0}),
	    skinMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 16, 0}),
	};
	std::vector<CBoneBase> bones(4);
	for (uint32 b = 0; b < 4; ++b)
	{
		bones[b].Name = std::string(1, char('A' + b));
		bones[b].InvBindPos = matrices[b];
	}
	skeletonShape = new CSkeletonShape;
	skeletonShape->build(bones);
	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));

	// Vertex 0 leans 0.25 on A and 0.75 on B; vertex 1 on all four; vertex 2 on C and A with weights that sum to
	// 0.75; vertex 3 on B alone. Worked by hand: A(x, y, z) = (1 - y, 2 + x, 3 + z), B = (2x, 2y, 2z - 4),
	// C = (x + 8, y, z), D = (x, 16 - z, y), normals through the turns and the scale only.
	const struct
	{
		CVector Position, Normal;
		uint32 Bones[4];
		float Weights[4];
		CVector SkinnedPosition, SkinnedNormal;
	} vertices[] = {
	    {{1, 2, 3}, {1, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, {1.25f, 3.75f, 3}, {1.5f, 0.25f, 0}},
	    {{2, 0, 1}, {0, 0, 1}, {0, 1, 2, 3}, {0.5f, 0.25f, 0.125f, 0.125f}, {3, 3.875f, 1.625f}, {0, -0.125f, 1.125f}},
	    {{0, 0, 0}, {0, 1, 0}, {2, 0, 0, 0}, {0.5f, 0.25f, 0, 0}, {4.25f, 0.5f, 0.75f}, {-0.25f, 0.5f, 0}},
	    {{0, 0, 5}, {0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 6}, {0, 0, 2}},
	};
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::PaletteSkinFlag;
	build.BonesNames = {"A", "B", "C", "D"};
	for (const auto &v : vertices)
	{
		build.Vertices.push_back(v.Position);
		CVertexSkinWeight sw;
		for (uint32 k = 0; k < 4; ++k)
		{
			sw.MatrixId[k] = v.Bones[k];
			sw.Weights[k] = v.Weights[k];
		}
		build.VertexWeights.push_back(sw);
	}
	const auto at = [&](uint32 v) { return corner(v, vertices[v].Normal); };
	build.Faces = {face(at(0), at(1), at(2), 0), face(at(0), at(2), at(3), 1)};
	CMeshBaseBuildData base;
	base.Materials = {CMaterial(), CMaterial()};
	base.Materials[1].setBlend(true);
	CCountedPtr<CMesh> mesh = new CMesh;
	mesh->build(base, build);
	CMeshGeom &geom = mesh->getGeometry();
	for (uint32 v = 0; v < 4; ++v)
		ASSERT_EQ(positionOf(geom.getVertexBuffer(), v), vertices[v].Position) << v;

	CSkinInstance *mi = instanceOf(mesh);
	mi->Materials[0].setColor(CRGBA(1, 2, 3, 4)); // the instance's own materials are drawn
	mi->Materials[1].setColor(CRGBA(5, 6, 7, 8));
	ASSERT_TRUE(skeleton->bindSkin(mi));
	geom.bindBonesToSkeleton(skeleton);
	geom.updateSkeletonBoneUsage(skeleton, true);
	skeleton->animateBones(0, 1);
	scene.setDriver(&driver);

	// Twice: each draw deforms the rest pose, not the last draw's result.
	for (int draw = 0; draw < 2; ++draw)
	{
		driver.Draws.clear();
		geom.renderSkinned(mi, 1.f);
		EXPECT_FALSE(geom.isRestPoseInBuffer());
		// Both passes, the blended one too, each with its instance material, from the geometry's own buffer.
		ASSERT_EQ(driver.Draws.size(), 2u);
		const CRGBA colors[] = {CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 8)};
		for (uint32 pass = 0; pass < 2; ++pass)
		{
			const CRecordingDriver::CDraw &d = driver.Draws[pass];
			EXPECT_EQ(d.Material.getColor(), colors[pass]) << pass;
			EXPECT_EQ(d.Material.getBlend(), pass == 1);
			EXPECT_FALSE(d.FromHardBuffer);
			EXPECT_EQ(d.Triangles.size(), 3u);
			for (uint32 v = 0; v < 4; ++v)
			{
				// Normals are not made unit again.
				EXPECT_EQ(d.position(v), vertices[v].SkinnedPosition) << draw << " " << v;
				EXPECT_EQ(d.vector3(v, CVertexBuffer::Normal), vertices[v].SkinnedNormal) << draw << " " << v;
			}
		}
	}
	EXPECT_TRUE(driver.hardBuffers().empty());

	// The rest pose comes back whole.
	geom.restoreRestPose();
	EXPECT_TRUE(geom.isRestPoseInBuffer());
	for (uint32 v = 0; v < 4; ++v)
	{
		EXPECT_EQ(positionOf(geom.getVertexBuffer(), v), vertices[v].Position) << v;
		CVector normal;
		std::memcpy(&normal, valueOf(geom.getVertexBuffer(), v, CVertexBuffer::Normal), sizeof(normal));
		EXPECT_EQ(normal, vertices[v].Normal) << v;
	}
	skeleton->detachModel(mi);
}

TEST_F(MeshSkinnedRender, ASkinnedDrawMorphsTheRestPoseBeforeSkinningIt)
{
	// One bone whose skin matrix is a quarter turn about z moved by (1, 2, 3): (x, y, z) -> (1 - y, 2 + x, 3 + z).
	CBoneBase bone;
	bone.Name = "A";
	bone.InvBindPos = skinMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3});
	skeletonShape = new CSkeletonShape;
	skeletonShape->build({bone});
	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));

	// Vertex 2 of a 1 x 1 grid is the corner (1, 1) with UV (1, 1); a target moves its position, normal and UV.
	CMeshBuildData build = gridBuild(1, 1);
	build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	build.BonesNames = {"A"};
	CVertexSkinWeight sw;
	sw.Weights[0] = 1.f;
	build.VertexWeights.assign(build.Vertices.size(), sw);
	CMorphTarget target;
	target.PositionDeltas = {{2, -4, 6}};
	target.NormalDeltas = {{0, 2, -2}};
	target.UVDeltas = {{0.5f, -1.f}};
	target.VertexIndices = {2};
	build.MorphTargets = {target};
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	base.MorphNames = {"smile"};
	base.DefaultMorphFactors = {50.f};
	CCountedPtr<CMesh> mesh = new CMesh;
	mesh->build(base, build);
	CMeshGeom &geom = mesh->getGeometry();
	ASSERT_EQ(positionOf(geom.getVertexBuffer(), 2), CVector(1, 1, 0));

	CSkinInstance *mi = instanceOf(mesh);
	ASSERT_TRUE(skeleton->bindSkin(mi));
	geom.bindBonesToSkeleton(skeleton);
	geom.updateSkeletonBoneUsage(skeleton, true);
	skeleton->animateBones(0, 1);
	scene.setDriver(&driver);

	// At 50 % the rest position (1, 1, 0) becomes (2, -1, 3) and the normal (0, 1, 0) before the bone turns them;
	// the UV is morphed in the drawn buffer. At 0 % everything is put back.
	const struct
	{
		float Percent;
		CVector Position, Normal;
		std::array<float, 2> UV;
	} cases[] = {
	    {50, {2, 4, 6}, {-1, 0, 0}, {1.25f, 0.5f}},
	    {0, {0, 3, 3}, {0, 0, 1}, {1, 1}},
	};
	for (const auto &c : cases)
	{
		static_cast<CAnimatedValueBlendable<float> *>(mi->getMorphFactors()[0].getValue(CAnimatedMorph::FactorValue))
		    ->Value = c.Percent;
		driver.Draws.clear();
		geom.renderSkinned(mi, 1.f);
		ASSERT_EQ(driver.Draws.size(), 1u);
		const CRecordingDriver::CDraw &d = driver.Draws[0];
		EXPECT_EQ(d.position(2), c.Position) << c.Percent;
		EXPECT_EQ(d.vector3(2, CVertexBuffer::Normal), c.Normal) << c.Percent;
		EXPECT_EQ(d.uv(2, 0), c.UV) << c.Percent;
		EXPECT_EQ(d.position(3), CVector(0, 2, 3)) << c.Percent; // (0, 1, 0), not morphed
	}
	skeleton->detachModel(mi);
}
