// A frame of skeletal animation: 100 skeletons of 60 bones, each played by its own channel mixer from one shared
// animation, every bone animated in rotation and position. The row counts the heap allocations of a frame, which
// must stay at 0: channels are bound by name once, when the animation is placed in the slot, never per frame.
#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"

#include "bench/allocation_count.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace KV3D;

// The replaced operators below pair malloc with free; the compiler, which still sees the standard ones where it
// inlines, would call them mismatched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{

std::atomic<uint64> Allocations{0};

} // namespace

void *operator new(std::size_t size)
{
	Allocations.fetch_add(1, std::memory_order_relaxed);
	if (void *p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

KVMISC::uint64 benchAllocationCount()
{
	return Allocations.load();
}

void operator delete(void *p) noexcept
{
	std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
	std::free(p);
}

namespace
{

constexpr int NumSkeletons = 100;
constexpr int NumBones = 60;
constexpr int NumKeys = 30;
constexpr float KeyStep = 1.f / 30.f;

std::string boneName(int i)
{
	return "bone" + std::to_string(i);
}

CAnimation *makeAnimation()
{
	auto *animation = new CAnimation;
	for (int b = 0; b < NumBones; ++b)
	{
		auto *rotation = new CTrackKeyFramerTCBQuat;
		auto *position = new CTrackKeyFramerLinearVector;
		for (int k = 0; k < NumKeys; ++k)
		{
			CKeyTCB<CAngleAxis> rot;
			rot.Value = CAngleAxis(CVector(std::sin(float(b + k)), 1.f, std::cos(float(k))), 0.2f);
			rotation->addKey(rot, float(k) * KeyStep);
			CKey<CVector> pos;
			pos.Value = CVector(1.f, 0.1f * std::sin(float(k)), 0.f);
			position->addKey(pos, float(k) * KeyStep);
		}
		animation->addTrack(boneName(b) + ".rotquat", rotation);
		animation->addTrack(boneName(b) + ".pos", position);
	}
	return animation;
}

struct CCrowd
{
	CCrowd()
	{
		CTransform::registerBasic();
		CTransformShape::registerBasic();
		CSkeletonModel::registerBasic();
		std::vector<CBoneBase> bones(NumBones);
		for (int b = 0; b < NumBones; ++b)
		{
			bones[b].Name = boneName(b);
			bones[b].FatherId = b - 1;
		}
		shape = new CSkeletonShape;
		shape->build(bones);
		set.addAnimation("walk", makeAnimation());
		for (int s = 0; s < NumSkeletons; ++s)
		{
			auto *skeleton = static_cast<CSkeletonModel *>(shape->createInstance(scene));
			for (int b = 0; b < NumBones; ++b)
				skeleton->incrementBoneUsage(uint32(b), CSkeletonModel::UsageForced);
			auto &mixer = mixers.emplace_back(std::make_unique<CChanMixer>());
			mixer->useAnimationSet(&set);
			skeleton->registerToChannelMixer(mixer.get(), "");
			mixer->playInSlot(0, 0);
			skeletons.push_back(skeleton);
		}
	}

	void frame(uint64 date)
	{
		const float time = std::fmod(float(date) * 0.016f, float(NumKeys - 1) * KeyStep);
		for (int s = 0; s < NumSkeletons; ++s)
		{
			mixers[size_t(s)]->setSlotTime(0, time + float(s) * 0.001f);
			skeletons[size_t(s)]->animateBones(0, date);
		}
	}

	CAnimSet set;
	CScene scene;
	CSkeletonShape *shape = nullptr;
	std::vector<std::unique_ptr<CChanMixer>> mixers;
	std::vector<CSkeletonModel *> skeletons;
};

void BM_SkeletonCrowdFrame(benchmark::State &state)
{
	CCrowd crowd;
	uint64 date = 1;
	// The first frames bind the channels to the animation's tracks.
	crowd.frame(date++);
	crowd.frame(date++);
	const uint64 before = Allocations.load();
	uint64 frames = 0;
	for (auto _ : state)
	{
		crowd.frame(date++);
		++frames;
	}
	state.counters["allocations_per_frame"] = double(Allocations.load() - before) / double(frames ? frames : 1);
	benchmark::DoNotOptimize(crowd.skeletons.front()->Bones.back().getWorldMatrix());
}
BENCHMARK(BM_SkeletonCrowdFrame)->Unit(benchmark::kMicrosecond);

} // namespace
