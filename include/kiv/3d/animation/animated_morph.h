/// The animated factor of one blend-shape channel of a mesh instance: value 1, "MorphFactor", in percent. It starts
/// at its channel's default factor and is animated as a detail channel.
#pragma once

#include "kiv/3d/animation/animatable.h"
#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/track_default.h"

namespace KV3D
{

class CMorphBase;

class CAnimatedMorph : public IAnimatable
{
public:
	enum TAnimValues : uint32
	{
		OwnerBit = 0,
		FactorValue,
		AnimValueLast,
	};

	/// The channel must outlive the morph.
	explicit CAnimatedMorph(CMorphBase *morphBase);

	IAnimatedValue *getValue(uint32 valueId) override;
	std::string getValueName(uint32 valueId) const override;
	ITrack *getDefaultTrack(uint32 valueId) override;
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;

	[[nodiscard]] float getFactor() const { return _Factor.Value; }
	[[nodiscard]] CMorphBase *getMorphBase() const { return _MorphBase; }

private:
	CMorphBase *_MorphBase = nullptr;
	CAnimatedValueBlendable<float> _Factor;
	CTrackDefaultFloat _DefaultFactor;
};

} // namespace KV3D
