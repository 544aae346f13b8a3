#include "export_fixture.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "platform/max/biped.h"
#include "platform/max/modifier.h"
#include "platform/max/physique.h"
#include "platform/max/skin.h"
#include "tests/support/assertion_check.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

using TLinks = std::vector<std::pair<INode *, float>>;

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

void expectNear(const CVector &got, const CVector &want, float eps = 1e-4f)
{
	EXPECT_NEAR((got - want).norm(), 0.f, eps) << got.x << " " << got.y << " " << got.z;
}

// A skeleton Root -> (A -> A1, B), all at the origin, and a strip of points skinned to it.
class SkinTest : public ExportTest
{
protected:
	void SetUp() override
	{
		ExportTest::SetUp();
		root = bone("Root", nullptr, Point3());
		a = bone("A", root, Point3(10, 0, 0));
		a1 = bone("A1", a, Point3(10, 0, 0));
		b = bone("B", root, Point3(0, 10, 0));
	}

	INode *bone(const char *name, INode *parent, Point3 position)
	{
		INode *node = ip->CreateObjectNode(nullptr);
		node->SetName(name);
		if (parent)
			parent->AttachChild(node, FALSE);
		node->GetTMController()->GetPositionController()->SetValue(0, &position);
		return node;
	}
	/// A node whose mesh has points along X, one per unit.
	INode *strip(int points)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(points);
		for (int i = 0; i < points; ++i)
			mesh.setVert(i, Point3(float(i), float(i % 2), 0.f));
		mesh.setNumFaces(points - 2);
		for (int f = 0; f < points - 2; ++f)
			mesh.faces[f].setVerts(f, f + 1, f + 2);
		INode *node = ip->CreateObjectNode(tri);
		node->SetName("Skinned");
		return node;
	}
	/// Binds each point to its bones with their weights, in the order given.
	SkinMod *skin(INode *node, const std::vector<TLinks> &points)
	{
		auto *modifier = new SkinMod;
		AddModifierToNode(node, modifier);
		for (size_t v = 0; v < points.size(); ++v)
		{
			Tab<INode *> bones;
			Tab<float> weights;
			for (auto [boneNode, weight] : points[v])
			{
				bones.Append(1, &boneNode);
				weights.Append(1, &weight);
			}
			modifier->AddWeights(node, int(v), bones, weights);
		}
		return modifier;
	}
	TBoneIndexMap skeleton(INode *from, CSkeletonShape &shape, const TBindPoseMap *poses = nullptr)
	{
		TBoneIndexMap index;
		exporter->makeSkeletonShape(shape, from, poses, index, 0);
		return index;
	}
	CMeshBuildData buildOf(int vertices)
	{
		CMeshBuildData build;
		build.Vertices.resize(size_t(vertices));
		return build;
	}

	INode *root = nullptr, *a = nullptr, *a1 = nullptr, *b = nullptr;
};

} // namespace

TEST_F(SkinTest, EachVertexKeepsItsFourHeaviestBonesScaledToOne)
{
	INode *extra = bone("Extra", root, Point3());
	INode *node = strip(4);
	skin(node, {
	               {{root, 0.1f}, {a, 0.2f}, {a1, 0.3f}, {b, 0.25f}, {extra, 0.15f}},
	               {{a, 0.5f}},
	               {{root, 0.1f}, {a, 0.1f}, {a1, 0.3f}, {b, 0.25f}, {extra, 0.25f}},
	               {{a, 0.f}, {b, 0.f}},
	           });
	CSkeletonShape shape;
	const TBoneIndexMap index = skeleton(root, shape);
	ASSERT_EQ(index.at(extra), 4u);
	CMeshBuildData build = buildOf(4);
	ASSERT_EQ(exporter->makeSkinWeights(build, index, node), SkinningOk);
	ASSERT_EQ(build.VertexWeights.size(), 4u);

	const struct
	{
		uint32 Ids[4];
		float Weights[4];
	} expected[] = {
	    {{2, 3, 1, 4}, {0.3f / 0.9f, 0.25f / 0.9f, 0.2f / 0.9f, 0.15f / 0.9f}},
	    {{1, 0, 0, 0}, {1.f, 0.f, 0.f, 0.f}},
	    // Of the two smallest, the one assigned first goes; of equal weights the later one comes first.
	    {{2, 4, 3, 1}, {0.3f / 0.9f, 0.25f / 0.9f, 0.25f / 0.9f, 0.1f / 0.9f}},
	    // Weights that sum to nothing share the vertex.
	    {{3, 1, 0, 0}, {0.5f, 0.5f, 0.f, 0.f}},
	};
	for (size_t v = 0; v < 4; ++v)
		for (int k = 0; k < 4; ++k)
		{
			EXPECT_EQ(build.VertexWeights[v].MatrixId[k], expected[v].Ids[k]) << v << " " << k;
			EXPECT_NEAR(build.VertexWeights[v].Weights[k], expected[v].Weights[k], 1e-6f) << v << " " << k;
		}
	EXPECT_EQ(build.BonesNames, (std::vector<std::string>{"Root", "A", "A1", "B", "Extra"}));
}

TEST_F(SkinTest, MismatchesAndUnassignedVerticesAreReported)
{
	INode *outside = bone("Outside", nullptr, Point3());
	INode *node = strip(3);
	skin(node, {{{a, 1.f}}, {{outside, 1.f}}, {{b, 1.f}}});
	CSkeletonShape shape;
	const TBoneIndexMap index = skeleton(root, shape);

	// A bone outside the skeleton stops at its first vertex; the vertices before it keep their weights.
	CMeshBuildData build = buildOf(3);
	EXPECT_EQ(exporter->makeSkinWeights(build, index, node), SkinningSkeletonMismatch);
	ASSERT_EQ(build.VertexWeights.size(), 3u);
	EXPECT_EQ(build.VertexWeights[0].MatrixId[0], 1u);
	EXPECT_EQ(build.VertexWeights[2].Weights[0], 0.f);

	// Another point count than the build has vertices: no weight at all.
	CMeshBuildData shorter = buildOf(2);
	EXPECT_EQ(exporter->makeSkinWeights(shorter, index, node), SkinningSkeletonMismatch);
	EXPECT_TRUE(shorter.VertexWeights.empty());

	INode *loose = strip(3);
	skin(loose, {{{a, 1.f}}});
	CMeshBuildData unassigned = buildOf(3);
	EXPECT_EQ(exporter->makeSkinWeights(unassigned, index, loose), SkinningUnassignedVertex);
}

TEST_F(SkinTest, PhysiqueRigidAndBlendedVerticesGiveTheirBones)
{
	INode *node = strip(3);
	auto *physique = new PhysiqueMod;
	AddModifierToNode(node, physique);
	ASSERT_TRUE(physique->linkVertex(node, 0, {{a1, 1.f}}));
	ASSERT_TRUE(physique->linkVertex(node, 1, {{a, 0.25f}, {b, 0.75f}}));
	ASSERT_TRUE(physique->linkVertex(node, 2, {{b, 1.f}}));
	EXPECT_TRUE(CSceneExporter::hasSkinning(node));
	EXPECT_EQ(CSceneExporter::findSkinSkeletonRoot(node), root);

	CSkeletonShape shape;
	const TBoneIndexMap index = skeleton(root, shape);
	CMeshBuildData build = buildOf(3);
	ASSERT_EQ(exporter->makeSkinWeights(build, index, node), SkinningOk);
	EXPECT_EQ(build.VertexWeights[0].MatrixId[0], 2u);
	EXPECT_EQ(build.VertexWeights[0].Weights[0], 1.f);
	EXPECT_EQ(build.VertexWeights[1].MatrixId[0], 3u);
	EXPECT_FLOAT_EQ(build.VertexWeights[1].Weights[0], 0.75f);
	EXPECT_EQ(build.VertexWeights[1].MatrixId[1], 1u);
	EXPECT_FLOAT_EQ(build.VertexWeights[1].Weights[1], 0.25f);

	// Without a modifier the node is not skinned.
	EXPECT_FALSE(CSceneExporter::hasSkinning(strip(3)));
}

TEST_F(SkinTest, TheSkeletonRootIsTheTopAncestorOfTheFirstAssignedBone)
{
	EXPECT_EQ(CSceneExporter::findTopAncestor(ip->GetRootNode()), nullptr);
	EXPECT_EQ(CSceneExporter::findTopAncestor(root), root);
	EXPECT_EQ(CSceneExporter::findTopAncestor(a1), root);

	// The first point has no bone: the second point's first bone decides, not the later ones.
	INode *other = bone("Other", nullptr, Point3());
	INode *otherChild = bone("OtherChild", other, Point3());
	INode *node = strip(3);
	SkinMod *modifier = skin(node, {{}, {{otherChild, 0.5f}, {a1, 0.5f}}, {{a, 1.f}}});
	EXPECT_TRUE(CSceneExporter::hasSkinning(node));
	EXPECT_EQ(CSceneExporter::findSkinSkeletonRoot(node), other);
	// The first point still has no bone for the weights.
	CSkeletonShape shape;
	CMeshBuildData build = buildOf(3);
	EXPECT_EQ(exporter->makeSkinWeights(build, skeleton(root, shape), node), SkinningUnassignedVertex);

	// Switching the skin off sets the modifier's disabled flag, switching it on clears it; Physique stays as it is.
	auto *physique = new PhysiqueMod;
	AddModifierToNode(node, physique);
	CSceneExporter::setSkinModifierEnabled(node, false);
	EXPECT_TRUE(modifier->TestAFlag(A_MOD_DISABLED));
	EXPECT_FALSE(physique->TestAFlag(A_MOD_DISABLED));
	CSceneExporter::setSkinModifierEnabled(node, true);
	EXPECT_FALSE(modifier->TestAFlag(A_MOD_DISABLED));
}

TEST_F(SkinTest, PhysiqueCountsAndLinksAreChecked)
{
	INode *node = strip(3);
	auto *physique = new PhysiqueMod;
	AddModifierToNode(node, physique);
	for (int v = 0; v < 3; ++v)
		ASSERT_TRUE(physique->linkVertex(node, v, {{a, 0.5f}, {b, 0.5f}}));
	CSkeletonShape shape;
	const TBoneIndexMap index = skeleton(root, shape);

	// Another vertex count than the build has: no weight at all.
	CMeshBuildData shorter = buildOf(2);
	EXPECT_EQ(exporter->makeSkinWeights(shorter, index, node), SkinningSkeletonMismatch);
	EXPECT_TRUE(shorter.VertexWeights.empty());

	// Two equal weights: the one met later takes slot 0.
	CMeshBuildData build = buildOf(3);
	ASSERT_EQ(exporter->makeSkinWeights(build, index, node), SkinningOk);
	EXPECT_EQ(build.VertexWeights[0].MatrixId[0], 3u);
	EXPECT_EQ(build.VertexWeights[0].MatrixId[1], 1u);
	EXPECT_EQ(build.VertexWeights[0].Weights[0], 0.5f);
}

TEST_F(SkinTest, BonesAreNumberedFathersFirstAndRepeatedNamesMadeDistinct)
{
	// Two more bones named A: the skeleton and the mesh's bone names agree on every one of them.
	INode *second = bone("A", b, Point3());
	INode *third = bone("A", b, Point3());
	Point3 place(5, 0, 0);
	root->GetTMController()->GetPositionController()->SetValue(0, &place);
	Quat turn(RotateZMatrix(1.f));
	root->GetTMController()->GetRotationController()->SetValue(0, &turn);
	ScaleValue scale(Point3(1, 2, 3));
	root->GetTMController()->GetScaleController()->SetValue(0, &scale);
	CSceneExporter::writeAppDataFloat(a, AppDataBoneLodDistance, -3.f);
	CSceneExporter::writeAppDataFloat(a1, AppDataBoneLodDistance, 7.f);

	CSkeletonShape shape;
	const TBoneIndexMap index = skeleton(root, shape);
	const std::vector<CBoneBase> &bones = shape.getBones();
	ASSERT_EQ(bones.size(), 6u);
	const struct
	{
		const char *Name;
		sint32 Father;
	} expected[] = {{"Root", -1}, {"A", 0}, {"A1", 1}, {"B", 0}, {"A_Second", 3}, {"A_Second_Second", 3}};
	for (size_t i = 0; i < 6; ++i)
	{
		EXPECT_EQ(bones[i].Name, expected[i].Name) << i;
		EXPECT_EQ(bones[i].FatherId, expected[i].Father) << i;
	}
	EXPECT_EQ(index.at(second), 4u);
	EXPECT_EQ(index.at(third), 5u);

	// The root stays at the origin, unturned, with its own scale; the others keep their local transforms.
	EXPECT_EQ(bones[0].DefaultPos.getDefaultValue(), CVector(0, 0, 0));
	EXPECT_EQ(bones[0].DefaultRotQuat.getDefaultValue(), CQuat(0, 0, 0, 1));
	expectNear(bones[0].DefaultScale.getDefaultValue(), CVector(1, 2, 3));
	expectNear(bones[1].DefaultPos.getDefaultValue(), CVector(10, 0, 0));
	EXPECT_EQ(bones[1].LodDisableDistance, 0.f);
	EXPECT_EQ(bones[2].LodDisableDistance, 7.f);

	// Without bind poses the bind pose is the world transform now.
	CMatrix world;
	CSceneExporter::maxToEngineMatrix(world, a1->GetNodeTM(0));
	expectNear(bones[2].InvBindPos * world.getPos(), CVector(0, 0, 0));

	// The mesh's bone names are the skeleton's.
	INode *node = strip(3);
	skin(node, {{{second, 1.f}}, {{third, 1.f}}, {{a, 1.f}}});
	CMeshBuildData build = buildOf(3);
	ASSERT_EQ(exporter->makeSkinWeights(build, index, node), SkinningOk);
	for (size_t v = 0; v < 3; ++v)
		EXPECT_EQ(build.BonesNames[build.VertexWeights[v].MatrixId[0]],
		          shape.getBones()[build.VertexWeights[v].MatrixId[0]].Name)
		    << v;
	EXPECT_EQ(build.BonesNames[4], "A_Second");
}

TEST_F(SkinTest, BipedBonesTakeTheirScaleFromTheirReferenceNodes)
{
	// A biped spine of figure size (2, 2, 2) under the root, its reference node built at size 1, and a bone below.
	auto *spineControl = new BipedSlaveControl;
	spineControl->SetPose(0, Point3(0, 0, 4), Quat());
	INode *spine = bone("Spine", root, Point3());
	spine->SetTMController(spineControl);
	spine->SetObjOffsetScale(ScaleValue(Point3(2, 2, 2)));
	INode *reference = bone("Spine_ref", nullptr, Point3(3, 3, 3));
	CSceneExporter::writeAppDataInt(spine, AppDataBoneScale, 1);
	CSceneExporter::writeAppDataString(spine, AppDataBoneScaleNameExt, "_ref");
	INode *hand = bone("Hand", spine, Point3());
	hand->SetNodeTM(0, TransMatrix(Point3(6, 0, 4)));

	EXPECT_EQ(CSceneExporter::getSkeletonNode(spine), reference);
	expectNear(CSceneExporter::getBoneScale(spine, 0), CVector(2, 2, 2));
	CSkeletonShape shape;
	const TBoneIndexMap index = skeleton(root, shape);
	const CBoneBase &spineBone = shape.getBones()[index.at(spine)];
	const CBoneBase &handBone = shape.getBones()[index.at(hand)];
	// The spine binds where its reference node stands.
	expectNear(spineBone.InvBindPos * CVector(3, 3, 3), CVector(0, 0, 0));
	expectNear(handBone.DefaultPos.getDefaultValue(), CVector(3, 0, 0));
	EXPECT_TRUE(handBone.UnheritScale);
	EXPECT_FALSE(shape.getBones()[index.at(a)].UnheritScale);

	// Without its reference the spine is of unit scale: the switch must be 1 and the extension not empty.
	CSceneExporter::writeAppDataInt(spine, AppDataBoneScale, 0);
	expectNear(CSceneExporter::getBoneScale(spine, 0), CVector(1, 1, 1));
	CSceneExporter::writeAppDataInt(spine, AppDataBoneScale, 2);
	EXPECT_EQ(CSceneExporter::getSkeletonNode(spine), nullptr);
	CSceneExporter::writeAppDataInt(spine, AppDataBoneScale, 1);
	CSceneExporter::writeAppDataString(spine, AppDataBoneScaleNameExt, "");
	EXPECT_EQ(CSceneExporter::getSkeletonNode(spine), nullptr);
}

TEST_F(SkinTest, ABoneUnderABipedPartTakesItsWorldScale)
{
	// A biped spine of figure size 2 without reference node, and a hand of world scale 1 below it: the hand's local
	// matrix has scale 0.5, its bone keeps the world's 1.
	auto *spineControl = new BipedSlaveControl;
	spineControl->SetPose(0, Point3(0, 0, 4), Quat());
	spineControl->SetFigureScale(Point3(2, 2, 2));
	INode *spine = bone("Spine", root, Point3());
	spine->SetTMController(spineControl);
	INode *hand = bone("Hand", spine, Point3());
	hand->SetNodeTM(0, TransMatrix(Point3(6, 0, 4)));
	CSceneExporter::writeAppDataFloat(hand, AppDataBoneLodDistance, std::nanf(""));

	expectNear(CSceneExporter::getBoneScale(spine, 0), CVector(1, 1, 1));
	CSkeletonShape shape;
	const TBoneIndexMap index = skeleton(root, shape);
	const CBoneBase &handBone = shape.getBones()[index.at(hand)];
	expectNear(handBone.DefaultScale.getDefaultValue(), CVector(1, 1, 1));
	// (6, 0, 4) seen from the spine at (0, 0, 4) of size 2, divided by the spine's bone scale 1.
	expectNear(handBone.DefaultPos.getDefaultValue(), CVector(3, 0, 0));
	EXPECT_TRUE(handBone.UnheritScale);
	EXPECT_EQ(handBone.LodDisableDistance, 0.f);
}

// A posed skinned mesh is exported as it was bound, with Skin and with Physique, and its skin stays on.
TEST_F(SkinTest, APosedMeshExportsInItsBindPose)
{
	for (const bool physique : {false, true})
	{
		SCOPED_TRACE(physique);
		INode *node = strip(3);
		const std::vector<TLinks> links = {{{a, 1.f}}, {{a, 0.5f}, {a1, 0.5f}}, {{a1, 1.f}}};
		Modifier *modifier = nullptr;
		if (physique)
		{
			auto *mod = new PhysiqueMod;
			AddModifierToNode(node, mod);
			for (size_t v = 0; v < links.size(); ++v)
				mod->linkVertex(node, int(v), links[v]);
			modifier = mod;
		}
		else
			modifier = skin(node, links);
		std::vector<CVector> bound;
		for (int i = 0; i < 3; ++i)
			bound.push_back(toVector(node->EvalWorldState(0).obj->GetPoint(i) * node->GetObjectTM(0)));

		// Pose: A1 turns a quarter about Z, and the mesh follows.
		Quat bend(RotateZMatrix(HALF_PI_F));
		a1->GetTMController()->GetRotationController()->SetValue(0, &bend);
		ASSERT_GT((toVector(node->EvalWorldState(0).obj->GetPoint(2) * node->GetObjectTM(0)) - bound[2]).norm(), 0.1f);

		ASSERT_TRUE(CSceneExporter::hasSkinning(node));
		INode *top = CSceneExporter::findSkinSkeletonRoot(node);
		ASSERT_EQ(top, root);
		TBindPoseMap poses;
		CSceneExporter::collectSkinBones(node, poses);
		EXPECT_EQ(poses.size(), 2u);
		CSkeletonShape shape;
		const TBoneIndexMap index = skeleton(top, shape, &poses);
		// The bind pose of A1 is where it was bound, not where it is turned now.
		CMatrix boundA1;
		CSceneExporter::maxToEngineMatrix(boundA1, poses.at(a1));
		expectNear((shape.getBones()[index.at(a1)].InvBindPos * boundA1) * CVector(1, 0, 0), CVector(1, 0, 0));

		std::unique_ptr<IShape> exported(exporter->makeShape(node, 0, &index, true));
		auto *mesh = dynamic_cast<CMesh *>(exported.get());
		ASSERT_NE(mesh, nullptr);
		EXPECT_TRUE(mesh->getGeometry().isSkinned());
		const CVertexBuffer &vb = mesh->getGeomVertexBuffer();
		ASSERT_EQ(vb.getNumVertices(), 3u);
		for (uint32 i = 0; i < 3; ++i)
		{
			const CVector p = *static_cast<const CVector *>(vb.getPositionPointer(i));
			bool found = false;
			for (const CVector &q : bound)
				found = found || (p - q).norm() < 1e-4f;
			EXPECT_TRUE(found) << i;
		}
		EXPECT_TRUE(modifier->IsEnabled());

		Quat straight;
		a1->GetTMController()->GetRotationController()->SetValue(0, &straight);
	}
}
