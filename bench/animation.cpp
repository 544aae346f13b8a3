// Rows for the animation tracks: one evaluation of a key framer at dates spread over its range, with 10 and with
// 1,000 keys. The search for the keys around a date is the only part that grows with the keys, so the two rows of
// one track class should stay within a factor of two.
#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/track_keyframer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace KV3D;

namespace
{

constexpr float KeyStep = 1.f / 30.f;

template <class TTrack>
void fill(TTrack &track, int keys);

template <>
void fill(CTrackKeyFramerTCBFloat &track, int keys)
{
	for (int i = 0; i < keys; ++i)
	{
		CKeyTCB<float> key;
		key.Value = std::sin(float(i) * 0.7f);
		key.Tension = 0.2f;
		key.EaseOut = 0.1f;
		track.addKey(key, float(i) * KeyStep);
	}
}

template <>
void fill(CTrackKeyFramerTCBQuat &track, int keys)
{
	for (int i = 0; i < keys; ++i)
	{
		CKeyTCB<CAngleAxis> key;
		key.Value = CAngleAxis(CVector(std::sin(float(i)), 1.f, std::cos(float(i))), 0.3f);
		track.addKey(key, float(i) * KeyStep);
	}
}

template <>
void fill(CTrackKeyFramerBezierVector &track, int keys)
{
	for (int i = 0; i < keys; ++i)
	{
		CKeyBezier<CVector> key;
		key.Value = CVector(float(i), std::sin(float(i)), 0.f);
		key.InTan = key.OutTan = CVector(1.f, 0.f, 0.5f);
		track.addKey(key, float(i) * KeyStep);
	}
}

template <>
void fill(CTrackKeyFramerBezierQuat &track, int keys)
{
	for (int i = 0; i < keys; ++i)
	{
		CQuat q(CVector(1.f, std::sin(float(i)), 0.f), float(i) * 0.2f);
		track.addKey({q, 0.f, CQuat()}, float(i) * KeyStep);
	}
}

template <class TTrack>
void trackEval(benchmark::State &state)
{
	const int keys = int(state.range(0));
	TTrack track;
	fill(track, keys);
	track.setLoopMode(true);

	// Dates in a fixed shuffled order over two loops, so that neither the cache nor the branch predictor learns
	// which segment comes next.
	std::vector<float> dates(4096);
	const float span = float(keys) * KeyStep * 2.f;
	uint32 seed = 12345;
	for (float &date : dates)
	{
		seed = seed * 1103515245u + 12345u;
		date = float(seed >> 8) / float(1u << 24) * span;
	}
	track.eval(dates[0]);

	size_t i = 0;
	for (auto _ : state)
	{
		track.eval(dates[i]);
		benchmark::DoNotOptimize(&track.getValue());
		i = (i + 1) & (dates.size() - 1);
	}
}

} // namespace

BENCHMARK(trackEval<CTrackKeyFramerTCBFloat>)->Arg(10)->Arg(1000);
BENCHMARK(trackEval<CTrackKeyFramerTCBQuat>)->Arg(10)->Arg(1000);
BENCHMARK(trackEval<CTrackKeyFramerBezierVector>)->Arg(10)->Arg(1000);
BENCHMARK(trackEval<CTrackKeyFramerBezierQuat>)->Arg(10)->Arg(1000);
