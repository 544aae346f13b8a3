#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mesh.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"
#include "platform/max/mtl.h"
#include "platform/max/param_block.h"
#include "platform/max/scene_import.h"
#include "platform/max/skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{

const std::string Models = "/usr/share/assimp/models/";

class Import : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
		char name[] = "/tmp/kivimportXXXXXX";
		ASSERT_NE(mkdtemp(name), nullptr);
		folder = name;
	}
	void TearDown() override
	{
		ip->ResetScene();
		std::filesystem::remove_all(folder);
	}

	void write(const std::string &name, const std::string &text) { std::ofstream(folder + "/" + name) << text; }

	static void nodes(INode *node, std::vector<INode *> &out)
	{
		if (!node->IsRootNode())
			out.push_back(node);
		for (int i = 0; i < node->NumberOfChildren(); ++i)
			nodes(node->GetChildNode(i), out);
	}
	std::vector<INode *> nodes()
	{
		std::vector<INode *> out;
		nodes(ip->GetRootNode(), out);
		return out;
	}

	/// What the scene shows at t: each node's name, parent, world transform, material and evaluated points.
	std::string snapshot(TimeValue t)
	{
		std::ostringstream out;
		out.precision(5);
		for (INode *node : nodes())
		{
			out << node->GetName() << " < " << node->GetParentNode()->GetName();
			const Matrix3 tm = node->GetNodeTM(t);
			for (int r = 0; r < 4; ++r)
				out << " " << tm.GetRow(r).x << "," << tm.GetRow(r).y << "," << tm.GetRow(r).z;
			if (Mtl *mtl = node->GetMtl())
				out << " mtl " << mtl->GetName().data();
			const ObjectState os = node->EvalWorldState(t);
			if (os.obj)
				for (int i = 0; i < std::min(os.obj->NumPoints(), 40); ++i)
				{
					const Point3 p = os.obj->GetPoint(i);
					out << " " << p.x << "," << p.y << "," << p.z;
				}
			out << "\n";
		}
		return out.str();
	}

	static TriObject *meshOf(INode *node)
	{
		Object *object = node->EvalWorldState(0).obj;
		return object && object->ClassID() == triObjectClassID ? static_cast<TriObject *>(object) : nullptr;
	}

	Interface *ip = nullptr;
	std::string folder;
};

TEST_F(Import, TheTestModelsImportWithUniqueNamesAndSurviveSavingAndLoading)
{
	const char *const files[] = {
	    "Collada/duck.dae",         "X/Testwuson.X",     "FBX/huesitos.fbx",
	    "ASE/MotionCaptureROM.ase", "X/BCN_Epileptic.X", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
	};
	for (const char *file : files)
	{
		SCOPED_TRACE(file);
		ip->ResetScene();
		ASSERT_NO_THROW(importFile((Models + file).c_str()));
		const std::vector<INode *> all = nodes();
		ASSERT_FALSE(all.empty());
		std::set<std::string> names;
		bool meshes = false;
		for (INode *node : all)
		{
			std::string name = node->GetName();
			EXPECT_FALSE(name.empty());
			std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
			EXPECT_TRUE(names.insert(name).second) << name;
			meshes = meshes || meshOf(node);
		}
		EXPECT_TRUE(meshes);

		const TimeValue later = ip->GetAnimRange().End() / 2;
		const std::string before = snapshot(0) + snapshot(later);
		const std::string saved = folder + "/scene.max";
		ASSERT_TRUE(saveMaxFile(saved.c_str()));
		ip->ResetScene();
		loadMaxFile(saved.c_str());
		EXPECT_EQ(snapshot(0) + snapshot(later), before);
	}
}

TEST_F(Import, EmptyFilesFailWithTheirReasonAndLeaveTheSceneAlone)
{
	importFile((Models + "Collada/duck.dae").c_str());
	const size_t count = nodes().size();
	for (const char *file : {"empty.3ds", "empty.ase", "empty.obj", "empty.x", "empty.ply", "empty.smd"})
	{
		SCOPED_TRACE(file);
		try
		{
			importFile((Models + "invalid/" + file).c_str());
			ADD_FAILURE() << "imported";
		}
		catch (const MaxFileError &error)
		{
			EXPECT_NE(std::string(error.what()).find("cannot be imported: "), std::string::npos) << error.what();
		}
		EXPECT_EQ(nodes().size(), count);
	}
}

// A unit cube of the file's Y-up space, six quads; each side either has its own normal or every corner the
// normal pointing out of the cube's centre.
std::string cube(bool smooth)
{
	std::string text = "mtllib cube.mtl\nusemtl Painted\n";
	for (int i = 0; i < 8; ++i)
		text += "v " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + "\n";
	for (int i = 0; i < 8; ++i)
		text += "vn " + std::to_string((i & 1) * 2 - 1) + " " + std::to_string(((i >> 1) & 1) * 2 - 1) + " " +
		        std::to_string((i >> 2) * 2 - 1) + "\n";
	text += "vn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\nvn 0 0 -1\nvn 0 0 1\nvt 0 0\n";
	const int quads[6][4] = {{1, 5, 7, 3}, {2, 4, 8, 6}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 3, 4, 2}, {5, 6, 8, 7}};
	for (int side = 0; side < 6; ++side)
	{
		text += "f";
		for (int v : quads[side])
			text += " " + std::to_string(v) + "/1/" + std::to_string(smooth ? v : 9 + side);
		text += "\n";
	}
	return text;
}

TEST_F(Import, ACubeIsWeldedStoodUpAndSmoothedAsItsNormalsSay)
{
	write("cube.mtl", "newmtl Painted\nKd 1 0 0\nmap_Kd Paint.tga\n");
	write("Paint.tga", "not read here");
	const struct
	{
		bool smooth;
		int renderNormals;
	} cases[] = {{false, 24}, {true, 8}};
	for (const auto &[smooth, renderNormals] : cases)
	{
		SCOPED_TRACE(smooth);
		ip->ResetScene();
		write("cube.obj", cube(smooth));
		importFile((folder + "/cube.obj").c_str());
		INode *node = nullptr;
		for (INode *n : nodes())
			if (meshOf(n))
				node = n;
		ASSERT_NE(node, nullptr);
		Mesh mesh = meshOf(node)->GetMesh();
		ASSERT_EQ(mesh.getNumVerts(), 8);
		ASSERT_EQ(mesh.getNumFaces(), 12);
		mesh.buildNormals();
		int normals = 0;
		for (int v = 0; v < 8; ++v)
			normals += std::max(mesh.getRVert(v).normalCount(), 1);
		EXPECT_EQ(normals, renderNormals);

		// The file's corner (0, 1, 0) stands at (0, 0, 1).
		const Matrix3 tm = node->GetObjectTM(0);
		bool found = false;
		for (int v = 0; v < 8; ++v)
			found = found || (mesh.getVert(v) * tm - Point3(0.0f, 0.0f, 1.0f)).Length() < 1e-5f;
		EXPECT_TRUE(found);

		auto *mtl = static_cast<StdMat *>(node->GetMtl());
		ASSERT_NE(mtl, nullptr);
		EXPECT_STREQ(mtl->GetName().data(), "Painted");
		EXPECT_FLOAT_EQ(mtl->GetDiffuse(0).r, 1.0f);
		auto *map = static_cast<BitmapTex *>(mtl->GetSubTexmap(ID_DI));
		ASSERT_NE(map, nullptr);
		EXPECT_EQ(std::filesystem::path(map->GetMapName()), std::filesystem::path(folder) / "Paint.tga");
	}
}

TEST_F(Import, AnimatedSkinsFollowTheirBones)
{
	importFile((Models + "X/Testwuson.X").c_str());
	INode *wuson = ip->GetINodeByName("Wuson");
	ASSERT_NE(wuson, nullptr);
	auto *derived = static_cast<IDerivedObject *>(wuson->GetObjectRef());
	ASSERT_EQ(derived->ClassID(), derivObjClassID);
	Modifier *skin = derived->GetModifier(0);
	ASSERT_EQ(skin->ClassID(), SKIN_CLASSID);
	ASSERT_GT(ip->GetAnimRange().End(), 0);

	auto points = [&](TimeValue t)
	{
		std::vector<Point3> out;
		const ObjectState os = wuson->EvalWorldState(t);
		for (int i = 0; i < os.obj->NumPoints(); ++i)
			out.push_back(os.obj->GetPoint(i));
		return out;
	};
	skin->DisableMod();
	const std::vector<Point3> rest = points(0);
	skin->EnableMod();
	// Every vertex is bound; as the animation runs, they move.
	auto *data = static_cast<ISkin *>(skin->GetInterface(I_SKIN))->GetContextInterface(wuson);
	ASSERT_EQ(data->GetNumPoints(), int(rest.size()));
	for (int v = 0; v < data->GetNumPoints(); ++v)
		ASSERT_GT(data->GetNumAssignedBones(v), 0) << v;
	int moved = 0;
	const std::vector<Point3> posed = points(ip->GetAnimRange().End() / 3);
	for (size_t i = 0; i < rest.size(); ++i)
		moved += (posed[i] - rest[i]).Length() > 1e-3f;
	EXPECT_GT(moved, int(rest.size()) / 2);
}

TEST_F(Import, MorphTargetsBecomeHiddenNodesOfAMorpherWhoseWeightsAnimate)
{
	importFile((Models + "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf").c_str());
	INode *cube = ip->GetINodeByName("AnimatedMorphCube");
	ASSERT_NE(cube, nullptr);
	auto *derived = static_cast<IDerivedObject *>(cube->GetObjectRef());
	ASSERT_EQ(derived->ClassID(), derivObjClassID);
	ASSERT_EQ(derived->GetModifier(0)->ClassID(), MORPHER_CLASS_ID);
	auto *morpher = static_cast<MorpherMod *>(derived->GetModifier(0));
	for (int channel = 0; channel < 2; ++channel)
	{
		INode *target = morpher->GetTarget(channel);
		ASSERT_NE(target, nullptr);
		EXPECT_TRUE(target->IsHidden());
		EXPECT_EQ(meshOf(target)->GetMesh().getNumVerts(), meshOf(cube)->GetMesh().getNumVerts());
		Control *weight = morpher->GetChannelBlock(channel)->GetController(0);
		ASSERT_NE(weight, nullptr);
		EXPECT_GT(weight->NumKeys(), 1);
	}
	// Where the weights change, the cube changes with them.
	auto points = [&](TimeValue t)
	{
		std::vector<Point3> out;
		const ObjectState os = cube->EvalWorldState(t);
		for (int i = 0; i < os.obj->NumPoints(); ++i)
			out.push_back(os.obj->GetPoint(i));
		return out;
	};
	const TimeValue end = ip->GetAnimRange().End();
	ASSERT_GT(end, 0);
	bool changed = false;
	const std::vector<Point3> first = points(0);
	for (int step = 1; step <= 8 && !changed; ++step)
	{
		const std::vector<Point3> now = points(end * step / 8);
		for (size_t i = 0; i < first.size(); ++i)
			changed = changed || (now[i] - first[i]).Length() > 1e-3f;
	}
	EXPECT_TRUE(changed);
}

} // namespace
