/// Constant tracks: the value of an animated property when no animation drives it. Models and shapes own them by
/// value and set their value directly; animations may also hold them, written by class name like any track.
/// Evaluating one does nothing, it loops and its range is [0, 0].
#pragma once

#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/track.h"

namespace KV3D
{

class ITrackDefault : public ITrack
{
public:
	void eval(const float &) override {}
	bool getLoopMode() const override { return true; }
	float getBeginTime() override { return 0.f; }
	float getEndTime() override { return 0.f; }
};

/// Version 0, then the value in its own stream form.
template <class T, template <class> class TValue>
class CTrackDefaultOf : public ITrackDefault
{
public:
	CTrackDefaultOf() = default;
	explicit CTrackDefaultOf(const T &value) { _Value.Value = value; }

	void setDefaultValue(const T &value) { _Value.Value = value; }
	const T &getDefaultValue() const { return _Value.Value; }

	IAnimatedValue &getValue() override { return _Value; }
	void serialize(IStream &f) override
	{
		f.serializeVersion(0);
		f.serialize(_Value.Value);
	}

private:
	TValue<T> _Value;
};

template <class T>
using CTrackDefaultBlendable = CTrackDefaultOf<T, CAnimatedValueBlendable>;
template <class T>
using CTrackDefaultNotBlendable = CTrackDefaultOf<T, CAnimatedValueNotBlendable>;

// Values start at zero, false, the empty string and the identity rotation; a reader overwrites them.
#define KV3D_DEFAULT_TRACK(name, base)                                                                                 \
	class name : public base                                                                                           \
	{                                                                                                                  \
		using TBase = base;                                                                                            \
                                                                                                                       \
	public:                                                                                                            \
		using TBase::TBase;                                                                                            \
		std::string getClassName() override { return #name; }                                                          \
	}
KV3D_DEFAULT_TRACK(CTrackDefaultFloat, CTrackDefaultBlendable<float>);
KV3D_DEFAULT_TRACK(CTrackDefaultVector, CTrackDefaultBlendable<CVector>);
KV3D_DEFAULT_TRACK(CTrackDefaultQuat, CTrackDefaultBlendable<CQuat>);
KV3D_DEFAULT_TRACK(CTrackDefaultInt, CTrackDefaultBlendable<sint32>);
KV3D_DEFAULT_TRACK(CTrackDefaultRGBA, CTrackDefaultBlendable<CRGBA>);
KV3D_DEFAULT_TRACK(CTrackDefaultString, CTrackDefaultNotBlendable<std::string>);
KV3D_DEFAULT_TRACK(CTrackDefaultBool, CTrackDefaultNotBlendable<bool>);
#undef KV3D_DEFAULT_TRACK

} // namespace KV3D
