/*
 * Builds one scene through the host interface, saves it to a scratch file, empties the scene,
 * loads the file and compares what comes back. The scene holds a box with two modifiers and a
 * textured material, a spot light, a camera, a collision box and a spline. Node names link the two
 * halves of the test: pointers taken before the second reset must not be used after it, so the
 * later half looks everything up again.
 */
#include "platform/max/camera.h"
#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/primitives.h"
#include "platform/max/scripted_class.h"
#include "platform/max/shape.h"
#include "tests/misc/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

// Looks the class up in the directory by name and creates an instance. An unknown name records a
// test failure and gives null, since a fatal assertion cannot be used in a function that returns a
// value. The cast is unchecked, so T must suit the named class.
template <class T>
T *make(const char *className)
{
	ClassDesc *desc = ClassDirectory::instance().FindClassByName(className);
	EXPECT_NE(desc, nullptr) << className;
	return desc ? static_cast<T *>(desc->Create()) : nullptr;
}

IParamBlock2 *block(Animatable *a)
{
	return a->GetParamBlock(0);
}

// Resolves the parameter by name at run time, so the test does not depend on the numeric ids
// within the block.
ParamID id(Animatable *a, const char *name)
{
	return block(a)->GetParamIDByName(name);
}

} // namespace

// Every kind of object of this library in one scene, written to a scene file and read back.
TEST(SceneObjects, ASavedSceneLoadsBackTheSame)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();

	auto *box = new BoxObject;
	block(box)->SetValue(id(box, "height"), 0, 7.0f);
	INode *crate = ip->CreateObjectNode(box);
	crate->SetName("crate");
	auto *group = make<Modifier>("KivLight");
	block(group)->SetValue(id(group, "sGroup"), 0, "Street");
	block(group)->SetValue(id(group, "bDynamic"), 0, 1);
	auto *off = make<Modifier>("KivLight");
	AddModifierToNode(crate, group);
	// The modifier added last ends up at index 0 of the derived object, so this one is read back
	// at 0 and the group modifier at 1.
	AddModifierToNode(crate, off);
	off->DisableMod();
	StdMat2 *paint = NewDefaultStdMat();
	paint->SetName("paint");
	BitmapTex *wood = NewDefaultBitmapTex();
	wood->SetMapName("c:\\maps\\wood.tga");
	wood->GetUVGen()->SetUOffs(0.25f, 0);
	paint->SetSubTexmap(ID_DI, wood);
	crate->SetMtl(paint);

	GenLight *spot = NewDefaultLight(FSPOT_LIGHT);
	spot->SetHotspot(0, 20.0f);
	ip->CreateObjectNode(spot)->SetName("spot");
	auto *camera = new GenCamera(FREE_CAMERA);
	camera->SetFOV(0, 0.5f);
	ip->CreateObjectNode(camera)->SetName("camera");
	auto *collision = make<Object>("KivCollisionBox");
	block(collision)->SetValue(id(collision, "Reaction"), 0, 3);
	block(collision->SubAnim(1))->SetValue(id(collision->SubAnim(1), "height"), 0, 4.0f);
	ip->CreateObjectNode(collision)->SetName("wall");
	auto *line = new SplineShape;
	Spline3D *spline = line->NewSpline();
	spline->AddKnot(SplineKnot(KTYPE_CORNER, 0, Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, 0, 0)));
	spline->AddKnot(SplineKnot(KTYPE_CORNER, 0, Point3(3, 0, 0), Point3(3, 0, 0), Point3(3, 0, 0)));
	ip->CreateObjectNode(line)->SetName("trail");

	const std::string path = KVTEST::scratchDir() + "scene_objects.max";
	ASSERT_EQ(ip->SaveToFile(path.c_str()), 1) << ip->lastFileError();
	ip->ResetScene();
	ASSERT_EQ(ip->LoadFromFile(path.c_str()), 1) << ip->lastFileError();
	// Removed before the checks, so that a fatal assertion below cannot leave the file behind.
	std::filesystem::remove(path);

	INode *crateBack = ip->GetINodeByName("crate");
	ASSERT_NE(crateBack, nullptr);
	// Fatal, because the cast on the next line is unchecked and would be wrong for a bare object
	// without modifiers.
	ASSERT_EQ(crateBack->GetObjectRef()->SuperClassID(), GEN_DERIVOB_CLASS_ID);
	auto *derived = static_cast<IDerivedObject *>(crateBack->GetObjectRef());
	ASSERT_EQ(derived->NumModifiers(), 2);
	EXPECT_FALSE(derived->GetModifier(0)->IsEnabled());
	Modifier *groupBack = derived->GetModifier(1);
	EXPECT_TRUE(groupBack->IsEnabled());
	EXPECT_STREQ(block(groupBack)->GetStr(id(groupBack, "sGroup")), "Street");
	EXPECT_EQ(block(groupBack)->GetInt(id(groupBack, "bDynamic")), 1);
	Object *boxBack = derived->GetObjRef();
	ASSERT_EQ(boxBack->ClassID(), Class_ID(BOXOBJ_CLASS_ID, 0));
	EXPECT_FLOAT_EQ(block(boxBack)->GetFloat(id(boxBack, "height")), 7.0f);
	ObjectState os = crateBack->EvalWorldState(0);
	ASSERT_TRUE(os.obj->CanConvertToType(triObjectClassID));

	ASSERT_NE(crateBack->GetMtl(), nullptr);
	EXPECT_EQ(crateBack->GetMtl()->GetName(), "paint");
	auto *woodBack = static_cast<BitmapTex *>(crateBack->GetMtl()->GetSubTexmap(ID_DI));
	ASSERT_NE(woodBack, nullptr);
	EXPECT_STREQ(woodBack->GetMapName(), "c:\\maps\\wood.tga");
	EXPECT_FLOAT_EQ(woodBack->GetUVGen()->GetUOffs(0), 0.25f);

	auto *spotBack = static_cast<GenLight *>(ip->GetINodeByName("spot")->GetObjectRef());
	EXPECT_EQ(spotBack->Type(), FSPOT_LIGHT);
	EXPECT_FLOAT_EQ(spotBack->GetHotspot(0), 20.0f);
	auto *cameraBack = static_cast<GenCamera *>(ip->GetINodeByName("camera")->GetObjectRef());
	EXPECT_FLOAT_EQ(cameraBack->GetFOV(0), 0.5f);
	Object *wallBack = ip->GetINodeByName("wall")->GetObjectRef();
	EXPECT_EQ(wallBack->ClassID(), kivCollisionBoxClassID);
	EXPECT_EQ(block(wallBack)->GetInt(id(wallBack, "Reaction")), 3);
	EXPECT_FLOAT_EQ(block(wallBack->SubAnim(1))->GetFloat(id(wallBack->SubAnim(1), "height")), 4.0f);
	auto *trailBack = static_cast<SplineShape *>(ip->GetINodeByName("trail")->GetObjectRef());
	ASSERT_EQ(trailBack->NumberOfPieces(0, 0), 1);
	// Two knots of an open spline make one piece, and parameter 1.0 is its end, the second knot at
	// (3, 0, 0).
	EXPECT_EQ(trailBack->InterpPiece3D(0, 0, 0, 1.0f), Point3(3, 0, 0));
	ip->ResetScene();
}
