/*
 * Checks how the exporter turns host animation controllers into engine tracks. A test fills a
 * controller with keys, passes it to the exporter's buildTrack for one value kind, and then either
 * interpolates the track or sends it through a stream and looks at the first stored key. Together
 * the tests cover time units, range and looping, the conventions for tangents, rotations and
 * scales, colour scaling, and the choice of track class. The fixture holds the controllers until
 * the test ends, so a track can still be compared with its source.
 */
#include "export_fixture.h"

#include "tools/3d/plugin_max/mesh_export/animation_build.h"

#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/control.h"
#include "platform/max/interval.h"
#include "platform/max/mtl.h"

#include <cmath>
#include <memory>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

class KeyConversion : public ExportTest
{
protected:
	// Key must be the key struct that belongs to the given class: AppendKey sees only the base
	// key, so a mismatch would not be caught by the compiler. The fixture keeps ownership of the
	// returned controller, and callers must not delete it.
	template <class Key>
	Control *controller(SClass_ID superClass, ulong classId, std::initializer_list<Key> keys)
	{
		Control *control = CreateBuiltinController(superClass, Class_ID(classId, 0));
		EXPECT_NE(control, nullptr) << classId;
		owned.emplace_back(control);
		IKeyControl *keyControl = GetKeyControlInterface(control);
		// Each key is copied because the elements of an initializer list are const, while
		// AppendKey takes a pointer to a mutable key.
		for (Key key : keys)
			keyControl->AppendKey(&key);
		// Appending does not promise time order, so the keys are sorted once all are in.
		keyControl->SortKeys();
		return control;
	}
	// The caller owns the track. The result is null when the controller's class does not serve the
	// kind, which some tests expect. With the default factor the values are not scaled.
	std::unique_ptr<ITrack> build(Control *control, TTrackValueKind kind, const CKeyValueFactor &factor = {})
	{
		return std::unique_ptr<ITrack>(exporter->buildTrack(*control, kind, nullptr, factor, nullptr, false));
	}

	struct CDeleteControl
	{
		// Host objects are released through their own DeleteThis, not by a plain delete, so
		// unique_ptr needs this deleter.
		void operator()(Control *control) const { control->DeleteThis(); }
	};
	std::vector<std::unique_ptr<Control, CDeleteControl>> owned;
};

/// The keys as a track of the class reads them back: what the file holds.
template <class Track>
struct CReadable : Track
{
	using Track::_Keys;
};

// Writes the track to memory, reads it into a new track of the same class and returns the first
// key in the map's order. The cast doubles as a check that the exporter chose the expected track
// class. On failure a default key is returned, so the test records the error and carries on
// without touching a null pointer.
template <class Track>
typename Track::TMapTimeCKey::mapped_type firstKey(ITrack *track)
{
	auto *typed = dynamic_cast<Track *>(track);
	EXPECT_NE(typed, nullptr);
	if (!typed)
		return {};
	CMemStream out;
	typed->serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	// Only this copy has the CReadable type, whose using-declaration opens _Keys; the exported
	// track itself is reached through its own class.
	CReadable<Track> copy;
	copy.serialize(in);
	EXPECT_FALSE(copy._Keys.empty());
	return copy._Keys.empty() ? typename Track::TMapTimeCKey::mapped_type() : copy._Keys.begin()->second;
}

ILinFloatKey linFloat(TimeValue t, float v)
{
	ILinFloatKey key;
	key.time = t;
	key.val = v;
	return key;
}

} // namespace

TEST_F(KeyConversion, TicksBecomeSeconds)
{
	EXPECT_EQ(CSceneExporter::convertTime(4800), 1.f);
	EXPECT_EQ(CSceneExporter::convertTime(-4800), -1.f);
	// 160 / 4800 is 1/30, one frame at 30 frames per second.
	EXPECT_NEAR(CSceneExporter::convertTime(160), 1.f / 30.f, 1e-7f);
}

TEST_F(KeyConversion, RangeComesFromTheControllerAndLoopFromItsOutOfRangeType)
{
	// Only ORT_LOOP makes the engine track loop. The other repeating types, such as ORT_CYCLE,
	// give a track that does not.
	const struct
	{
		int Ort;
		bool Loop;
	} cases[] = {{ORT_CONSTANT, false},  {ORT_CYCLE, false},  {ORT_LOOP, true},
	             {ORT_OSCILLATE, false}, {ORT_LINEAR, false}, {ORT_RELATIVE_REPEAT, false}};
	for (const auto &[ort, loop] : cases)
	{
		Control *control = controller(CTRL_FLOAT_CLASS_ID, LININTERP_FLOAT_CLASS_ID,
		                              {linFloat(0, 1.f), linFloat(4800, 2.f), linFloat(4800, 5.f)});
		// Only the behaviour after the last key is set here; the side before the first key keeps
		// its default.
		control->SetORT(ort, ORT_AFTER);
		const auto track = build(control, trackFloat);
		ASSERT_NE(track, nullptr);
		EXPECT_EQ(track->getLoopMode(), loop) << ort;
		EXPECT_EQ(track->getBeginTime(), 0.f);
		EXPECT_EQ(track->getEndTime(), 1.f);
		// Halfway between the keys 1 and 2 the value is 1.5. Had the later key with value 5 been
		// kept, it would be 3.
		float value = 0.f;
		track->interpolate(0.5f, value);
		// Of two keys at one tick the first stays.
		EXPECT_FLOAT_EQ(value, 1.5f) << ort;
	}
}

TEST_F(KeyConversion, KeyValuesTakeTheEngineConventions)
{
	// Bezier position: tangents per second, the step out-tangent as a hold.
	IBezPoint3Key bez;
	bez.val = Point3(1.f, 2.f, 3.f);
	bez.intan = Point3(0.001f, 0.f, 0.f);
	bez.outtan = Point3(0.f, 0.002f, 0.f);
	// The user type marks the tangent as given by hand, so the host keeps the numbers set above.
	SetInTanType(bez.flags, BEZKEY_USER);
	SetOutTanType(bez.flags, BEZKEY_STEP);
	auto track = build(controller(CTRL_POSITION_CLASS_ID, HYBRIDINTERP_POSITION_CLASS_ID, {bez}), trackPosition);
	const auto bezier = firstKey<CTrackKeyFramerBezierVector>(track.get());
	EXPECT_EQ(bezier.Value, CVector(1, 2, 3));
	// Host tangents are per tick, and a second has 4800 ticks: 0.001 x 4800 = 4.8, and 0.002 x
	// 4800 = 9.6 for the out-tangent. The stepped key still carries its converted out-tangent
	// beside the Step flag.
	EXPECT_NEAR((bezier.InTan - CVector(4.8f, 0, 0)).norm(), 0.f, 1e-5f);
	EXPECT_NEAR((bezier.OutTan - CVector(0, 9.6f, 0)).norm(), 0.f, 1e-5f);
	EXPECT_TRUE(bezier.Step);
	// The same key with only the out-tangent type changed, which shows that Step comes from that
	// type and not from the values.
	SetOutTanType(bez.flags, BEZKEY_USER);
	track = build(controller(CTRL_POSITION_CLASS_ID, HYBRIDINTERP_POSITION_CLASS_ID, {bez}), trackPosition);
	EXPECT_FALSE(firstKey<CTrackKeyFramerBezierVector>(track.get()).Step);

	// Bezier float tangents are per second too.
	IBezFloatKey bezFloat;
	bezFloat.val = 1.f;
	bezFloat.intan = 0.5f;
	bezFloat.outtan = -0.25f;
	SetInTanType(bezFloat.flags, BEZKEY_USER);
	SetOutTanType(bezFloat.flags, BEZKEY_USER);
	track = build(controller(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID, {bezFloat}), trackFloat);
	// 0.5 x 4800 = 2400 and -0.25 x 4800 = -1200. These products are exact in floats, so no
	// tolerance is needed.
	EXPECT_EQ(firstKey<CTrackKeyFramerBezierFloat>(track.get()).InTan, 2400.f);
	EXPECT_EQ(firstKey<CTrackKeyFramerBezierFloat>(track.get()).OutTan, -1200.f);

	// Rotations turn the other way: w is negated, an angle-axis angle too.
	const struct
	{
		// The first pair is a quarter turn about Z, the second no turn at all. Even the identity
		// comes out with w = -1: the sign is flipped without exception and not normalized
		// afterwards.
		Quat Host;
		CQuat Engine;
	} quats[] = {{Quat(0.f, 0.f, 0.7071068f, 0.7071068f), CQuat(0.f, 0.f, 0.7071068f, -0.7071068f)},
	             {Quat(0.f, 0.f, 0.f, 1.f), CQuat(0.f, 0.f, 0.f, -1.f)}};
	for (const auto &[host, engine] : quats)
	{
		ILinRotKey rot;
		rot.val = host;
		track = build(controller(CTRL_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID, {rot}), trackRotation);
		EXPECT_EQ(firstKey<CTrackKeyFramerLinearQuat>(track.get()).Value, engine);
	}
	// This key holds an axis and an angle instead of a quaternion. Only the angle changes sign,
	// 0.5 to -0.5; turning the axis round as well would cancel the reversal. The tension passes
	// through unscaled.
	ITCBRotKey tcb;
	tcb.val = AngAxis(Point3(0.f, 0.f, 1.f), 0.5f);
	tcb.tens = 25.f;
	track = build(controller(CTRL_ROTATION_CLASS_ID, TCBINTERP_ROTATION_CLASS_ID, {tcb}), trackRotation);
	const auto angleAxis = firstKey<CTrackKeyFramerTCBQuat>(track.get());
	EXPECT_EQ(angleAxis.Value.Axis, CVector(0, 0, 1));
	EXPECT_EQ(angleAxis.Value.Angle, -0.5f);
	EXPECT_EQ(angleAxis.Tension, 25.f);

	// A scale stretches along its own axes: a quarter turn about Z moves the stretch from X to Y.
	const struct
	{
		// The engine value is a plain vector with no room for the axes, so the stretch has to be
		// expressed along X, Y and Z. With default axes (2, 1, 1) stays as it is.
		Quat Axes;
		CVector Expected;
	} scales[] = {{Quat(), CVector(2, 1, 1)}, {QFromAngAxis(HALF_PI_F, Point3(0, 0, 1)), CVector(1, 2, 1)}};
	for (const auto &[axes, expected] : scales)
	{
		ILinScaleKey scale;
		scale.val = ScaleValue(Point3(2.f, 1.f, 1.f), axes);
		track = build(controller(CTRL_SCALE_CLASS_ID, LININTERP_SCALE_CLASS_ID, {scale}), trackScale);
		EXPECT_NEAR((firstKey<CTrackKeyFramerLinearVector>(track.get()).Value - expected).norm(), 0.f, 1e-5f);
	}

	// A kind that the class does not serve builds nothing.
	EXPECT_EQ(build(controller(CTRL_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID, {ILinPoint3Key()}), trackRotation),
	          nullptr);
	// Both controllers hold a key, so the null result comes from the kind and not from an empty
	// key list.
	EXPECT_EQ(build(controller(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID, {ITCBFloatKey()}), trackPosition),
	          nullptr);
}

TEST_F(KeyConversion, SpecularKeysAreScaledByTheSpecularLevel)
{
	// The root node holds the material for the scene, so the test does not delete it.
	auto *material = new StdMat;
	ip->GetRootNode()->SetMtl(material);
	material->SetShinStr(0.4f, 0);
	const CKeyValueFactor factor{true, material};

	IBezPoint3Key bez;
	bez.val = Point3(0.5f, 0.5f, 0.5f);
	bez.outtan = Point3(0.001f, 0.f, 0.f);
	SetOutTanType(bez.flags, BEZKEY_USER);
	auto track = build(controller(CTRL_POINT3_CLASS_ID, HYBRIDINTERP_POINT3_CLASS_ID, {bez}), trackColor, factor);
	const auto key = firstKey<CTrackKeyFramerBezierRGBA>(track.get());
	// The value is scaled, 0.5 x 0.4 = 0.2, but the tangent is not: 0.001 x 4800 = 4.8, where the
	// factor would have made it 1.92.
	EXPECT_NEAR((key.Value - CVector(0.2f, 0.2f, 0.2f)).norm(), 0.f, 1e-6f);
	EXPECT_NEAR(key.OutTan.x, 4.8f, 1e-5f);

	// A linear colour: 0.5 is the byte 128; the factor 0.4 is the byte 102 and every channel is (c x 102) >> 8.
	ILinPoint3Key lin;
	lin.val = Point3(0.5f, 1.f, 0.f);
	track = build(controller(CTRL_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID, {lin}), trackColor, factor);
	// Red is (128 x 102) >> 8 = 51 and green (255 x 102) >> 8 = 101. The host key has no alpha; it
	// starts at 255 and is scaled like the other channels, to 101.
	EXPECT_EQ(firstKey<CTrackKeyFramerLinearRGBA>(track.get()).Value, CRGBA(51, 101, 0, 101));
	// Without the factor the components are bytes as every host colour converts, not truncated to black.
	track = build(controller(CTRL_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID, {lin}), trackColor);
	// 0.5 x 255 = 127.5 is rounded up to 128, and alpha stays at 255.
	EXPECT_EQ(firstKey<CTrackKeyFramerLinearRGBA>(track.get()).Value, CRGBA(128, 255, 0, 255));
}

// The engine plays every keyed track as the host evaluates its controller, between and at the keys.
TEST_F(KeyConversion, EngineTracksFollowTheHostControllers)
{
	// The keys turn back on themselves and the middle Bezier position key sits off centre, with
	// segments of 1600 and 3200 ticks, so an error in how tangents are scaled by time would bend
	// the curve visibly. Tangents are left at their defaults; the host's own evaluation supplies
	// the expected values.
	IBezFloatKey f0, f1, f2;
	f0.time = 0, f0.val = 0.f, f1.time = 2400, f1.val = 3.f, f2.time = 4800, f2.val = -1.f;
	ILinPoint3Key p0, p1;
	p0.time = 0, p0.val = Point3(0, 0, 0), p1.time = 4800, p1.val = Point3(4, -2, 8);
	IBezPoint3Key b0, b1, b2;
	b0.time = 0, b0.val = Point3(0, 0, 0), b1.time = 1600, b1.val = Point3(1, 5, -2), b2.time = 4800,
	b2.val = Point3(3, 0, 1);
	// The axis (0, 0.6, 0.8) has unit length, since 0.36 + 0.64 = 1.
	ILinRotKey r0, r1;
	r0.time = 0, r0.val = Quat(), r1.time = 4800, r1.val = QFromAngAxis(2.f, Point3(0.f, 0.6f, 0.8f));
	// The two turns are about different axes, X and then Z, so the path cannot be reduced to one
	// changing angle.
	IBezQuatKey q0, q1, q2;
	q0.time = 0, q0.val = Quat(), q1.time = 2400, q1.val = QFromAngAxis(1.f, Point3(1, 0, 0)), q2.time = 4800,
	q2.val = QFromAngAxis(1.5f, Point3(0, 0, 1));

	Control *floats = controller(CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID, {f0, f1, f2});
	Control *points = controller(CTRL_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID, {p0, p1});
	Control *beziers = controller(CTRL_POSITION_CLASS_ID, HYBRIDINTERP_POSITION_CLASS_ID, {b0, b1, b2});
	Control *rotations = controller(CTRL_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID, {r0, r1});
	Control *bezierRotations = controller(CTRL_ROTATION_CLASS_ID, HYBRIDINTERP_ROTATION_CLASS_ID, {q0, q1, q2});
	const auto floatTrack = build(floats, trackFloat);
	const auto pointTrack = build(points, trackPosition);
	const auto bezierTrack = build(beziers, trackPosition);
	const auto rotationTrack = build(rotations, trackRotation);
	const auto bezierRotationTrack = build(bezierRotations, trackRotation);

	// 0, 1600, 2400 and 4800 fall on keys of at least one controller; 700, 2000 and 3500 lie
	// between keys.
	for (const TimeValue t : {0, 700, 1600, 2000, 2400, 3500, 4800})
	{
		SCOPED_TRACE(t);
		const float seconds = CSceneExporter::convertTime(t);
		// GetValue takes the interval by reference and may narrow it, so it starts again from
		// FOREVER at each time. The test does not read it.
		Interval valid = FOREVER;
		float hostFloat = 0.f, engineFloat = 0.f;
		floats->GetValue(t, &hostFloat, valid);
		floatTrack->interpolate(seconds, engineFloat);
		EXPECT_NEAR(engineFloat, hostFloat, 1e-3f);

		for (const auto &[control, track] :
		     {std::pair{points, pointTrack.get()}, std::pair{beziers, bezierTrack.get()}})
		{
			Point3 host;
			control->GetValue(t, &host, valid);
			CVector engine;
			track->interpolate(seconds, engine);
			EXPECT_NEAR((engine - CVector(host.x, host.y, host.z)).norm(), 0.f, 1e-3f);
		}
		for (const auto &[control, track] :
		     {std::pair{rotations, rotationTrack.get()}, std::pair{bezierRotations, bezierRotationTrack.get()}})
		{
			Quat host;
			control->GetValue(t, &host, valid);
			CQuat engine;
			// For unit quaternions a dot product of 1 or -1 means the same turn, which is why the
			// absolute value is compared with 1.
			track->interpolate(seconds, engine);
			// The same orientation: the engine's quaternion is the host's with w negated, up to the sign.
			EXPECT_NEAR(std::fabs(engine.dot(CQuat(host.x, host.y, host.z, -host.w))), 1.f, 1e-4f);
		}
	}
}

TEST_F(KeyConversion, EachControllerClassServesItsOwnKinds)
{
	// The engine track of each host class for the kinds float, position, scale, rotation and colour; "" builds
	// nothing.
	const struct
	{
		SClass_ID SuperClass;
		ulong ClassId;
		// One column for each entry of kinds below, in the same order. The position and point3
		// classes serve position, scale and colour, the scale classes position and scale, and the
		// float and rotation classes just their own kind.
		const char *Tracks[5];
	} cases[] = {
	    {CTRL_FLOAT_CLASS_ID, 0x2001, {"CTrackKeyFramerLinearFloat", "", "", "", ""}},
	    {CTRL_POSITION_CLASS_ID,
	     0x2002,
	     {"", "CTrackKeyFramerLinearVector", "CTrackKeyFramerLinearVector", "", "CTrackKeyFramerLinearRGBA"}},
	    {CTRL_ROTATION_CLASS_ID, 0x2003, {"", "", "", "CTrackKeyFramerLinearQuat", ""}},
	    {CTRL_SCALE_CLASS_ID, 0x2004, {"", "CTrackKeyFramerLinearVector", "CTrackKeyFramerLinearVector", "", ""}},
	    {CTRL_FLOAT_CLASS_ID, 0x2007, {"CTrackKeyFramerBezierFloat", "", "", "", ""}},
	    {CTRL_POSITION_CLASS_ID,
	     0x2008,
	     {"", "CTrackKeyFramerBezierVector", "CTrackKeyFramerBezierVector", "", "CTrackKeyFramerBezierRGBA"}},
	    {CTRL_ROTATION_CLASS_ID, 0x2009, {"", "", "", "CTrackKeyFramerBezierQuat", ""}},
	    {CTRL_POINT3_CLASS_ID,
	     0x200A,
	     {"", "CTrackKeyFramerBezierVector", "CTrackKeyFramerBezierVector", "", "CTrackKeyFramerBezierRGBA"}},
	    {CTRL_SCALE_CLASS_ID, 0x2010, {"", "CTrackKeyFramerBezierVector", "CTrackKeyFramerBezierVector", "", ""}},
	    {CTRL_FLOAT_CLASS_ID, 0x442311, {"CTrackKeyFramerTCBFloat", "", "", "", ""}},
	    {CTRL_POSITION_CLASS_ID,
	     0x442312,
	     {"", "CTrackKeyFramerTCBVector", "CTrackKeyFramerTCBVector", "", "CTrackKeyFramerTCBRGBA"}},
	    {CTRL_ROTATION_CLASS_ID, 0x442313, {"", "", "", "CTrackKeyFramerTCBQuat", ""}},
	    {CTRL_POINT3_CLASS_ID,
	     0x442314,
	     {"", "CTrackKeyFramerTCBVector", "CTrackKeyFramerTCBVector", "", "CTrackKeyFramerTCBRGBA"}},
	    {CTRL_SCALE_CLASS_ID, 0x442315, {"", "CTrackKeyFramerTCBVector", "CTrackKeyFramerTCBVector", "", ""}},
	};
	const TTrackValueKind kinds[] = {trackFloat, trackPosition, trackScale, trackRotation, trackColor};
	for (const auto &[superClass, classId, tracks] : cases)
	{
		// Created directly, not through controller(), because that helper needs a key struct known
		// at compile time and the rows here use many.
		Control *control = CreateBuiltinController(superClass, Class_ID(classId, 0));
		ASSERT_NE(control, nullptr) << std::hex << classId;
		owned.emplace_back(control);
		IKeyControl *keys = GetKeyControlInterface(control);
		ASSERT_NE(keys, nullptr) << std::hex << classId;
		// One default key of the controller's own family.
		keys->SetNumKeys(1);
		for (size_t k = 0; k < 5; ++k)
		{
			const auto track = build(control, kinds[k]);
			// A null track is turned into an empty string, so one comparison covers both a refused
			// kind and the wrong track class.
			EXPECT_EQ(track ? track->getClassName() : std::string(), tracks[k]) << std::hex << classId << " " << k;
		}
	}
}

// Each parameter has its own value, so two fields swapped on the way to the engine key would be
// noticed. None of them is converted, unlike tangents.
TEST_F(KeyConversion, TCBParametersAndScaleTangentsReachTheEngineKey)
{
	ITCBFloatKey tcb;
	tcb.val = 2.f;
	tcb.tens = 0.25f;
	tcb.cont = -0.5f;
	tcb.bias = 0.75f;
	tcb.easeIn = 0.125f;
	tcb.easeOut = 0.375f;
	auto track = build(controller(CTRL_FLOAT_CLASS_ID, TCBINTERP_FLOAT_CLASS_ID, {tcb}), trackFloat);
	const auto key = firstKey<CTrackKeyFramerTCBFloat>(track.get());
	EXPECT_EQ(key.Value, 2.f);
	EXPECT_EQ(key.Tension, 0.25f);
	EXPECT_EQ(key.Continuity, -0.5f);
	EXPECT_EQ(key.Bias, 0.75f);
	EXPECT_EQ(key.EaseIn, 0.125f);
	EXPECT_EQ(key.EaseOut, 0.375f);

	// Bezier scale tangents are per second like the position tangents; the value is the scale's diagonal.
	IBezScaleKey scale;
	scale.val = ScaleValue(Point3(3.f, 1.f, 1.f), QFromAngAxis(HALF_PI_F, Point3(0, 0, 1)));
	scale.intan = Point3(0.001f, 0.f, 0.f);
	scale.outtan = Point3(0.f, 0.f, -0.0005f);
	SetInTanType(scale.flags, BEZKEY_USER);
	SetOutTanType(scale.flags, BEZKEY_USER);
	track = build(controller(CTRL_SCALE_CLASS_ID, HYBRIDINTERP_SCALE_CLASS_ID, {scale}), trackScale);
	const auto bezier = firstKey<CTrackKeyFramerBezierVector>(track.get());
	// The stretch of 3 along X is carried to Y by the quarter turn about Z, giving (1, 3, 1).
	EXPECT_NEAR((bezier.Value - CVector(1, 3, 1)).norm(), 0.f, 1e-5f);
	// The tangents are converted to seconds but not turned with the axes: 0.001 x 4800 = 4.8 stays
	// on X although the value's stretch moved to Y. Likewise -0.0005 x 4800 = -2.4 on Z.
	EXPECT_NEAR((bezier.InTan - CVector(4.8f, 0, 0)).norm(), 0.f, 1e-5f);
	EXPECT_NEAR((bezier.OutTan - CVector(0, 0, -2.4f)).norm(), 0.f, 1e-5f);
	EXPECT_FALSE(bezier.Step);

	// A TCB scale keeps the same diagonal.
	ITCBScaleKey tcbScale;
	// No axes are given, so the three factors come through in place.
	tcbScale.val = ScaleValue(Point3(1.f, 4.f, 0.5f));
	tcbScale.bias = -1.f;
	track = build(controller(CTRL_SCALE_CLASS_ID, TCBINTERP_SCALE_CLASS_ID, {tcbScale}), trackScale);
	const auto tcbKey = firstKey<CTrackKeyFramerTCBVector>(track.get());
	EXPECT_NEAR((tcbKey.Value - CVector(1, 4, 0.5f)).norm(), 0.f, 1e-5f);
	EXPECT_EQ(tcbKey.Bias, -1.f);
}
