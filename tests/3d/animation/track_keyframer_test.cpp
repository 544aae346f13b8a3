#include "kiv/3d/animation/track_keyframer.h"

#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

template <class TTrack>
float floatAt(TTrack &track, float date)
{
	float value = -1000.f;
	EXPECT_TRUE(track.interpolate(date, value));
	return value;
}

/// Linear float keys 10 at 1 s and 20 at 3 s.
CTrackKeyFramerLinearFloat tenAndTwenty()
{
	CTrackKeyFramerLinearFloat track;
	track.addKey({10.f}, 1.f);
	track.addKey({20.f}, 3.f);
	return track;
}

template <class TTrack>
std::vector<uint8> bytesOf(TTrack &track)
{
	return KVTEST::written([&](IStream &s) { track.serialize(s); });
}

template <class TTrack>
void readInto(TTrack &track, const std::vector<uint8> &bytes)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	track.serialize(stream);
}

} // namespace

TEST(KeyFramer, NotLoopingHoldsTheEndKeysAndInterpolatesBetween)
{
	auto track = tenAndTwenty();
	const struct
	{
		float date, value;
	} cases[] = {{0, 10}, {1, 10}, {2, 15}, {3, 20}, {5, 20}};
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(floatAt(track, c.date), c.value) << c.date;
	EXPECT_EQ(track.getBeginTime(), 1.f);
	EXPECT_EQ(track.getEndTime(), 3.f);
}

TEST(KeyFramer, LoopsOverTheRangeFromTheFirstKey)
{
	// Range from the keys: the cycle is [1, 3).
	auto fromKeys = tenAndTwenty();
	fromKeys.setLoopMode(true);
	const struct
	{
		float date, value;
	} cycle[] = {{4, 15}, {0, 15}, {3, 10}, {-1, 10}, {2.5f, 17.5f}};
	for (const auto &c : cycle)
		EXPECT_FLOAT_EQ(floatAt(fromKeys, c.date), c.value) << c.date;

	// An explicit range of 4 s makes the cycle [1, 5) with a segment from the last key back to the first.
	auto explicitRange = tenAndTwenty();
	explicitRange.setLoopMode(true);
	explicitRange.setExplicitRange(0.f, 4.f);
	const struct
	{
		float date, value;
	} wrap[] = {{4, 15}, {3.5f, 17.5f}, {5, 10}, {0, 15}};
	for (const auto &c : wrap)
		EXPECT_FLOAT_EQ(floatAt(explicitRange, c.date), c.value) << c.date;
	EXPECT_EQ(explicitRange.getBeginTime(), 0.f);
	EXPECT_EQ(explicitRange.getEndTime(), 4.f);

	// Back to the range of the keys: the times answer it before any evaluation, and the cycle is [1, 3) again.
	explicitRange.setRangeFromKeys();
	EXPECT_EQ(explicitRange.getBeginTime(), 1.f);
	EXPECT_EQ(explicitRange.getEndTime(), 3.f);
	EXPECT_FLOAT_EQ(floatAt(explicitRange, 4.f), 15.f);
}

TEST(KeyFramer, ARangeShorterThanTheKeysCutsTheCycle)
{
	// Keys at 1, 2, 3 s with a range of 1.5 s: dates wrap into [1, 2.5), and the last segment plays to its middle.
	CTrackKeyFramerLinearFloat track;
	track.addKey({10.f}, 1.f);
	track.addKey({20.f}, 2.f);
	track.addKey({30.f}, 3.f);
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 1.5f);
	const struct
	{
		float date, value;
	} cases[] = {{2.25f, 22.5f}, {2.5f, 10}, {3.f, 15}, {0.75f, 22.5f}};
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(floatAt(track, c.date), c.value) << c.date;
}

TEST(KeyFramer, EmptyAndSingleKeyTracks)
{
	CTrackKeyFramerLinearFloat empty;
	float untouched = 42.f;
	EXPECT_TRUE(empty.interpolate(1.f, untouched));
	EXPECT_EQ(untouched, 0.f); // the value a new track starts with
	EXPECT_EQ(empty.getBeginTime(), 0.f);
	EXPECT_EQ(empty.getEndTime(), 0.f);

	for (bool loop : {false, true})
	{
		// A looping track with one key takes that key at and after its time too.
		CTrackKeyFramerLinearFloat single;
		single.addKey({5.f}, 1.f);
		single.setLoopMode(loop);
		for (float date : {1.f, 3.f, -2.f})
			EXPECT_EQ(floatAt(single, date), 5.f) << loop << " " << date;
	}
}

TEST(KeyFramer, FindsThePreviousKeyAmongAnyNumberOfKeys)
{
	// Keys valued by their rank at uneven times; a constant track answers the rank of the last key at or before
	// the date (the first key before it), which a walk over the times gives.
	for (int count = 1; count <= 9; ++count)
	{
		CTrackKeyFramerConstFloat track;
		std::vector<float> times;
		for (int i = 0; i < count; ++i)
		{
			times.push_back(float(i * i) + 0.5f * float(i));
			track.addKey({float(i)}, times.back());
		}
		for (float date = -1.f; date <= times.back() + 1.f; date += 0.25f)
		{
			int rank = 0;
			for (int i = 0; i < count; ++i)
				if (times[size_t(i)] <= date)
					rank = i;
			EXPECT_EQ(floatAt(track, date), float(rank)) << count << " keys, date " << date;
		}
	}
}

TEST(KeyFramer, TheFirstKeyAddedAtATimeWins)
{
	CTrackKeyFramerConstFloat track;
	track.addKey({1.f}, 2.f);
	track.addKey({7.f}, 2.f);
	EXPECT_EQ(floatAt(track, 2.f), 1.f);
	std::vector<float> times;
	track.getKeysInRange(0.f, 10.f, times);
	EXPECT_EQ(times, std::vector<float>{2.f});
}

TEST(KeyFramer, KeysInRangeIncludeBothEnds)
{
	CTrackKeyFramerConstInt track;
	for (float t : {1.f, 2.f, 3.f, 4.f})
		track.addKey({1}, t);
	const struct
	{
		float t1, t2;
		std::vector<float> times;
	} cases[] = {{1, 3, {1, 2, 3}}, {2, 2, {2}}, {2.5f, 2.9f, {}}, {0, 10, {1, 2, 3, 4}}};
	for (const auto &c : cases)
	{
		std::vector<float> times{99.f};
		track.getKeysInRange(c.t1, c.t2, times);
		EXPECT_EQ(times, c.times) << c.t1 << " " << c.t2;
	}

	std::vector<float> times{99.f};
	track.getKeysInRange(3.f, 1.f, times);
	EXPECT_TRUE(times.empty());
	KVTEST::expectAssertions(1);
}

TEST(KeyFramer, ConstantTracksTakeThePreviousKey)
{
	CTrackKeyFramerConstString names;
	names.addKey({"walk"}, 1.f);
	names.addKey({"run"}, 2.f);
	std::string name;
	const struct
	{
		float date;
		const char *name;
	} cases[] = {{0, "walk"}, {1.5f, "walk"}, {2, "run"}, {9, "run"}};
	for (const auto &c : cases)
	{
		EXPECT_TRUE(names.interpolate(c.date, name));
		EXPECT_EQ(name, c.name) << c.date;
	}

	CTrackKeyFramerConstBool trigger;
	trigger.addKey({true}, 0.f);
	trigger.addKey({false}, 1.f);
	bool on = false;
	EXPECT_TRUE(trigger.interpolate(0.99f, on));
	EXPECT_TRUE(on);
	float wrongType = 3.f;
	EXPECT_FALSE(trigger.interpolate(0.5f, wrongType));
	EXPECT_EQ(wrongType, 3.f);
}

TEST(KeyFramer, LinearIntegersRoundHalvesUp)
{
	const struct
	{
		sint32 a, b, expected;
	} cases[] = {{2, 3, 3}, {-3, -2, -2}, {0, 10, 5}};
	for (const auto &c : cases)
	{
		CTrackKeyFramerLinearInt track;
		track.addKey({c.a}, 0.f);
		track.addKey({c.b}, 1.f);
		sint32 value = 0;
		EXPECT_TRUE(track.interpolate(0.5f, value));
		EXPECT_EQ(value, c.expected) << c.a << " " << c.b;
	}
}

TEST(KeyFramer, LinearColoursBlendIn256ths)
{
	CTrackKeyFramerLinearRGBA track;
	track.addKey({CRGBA(0, 100, 255, 255)}, 0.f);
	track.addKey({CRGBA(255, 200, 0, 1)}, 1.f);
	CRGBA value;
	EXPECT_TRUE(track.interpolate(0.5f, value));
	// Factor 128: (a * 128 + b * 128) >> 8.
	EXPECT_EQ(value, CRGBA(127, 150, 127, 128));
}

TEST(KeyFramer, LinearQuaternionsOfOppositeSignsTakeTheLongWay)
{
	// 90 degrees about z stored negated: the dot product with the identity is negative, and the segment turns
	// through 270 degrees the other way, so its middle is 135 degrees about -z rather than 45 about z.
	const float h = std::sqrt(0.5f);
	CTrackKeyFramerLinearQuat track;
	track.addKey({CQuat(0, 0, 0, 1)}, 0.f);
	track.addKey({CQuat(0, 0, -h, -h)}, 1.f);
	CQuat q;
	EXPECT_TRUE(track.interpolate(0.5f, q));
	const double half = 135.0 / 2 * std::numbers::pi / 180;
	EXPECT_NEAR(q.z, -std::sin(half) / std::sin(3 * std::numbers::pi / 4) * h, 1e-5);
	EXPECT_NEAR(q.w, (std::sin(half) - std::sin(half) * h) / std::sin(3 * std::numbers::pi / 4), 1e-5);
	EXPECT_NEAR(2 * std::acos(q.w / std::sqrt(q.sqrnorm())), 135.0 * std::numbers::pi / 180, 1e-4);
}

TEST(KeyFramer, LinearQuaternionsBlendAsTheyAreStored)
{
	// At t = 0.5 unless given. The blend neither normalises the keys nor its result; keys whose dot product is at
	// least 1 - 1e-6 blend linearly.
	const float h = std::sqrt(0.5f);
	const struct
	{
		CQuat a, b;
		float t;
		CQuat expected;
	} cases[] = {
	    // 90 degrees about z, a quarter of the way: 22.5 degrees.
	    {{0, 0, 0, 1},
	     {0, 0, h, h},
	     0.25f,
	     {0, 0, float(std::sin(std::numbers::pi / 16)), float(std::cos(std::numbers::pi / 16))}},
	    // Dot product 2: linear, 1.5.
	    {{0, 0, 0, 1}, {0, 0, 0, 2}, 0.5f, {0, 0, 0, 1.5f}},
	    // Dot product 0.8: angle acos(0.8), sin 0.6, sin of the half angle sqrt(0.1); (2 + 0.4) * sqrt(0.1) / 0.6.
	    {{0, 0, 0, 2}, {0, 0, 0, 0.4f}, 0.5f, {0, 0, 0, float(4 * std::sqrt(0.1))}},
	};
	for (const auto &c : cases)
	{
		CTrackKeyFramerLinearQuat track;
		track.addKey({c.a}, 0.f);
		track.addKey({c.b}, 1.f);
		CQuat q;
		EXPECT_TRUE(track.interpolate(c.t, q));
		EXPECT_NEAR(q.x, c.expected.x, 1e-6) << c.expected.w;
		EXPECT_NEAR(q.y, c.expected.y, 1e-6) << c.expected.w;
		EXPECT_NEAR(q.z, c.expected.z, 1e-6) << c.expected.w;
		EXPECT_NEAR(q.w, c.expected.w, 1e-6) << c.expected.w;
	}

	CTrackKeyFramerLinearVector vectors;
	vectors.addKey({CVector(0, 10, -4)}, 0.f);
	vectors.addKey({CVector(2, 20, 4)}, 1.f);
	CVector v;
	EXPECT_TRUE(vectors.interpolate(0.25f, v));
	EXPECT_EQ(v, CVector(0.5f, 12.5f, -2.f));
}

TEST(KeyFramer, AnEmptyLoopAssertsAndStillEvaluates)
{
	auto track = tenAndTwenty();
	track.setLoopMode(true);
	track.setExplicitRange(2.f, 2.f);
	EXPECT_FLOAT_EQ(floatAt(track, 2.f), 15.f);
	KVTEST::expectAssertions(1);
}

// ---------------------------------------------------------------------------------------------------------------------
// Stream form

TEST(KeyFramerStream, LinearFloatTrackBytes)
{
	CTrackKeyFramerLinearFloat track;
	track.addKey({1.f}, 0.f);
	track.addKey({2.f}, 1.f);
	float v;
	track.interpolate(0.f, v);
	const auto expected = hex("00 02000000 00000000 00 0000803f 0000803f 00 00000040 01 00000000 0000803f 00");
	EXPECT_EQ(bytesOf(track), expected);
	EXPECT_EQ(expected.size(), 33u);

	// Reading replaces the keys that were there.
	CTrackKeyFramerLinearFloat other;
	other.addKey({50.f}, 0.5f);
	readInto(other, expected);
	std::vector<float> times;
	other.getKeysInRange(-10.f, 10.f, times);
	EXPECT_EQ(times, (std::vector<float>{0.f, 1.f}));
	EXPECT_FLOAT_EQ(floatAt(other, 0.5f), 1.5f);
	EXPECT_EQ(bytesOf(other), expected);
}

TEST(KeyFramerStream, EachKeyTypeTakesItsBytes)
{
	// An empty track is its version, a zero count and the range and loop members.
	const auto tail = hex("01 00000000 00000000 00");
	CTrackKeyFramerConstFloat empty;
	EXPECT_EQ(bytesOf(empty), hex("00 00000000") + tail);

	CTrackKeyFramerConstString emptyString;
	emptyString.addKey({""}, 0.f);
	EXPECT_EQ(bytesOf(emptyString), hex("00 01000000 00000000 00 00000000") + tail);

	CKeyTCB<float> tcb;
	tcb.Value = 1.f;
	tcb.Tension = 2.f;
	tcb.Continuity = -2.f;
	tcb.Bias = 0.5f;
	tcb.EaseIn = 1.f;
	tcb.EaseOut = 0.f;
	CTrackKeyFramerTCBFloat tcbTrack;
	tcbTrack.addKey(tcb, 0.f);
	tcbTrack.getEndTime();
	EXPECT_EQ(bytesOf(tcbTrack),
	          hex("00 01000000 00000000 00 0000803f 00000040 000000c0 0000003f 0000803f 00000000") + tail);

	CKeyTCB<CAngleAxis> rotation;
	rotation.Value = CAngleAxis(CVector(0, 0, 1), 0.5f);
	CTrackKeyFramerTCBQuat rotationTrack;
	rotationTrack.addKey(rotation, 0.f);
	rotationTrack.getEndTime();
	EXPECT_EQ(bytesOf(rotationTrack), hex("00 01000000 00000000 00 00000000 00000000 0000803f 0000003f "
	                                      "00000000 00000000 00000000 00000000 00000000") +
	                                      tail);

	CKeyBezier<CVector> bezier;
	bezier.Value = CVector(1, 0, 0);
	bezier.OutTan = CVector(0, 0, 2);
	bezier.Step = true;
	CTrackKeyFramerBezierVector bezierTrack;
	bezierTrack.addKey(bezier, 0.f);
	bezierTrack.getEndTime();
	EXPECT_EQ(bytesOf(bezierTrack), hex("00 01000000 00000000 00 0000803f 00000000 00000000 00000000 00000000 "
	                                    "00000000 00000000 00000000 00000040 01") +
	                                    tail);

	// Entry sizes (time, version and fields) of the other keys.
	const auto oneKeySize = [](auto track, auto key)
	{
		track.addKey(key, 0.f);
		track.getEndTime();
		return bytesOf(track).size() - 5 - 10;
	};
	EXPECT_EQ(oneKeySize(CTrackKeyFramerConstVector{}, CKey<CVector>{}), 17u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerLinearQuat{}, CKey<CQuat>{}), 21u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerConstInt{}, CKey<sint32>{}), 9u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerLinearRGBA{}, CKey<CRGBA>{}), 9u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerConstBool{}, CKey<bool>{}), 6u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerConstString{}, CKey<std::string>{"abc"}), 12u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerTCBVector{}, CKeyTCB<CVector>{}), 37u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerBezierFloat{}, CKeyBezier<float>{}), 18u);
	EXPECT_EQ(oneKeySize(CTrackKeyFramerBezierQuat{}, CKeyBezier<CQuat>{}), 21u);
}

TEST(KeyFramerStream, EachKeyStoresItsFieldsInOrderAfterItsVersion)
{
	// Each key is written, then the same bytes read into a new key and written again: a field that reading leaves
	// out or takes in another order comes back different.
	const auto form = []<class TKey>(TKey key)
	{
		const auto bytes = KVTEST::written([&](IStream &s) { key.serialize(s); });
		TKey read;
		CMemStream stream(true);
		KVTEST::fillReading(stream, bytes);
		read.serialize(stream);
		EXPECT_EQ(KVTEST::written([&](IStream &s) { read.serialize(s); }), bytes);
		return bytes;
	};
	CKeyBezier<float> bezier;
	bezier.Value = 1.f;
	bezier.InTan = 2.f;
	bezier.OutTan = -2.f;
	bezier.Step = true;
	CKeyTCB<CVector> tcb;
	tcb.Value = CVector(1, 2, 0.5f);
	tcb.Tension = -2.f;
	tcb.Continuity = 0.5f;
	tcb.Bias = 1.f;
	tcb.EaseIn = 2.f;
	tcb.EaseOut = -1.f;
	CKeyBezier<CQuat> bezierRotation;
	bezierRotation.Value = CQuat(0, 0, 0.5f, 2);
	const struct
	{
		const char *what;
		std::vector<uint8> bytes;
		const char *expected;
	} cases[] = {
	    {"colour", form(CKey<CRGBA>{CRGBA(1, 2, 3, 4)}), "00 01020304"},
	    {"integer", form(CKey<sint32>{-2}), "00 feffffff"},
	    {"quaternion", form(CKey<CQuat>{CQuat(1, 2, 0.5f, -1)}), "00 0000803f 00000040 0000003f 000080bf"},
	    {"vector", form(CKey<CVector>{CVector(-1, 0, 2)}), "00 000080bf 00000000 00000040"},
	    {"bool", form(CKey<bool>{true}), "00 01"},
	    {"string", form(CKey<std::string>{"ab"}), "00 02000000 6162"},
	    {"bezier float", form(bezier), "00 0000803f 00000040 000000c0 01"},
	    {"tcb vector", form(tcb), "00 0000803f 00000040 0000003f 000000c0 0000003f 0000803f 00000040 000080bf"},
	    {"bezier rotation", form(bezierRotation), "00 00000000 00000000 0000003f 00000040"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.bytes, hex(c.expected)) << c.what;

	// A rotation key reads its axis, angle and five parameters.
	CKeyTCB<CAngleAxis> rotation;
	CMemStream stream(true);
	KVTEST::fillReading(stream, hex("00 00000000 0000803f 00000000 0000003f 00000040 000000c0 0000803f 000080bf "
	                                "0000003f"));
	rotation.serialize(stream);
	EXPECT_EQ(rotation.Value.Axis, CVector(0, 1, 0));
	EXPECT_EQ(rotation.Value.Angle, 0.5f);
	EXPECT_EQ(rotation.Tension, 2.f);
	EXPECT_EQ(rotation.Continuity, -2.f);
	EXPECT_EQ(rotation.Bias, 1.f);
	EXPECT_EQ(rotation.EaseIn, -1.f);
	EXPECT_EQ(rotation.EaseOut, 0.5f);

	// A key of a newer version is refused.
	CKey<float> newer;
	CMemStream newerStream(true);
	KVTEST::fillReading(newerStream, hex("01 0000803f"));
	EXPECT_THROW(newer.serialize(newerStream), ENewerStream);
}

TEST(KeyFramerStream, ATimeStoredTwiceKeepsTheLaterEntry)
{
	CTrackKeyFramerLinearFloat track;
	readInto(track, hex("00 02000000 0000803f 00 00002041 0000803f 00 0000a041 01 00000000 00000000 00"));
	std::vector<float> times;
	track.getKeysInRange(0.f, 2.f, times);
	EXPECT_EQ(times, std::vector<float>{1.f});
	EXPECT_EQ(floatAt(track, 1.f), 20.f);
}

TEST(KeyFramerStream, DamagedTracksEndInStreamErrors)
{
	CTrackKeyFramerTCBQuat track;
	CKeyTCB<CAngleAxis> key;
	key.Value = CAngleAxis(CVector(0, 1, 0), 1.f);
	track.addKey(key, 0.f);
	key.Tension = 0.5f;
	track.addKey(key, 1.f);
	track.setLoopMode(true);
	track.setExplicitRange(0.f, 2.f);
	const auto valid = bytesOf(track);
	KVTEST::expectDamagedDataFails(valid,
	                               [](IStream &s)
	                               {
		                               CTrackKeyFramerTCBQuat read;
		                               read.serialize(s);
		                               CQuat q;
		                               read.interpolate(0.5f, q);
		                               return true;
	                               });
	// Flipped bytes may make a loop of no length, which asserts; what counts is that nothing else goes wrong.
	KVMISC::resetFailedAssertionCount();
}

TEST(KeyFramer, ACopyEvaluatesOnItsOwnKeys)
{
	auto original = std::make_unique<CTrackKeyFramerLinearFloat>(tenAndTwenty());
	EXPECT_FLOAT_EQ(floatAt(*original, 2.f), 15.f);
	CTrackKeyFramerLinearFloat copy(*original);
	CTrackKeyFramerLinearFloat assigned;
	assigned.addKey({0.f}, 0.f);
	assigned.getEndTime();
	assigned = *original;
	original.reset();
	EXPECT_FLOAT_EQ(floatAt(copy, 2.5f), 17.5f);
	EXPECT_FLOAT_EQ(floatAt(assigned, 1.5f), 12.5f);
}
