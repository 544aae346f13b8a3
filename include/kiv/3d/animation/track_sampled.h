/// Sampled tracks: keys taken at a regular time step, read from animation files, evaluated and written back.
/// Key times are small integers (steps of _DeltaTime from _BeginTime) grouped in time blocks: a block has a 16-bit
/// step offset and 8-bit steps relative to it, so a date is found by two binary searches over small integers without
/// a float time per key. Rotation keys are packed into four 16-bit integers.
///
/// A track read from a file is checked before it can be evaluated: every block has times, addresses only keys of the
/// key array, and a track of two or more keys has blocks that cover its keys one after the other.
#pragma once

#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/track.h"

#include "kiv/misc/pod_array.h"

namespace KV3D
{

class CTrackSampledCommon : public ITrack
{
public:
	struct CTimeBlock
	{
		/// The step of the block's first key, counted from _BeginTime.
		uint16 TimeOffset = 0;
		/// The index of the block's first key in the key array.
		uint32 KeyOffset = 0;
		/// The steps of the block's keys relative to TimeOffset, ascending from 0.
		CPodArray<uint8> Times;

		/// Version 0, TimeOffset, KeyOffset, then the times (count, one byte each).
		void serialize(IStream &f);
	};

	/// What getKeysInfo found.
	enum TKeysInfo : uint32
	{
		NoKey = 0,
		OneKey = 1,
		TwoKeys = 2,
	};

	CTrackSampledCommon() = default;
	CTrackSampledCommon(const CTrackSampledCommon &) = delete;
	CTrackSampledCommon &operator=(const CTrackSampledCommon &) = delete;
	~CTrackSampledCommon() override;

	bool getLoopMode() const override { return _LoopMode; }
	float getBeginTime() override { return _BeginTime; }
	float getEndTime() override { return _EndTime; }

	/// The keys around the date, for a track of numKeys keys: key0 alone (OneKey), or key0 and key1 with the factor
	/// of key1 in [0, 1] (TwoKeys).
	TKeysInfo getKeysInfo(float date, uint32 numKeys, uint32 &key0, uint32 &key1, float &factor) const;

protected:
	/// The common part with its version.
	void serialCommon(IStream &f);
	/// The common part's fields alone, as the oldest rotation tracks store them.
	void serialCommonFields(IStream &f);
	/// Throws EInvalidDataStream when the blocks do not fit a key array of numKeys keys.
	void checkTimeBlocks(const IStream &f, uint32 numKeys) const;

	bool _LoopMode = true;
	float _BeginTime = 0.f;
	float _EndTime = 0.f;
	/// The length of one loop; above 0 in loop mode.
	float _TotalRange = 0.f;
	float _OOTotalRange = 0.f;
	/// The sampling step.
	float _DeltaTime = 0.f;
	float _OODeltaTime = 0.f;
	CPodArray<CTimeBlock> _TimeBlocks;
};

/// A rotation packed as four sint16, each component times 32767.
struct CQuatPack
{
	sint16 x = 0;
	sint16 y = 0;
	sint16 z = 0;
	sint16 w = 0;

	/// The components divided by 32767, normalised; a zero quaternion unpacks to the identity.
	[[nodiscard]] CQuat unpack() const;
	bool operator==(const CQuatPack &) const = default;
	void serialize(IStream &f) { f.serialize(x, y, z, w); }
};

class CTrackSampledQuat : public CTrackSampledCommon
{
public:
	std::string getClassName() override { return "CTrackSampledQuat"; }
	/// Version 1: the common part, then the keys (count, x, y, z, w each). Version 0 lacks the common version.
	void serialize(IStream &f) override;
	void eval(const float &date) override;
	IAnimatedValue &getValue() override { return _Value; }

private:
	CAnimatedValueBlendable<CQuat> _Value;
	CPodArray<CQuatPack> _Keys;
};

class CTrackSampledVector : public CTrackSampledCommon
{
public:
	std::string getClassName() override { return "CTrackSampledVector"; }
	/// Version 0: the common part, then the keys (count, x, y, z each).
	void serialize(IStream &f) override;
	void eval(const float &date) override;
	IAnimatedValue &getValue() override { return _Value; }

private:
	CAnimatedValueBlendable<CVector> _Value;
	CPodArray<CVector> _Keys;
};

} // namespace KV3D
