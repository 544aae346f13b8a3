/*
 * Imports model files into the global scene and checks what arrives there: names, meshes,
 * materials, skins, morph targets, lights, cameras and animation keys. Each test runs on a fixture
 * that resets the scene and provides a temporary folder for files the test writes itself; other
 * input comes from the installed Assimp models or the source tree's examples. Results are read by
 * evaluating nodes at chosen times, so modifiers and controllers take part. A recurring rule is
 * the turn from the files' Y-up space to the host's Z-up space, which takes (x, y, z) to (x, -z,
 * y).
 */
#include "platform/max/camera.h"
#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"
#include "platform/max/mesh.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"
#include "platform/max/mtl.h"
#include "platform/max/param_block.h"
#include "platform/max/scene_import.h"
#include "platform/max/skin.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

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

// The scene is one global object shared by all tests, so it is reset at both ends: a test neither
// inherits nodes nor leaves them behind.
class Import : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
		// A writable array and not a string literal pointer, because mkdtemp replaces the trailing
		// X characters in place.
		char name[] = "/tmp/kivimportXXXXXX";
		ASSERT_NE(mkdtemp(name), nullptr);
		folder = name;
	}
	void TearDown() override
	{
		ip->ResetScene();
		std::filesystem::remove_all(folder);
	}

	// The stream is a temporary, so it is flushed and closed at the end of the statement and the
	// file is complete before an import reads it.
	void write(const std::string &name, const std::string &text) { std::ofstream(folder + "/" + name) << text; }

	// Collects depth first, a parent before its children, and leaves out the scene's root, which
	// is no imported node.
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
		// Five significant digits let the text comparison ignore tiny rounding differences from
		// saving and loading.
		out.precision(5);
		for (INode *node : nodes())
		{
			out << node->GetName() << " < " << node->GetParentNode()->GetName();
			const Matrix3 tm = node->GetNodeTM(t);
			for (int r = 0; r < 4; ++r)
				out << " " << tm.GetRow(r).x << "," << tm.GetRow(r).y << "," << tm.GetRow(r).z;
			if (Mtl *mtl = node->GetMtl())
				out << " mtl " << mtl->GetName().data();
			// Evaluating covers the whole stack, so a skin or morpher lost on loading changes the
			// text. Only the first 40 points are written, which keeps large models short.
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

	// Null for a node without an object or with a result of another kind, such as a light, so
	// callers can use it as a test for meshes.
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
			// Names are compared in lower case, so "Arm" and "arm" count as duplicates. The
			// unsigned char parameter matters because tolower is undefined for negative values.
			std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
			EXPECT_TRUE(names.insert(name).second) << name;
			meshes = meshes || meshOf(node);
		}
		EXPECT_TRUE(meshes);

		// Taken before the scene is reset and used again after loading, so both snapshots are of
		// the same moment even if the loaded range differed.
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
	// Fills the scene first, so that a failed import which cleared or added nodes would show in
	// the count.
	importFile((Models + "Collada/duck.dae").c_str());
	const size_t count = nodes().size();
	for (const char *file : {"empty.3ds", "empty.ase", "empty.obj", "empty.x", "empty.ply", "empty.smd"})
	{
		SCOPED_TRACE(file);
		try
		{
			importFile((Models + "invalid/" + file).c_str());
			// Reached only when nothing was thrown. The failure is not fatal, so the remaining
			// files are still tried.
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
	// The bits of i are the coordinates: i = 2 gives corner (0, 1, 0). OBJ counts from 1, so the
	// faces call that corner 3.
	for (int i = 0; i < 8; ++i)
		text += "v " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + "\n";
	for (int i = 0; i < 8; ++i)
		text += "vn " + std::to_string((i & 1) * 2 - 1) + " " + std::to_string(((i >> 1) & 1) * 2 - 1) + " " +
		        std::to_string((i >> 2) * 2 - 1) + "\n";
	// Normals 9 to 14, one for each side in the order of the quads below: -X, +X, -Y, +Y, -Z, +Z.
	// The two lists must stay in step.
	text += "vn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\nvn 0 0 -1\nvn 0 0 1\nvt 0 0\n";
	// The corners run counter-clockwise seen from outside, so the winding agrees with the outward
	// normals.
	const int quads[6][4] = {{1, 5, 7, 3}, {2, 4, 8, 6}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 3, 4, 2}, {5, 6, 8, 7}};
	for (int side = 0; side < 6; ++side)
	{
		text += "f";
		// A corner is written as position/texture/normal. Corner 3 on side 3 becomes 3/1/3 when
		// smooth and 3/1/12 when flat, 12 being the +Y normal.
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
	// Flat, each of the 8 corners has a separate normal for each of its 3 sides, 24 in all;
	// smooth, the three sides share one, leaving 8.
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
		// A copy, so that building normals does not alter the mesh of the evaluated object.
		Mesh mesh = meshOf(node)->GetMesh();
		ASSERT_EQ(mesh.getNumVerts(), 8);
		ASSERT_EQ(mesh.getNumFaces(), 12);
		mesh.buildNormals();
		// A vertex reporting no normal count still adds one, so that a corner with a single normal
		// counts the same however the mesh stores it.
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
		// The material file names the map relative to itself, while the imported map must hold the
		// path inside the test's folder.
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
	// With the skin switched off, the same stack yields the unposed points. It must be enabled
	// again before the posed points are taken.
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
	// Counts the points displaced by more than 0.001. Requiring over half of them allows for parts
	// that happen to be near rest at this time.
	for (size_t i = 0; i < rest.size(); ++i)
		moved += (posed[i] - rest[i]).Length() > 1e-3f;
	EXPECT_GT(moved, int(rest.size()) / 2);
}

// A skin directly under the file's root is bound where it stands, turned Z up once: the jointed post of the
// examples, 4 units along the file's Y, is bound standing from 0 to 4 along the host's Z, and its lower joint
// halfway up.
TEST_F(Import, SkinsUnderTheRootAreBoundWhereTheyStand)
{
	// KIV_SOURCE_DIR must be set, since getenv returns null otherwise and a std::string cannot be
	// built from that.
	importFile((std::string(std::getenv("KIV_SOURCE_DIR")) + "/examples/figure.x").c_str());
	INode *post = ip->GetINodeByName("Post");
	INode *lower = ip->GetINodeByName("Lower");
	ASSERT_NE(post, nullptr);
	ASSERT_NE(lower, nullptr);
	auto *derived = static_cast<IDerivedObject *>(post->GetObjectRef());
	ASSERT_EQ(derived->ClassID(), derivObjClassID);
	auto *skin = static_cast<ISkin *>(derived->GetModifier(0)->GetInterface(I_SKIN));
	ASSERT_NE(skin, nullptr);
	Matrix3 bound, lowerBound;
	ASSERT_EQ(skin->GetSkinInitTM(post, bound, false), SKIN_OK);
	ASSERT_EQ(skin->GetBoneInitTM(lower, lowerBound, false), SKIN_OK);
	// One turn takes (0.5, 4, 0.5) to (0.5, -0.5, 4). Turning twice would give (0.5, -4, -0.5), so
	// a repeated turn fails here.
	const struct
	{
		Point3 file, host;
	} corners[] = {
	    {Point3(0.f, 0.f, 0.f), Point3(0.f, 0.f, 0.f)},
	    {Point3(0.5f, 4.f, 0.5f), Point3(0.5f, -0.5f, 4.f)},
	    {Point3(-0.5f, 2.f, 0.f), Point3(-0.5f, 0.f, 2.f)},
	};
	for (const auto &[file, host] : corners)
	{
		const Point3 p = bound.PointTransform(file);
		EXPECT_NEAR((p - host).Length(), 0.f, 1e-5f) << p.x << " " << p.y << " " << p.z;
	}
	EXPECT_NEAR((lowerBound.GetTrans() - Point3(0, 0, 2)).Length(), 0.f, 1e-5f);
	// The bone's bind position must also agree with where its node stands at time 0; otherwise the
	// skin would be displaced there.
	EXPECT_NEAR((lowerBound.GetTrans() - lower->GetNodeTM(0).GetTrans()).Length(), 0.f, 1e-5f);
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
		// A morph blends points by index, so target and cube need the same number of vertices.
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
	// Several times are sampled because the shape at a single one, the end for instance, may equal
	// the first. Multiplying before dividing loses less to integer division: for an end of 100,
	// step 3 gives 37 and not 36.
	for (int step = 1; step <= 8 && !changed; ++step)
	{
		const std::vector<Point3> now = points(end * step / 8);
		for (size_t i = 0; i < first.size(); ++i)
			changed = changed || (now[i] - first[i]).Length() > 1e-3f;
	}
	EXPECT_TRUE(changed);
}

TEST_F(Import, LightsAndCamerasKeepTheirKindPlaceAndAim)
{
	write("stage.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Y_UP</up_axis></asset>
  <library_lights>
    <light id="spot" name="spot"><technique_common><spot><color>2 1 0.5</color>
      <constant_attenuation>1</constant_attenuation><falloff_angle>40</falloff_angle>
      <falloff_exponent>0</falloff_exponent></spot></technique_common></light>
  </library_lights>
  <library_cameras>
    <camera id="cam" name="cam"><optics><technique_common><perspective><xfov>60</xfov>
      <aspect_ratio>1</aspect_ratio><znear>1</znear><zfar>500</zfar></perspective></technique_common></optics></camera>
  </library_cameras>
  <library_visual_scenes>
    <visual_scene id="Scene">
      <node id="Lamp" name="Lamp"><translate>0 10 0</translate><rotate>1 0 0 -90</rotate>
        <instance_light url="#spot"/></node>
      <node id="Eye" name="Eye"><translate>0 0 20</translate><instance_camera url="#cam"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>)");
	importFile((folder + "/stage.dae").c_str());
	// Lights and cameras look down their local -Z. Subtracting the translation from the
	// transformed point leaves the direction alone, and normalizing removes any scale.
	auto aim = [](INode *node)
	{
		const Matrix3 tm = node->GetObjectTM(0);
		return (Point3(0.0f, 0.0f, -1.0f) * tm - tm.GetTrans()).Normalize();
	};

	// Ten units up the file's Y, turned to shine down it: ten units up the host's Z, shining down.
	INode *lamp = ip->GetINodeByName("Lamp");
	ASSERT_NE(lamp, nullptr);
	Object *object = lamp->EvalWorldState(0).obj;
	ASSERT_EQ(object->SuperClassID(), LIGHT_CLASS_ID);
	auto *light = static_cast<GenLight *>(object);
	EXPECT_EQ(light->Type(), FSPOT_LIGHT);
	// The file's colour 2 1 0.5 exceeds 1, so it is split into an intensity of 2 and a colour of
	// (1, 0.5, 0.25).
	EXPECT_NEAR(light->GetIntensity(0), 2.0f, 1e-5f);
	const Point3 colour = light->GetRGBColor(0);
	EXPECT_NEAR(colour.y, 0.5f, 1e-5f);
	EXPECT_NEAR(colour.z, 0.25f, 1e-5f);
	EXPECT_NEAR(light->GetHotspot(0), 40.0f, 1e-3f);
	EXPECT_GE(light->GetFallsize(0), light->GetHotspot(0));
	EXPECT_LT((lamp->GetObjectTM(0).GetTrans() - Point3(0.0f, 0.0f, 10.0f)).Length(), 1e-4f);
	EXPECT_LT((aim(lamp) - Point3(0.0f, 0.0f, -1.0f)).Length(), 1e-4f);

	// Twenty units along the file's Z looking back at the origin: twenty units down the host's -Y, looking up +Y.
	INode *eye = ip->GetINodeByName("Eye");
	ASSERT_NE(eye, nullptr);
	object = eye->EvalWorldState(0).obj;
	ASSERT_EQ(object->SuperClassID(), CAMERA_CLASS_ID);
	// The file gives 60 degrees and the host holds radians: 60 / 57.29578 is about 1.0472.
	EXPECT_NEAR(static_cast<GenCamera *>(object)->GetFOV(0), 60.0f / 57.29578f, 1e-4f);
	EXPECT_LT((eye->GetObjectTM(0).GetTrans() - Point3(0.0f, -20.0f, 0.0f)).Length(), 1e-4f);
	EXPECT_LT((aim(eye) - Point3(0.0f, 1.0f, 0.0f)).Length(), 1e-4f);
}

TEST_F(Import, TheFirstAnimationPlaysAsTheFileKeysIt)
{
	// The file's own keys, read apart from the import, must come out of the host's controllers at their times.
	const std::string file = Models + "X/Testwuson.X";
	Assimp::Importer reader;
	// No post-processing flags, so the keys are as Assimp read them. The scene belongs to the
	// reader, which must outlive the references taken from it below.
	const aiScene *scene = reader.ReadFile(file, 0);
	ASSERT_TRUE(scene && scene->mNumAnimations > 0);
	const aiAnimation &animation = *scene->mAnimations[0];
	const double ticksPerSecond = animation.mTicksPerSecond > 0.0 ? animation.mTicksPerSecond : 25.0;
	importFile(file.c_str());

	int compared = 0;
	for (unsigned c = 0; c < animation.mNumChannels; ++c)
	{
		const aiNodeAnim &channel = *animation.mChannels[c];
		INode *node = ip->GetINodeByName(channel.mNodeName.C_Str());
		ASSERT_NE(node, nullptr) << channel.mNodeName.C_Str();
		// A node directly under the scene stands in the file's root (empty here) and the turn to Z up.
		const Matrix3 standUp(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, -1.0f, 0.0f), Point3());
		const aiMatrix4x4 &root = scene->mRootNode->mTransformation;
		// Only a node at the top carries the file root's transform and the turn; deeper nodes
		// inherit both through their parent, so for them this is the identity. The root's columns
		// become rows here.
		const Matrix3 above = node->GetParentNode()->IsRootNode()
		                          ? Matrix3(Point3(root.a1, root.b1, root.c1), Point3(root.a2, root.b2, root.c2),
		                                    Point3(root.a3, root.b3, root.c3), Point3(root.a4, root.b4, root.c4)) *
		                                standUp
		                          : Matrix3();
		ASSERT_EQ(scene->mRootNode->mNumMeshes, 0u);
		// At each rotation key's time, the position and scale keys of that time, or the only ones there are.
		for (unsigned k = 0; k < channel.mNumRotationKeys; ++k)
		{
			const double time = channel.mRotationKeys[k].mTime;
			// Exact comparison is enough, because a missing match only yields null and skips that
			// time. A single key holds for the whole animation, whatever its own time.
			auto at = [time](const aiVectorKey *keys, unsigned count) -> const aiVectorKey *
			{
				if (count == 1)
					return keys;
				for (unsigned i = 0; i < count; ++i)
					if (keys[i].mTime == time)
						return keys + i;
				return nullptr;
			};
			const aiVectorKey *position = at(channel.mPositionKeys, channel.mNumPositionKeys);
			const aiVectorKey *scaling = at(channel.mScalingKeys, channel.mNumScalingKeys);
			if (!position || !scaling)
				continue;
			// The host counts 4800 ticks per second: a key at 50 with 25 file ticks per second is
			// at 2 seconds, tick 9600. Rounding keeps a value just below a whole tick from falling
			// to the previous one.
			const TimeValue t = TimeValue(std::lround(time / ticksPerSecond * 4800.0));
			const aiMatrix3x3 r = channel.mRotationKeys[k].mValue.GetMatrix();
			const aiVector3D &p = position->mValue, &s = scaling->mValue;
			// Column vectors there, row vectors here: the host's row i is the file's column i.
			const Matrix3 expected(Point3(r.a1 * s.x, r.b1 * s.x, r.c1 * s.x),
			                       Point3(r.a2 * s.y, r.b2 * s.y, r.c2 * s.y),
			                       Point3(r.a3 * s.z, r.b3 * s.z, r.c3 * s.z), Point3(p.x, p.y, p.z));
			// With row vectors a node's world transform is local times parent, so multiplying by
			// the parent's inverse at the same time isolates the local part.
			const Matrix3 local = node->GetNodeTM(t) * Inverse(node->GetParentNode()->GetNodeTM(t));
			EXPECT_TRUE(local.Equals(expected * above, 1e-3f)) << channel.mNodeName.C_Str() << " at " << t;
			++compared;
		}
	}
	// Times without matching keys are skipped, so this keeps the test from passing with little or
	// nothing compared.
	EXPECT_GT(compared, 20);
}

} // namespace
