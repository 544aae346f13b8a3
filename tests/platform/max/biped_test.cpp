/*
 * Checks how biped controllers move their nodes, answer scripts and come through a scene file.
 * Each test starts from a reset scene in which the fixture hangs an arm node under a body node,
 * both with poses at times 0 and 4800. The tests then read node matrices at or between those
 * times, where the arm's pose is combined with that of the body above it. Script output is sent to
 * a stream owned by the fixture, so it has to be turned back before the fixture ends.
 */
#include "platform/max/biped.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/param_block.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{

void expectNear(const Point3 &a, const Point3 &b, float eps = 1e-4f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

// A body walking from (0, 0, 40) to (30, 10, 40) over a second, with a left arm under it whose figure size is
// (2, 1, 1) and which turns a quarter about Z over the same second.
class Biped : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
		thread_locals()->current_stdout = &output;
		body = new BipedBodyControl;
		body->SetPose(0, Point3(0.0f, 0.0f, 40.0f), Quat());
		body->SetPose(4800, Point3(30.0f, 10.0f, 40.0f), Quat());
		bodyNode = part("Bip'01", body, nullptr);
		arm = new BipedSlaveControl;
		arm->SetPose(0, Point3(5.0f, 0.0f, 0.0f), Quat());
		arm->SetPose(4800, Point3(5.0f, 0.0f, 0.0f), Quat(RotateZMatrix(HALF_PI_F)));
		arm->SetFigureScale(Point3(2.0f, 1.0f, 1.0f));
		armNode = part("Bip'01 L UpperArm", arm, bodyNode);
		// Being a child of the body is not what makes the arm a limb for these lookups: the body
		// is told the node under a name.
		body->SetLimbNode("larm", armNode);
	}
	void TearDown() override
	{
		// The output stream is a member of the fixture, so the pointer must leave it before the
		// fixture is destroyed.
		thread_locals()->current_stdout = the_listener->edit_stream;
		collect_garbage();
		ip->ResetScene();
	}

	// A null parent puts the node under the scene's root. It is attached without keeping its world
	// place, so the controller's poses count from the parent.
	INode *part(const char *name, Control *control, INode *parent)
	{
		auto *n = new INode;
		n->SetName(name);
		n->SetTMController(control);
		(parent ? parent : ip->GetRootNode())->AttachChild(n, FALSE);
		return n;
	}
	std::string run(const std::string &text) { return execute_script_text(text, "biped.ms")->printed(); }

	Interface *ip = nullptr;
	StringStream output;
	BipedBodyControl *body = nullptr;
	BipedSlaveControl *arm = nullptr;
	INode *bodyNode = nullptr;
	INode *armNode = nullptr;
};

TEST_F(Biped, PartsInterpolateTheirPosesAndKeepTheirFigureSizeUnlessRemoved)
{
	// Halfway between the keys: (0 + 30) / 2 = 15 and (0 + 10) / 2 = 5, while the height is the
	// same at both.
	expectNear(bodyNode->GetNodeTM(2400).GetTrans(), Point3(15.0f, 5.0f, 40.0f));
	const Matrix3 end = armNode->GetNodeTM(4800);
	// Stretched along its own X, then turned to +Y, at the body's place plus the arm's offset.
	expectNear(Point3(1.0f, 0.0f, 0.0f) * end - end.GetTrans(), Point3(0.0f, 2.0f, 0.0f));
	// (30, 10, 40) + (5, 0, 0); the body is not turned, so the offset is added as it stands.
	expectNear(end.GetTrans(), Point3(35.0f, 10.0f, 40.0f));

	auto *iface = static_cast<IBipedExport *>(arm->GetInterface(I_BIPINTERFACE));
	ASSERT_NE(iface, nullptr);
	// Takes the figure size out of the matrix and leaves the turn: the arm's X axis still points
	// to +Y, but its length falls from 2 to 1.
	iface->RemoveNonUniformScale(TRUE);
	const Matrix3 removed = armNode->GetNodeTM(4800);
	expectNear(Point3(1.0f, 0.0f, 0.0f) * removed - removed.GetTrans(), Point3(0.0f, 1.0f, 0.0f));
	iface->RemoveNonUniformScale(FALSE);

	// The key control interface tells the key times; the controller is its own position and rotation controller.
	IKeyControl *keys = GetKeyControlInterface(arm);
	ASSERT_EQ(keys->GetNumKeys(), 2);
	IKey last;
	keys->GetKey(1, &last);
	EXPECT_EQ(last.time, 4800);
	EXPECT_EQ(arm->GetRotationController(), arm);
	EXPECT_EQ(arm->ClassID(), Class_ID(BIPSLAVE_CONTROL_CLASS_ID, 0));
	EXPECT_EQ(body->ClassID(), Class_ID(BIPBODY_CONTROL_CLASS_ID, 0));
}

TEST_F(Biped, ScriptsFindLimbsAndSwitchTheBodyInPlace)
{
	// The node's name holds an apostrophe, which also ends a quoted name in a script, so it is
	// escaped there, and the backslash again for C++.
	EXPECT_EQ(run("(biped.getNode $'Bip\\'01' #larm).name"), "\"Bip'01 L UpperArm\"");
	EXPECT_EQ(run("biped.getNode $'Bip\\'01 L UpperArm' #rarm"), "undefined");
	EXPECT_EQ(run("$'Bip\\'01'.controller.inPlaceMode"), "false");

	// The free path is at (15, 5, 40) halfway. The first mode holds both x and y at their start,
	// the others just the one in their name; the height is kept.
	const struct
	{
		const char *mode;
		Point3 halfway;
	} cases[] = {
	    {"inPlaceMode", Point3(0.0f, 0.0f, 40.0f)},
	    {"inPlaceXMode", Point3(0.0f, 5.0f, 40.0f)},
	    {"inPlaceYMode", Point3(15.0f, 0.0f, 40.0f)},
	};
	for (const auto &[mode, halfway] : cases)
	{
		SCOPED_TRACE(mode);
		run(std::string("$'Bip\\'01'.controller.") + mode + " = true");
		EXPECT_EQ(run(std::string("$'Bip\\'01'.controller.") + mode), "true");
		expectNear(bodyNode->GetNodeTM(2400).GetTrans(), halfway);
		// Switched off before the next mode is tried, so that the modes do not add up and the full
		// path is seen to return.
		run(std::string("$'Bip\\'01'.controller.") + mode + " = false");
		expectNear(bodyNode->GetNodeTM(2400).GetTrans(), Point3(15.0f, 5.0f, 40.0f));
	}
}

TEST_F(Biped, BipedsSurviveSavingAndLoading)
{
	body->GetParamBlock(0)->SetValue(0, 0, 1);
	// mkdtemp writes the folder's real name over the six X's, so this has to be a writable array.
	char folder[] = "/tmp/kivbipedXXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string file = std::string(folder) + "/biped.max";
	// Time 3000 is 0.625 of the way between the keys, so the match after loading depends on both
	// poses of the arm's turn and not on one alone.
	const Matrix3 before = armNode->GetNodeTM(3000);
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	// With the scene emptied, the lookups by name can only find what the file brings back; the
	// fixture's own node pointers are not used from here on.
	ip->ResetScene();
	loadMaxFile(file.c_str());
	INode *loaded = ip->GetINodeByName("Bip'01 L UpperArm");
	ASSERT_NE(loaded, nullptr);
	EXPECT_TRUE(loaded->GetNodeTM(3000).Equals(before, 1e-4f));
	auto *loadedBody = static_cast<BipedBodyControl *>(ip->GetINodeByName("Bip'01")->GetTMController());
	// The limb was stored as "larm": the link is saved with the body, and its name is found
	// whatever the case.
	EXPECT_EQ(loadedBody->GetLimbNode("LArm"), loaded);
	std::filesystem::remove_all(folder);
}

} // namespace
