/*
 * Builds small scenes by hand and checks the tracks that addNodeAnimation puts into an animation
 * for transforms, materials, morph targets, notes, cameras, lights, particle systems and bipeds.
 * Controllers are keyed in ticks, 4800 to the second, while the exported tracks are read in
 * seconds, so tick 2400 is checked at 0.5. A test keys the nodes, exports them into a fresh
 * animation and then looks tracks up by name, reading values through ITrack. The biped tests also
 * change the script output stream and the frame rate, which live outside the fixture and have to
 * be put back after each test.
 */
#include "export_fixture.h"
#include "keyed_controllers.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/track.h"
#include "kiv/3d/animation/track_keyframer.h"
#include "platform/max/biped.h"
#include "platform/max/interval.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"
#include "platform/max/mtl.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_stream.h"

#include <cmath>
#include <set>
#include <string>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

// Comparing the whole set also catches tracks that should not be there. A set hides repeated
// names, so the test about duplicates counts with getNumTrack instead.
std::set<std::string> trackNames(const CAnimation &animation)
{
	std::set<std::string> names;
	animation.getTrackNames(names);
	return names;
}

// Leaves (-99, -99, -99) when the name has no track or the track is no ITrack, so a missing track
// fails the comparison instead of crashing the test.
CVector positionAt(CAnimation &animation, const char *name, float time)
{
	CVector value(-99.f, -99.f, -99.f);
	if (auto *track = dynamic_cast<ITrack *>(animation.getTrackByName(name)))
		track->interpolate(time, value);
	return value;
}

class AnimationExport : public ExportTest
{
protected:
	/// A node whose position is keyed at 0 and at 1 s, and whose rotation and scale have keys too.
	INode *animated(const char *name, INode *parent = nullptr, const Point3 &to = Point3(10.f, 0.f, 0.f))
	{
		INode *node = addBox(name);
		// FALSE does not hold the child at its place in the world: its transform counts relative
		// to the parent from here on.
		if (parent)
			parent->AttachChild(node, FALSE);
		Control *transform = node->GetTMController();
		// With the default end point the node is at (5, 0, 0) at tick 2400, halfway between the
		// keys.
		transform->SetPositionController(linearPositions({{0, Point3(0, 0, 0)}, {4800, to}}));
		// One key is enough for a rotation or a scale track; only a controller without keys gives
		// none.
		ILinRotKey rot;
		rot.val = QFromAngAxis(0.5f, Point3(0, 0, 1));
		transform->SetRotationController(keyedController(CTRL_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID, {rot}));
		ILinScaleKey scale;
		// This scale is also part of the node's matrix, so a test that reads a direction from that
		// matrix has to divide by 2.
		scale.val = ScaleValue(Point3(2, 2, 2));
		transform->SetScaleController(keyedController(CTRL_SCALE_CLASS_ID, LININTERP_SCALE_CLASS_ID, {scale}));
		return node;
	}
};

} // namespace

TEST_F(AnimationExport, TransformTracksAreNamedAfterThePrefixAndTheNodesBelow)
{
	INode *hero = animated("Hero");
	animated("Arm", hero);
	// A node whose controllers have no keys gives no track.
	INode *still = addBox("Still");
	hero->AttachChild(still, FALSE);

	CAnimation plain;
	// With an empty prefix and true as the last argument the starting node's tracks have no node
	// name, while the child's carry its own. With false the starting node's tracks are named after
	// it too, as a biped test below shows.
	exporter->addNodeAnimation(plain, hero, "", true);
	EXPECT_EQ(trackNames(plain),
	          (std::set<std::string>{"scale", "rotquat", "pos", "Arm.scale", "Arm.rotquat", "Arm.pos"}));

	CAnimation prefixed;
	// The prefix is used as it stands, so the dot belongs to the caller's text. It goes before the
	// node's own tracks and before the child's name.
	exporter->addNodeAnimation(prefixed, hero, "Hero.", true);
	EXPECT_EQ(trackNames(prefixed), (std::set<std::string>{"Hero.scale", "Hero.rotquat", "Hero.pos", "Hero.Arm.scale",
	                                                       "Hero.Arm.rotquat", "Hero.Arm.pos"}));
	// The engine plays the tracks as the host evaluates the controllers; the rotation is the engine's form.
	EXPECT_EQ(positionAt(prefixed, "Hero.pos", 0.5f), CVector(5, 0, 0));
	CQuat rotation;
	dynamic_cast<ITrack *>(prefixed.getTrackByName("Hero.rotquat"))->interpolate(0.f, rotation);
	// The two rotations are compared by where they send the x axis, not by their quaternion
	// components, since the exported form differs from the host's.
	CMatrix turn;
	turn.setRotationQuat(rotation);
	const Matrix3 host = hero->GetNodeTM(0);
	// The host multiplies a point from the left, so the matrix's translation comes along and is
	// subtracted to leave a direction. Dividing by 2 removes the node's scale, leaving a unit
	// vector.
	const Point3 hostX = (Point3(1, 0, 0) * host - host.GetTrans()) / 2.f;
	EXPECT_NEAR((turn.transformVector(CVector(1, 0, 0)) - CVector(hostX.x, hostX.y, hostX.z)).norm(), 0.f, 1e-5f);
}

TEST_F(AnimationExport, TheFirstTrackOfANameWins)
{
	// Both nodes are exported with the same empty prefix and so ask for the same three names; the
	// end points 1 and 2 tell whose track was kept.
	INode *first = animated("First", nullptr, Point3(1, 0, 0));
	INode *second = animated("Second", nullptr, Point3(2, 0, 0));
	CAnimation animation;
	exporter->addNodeAnimation(animation, first, "", true);
	exporter->addNodeAnimation(animation, second, "", true);
	// Three and not six: the second node's pos, rotquat and scale are dropped, neither added
	// beside the first ones nor put in their place.
	EXPECT_EQ(animation.getNumTrack(), 3u);
	EXPECT_EQ(positionAt(animation, "pos", 1.f), CVector(1, 0, 0));
}

TEST_F(AnimationExport, MaterialsMorphersAndNotesGiveTheirTracks)
{
	INode *node = animated("Face");
	// The tracks are named after the sub-material that owns the parameter: "Fx.Sub.ambient", with
	// "Mat" nowhere in the name.
	auto *multi = new MultiMtl;
	multi->SetName("Mat");
	multi->SetNumSubMtls(1);
	auto *sub = new StdMat;
	sub->SetName("Sub");
	multi->SetSubMtl(0, sub);
	node->SetMtl(multi);
	IParamBlock2 *block = sub->GetParamBlock(0);
	IBezPoint3Key colour;
	colour.val = Point3(1, 0, 0);
	block->SetController(block->GetParamIDByName("ambient"), 0,
	                     keyedController(CTRL_POINT3_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID, {colour}));
	block->SetController(block->GetParamIDByName("opacity"), 0, linearFloats({{0, 1.f}, {4800, 0.f}}));

	auto *morpher = new MorpherMod;
	AddModifierToNode(node, morpher);
	// The track takes its name from the target node: "Smile" gives "SmileMorphFactor". Target and
	// controller must use the same channel index, here 2.
	morpher->SetTarget(2, addBox("Smile"));
	morpher->GetChannelBlock(2)->SetController(0, linearFloats({{0, 0.f}, {4800, 100.f}}));

	auto *notes = new DefNoteTrack;
	// The later note is added first; the track must still begin at 0 s with "start" and end at 1 s
	// with "end".
	notes->AddNote(4800, "end");
	notes->AddNote(0, "start");
	node->AddNoteTrack(notes);

	CAnimation animation;
	exporter->addNodeAnimation(animation, node, "Fx.", true);
	const std::set<std::string> names = trackNames(animation);
	// The note track's name takes no prefix, unlike the others. Looking up single names leaves the
	// node's own transform tracks out of this check.
	for (const char *name : {"Fx.Sub.ambient", "Fx.Sub.opacity", "Fx.SmileMorphFactor", "NoteTrack"})
		EXPECT_EQ(names.count(name), 1u) << name;
	// Halfway between the keys 0 and 100 the factor is 50: the track keeps the channel's range of
	// 0 to 100 and does not scale it to 0 to 1.
	float factor = 0.f;
	dynamic_cast<ITrack *>(animation.getTrackByName("Fx.SmileMorphFactor"))->interpolate(0.5f, factor);
	EXPECT_FLOAT_EQ(factor, 50.f);

	auto *noteTrack = dynamic_cast<ITrack *>(animation.getTrackByName("NoteTrack"));
	ASSERT_NE(noteTrack, nullptr);
	EXPECT_EQ(noteTrack->getBeginTime(), 0.f);
	EXPECT_EQ(noteTrack->getEndTime(), 1.f);
	std::string text;
	noteTrack->interpolate(0.f, text);
	EXPECT_EQ(text, "start");
	noteTrack->interpolate(1.f, text);
	EXPECT_EQ(text, "end");

	// The setting off leaves the notes out.
	CSceneExporter::writeAppDataInt(node, AppDataExportNoteTrack, 0);
	// A new animation is needed: the first one already holds a NoteTrack, which would stay there
	// whatever the setting says.
	CAnimation quiet;
	exporter->addNodeAnimation(quiet, node, "Fx.", true);
	EXPECT_EQ(trackNames(quiet).count("NoteTrack"), 0u);
}

TEST_F(AnimationExport, TextureMatricesOfTheFirstFourEnabledSlotsGiveStageTracks)
{
	INode *node = addBox("Wall");
	auto *mtl = makeHostObject<Mtl>("KivMaterial");
	mtl->SetName("Mat");
	node->SetMtl(mtl);
	IParamBlock2 *block = mtl->GetParamBlock(0);
	// The colour has a key so that the material gives one track whether or not texture matrices
	// are exported.
	block->SetController(block->GetParamIDByName("diffuse"), 0,
	                     keyedController(CTRL_POINT3_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID, {IBezPoint3Key()}));
	// Each slot's map has an animated coordinate parameter; slot 1 is not enabled and slot 5 is past the stages.
	const struct
	{
		// Counted from 1, as in the parameter names, while the stage in a track's name counts from
		// 0: slot 2 gives UTrans1 and slot 4 gives WRot3. The disabled slot 1 still takes up stage
		// 0, so later slots do not move down.
		int Slot;
		bool Enabled;
		const char *Parameter;
	} slots[] = {{1, false, "V Offset"}, {2, true, "U Offset"}, {4, true, "W Angle"}, {5, true, "U Tiling"}};
	for (const auto &[slot, enabled, parameter] : slots)
	{
		BitmapTex *map = NewDefaultBitmapTex();
		IParamBlock2 *coordinates = map->GetTheUVGen()->GetParamBlock(0);
		coordinates->SetController(coordinates->GetParamIDByName(parameter), 0, linearFloats({{0, 0.f}, {4800, 1.f}}));
		const std::string n = std::to_string(slot);
		setParam(mtl, ("bEnableSlot_" + n).c_str(), enabled ? 1 : 0);
		setParam(mtl, ("tTexture_" + n).c_str(), static_cast<Texmap *>(map));
	}
	// The slots are already enabled and animated here, but without bExportTextureMatrix they give
	// no track.
	CAnimation off;
	exporter->addNodeAnimation(off, node, "", true);
	EXPECT_EQ(trackNames(off), (std::set<std::string>{"Mat.diffuse"}));

	setParam(mtl, "bExportTextureMatrix", 1);
	CAnimation on;
	exporter->addNodeAnimation(on, node, "P.", true);
	EXPECT_EQ(trackNames(on), (std::set<std::string>{"P.Mat.diffuse", "P.Mat.UTrans1", "P.Mat.WRot3"}));
}

namespace
{

/// A biped whose body walks along X from tick 0 to the last key, a spine under the body and a left arm under the
/// spine; the body's name holds a quote.
class BipedExport : public AnimationExport
{
protected:
	// Script output goes to the fixture's own stream while a test runs.
	void SetUp() override
	{
		AnimationExport::SetUp();
		thread_locals()->current_stdout = &output;
	}
	// The script stream must be put back because it points at a member that is destroyed with the
	// fixture. The frame rate goes back to 30 frames of 160 ticks, which is 4800 ticks a second,
	// since one test changes both numbers and later tests rely on them.
	void TearDown() override
	{
		thread_locals()->current_stdout = the_listener->edit_stream;
		SetFrameRate(30);
		SetTicksPerFrame(160);
		AnimationExport::TearDown();
	}

	// Keys each part at tick 0 and at the last tick only, so anything exported between them has
	// been sampled. It overwrites the node members, so call it again after ResetScene and before
	// using them.
	void makeBiped(TimeValue last)
	{
		body = new BipedBodyControl;
		body->SetPose(0, Point3(0, 0, 40), Quat());
		body->SetPose(last, Point3(30, 0, 40), Quat());
		bodyNode = part("Bip'01", body, nullptr);
		auto *spine = new BipedSlaveControl;
		spine->SetPose(0, Point3(0, 0, 5), Quat());
		spine->SetPose(last, Point3(0, 0, 5), QFromAngAxis(1.f, Point3(0, 1, 0)));
		spineNode = part("Spine", spine, bodyNode);
		auto *arm = new BipedSlaveControl;
		arm->SetPose(0, Point3(3, 0, 0), Quat());
		arm->SetPose(last, Point3(4, 0, 0), Quat());
		armNode = part("Arm", arm, spineNode);
		// The body is told which node is its left arm. In the export the arm has a pos track,
		// while the spine, which is not registered as a limb, has a rotation only.
		body->SetLimbNode("larm", armNode);
	}
	// Without a parent the node hangs under the scene root. The control becomes the node's whole
	// transform controller, not a position or rotation inside one.
	INode *part(const char *name, Control *control, INode *parent)
	{
		auto *node = new INode;
		node->SetName(name);
		node->SetTMController(control);
		(parent ? parent : ip->GetRootNode())->AttachChild(node, FALSE);
		return node;
	}
	// The range from -1 to 100 s is far wider than any biped made here, so it returns all the
	// keys. The result is empty when the track is missing or has no keys to list.
	std::vector<float> keyTimes(CAnimation &animation, const char *name)
	{
		std::vector<float> times;
		if (auto *keys = dynamic_cast<UTrackKeyframer *>(animation.getTrackByName(name)))
			keys->getKeysInRange(-1.f, 100.f, times);
		return times;
	}

	StringStream output;
	BipedBodyControl *body = nullptr;
	INode *bodyNode = nullptr;
	INode *spineNode = nullptr;
	INode *armNode = nullptr;
};

} // namespace

TEST_F(BipedExport, PartsAreSampledEveryThirtiethOfASecond)
{
	// Samples are 160 ticks apart. The last key at 480 falls on a sample; with 500 the next sample
	// would be at 640, past the end. Both give the four times 0, 160, 320 and 480.
	for (const TimeValue last : {480, 500})
	{
		SCOPED_TRACE(last);
		ip->ResetScene();
		makeBiped(last);
		CAnimation animation;
		exporter->addNodeAnimation(animation, bodyNode, "", true);
		// Names do not pile up along the hierarchy: the arm hangs under the spine, yet its track
		// is "Arm.pos" and not "Spine.Arm.pos".
		EXPECT_EQ(trackNames(animation),
		          (std::set<std::string>{"rotquat", "pos", "Spine.rotquat", "Arm.rotquat", "Arm.pos"}));
		const std::vector<float> times = keyTimes(animation, "Spine.rotquat");
		ASSERT_EQ(times.size(), 4u);
		for (size_t i = 0; i < 4; ++i)
			EXPECT_NEAR(times[i], float(i) / 30.f, 1e-6f) << i;
		// The samples are the parts' local transforms; the arm's position is sampled too.
		EXPECT_NEAR(positionAt(animation, "pos", 2.f / 30.f).x, bodyNode->GetNodeTM(320).GetTrans().x, 1e-4f);
		Matrix3 armLocal;
		CSceneExporter::nodeLocalMatrix(armLocal, armNode, 320);
		EXPECT_NEAR(positionAt(animation, "Arm.pos", 2.f / 30.f).x, armLocal.GetTrans().x, 1e-4f);
	}

	// Below the scene root the body's tracks carry its name.
	CAnimation below;
	exporter->addNodeAnimation(below, bodyNode, "", false);
	EXPECT_EQ(trackNames(below).count("Bip'01.pos"), 1u);
}

TEST_F(BipedExport, SampledRotationsTakeTheShortWayAndBothArmsArePlaced)
{
	makeBiped(480);
	// The spine turns 0.9 pi about y at every sample: past a half turn the host's rotation changes sides.
	auto *spine = static_cast<BipedControl *>(spineNode->GetTMController());
	// The angles are 0, 162, 324 and 486 degrees, at the very ticks that are sampled. Neighbours
	// are 162 degrees apart, less than a half turn, so there is one clear short way between them.
	for (int k = 0; k < 4; ++k)
		spine->SetPose(160 * k, Point3(0, 0, 5), QFromAngAxis(0.9f * 3.14159265f * float(k), Point3(0, 1, 0)));
	auto *rightArm = new BipedSlaveControl;
	rightArm->SetPose(0, Point3(-3, 0, 0), Quat());
	rightArm->SetPose(480, Point3(-4, 0, 0), Quat());
	INode *rightArmNode = part("RArm", rightArm, spineNode);
	body->SetLimbNode("rarm", rightArmNode);

	CAnimation animation;
	exporter->addNodeAnimation(animation, bodyNode, "", true);
	EXPECT_EQ(trackNames(animation).count("RArm.pos"), 1u);
	// The time 3/30 s is tick 480, the right arm's last key.
	EXPECT_NEAR(positionAt(animation, "RArm.pos", 3.f / 30.f).x, -4.f, 1e-4f);

	auto *track = dynamic_cast<ITrack *>(animation.getTrackByName("Spine.rotquat"));
	ASSERT_NE(track, nullptr);
	CQuat previous;
	for (int k = 0; k < 4; ++k)
	{
		const TimeValue t = 160 * k;
		CQuat key;
		track->interpolate(float(k) / 30.f, key);
		// Each key turns as the host turns the spine against the body at that time ...
		CMatrix turn;
		turn.setRotationQuat(key);
		// The node's matrix times the inverse of its parent's gives the local transform. Nothing
		// is scaled in this scene, so the direction needs no division.
		const Matrix3 local = spineNode->GetNodeTM(t) * Inverse(bodyNode->GetNodeTM(t));
		const Point3 hostX = Point3(1, 0, 0) * local - local.GetTrans();
		EXPECT_NEAR((turn.transformVector(CVector(1, 0, 0)) - CVector(hostX.x, hostX.y, hostX.z)).norm(), 0.f, 1e-4f)
		    << k;
		// ... and lies on the side of the key before it.
		if (k > 0)
		{
			// A quaternion and its negative are the same rotation, so the matrix check above
			// cannot tell them apart, but blending between keys of opposite sign goes the long way
			// round. For 162 degrees the product is cos 81, about 0.16, or -0.16 if the sign is
			// wrong.
			EXPECT_GT(key.dot(previous), 0.f) << k;
		}
		previous = key;
	}
}

TEST_F(BipedExport, AQuotedBodyGetsItsInPlaceModeBackAndIsSampledMoving)
{
	makeBiped(480);
	CSceneExporter::setControllerFlag("Bip'01", "inPlaceMode", true);
	// Starts as false so that true can only come from the read. Without proof that the mode was
	// on, finding it on after the export would mean nothing.
	bool inPlace = false;
	ASSERT_TRUE(CSceneExporter::getControllerFlag("Bip'01", "inPlaceMode", inPlace));
	ASSERT_TRUE(inPlace);

	CAnimation animation;
	exporter->addNodeAnimation(animation, bodyNode, "", true);
	// In place the body would stay at x = 0; the track has the walk.
	EXPECT_NEAR(positionAt(animation, "pos", 3.f / 30.f).x, 30.f, 1e-4f);
	inPlace = false;
	EXPECT_TRUE(CSceneExporter::getControllerFlag("Bip'01", "inPlaceMode", inPlace));
	EXPECT_TRUE(inPlace);
	// The host holds the body at x = 0 again, so the mode is back in effect and does not merely
	// read as on.
	EXPECT_NEAR(bodyNode->GetNodeTM(480).GetTrans().x, 0.f, 1e-4f);
}

TEST_F(BipedExport, EachInPlaceModeIsOffWhileSamplingAndBackAfterwards)
{
	const char *const modes[] = {"inPlaceMode", "inPlaceXMode", "inPlaceYMode"};
	for (const char *on : modes)
	{
		SCOPED_TRACE(on);
		ip->ResetScene();
		makeBiped(480);
		// Moves the last key to y = 20 as well, so a mode that held the body still along either
		// axis would show in the samples.
		body->SetPose(480, Point3(30, 20, 40), Quat());
		ASSERT_TRUE(CSceneExporter::setControllerFlag("Bip'01", on, true));
		CAnimation animation;
		exporter->addNodeAnimation(animation, bodyNode, "", true);
		// The walk is sampled in full along both axes ...
		const CVector end = positionAt(animation, "pos", 3.f / 30.f);
		EXPECT_NEAR(end.x, 30.f, 1e-4f);
		EXPECT_NEAR(end.y, 20.f, 1e-4f);
		// ... and each mode reads as it was set.
		for (const char *mode : modes)
		{
			// Starts as the opposite of the expected value, so a read that leaves it alone fails.
			// Comparing the pointers is enough, as both come from the modes array.
			bool value = !(mode == on);
			EXPECT_TRUE(CSceneExporter::getControllerFlag("Bip'01", mode, value));
			EXPECT_EQ(value, mode == on) << mode;
		}
	}
}

TEST_F(BipedExport, WithoutKeysNothingIsSampledAndAnyFrameRateSteps)
{
	makeBiped(480);
	// The controllers stay on the nodes but hold no keys, so there is no time range to sample and
	// not even a single pose is exported.
	for (INode *node : {bodyNode, spineNode, armNode})
		static_cast<BipedControl *>(node->GetTMController())->SetNumKeys(0);
	CAnimation empty;
	exporter->addNodeAnimation(empty, bodyNode, "", true);
	EXPECT_EQ(empty.getNumTrack(), 0u);

	// At one tick per frame the step would round to nothing: it is one tick.
	ip->ResetScene();
	// 4800 frames of one tick keep the second at 4800 ticks. With the last key at 3, a step of one
	// tick samples 0, 1, 2 and 3, hence the four keys below.
	SetFrameRate(4800);
	SetTicksPerFrame(1);
	makeBiped(3);
	CAnimation fine;
	exporter->addNodeAnimation(fine, bodyNode, "", true);
	EXPECT_EQ(keyTimes(fine, "rotquat").size(), 4u);
}

TEST_F(AnimationExport, CamerasLightsAndParticleSystemsGiveTheirTracks)
{
	auto *camera = makeHostObject<Object>("Freecamera");
	INode *cameraNode = ip->CreateObjectNode(camera);
	cameraNode->SetName("Eye");
	IParamBlock2 *cameraBlock = camera->GetParamBlock(0);
	cameraBlock->SetController(cameraBlock->GetParamIDByName("FOV"), 0, linearFloats({{0, 0.5f}, {4800, 1.f}}));
	CAnimation cameraTracks;
	exporter->addNodeAnimation(cameraTracks, cameraNode, "Cam.", true);
	// The track is called "fov" whatever the case of the parameter's name, and the unkeyed camera
	// node adds no transform tracks.
	EXPECT_EQ(trackNames(cameraTracks), (std::set<std::string>{"Cam.fov"}));

	// A light's colour is exported under its light group, and only when the light is marked animated.
	auto *light = makeHostObject<Object>("Omnilight");
	INode *lightNode = ip->CreateObjectNode(light);
	IBezPoint3Key red;
	red.val = Point3(1, 0, 0);
	IParamBlock2 *lightBlock = light->GetParamBlock(0);
	lightBlock->SetController(lightBlock->GetParamIDByName("Color"), 0,
	                          keyedController(CTRL_POINT3_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID, {red}));
	// The group name alone is not enough: the first export has a keyed colour and a group but no
	// mark, and gives nothing.
	CSceneExporter::writeAppDataString(lightNode, AppDataLightGroupName, "G");
	CAnimation unmarked;
	exporter->addNodeAnimation(unmarked, lightNode, "", true);
	EXPECT_EQ(unmarked.getNumTrack(), 0u);
	CSceneExporter::writeAppDataInt(lightNode, AppDataAnimatedDynamicLight, 1);
	CAnimation marked;
	exporter->addNodeAnimation(marked, lightNode, "", true);
	EXPECT_EQ(trackNames(marked), (std::set<std::string>{"LightmapController.G"}));

	// A particle system's parameters, and its trigger as a switch: on where the controller is above 0.
	auto *system = makeHostObject<Object>("KivParticleSystem");
	INode *systemNode = ip->CreateObjectNode(system);
	IParamBlock2 *systemBlock = system->GetParamBlock(0);
	systemBlock->SetController(systemBlock->GetParamIDByName("PSParam2"), 0, linearFloats({{0, 1.f}, {4800, 2.f}}));
	// Keys of 0, 0.5 and -1 show that the switch is on strictly above 0: zero itself is off, and
	// so is a negative value.
	systemBlock->SetController(systemBlock->GetParamIDByName("PSTrigger"), 0,
	                           linearFloats({{0, 0.f}, {2400, 0.5f}, {4800, -1.f}}));
	CAnimation particles;
	exporter->addNodeAnimation(particles, systemNode, "Fx.", true);
	EXPECT_EQ(trackNames(particles), (std::set<std::string>{"Fx.PSParam2", "Fx.PSTrigger"}));
	auto *trigger = dynamic_cast<ITrack *>(particles.getTrackByName("Fx.PSTrigger"));
	ASSERT_NE(trigger, nullptr);
	const struct
	{
		float Time;
		bool On;
	} switches[] = {{0.f, false}, {0.5f, true}, {1.f, false}};
	for (const auto &[time, on] : switches)
	{
		bool value = !on;
		trigger->interpolate(time, value);
		EXPECT_EQ(value, on) << time;
	}
}
