// Vegetables and LOD characters: the two export kinds that are written to files of their own.

#include "export_fixture.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/lod_character_build.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "platform/max/control.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/skin.h"

#include <cstring>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

// Builds small upright quads as host nodes, exports them as vegetables or LOD characters, and
// checks the results against hand-worked values. A vegetable test gives its quad a material
// reading map channel 1, writes the node's app data, then calls makeVegetable, since the export
// reads these settings from the node. The vertex readers then take bend weights and heights
// straight from the exported buffer. The LOD character tests bind the quad to bones instead, and
// need the bone map filled by makeSkeletonShape before makeLodCharacter can succeed.
class VegetableExport : public ExportTest
{
protected:
	/// Two triangles of a quad standing upright from z = 0 to z = 2, mapped on channel 1; with material ids 0 and 1
	/// when split.
	INode *addPlant(const char *name, bool split = false)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(4);
		mesh.setVert(0, Point3(0.f, 0.f, 0.f));
		mesh.setVert(1, Point3(1.f, 0.f, 0.f));
		mesh.setVert(2, Point3(1.f, 0.f, 2.f));
		mesh.setVert(3, Point3(0.f, 0.f, 2.f));
		mesh.setNumFaces(2);
		mesh.faces[0].setVerts(0, 1, 2);
		mesh.faces[1].setVerts(0, 2, 3);
		// With split the second triangle takes material id 1, so a multi-material on the node is
		// used by both of its sub-materials.
		mesh.faces[1].setMatID(split ? 1 : 0);
		for (int f = 0; f < 2; ++f)
			mesh.faces[f].setSmGroup(1);
		mesh.setMapSupport(1);
		for (int i = 0; i < 4; ++i)
			mesh.setMapVert(1, i, Point3(float(i & 1), float(i >> 1), 0.f));
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		return node;
	}
	/// The system's material reading map channel 1 through a bitmap.
	static Mtl *mappedMaterial()
	{
		auto *mtl = makeHostObject<Mtl>("KivMaterial");
		setParam(mtl, "bEnableSlot_1", 1);
		BitmapTex *map = NewDefaultBitmapTex();
		map->SetMapName("grass.tga");
		setParam(mtl, "tTexture_1", static_cast<Texmap *>(map));
		return mtl;
	}
	/// Vertex v follows the bone alone.
	static void bindWholly(SkinMod &skin, INode *node, int v, INode *bone)
	{
		// Both tables hold one entry at the same index, so the bone and its full weight of 1 stay
		// paired.
		Tab<INode *> bones;
		Tab<float> weights;
		bones.SetCount(1);
		bones[0] = bone;
		weights.SetCount(1);
		weights[0] = 1.f;
		skin.AddWeights(node, v, bones, weights);
	}
	static float bendWeight(const CVegetableGeometry &shape, uint32 vertex)
	{
		// The bend weight travels in U of the second texture coordinate set. The vertex starts at
		// its index times the vertex size, and the value offset leads from there to the pair.
		float uv[2];
		std::memcpy(uv,
		            shape.VB.getVertexData() + size_t(vertex) * shape.VB.getVertexSize() +
		                shape.VB.getValueOffset(CVertexBuffer::TexCoord1),
		            sizeof(uv));
		return uv[0];
	}
	static float height(const CVegetableGeometry &shape, uint32 vertex)
	{
		CVector p;
		// No value offset is added here: the position is read from the very start of the vertex.
		std::memcpy(&p, shape.VB.getVertexData() + size_t(vertex) * shape.VB.getVertexSize(), sizeof(p));
		return p.z;
	}
};

TEST_F(VegetableExport, SettingsChooseTheLighting)
{
	// For alphaBlend, 0 means on and 1 means off. The variant is expected only where lighting is
	// precomputed and bestSided is 1: row 3 has bestSided 1 but dynamic lighting, so it expects
	// none. Row 0 is double-sided although its doubleSided setting is 0.
	const struct
	{
		int alphaBlend, onLighted, offLighted, doubleSided, bestSided;
		bool lighted, precomputed, doubleFaced, blended, variant;
	} cases[] = {
	    // Alpha blend on: double-sided and precomputed; its own unlit choice.
	    {0, 0, 0, 0, 1, true, true, true, true, true},
	    {0, 1, 0, 0, 0, false, false, true, true, false},
	    // Alpha blend off: 1 precomputed, 0 dynamic, 2 unlit.
	    {1, 0, 1, 0, 1, true, true, false, false, true},
	    {1, 0, 0, 1, 1, true, false, true, false, false},
	    {1, 0, 2, 1, 0, false, false, true, false, false},
	};
	for (const auto &c : cases)
	{
		INode *node = addPlant("plant");
		node->SetMtl(mappedMaterial());
		CSceneExporter::writeAppDataInt(node, AppDataVegetableAlphaBlend, c.alphaBlend);
		CSceneExporter::writeAppDataInt(node, AppDataVegetableAlphaBlendOnLighted, c.onLighted);
		CSceneExporter::writeAppDataInt(node, AppDataVegetableAlphaBlendOffLighted, c.offLighted);
		CSceneExporter::writeAppDataInt(node, AppDataVegetableDoubleSided, c.doubleSided);
		CSceneExporter::writeAppDataInt(node, AppDataVegetableForceBestSidedLighting, c.bestSided);
		CVegetableGeometry shape;
		ASSERT_TRUE(exporter->makeVegetable(shape, node, 0));
		// The row number is the distance of c from the start of the table, which works only
		// because the loop takes c by reference.
		const int row = int(&c - cases);
		EXPECT_EQ(shape.isLighted(), c.lighted) << row;
		EXPECT_EQ(shape.hasPrecomputedLighting(), c.precomputed) << row;
		EXPECT_EQ(shape.isDoubleSided(), c.doubleFaced) << row;
		EXPECT_EQ(shape.isAlphaBlended(), c.blended) << row;
		EXPECT_EQ(shape.hasPrecomputedLightingVariant(), c.variant) << row;
		ip->DeleteNode(node);
	}
}

TEST_F(VegetableExport, BendsWithHeightByTheNodesFactor)
{
	// The factor is 1 unless the node says otherwise.
	const struct
	{
		// A null factor leaves the app data unwritten, which tests the default rather than a
		// stored 1.
		const char *factor;
		float expected;
	} cases[] = {{"0.5", 0.5f}, {nullptr, 1.f}};
	for (const auto &c : cases)
	{
		INode *node = addPlant("plant");
		node->SetMtl(mappedMaterial());
		if (c.factor)
			CSceneExporter::writeAppDataString(node, AppDataVegetableBendFactor, c.factor);
		CSceneExporter::writeAppDataInt(node, AppDataVegetableBendCenter, 1);
		CVegetableGeometry shape;
		ASSERT_TRUE(exporter->makeVegetable(shape, node, 0));
		EXPECT_EQ(shape.getCenterMode(), 1);
		EXPECT_EQ(shape.getTriangleIndices().size(), 6u);
		ASSERT_GE(shape.VB.getNumVertices(), 4u);
		// The quad is 2 high, so height / 2 runs from 0 at the foot to 1 at the top. With factor
		// 0.5 a top vertex at z = 2 must give 0.5, and a foot vertex 0 under either factor.
		for (uint32 v = 0; v < shape.VB.getNumVertices(); ++v)
			EXPECT_FLOAT_EQ(bendWeight(shape, v), height(shape, v) / 2.f * c.expected) << v << " " << c.expected;
		ip->DeleteNode(node);
	}
}

TEST_F(VegetableExport, RefusesMeshesItCannotDraw)
{
	// This quad has coordinates on channel 1 like the others; what it lacks is a material that
	// reads them.
	INode *unmapped = addPlant("bare");
	INode *twoMaterials = addPlant("split", true);
	MultiMtl *multi = NewDefaultMultiMtl();
	multi->SetNumSubMtls(2);
	// Both sub-materials are mapped, so the coordinates cannot be the reason for the refusal, only
	// the two ids in use.
	multi->SetSubMtl(0, mappedMaterial());
	multi->SetSubMtl(1, mappedMaterial());
	twoMaterials->SetMtl(multi);

	const struct
	{
		INode *node;
		const char *text;
	} cases[] = {
	    {unmapped, "Can't build vegetable mesh: need UV1 coordinates\n"},
	    {twoMaterials, "The object must have less than one material!\n"},
	};
	for (const auto &c : cases)
	{
		// A new capture for each case, opened before the export, keeps the compared text to that
		// case's message alone.
		CListenerCapture listener;
		CVegetableGeometry shape;
		EXPECT_FALSE(exporter->makeVegetable(shape, c.node, 0));
		EXPECT_EQ(listener.text(), c.text);
	}
}

TEST_F(VegetableExport, LodCharacterNeedsASkinnedBuild)
{
	INode *node = addPlant("figure");
	CLodCharacterShapeBuildData build;
	// Here the node has no skin and no bone map is passed.
	EXPECT_FALSE(exporter->makeLodCharacter(build, node, 0, nullptr));

	// A skin that binds nothing fails its build; the user's switched-off skin stays off.
	auto *skin = makeHostObject<Modifier>("Skin");
	AddModifierToNode(node, skin);
	static_cast<SkinBinding *>(skin)->context(node, true);
	// Switched off before the export, so the check after the failed call shows that the user's
	// setting survives it.
	skin->SetEnabled(false);
	const TBoneIndexMap bones;
	EXPECT_FALSE(exporter->makeLodCharacter(build, node, 0, &bones));
	EXPECT_FALSE(skin->IsEnabled());
	EXPECT_TRUE(build.Vertices.empty());
}

TEST_F(VegetableExport, LodCharacterKeepsTheBindPoseWeightsAndTriangles)
{
	// Two bones; the foot of the quad follows the root, its top the arm.
	const auto bone = [&](const char *name, INode *parent, Point3 at)
	{
		INode *node = ip->CreateObjectNode(nullptr);
		node->SetName(name);
		if (parent)
			parent->AttachChild(node, FALSE);
		// The position is relative to the parent. The root is at the origin, so the arm's (0, 0,
		// 2) is its world position too, level with the top of the quad.
		node->GetTMController()->GetPositionController()->SetValue(0, &at);
		return node;
	};
	INode *root = bone("Root", nullptr, Point3());
	INode *arm = bone("Arm", root, Point3(0, 0, 2));
	INode *node = addPlant("figure");
	auto *skin = new SkinMod;
	AddModifierToNode(node, skin);
	for (int v = 0; v < 4; ++v)
		bindWholly(*skin, node, v, v < 2 ? root : arm);
	// Posed: the arm bent away. The character keeps the bind pose all the same.
	Point3 bent(5, 0, 2);
	// This must follow the binding, or the bent place would itself become the bind pose. If the
	// pose leaked into the export, vertices 2 and 3 would move by 5 along X, to (6, 0, 2) and (5,
	// 0, 2).
	arm->GetTMController()->GetPositionController()->SetValue(0, &bent);

	CSkeletonShape skeleton;
	TBoneIndexMap boneMap;
	TBindPoseMap bindPoses;
	// The bind poses come first because the skeleton is built from them, and the skeleton fills
	// the bone map that the character's weights are numbered by.
	CSceneExporter::collectSkinBones(node, bindPoses);
	exporter->makeSkeletonShape(skeleton, root, &bindPoses, boneMap, 0);
	CLodCharacterShapeBuildData build;
	ASSERT_TRUE(exporter->makeLodCharacter(build, node, 0, &boneMap));
	EXPECT_TRUE(skin->IsEnabled());

	const CVector quad[] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 0, 2), CVector(0, 0, 2)};
	ASSERT_EQ(build.Vertices.size(), 4u);
	ASSERT_EQ(build.SkinWeights.size(), 4u);
	for (uint32 v = 0; v < 4; ++v)
	{
		EXPECT_LT((build.Vertices[v] - quad[v]).norm(), 1e-4f) << v;
		// MatrixId is an index into the build's bone names, so comparing names checks the weights
		// and the name list together.
		EXPECT_EQ(build.BoneNames[build.SkinWeights[v].MatrixId[0]], v < 2 ? "Root" : "Arm") << v;
		EXPECT_FLOAT_EQ(build.SkinWeights[v].Weights[0], 1.f) << v;
	}
	// The indices match the two faces as addPlant set them, so vertex order and winding are kept.
	EXPECT_EQ(build.Triangles, (std::vector<uint32>{0, 1, 2, 0, 2, 3}));
}

} // namespace
