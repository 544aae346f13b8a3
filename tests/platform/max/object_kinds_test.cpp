/*
 * Makes scene objects of several kinds, by class name, by class id or directly, and checks what
 * they report as their class and what they evaluate to. Lights and cameras copy their settings
 * into a state structure, shapes are sampled piece by piece, and collision primitives expose the
 * object they extend as a sub-anim. Values are often set through one interface and read through
 * another, which shows that both reach the same storage. Objects from Create or NewDefaultLight
 * are released with DeleteThis, while those on the stack are not.
 */
#include "platform/max/camera.h"
#include "platform/max/class_desc.h"
#include "platform/max/helper.h"
#include "platform/max/light.h"
#include "platform/max/mesh.h"
#include "platform/max/mtl.h"
#include "platform/max/scripted_class.h"
#include "platform/max/shape.h"

#include <gtest/gtest.h>

TEST(Lights, EachTypeIsItsOwnClassAndEvaluatesItsState)
{
	// Five light types evaluate to three states: the target and free spots both give SPOT_LGT, and
	// both directional lights give DIRECT_LGT. Whether a light has a target shows in Type() and
	// not in the state.
	const struct
	{
		const char *name;
		int type;
		LightType state;
	} cases[] = {
	    {"Omnilight", OMNI_LIGHT, OMNI_LGT},
	    {"targetSpot", TSPOT_LIGHT, SPOT_LGT},
	    {"Directionallight", DIR_LIGHT, DIRECT_LGT},
	    {"freeSpot", FSPOT_LIGHT, SPOT_LGT},
	    {"TargetDirectionallight", TDIR_LIGHT, DIRECT_LGT},
	};
	for (const auto &[name, type, state] : cases)
	{
		ClassDesc *desc = ClassDirectory::instance().FindClassByName(name);
		ASSERT_NE(desc, nullptr) << name;
		// Create returns an untyped pointer. It goes back through Object first, because a cast
		// from void straight to a derived class makes no address adjustment.
		auto *light = static_cast<GenLight *>(static_cast<Object *>(desc->Create()));
		EXPECT_EQ(light->SuperClassID(), LIGHT_CLASS_ID) << name;
		EXPECT_EQ(light->Type(), type) << name;
		Point3 rgb(1.0f, 0.5f, 0.25f);
		light->SetRGBColor(0, rgb);
		light->SetIntensity(0, 2.0f);
		light->SetAtten(0, ATTEN_END, 300.0f);
		light->SetUseAtten(TRUE);
		LightState ls;
		// The interval goes in as FOREVER for the evaluation to narrow; starting from a shorter
		// one would limit the result.
		Interval valid = FOREVER;
		ASSERT_EQ(light->EvalLightState(0, valid, &ls), REF_SUCCEED) << name;
		EXPECT_EQ(ls.type, state) << name;
		EXPECT_EQ(ls.color, Color(1.0f, 0.5f, 0.25f));
		EXPECT_FLOAT_EQ(ls.intens, 2.0f);
		EXPECT_FLOAT_EQ(ls.attenEnd, 300.0f);
		EXPECT_TRUE(ls.useAtten);
		// The ambient flag overrides the light's own type in the state, for all five types, while
		// the light keeps its class.
		light->SetAmbientOnly(TRUE);
		light->EvalLightState(0, valid, &ls);
		EXPECT_EQ(ls.type, AMBIENT_LGT);
		light->DeleteThis();
	}
}

TEST(Lights, AttenuationDistancesAreFourSeparateValues)
{
	GenLight *light = NewDefaultLight(OMNI_LIGHT);
	// All distances are written before the first is read back, so two that shared storage would
	// show the later value. Each is ten more than the one before.
	for (int which = ATTEN1_START; which <= ATTEN_END; ++which)
		light->SetAtten(0, which, float(10 * (which + 1)));
	for (int which = ATTEN1_START; which <= ATTEN_END; ++which)
		EXPECT_FLOAT_EQ(light->GetAtten(0, which), float(10 * (which + 1)));
	light->SetHotspot(0, 30.0f);
	light->SetFallsize(0, 50.0f);
	EXPECT_FLOAT_EQ(light->GetHotspot(0), 30.0f);
	EXPECT_FLOAT_EQ(light->GetFallsize(0), 50.0f);
	light->DeleteThis();
}

TEST(Cameras, FieldOfViewIsAParameterNamedFOV)
{
	GenCamera camera(TARGETED_CAMERA);
	EXPECT_EQ(camera.ClassID(), Class_ID(LOOKAT_CAM_CLASS_ID, 0));
	camera.SetFOV(0, 1.0f);
	IParamBlock2 *pb = camera.GetParamBlock(0);
	// A missing name gives -1, which is no usable id, so the test stops here before reading by it.
	ASSERT_GE(pb->GetParamIDByName("FOV"), 0);
	EXPECT_FLOAT_EQ(pb->GetFloat(pb->GetParamIDByName("FOV")), 1.0f);
	CameraState cs;
	Interval valid = FOREVER;
	ASSERT_EQ(camera.EvalCameraState(0, valid, &cs), REF_SUCCEED);
	EXPECT_FLOAT_EQ(cs.fov, 1.0f);
}

TEST(Shapes, PiecesRunFromKnotToKnotOnTheirBezierCurves)
{
	SplineShape shape;
	Spline3D *spline = shape.NewSpline();
	for (int k = 0; k < 4; ++k)
	{
		// The knots sit at x = 0, 10, 20 and 30, with their in and out points 3 below and 3 above.
		// Four knots make three pieces while the spline is open.
		const Point3 p(float(k) * 10.0f, 0.0f, 0.0f);
		spline->AddKnot(SplineKnot(KTYPE_BEZIER, 0, p, p - Point3(0.0f, 3.0f, 0.0f), p + Point3(0.0f, 3.0f, 0.0f)));
	}
	ASSERT_EQ(shape.NumberOfCurves(), 1);
	ASSERT_EQ(shape.NumberOfPieces(0, 0), 3);
	EXPECT_EQ(shape.InterpPiece3D(0, 0, 0, 0.0f), Point3(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(shape.InterpPiece3D(0, 0, 2, 1.0f), Point3(30.0f, 0.0f, 0.0f));
	// Half way along piece 1: (p1 + 3 out1 + 3 in2 + p2) / 8 = (10 + 30 + 60 + 20, 0 + 9 - 9 + 0) / 8.
	const Point3 mid = shape.InterpPiece3D(0, 0, 1, 0.5f);
	EXPECT_FLOAT_EQ(mid.x, 15.0f);
	EXPECT_FLOAT_EQ(mid.y, 0.0f);
	spline->SetClosed();
	// Closing adds the piece from knot 3 back to knot 0, so its end at parameter 1 is the first
	// knot, (0, 0, 0).
	EXPECT_EQ(shape.NumberOfPieces(0, 0), 4);
	EXPECT_EQ(shape.InterpPiece3D(0, 0, 3, 1.0f), Point3(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(shape.SuperClassID(), SHAPE_CLASS_ID);
	EXPECT_FALSE(shape.CanConvertToType(triObjectClassID));
}

TEST(Helpers, DummyIsAHelperOfTheDummyClass)
{
	DummyObject dummy;
	EXPECT_EQ(dummy.SuperClassID(), HELPER_CLASS_ID);
	EXPECT_EQ(dummy.ClassID().PartA(), 0x876234u);
	EXPECT_FALSE(dummy.CanConvertToType(triObjectClassID));
}

TEST(CollisionPrimitives, ExtendTheirBoxOrCylinderAndConvertThroughIt)
{
	auto *box = static_cast<Object *>(GetScriptedClassDesc(kivCollisionBoxClassID)->Create());
	// The primitive's own parameters and those of the box it extends live in separate blocks; the
	// box is sub-anim 1, so its height is looked up there.
	ASSERT_EQ(box->NumSubs(), 2);
	EXPECT_EQ(box->SubAnimName(1), "box");
	// The box's own sizes, under the "box" sub-anim.
	IParamBlock2 *sizes = box->SubAnim(1)->GetParamBlock(0);
	const ParamID height = sizes->GetParamIDByName("height");
	ASSERT_GE(height, 0);
	sizes->SetValue(height, 0, 4.0f);
	ASSERT_TRUE(box->CanConvertToType(triObjectClassID));
	Object *converted = box->ConvertToType(0, triObjectClassID);
	ASSERT_NE(converted, nullptr);
	Mesh &mesh = static_cast<TriObject *>(converted)->GetMesh();
	// Six sides of two triangles each.
	EXPECT_EQ(mesh.getNumFaces(), 12);
	// The top lies at the full height of 4, so the box stands on z = 0; one centred on its origin
	// would reach 2.
	EXPECT_FLOAT_EQ(mesh.getBoundingBox().pmax.z, 4.0f);
	// The converted mesh object is separate from the primitive, so both are released.
	converted->DeleteThis();
	box->DeleteThis();

	auto *cylinder = static_cast<Object *>(GetScriptedClassDesc(kivCollisionCylinderClassID)->Create());
	EXPECT_EQ(cylinder->SubAnimName(1), "cylinder");
	EXPECT_GE(cylinder->SubAnim(1)->GetParamBlock(0)->GetParamIDByName("radius"), 0);
	cylinder->DeleteThis();
}

TEST(ScriptedMaps, MultiBitmapTakesItsCoordinatesFromItsUVGen)
{
	auto *map = static_cast<Texmap *>(GetScriptedClassDesc(kivMultiBitmapClassID)->Create());
	ASSERT_NE(map->GetTheUVGen(), nullptr);
	auto *uv = static_cast<StdUVGen *>(map->GetTheUVGen());
	// The generator is changed directly and the map is asked afterwards: the map has to read the
	// generator at each call and not a copy of its settings.
	uv->SetMapChannel(2);
	uv->SetUOffs(0.5f, 0);
	EXPECT_EQ(map->GetMapChannel(), 2);
	Matrix3 m;
	map->GetUVTransform(m);
	// (0 - 0.5) * 1 + 0.5 - 0.5 = -0.5: the offset is subtracted, as in the plain bitmap map.
	EXPECT_FLOAT_EQ((Point3(0.0f, 0.0f, 0.0f) * m).x, -0.5f);
	map->DeleteThis();
}
