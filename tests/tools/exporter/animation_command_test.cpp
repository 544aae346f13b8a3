/*
 * Runs the animation export commands as script text against a scene built in memory, then reads
 * the written file back through the engine's own serialization and asks for tracks by name. The
 * fixture puts one in-place biped in the scene before each test, and a test adds plain boxes where
 * it needs more nodes. Command answers are compared as printed script values, and write failures
 * are provoked with an absent folder and a full device.
 */
#include "exporter_fixture.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/track.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/vector.h"
#include "platform/max/biped.h"
#include "platform/max/inode.h"
#include "tests/tools/mesh_export/keyed_controllers.h"

#include <filesystem>

namespace KVTEST
{
namespace
{

// A biped body whose name holds a quote, walking 30 units along X over a second, switched in place.
class AnimationCommand : public ExporterTest
{
protected:
	void SetUp() override
	{
		ExporterTest::SetUp();
		auto *body = new BipedBodyControl;
		body->SetPose(0, Point3(0, 0, 40), Quat());
		body->SetPose(4800, Point3(30, 0, 40), Quat());
		auto *node = new INode;
		node->SetName("Bip'01");
		node->SetTMController(body);
		host().GetRootNode()->AttachChild(node, FALSE);
		// The script looks the node up by name, so this has to follow AttachChild. Once C++ and
		// the script have each removed their escape, the name is Bip'01.
		run("$'Bip\\'01'.controller.inPlaceMode = true");
	}
	std::string exported(const std::string &file)
	{
		Value *result = run("KivExportAnimation #($'Bip\\'01') \"" + file + "\" false");
		return result ? result->printed() : "<error>";
	}
};

} // namespace

TEST_F(AnimationCommand, AQuotedBipedExportsItsWalkAndIsLeftInPlace)
{
	ASSERT_EQ(exported(at("walk.anim")), "true");
	// The mode must still be on after the export, while the file read below holds the full 30
	// units: the walk is neither flattened nor paid for with a changed scene.
	EXPECT_EQ(run("$'Bip\\'01'.controller.inPlaceMode")->printed(), "true");

	KV3D::register3dStreamableClasses();
	KVMISC::CIFile file(at("walk.anim"));
	KV3D::CAnimation animation;
	animation.serialize(file);
	auto *position = dynamic_cast<KV3D::ITrack *>(animation.getTrackByName("pos"));
	ASSERT_NE(position, nullptr);
	KVMISC::CVector at1s;
	position->interpolate(1.f, at1s);
	EXPECT_NEAR(at1s.x, 30.f, 1e-4f);
	EXPECT_NE(animation.getTrackByName("rotquat"), nullptr);
}

TEST_F(AnimationCommand, SceneAnimationsPrefixEveryNodeAndModelAnimationsOnlyThoseThatAskForIt)
{
	run("Box name:\"A\"\nBox name:\"B\"\nsetAppData $A 0x54D23622 \"door\"");
	for (const char *name : {"A", "B"})
		host().GetINodeByName(name)->GetTMController()->SetPositionController(
		    linearPositions({{0, Point3(0, 0, 0)}, {4800, Point3(1, 0, 0)}}));
	KV3D::register3dStreamableClasses();
	// Lists the names in the order probed here, not in the file's order. "A.pos" is never
	// expected; finding it would mean that A's instance name was ignored.
	const auto tracks = [&](const std::string &file, bool scene)
	{
		run("KivExportAnimation #($A, $B) \"" + at(file) + "\" " + (scene ? "true" : "false"));
		KVMISC::CIFile in(at(file));
		KV3D::CAnimation animation;
		animation.serialize(in);
		std::string found;
		for (const char *name : {"pos", "door.pos", "B.pos", "A.pos"})
			if (animation.getTrackByName(name))
				found += std::string(found.empty() ? "" : " ") + name;
		return found;
	};
	// The instance name stands for the node's name; a node without one is named after itself.
	EXPECT_EQ(tracks("scene.anim", true), "door.pos B.pos");
	// Both nodes go by the bare name "pos" here, so a single name is found for the two.
	EXPECT_EQ(tracks("model.anim", false), "pos");
	run("setAppData $A 0x54D23711 \"1\"");
	EXPECT_EQ(tracks("prefixed.anim", false), "pos door.pos");
}

TEST_F(AnimationCommand, AnUnwritableFolderAndAFullDiskGiveFalse)
{
	EXPECT_EQ(exported(at("missing/walk.anim")), "false");
	EXPECT_NE(transcript().find("message box \"Kiv export\" (warning): Can't open the file for writing."),
	          std::string::npos)
	    << transcript();
	// /dev/full opens normally but fails writes for lack of space, which reaches errors the absent
	// folder cannot, since that one already fails at opening. Systems without the device skip this
	// part.
	if (std::filesystem::exists("/dev/full"))
	{
		EXPECT_EQ(exported("/dev/full"), "false");
		run("setAppData $'Bip\\'01' 0x54D23653 \"1\"");
		EXPECT_EQ(run("KivExportSkeletonWeight #($'Bip\\'01') \"/dev/full\"")->printed(), "false");
	}
}

} // namespace KVTEST
