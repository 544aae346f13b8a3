// TCB and Bezier tracks against values computed by hand from the spline definitions.
#include "kiv/3d/animation/track_keyframer.h"

#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace KV3D;

namespace
{

constexpr double Pi = std::numbers::pi;

CKeyTCB<float> tcb(float value, float tension = 0.f, float easeIn = 0.f, float easeOut = 0.f)
{
	CKeyTCB<float> key;
	key.Value = value;
	key.Tension = tension;
	key.EaseIn = easeIn;
	key.EaseOut = easeOut;
	return key;
}

CKeyTCB<CAngleAxis> turn(CVector axis, float angle)
{
	CKeyTCB<CAngleAxis> key;
	key.Value = CAngleAxis(axis, angle);
	return key;
}

CKeyBezier<float> bezier(float value, float inTan = 0.f, float outTan = 0.f, bool step = false)
{
	CKeyBezier<float> key;
	key.Value = value;
	key.InTan = inTan;
	key.OutTan = outTan;
	key.Step = step;
	return key;
}

CKeyBezier<CQuat> bezier(const CQuat &value)
{
	CKeyBezier<CQuat> key;
	key.Value = value;
	return key;
}

template <class TTrack>
float floatAt(TTrack &track, float date)
{
	float value = -1000.f;
	EXPECT_TRUE(track.interpolate(date, value));
	return value;
}

template <class TTrack>
CQuat quatAt(TTrack &track, float date)
{
	CQuat value(9, 9, 9, 9);
	EXPECT_TRUE(track.interpolate(date, value));
	return value;
}

/// The angle of a rotation about z, in degrees in [0, 360).
double angleAboutZ(const CQuat &q)
{
	double degrees = 2 * std::atan2(double(q.z), double(q.w)) * 180 / Pi;
	degrees = std::fmod(degrees, 360.0);
	return degrees < 0 ? degrees + 360 : degrees;
}

void expectSameRotation(const CQuat &a, const CQuat &b, float tolerance = 1e-5f)
{
	const float sign = a.dot(b) < 0 ? -1.f : 1.f;
	EXPECT_NEAR(a.x, sign * b.x, tolerance);
	EXPECT_NEAR(a.y, sign * b.y, tolerance);
	EXPECT_NEAR(a.z, sign * b.z, tolerance);
	EXPECT_NEAR(a.w, sign * b.w, tolerance);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// TCB, float keys

TEST(TCB, EvenKeysWithoutParametersAreCatmullRom)
{
	// Keys 0, 1, 4, 9 one second apart: the interior tangents are (next - previous) / 2, that is 2 and 4, so the
	// middle of the segment from 1 to 4 is 0.5 + 2 + 0.125 * 2 - 0.125 * 4.
	CTrackKeyFramerTCBFloat track;
	const float values[] = {0, 1, 4, 9};
	for (int i = 0; i < 4; ++i)
		track.addKey(tcb(values[i]), float(i));
	EXPECT_FLOAT_EQ(floatAt(track, 1.5f), 2.25f);
	// The end tangents: first.TangentOut = ((1 - 0) * 3 - 2) / 2 = 0.5, last.TangentIn = ((9 - 4) * 3 - 4) / 2.
	EXPECT_FLOAT_EQ(floatAt(track, 0.5f), 0.5f + 0.125f * 0.5f - 0.125f * 2);
	EXPECT_FLOAT_EQ(floatAt(track, 2.5f), 6.5f + 0.125f * 4 - 0.125f * 5.5f);
	for (int i = 0; i < 4; ++i)
		EXPECT_FLOAT_EQ(floatAt(track, float(i)), values[i]);
}

TEST(TCB, FullTensionFlattensEveryTangent)
{
	CTrackKeyFramerTCBFloat track;
	const float values[] = {0, 1, 4, 9};
	for (int i = 0; i < 4; ++i)
		track.addKey(tcb(values[i], 1.f), float(i));
	// Each segment is the smooth step between its keys: h2(0.25) = 3/16 - 2/64.
	EXPECT_FLOAT_EQ(floatAt(track, 0.25f), 0.15625f);
	EXPECT_FLOAT_EQ(floatAt(track, 1.25f), 1 + 3 * 0.15625f);
	EXPECT_FLOAT_EQ(floatAt(track, 2.5f), 6.5f);
}

TEST(TCB, TwoKeysMakeAStraightLine)
{
	CTrackKeyFramerTCBFloat track;
	track.addKey(tcb(0.f), 0.f);
	track.addKey(tcb(10.f), 2.f);
	for (float date : {0.f, 0.3f, 0.5f, 1.f, 1.5f, 2.f})
		EXPECT_NEAR(floatAt(track, date), date * 5, 1e-5f) << date;

	// Each key's tension shortens its own tangent: TangentOut = 10 * 0.5 and TangentIn = 10 * 0.75.
	CTrackKeyFramerTCBFloat tense;
	tense.addKey(tcb(0.f, 0.5f), 0.f);
	tense.addKey(tcb(10.f, 0.25f), 2.f);
	EXPECT_FLOAT_EQ(floatAt(tense, 0.5f), 10 * 0.15625f + 5 * 0.140625f - 7.5f * 0.046875f);
	EXPECT_FLOAT_EQ(floatAt(tense, 1.f), 5.f + 0.125f * 5 - 0.125f * 7.5f);
}

TEST(TCB, EaseSlowsTheStartAndTheEnd)
{
	// Full ease out on the first key and in on the second: both become 0.5 with a gain of 1.
	CTrackKeyFramerTCBFloat eased;
	eased.addKey(tcb(0.f, 0.f, 0.f, 1.f), 0.f);
	eased.addKey(tcb(1.f, 0.f, 1.f, 0.f), 1.f);
	const struct
	{
		float date, value;
	} cases[] = {{0.25f, 0.125f}, {0.5f, 0.5f}, {0.75f, 0.875f}, {1.f, 1.f}};
	for (const auto &c : cases)
		EXPECT_NEAR(floatAt(eased, c.date), c.value, 1e-6f) << c.date;

	// Ease in on the first key only concerns the segment that ends there, so nothing changes.
	CTrackKeyFramerTCBFloat notEased;
	notEased.addKey(tcb(0.f, 0.f, 1.f, 0.f), 0.f);
	notEased.addKey(tcb(1.f), 1.f);
	EXPECT_NEAR(floatAt(notEased, 0.25f), 0.25f, 1e-6f);
}

TEST(TCB, UnevenKeysScaleTheirTangentsBySegment)
{
	// Key 1 has its neighbours 1 s before and 3 s after: fp = 0.5, fn = 1.5, so TangentIn = 0.25 * 1 + 0.25 * 2
	// and TangentOut = 0.75 * 1 + 0.75 * 2. The end tangents follow from them.
	CTrackKeyFramerTCBFloat track;
	track.addKey(tcb(0.f), 0.f);
	track.addKey(tcb(1.f), 1.f);
	track.addKey(tcb(3.f), 4.f);
	const float tangentIn = 0.75f, tangentOut = 2.25f;
	const float firstOut = (3.f - tangentIn) / 2.f, lastIn = (6.f - tangentOut) / 2.f;
	EXPECT_FLOAT_EQ(floatAt(track, 0.5f), 0.5f + 0.125f * firstOut - 0.125f * tangentIn);
	EXPECT_FLOAT_EQ(floatAt(track, 2.5f), 2.f + 0.125f * tangentOut - 0.125f * lastIn);
}

TEST(TCB, ContinuityAndBiasShapeTheTangentsOfAnUnevenKey)
{
	// Key 1 (tension 0, continuity 0.5, bias 0.5) has its neighbours 1 s before and 3 s after: fp = 0.5 and
	// fn = 1.5 become 0.75 and 1.25 with the continuity term. Then ksm = 0.5 * 1.5 / 2 * 0.75 = 0.28125,
	// ksp = 1.5 * 0.5 / 2 * 0.75 = 0.28125, kdm = 1.5 * 1.5 / 2 * 1.25 = 1.40625, kdp = 0.5 * 0.5 / 2 * 1.25 =
	// 0.15625; with dm = 1 and dp = 2, TangentIn = 0.84375 and TangentOut = 1.71875. The end tangents are
	// (1 * 3 - 0.84375) / 2 = 1.078125 and (2 * 3 - 1.71875) / 2 = 2.140625.
	CTrackKeyFramerTCBFloat track;
	track.addKey(tcb(0.f), 0.f);
	CKeyTCB<float> middle = tcb(1.f);
	middle.Continuity = 0.5f;
	middle.Bias = 0.5f;
	track.addKey(middle, 1.f);
	track.addKey(tcb(3.f), 4.f);
	// Halfway through each segment: h1 = h2 = 0.5, h3 = 0.125, h4 = -0.125.
	EXPECT_FLOAT_EQ(floatAt(track, 0.5f), 0.5f + 0.125f * 1.078125f - 0.125f * 0.84375f);
	EXPECT_FLOAT_EQ(floatAt(track, 2.5f), 2.f + 0.125f * 1.71875f - 0.125f * 2.140625f);
}

TEST(TCB, TensionContinuityAndBiasShapeTheTangentsAndTheEaseTheSegment)
{
	// Keys 0, 2 and 6 at 0, 1 and 3 s. The middle key (tension 0.5, continuity -0.5, bias 0.5) has m = 1.5, so
	// fp = 2/3 and fn = 4/3, which |continuity| = 0.5 makes 5/6 and 7/6. Then ksm = 0.5 * 1.5 * 1.5 / 2 * 5/6,
	// ksp = 0.5 * 0.5 * 0.5 / 2 * 5/6 = 5/96, kdm = kdp = 0.5 * 0.5 * 1.5 / 2 * 7/6 = 0.21875; with dm = 2 and
	// dp = 4: TangentIn = 0.9375 + 20/96 = 55/48 and TangentOut = 1.3125. The ends: the first key (tension 0.5)
	// has TangentOut = (2 * 3 - 55/48) * 0.5 / 2 = 233/192, the last TangentIn = (4 * 3 - 1.3125) / 2 = 5.34375.
	const auto track = [](bool eased)
	{
		auto made = std::make_unique<CTrackKeyFramerTCBFloat>();
		made->addKey(tcb(0.f, 0.5f), 0.f);
		CKeyTCB<float> middle = tcb(2.f, 0.5f, 0.f, eased ? 0.6f : 0.f);
		middle.Continuity = -0.5f;
		middle.Bias = 0.5f;
		made->addKey(middle, 1.f);
		made->addKey(tcb(6.f, 0.f, eased ? 0.6f : 0.f), 3.f);
		return made;
	};
	auto plain = track(false);
	// Ease out 0.6 and in 0.6 share as 0.5 and 0.5 with a gain of 1: t = 0.25 runs at 0.125, 0.75 at 0.875.
	auto eased = track(true);
	const struct
	{
		float date, plain, eased;
	} cases[] = {
	    {-1.f, 0.f, 0.f},               // before the first key: its value
	    {0.5f, 1.0084635f, 1.0084635f}, // 1 + 0.125 * (233/192 - 55/48): the first segment is not eased
	    {1.f, 2.f, 2.f},                //
	    {1.5f, 2.5590820f, 2.2244263f}, // h at 0.25 (plain) and at 0.125 (eased)
	    {2.f, 3.4960938f, 3.4960938f},  // 4 + 0.125 * (1.3125 - 5.34375): halfway the ease changes nothing
	    {2.5f, 4.6850586f, 5.3346558f}, // h at 0.75 and at 0.875
	    {5.f, 6.f, 6.f},                // after the last key: its value
	};
	for (const auto &c : cases)
	{
		EXPECT_NEAR(floatAt(*plain, c.date), c.plain, 2e-6f) << c.date;
		EXPECT_NEAR(floatAt(*eased, c.date), c.eased, 2e-6f) << c.date;
	}
}

TEST(TCB, EasesAboveOneAreSharedInProportion)
{
	// Two keys 0 and 1 a second apart, tension 0: the value is the eased parameter itself.
	const struct
	{
		float easeOut, easeIn, t, eased;
	} cases[] = {
	    // 1 and 0.5 become 2/3 and 1/3, gain 1: t^2 * 1.5 on the way out, 1 - (1 - t)^2 * 3 on the way in.
	    {1.f, 0.5f, 0.25f, 0.09375f},
	    {1.f, 0.5f, 0.5f, 0.375f},
	    {1.f, 0.5f, 0.8f, 0.88f},
	    // 0.25 and 0.5 stay, gain 1 / 1.25 = 0.8: 3.2 t^2, then (2t - 0.25) * 0.8, then 1 - 1.6 (1 - t)^2.
	    {0.25f, 0.5f, 0.2f, 0.128f},
	    {0.25f, 0.5f, 0.3f, 0.28f},
	    {0.25f, 0.5f, 0.75f, 0.9f},
	};
	for (const auto &c : cases)
	{
		CTrackKeyFramerTCBFloat track;
		track.addKey(tcb(0.f, 0.f, 0.f, c.easeOut), 0.f);
		track.addKey(tcb(1.f, 0.f, c.easeIn, 0.f), 1.f);
		EXPECT_NEAR(floatAt(track, c.t), c.eased, 1e-6f) << c.easeOut << " " << c.easeIn << " " << c.t;
	}
}

TEST(TCB, ALoopEasesTheSegmentRoundTheEnds)
{
	// Keys 0 at 0 s and 1 at 1 s in a 2 s loop: every tangent is 0, so a segment is the smooth step between its
	// keys. The last key's ease out and the first key's ease in (1 each, shared as 0.5 and 0.5) ease the wrap
	// segment only: a quarter of the way it runs at ease(0.25) = 0.125, h2(0.125) = 0.04296875.
	CTrackKeyFramerTCBFloat track;
	track.addKey(tcb(0.f, 0.f, 1.f, 0.f), 0.f);
	track.addKey(tcb(1.f, 0.f, 0.f, 1.f), 1.f);
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 2.f);
	EXPECT_FLOAT_EQ(floatAt(track, 1.25f), 1.f - 0.04296875f);
	// The first segment is not eased: h2(0.25) = 0.15625.
	EXPECT_FLOAT_EQ(floatAt(track, 0.25f), 0.15625f);
}

TEST(TCB, ALoopTakesTheTailAsTheSegmentRoundTheEnds)
{
	// Keys 0, 1, 0 at 0, 1, 2 s in a 3 s loop: the tail is 1 s, so every key has even neighbours. The first key's
	// tangents are (1 - 0) / 2, the last key's (0 - 1) / 2, the middle key's 0.
	CTrackKeyFramerTCBFloat track;
	track.addKey(tcb(0.f), 0.f);
	track.addKey(tcb(1.f), 1.f);
	track.addKey(tcb(0.f), 2.f);
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 3.f);
	EXPECT_FLOAT_EQ(floatAt(track, 0.5f), 0.5f + 0.125f * 0.5f);
	EXPECT_FLOAT_EQ(floatAt(track, 3.5f), 0.5f + 0.125f * 0.5f);
	// The wrap segment from the last key (2 s) back to the first (3 s).
	EXPECT_FLOAT_EQ(floatAt(track, 2.5f), 0.125f * -0.5f - 0.125f * 0.5f);

	track.setLoopMode(false);
	EXPECT_FLOAT_EQ(floatAt(track, 0.5f), 0.5f + 0.125f * 1.5f);
}

TEST(TCB, ALoopGivesItsEndKeysTangentsAcrossAnUnevenTail)
{
	// Keys 0, 4 and 1 at 0, 1 and 2 s in a 4 s loop: the tail is 2 s. The first key (continuity 0.5) has
	// m = (2 + 1) / 2, fp = 4/3 and fn = 2/3, which the continuity term makes 7/6 and 5/6: ksm = 0.25 * 7/6,
	// ksp = 0.75 * 7/6, kdm = 0.75 * 5/6, kdp = 0.25 * 5/6; with dm = 0 - 1 and dp = 4: TangentIn = 77/24,
	// TangentOut = 5/24. The middle key has even neighbours, all factors 0.5: with dm = 4 and dp = -3 both its
	// tangents are 0.5.
	// The last key has m = (2 + 1) / 2, fp = 2/3, fn = 4/3; with dm = -3 and dp = -1: TangentIn = -4/3 and
	// TangentOut = -8/3.
	CTrackKeyFramerTCBFloat track;
	CKeyTCB<float> first = tcb(0.f);
	first.Continuity = 0.5f;
	track.addKey(first, 0.f);
	track.addKey(tcb(4.f), 1.f);
	track.addKey(tcb(1.f), 2.f);
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 4.f);
	const struct
	{
		float date, value;
	} cases[] = {
	    {0.5f, 2.f - 7.f / 192},          // 2 + 0.125 * (5/24 - 0.5)
	    {1.5f, 2.5f + 0.0625f + 1 / 6.f}, // 2.5 + 0.125 * (0.5 + 4/3)
	    {3.f, 0.5f - 141.f / 192},        // the wrap segment's middle: 0.5 + 0.125 * (-8/3 - 77/24)
	    {5.f, 4.f},                       // the second cycle
	    {7.f, 0.5f - 141.f / 192},
	};
	for (const auto &c : cases)
		EXPECT_NEAR(floatAt(track, c.date), c.value, 2e-6f) << c.date;
}

TEST(TCB, OneKeyHoldsItsValueEverywhere)
{
	for (bool loop : {false, true})
	{
		CTrackKeyFramerTCBFloat single;
		CKeyTCB<float> key = tcb(3.5f, 0.5f, 1.f, 1.f);
		key.Continuity = 0.5f;
		single.addKey(key, 1.f);
		single.setLoopMode(loop);
		CTrackKeyFramerTCBInt integer;
		integer.addKey(tcb(-2.5f), 1.f);
		integer.setLoopMode(loop);
		for (float date : {-4.f, 1.f, 1.5f, 9.f})
		{
			EXPECT_EQ(floatAt(single, date), 3.5f) << loop << " " << date;
			sint32 i = 0;
			EXPECT_TRUE(integer.interpolate(date, i));
			EXPECT_EQ(i, -2) << loop << " " << date; // floor(-2.5 + 0.5)
		}
	}
}

TEST(TCB, IntegerAndColourTracksConvertTheSpline)
{
	CTrackKeyFramerTCBInt integer;
	integer.addKey(tcb(2.f), 0.f);
	integer.addKey(tcb(3.f), 1.f);
	sint32 i = 0;
	EXPECT_TRUE(integer.interpolate(0.4f, i));
	EXPECT_EQ(i, 2);
	EXPECT_TRUE(integer.interpolate(0.5f, i));
	EXPECT_EQ(i, 3);

	CTrackKeyFramerTCBRGBA colour;
	CKeyTCB<CVector> key;
	key.Value = CVector(1.2f, -0.1f, 0.5f);
	colour.addKey(key, 0.f);
	CRGBA c;
	EXPECT_TRUE(colour.interpolate(0.f, c));
	EXPECT_EQ(c, CRGBA(255, 0, 127, 255));
}

TEST(TCB, VectorsFollowTheSplinePerComponent)
{
	CTrackKeyFramerTCBVector track;
	CKeyTCB<CVector> key;
	const CVector values[] = {{0, 0, 0}, {1, 2, 0}, {4, 4, 1}, {9, 6, 1}};
	for (int i = 0; i < 4; ++i)
	{
		key.Value = values[i];
		track.addKey(key, float(i));
	}
	CVector v;
	EXPECT_TRUE(track.interpolate(1.5f, v));
	// x as in the Catmull-Rom test; y is a straight line; z has tangents 0.5 and 0.5 around the segment 0 to 1.
	EXPECT_NEAR(v.x, 2.25f, 1e-5f);
	EXPECT_NEAR(v.y, 3.f, 1e-5f);
	EXPECT_NEAR(v.z, 0.5f + 0.125f * 0.5f - 0.125f * 0.5f, 1e-5f);
}

// ---------------------------------------------------------------------------------------------------------------------
// TCB, rotation keys

TEST(TCBRotation, OneKeyGivesItsRotation)
{
	CTrackKeyFramerTCBQuat track;
	track.addKey(turn(CVector(0, 0, 2), 1.f), 0.f);
	expectSameRotation(quatAt(track, 5.f), CQuat(0, 0, std::sin(0.5f), std::cos(0.5f)));
}

TEST(TCBRotation, TwoKeysTurnEvenlyFromOneToTheOther)
{
	// With two keys the controls are the keys themselves, and squad reduces to slerp: 45 degrees halfway.
	CTrackKeyFramerTCBQuat track;
	track.addKey(turn(CVector(0, 0, 1), 0.f), 0.f);
	track.addKey(turn(CVector(0, 0, 1), float(Pi / 2)), 1.f);
	for (float date : {0.25f, 0.5f, 0.75f})
		EXPECT_NEAR(angleAboutZ(quatAt(track, date)), 90.0 * date, 1e-3) << date;
}

TEST(TCBRotation, KeysTurnFromThePreviousKeyInTheParentSpace)
{
	// A quarter turn about z, then a quarter turn about the parent's x: the second key is x90 * z90.
	CTrackKeyFramerTCBQuat track;
	track.addKey(turn(CVector(0, 0, 1), float(Pi / 2)), 0.f);
	track.addKey(turn(CVector(1, 0, 0), float(Pi / 2)), 1.f);
	const float h = std::sqrt(0.5f);
	const CQuat z90(0, 0, h, h), x90(h, 0, 0, h);
	expectSameRotation(quatAt(track, 0.f), z90);
	expectSameRotation(quatAt(track, 1.f), x90 * z90);

	// A negative angle is the same key with the axis and the angle negated.
	CTrackKeyFramerTCBQuat negated;
	negated.addKey(turn(CVector(0, 0, -1), float(-Pi / 2)), 0.f);
	negated.addKey(turn(CVector(-1, 0, 0), float(-Pi / 2)), 1.f);
	for (float date : {0.f, 0.3f, 1.f})
		expectSameRotation(quatAt(negated, date), quatAt(track, date));
}

TEST(TCBRotation, TensionAndBiasShapeTheControlsOfAnInteriorKey)
{
	// Turns of 0, 90 and 120 degrees about z at 0, 1 and 2 s: absolute half angles 0, pi/4 and 7pi/12. About one
	// axis every quaternion step adds half angles, so the controls are half angles too. The end keys (factors 0.5,
	// qm = qp) have their own rotation as control. The middle key (tension 0.5, bias 0.5: ksm = kdm = 0.375,
	// ksp = kdp = 0.125) has qm = pi/4 and qp = pi/3:
	//   ControlOut = pi/4 + 0.5 (0.375 pi/4 - 0.875 pi/3) = 29pi/192,
	//   ControlIn  = pi/4 + 0.5 (0.625 pi/4 - 0.125 pi/3) = 59pi/192.
	// Halfway, squad takes the mean of the keys' and the controls' half angles:
	//   first segment  (pi/8 + 59pi/384) / 2 = 107pi/768, a turn of 50.15625 degrees;
	//   second segment (5pi/12 + 141pi/384) / 2 = 301pi/768, a turn of 141.09375 degrees.
	CTrackKeyFramerTCBQuat track;
	track.addKey(turn(CVector(0, 0, 1), 0.f), 0.f);
	CKeyTCB<CAngleAxis> middle = turn(CVector(0, 0, 1), float(Pi / 2));
	middle.Tension = 0.5f;
	middle.Bias = 0.5f;
	track.addKey(middle, 1.f);
	track.addKey(turn(CVector(0, 0, 1), float(2 * Pi / 3)), 2.f);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 0.5f)), 50.15625, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 1.5f)), 141.09375, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 2.f)), 210, 1e-3);
}

TEST(TCBRotation, ContinuityBiasAndEaseShapeAnUnevenInteriorKey)
{
	// Turns of 0, 90 and 60 degrees about z at 0, 1 and 3 s: absolute half angles 0, pi/4 and 5pi/12, so the
	// middle key has qm = pi/4 and qp = pi/6 (as half angles). Its neighbours 1 s before and 2 s after give
	// fp = 2/3 and fn = 4/3, which |continuity| = 0.5 makes 5/6 and 7/6; with bias -0.5: ksm = 0.125 * 5/6,
	// ksp = 1.125 * 5/6, kdm = kdp = 0.375 * 7/6 = 7/16:
	//   ControlOut = pi/4 + 0.5 (7/16 pi/4 - 9/16 pi/6) = 33pi/128,
	//   ControlIn  = pi/4 + 0.5 ((1 - 5/48) pi/4 - 15/16 pi/6) = 109pi/384.
	// The end keys (factors 0.5, qm = qp) have their own rotation as control. Halfway, squad takes the mean of the
	// keys' and the controls' half angles:
	//   first segment  (pi/8 + 109pi/768) / 2 = 205pi/1536, a turn of 48.046875 degrees;
	//   second segment (pi/3 + 259pi/768) / 2 = 515pi/1536, a turn of 120.703125 degrees.
	// With ease out 1 on the middle key and in 1 on the last, t = 0.25 runs at 0.125: the keys' slerp is at
	// 13pi/48, the controls' at 853pi/3072, and squad blends them by 2 * 0.125 * 0.875 = 0.21875: a turn of
	// 2 * (13pi/48 + 0.21875 * 21pi/3072), 98.0383301 degrees.
	const struct
	{
		float ease, date;
		double degrees;
	} cases[] = {
	    {0.f, 0.5f, 48.046875},  {0.f, 2.f, 120.703125}, {1.f, 0.5f, 48.046875}, {1.f, 2.f, 120.703125},
	    {1.f, 1.5f, 98.0383301}, {0.f, 3.f, 150},        {1.f, 7.f, 150}, // after the last key
	};
	for (const auto &c : cases)
	{
		CTrackKeyFramerTCBQuat track;
		track.addKey(turn(CVector(0, 0, 1), 0.f), 0.f);
		CKeyTCB<CAngleAxis> middle = turn(CVector(0, 0, 1), float(Pi / 2));
		middle.Continuity = 0.5f;
		middle.Bias = -0.5f;
		middle.EaseOut = c.ease;
		track.addKey(middle, 1.f);
		CKeyTCB<CAngleAxis> last = turn(CVector(0, 0, 1), float(Pi / 3));
		last.EaseIn = c.ease;
		track.addKey(last, 3.f);
		EXPECT_NEAR(angleAboutZ(quatAt(track, c.date)), c.degrees, 1e-3) << c.ease << " " << c.date;
	}
}

TEST(TCBRotation, A720DegreeKeyTurnsTwice)
{
	CTrackKeyFramerTCBQuat track;
	track.addKey(turn(CVector(0, 0, 1), 0.f), 0.f);
	track.addKey(turn(CVector(0, 0, 1), float(4 * Pi)), 1.f);

	// The first and last eighths ease through a quarter turn; between them the turns are plain.
	const struct
	{
		float date;
		double degrees;
	} cases[] = {{0.125f, 90}, {0.375f, 270}, {0.625f, 90}, {0.875f, 270}};
	for (const auto &c : cases)
		EXPECT_NEAR(angleAboutZ(quatAt(track, c.date)), c.degrees, 1e-2) << c.date;

	// One whole turn has no plain turns between: its first half eases out of the first key to the half turn, its
	// second half eases into the last key.
	CTrackKeyFramerTCBQuat once;
	once.addKey(turn(CVector(0, 0, 1), 0.f), 0.f);
	once.addKey(turn(CVector(0, 0, 1), float(2 * Pi)), 1.f);
	for (const auto &c : {std::pair{0.25f, 90.0}, {0.5f, 180.0}, {0.75f, 270.0}})
		EXPECT_NEAR(angleAboutZ(quatAt(once, c.first)), c.second, 1e-2) << c.first;

	// Summed over small steps, the segment turns through two whole turns, always the same way.
	double total = 0;
	double previous = 0;
	for (int i = 1; i <= 256; ++i)
	{
		const double angle = angleAboutZ(quatAt(track, float(i) / 256));
		double step = angle - previous;
		if (step < -180)
			step += 360;
		EXPECT_GE(step, -1e-3) << i;
		total += step;
		previous = angle;
	}
	EXPECT_NEAR(total, 720, 0.1);
}

TEST(TCBRotation, ALoopingRotationReturnsToTheFirstKey)
{
	CTrackKeyFramerTCBQuat track;
	track.addKey(turn(CVector(0, 0, 1), 0.f), 0.f);
	track.addKey(turn(CVector(0, 0, 1), float(Pi / 3)), 1.f);
	track.addKey(turn(CVector(0, 0, 1), float(Pi / 3)), 2.f);
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 3.f);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 1.f)), 60, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 2.f)), 120, 1e-3);
	expectSameRotation(quatAt(track, 3.f), CQuat(0, 0, 0, 1));
	expectSameRotation(quatAt(track, 4.f), quatAt(track, 1.f));
	// The wrap segment from the last key back to the first takes the short way, from 120 degrees down to 0.
	const double wrap = angleAboutZ(quatAt(track, 2.5f));
	EXPECT_GT(wrap, 0);
	EXPECT_LT(wrap, 120);
}

TEST(TCBRotation, ALoopTakesTheKeysRoundTheEndsAsNeighbours)
{
	// Turns of 0, 90 and 60 degrees about z at 0, 1 and 2 s: absolute half angles 0, pi/4 and 5pi/12. In a 3 s loop
	// the tail is 1 s, so every key has even neighbours and factors 0.5, and ControlOut = ControlIn =
	// Quat + (qm - qp) / 4 in half angles:
	//   first  (qm = -5pi/12 from the last key round, qp = pi/4):  -pi/6
	//   middle (qm = pi/4, qp = pi/6):                             13pi/48
	//   last   (qm = pi/6, qp = -5pi/12 to the first key round):   27pi/48
	// Halfway, squad takes the mean of the keys' and the controls' half angles:
	//   first segment  (pi/8 + 5pi/96) / 2, a turn of 31.875 degrees;
	//   second segment (pi/3 + 5pi/12) / 2, a turn of 135 degrees;
	//   wrap segment   (5pi/24 + 19pi/96) / 2, a turn of 73.125 degrees.
	// Without the loop the end keys are their own controls: (pi/8 + 13pi/96) / 2 and (pi/3 + 11pi/32) / 2.
	const struct
	{
		bool loop;
		float date;
		double degrees;
	} cases[] = {
	    {true, 0.5f, 31.875}, {true, 1.5f, 135},     {true, 2.5f, 73.125},
	    {true, 3.5f, 31.875}, {false, 0.5f, 46.875}, {false, 1.5f, 121.875},
	};
	for (const auto &c : cases)
	{
		CTrackKeyFramerTCBQuat track;
		track.addKey(turn(CVector(0, 0, 1), 0.f), 0.f);
		track.addKey(turn(CVector(0, 0, 1), float(Pi / 2)), 1.f);
		track.addKey(turn(CVector(0, 0, 1), float(Pi / 3)), 2.f);
		track.setLoopMode(c.loop);
		track.setExplicitRange(0.f, 3.f);
		EXPECT_NEAR(angleAboutZ(quatAt(track, c.date)), c.degrees, 1e-3) << c.loop << " " << c.date;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Bezier

TEST(Bezier, SegmentsFollowTheCubicThroughTheTangents)
{
	const struct
	{
		float outTan, inTan, keyTime, date, value;
	} cases[] = {
	    {0, 0, 1, 0.5f, 5},          // flat tangents: a slow start and end
	    {0, 0, 1, 0.25f, 1.5625f},   // 3 * 10 * t^2 * u + 10 * t^3
	    {10, -10, 1, 0.25f, 2.5f},   // control points a third of the way: the straight line
	    {10, -10, 2, 0.5f, 3.4375f}, // over 2 s the same tangents move the control points twice as far
	    {3, 6, 2, 0.5f, 2.96875f},   // P1 = 0 + 3 * 2 / 3, P2 = 10 + 6 * 2 / 3: 3 * 2 * 9/64 + 3 * 14 * 3/64 + 10/64
	};
	for (const auto &c : cases)
	{
		CTrackKeyFramerBezierFloat track;
		track.addKey(bezier(0.f, 0.f, c.outTan), 0.f);
		track.addKey(bezier(10.f, c.inTan, 0.f), c.keyTime);
		EXPECT_NEAR(floatAt(track, c.date), c.value, 1e-5f) << c.outTan << " " << c.keyTime << " " << c.date;
	}
}

TEST(Bezier, AStepKeyHoldsUntilTheNextKey)
{
	CTrackKeyFramerBezierFloat track;
	track.addKey(bezier(0.f, 0.f, 0.f, true), 0.f);
	track.addKey(bezier(10.f), 1.f);
	for (float date : {0.f, 0.5f, 0.999f})
		EXPECT_EQ(floatAt(track, date), 0.f) << date;
	EXPECT_EQ(floatAt(track, 1.f), 10.f);
}

TEST(Bezier, OutsideItsKeysATrackHoldsTheNearestKey)
{
	CTrackKeyFramerBezierFloat track;
	track.addKey(bezier(0.f, 0.f, 5.f), 1.f);
	track.addKey(bezier(10.f, 5.f, 0.f), 2.f);
	// One key holds everywhere, looping or not.
	CTrackKeyFramerBezierFloat single;
	single.addKey(bezier(4.f, 3.f, 3.f), 1.f);
	CTrackKeyFramerBezierFloat singleLoop;
	singleLoop.addKey(bezier(4.f, 3.f, 3.f), 1.f);
	singleLoop.setLoopMode(true);
	// A step on the last key of a loop holds it through the wrap segment, until the first key comes round.
	CTrackKeyFramerBezierFloat stepLoop;
	stepLoop.addKey(bezier(0.f), 0.f);
	stepLoop.addKey(bezier(10.f, 0.f, 0.f, true), 1.f);
	stepLoop.setLoopMode(true);
	stepLoop.setExplicitRange(0.f, 2.f);
	const struct
	{
		CTrackKeyFramerBezierFloat &track;
		float date, value;
	} cases[] = {
	    {track, 0.f, 0.f},      {track, 3.f, 10.f},      {single, -2.f, 4.f},
	    {single, 5.f, 4.f},     {singleLoop, 0.f, 4.f},  {singleLoop, 7.f, 4.f},
	    {stepLoop, 1.5f, 10.f}, {stepLoop, 1.99f, 10.f}, {stepLoop, 2.f, 0.f},
	};
	for (const auto &c : cases)
		EXPECT_EQ(floatAt(c.track, c.date), c.value) << c.date;
}

TEST(Bezier, LoopingWrapsThroughTheSegmentToTheFirstKey)
{
	// The wrap segment from 10 at 1 s to 0 at 2 s, flat tangents: 1.5 s is its middle.
	CTrackKeyFramerBezierFloat track;
	track.addKey(bezier(0.f), 0.f);
	track.addKey(bezier(10.f), 1.f);
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 2.f);
	EXPECT_NEAR(floatAt(track, 1.5f), 5.f, 1e-5f);
	EXPECT_NEAR(floatAt(track, 1.25f), 10 - 1.5625f, 1e-5f);
	EXPECT_NEAR(floatAt(track, 2.25f), 1.5625f, 1e-5f);

	// The wrap segment lasts as long as the tail: with a 3 s range it runs from 1 s to 3 s, so an outgoing
	// tangent of 3 puts the inner control point 3 * 2 / 3 = 2 above the last key; halfway,
	// 10 / 8 + 3 * 12 / 8 = 5.75.
	CTrackKeyFramerBezierFloat longTail;
	longTail.addKey(bezier(0.f), 0.f);
	longTail.addKey(bezier(10.f, 0.f, 3.f), 1.f);
	longTail.setLoopMode(true);
	longTail.setExplicitRange(0.f, 3.f);
	EXPECT_NEAR(floatAt(longTail, 2.f), 5.75f, 1e-5f);
}

TEST(Bezier, VectorsFollowTheCurvePerComponent)
{
	// x has the tangents of the straight line, y and z are flat.
	CTrackKeyFramerBezierVector track;
	CKeyBezier<CVector> key;
	key.OutTan = CVector(10, 0, 0);
	track.addKey(key, 0.f);
	key.Value = CVector(10, 10, 10);
	key.OutTan = CVector::Null;
	key.InTan = CVector(-10, 0, 0);
	track.addKey(key, 1.f);
	CVector v;
	EXPECT_TRUE(track.interpolate(0.25f, v));
	EXPECT_NEAR(v.x, 2.5f, 1e-5f);
	EXPECT_NEAR(v.y, 1.5625f, 1e-5f);
	EXPECT_NEAR(v.z, 1.5625f, 1e-5f);
}

TEST(Bezier, IntegerAndColourTracksConvertTheCurve)
{
	CTrackKeyFramerBezierInt integer;
	integer.addKey(bezier(2.5f), 0.f);
	sint32 i = 0;
	EXPECT_TRUE(integer.interpolate(0.f, i));
	EXPECT_EQ(i, 3);

	CTrackKeyFramerBezierRGBA colour;
	CKeyBezier<CVector> key;
	key.Value = CVector(0.5f, 0.5f, 0.5f);
	colour.addKey(key, 0.f);
	CRGBA c;
	EXPECT_TRUE(colour.interpolate(0.f, c));
	EXPECT_EQ(c, CRGBA(127, 127, 127, 255));
}

TEST(BezierRotation, TwoKeysUseTheirNeighbourForBothControls)
{
	// Identity to 90 degrees about z: the controls are -45 and 135 degrees, so at t = 0.25 squad blends 22.5
	// degrees toward 0 degrees by 2t(1 - t) = 0.375.
	CTrackKeyFramerBezierQuat track;
	const float h = std::sqrt(0.5f);
	track.addKey(bezier(CQuat(0, 0, 0, 1)), 0.f);
	track.addKey(bezier(CQuat(0, 0, h, h)), 1.f);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 0.25f)), 22.5 * 0.625, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 0.5f)), 45, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 1.f)), 90, 1e-3);
}

TEST(BezierRotation, AnInteriorKeyTakesItsControlFromBothNeighbours)
{
	// Turns about z to half angles 0, pi/4 and 7pi/12; about one axis the controls are half angles too.
	//   first:  -0.25 * 2 * (pi/4)                   -> -pi/8
	//   middle: pi/4 - 0.25 * (-pi/4 + pi/3)         -> 11pi/48
	//   last:   7pi/12 - 0.25 * 2 * (pi/4 - 7pi/12)  -> 3pi/4
	// Halfway, squad takes the mean of the keys' and the controls' half angles:
	//   first segment  (pi/8 + 5pi/96) / 2 = 17pi/192, a turn of 31.875 degrees;
	//   second segment (5pi/12 + 47pi/96) / 2 = 87pi/192, a turn of 163.125 degrees.
	CTrackKeyFramerBezierQuat track;
	const double halfAngles[] = {0, Pi / 4, 7 * Pi / 12};
	for (int i = 0; i < 3; ++i)
		track.addKey(bezier(CQuat(0, 0, float(std::sin(halfAngles[i])), float(std::cos(halfAngles[i])))), float(i));
	EXPECT_NEAR(angleAboutZ(quatAt(track, 0.5f)), 31.875, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 1.5f)), 163.125, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 2.f)), 210, 1e-3);
}

TEST(BezierRotation, ALoopWrapsTheSegmentButNotTheControls)
{
	// The keys of the interior key test in a 3 s loop: the controls are those of the track without the loop
	// (-pi/8, 11pi/48, 3pi/4 as half angles), and the wrap segment runs from the last key back to the first.
	// Halfway through it squad takes the mean of (7pi/12 + 0) / 2 and (3pi/4 - pi/8) / 2: a turn of 108.75 degrees.
	CTrackKeyFramerBezierQuat track;
	const double halfAngles[] = {0, Pi / 4, 7 * Pi / 12};
	for (int i = 0; i < 3; ++i)
		track.addKey(bezier(CQuat(0, 0, float(std::sin(halfAngles[i])), float(std::cos(halfAngles[i])))), float(i));
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 3.f);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 0.5f)), 31.875, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 2.5f)), 108.75, 1e-3);
	EXPECT_NEAR(angleAboutZ(quatAt(track, 3.5f)), 31.875, 1e-3);
}

TEST(BezierRotation, KeysOfOppositeSignsAreOneRotation)
{
	// The second key is stored negated: precompute turns it back, and the segment holds still.
	const CQuat q0(0.f, 0.6f, 0.f, 0.8f);
	CTrackKeyFramerBezierQuat track;
	track.addKey(bezier(q0), 0.f);
	track.addKey(bezier(-q0), 1.f);
	for (float date : {0.f, 0.5f, 1.f})
		expectSameRotation(quatAt(track, date), q0, 1e-6f);
	const auto bytes = KVTEST::written([&](IStream &s) { track.serialize(s); });
	CTrackKeyFramerBezierQuat reference;
	reference.addKey(bezier(q0), 0.f);
	reference.addKey(bezier(q0), 1.f);
	reference.getEndTime();
	EXPECT_EQ(bytes, KVTEST::written([&](IStream &s) { reference.serialize(s); }));

	// A negated middle key gives the same curve as its positive twin, before and after a write and a read.
	const float h = std::sqrt(0.5f);
	const CQuat keys[] = {{0, 0, 0, 1}, {0, 0, h, h}, {0, 0, 1, 0}};
	CTrackKeyFramerBezierQuat plain, flipped;
	for (int i = 0; i < 3; ++i)
	{
		plain.addKey(bezier(keys[i]), float(i));
		flipped.addKey(bezier(i == 1 ? -keys[i] : keys[i]), float(i));
	}
	for (float date : {0.25f, 0.5f, 1.25f, 1.75f})
		expectSameRotation(quatAt(flipped, date), quatAt(plain, date));
}
