#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"
#include "platform/max/param_block.h"
#include "platform/max/physique.h"
#include "platform/max/skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{

void expectNear(const Point3 &a, const Point3 &b, float eps = 1e-4f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

// Two bones along X, Upper at the origin and Lower at (10, 0, 0) under it; a strip of three points on X, the first
// on Upper alone, the second shared half and half, the third on Lower alone. The skinned node stands at (0, 0, 5).
class Deforming : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
		upper = node("Upper", nullptr, Point3());
		lower = node("Lower", upper, Point3(10.0f, 0.0f, 0.0f));
		TriObject *strip = CreateNewTriObject();
		Mesh &mesh = strip->GetMesh();
		mesh.setNumVerts(3);
		mesh.setVert(0, Point3(0.0f, 0.0f, 0.0f));
		mesh.setVert(1, Point3(10.0f, 0.0f, 0.0f));
		mesh.setVert(2, Point3(20.0f, 0.0f, 0.0f));
		mesh.setNumFaces(1);
		mesh.faces[0].setVerts(0, 1, 2);
		skinned = ip->CreateObjectNode(strip);
		setPosition(skinned, Point3(0.0f, 0.0f, 5.0f));
	}
	void TearDown() override { ip->ResetScene(); }

	INode *node(const char *name, INode *parent, Point3 position)
	{
		INode *n = ip->CreateObjectNode(nullptr);
		n->SetName(name);
		if (parent)
			parent->AttachChild(n, FALSE);
		setPosition(n, position);
		return n;
	}
	static void setPosition(INode *n, Point3 p) { n->GetTMController()->GetPositionController()->SetValue(0, &p); }
	/// Bends Lower by a quarter turn about Z.
	void bend()
	{
		// Counter-clockwise seen from +Z: the bone's X axis comes to +Y.
		Quat q(RotateZMatrix(HALF_PI_F));
		lower->GetTMController()->GetRotationController()->SetValue(0, &q);
	}
	/// The points of the evaluated object, in world space.
	std::vector<Point3> world()
	{
		const ObjectState os = skinned->EvalWorldState(0);
		const Matrix3 tm = skinned->GetObjectTM(0);
		std::vector<Point3> points;
		for (int i = 0; i < os.obj->NumPoints(); ++i)
			points.push_back(os.obj->GetPoint(i) * tm);
		return points;
	}

	Interface *ip = nullptr;
	INode *upper = nullptr;
	INode *lower = nullptr;
	INode *skinned = nullptr;
};

TEST_F(Deforming, APosedSkinMovesItsVerticesWithItsBonesUnlessSwitchedOff)
{
	auto *skin = new SkinMod;
	AddModifierToNode(skinned, skin);
	auto *import = static_cast<ISkinImportData *>(skin->GetInterface(I_SKINIMPORTDATA));
	ASSERT_NE(import, nullptr);
	Tab<INode *> bones;
	Tab<float> weights;
	const struct
	{
		int vertex;
		std::vector<std::pair<INode *, float>> links;
	} assignments[] = {{0, {{upper, 1.0f}}}, {1, {{upper, 2.0f}, {lower, 2.0f}}}, {2, {{lower, 0.5f}}}};
	for (const auto &[vertex, links] : assignments)
	{
		bones.ZeroCount();
		weights.ZeroCount();
		for (const auto &[bone, weight] : links)
		{
			INode *b = bone;
			float w = weight;
			bones.Append(1, &b);
			weights.Append(1, &w);
		}
		ASSERT_TRUE(import->AddWeights(skinned, vertex, bones, weights));
	}
	// Bound as they stand: nothing moves yet.
	std::vector<Point3> bound = world();
	expectNear(bound[2], Point3(20.0f, 0.0f, 5.0f));

	bend();
	// Lower's frame turned about its origin (10, 0, 0): (20, 0, 5) goes to (10, 10, 5); the shared point's two
	// images coincide at the joint's height, (10, 0, 5).
	std::vector<Point3> posed = world();
	expectNear(posed[0], Point3(0.0f, 0.0f, 5.0f));
	expectNear(posed[1], Point3(10.0f, 0.0f, 5.0f));
	expectNear(posed[2], Point3(10.0f, 10.0f, 5.0f));

	// The interface tells what was bound.
	auto *iface = static_cast<ISkin *>(skin->GetInterface(I_SKIN));
	ISkinContextData *data = iface->GetContextInterface(skinned);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->GetNumPoints(), 3);
	ASSERT_EQ(data->GetNumAssignedBones(1), 2);
	EXPECT_EQ(iface->GetBone(data->GetAssignedBone(1, 1)), lower);
	EXPECT_FLOAT_EQ(data->GetBoneWeight(1, 1), 2.0f);
	Matrix3 init;
	ASSERT_EQ(iface->GetBoneInitTM(lower, init), SKIN_OK);
	expectNear(init.GetTrans(), Point3(10.0f, 0.0f, 0.0f));
	EXPECT_EQ(iface->GetBoneInitTM(skinned, init), SKIN_INVALID_NODE_PTR);

	skin->SetAFlag(A_MOD_DISABLED);
	expectNear(world()[2], Point3(20.0f, 0.0f, 5.0f));
	skin->ClearAFlag(A_MOD_DISABLED);
	expectNear(world()[2], Point3(10.0f, 10.0f, 5.0f));

	// Saved and loaded, the skin deforms alike.
	char folder[] = "/tmp/kivskinXXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string file = std::string(folder) + "/skin.max";
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	ip->ResetScene();
	loadMaxFile(file.c_str());
	skinned = ip->GetINodeByName("Mesh01");
	ASSERT_NE(skinned, nullptr);
	std::vector<Point3> loaded = world();
	for (size_t i = 0; i < posed.size(); ++i)
		expectNear(loaded[i], posed[i]);
	std::filesystem::remove_all(folder);
}

TEST_F(Deforming, TheSkinnedNodeCannotBeABoneOfItsOwnSkin)
{
	// Files that skin a mesh to the skeleton it hangs from bind the mesh's own node as a bone. That reference would
	// close a loop (node, its object, the skin, the node), so it is refused and the other bones still deform.
	auto *skin = new SkinMod;
	AddModifierToNode(skinned, skin);
	auto *import = static_cast<ISkinImportData *>(skin->GetInterface(I_SKINIMPORTDATA));
	EXPECT_FALSE(import->AddBoneEx(skinned, 0));
	EXPECT_TRUE(import->AddBoneEx(lower, 0));
	const auto assign = [&](int vertex, std::vector<INode *> nodes)
	{
		Tab<INode *> bones;
		Tab<float> weights;
		for (INode *n : nodes)
		{
			float w = 1.0f;
			bones.Append(1, &n);
			weights.Append(1, &w);
		}
		return import->AddWeights(skinned, vertex, bones, weights);
	};
	ASSERT_TRUE(assign(0, {skinned}));
	ASSERT_TRUE(assign(2, {skinned, lower}));

	bend();
	const std::vector<Point3> posed = world();
	expectNear(posed[0], Point3(0.0f, 0.0f, 5.0f));
	expectNear(posed[2], Point3(10.0f, 10.0f, 5.0f));
	auto *iface = static_cast<ISkin *>(skin->GetInterface(I_SKIN));
	EXPECT_EQ(iface->GetNumBones(), 1);
	ASSERT_EQ(iface->GetContextInterface(skinned)->GetNumAssignedBones(2), 1);
}

TEST_F(Deforming, PhysiqueLinksDeformAndReadBackAsRigidOrBlended)
{
	auto *physique = new PhysiqueMod;
	AddModifierToNode(skinned, physique);
	ASSERT_TRUE(physique->linkVertex(skinned, 0, {{upper, 1.0f}}));
	ASSERT_TRUE(physique->linkVertex(skinned, 1, {{upper, 0.25f}, {lower, 0.75f}}));
	ASSERT_TRUE(physique->linkVertex(skinned, 2, {{lower, 1.0f}}));
	bend();
	expectNear(world()[2], Point3(10.0f, 10.0f, 5.0f));

	auto *exported = static_cast<IPhysiqueExport *>(physique->GetInterface(I_PHYINTERFACE));
	ASSERT_NE(exported, nullptr);
	Matrix3 init;
	ASSERT_EQ(exported->GetInitNodeTM(lower, init), MATRIX_RETURNED);
	expectNear(init.GetTrans(), Point3(10.0f, 0.0f, 0.0f));
	EXPECT_EQ(exported->GetInitNodeTM(skinned, init), NODE_NOT_FOUND);
	IPhyContextExport *context = exported->GetContextInterface(skinned);
	ASSERT_NE(context, nullptr);
	context->ConvertToRigid(TRUE);
	context->AllowBlending(TRUE);
	ASSERT_EQ(context->GetNumberVertices(), 3);
	IPhyVertexExport *rigid = context->GetVertexInterface(2);
	ASSERT_EQ(rigid->GetVertexType(), RIGID_TYPE);
	EXPECT_EQ(static_cast<IPhyRigidVertex *>(rigid)->GetNode(), lower);
	context->ReleaseVertexInterface(rigid);
	IPhyVertexExport *vertex = context->GetVertexInterface(1);
	ASSERT_EQ(vertex->GetVertexType(), RIGID_BLENDED_TYPE);
	auto *blended = static_cast<IPhyBlendedRigidVertex *>(vertex);
	ASSERT_EQ(blended->GetNumberNodes(), 2);
	EXPECT_EQ(blended->GetNode(1), lower);
	EXPECT_FLOAT_EQ(blended->GetWeight(1), 0.75f);
	context->ReleaseVertexInterface(vertex);
	// Without blending the vertex follows its heaviest link alone.
	context->AllowBlending(FALSE);
	vertex = context->GetVertexInterface(1);
	ASSERT_EQ(vertex->GetVertexType(), RIGID_TYPE);
	EXPECT_EQ(static_cast<IPhyRigidVertex *>(vertex)->GetNode(), lower);
	context->ReleaseVertexInterface(vertex);
	exported->ReleaseContextInterface(context);
}

TEST_F(Deforming, TheMorpherBlendsTargetsByTheirWeightsAndSkipsMismatchedOnes)
{
	TriObject *moved = CreateNewTriObject();
	moved->GetMesh() = static_cast<TriObject *>(skinned->GetObjectRef())->GetMesh();
	moved->GetMesh().setVert(2, Point3(20.0f, 8.0f, 0.0f));
	INode *target = ip->CreateObjectNode(moved);
	TriObject *small = CreateNewTriObject();
	small->GetMesh().setNumVerts(2);
	INode *mismatched = ip->CreateObjectNode(small);

	auto *morpher = new MorpherMod;
	AddModifierToNode(skinned, morpher);
	morpher->SetTarget(0, target);
	morpher->SetTarget(4, mismatched);
	morpher->SetWeight(0, 0, 25.0f);
	morpher->SetWeight(4, 0, 100.0f);
	expectNear(world()[2], Point3(20.0f, 2.0f, 5.0f));

	// The exporter's view: reference 101 + channel, and the weight as the first parameter of sub-anim channel + 1.
	EXPECT_EQ(morpher->GetReference(101), target);
	EXPECT_EQ(morpher->GetReference(105), mismatched);
	auto *block = static_cast<IParamBlock *>(morpher->SubAnim(1));
	ASSERT_NE(block, nullptr);
	float weight = 0.0f;
	Interval valid;
	block->GetValue(0, 0, weight, valid);
	EXPECT_FLOAT_EQ(weight, 25.0f);

	morpher->DisableMod();
	expectNear(world()[2], Point3(20.0f, 0.0f, 5.0f));
}

} // namespace
