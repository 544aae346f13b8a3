/*
 * Drives the script host against a live scene and checks both sides: what scripts print, and what
 * the node, parameter block and app data calls return in C++. The fixture resets the scene and
 * redirects the thread's script output before a test, then restores the output and collects
 * garbage after it. Scripts run under the name scene.ms, which opens the expected error messages.
 * Variables they assign carry over to later scripts, so the order of the calls within a test
 * matters.
 */
#include "platform/max/animatable.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/param_block.h"
#include "platform/max/patch_object.h"
#include "platform/max/primitives.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_listener.h"
#include "platform/max/shape.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

class ScriptScene : public testing::Test
{
protected:
	void SetUp() override
	{
		// The scene is shared by the whole process. Tests that expect generated names such as
		// Box001 or exact node counts need it empty.
		GetCOREInterface()->ResetScene();
		thread_locals()->current_stdout = &_Output;
	}
	void TearDown() override
	{
		// _Output dies with the fixture, so the thread must stop pointing at it first.
		thread_locals()->current_stdout = the_listener->edit_stream;
		collect_garbage();
	}

	std::string run(const std::string &text) { return execute_script_text(text, "scene.ms")->printed(); }
	std::string errorOf(const std::string &text)
	{
		try
		{
			execute_script_text(text, "scene.ms");
		}
		catch (const MAXScriptException &e)
		{
			return e.full_message();
		}
		return "no error";
	}
	const std::string &output() const { return _Output.text(); }

	INode *node(const char *name) { return GetCOREInterface()->GetINodeByName(name); }

	// Reads the value at time 0 from the first parameter block. The object must have that block
	// and a parameter of that name, as neither is checked.
	static float param(Animatable *thing, const char *name)
	{
		IParamBlock2 *pb = thing->GetParamBlock(0);
		return pb->GetFloat(pb->GetParamIDByName(name), 0);
	}

private:
	StringStream _Output;
};

} // namespace

TEST_F(ScriptScene, MakesObjectsByClassNameWithTheirProperties)
{
	// One keyword list feeds two targets: name and pos go to the node, height to its object. Class
	// names ignore case, as "cylinder" shows.
	run("b = Box name:\"Crate\" height:40 pos:[1, 2, 3]\nBox()\nc = cylinder radius:2.5");
	INode *crate = node("Crate");
	ASSERT_NE(crate, nullptr);
	Object *object = crate->GetObjectRef();
	EXPECT_EQ(object->ClassID(), Class_ID(BOXOBJ_CLASS_ID, 0));
	EXPECT_FLOAT_EQ(param(object, "height"), 40.0f);
	EXPECT_EQ(crate->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));
	ASSERT_NE(node("Box001"), nullptr) << "a new node is named after its class";
	ASSERT_NE(node("Cylinder001"), nullptr);
	EXPECT_FLOAT_EQ(param(node("Cylinder001")->GetObjectRef(), "radius"), 2.5f);

	// The script writes and the next line reads through the object pointer taken earlier, so both
	// must reach the same parameter block.
	EXPECT_EQ(run("b.height = 12.5\nb.height"), "12.5");
	EXPECT_FLOAT_EQ(param(object, "height"), 12.5f);
	EXPECT_EQ(run("$Crate.name"), "\"Crate\"");
}

TEST_F(ScriptScene, MakesAPatchGridThatConvertsToAPatchObject)
{
	run("g = QuadPatch name:\"Ground\" length:20 width:30 lengthsegs:2 widthsegs:3");
	INode *ground = node("Ground");
	ASSERT_NE(ground, nullptr);
	Object *object = ground->EvalWorldState(0).obj;
	ASSERT_TRUE(object->CanConvertToType(Class_ID(PATCHOBJ_CLASS_ID, 0)));
	auto *patch = static_cast<PatchObject *>(object->ConvertToType(0, Class_ID(PATCHOBJ_CLASS_ID, 0)));
	ASSERT_NE(patch, nullptr);
	// With 2 by 3 segments there are 2 * 3 = 6 patches and 3 * 4 = 12 corners. The edges are 2 * 4
	// = 8 along the length and 3 * 3 = 9 along the width, 17 together.
	EXPECT_EQ(patch->patch.getNumPatches(), 6);
	EXPECT_EQ(patch->patch.getNumVerts(), 12);
	EXPECT_EQ(patch->patch.getNumEdges(), 17);
	// The grid is centred on the origin with its width along X: 30 gives -15 to 15, and the length
	// of 20 gives -10 to 10 on Y.
	const Box3 box = patch->patch.getBoundingBox();
	EXPECT_EQ(box.Min(), Point3(-15.0f, -10.0f, 0.0f));
	EXPECT_EQ(box.Max(), Point3(15.0f, 10.0f, 0.0f));
	// The conversion result is separate from the node's own object, so the test has to delete it.
	patch->DeleteThis();
}

TEST_F(ScriptScene, ConvertsEachParameterTypeBothWays)
{
	run("c = Freecamera name:\"Cam\" fov:60\nl = Omnilight name:\"Lamp\" castShadows:true color:[0.5, 0.25, 1]");
	// The material is put on the camera only so that the C++ side can reach it through the node.
	run("m = Standardmaterial opacity:50\nt = Bitmaptexture fileName:\"wood.tga\"\n$Cam.material = m");
	IParamBlock2 *cam = node("Cam")->GetObjectRef()->GetParamBlock(0);
	// 60 degrees * pi / 180 = 1.0471976.
	EXPECT_NEAR(cam->GetFloat(cam->GetParamIDByName("FOV"), 0), 1.0471976f, 1e-6f) << "held in radians";
	IParamBlock2 *lamp = node("Lamp")->GetObjectRef()->GetParamBlock(0);
	EXPECT_EQ(lamp->GetInt(lamp->GetParamIDByName("castShadows"), 0), 1);
	const Color colour = lamp->GetColor(lamp->GetParamIDByName("Color"), 0);
	EXPECT_EQ(Point3(colour.r, colour.g, colour.b), Point3(0.5f, 0.25f, 1.0f));
	IParamBlock2 *mtl = node("Cam")->GetMtl()->GetParamBlock(0);
	EXPECT_FLOAT_EQ(mtl->GetFloat(mtl->GetParamIDByName("opacity"), 0), 0.5f) << "held as a fraction";

	// The way back: stored radians, fractions and integers print again as degrees, percentages and
	// booleans, so 0.5 reads as 50.0.
	const struct
	{
		const char *text;
		const char *printed;
	} reads[] = {
	    {"c.fov", "60.0"},
	    {"l.castShadows", "true"},
	    {"l.useFarAtten", "false"},
	    {"l.color", "[0.5,0.25,1.0]"},
	    {"m.opacity", "50.0"},
	    {"t.filename", "\"wood.tga\""},
	    {"m.mapEnables.count > 1", "true"},
	};
	for (const auto &[text, printed] : reads)
		EXPECT_EQ(run(text), printed) << text;
	// A table parameter can be read and counted, but assigning an array to all of it is refused.
	EXPECT_EQ(errorOf("m.mapEnables = #(true)"), "scene.ms:1: cannot set a whole table parameter: mapEnables");
}

TEST_F(ScriptScene, UnknownPropertiesAndClassesAreErrors)
{
	run("b = Box name:\"Crate\"");
	// The property name is reported in lower case, while an undefined function keeps the case it
	// was written in.
	EXPECT_EQ(errorOf("b.noSuchThing"), "scene.ms:1: unknown property \"nosuchthing\" in $Box:Crate @ [0.0,0.0,0.0]");
	// The message already names Box001, so the node exists and has its name when the keyword is
	// refused.
	EXPECT_EQ(errorOf("Box colour:3"), "scene.ms:1: unknown property \"colour\" in $Box:Box001 @ [0.0,0.0,0.0]");
	EXPECT_EQ(errorOf("\nNoSuchClass()"), "scene.ms:2: call of an undefined function: NoSuchClass");
}

TEST_F(ScriptScene, ListsNodesThroughTheSceneSets)
{
	run("Box name:\"A\"\nOmnilight name:\"L\"\nBox name:\"B\"\nDummy name:\"D\"");
	// Reparenting moves B from third place to second, directly after A, which pushes L to third.
	run("$B.parent = $A");
	EXPECT_EQ(run("objects.count"), "4");
	EXPECT_EQ(run("n = #()\nfor o in objects do append n o.name\nn"), "#(\"A\", \"B\", \"L\", \"D\")")
	    << "scene order: depth first, children after their parent";
	EXPECT_EQ(run("n = #()\nfor o in geometry do append n o.name\nn"), "#(\"A\", \"B\")");
	EXPECT_EQ(run("n = #()\nfor o in lights do append n o.name\nn"), "#(\"L\")");
	// Script indices count from 1.
	EXPECT_EQ(run("objects[3].name"), "\"L\"");
	EXPECT_EQ(run("$A.children[1].name"), "\"B\"");
}

TEST_F(ScriptScene, SelectsAndNamesNodesByPath)
{
	run("Box name:\"First one\"\nBox name:\"Second\"");
	// What a bare $ means depends on the selection: undefined for none, the node itself for one,
	// and $selection for more.
	EXPECT_EQ(run("$"), "undefined") << "nothing is selected";
	// The quotes let a path hold a name with a space.
	run("select $'First one'");
	EXPECT_EQ(run("$.name"), "\"First one\"");
	EXPECT_EQ(run("selection.count"), "1");
	run("select objects");
	EXPECT_EQ(run("$"), "$selection");
	EXPECT_EQ(run("selection.count"), "2");
	EXPECT_EQ(run("$second.name"), "\"Second\"") << "names ignore case";
	EXPECT_EQ(run("$Third"), "undefined");
	EXPECT_EQ(execute_script_text("$Second", "scene.ms")->get_node(), node("Second"));
	// Asking undefined for its node gives a null pointer and does not throw.
	EXPECT_EQ(execute_script_text("$Third", "scene.ms")->get_node(), nullptr);
	EXPECT_EQ(GetCOREInterface()->GetSelNodeCount(), 2);
}

// Scripts name files after nodes: a name that is a path, holds what a file name cannot hold or is too long for one
// takes a safe form, a name shared with another node (without regard to case) is made unique as the importer does,
// and the others stay.
TEST_F(ScriptScene, GivesNodesNamesThatCanStandAsFileNames)
{
	// One character in two bytes of UTF-8, for the case whose cut at 240 bytes would fall inside
	// it.
	const std::string e = "\xC3\xA9";
	// Row order is scene order, and names are judged against the others as they stand at that
	// moment. Only leading dots are replaced: "../../a" becomes "___.._a" and "x.." stays. "c/d"
	// would become "c_d", which is taken, so it gets 01. "Twin" clashes with the later "twin" and
	// becomes "Twin01", after which "twin" is unique and stays.
	const struct
	{
		std::string name;
		std::string renamed;
	} cases[] = {
	    {"Crate", "Crate"},
	    {"../../a", "___.._a"},
	    {"/tmp/b", "_tmp_b"},
	    {"c_d", "c_d"},
	    {"c/d", "c_d01"},
	    {"e\\f", "e_f"},
	    {"..", "__"},
	    {".", "_"},
	    {"..x", "__x"},
	    {"x..", "x.."},
	    {"", "Node"},
	    {"tab\there\x1B\x7F", "tab_here__"},
	    {"C:<x>|\"y\"?*", "C__x___y___"},
	    {"caf\xC3\xA9", "caf\xC3\xA9"},
	    {"Twin", "Twin01"},
	    {"twin", "twin"},
	    // 240 bytes at most, cut before a whole character; the digits that make a name unique replace its end.
	    {std::string(240, 'k'), std::string(240, 'k')},
	    {std::string(300, 'L'), std::string(240, 'L')},
	    {std::string(250, 'L'), std::string(238, 'L') + "01"},
	    {std::string(239, 'x') + e + "yz", std::string(239, 'x')},
	};
	for (const auto &c : cases)
	{
		// The node is found by its temporary name and renamed at once, so the next pass finds only
		// its own. SetName takes the raw bytes, with no script escapes in between.
		run("Dummy name:\"pending\"");
		node("pending")->SetName(c.name.c_str());
	}
	// The nodes all hang directly from the root, so the script visits them in the same order as
	// the child indices used below.
	run("answers = #()\nfor o in objects do append answers (makeNameFileSafe o)");
	INode *root = GetCOREInterface()->GetRootNode();
	// A fatal check, because the loops below use one index for both the children and the cases.
	ASSERT_EQ(root->NumberOfChildren(), int(std::size(cases)));
	for (int i = 0; i < root->NumberOfChildren(); ++i)
	{
		EXPECT_EQ(root->GetChildNode(i)->GetName(), cases[i].renamed) << cases[i].name;
		const std::string index = std::to_string(i + 1);
		// Compared inside the script, so names with quotes or control characters need no escaping
		// here. It shows that the function returns the name it leaves on the node.
		EXPECT_EQ(run("answers[" + index + "] == objects[" + index + "].name"), "true") << cases[i].name;
	}
	// The names it gives are safe and unique already.
	run("for o in objects do makeNameFileSafe o");
	for (int i = 0; i < root->NumberOfChildren(); ++i)
		EXPECT_EQ(root->GetChildNode(i)->GetName(), cases[i].renamed);
	EXPECT_EQ(errorOf("makeNameFileSafe \"a/b\""),
	          "scene.ms:1: type error: makeNameFileSafe [node] needs node, got \"a/b\"");
}

TEST_F(ScriptScene, SetsAndGetsAppDataThatTheExporterReads)
{
	// Id 7 is set twice; the second value must replace the first.
	run("b = Box name:\"Crate\"\nsetAppData b 0x54D23625 \"1\"\nsetAppData b 7 \"first\"\nsetAppData b 7 \"second\"");
	// The class and superclass arguments must match those setAppData files its chunks under; the
	// last argument is the id given in the script.
	AppDataChunk *chunk = node("Crate")->GetAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), 0x1020, 0x54D23625);
	ASSERT_NE(chunk, nullptr);
	// The length counts the terminating zero: one character and the zero make 2.
	ASSERT_EQ(chunk->length, 2u);
	EXPECT_EQ(std::memcmp(chunk->data, "1", 2), 0);
	EXPECT_EQ(run("getAppData b 7"), "\"second\"");
	EXPECT_EQ(run("getAppData b 8"), "undefined");

	// A chunk written by a plug-in, without a terminating zero, reads up to its length.
	void *bytes = std::malloc(3);
	std::memcpy(bytes, "abc", 3);
	// The node takes over the malloc'd buffer, so the test must not free it.
	node("Crate")->AddAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), 0x1020, 9, 3, bytes);
	EXPECT_EQ(run("getAppData $Crate 9"), "\"abc\"");
	EXPECT_EQ(errorOf("getAppData 3 4"), "scene.ms:1: cannot convert 3 to node");

	// An object carries chunks of its own, apart from its node's.
	run("setAppData b.baseObject 7 \"object\"");
	AppDataChunk *own =
	    node("Crate")->GetObjectRef()->FindBaseObject()->GetAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), 0x1020, 7);
	ASSERT_NE(own, nullptr);
	// Six letters and the terminating zero.
	EXPECT_EQ(std::memcmp(own->data, "object", 7), 0);
	EXPECT_EQ(run("getAppData b.baseObject 7"), "\"object\"");
	// The same id on the node still holds its own value, so writing to the object left it alone.
	EXPECT_EQ(run("getAppData b 7"), "\"second\"");
}

TEST_F(ScriptScene, ReadsNestedParametersAsTheCollisionExportDoes)
{
	// "c.box" yields a nested object whose parameters can be set in place. Selecting c lets the
	// reads below go through $.
	run("c = KivCollisionBox name:\"Wall\" Reaction:3\nc.box.height = 7\nc.box.width = 2\nselect c");
	EXPECT_EQ(run("$.box.height"), "7.0");
	EXPECT_EQ(run("$.box.width"), "2.0");
	EXPECT_EQ(run("$.reaction"), "3");
	// Never set above, so this is the parameter's default.
	EXPECT_EQ(run("$.obstacle"), "true");
}

TEST_F(ScriptScene, AddsModifiersAndMaterials)
{
	run("b = Box name:\"Crate\"\nm = KivLight bDynamic:true sGroup:\"hall\"\naddModifier b m");
	run("b.material = Standardmaterial name:\"Wood\"");
	INode *crate = node("Crate");
	// Adding a modifier puts a derived object between the node and its box. The cast below relies
	// on this check.
	ASSERT_EQ(crate->GetObjectRef()->ClassID(), derivObjClassID);
	auto *derived = static_cast<IDerivedObject *>(crate->GetObjectRef());
	ASSERT_EQ(derived->NumModifiers(), 1);
	EXPECT_EQ(run("b.modifiers.count"), "1");
	EXPECT_EQ(run("b.modifiers[1].sGroup"), "\"hall\"");
	ASSERT_NE(crate->GetMtl(), nullptr);
	EXPECT_EQ(std::string(crate->GetMtl()->GetName().data()), "Wood");
	EXPECT_EQ(run("b.material.name"), "\"Wood\"");
	// The inner parentheses make the new box the second argument. It is a node, which does not
	// convert to a modifier.
	EXPECT_EQ(errorOf("addModifier b (Box())"), "scene.ms:1: cannot convert $Box:Box001 @ [0.0,0.0,0.0] to Modifier");
}

TEST_F(ScriptScene, SavesAndLoadsScenesWithTheirAppData)
{
	run("b = Box name:\"Crate\" height:3\nsetAppData b 5 \"kept\"\nsaveMaxFile \"roundtrip.max\"");
	GetCOREInterface()->ResetScene();
	EXPECT_EQ(run("objects.count"), "0");
	run("loadMaxFile \"roundtrip.max\"");
	EXPECT_EQ(run("getAppData $Crate 5"), "\"kept\"");
	EXPECT_EQ(run("$Crate.height"), "3.0");
	// The variable outlives the reset and still refers to the old node. The loaded node of the
	// same name does not take its place, and using the variable throws a script error.
	EXPECT_EQ(errorOf("b.name"), "scene.ms:1: the node was deleted") << "the old scene's node is gone";
	// The scene already holds a Crate, and the merge adds the file's one beside it, giving 2.
	run("mergeMAXFile \"roundtrip.max\" #noRedraw #mergeDups");
	EXPECT_EQ(run("objects.count"), "2");
	// Only the script position is pinned; the wording that follows is left open.
	EXPECT_NE(errorOf("mergeMAXFile \"missing.max\" #noRedraw").find("scene.ms:1: "), std::string::npos);
	EXPECT_NE(errorOf("importFile \"model.fbx\"").find("scene.ms:1: the file cannot be imported"), std::string::npos);
}

TEST_F(ScriptScene, BuildsSplinesKnotByKnot)
{
	// addNewSpline returns the index that addKnot takes. updateShape comes last, once all the
	// knots are in.
	run("s = SplineShape name:\"Path\"\ni = addNewSpline s\naddKnot s i #corner #line [0, 0, 0]\n"
	    "addKnot s i #corner #line [0, 0, 2]\naddKnot s i #corner #line [4, 0, 2]\nupdateShape s");
	auto *shape = static_cast<SplineShape *>(node("Path")->GetObjectRef());
	ASSERT_EQ(shape->NumberOfCurves(), 1);
	// Three knots on an open curve make two pieces. C++ counts curves from 0, so script curve 1 is
	// curve 0 here.
	EXPECT_EQ(shape->NumberOfPieces(0, 0), 2);
	// Halfway along the second piece, from (0, 0, 2) to (4, 0, 2), lies (2, 0, 2).
	const Point3 middle = shape->InterpPiece3D(0, 0, 1, 0.5f);
	EXPECT_FLOAT_EQ(middle.x, 2.f);
	EXPECT_FLOAT_EQ(middle.z, 2.f);
	// The shape has a single curve, so index 2 is just past the end.
	EXPECT_EQ(errorOf("addKnot s 2 #corner #line [0, 0, 0]"), "scene.ms:1: no curve of that index: 2");
	// A find result of 0 means that the message starts with this text; what follows is not
	// compared.
	EXPECT_EQ(errorOf("addNewSpline (Box name:\"B\")").find("scene.ms:1: the node is not an editable spline"), 0u);
}
