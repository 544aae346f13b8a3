// Multi-LOD meshes in the export: the LOD list of a node becomes one slot per node that can be a mesh, each with
// the distances and flags of its own node.

#include "export_fixture.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/animated_material.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/scene/shape.h"
#include "platform/max/matrix3.h"
#include "platform/max/mtl.h"
#include "tools/3d/plugin_max/mesh_export/node_app_data.h"

#include <cmath>
#include <map>
#include <memory>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

using CSlot = CMeshMultiLod::CMeshSlot;

/// A two-slot multi-material, the first blended, the second not.
Mtl *halfBlendedMaterial()
{
	auto *multi = new MultiMtl;
	multi->SetNumSubMtls(2);
	auto *blended = makeHostObject<Mtl>("KivMaterial");
	setParam(blended, "bAlphaBlend", 1);
	multi->SetSubMtl(0, blended);
	multi->SetSubMtl(1, makeHostObject<Mtl>("KivMaterial"));
	return multi;
}

} // namespace

TEST_F(ExportTest, MultiLodSlotsTakeTheSettingsOfTheirOwnNodes)
{
	for (const bool viewMode : {false, true})
	{
		ip->ResetScene();
		exporter = std::make_unique<CSceneExporter>(false, viewMode, false, ip, "Kiv Export", nullptr);
		INode *node = addBox("Near");
		INode *far = addBox("Far");
		INode *coarse = addBox("Coarse");
		ip->CreateObjectNode(makeHostObject<Object>("Omnilight"))->SetName("Lamp");
		CSceneExporter::writeAppDataInt(node, AppDataLodNameCount, 4);
		CSceneExporter::writeAppDataString(node, AppDataLodName, "Far");
		CSceneExporter::writeAppDataString(node, AppDataLodName + 1, "NoSuchNode");
		CSceneExporter::writeAppDataString(node, AppDataLodName + 2, "Lamp");
		CSceneExporter::writeAppDataString(node, AppDataLodName + 3, "Coarse");
		far->SetMtl(halfBlendedMaterial());
		CSceneExporter::writeAppDataFloat(far, AppDataLodDistMax, 3000.f);
		CSceneExporter::writeAppDataFloat(far, AppDataLodBlendLength, 7.5f);
		CSceneExporter::writeAppDataInt(far, AppDataLodBlendIn, 0);
		CSceneExporter::writeAppDataInt(coarse, AppDataLodCoarseMesh, 1);
		CSceneExporter::writeAppDataFloat(coarse, AppDataLodDistMax, 2000.f);
		CSceneExporter::writeAppDataInt(coarse, AppDataLodBlendOut, 0);

		std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, nullptr, true));
		auto *multi = dynamic_cast<CMeshMultiLod *>(shape.get());
		ASSERT_NE(multi, nullptr) << viewMode;
		// The slots carry the distances, and the shape is seen as far as its farthest slot, not by the node's own.
		EXPECT_EQ(multi->getMaxDistance(), 3000.f) << viewMode;
		EXPECT_TRUE(multi->isStatic()) << viewMode;

		// The light cannot become a mesh and the missing name finds nothing: neither gives a slot. The engine keeps
		// the slots in the order of their distances.
		ASSERT_EQ(multi->getNumSlotMesh(), 3u) << viewMode;
		const struct
		{
			float maxDistance, blendDistance;
			uint8 flags;
		} expected[] = {
		    {1000.f, 5.f, CSlot::FadeIn | CSlot::FadeOut | CSlot::Opaque},
		    {2000.f, 5.f, uint8(CSlot::FadeIn | CSlot::Opaque | (viewMode ? 0 : CSlot::CoarseMesh))},
		    {3000.f, 7.5f, CSlot::FadeOut | CSlot::Opaque | CSlot::Transparent},
		};
		for (uint32 i = 0; i < 3; ++i)
		{
			ASSERT_NE(multi->getSlotMesh(i), nullptr) << i;
			EXPECT_EQ(multi->getSlot(i).MaxDistance, expected[i].maxDistance) << i << viewMode;
			EXPECT_EQ(multi->getSlot(i).BlendDistance, expected[i].blendDistance) << i << viewMode;
			EXPECT_EQ(int(multi->getSlot(i).Flags), int(expected[i].flags)) << i << viewMode;
		}

		// A coarse mesh keeps positions and the first texture coordinates only; the view draws it in full.
		const auto *geom = dynamic_cast<const CMeshGeom *>(multi->getSlotMesh(1));
		ASSERT_NE(geom, nullptr) << viewMode;
		const uint16 format = geom->getVertexBuffer().getVertexFormat();
		if (viewMode)
			EXPECT_NE(format & CVertexBuffer::NormalFlag, 0) << format;
		else
			EXPECT_EQ(format, CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
	}
}

namespace
{

Mtl *namedMaterial(const char *name)
{
	auto *material = makeHostObject<Mtl>("KivMaterial");
	material->SetName(name);
	return material;
}

/// A multi-material of two named sub-materials, "Bark" and "Leaf".
Mtl *barkAndLeaf()
{
	auto *multi = new MultiMtl;
	multi->SetNumSubMtls(2);
	multi->SetSubMtl(0, namedMaterial("Bark"));
	multi->SetSubMtl(1, namedMaterial("Leaf"));
	return multi;
}

std::map<uint32, std::string> animatedMaterialNames(const CMeshBase &mesh)
{
	std::map<uint32, std::string> names;
	for (const auto &[index, material] : mesh.getMaterialAnimations())
		names[index] = material.MaterialName;
	return names;
}

} // namespace

TEST_F(ExportTest, SingleMeshesTakeTheNodesDistanceAndAnimationSettings)
{
	INode *node = addBox("Tree");
	node->SetMtl(barkAndLeaf());
	CSceneExporter::writeAppDataFloat(node, AppDataLodDistMax, 250.f);
	CSceneExporter::writeAppDataInt(node, AppDataAutomaticAnimation, 1);
	CSceneExporter::writeAppDataInt(node, AppDataExportAnimatedMaterials, 1);
	// Without LOD building the list is not looked at, and no distance is given.
	CSceneExporter::writeAppDataInt(node, AppDataLodNameCount, 1);
	CSceneExporter::writeAppDataString(node, AppDataLodName, "Tree");

	for (const bool buildLods : {false, true})
	{
		if (buildLods)
			CSceneExporter::writeAppDataInt(node, AppDataLodNameCount, 0);
		std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, nullptr, buildLods));
		auto *mesh = dynamic_cast<CMesh *>(shape.get());
		ASSERT_NE(mesh, nullptr) << buildLods;
		EXPECT_EQ(mesh->getMaxDistance(), buildLods ? 250.f : -1.f);
		EXPECT_TRUE(mesh->isSelfAnimated());
		EXPECT_EQ(animatedMaterialNames(*mesh), (std::map<uint32, std::string>{{0, "Bark"}, {1, "Leaf"}}));
	}
}

TEST_F(ExportTest, LodGeometriesLieInTheFirstNodesFrameAndNameTheirMaterialsInSlotOrder)
{
	// Near stands at (5, 0, 0) turned a quarter about z; Far, unturned at (10, 0, 0), has its box centre at
	// (10, 0, 1), which is (5, 0, 1) from Near and (0, -5, 1) in Near's turned axes.
	INode *node = addBox("Near");
	Matrix3 nearTm = RotateZMatrix(float(M_PI / 2));
	nearTm.Translate(Point3(5, 0, 0));
	node->SetNodeTM(0, nearTm);
	node->SetMtl(namedMaterial("Stone"));
	INode *far = addBox("Far");
	far->SetNodeTM(0, TransMatrix(Point3(10, 0, 0)));
	far->SetMtl(barkAndLeaf());
	CSceneExporter::writeAppDataFloat(far, AppDataLodDistMax, 2000.f);
	CSceneExporter::writeAppDataInt(node, AppDataLodNameCount, 1);
	CSceneExporter::writeAppDataString(node, AppDataLodName, "Far");
	CSceneExporter::writeAppDataInt(node, AppDataExportAnimatedMaterials, 1);
	CSceneExporter::writeAppDataInt(node, AppDataAutomaticAnimation, 1);

	std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, nullptr, true));
	auto *mesh = dynamic_cast<CMeshMultiLod *>(shape.get());
	ASSERT_NE(mesh, nullptr);
	ASSERT_EQ(mesh->getNumSlotMesh(), 2u);
	const CVector centres[] = {CVector(0, 0, 1), CVector(0, -5, 1)};
	for (uint32 i = 0; i < 2; ++i)
	{
		const CAxisBox &box = mesh->getSlotMesh(i)->getBoundingBox();
		EXPECT_NEAR((box.Center - centres[i]).norm(), 0.f, 1e-4f) << i;
		EXPECT_NEAR((box.HalfSize - CVector(1, 1, 1)).norm(), 0.f, 1e-4f) << i;
	}
	EXPECT_TRUE(mesh->isSelfAnimated());
	EXPECT_EQ(animatedMaterialNames(*mesh), (std::map<uint32, std::string>{{0, "Stone"}, {1, "Bark"}, {2, "Leaf"}}));
}
