#include "kiv/3d/mesh/mesh.h"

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
	CMeshBuildData build = gridBuild(1, 1);
	build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	build.BonesNames = {"b", "a"};
	CVertexSkinWeight sw;
	sw.MatrixId[0] = 0;
	sw.MatrixId[1] = 1;
	sw.Weights[0] = 0.5f;
	sw.Weights[1] = 0.5f;
	build.VertexWeights.assign(build.Vertices.size(), sw);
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
