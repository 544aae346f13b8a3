#include "kiv/3d/animation/track_sampled.h"

#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace KVMISC
{
// A block takes at least its version, its two offsets and the count of its times.
template <>
struct TStreamedMinSize<KV3D::CTrackSampledCommon::CTimeBlock> : std::integral_constant<uint32, 11>
{
};
} // namespace KVMISC

namespace KV3D
{

namespace
{

/// The array as a counted run, read through a vector so that the count is checked against the data before anything
/// is allocated, then moved into a block of exactly its size.
template <class T>
void serialPodArray(IStream &f, CPodArray<T> &array)
{
	std::vector<T> run;
	if (!f.isReading())
	{
		run.reserve(array.size());
		for (const T &element : array)
			run.push_back(element);
	}
	f.serialize(run);
	if (f.isReading())
	{
		array.clear();
		array.resize(static_cast<uint32>(run.size()));
		for (uint32 i = 0; i < array.size(); ++i)
			new (&array[i]) T(std::move(run[i]));
	}
}

/// The last index of a run of ascending values whose value is not above target; 0 when even the first is above.
template <class TValueOf>
uint32 lastNotAbove(uint32 count, uint32 target, TValueOf valueOf)
{
	uint32 lo = 0;
	uint32 hi = count;
	while (lo + 1 < hi)
	{
		const uint32 mid = (lo + hi) / 2;
		if (valueOf(mid) <= target)
			lo = mid;
		else
			hi = mid;
	}
	return lo;
}

/// floor(x) as a step index, clamped to [0, hi] (not-a-number gives 0).
uint32 clampedStep(float x, uint32 hi)
{
	const float f = std::floor(x);
	if (!(f > 0.f))
		return 0;
	return f >= float(hi) ? hi : uint32(f);
}

} // namespace

void CTrackSampledCommon::CTimeBlock::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(TimeOffset, KeyOffset);
	serialPodArray(f, Times);
}

CTrackSampledCommon::~CTrackSampledCommon() = default;

CTrackSampledCommon::TKeysInfo CTrackSampledCommon::getKeysInfo(float date, uint32 numKeys, uint32 &key0, uint32 &key1,
                                                                float &factor) const
{
	if (numKeys == 0)
		return NoKey;
	key0 = 0;
	if (numKeys == 1)
		return OneKey;

	float t = date - _BeginTime;
	if (_LoopMode)
	{
		kvassertAs(_TotalRange > 0, "_TotalRange>0");
		if (_TotalRange > 0.f && (t < 0.f || t >= _TotalRange))
		{
			t -= std::floor(t * _OOTotalRange) * _TotalRange;
			if (t < 0.f || t >= _TotalRange)
				t = 0.f;
		}
	}

	// In single precision like the rest of the search, so that a date that is a whole number of steps as a float
	// lands on its own key.
	const uint32 step = clampedStep(t * _OODeltaTime, 65535);
	const uint32 tbId = lastNotAbove(_TimeBlocks.size(), step, [this](uint32 i) { return _TimeBlocks[i].TimeOffset; });
	const CTimeBlock &block = _TimeBlocks[tbId];
	const uint32 relative = step < block.TimeOffset ? 0 : std::min<uint32>(step - block.TimeOffset, 255);
	const uint32 entry = lastNotAbove(block.Times.size(), relative, [&block](uint32 i) { return block.Times[i]; });

	key0 = block.KeyOffset + entry;
	if (key0 >= numKeys - 1)
		return OneKey;
	key1 = key0 + 1;

	const uint32 step0 = block.TimeOffset + block.Times[entry];
	uint32 step1;
	if (entry + 1 < block.Times.size())
		step1 = block.TimeOffset + block.Times[entry + 1];
	else
	{
		kvassertAs(tbId + 1 < _TimeBlocks.size(), "tbId+1<_TimeBlocks.size()");
		step1 = _TimeBlocks[tbId + 1].TimeOffset;
	}
	const float t0 = float(step0) * _DeltaTime;
	if (step1 - step0 == 1)
		factor = (t - t0) * _OODeltaTime;
	else
		factor = (t - t0) / (float(step1) * _DeltaTime - t0);
	factor = factor > 0.f ? (factor < 1.f ? factor : 1.f) : 0.f;
	return TwoKeys;
}

void CTrackSampledCommon::serialCommon(IStream &f)
{
	f.serializeVersion(0);
	serialCommonFields(f);
}

void CTrackSampledCommon::serialCommonFields(IStream &f)
{
	f.serialize(_LoopMode, _BeginTime, _EndTime, _TotalRange, _OOTotalRange, _DeltaTime, _OODeltaTime);
	serialPodArray(f, _TimeBlocks);
}

void CTrackSampledCommon::checkTimeBlocks(const IStream &f, uint32 numKeys) const
{
	// A track of two or more keys finds the next key of each through the blocks, so they must cover the keys one
	// after the other; a single key or none is never looked up through them.
	uint64 covered = 0;
	bool contiguous = true;
	for (const CTimeBlock &block : _TimeBlocks)
	{
		if (block.Times.empty() || uint64(block.KeyOffset) + block.Times.size() > numKeys)
			throw EInvalidDataStream(f);
		contiguous = contiguous && block.KeyOffset == covered;
		covered = uint64(block.KeyOffset) + block.Times.size();
	}
	if (numKeys >= 2 && (!contiguous || covered != numKeys))
		throw EInvalidDataStream(f);
}

// ---------------------------------------------------------------------------------------------------------------------

CQuat CQuatPack::unpack() const
{
	const double qx = x / 32767.0;
	const double qy = y / 32767.0;
	const double qz = z / 32767.0;
	const double qw = w / 32767.0;
	const double norm = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
	if (norm == 0.0)
		return CQuat::Identity;
	return {float(qx / norm), float(qy / norm), float(qz / norm), float(qw / norm)};
}

void CTrackSampledQuat::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	if (version >= 1)
		serialCommon(f);
	else
		serialCommonFields(f);
	serialPodArray(f, _Keys);
	if (f.isReading())
		checkTimeBlocks(f, _Keys.size());
}

void CTrackSampledQuat::eval(const float &date)
{
	uint32 key0 = 0;
	uint32 key1 = 0;
	float factor = 0.f;
	switch (getKeysInfo(date, _Keys.size(), key0, key1, factor))
	{
	case NoKey: break;
	case OneKey: _Value.Value = _Keys[key0].unpack(); break;
	case TwoKeys:
		if (_Keys[key0] == _Keys[key1])
			_Value.Value = _Keys[key0].unpack();
		else
			_Value.Value = CQuat::slerp(_Keys[key0].unpack(), _Keys[key1].unpack(), factor);
		break;
	}
}

void CTrackSampledVector::serialize(IStream &f)
{
	f.serializeVersion(0);
	serialCommon(f);
	serialPodArray(f, _Keys);
	if (f.isReading())
		checkTimeBlocks(f, _Keys.size());
}

void CTrackSampledVector::eval(const float &date)
{
	uint32 key0 = 0;
	uint32 key1 = 0;
	float factor = 0.f;
	switch (getKeysInfo(date, _Keys.size(), key0, key1, factor))
	{
	case NoKey: break;
	case OneKey: _Value.Value = _Keys[key0]; break;
	case TwoKeys: _Value.Value = _Keys[key0] * (1.f - factor) + _Keys[key1] * factor; break;
	}
}

} // namespace KV3D
