#include "kiv/3d/animation/channel_mixer.h"

#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animatable.h"
#include "kiv/3d/animation/animated_morph.h"
#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/mesh/morph_base.h"

#include <gtest/gtest.h>

using namespace KV3D;

namespace
{

// A constant track that counts its evaluations.
template <class TBase>
struct CCounted : TBase
{
	using TBase::TBase;
	void eval(const float &) override { ++Evaluations; }
	int Evaluations = 0;
};
using CCountedFloat = CCounted<CTrackDefaultFloat>;

// One float ("f", id 1) and one rotation ("q", id 2) under owner bit 0.
struct CTarget : IAnimatable
{
	CTarget() { resizeTouchBits(3); }
	IAnimatedValue *getValue(uint32 id) override { return id == 1 ? static_cast<IAnimatedValue *>(&F) : &Q; }
	std::string getValueName(uint32 id) const override { return id == 1 ? "f" : "q"; }
	ITrack *getDefaultTrack(uint32 id) override { return id == 1 ? static_cast<ITrack *>(&DefaultF) : &DefaultQ; }
	void registerToChannelMixer(CChanMixer *mixer, const std::string &prefix) override
	{
		FId = addValue(mixer, 1, 0, prefix, Detail);
		QId = addValue(mixer, 2, 0, prefix, Detail);
	}
	void clearAll()
	{
		for (uint32 bit = 0; bit < 3; ++bit)
			clearFlag(bit);
	}

	CAnimatedValueBlendable<float> F;
	CAnimatedValueBlendable<CQuat> Q;
	CTrackDefaultFloat DefaultF{-1.f};
	CTrackDefaultQuat DefaultQ{CQuat(0, 0, 1, 0)};
	bool Detail = false;
	sint32 FId = -1;
	sint32 QId = -1;
};

CAnimation *animationOf(float f, const CQuat &q)
{
	auto *animation = new CAnimation;
	animation->addTrack("f", new CTrackDefaultFloat(f));
	animation->addTrack("q", new CTrackDefaultQuat(q));
	return animation;
}

struct ChanMixer : testing::Test
{
	ChanMixer()
	{
		set.addAnimation("zero", animationOf(0, CQuat(0, 0, 0, 1)));
		set.addAnimation("eight", animationOf(8, CQuat(0, 0, 0, -1)));
		auto *onlyF = new CAnimation;
		onlyF->addTrack("f", counted = new CCountedFloat(5.f));
		set.addAnimation("counted", onlyF);
		mixer.useAnimationSet(&set);
	}

	CAnimSet set;
	CChanMixer mixer;
	CCountedFloat *counted = nullptr;
	CTarget target;
};

} // namespace

TEST_F(ChanMixer, ANewChannelTakesItsDefaultValueAndAnUnknownNameGetsNone)
{
	target.registerToChannelMixer(&mixer, "");
	EXPECT_GE(target.FId, 0);
	EXPECT_EQ(target.F.Value, -1.f);
	EXPECT_TRUE(target.isTouched(1));
	EXPECT_TRUE(target.isTouched(0));

	CTarget stranger;
	stranger.F.Value = 42;
	stranger.registerToChannelMixer(&mixer, "nobody.");
	EXPECT_EQ(stranger.FId, -1);
	EXPECT_EQ(stranger.F.Value, 42.f);
	EXPECT_EQ(mixer.getNumChannels(), 2u);
}

TEST_F(ChanMixer, BlendsSlotsByWeight)
{
	target.registerToChannelMixer(&mixer, "");
	mixer.playInSlot(0, 0);
	mixer.playInSlot(1, 1);
	mixer.setSlotWeight(0, 1);
	mixer.setSlotWeight(1, 3);
	mixer.eval(false, 0);
	// 0 x 1/4 + 8 x 3/4.
	EXPECT_FLOAT_EQ(target.F.Value, 6.f);
	// (0, 0, 0, -1) is the same rotation as the identity: it is flipped before the blend.
	EXPECT_NEAR(target.Q.Value.w, 1.f, 1e-6f);
	EXPECT_NEAR(target.Q.Value.z, 0.f, 1e-6f);
}

TEST_F(ChanMixer, EachLaterSlotIsBlendedIntoTheRunningValueAndFlippedAgainstTheFirst)
{
	// Slots 0, 2 and 3 play with weights 1, 1 and 2; slot 1 is silent. f: 0, then 8 evenly (4), then 2 with half
	// the weight: 3. q: the identity, then (0, 0, 1, 0) evenly, half way round to (0, 0, r, r) with r = sqrt 1/2;
	// then (0, 0, 0.8, -0.6), which lies against the first slot's identity and is flipped to (0, 0, -0.8, 0.6)
	// although it lies with the running value. Half way from (0, 0, r, r) to that: with c = -0.2 r, the sum of the two
	// over 2 cos(acos(c) / 2) = sqrt(2 (1 + c)), which is (0, 0, -0.0708891, 0.9974842).
	set.addAnimation("quarter", animationOf(8, CQuat(0, 0, 1, 0)));
	set.addAnimation("against", animationOf(2, CQuat(0, 0, 0.8f, -0.6f)));
	target.registerToChannelMixer(&mixer, "");
	const struct
	{
		uint32 animation;
		float weight;
	} slots[] = {{0, 1}, {1, 0}, {3, 1}, {4, 2}};
	for (uint32 slot = 0; slot < 4; ++slot)
	{
		mixer.playInSlot(slot, slots[slot].animation);
		mixer.setSlotWeight(slot, slots[slot].weight);
	}
	mixer.eval(false, 0);
	EXPECT_FLOAT_EQ(target.F.Value, 3.f);
	EXPECT_NEAR(target.Q.Value.x, 0.f, 1e-6f);
	EXPECT_NEAR(target.Q.Value.y, 0.f, 1e-6f);
	EXPECT_NEAR(target.Q.Value.z, -0.0708891f, 1e-5f);
	EXPECT_NEAR(target.Q.Value.w, 0.9974842f, 1e-5f);
}

TEST_F(ChanMixer, AChannelAddedWhileASlotPlaysIsDrivenByItAtTheNextEvaluation)
{
	mixer.playInSlot(0, 1);
	mixer.eval(false, 0);
	target.registerToChannelMixer(&mixer, "");
	EXPECT_EQ(target.F.Value, -1.f) << "its default until then";
	mixer.eval(false, 0);
	EXPECT_EQ(target.F.Value, 8.f);
	EXPECT_EQ(target.Q.Value, CQuat(0, 0, 0, -1));
}

TEST_F(ChanMixer, WithoutAnimationNothingIsTouched)
{
	target.registerToChannelMixer(&mixer, "");
	target.clearAll();
	mixer.eval(false, 0);
	mixer.eval(true, 1);
	EXPECT_FALSE(target.isTouched(0));
	EXPECT_FALSE(target.isTouched(1));
}

TEST_F(ChanMixer, DetailChannelsAreEvaluatedOncePerDateAndOnlyByDetailEvaluations)
{
	target.Detail = true;
	target.registerToChannelMixer(&mixer, "");
	// With nothing to play, the date is not taken: the same date evaluates once a slot plays.
	mixer.eval(true, 7);
	mixer.playInSlot(0, 2);
	EXPECT_EQ(mixer.getSlotAnimation(0), set.getAnimation(2));
	mixer.eval(false, 7);
	EXPECT_EQ(counted->Evaluations, 0);
	mixer.eval(true, 7);
	mixer.eval(true, 7);
	EXPECT_EQ(counted->Evaluations, 1);
	EXPECT_EQ(target.F.Value, 5.f);
	mixer.eval(true, 8);
	EXPECT_EQ(counted->Evaluations, 2);
}

TEST_F(ChanMixer, AChannelNoAnimationDrivesAnyMoreReturnsToItsDefault)
{
	target.registerToChannelMixer(&mixer, "");
	mixer.playInSlot(0, 1);
	mixer.eval(false, 0);
	EXPECT_EQ(target.F.Value, 8.f);

	mixer.playInSlot(0, 2);
	mixer.eval(false, 0);
	EXPECT_EQ(target.F.Value, 5.f) << "the new animation drives f";
	EXPECT_EQ(target.Q.Value, CQuat(0, 0, 1, 0)) << "and not q, which is back at its default";

	mixer.emptySlot(0);
	target.F.Value = 99;
	mixer.eval(false, 0);
	EXPECT_EQ(target.F.Value, -1.f);
}

TEST_F(ChanMixer, AChannelThatAnotherSlotStillDrivesStaysAndTakesItsDefaultInTheSlotThatLostIt)
{
	target.registerToChannelMixer(&mixer, "");
	mixer.playInSlot(0, 0);
	mixer.playInSlot(1, 1);
	mixer.eval(false, 0);
	// "counted" has no "q": slot 1 plays q's default (0, 0, 1, 0) against slot 0's identity. The dot product is 0,
	// so nothing is flipped, and the even blend is half way round: (0, 0, sqrt 1/2, sqrt 1/2).
	mixer.playInSlot(1, 2);
	target.clearAll();
	mixer.eval(false, 0);
	EXPECT_NEAR(target.Q.Value.z, 0.7071068f, 1e-6f);
	EXPECT_NEAR(target.Q.Value.w, 0.7071068f, 1e-6f);
	EXPECT_FLOAT_EQ(target.F.Value, 2.5f) << "0 and 5, evenly";
	EXPECT_TRUE(target.isTouched(2));

	// Silenced, slot 1 no longer counts; slot 0 alone gives its values.
	mixer.setSlotWeight(1, 0);
	mixer.eval(false, 0);
	EXPECT_EQ(target.Q.Value, CQuat(0, 0, 0, 1));
	EXPECT_EQ(target.F.Value, 0.f);
}

TEST_F(ChanMixer, ALodDisabledChannelIsNotEvaluated)
{
	target.registerToChannelMixer(&mixer, "");
	mixer.playInSlot(0, 1);
	mixer.lodEnableChannel(target.FId, false);
	mixer.lodEnableChannel(12345, false);
	mixer.eval(false, 0);
	EXPECT_EQ(target.F.Value, -1.f);
	EXPECT_EQ(target.Q.Value, CQuat(0, 0, 0, -1));

	mixer.lodEnableChannel(target.FId, true);
	mixer.eval(false, 0);
	EXPECT_EQ(target.F.Value, 8.f);
}

TEST(AnimatedMorph, StartsAtItsChannelsFactorAndIsADetailChannel)
{
	CMorphBase base;
	base.Name = "smile";
	base.DefaultFactor.setDefaultValue(40);
	CAnimatedMorph morph(&base);
	EXPECT_EQ(morph.getFactor(), 40.f);
	EXPECT_EQ(morph.getValueName(CAnimatedMorph::FactorValue), "MorphFactor");
	EXPECT_EQ(morph.getValue(2), nullptr);

	CAnimSet set;
	auto *animation = new CAnimation;
	animation->addTrack("face.MorphFactor", new CTrackDefaultFloat(75));
	set.addAnimation("grin", animation);
	CChanMixer mixer;
	mixer.useAnimationSet(&set);
	morph.registerToChannelMixer(&mixer, "face.");
	mixer.playInSlot(0, 0);
	mixer.eval(false, 1);
	EXPECT_EQ(morph.getFactor(), 40.f) << "not a global channel";
	mixer.eval(true, 1);
	EXPECT_EQ(morph.getFactor(), 75.f);
}
