#include "export_fixture.h"

#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/collision/primitive_block.h"
#include "kiv/misc/matrix.h"
#include "platform/max/helper.h"
#include "platform/max/light.h"
#include "platform/max/matrix3.h"
#include "platform/max/mesh.h"
#include "platform/max/object.h"
#include "platform/max/scripted_class.h"
#include "platform/windows/clipboard.h"
#include "tests/collision/log_capture.h"
#include "tests/support/assertion_check.h"

#include <array>
#include <memory>
#include <numbers>

using namespace KVCOLL;
using namespace KVMISC;
using KVTEST::CLogCapture;

namespace
{

struct CTri
{
	int a, b, c, material;
};

class CollisionExport : public KVTEST::ExportTest
{
protected:
	/// Marks the node as a collision mesh of the group ("" for none).
	static INode *flag(INode *node, const char *group)
	{
		CSceneExporter::writeAppDataInt(node, AppDataCollision, 1);
		if (*group)
			CSceneExporter::writeAppDataString(node, AppDataInstanceGroupName, group);
		return node;
	}

	/// A mesh node of the given triangles, marked as a collision mesh of the group ("" for none).
	INode *addMesh(const char *name, const std::vector<CVector> &vertices, const std::vector<CTri> &faces,
	               const char *group = "hall")
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(int(vertices.size()));
		for (size_t i = 0; i < vertices.size(); ++i)
			mesh.setVert(int(i), vertices[i].x, vertices[i].y, vertices[i].z);
		mesh.setNumFaces(int(faces.size()));
		for (size_t f = 0; f < faces.size(); ++f)
		{
			mesh.faces[f].setVerts(DWORD(faces[f].a), DWORD(faces[f].b), DWORD(faces[f].c));
			mesh.faces[f].setMatID(MtlID(faces[f].material));
		}
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		return flag(node, group);
	}

	/// A unit square of two faces at (x, y), both of the material.
	INode *addSquare(const char *name, float x, float y, int material, const char *group = "hall")
	{
		return addMesh(name, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}},
		               {{0, 1, 2, material}, {0, 2, 3, material}}, group);
	}

	TCollisionMeshBuildList builds(const std::vector<INode *> &nodes, bool *failed = nullptr, bool expect = true)
	{
		TCollisionMeshBuildList list;
		EXPECT_EQ(exporter->makeCollisionMeshBuilds(nodes, 0, list, failed), expect);
		owned.insert(owned.end(), list.begin(), list.end());
		return list;
	}

	static std::string clipboard()
	{
		std::string text;
		if (!OpenClipboard(nullptr))
			return text;
		if (HANDLE data = GetClipboardData(CF_TEXT))
			text = static_cast<const char *>(GlobalLock(data)), GlobalUnlock(data);
		CloseClipboard();
		return text;
	}

	void TearDown() override
	{
		for (auto &[name, build] : owned)
			delete build;
		ExportTest::TearDown();
	}

	TCollisionMeshBuildList owned;
};

std::vector<sint32> surfaces(const CCollisionMeshData &build)
{
	std::vector<sint32> all;
	for (const auto &f : build.Faces)
		all.push_back(f.Surface);
	return all;
}

} // namespace

TEST_F(CollisionExport, GroupsByInstanceGroupAndNumbersSurfacesAfterTheNodesBefore)
{
	// Node A has materials 0 to 3, node B 0 and 1 and a face of no surface; C has no group; D is no collision mesh.
	INode *a = addMesh("A", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}},
	                   {{0, 1, 2, 0}, {0, 2, 3, 3}, {1, 4, 5, 1}, {1, 5, 2, 2}});
	INode *b = addMesh("B", {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}}, {{0, 1, 2, 1}, {0, 2, 3, 0}, {0, 3, 2, 665}});
	INode *c = addSquare("C", 10, 0, 0, "");
	INode *d = addBox("D");
	// In the yard, E has materials 2 and 0 and F 1 and 0, with a flagged dummy and light between them that give no
	// mesh: each still takes one surface number, so F starts at 3 + 1 + 1 = 5.
	INode *e = addMesh("E", {{20, 0, 0}, {21, 0, 0}, {21, 1, 0}, {20, 1, 0}}, {{0, 1, 2, 2}, {0, 2, 3, 0}}, "yard");
	INode *dummy = flag(ip->CreateObjectNode(new DummyObject), "yard");
	INode *light = flag(ip->CreateObjectNode(NewDefaultLight(OMNI_LIGHT)), "yard");
	INode *f = addMesh("F", {{30, 0, 0}, {31, 0, 0}, {31, 1, 0}, {30, 1, 0}}, {{0, 1, 2, 1}, {0, 2, 3, 0}}, "yard");
	const auto list = builds({c, a, e, dummy, light, d, b, f});
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0].first, "unknown_ig");
	EXPECT_EQ(list[1].first, "hall");
	EXPECT_EQ(list[2].first, "yard");
	EXPECT_EQ(surfaces(*list[2].second), (std::vector<sint32>{2, 0, 6, 5}));
	const CCollisionMeshData &hall = *list[1].second;
	EXPECT_EQ(surfaces(hall), (std::vector<sint32>{0, 3, 1, 2, 5, 4, -1}));
	EXPECT_EQ(hall.Faces[6].Material, 665);
	EXPECT_EQ(hall.Vertices.size(), 10u);
	// Linked: the faces of a surface among themselves, the face of no surface with nothing of theirs.
	EXPECT_EQ(hall.Faces[0].Neighbour[1], 1);
	EXPECT_EQ(hall.Faces[6].Neighbour[0], -1);

	// A node without an object stops the whole pass, even after a collision mesh that would build.
	INode *empty = ip->CreateObjectNode(nullptr);
	EXPECT_TRUE(builds({c, empty}, nullptr, false).empty());
}

TEST_F(CollisionExport, VerticesOfDifferentNodesWeldWithinHalfACentimetreButNotThoseOfOneNode)
{
	// A and B share their edge within 3 mm; A carries two coincident vertices of its own that stay apart.
	INode *a = addMesh("A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2, 0}});
	INode *b = addMesh("B", {{1.003f, 0, 0}, {1, 1, 0}, {0, 1.002f, 0}, {1.01f, 1, 0}}, {{0, 1, 2, 0}});
	CLogCapture log;
	const auto list = builds({a, b});
	ASSERT_EQ(list.size(), 1u);
	const CCollisionMeshData &build = *list[0].second;
	EXPECT_EQ(build.Vertices,
	          (std::vector<CVector>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1.01f, 1, 0}}));
	EXPECT_EQ(build.Faces[1].V[0], 1u);
	EXPECT_EQ(build.Faces[1].V[1], 4u);
	EXPECT_EQ(build.Faces[1].V[2], 2u);
	EXPECT_EQ(build.Faces[0].Neighbour[0], 1) << "the shared edge links";
}

TEST_F(CollisionExport, WeldingMeasuresInThreeDimensionsAndEdgeFlagsBecomeVisibilities)
{
	// Above A's corner by 4 mm welds, above the next by 7 mm does not: the grid looks in x and y only.
	INode *a = addMesh("A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
	INode *b = addMesh("B", {{0, 0, 0.004f}, {1, 0, 0.007f}, {0, -1, 0}}, {{0, 2, 1, 0}});
	// A's edges v0-v1 and v2-v0 are visible, v1-v2 is not: the visibility of the edge opposite each corner.
	Mesh &mesh = static_cast<TriObject *>(a->GetObjectRef())->GetMesh();
	mesh.faces[0].setEdgeVis(1, EDGE_INVIS);
	const auto list = builds({a, b});
	ASSERT_EQ(list.size(), 1u);
	const CCollisionMeshData &build = *list[0].second;
	EXPECT_EQ(build.Vertices, (std::vector<CVector>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0.007f}, {0, -1, 0}}));
	ASSERT_EQ(build.Faces.size(), 2u);
	EXPECT_EQ(build.Faces[1].V[0], 0u);
	EXPECT_EQ(build.Faces[1].V[1], 4u);
	EXPECT_EQ(build.Faces[1].V[2], 3u);
	EXPECT_FALSE(build.Faces[0].Visibility[0]);
	EXPECT_TRUE(build.Faces[0].Visibility[1]);
	EXPECT_TRUE(build.Faces[0].Visibility[2]);
	EXPECT_TRUE(build.Faces[1].Visibility[0] && build.Faces[1].Visibility[1] && build.Faces[1].Visibility[2]);
}

TEST_F(CollisionExport, FacesThatCollapseAreDroppedAndListedOnTheClipboard)
{
	// The second face of B uses two vertices that weld onto one vertex of A.
	INode *a = addMesh("A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
	INode *b = addMesh("B", {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1.001f, 0, 0}}, {{0, 1, 2, 0}, {0, 3, 1, 0}});
	const auto list = builds({a, b});
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].second->Faces.size(), 2u);
	EXPECT_EQ(clipboard(), "Warning(s) occured during collision export\n(defective links may result) error\n"
	                       "mesh:B face:1");
}

TEST_F(CollisionExport, EdgeIssuesDropTheirGroupAndTellTheCaller)
{
	// Two faces over one edge in the same direction.
	INode *bad = addMesh("Bad", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 0}, {0, 1, 3, 0}}, "cellar");
	INode *good = addSquare("Good", 5, 5, 0, "hall");
	CLogCapture log;
	bool failed = false;
	const auto list = builds({bad, good}, &failed);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].first, "hall");
	EXPECT_TRUE(failed);
	EXPECT_EQ(clipboard(), "Error(s) occured during collision export\n(edge issues)\n"
	                       "ERROR: Edge issue: (0.00,0.00,0.00)-(1.00,0.00,0.00)");
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "(This message was copied in the clipboard)"));

	failed = false;
	EXPECT_TRUE(builds({good}, &failed).size() == 1 && !failed);
	builds({bad}, &failed, false);
	EXPECT_TRUE(failed);
	// No collision mesh at all, or a node without an object, gives nothing.
	builds({addBox("Plain")}, nullptr, false);
}

TEST_F(CollisionExport, ASelectionWiderThan512MetresIsReportedAndStillBuilt)
{
	INode *a = addSquare("A", 0, 0, 0);
	INode *b = addSquare("B", 0, 599, 0);
	CLogCapture log;
	EXPECT_EQ(builds({a, b}).size(), 1u);
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "The bounding box of the selection exceeds 512 meters large!"));
}

TEST_F(CollisionExport, PrimitivesTakeTheirSizesParametersAndPlacement)
{
	INode *wall = ip->CreateObjectNode(KVTEST::makeHostObject<Object>("KivCollisionBox"));
	wall->SetName("Wall");
	INode *post = ip->CreateObjectNode(KVTEST::makeHostObject<Object>("KivCollisionCylinder"));
	post->SetName("Post");
	INode *turned = ip->CreateObjectNode(KVTEST::makeHostObject<Object>("KivCollisionBox"));
	turned->SetName("Turned");
	ASSERT_TRUE(
	    CSceneExporter::scriptEvaluate("$Wall.box.width = 2\n$Wall.box.length = 3\n$Wall.box.height = 4\n"
	                                   "$Wall.Reaction = 3\n$Wall.Obstacle = false\n$Wall.ExitTrigger = true\n"
	                                   "$Wall.OverlapTrigger = true\n$Wall.CollisionMask = 6\n"
	                                   "$Wall.OcclusionMask = 5\n$Wall.Absorbtion = 0.5\n$Wall.pos = [1, 2, 3]\n"
	                                   "$Post.cylinder.radius = 0.75\n$Post.cylinder.height = 1.5",
	                                   nullptr, scriptNoResult));
	turned->SetNodeTM(0, RotateZMatrix(std::numbers::pi_v<float> / 2));

	CPrimitiveBlock block;
	ASSERT_TRUE(exporter->makePrimitiveBlock(0, {wall, post, turned}, block));
	ASSERT_EQ(block.Primitives.size(), 3u);
	const CPrimitiveSpec &box = block.Primitives[0];
	EXPECT_EQ(box.Type, CPrimitiveSpec::Box);
	EXPECT_FLOAT_EQ(box.Length[0], 2.f);
	EXPECT_FLOAT_EQ(box.Length[1], 3.f);
	EXPECT_FLOAT_EQ(box.Height, 4.f);
	EXPECT_EQ(box.Reaction, 32u);
	EXPECT_EQ(box.Trigger, 512u + 1024u);
	EXPECT_FALSE(box.Obstacle);
	EXPECT_EQ(box.CollisionMask, 6u);
	EXPECT_EQ(box.OcclusionMask, 5u);
	EXPECT_FLOAT_EQ(box.Attenuation, 0.5f);
	EXPECT_EQ(box.Position, CVector(1, 2, 3));
	EXPECT_FLOAT_EQ(box.Orientation, 2 * std::numbers::pi_v<float>);
	const CPrimitiveSpec &cylinder = block.Primitives[1];
	EXPECT_EQ(cylinder.Type, CPrimitiveSpec::Cylinder);
	EXPECT_FLOAT_EQ(cylinder.Length[0], 0.75f);
	EXPECT_FLOAT_EQ(cylinder.Length[1], 0.f);
	EXPECT_FLOAT_EQ(cylinder.Height, 1.5f);
	EXPECT_FLOAT_EQ(cylinder.Orientation, 0.f);
	EXPECT_NEAR(block.Primitives[2].Orientation, std::numbers::pi_v<float> / 2, 1e-5);

	// One node that is no primitive spoils the block.
	CLogCapture log;
	EXPECT_FALSE(exporter->makePrimitiveBlock(0, {wall, addBox("Crate"), post}, block));
	EXPECT_TRUE(block.Primitives.empty());
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "\"Crate\" is not a collision primitive"));
	INode *empty = ip->CreateObjectNode(nullptr);
	empty->SetName("Empty");
	EXPECT_FALSE(exporter->makePrimitiveBlock(0, {empty, post}, block));
	EXPECT_TRUE(block.Primitives.empty());
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "Can't evaluate object \"Empty\""));
	EXPECT_TRUE(exporter->makePrimitiveBlock(0, {}, block));
	EXPECT_TRUE(block.Primitives.empty());

	// Without a host to select the node, "$" names nothing and the sizes cannot be read: the node fails, after the
	// three size reports.
	ip->ClearNodeSelection();
	CSceneExporter blind(false, false, false, nullptr, "Kiv Export", nullptr);
	EXPECT_FALSE(blind.makePrimitiveBlock(0, {wall}, block));
	EXPECT_TRUE(block.Primitives.empty());
	KVTEST::expectAssertions(3);
}

TEST_F(CollisionExport, ABoxOrientationIsTheTurnOfItsXAxisFrom0To2Pi)
{
	// Below the x axis the angle is 2 pi less the arc cosine, above it the arc cosine itself.
	constexpr float pi = std::numbers::pi_v<float>;
	const struct
	{
		float Turn;
		float Orientation;
	} cases[] = {{pi / 4, pi / 4}, {3 * pi / 4, 3 * pi / 4}, {-pi / 4, 7 * pi / 4}, {5 * pi / 4, 5 * pi / 4}};
	for (const auto &[turn, orientation] : cases)
	{
		INode *box = ip->CreateObjectNode(KVTEST::makeHostObject<Object>("KivCollisionBox"));
		box->SetName("Turned");
		box->SetNodeTM(0, RotateZMatrix(turn));
		CPrimitiveBlock block;
		ASSERT_TRUE(exporter->makePrimitiveBlock(0, {box}, block));
		ASSERT_EQ(block.Primitives.size(), 1u);
		EXPECT_NEAR(block.Primitives[0].Orientation, orientation, 1e-5f) << turn;
		ip->DeleteNode(box);
	}
}

TEST_F(CollisionExport, TheViewGetsOneInteriorAndOneInstancePerGroup)
{
	std::vector<CLocalRetriever> *bank = nullptr;
	CGlobalRetriever *world = nullptr;
	std::string group = "old";
	exporter->makeRetrieversForView(0, bank, world, "ig_", "_col", group);
	EXPECT_EQ(bank, nullptr);
	EXPECT_EQ(world, nullptr);
	EXPECT_EQ(group, "");

	for (int x = 0; x < 3; ++x)
		for (int y = 0; y < 2; ++y)
			addSquare(("Floor" + std::to_string(x) + std::to_string(y)).c_str(), float(x) + 10, float(y) + 20, 0,
			          "ig_kitchen_col");
	addSquare("Shed", -5, -5, 0, "shed");
	// A group whose only face collapses gives a build without faces, which makes no interior.
	addMesh("Speck", {{40, 40, 0}, {41, 40, 0}, {40, 41, 0}}, {{0, 0, 1, 0}}, "speck");
	CLogCapture log;
	exporter->makeRetrieversForView(0, bank, world, "ig_", "_col", group);
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "The collision mesh of \"speck\" gives no retriever"));
	ASSERT_NE(bank, nullptr);
	ASSERT_NE(world, nullptr);
	ASSERT_EQ(bank->size(), 2u);
	EXPECT_EQ((*bank)[0].getIdentifier(), "ig_kitchen_col");
	EXPECT_EQ(group, "kitchen");
	EXPECT_EQ(world->getInstances().size(), 2u);
	// Placed where the meshes lie.
	const CGlobalPosition p = world->locatePosition(CVector(11.5f, 20.5f, 0));
	EXPECT_EQ(p.InstanceIndex, 0);
	EXPECT_EQ(world->locatePosition(CVector(-4.5f, -4.5f, 0)).InstanceIndex, 1);
	delete world;
	delete bank;
}
