// The commands that write vegetables, instance groups and skeletons, from the script functions that run them.

#include "exporter_fixture.h"

#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/inode.h"

#include <filesystem>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;

// Sets up a scene with one node for each outcome: Bush can be a vegetable and an instance, while
// Room is refused as a vegetable and becomes a cluster in a group.
class SpecialFiles : public ExporterTest
{
protected:
	void SetUp() override
	{
		ExporterTest::SetUp();
		// The variables bush and room serve only this script; the tests address the same nodes by
		// name, as $Bush and $Room. Bush gets a textured material and its own mark, and Room a
		// different one.
		run("bush = Box name:\"Bush\" length:1 width:1 height:1\n"
		    "bush.material = KivMaterial bEnableSlot_1:true tTexture_1:(Bitmaptexture filename:\"leaf.tga\")\n"
		    "setAppData bush 0x54D23634 \"1\"\n"
		    "room = Box name:\"Room\" length:10 width:10 height:4\nsetAppData room 0x54D23621 \"2\"");
	}
	std::string value(const std::string &text)
	{
		// A failed script gives null, which becomes a text that matches neither "true" nor
		// "false".
		Value *result = run(text);
		return result ? result->printed() : "<error>";
	}
	std::string quoted(const std::string &name) const { return "\"" + at(name) + "\""; }
	// Returns void because ASSERT_TRUE needs it. A file that does not open ends only this
	// function, and the caller goes on with an object that was not filled.
	template <class T>
	static void readFile(const std::string &path, T &object)
	{
		KVMISC::CIFile file;
		ASSERT_TRUE(file.open(path));
		object.serialize(file);
	}
};

TEST_F(SpecialFiles, VegetablesAndInstanceGroupsLoadBack)
{
	EXPECT_EQ(value("KivExportVegetable $Bush " + quoted("bush.veget") + " false"), "true");
	KV3D::CVegetableGeometry vegetable;
	readFile(at("bush.veget"), vegetable);
	// A box has twelve triangles, and three indices for each make 36.
	EXPECT_EQ(vegetable.getTriangleIndices().size(), 36u);
	EXPECT_TRUE(vegetable.isAlphaBlended());

	EXPECT_EQ(value("KivExportInstanceGroup #($Bush, $Room) " + quoted("room.ig")), "true");
	KV3D::CInstanceGroup group;
	readFile(at("room.ig"), group);
	// Two nodes go in but only Bush is an instance; Room accounts for the one cluster checked
	// below. The count is asserted first because the next line reads instance 0.
	ASSERT_EQ(group.getNumInstance(), 1u);
	EXPECT_EQ(group.getInstance(0).InstanceName, "Bush");
	EXPECT_EQ(group._Clusters.size(), 1u);
}

TEST_F(SpecialFiles, AFileThatCannotBeOpenedGivesFalseAndNoFile)
{
	EXPECT_EQ(value("KivExportVegetable $Bush " + quoted("missing/bush.veget") + " false"), "false");
	EXPECT_EQ(value("KivExportInstanceGroup #($Room) " + quoted("missing/room.ig")), "false");
	// The export must not create the absent folder in order to succeed.
	EXPECT_FALSE(fs::exists(at("missing")));
	// A node that cannot be a vegetable writes nothing either.
	EXPECT_EQ(value("KivExportVegetable $Room " + quoted("room.veget") + " false"), "false");
	// The refusal leaves no empty file behind.
	EXPECT_FALSE(fs::exists(at("room.veget")));
}

TEST_F(SpecialFiles, ASkeletonFileHoldsTheBonesUnderTheRootAndAnUnwritableOneNothing)
{
	run("Box name:\"Hips\"\nBox name:\"Leg\"");
	// Builds the chain Room, Hips, Leg, with Room as the root that is exported.
	host().GetINodeByName("Room")->AttachChild(host().GetINodeByName("Hips"), FALSE);
	host().GetINodeByName("Hips")->AttachChild(host().GetINodeByName("Leg"), FALSE);
	EXPECT_EQ(value("KivExportSkeleton $Room " + quoted("room.skel")), "true");
	KVMISC::CCountedPtr<KV3D::IShape> shape = readShapeFile(at("room.skel"));
	auto *skeleton = dynamic_cast<KV3D::CSkeletonShape *>(shape.getPtr());
	// The cast gives null if the file holds another class of shape, and the loop below would then
	// have no bones to read.
	ASSERT_NE(skeleton, nullptr);
	std::vector<std::string> names;
	for (const KV3D::CBoneBase &bone : skeleton->getBones())
		names.push_back(bone.Name);
	// The root comes first and each parent stands before its child, so the order is checked along
	// with the names.
	EXPECT_EQ(names, (std::vector<std::string>{"Room", "Hips", "Leg"}));

	// The same skeleton was exported above, so the folder alone makes this call fail.
	EXPECT_EQ(value("KivExportSkeleton $Room " + quoted("missing/room.skel")), "false");
	EXPECT_FALSE(fs::exists(at("missing")));
}

} // namespace
} // namespace KVTEST
