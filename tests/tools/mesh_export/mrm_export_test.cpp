// Progressive meshes in the export: a node with "Active MRM" becomes a progressive mesh built from its reduction
// settings, alone or as a geometry of a multi-LOD mesh, and settings that the builder cannot use leave the node out.

#include "export_fixture.h"

#include "kiv/3d/mesh/mesh_mrm.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/scene_import.h"
#include "tests/support/assertion_check.h"
#include "tools/3d/plugin_max/mesh_export/node_app_data.h"

#include <filesystem>
#include <memory>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

const std::string Models = "/usr/share/assimp/models/";

std::unique_ptr<IShape> writtenAndReadBack(IShape &shape)
{
	CMemStream out;
	CShapeStream writer(&shape);
	writer.serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	CShapeStream reader;
	reader.serialize(in);
	return std::unique_ptr<IShape>(reader.getShape());
}

/// The first node below that the test accepts, depth first.
template <class TTest>
INode *findNode(INode *node, const TTest &test)
{
	if (test(node))
		return node;
	for (int i = 0; i < node->NumberOfChildren(); ++i)
		if (INode *found = findNode(node->GetChildNode(i), test))
			return found;
	return nullptr;
}

INode *firstMesh(INode *root)
{
	return findNode(root, [](INode *n) { return CSceneExporter::canExportAsMesh(n, 0, true); });
}

} // namespace

TEST_F(ExportTest, ReadsTheReductionSettingsOfANode)
{
	INode *node = addBox("Box");
	CMeshMRMParams params;
	params.SkinReduction = SkinReductionMax;
	CSceneExporter::readMrmParams(node, params);
	EXPECT_EQ(params.NumLods, 11u);
	EXPECT_EQ(params.DistanceCoarsest, 200.f);

	CSceneExporter::writeAppDataInt(node, AppDataMrmSkinReduction, 2);
	CSceneExporter::writeAppDataInt(node, AppDataMrmStepCount, 4);
	CSceneExporter::writeAppDataInt(node, AppDataMrmDivisor, 8);
	CSceneExporter::writeAppDataFloat(node, AppDataMrmDistFinest, 1.f);
	CSceneExporter::writeAppDataFloat(node, AppDataMrmDistMiddle, 2.f);
	CSceneExporter::writeAppDataFloat(node, AppDataMrmDistCoarsest, 3.f);
	CSceneExporter::readMrmParams(node, params);
	EXPECT_EQ(params.SkinReduction, SkinReductionBest);
	EXPECT_EQ(params.NumLods, 4u);
	EXPECT_EQ(params.Divisor, 8u);
	EXPECT_EQ(params.DistanceFinest, 1.f);
	EXPECT_EQ(params.DistanceMiddle, 2.f);
	EXPECT_EQ(params.DistanceCoarsest, 3.f);

	// An unknown reduction is reported and leaves the maximum; a negative count of LODs reads as none, a negative
	// divisor as the unsigned number of its bits, 2^32 - 3.
	CSceneExporter::writeAppDataInt(node, AppDataMrmSkinReduction, 7);
	CSceneExporter::writeAppDataInt(node, AppDataMrmStepCount, -3);
	CSceneExporter::writeAppDataInt(node, AppDataMrmDivisor, -3);
	params = CMeshMRMParams();
	CSceneExporter::readMrmParams(node, params);
	expectAssertions(1);
	EXPECT_EQ(params.SkinReduction, SkinReductionMax);
	EXPECT_EQ(params.NumLods, 0u);
	EXPECT_EQ(params.Divisor, 4294967293u);
}

TEST_F(ExportTest, DuckExportsAsAProgressiveMeshThatDrawsLessFarAway)
{
	const std::string duck = Models + "Collada/duck.dae";
	ASSERT_TRUE(std::filesystem::exists(duck)) << duck << " is not installed (assimp-testmodels)";
	register3dStreamableClasses();
	importFile(duck.c_str());
	INode *node = firstMesh(ip->GetRootNode());
	ASSERT_NE(node, nullptr);
	CSceneExporter::writeAppDataInt(node, AppDataActiveMrm, 1);

	std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, nullptr, true));
	ASSERT_NE(shape, nullptr);
	EXPECT_EQ(shape->getClassName(), "CMeshMRM");
	const std::unique_ptr<IShape> back = writtenAndReadBack(*shape);
	auto *mrm = dynamic_cast<CMeshMRM *>(back.get());
	ASSERT_NE(mrm, nullptr);
	EXPECT_EQ(mrm->getMRMGeom().getNbLod(), 11u);
	// Nearer than the finest distance the whole mesh, beyond the coarsest a twentieth of it.
	const float nearFaces = mrm->getNumTriangles(1.f), middleFaces = mrm->getNumTriangles(30.f),
	            farFaces = mrm->getNumTriangles(500.f);
	EXPECT_GT(nearFaces, middleFaces);
	EXPECT_GT(middleFaces, farFaces);
	EXPECT_LE(farFaces * 18.f, nearFaces);
}

TEST_F(ExportTest, SkinnedFigureExportsAsASkinnedProgressiveMesh)
{
	const std::string figure = Models + "X/Testwuson.X";
	ASSERT_TRUE(std::filesystem::exists(figure)) << figure << " is not installed (assimp-testmodels)";
	register3dStreamableClasses();
	importFile(figure.c_str());
	INode *node = findNode(ip->GetRootNode(), [](INode *n) { return CSceneExporter::hasSkinning(n); });
	ASSERT_NE(node, nullptr);
	INode *root = CSceneExporter::findSkinSkeletonRoot(node);
	ASSERT_NE(root, nullptr);
	TBindPoseMap poses;
	CSceneExporter::collectSkinBones(node, poses);
	CSkeletonShape skeleton;
	TBoneIndexMap bones;
	exporter->makeSkeletonShape(skeleton, root, &poses, bones, 0);
	CSceneExporter::writeAppDataInt(node, AppDataActiveMrm, 1);

	std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, &bones, true));
	const std::unique_ptr<IShape> back = writtenAndReadBack(*shape);
	auto *mrm = dynamic_cast<CMeshMRM *>(back.get());
	ASSERT_NE(mrm, nullptr);
	EXPECT_TRUE(mrm->getMRMGeom().isSkinned());
	EXPECT_EQ(mrm->getMRMGeom().getNbLod(), 11u);
	EXPECT_GT(mrm->getNumTriangles(1.f), mrm->getNumTriangles(500.f));
}

TEST_F(ExportTest, MultiLodSlotsHoldProgressiveGeometries)
{
	// A coarse mesh is never progressive, except in the view, which draws no coarse meshes.
	const struct
	{
		bool coarse, viewMode, progressive;
	} cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
	for (const auto &c : cases)
	{
		ip->ResetScene();
		exporter = std::make_unique<CSceneExporter>(false, c.viewMode, false, ip, "Kiv Export", nullptr);
		INode *node = addBox("Near", 2.f, 2.f, 2.f);
		INode *far = addBox("Far", 2.f, 2.f, 2.f);
		CSceneExporter::writeAppDataInt(node, AppDataLodNameCount, 2);
		CSceneExporter::writeAppDataString(node, AppDataLodName, "Far");
		CSceneExporter::writeAppDataString(node, AppDataLodName + 1, "NoSuchNode");
		CSceneExporter::writeAppDataInt(far, AppDataActiveMrm, 1);
		CSceneExporter::writeAppDataInt(far, AppDataLodCoarseMesh, int(c.coarse));
		CSceneExporter::writeAppDataFloat(far, AppDataLodDistMax, 3000.f);

		std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, nullptr, true));
		auto *multi = dynamic_cast<CMeshMultiLod *>(shape.get());
		ASSERT_NE(multi, nullptr);
		ASSERT_EQ(multi->getNumSlotMesh(), 2u);
		EXPECT_EQ(dynamic_cast<const CMeshMRMGeom *>(multi->getSlotMesh(0)), nullptr);
		// The engine keeps a coarse slot's geometry only when it is a plain one.
		ASSERT_NE(multi->getSlotMesh(1), nullptr) << c.coarse << c.viewMode;
		const auto *geom = dynamic_cast<const CMeshMRMGeom *>(multi->getSlotMesh(1));
		ASSERT_EQ(geom != nullptr, c.progressive) << c.coarse << c.viewMode;
		if (geom)
		{
			EXPECT_EQ(geom->getNbLod(), 11u);
		}
	}
}

TEST_F(ExportTest, ReductionSettingsTheBuilderRefusesLeaveTheNodeOut)
{
	// Alone, and as the far geometry of a multi-LOD mesh whose near geometry is already built.
	INode *node = addBox("Box");
	CSceneExporter::writeAppDataInt(node, AppDataActiveMrm, 1);
	CSceneExporter::writeAppDataInt(node, AppDataMrmDivisor, 0);
	INode *near = addBox("Near");
	CSceneExporter::writeAppDataInt(near, AppDataLodNameCount, 1);
	CSceneExporter::writeAppDataString(near, AppDataLodName, "Box");
	for (INode *exported : {node, near})
	{
		CListenerCapture listener;
		EXPECT_EQ(exporter->makeShape(exported, 0, nullptr, true), nullptr);
		EXPECT_EQ(listener.text(), "The face divisor of a progressive mesh must be at least 1\n");
	}
}
