#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/track_default.h"

#include "tests/misc/stream_bytes.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

using namespace KV3D;

TEST(AnimatedValue, BlendKeepsTheFactorOfThisValue)
{
	const struct
	{
		float self, other, factor, expected;
	} floats[] = {{2, 10, 1, 2}, {2, 10, 0, 10}, {2, 10, 0.25f, 8}};
	for (const auto &c : floats)
	{
		CAnimatedValueBlendable<float> a, b;
		a.Value = c.self;
		b.Value = c.other;
		a.blend(b, c.factor);
		EXPECT_FLOAT_EQ(a.Value, c.expected) << c.factor;
	}

	// Integers are blended in floating point and truncated toward zero.
	const struct
	{
		sint32 self, other, expected;
	} ints[] = {{3, 4, 3}, {-3, -4, -3}};
	for (const auto &c : ints)
	{
		CAnimatedValueBlendable<sint32> a, b;
		a.Value = c.self;
		b.Value = c.other;
		a.blend(b, 0.5f);
		EXPECT_EQ(a.Value, c.expected) << c.self;
	}

	CAnimatedValueBlendable<CVector> v, w;
	v.Value = {1, 2, 3};
	w.Value = {3, 6, 7};
	v.blend(w, 0.75f);
	EXPECT_EQ(v.Value, CVector(1.5f, 3.f, 4.f));
}

TEST(AnimatedValue, ColourBlendTruncatesTheFactorTo256ths)
{
	// 0.999 * 256 = 255.7 gives 255: (255 * 255 + 0) >> 8 = 254.
	CAnimatedValueBlendable<CRGBA> a, b;
	a.Value = CRGBA(255, 0, 0, 255);
	b.Value = CRGBA(0, 0, 0, 0);
	a.blend(b, 0.999f);
	EXPECT_EQ(a.Value, CRGBA(254, 0, 0, 254));
}

TEST(AnimatedValue, QuaternionBlendIsSlerpFromThisValue)
{
	CAnimatedValueBlendable<CQuat> a, b;
	a.Value = CQuat(0, 0, 0, 1);
	b.Value = CQuat(0, 0, 1, 0);
	a.blend(b, 0.5f);
	EXPECT_NEAR(a.Value.z, 0.7071068f, 1e-6f);
	EXPECT_NEAR(a.Value.w, 0.7071068f, 1e-6f);
	// This value keeps a quarter: the slerp runs three quarters of the way to the other, a half angle of 67.5
	// degrees.
	CAnimatedValueBlendable<CQuat> quarter;
	quarter.Value = CQuat(0, 0, 0, 1);
	quarter.blend(b, 0.25f);
	EXPECT_NEAR(quarter.Value.z, 0.9238795f, 1e-6f);
	EXPECT_NEAR(quarter.Value.w, 0.3826834f, 1e-6f);

	// Equal quaternions take the linear branch and come back unchanged.
	CAnimatedValueBlendable<CQuat> c, d;
	c.Value = d.Value = CQuat(0.5f, 0.5f, 0.5f, 0.5f);
	c.blend(d, 0.3f);
	EXPECT_NEAR(c.Value.x, 0.5f, 1e-7f);
	EXPECT_NEAR(c.Value.w, 0.5f, 1e-7f);

	const struct
	{
		CQuat other, want;
	} far[] = {
	    // Dot -0.8: no hemisphere change, so the long arc. acos(-0.8) = 2.4981, sin = 0.6, both weights
	    // sin(1.2490) / 0.6 = 1.5811, and the sum is not normalised.
	    {CQuat(0, 0, -0.6f, -0.8f), CQuat(0, 0, -0.9486833f, 0.3162278f)},
	    // The opposite quaternion is the same rotation: this value stands for both.
	    {CQuat(0, 0, 0, -1), CQuat(0, 0, 0, 1)},
	};
	for (const auto &[other, want] : far)
	{
		CAnimatedValueBlendable<CQuat> e, o;
		e.Value = CQuat(0, 0, 0, 1);
		o.Value = other;
		e.blend(o, 0.5f);
		EXPECT_NEAR(e.Value.x, want.x, 1e-6f) << other.w;
		EXPECT_NEAR(e.Value.y, want.y, 1e-6f) << other.w;
		EXPECT_NEAR(e.Value.z, want.z, 1e-6f) << other.w;
		EXPECT_NEAR(e.Value.w, want.w, 1e-6f) << other.w;
	}
}

TEST(AnimatedValue, StringsAndBoolsSwitchBelowAHalf)
{
	CAnimatedValueNotBlendable<std::string> s, other;
	s.Value = "this";
	other.Value = "other";
	s.blend(other, 0.5f);
	EXPECT_EQ(s.Value, "this");
	s.blend(other, 0.4999f);
	EXPECT_EQ(s.Value, "other");

	CAnimatedValueNotBlendable<bool> b, t;
	t.Value = true;
	b.blend(t, 0.5f);
	EXPECT_FALSE(b.Value);
	b.blend(t, 0.4999f);
	EXPECT_TRUE(b.Value);
}

TEST(AnimatedValue, AssignCopiesTheOtherValue)
{
	CAnimatedValueBlendable<CQuat> q, r;
	r.Value = CQuat(0.f, 0.6f, 0.f, -0.8f);
	q.assign(r);
	EXPECT_EQ(q.Value, r.Value);
	CAnimatedValueNotBlendable<std::string> s, t;
	t.Value = "other";
	s.assign(t);
	EXPECT_EQ(s.Value, "other");
}

TEST(AnimatedValue, ValuesOfAnotherClassAssertAndChangeNothing)
{
	CAnimatedValueBlendable<float> f;
	f.Value = 2.f;
	CAnimatedValueBlendable<sint32> i;
	i.Value = 7;
	f.blend(i, 0.f);
	f.assign(i);
	EXPECT_EQ(f.Value, 2.f);
	KVTEST::expectAssertions(2);
}

TEST(TrackDefault, IsConstantLoopsAndSpansNothing)
{
	CTrackDefaultFloat track(2.5f);
	float value = 0.f;
	for (float t : {-3.f, 0.f, 7.5f})
	{
		EXPECT_TRUE(track.interpolate(t, value));
		EXPECT_EQ(value, 2.5f);
	}
	EXPECT_TRUE(track.getLoopMode());
	EXPECT_EQ(track.getBeginTime(), 0.f);
	EXPECT_EQ(track.getEndTime(), 0.f);

	// Asking for another type answers false and leaves the result alone.
	CTrackDefaultVector vector(CVector(1, 2, 3));
	float untouched = 42.f;
	EXPECT_FALSE(vector.interpolate(0.f, untouched));
	EXPECT_EQ(untouched, 42.f);
	CVector v;
	EXPECT_TRUE(vector.interpolate(0.f, v));
	EXPECT_EQ(v, CVector(1, 2, 3));
}

TEST(TrackDefault, StreamsItsVersionThenItsValue)
{
	using KVTEST::hex;
	const auto bytesOf = [](auto track) { return KVTEST::written([&](IStream &s) { track.serialize(s); }); };
	EXPECT_EQ(bytesOf(CTrackDefaultFloat(1.f)), hex("00 0000803f"));
	EXPECT_EQ(bytesOf(CTrackDefaultVector(CVector(1, 0, 2))), hex("00 0000803f 00000000 00000040"));
	EXPECT_EQ(bytesOf(CTrackDefaultQuat()), hex("00 00000000 00000000 00000000 0000803f"));
	EXPECT_EQ(bytesOf(CTrackDefaultInt(-2)), hex("00 feffffff"));
	EXPECT_EQ(bytesOf(CTrackDefaultRGBA(CRGBA(1, 2, 3, 4))), hex("00 01020304"));
	EXPECT_EQ(bytesOf(CTrackDefaultString("ab")), hex("00 02000000 6162"));
	EXPECT_EQ(bytesOf(CTrackDefaultBool(true)), hex("00 01"));

	CTrackDefaultInt read;
	CMemStream stream(true);
	KVTEST::fillReading(stream, hex("00 07000000"));
	read.serialize(stream);
	EXPECT_EQ(read.getDefaultValue(), 7);

	CMemStream newer(true);
	KVTEST::fillReading(newer, hex("01 07000000"));
	EXPECT_THROW(read.serialize(newer), ENewerStream);
}

TEST(TrackDefault, AnswersOnlyTheTypeOfItsValue)
{
	CTrackDefaultBool b(true);
	CTrackDefaultString s("s");
	CTrackDefaultQuat q(CQuat(1, 0, 0, 0));
	CTrackDefaultVector v(CVector(1, 2, 3));
	CTrackDefaultRGBA c(CRGBA(1, 2, 3, 4));
	CTrackDefaultInt i(-7);
	CTrackDefaultFloat f(0.5f);
	UTrack *tracks[] = {&b, &s, &q, &v, &c, &i, &f};
	for (size_t held = 0; held < std::size(tracks); ++held)
	{
		bool rb = false;
		std::string rs = "none";
		CQuat rq(0, 0, 0, 1);
		CVector rv(0, 0, 0);
		CRGBA rc(0, 0, 0, 0);
		sint32 ri = 0;
		float rf = 0;
		UTrack &track = *tracks[held];
		const bool answered[] = {track.interpolate(1, rb), track.interpolate(1, rs), track.interpolate(1, rq),
		                         track.interpolate(1, rv), track.interpolate(1, rc), track.interpolate(1, ri),
		                         track.interpolate(1, rf)};
		for (size_t asked = 0; asked < std::size(answered); ++asked)
			EXPECT_EQ(answered[asked], asked == held) << held << " asked as " << asked;
		// Every other result keeps what it held.
		EXPECT_EQ(rb, held == 0);
		EXPECT_EQ(rs, held == 1 ? "s" : "none");
		EXPECT_EQ(rq, held == 2 ? CQuat(1, 0, 0, 0) : CQuat(0, 0, 0, 1));
		EXPECT_EQ(rv, held == 3 ? CVector(1, 2, 3) : CVector(0, 0, 0));
		EXPECT_EQ(rc, held == 4 ? CRGBA(1, 2, 3, 4) : CRGBA(0, 0, 0, 0));
		EXPECT_EQ(ri, held == 5 ? -7 : 0);
		EXPECT_EQ(rf, held == 6 ? 0.5f : 0.f);
	}
}
