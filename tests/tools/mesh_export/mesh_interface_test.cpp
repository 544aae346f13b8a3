#include "export_fixture.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "tests/misc/scratch_dir.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

class MeshInterfaceTest : public ExportTest
{
protected:
	void TearDown() override
	{
		std::filesystem::remove_all(_Folder);
		ExportTest::TearDown();
	}

	INode *addMesh(const char *name, std::initializer_list<std::array<float, 3>> verts,
	               std::initializer_list<std::array<DWORD, 3>> faces)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(int(verts.size()));
		int i = 0;
		for (const auto &v : verts)
			mesh.setVert(i++, Point3(v[0], v[1], v[2]));
		mesh.setNumFaces(int(faces.size()));
		i = 0;
		for (const auto &f : faces)
		{
			mesh.faces[i].setVerts(f[0], f[1], f[2]);
			mesh.faces[i++].setSmGroup(1);
		}
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		return node;
	}

	/// Saves a scene holding the square border x, y in [-1, 1] (turned by tm) under a name with a double quote,
	/// and returns that name without its extension.
	std::string saveInterfaceScene(const Matrix3 &tm)
	{
		INode *border = addMesh("border", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
		border->SetNodeTM(0, tm);
		StdMat2 *stone = NewDefaultStdMat();
		stone->SetName("stone");
		border->SetMtl(stone);
		std::filesystem::create_directories(_Folder);
		const std::string base = (_Folder / "border \"q\"").string();
		EXPECT_EQ(ip->SaveToFile((base + ".max").c_str()), 1) << ip->lastFileError();
		ip->ResetScene();
		return base;
	}

	std::unique_ptr<CMeshBuildData> build(INode *node)
	{
		CMeshBaseBuildData *base = nullptr;
		std::unique_ptr<CMeshBuildData> result(exporter->makeNodeMeshBuild(node, 0, base, CMatrix()));
		delete base;
		return result;
	}

	static void expectNear(const CVector &a, const CVector &b, const char *what)
	{
		EXPECT_NEAR((a - b).norm(), 0.f, 1e-5f) << what << " (" << a.x << ", " << a.y << ", " << a.z << ")";
	}

	std::filesystem::path _Folder = KVTEST::scratchDir();
};

} // namespace

TEST_F(MeshInterfaceTest, BorderVerticesSnapOntoTheInterfaceAndLeaveTheSceneAsItWas)
{
	const std::string file = saveInterfaceScene(Matrix3());
	StdMat2 *own = NewDefaultStdMat();
	own->SetName("stone");
	INode *node = addMesh("ground", {{1.05f, 1.02f, 0}, {5, 5, 0}, {5, 0, 0}, {-1.2f, 1.f, 0}}, {{0, 2, 1}, {3, 0, 1}});
	node->SetMtl(own);
	CSceneExporter::writeAppDataString(node, AppDataInterfaceFile, file);
	CSceneExporter::writeAppDataFloat(node, AppDataInterfaceThreshold, 0.1f);

	const auto mesh = build(node);
	expectNear(mesh->Vertices[0], CVector(1, 1, 0), "snapped");
	expectNear(mesh->Vertices[3], CVector(-1.2f, 1, 0), "out of reach");
	const float h = std::sqrt(0.5f);
	expectNear(mesh->Faces[0].Corners[0].Normal, CVector(h, h, 0), "the border's outward normal");

	std::vector<INode *> nodes;
	exporter->collectObjectNodes(nodes, 0);
	EXPECT_EQ(nodes, std::vector<INode *>{node}) << "the merged nodes are gone";
	EXPECT_EQ(own->GetName(), "stone");
}

TEST_F(MeshInterfaceTest, ATurnedInterfaceGivesWorldNormals)
{
	// Turned a quarter about x, the border stands in the xz plane.
	const std::string file = saveInterfaceScene(RotateXMatrix(float(M_PI / 2)));
	INode *node = addMesh("wall", {{1.03f, 0.f, 1.02f}, {5, 0, 5}, {5, 0, 0}}, {{0, 1, 2}});
	CSceneExporter::writeAppDataString(node, AppDataInterfaceFile, file);
	CSceneExporter::writeAppDataFloat(node, AppDataInterfaceThreshold, 0.1f);
	const auto mesh = build(node);
	expectNear(mesh->Vertices[0], CVector(1, 0, 1), "snapped");
	const float h = std::sqrt(0.5f);
	expectNear(mesh->Faces[0].Corners[0].Normal, CVector(h, 0, h), "normal in world space");
}

TEST_F(MeshInterfaceTest, NormalsFromSceneObjectsLeavePositionsAlone)
{
	const std::string file = saveInterfaceScene(Matrix3());
	// A slope meets the node's flat face at the vertex by the border corner: the two faces share its normal,
	// weighted by their areas.
	const CVector p(1.05f, 1.02f, 0), slopeB(3, 1.02f, 2), slopeC(1.05f, 3, 0), flatB(5, 0, 0), flatC(5, 5, 0);
	addMesh("slope", {{p.x, p.y, p.z}, {slopeB.x, slopeB.y, slopeB.z}, {slopeC.x, slopeC.y, slopeC.z}}, {{0, 1, 2}});
	INode *node =
	    addMesh("ground", {{p.x, p.y, p.z}, {flatC.x, flatC.y, flatC.z}, {flatB.x, flatB.y, flatB.z}}, {{0, 2, 1}});
	CSceneExporter::writeAppDataString(node, AppDataInterfaceFile, file);
	CSceneExporter::writeAppDataFloat(node, AppDataInterfaceThreshold, 0.1f);
	CSceneExporter::writeAppDataInt(node, AppDataInterfaceNormalsFromSceneObjects, 1);
	const auto mesh = build(node);
	expectNear(mesh->Vertices[0], p, "not moved");
	// Half the cross product is the normal weighted by the area.
	const CVector expected =
	    (((slopeB - p) ^ (slopeC - slopeB)) * 0.5f + ((flatB - p) ^ (flatC - flatB)) * 0.5f).normalized();
	expectNear(mesh->Faces[0].Corners[0].Normal, expected, "welded normal");
	expectNear(mesh->Faces[0].Corners[1].Normal, CVector(0, 0, 1), "far from the border");
}

TEST_F(MeshInterfaceTest, SceneFacesCountFromTheThresholdInAndWithASharedSmoothingGroup)
{
	// The build vertex lies 0.125 from an interface corner, (1, 1, 0) or (-1, 1, 0); a wall of area 0.5 facing -x
	// has a corner at wallX, and the ground face itself (area 10, facing +z) is part of the scene. The interface
	// box reaches the threshold beyond its largest corner only, so a wall at x = -1.2 is never looked at.
	const struct
	{
		float groundX;
		float wallX;
		DWORD wallGroup;
		bool counted;
	} cases[] = {{0.875f, 0.625f, 1, true},
	             {0.875f, 0.625f, 2, false},
	             {0.875f, 0.62f, 1, false},
	             {1.125f, 1.2f, 1, true},
	             {-1.125f, -1.2f, 1, false}};
	for (const auto &c : cases)
	{
		const std::string file = saveInterfaceScene(Matrix3());
		INode *wall = addMesh("wall", {{c.wallX, 1, 0}, {c.wallX, 1, 1}, {c.wallX, 2, 0}}, {{0, 1, 2}});
		static_cast<TriObject *>(wall->GetObjectRef())->GetMesh().faces[0].setSmGroup(c.wallGroup);
		const float x = c.groundX;
		INode *node = addMesh("ground", {{x, 1, 0}, {x + 4, 5, 0}, {x + 4, 0, 0}}, {{0, 2, 1}});
		CSceneExporter::writeAppDataString(node, AppDataInterfaceFile, file);
		CSceneExporter::writeAppDataFloat(node, AppDataInterfaceThreshold, 0.25f);
		CSceneExporter::writeAppDataInt(node, AppDataInterfaceNormalsFromSceneObjects, 1);
		const auto mesh = build(node);
		const CVector expected = c.counted ? CVector(-0.5f, 0, 10).normalized() : CVector(0, 0, 1);
		expectNear(mesh->Faces[0].Corners[0].Normal, expected, "welded normal");
		EXPECT_EQ(mesh->Vertices[0], CVector(x, 1, 0));
		ip->ResetScene();
	}
}

TEST_F(MeshInterfaceTest, MissingFilesAndThresholdsChangeNothing)
{
	INode *node = addMesh("ground", {{1.05f, 1.02f, 0}, {5, 5, 0}, {5, 0, 0}}, {{0, 2, 1}});
	CSceneExporter::writeAppDataString(node, AppDataInterfaceFile, (_Folder / "none").string());
	EXPECT_FALSE(exporter->SelectInterfaceVertices(node, 0)) << "no threshold";
	CSceneExporter::writeAppDataFloat(node, AppDataInterfaceThreshold, 0.1f);
	EXPECT_FALSE(exporter->SelectInterfaceVertices(node, 0)) << "no file";
	const auto mesh = build(node);
	expectNear(mesh->Vertices[0], CVector(1.05f, 1.02f, 0), "not moved");
}

TEST_F(MeshInterfaceTest, TheInterfaceTestSelectsTheVerticesInReach)
{
	const std::string file = saveInterfaceScene(Matrix3());
	// A stored name with a Windows separator reaches the script with its backslash doubled, so it still names
	// the file.
	std::string windowsName = file + ".max";
	windowsName[windowsName.rfind('/')] = '\\';
	for (const std::string &setting : {file + ".max", windowsName})
	{
		INode *node = addMesh("ground", {{1.05f, 1.02f, 0}, {5, 5, 0}, {-1, -1.05f, 0}}, {{0, 2, 1}});
		CSceneExporter::writeAppDataString(node, AppDataInterfaceFile, setting);
		CSceneExporter::writeAppDataFloat(node, AppDataInterfaceThreshold, 0.1f);
		ASSERT_TRUE(exporter->SelectInterfaceVertices(node, 0)) << setting;
		Mesh &mesh = static_cast<TriObject *>(node->GetObjectRef())->GetMesh();
		EXPECT_TRUE(mesh.vertSel[0]) << setting;
		EXPECT_FALSE(mesh.vertSel[1]) << setting;
		EXPECT_TRUE(mesh.vertSel[2]) << setting;
		EXPECT_EQ(mesh.selLevel, DWORD(MESH_VERTEX)) << setting;
		ip->DeleteNode(node);
	}
}
