/*
 * Runs the exporter's script functions as script text and checks their printed answers, their
 * error messages and the files they write. The fixture supplies two boxes, Crate and Lid; value
 * evaluates a call and prints its result, while scriptError returns the message of a call that
 * fails. Shapes go into the test folder and are read back with the engine's own classes, so a file
 * counts as good only if the engine can load it. Other tests set up host state first, such as a
 * skin, the listener's stream or a notification.
 */
#include "exporter_fixture.h"

#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/aabbox.h"
#include "platform/max/inode.h"
#include "platform/max/modifier.h"
#include "platform/max/notify.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_stream.h"
#include "platform/max/skin.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;

class ScriptFunctions : public ExporterTest
{
protected:
	void SetUp() override
	{
		ExporterTest::SetUp();
		// Width runs along x, length along y and height along z, so Crate measures 10 by 20 by 5
		// and its half sizes are 5, 10 and 2.5.
		run("Box name:\"Crate\" length:20 width:10 height:5\nBox name:\"Lid\" length:4 width:4 height:1");
	}
	/// The script's value, printed.
	std::string value(const std::string &text)
	{
		// A script that fails gives null. The placeholder turns that into a readable mismatch in
		// the caller's comparison instead of a crash.
		Value *result = run(text);
		return result ? result->printed() : "<error>";
	}
	std::string quoted(const std::string &name) const { return "\"" + at(name) + "\""; }
};

TEST_F(ScriptFunctions, WrongArgumentsGiveTheCountOrTypeError)
{
	// The wrong argument is not always the first. In the KivExportShapeEx case 0 is accepted as
	// the lighting limit, but the integer 1 after it stands where a Float is needed. In the first
	// KivExportAnimation case the node in the array passes and the material after it is refused,
	// so the elements are checked beyond the first.
	const struct
	{
		const char *call;
		const char *error;
	} cases[] = {
	    {"KivExportShape $Crate \"a.shape\" 3", "wrong number of arguments in call to export_shape: wanted 2, got 3"},
	    {"KivExportShape \"Crate\" \"a.shape\"",
	     "type error: KivExportShape [Object] [Filename.shape] needs node, got \"Crate\""},
	    {"KivExportShapeEx $Crate \"a.shape\" true true \"d\" 0 1 1 false false",
	     "type error: KivExportShapeEx [Object] [Filename.shape] [bShadow] [bExportLighting] [sLightmapPath] "
	     "[nLightingLimit] [fLumelSize] [nOverSampling] [bExcludeNonSelected] [bShowLumel] needs Float, got 1"},
	    {"$Crate.material = Standardmaterial name:\"Red\"\nKivExportAnimation #($Crate, $Crate.material) \"a\" true",
	     "type error: KivExportAnimation [node array] [Filename.anim] [bool_scene_animation] needs node, got "
	     "Standard:Red"},
	    {"KivExportAnimation $Crate \"a.anim\" true",
	     "type error: KivExportAnimation [node array] [Filename.anim] [bool_scene_animation] needs Array"},
	    {"KivTestFileDate \"a\"", "wrong number of arguments in call to view_shape: wanted 2, got 1"},
	    {"KivExportLodCharacter $Crate \"a.clod\"",
	     "wrong number of arguments in call to export_lod_character: wanted 3, got 2"},
	    {"KivNodeProperties #($Crate)", "wrong number of arguments in call to export_lod_character: wanted 2, got 1"},
	    {"KivReloadTexture 1 2", "wrong number of arguments in call to reload_texture: wanted 1, got 2"},
	    {"KivExportCollisionPrimitives #(1) \"a.xml\"",
	     "type error: KivExportCollisionPrimitves [node array] [output filename] needs node, got 1"},
	};
	// rfind with position 0 tests for a prefix, so the message may go on after the expected text.
	// The call is evaluated a second time only when the check fails, to print the message.
	for (const auto &[call, error] : cases)
		EXPECT_EQ(scriptError(call).rfind(error, 0), 0u) << call << "\n" << scriptError(call);
	// The cases use bare relative names, so a file written before the argument check would appear
	// in the working directory.
	EXPECT_FALSE(fs::exists("a.shape"));
}

TEST_F(ScriptFunctions, ShapeLoadsBackInTheEngineAndTwoRunsGiveTheSameBytes)
{
	EXPECT_EQ(value("KivExportShape $Crate " + quoted("one.shape")), "true");
	EXPECT_EQ(value("KivExportShape $Crate " + quoted("two.shape")), "true");
	const auto bytes = fileBytes(at("one.shape"));
	// The next line reads four bytes, so a shorter file has to end the test here.
	ASSERT_GT(bytes.size(), 4u);
	EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SHAP");
	// Equal bytes from two runs mean that nothing which varies between runs, such as a time or an
	// address, gets into the file.
	EXPECT_EQ(bytes, fileBytes(at("two.shape")));

	// The counted pointer keeps the shape alive; mesh below only borrows it and is null if the
	// file holds another class of shape.
	KVMISC::CCountedPtr<KV3D::IShape> shape = readShapeFile(at("one.shape"));
	auto *mesh = dynamic_cast<KV3D::CMesh *>(shape.getPtr());
	ASSERT_NE(mesh, nullptr);
	// Six sides of two triangles each.
	EXPECT_FLOAT_EQ(mesh->getGeometry().getNumTriangles(0), 12.f);
	KVMISC::CAxisBox box;
	mesh->getAABBox(box);
	EXPECT_NEAR(box.HalfSize.x, 5.f, 1e-4f);
	EXPECT_NEAR(box.HalfSize.y, 10.f, 1e-4f);
	EXPECT_NEAR(box.HalfSize.z, 2.5f, 1e-4f);
}

TEST_F(ScriptFunctions, ASkinnedMeshNamesTheBonesOfItsSkeletonAndAPlainOneHasNone)
{
	// A chain Root -> Arm -> Hand, and the crate's eight corners bound to the hand alone.
	run("Box name:\"Root\"\nBox name:\"Arm\"\nBox name:\"Hand\"");
	INode *root = host().GetINodeByName("Root"), *arm = host().GetINodeByName("Arm");
	INode *hand = host().GetINodeByName("Hand"), *crate = host().GetINodeByName("Crate");
	root->AttachChild(arm, FALSE);
	arm->AttachChild(hand, FALSE);
	auto *skin = new SkinMod;
	AddModifierToNode(crate, skin);
	Tab<INode *> bones;
	Tab<float> weights;
	// Assigning to an element does not grow a Tab, so both need their size before they are filled.
	bones.SetCount(1), weights.SetCount(1);
	bones[0] = hand, weights[0] = 1.f;
	// Each of the eight corners is bound to Hand with the full weight of 1; Root and Arm move no
	// vertex.
	for (int v = 0; v < 8; ++v)
		skin->AddWeights(crate, v, bones, weights);
	EXPECT_EQ(value("KivExportShape $Crate " + quoted("skinned.shape")), "true");
	EXPECT_EQ(value("KivExportShape $Lid " + quoted("plain.shape")), "true");

	const struct
	{
		const char *File;
		bool Skinned;
		size_t BoneCount;
	} cases[] = {{"skinned.shape", true, 1}, {"plain.shape", false, 0}};
	for (const auto &[name, skinned, boneCount] : cases)
	{
		KVMISC::CCountedPtr<KV3D::IShape> shape = readShapeFile(at(name));
		auto *mesh = dynamic_cast<KV3D::CMesh *>(shape.getPtr());
		ASSERT_NE(mesh, nullptr) << name;
		EXPECT_EQ(mesh->getGeometry().isSkinned(), skinned) << name;
		// Only Hand is expected, although Root and Arm stand above it: bones without a vertex are
		// not named. A count of 0 builds the empty list expected of the plain mesh.
		EXPECT_EQ(mesh->getGeometry().getBonesName(), std::vector<std::string>(boneCount, "Hand")) << name;
	}
}

TEST_F(ScriptFunctions, NodesMarkedNotToExportAndCollisionMeshesWriteNothing)
{
	// Crate is marked as not to export and Lid as a collision mesh. Both give a plain false, not a
	// script error.
	run("setAppData $Crate 0x54D23625 \"1\"\nsetAppData $Lid 0x54D23655 \"1\"");
	EXPECT_EQ(value("KivExportShape $Crate " + quoted("crate.shape")), "false");
	EXPECT_EQ(value("KivExportShape $Lid " + quoted("lid.shape")), "false");
	EXPECT_FALSE(fs::exists(at("crate.shape")));
	EXPECT_FALSE(fs::exists(at("lid.shape")));
}

TEST_F(ScriptFunctions, AnUnwritableFolderAndAFullDiskGiveFalse)
{
	EXPECT_EQ(value("KivExportShape $Crate " + quoted("missing/folder/crate.shape")), "false");
	// On Linux this device opens normally but fails each write for lack of space, so the error
	// shows only once data is written. Where it does not exist, the check is skipped.
	if (fs::exists("/dev/full"))
	{
		EXPECT_EQ(value("KivExportShape $Crate \"/dev/full\""), "false");
	}
}

TEST_F(ScriptFunctions, FileDateTellsWhetherTheDestinationIsOutOfDate)
{
	const auto touch = [&](const char *name, int secondsAgo)
	{
		// The temporary stream closes at the end of this statement, before the time is set; a
		// later write would stamp the file anew.
		std::ofstream(at(name)) << name;
		fs::last_write_time(at(name), fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
	};
	touch("old", 100);
	touch("new", 10);
	touch("same", 100);
	// Copied from "old", because two calls of touch read the clock at different moments and would
	// not give equal times.
	fs::last_write_time(at("same"), fs::last_write_time(at("old")));
	// "true" means the destination has to be made again: it is absent, older than the source or of
	// the same age. A missing source gives undefined, as there is nothing to compare with.
	const struct
	{
		const char *destination, *source, *answer;
	} cases[] = {
	    {"absent", "old", "true"}, {"old", "absent", "undefined"}, {"new", "old", "false"},
	    {"old", "new", "true"},    {"same", "old", "true"},
	};
	for (const auto &[destination, source, answer] : cases)
		EXPECT_EQ(value("KivTestFileDate " + quoted(destination) + " " + quoted(source)), answer)
		    << destination << " " << source;
}

TEST_F(ScriptFunctions, AnimationOfNoNodeIsFalseAndPrintsNothing)
{
	// The thread's locals must exist before the listener's stream can be swapped.
	init_thread_locals();
	StringStream listener;
	CharStream *saved = thread_locals()->current_stdout;
	thread_locals()->current_stdout = &listener;
	const std::string answer = value("KivExportAnimation #() " + quoted("none.anim") + " false");
	// Restored before the checks, since the replacement stream lives on this function's stack and
	// must not stay installed after it.
	thread_locals()->current_stdout = saved;
	EXPECT_EQ(answer, "false");
	EXPECT_EQ(listener.text(), "");
	EXPECT_FALSE(fs::exists(at("none.anim")));
}

TEST_F(ScriptFunctions, ReloadingABitmapTellsTheHostAndOtherMapsAreRefused)
{
	// Static, because the callback is a plain function pointer and cannot capture a local. It
	// keeps its text between runs of the test, hence the clear.
	static std::string heard;
	heard.clear();
	const NOTIFYPROC listen = [](void *, NotifyInfo *info) { heard += static_cast<const char *>(info->callParam); };
	RegisterNotification(listen, nullptr, NOTIFY_BITMAP_CHANGED);
	EXPECT_EQ(value("KivReloadTexture (CubeMap())"), "false");
	EXPECT_EQ(heard, "");
	EXPECT_EQ(value("KivReloadTexture (Bitmaptexture filename:\"wood.tga\")"), "true");
	// The callback appends, so a second notification would show as the name twice.
	EXPECT_EQ(heard, "wood.tga");
	// The function and its parameter have to be the pair that was registered.
	UnRegisterNotification(listen, nullptr, NOTIFY_BITMAP_CHANGED);
	// A node is no texture map at all, so it raises an error, whereas the cube map above is merely
	// answered with false.
	EXPECT_EQ(scriptError("KivReloadTexture $Crate").empty(), false);
}

} // namespace
} // namespace KVTEST
