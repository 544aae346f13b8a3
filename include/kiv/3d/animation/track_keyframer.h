/// Key framer tracks: tracks that hold explicit keys and interpolate between the two keys around a date, constantly,
/// linearly, with TCB splines or with Bezier curves, optionally looping over a time range.
///
///     CTrackKeyFramerLinearFloat track;
///     track.addKey(CKey<float>{10.f}, 1.f);          // value 10 at 1 s
///     track.addKey(CKey<float>{20.f}, 3.f);
///     float v;
///     track.interpolate(2.f, v);                     // 15
///
/// The track owns its keys, ordered by time, one key per time. Whatever the date does not change (the range, the loop
/// bounds, each key's segment length and the spline tangents and controls) is derived once by precompute, which runs
/// lazily after any change, so an evaluation is a binary search and a few multiplications, and allocates nothing.
/// A loop cycle starts at the first key and lasts as long as the range; a range longer than the keys' span adds a
/// segment from the last key back to the first.
#pragma once

#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/key.h"
#include "kiv/3d/animation/track.h"

#include <map>
#include <vector>

namespace KV3D
{

/// What user code sees of a key framer beyond UTrack.
class UTrackKeyframer
{
public:
	/// The times of the keys in [t1, t2], ascending; t1 must not be above t2. The keys are read as they are.
	virtual void getKeysInRange(float t1, float t2, std::vector<float> &result) = 0;

protected:
	~UTrackKeyframer() = default;
};

template <class KeyT>
class ITrackKeyFramer : public ITrack, public UTrackKeyframer
{
public:
	using TMapTimeCKey = std::map<float, KeyT>;

	/// Inserts a copy of the key at the time (seconds); a key already at exactly that time is kept instead.
	void addKey(const KeyT &key, float time);
	void setLoopMode(bool loop);
	/// The range becomes [begin, end] instead of the first and last key times.
	void setExplicitRange(float begin, float end);
	void setRangeFromKeys();

	void eval(const float &date) override;
	bool getLoopMode() const override { return _LoopMode; }
	float getBeginTime() override;
	float getEndTime() override;
	void getKeysInRange(float t1, float t2, std::vector<float> &result) override;

	/// Version 0, the keys (count, then time and key for each), range from keys, range begin and end, loop flag.
	void serialize(IStream &f) override;

protected:
	/// Recomputes the range, the loop bounds and the keys' derived fields; classes with more derived fields extend
	/// it and run this step first.
	virtual void precompute();
	/// Sets the animated value from the keys around the (local) date; either key may be null.
	virtual void evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev, float dateNext,
	                             float date) = 0;

	/// (date - datePrev) / the previous key's segment length, clamped to [0, 1].
	static float segmentParameter(const KeyT &previous, float datePrev, float date);
	void precomputeIfNeeded();

	/// The key times in a flat array beside the keys they belong to, so that finding the keys around a date is a
	/// branch-free search through a few cache lines rather than a walk down the map's nodes. Derived by precompute;
	/// a copied track starts without it and derives its own, since the pointers lead into the original's map.
	struct CKeySearch
	{
		std::vector<float> Times;
		std::vector<KeyT *> Keys;

		CKeySearch() = default;
		CKeySearch(const CKeySearch &) {}
		CKeySearch(CKeySearch &&) = default;
		CKeySearch &operator=(const CKeySearch &)
		{
			Times.clear();
			Keys.clear();
			return *this;
		}
		CKeySearch &operator=(CKeySearch &&) = default;

		/// The number of keys at or before the date.
		[[nodiscard]] size_t upperBound(float date) const;
	};

	TMapTimeCKey _Keys;
	bool _NeedsPrecompute = false;
	bool _LoopMode = false;
	bool _RangeFromKeys = true;
	float _RangeBegin = 0.f;
	float _RangeEnd = 0.f;
	/// The range length minus the keys' span: the time from the last key to the loop's end.
	float _TailTime = 0.f;
	float _LoopStart = 0.f;
	float _LoopEnd = 0.f;
	float _LoopDuration = 0.f;
	float _InvLoopDuration = 0.f;
	CKeySearch _Search;
};

// ---------------------------------------------------------------------------------------------------------------------
// Interpolations. T is the track's value type, which may differ from the key's (integer tracks round float keys,
// colour tracks convert (r, g, b) vectors in 0..1, the TCB rotation track turns angle-axis keys into a quaternion).

/// The value of the previous key, or of the next when there is no previous.
template <class KeyT, class T, template <class> class TValue>
class CTrackKeyFramerConstOf : public ITrackKeyFramer<KeyT>
{
public:
	IAnimatedValue &getValue() override { return _Value; }

protected:
	void evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev, float dateNext, float date) override;

	TValue<T> _Value;
};

template <class KeyT, class T>
using CTrackKeyFramerConstBlendable = CTrackKeyFramerConstOf<KeyT, T, CAnimatedValueBlendable>;
template <class KeyT, class T>
using CTrackKeyFramerConstNotBlendable = CTrackKeyFramerConstOf<KeyT, T, CAnimatedValueNotBlendable>;

/// Per component for floats and vectors, rounded for integers, a 0..256 blend for colours, slerp for rotations.
template <class KeyT, class T>
class CTrackKeyFramerLinear : public ITrackKeyFramer<KeyT>
{
public:
	IAnimatedValue &getValue() override { return _Value; }

protected:
	void evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev, float dateNext, float date) override;

	CAnimatedValueBlendable<T> _Value;
};

/// The computations of the Kochanek-Bartels splines, for one key type.
template <class KeyT, class T, class TMap>
class CTCBTools
{
public:
	struct CFactors
	{
		float ksm, ksp, kdm, kdp;
	};
	struct CBasis
	{
		float h1, h2, h3, h4;
	};

	/// Maps the segment parameter t through the ease of the segment that starts at key.
	static float ease(const KeyT &key, float t);
	static void prepareEase(TMap &keys, bool loop);
	static CFactors tangentFactors(const KeyT &key, float prevTime, float time, float nextTime, float tailTime,
	                               bool firstKey, bool lastKey, bool loop);
	static CBasis hermiteBasis(float t);
	static void computeTangents(const KeyT &previous, KeyT &key, const KeyT &next, float prevTime, float time,
	                            float nextTime, float tailTime, bool firstKey, bool lastKey, bool loop);
	static void computeQuatControls(const KeyT &previous, KeyT &key, const KeyT &next, float prevTime, float time,
	                                float nextTime, float tailTime, bool firstKey, bool lastKey, bool loop);
};

/// Hermite segments through tangents shaped by each key's tension, continuity and bias, with ease in and out.
template <class KeyT, class T>
class CTrackKeyFramerTCB : public ITrackKeyFramer<KeyT>, public CTCBTools<KeyT, T, std::map<float, KeyT>>
{
public:
	IAnimatedValue &getValue() override { return _Value; }

protected:
	void precompute() override;
	void evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev, float dateNext, float date) override;

	CAnimatedValueBlendable<T> _Value;
};

/// Cubic Bezier segments through the keys' tangents (value units per second), with an optional hold per key; squad
/// through derived controls for rotations.
template <class KeyT, class T>
class CTrackKeyFramerBezier : public ITrackKeyFramer<KeyT>
{
public:
	IAnimatedValue &getValue() override { return _Value; }

protected:
	void precompute() override;
	void evalBetweenKeys(const KeyT *previous, const KeyT *next, float datePrev, float dateNext, float date) override;

	CAnimatedValueBlendable<T> _Value;
};

// The bodies live in the library, instantiated there for the classes above.
extern template class ITrackKeyFramer<CKey<float>>;
extern template class ITrackKeyFramer<CKey<CVector>>;
extern template class ITrackKeyFramer<CKey<CQuat>>;
extern template class ITrackKeyFramer<CKey<sint32>>;
extern template class ITrackKeyFramer<CKey<CRGBA>>;
extern template class ITrackKeyFramer<CKey<bool>>;
extern template class ITrackKeyFramer<CKey<std::string>>;
extern template class ITrackKeyFramer<CKeyTCB<float>>;
extern template class ITrackKeyFramer<CKeyTCB<CVector>>;
extern template class ITrackKeyFramer<CKeyTCB<CAngleAxis>>;
extern template class ITrackKeyFramer<CKeyBezier<float>>;
extern template class ITrackKeyFramer<CKeyBezier<CVector>>;
extern template class ITrackKeyFramer<CKeyBezier<CQuat>>;
template <>
void CTrackKeyFramerTCB<CKeyTCB<CAngleAxis>, CQuat>::precompute();
template <>
void CTrackKeyFramerTCB<CKeyTCB<CAngleAxis>, CQuat>::evalBetweenKeys(const CKeyTCB<CAngleAxis> *,
                                                                     const CKeyTCB<CAngleAxis> *, float, float, float);
template <>
void CTrackKeyFramerBezier<CKeyBezier<CQuat>, CQuat>::precompute();
template <>
void CTrackKeyFramerBezier<CKeyBezier<CQuat>, CQuat>::evalBetweenKeys(const CKeyBezier<CQuat> *,
                                                                      const CKeyBezier<CQuat> *, float, float, float);
extern template class CTrackKeyFramerConstOf<CKey<float>, float, CAnimatedValueBlendable>;
extern template class CTrackKeyFramerConstOf<CKey<CVector>, CVector, CAnimatedValueBlendable>;
extern template class CTrackKeyFramerConstOf<CKey<CQuat>, CQuat, CAnimatedValueBlendable>;
extern template class CTrackKeyFramerConstOf<CKey<sint32>, sint32, CAnimatedValueBlendable>;
extern template class CTrackKeyFramerConstOf<CKey<CRGBA>, CRGBA, CAnimatedValueBlendable>;
extern template class CTrackKeyFramerConstOf<CKey<bool>, bool, CAnimatedValueNotBlendable>;
extern template class CTrackKeyFramerConstOf<CKey<std::string>, std::string, CAnimatedValueNotBlendable>;
extern template class CTrackKeyFramerLinear<CKey<float>, float>;
extern template class CTrackKeyFramerLinear<CKey<CVector>, CVector>;
extern template class CTrackKeyFramerLinear<CKey<CQuat>, CQuat>;
extern template class CTrackKeyFramerLinear<CKey<sint32>, sint32>;
extern template class CTrackKeyFramerLinear<CKey<CRGBA>, CRGBA>;
extern template class CTrackKeyFramerTCB<CKeyTCB<float>, float>;
extern template class CTrackKeyFramerTCB<CKeyTCB<float>, sint32>;
extern template class CTrackKeyFramerTCB<CKeyTCB<CVector>, CVector>;
extern template class CTrackKeyFramerTCB<CKeyTCB<CVector>, CRGBA>;
extern template class CTrackKeyFramerTCB<CKeyTCB<CAngleAxis>, CQuat>;
extern template class CTrackKeyFramerBezier<CKeyBezier<float>, float>;
extern template class CTrackKeyFramerBezier<CKeyBezier<float>, sint32>;
extern template class CTrackKeyFramerBezier<CKeyBezier<CVector>, CVector>;
extern template class CTrackKeyFramerBezier<CKeyBezier<CVector>, CRGBA>;
extern template class CTrackKeyFramerBezier<CKeyBezier<CQuat>, CQuat>;

// ---------------------------------------------------------------------------------------------------------------------
// The concrete classes, each registered by its class name.

#define KV3D_KEY_FRAMER(name, ...)                                                                                     \
	class name : public __VA_ARGS__                                                                                    \
	{                                                                                                                  \
	public:                                                                                                            \
		std::string getClassName() override { return #name; }                                                          \
	}

KV3D_KEY_FRAMER(CTrackKeyFramerConstFloat, CTrackKeyFramerConstBlendable<CKey<float>, float>);
KV3D_KEY_FRAMER(CTrackKeyFramerConstVector, CTrackKeyFramerConstBlendable<CKey<CVector>, CVector>);
KV3D_KEY_FRAMER(CTrackKeyFramerConstQuat, CTrackKeyFramerConstBlendable<CKey<CQuat>, CQuat>);
KV3D_KEY_FRAMER(CTrackKeyFramerConstInt, CTrackKeyFramerConstBlendable<CKey<sint32>, sint32>);
KV3D_KEY_FRAMER(CTrackKeyFramerConstRGBA, CTrackKeyFramerConstBlendable<CKey<CRGBA>, CRGBA>);
KV3D_KEY_FRAMER(CTrackKeyFramerConstBool, CTrackKeyFramerConstNotBlendable<CKey<bool>, bool>);
KV3D_KEY_FRAMER(CTrackKeyFramerConstString, CTrackKeyFramerConstNotBlendable<CKey<std::string>, std::string>);

KV3D_KEY_FRAMER(CTrackKeyFramerLinearFloat, CTrackKeyFramerLinear<CKey<float>, float>);
KV3D_KEY_FRAMER(CTrackKeyFramerLinearVector, CTrackKeyFramerLinear<CKey<CVector>, CVector>);
KV3D_KEY_FRAMER(CTrackKeyFramerLinearQuat, CTrackKeyFramerLinear<CKey<CQuat>, CQuat>);
KV3D_KEY_FRAMER(CTrackKeyFramerLinearInt, CTrackKeyFramerLinear<CKey<sint32>, sint32>);
KV3D_KEY_FRAMER(CTrackKeyFramerLinearRGBA, CTrackKeyFramerLinear<CKey<CRGBA>, CRGBA>);

KV3D_KEY_FRAMER(CTrackKeyFramerTCBFloat, CTrackKeyFramerTCB<CKeyTCB<float>, float>);
KV3D_KEY_FRAMER(CTrackKeyFramerTCBVector, CTrackKeyFramerTCB<CKeyTCB<CVector>, CVector>);
KV3D_KEY_FRAMER(CTrackKeyFramerTCBQuat, CTrackKeyFramerTCB<CKeyTCB<CAngleAxis>, CQuat>);
KV3D_KEY_FRAMER(CTrackKeyFramerTCBInt, CTrackKeyFramerTCB<CKeyTCB<float>, sint32>);
KV3D_KEY_FRAMER(CTrackKeyFramerTCBRGBA, CTrackKeyFramerTCB<CKeyTCB<CVector>, CRGBA>);

KV3D_KEY_FRAMER(CTrackKeyFramerBezierFloat, CTrackKeyFramerBezier<CKeyBezier<float>, float>);
KV3D_KEY_FRAMER(CTrackKeyFramerBezierVector, CTrackKeyFramerBezier<CKeyBezier<CVector>, CVector>);
KV3D_KEY_FRAMER(CTrackKeyFramerBezierQuat, CTrackKeyFramerBezier<CKeyBezier<CQuat>, CQuat>);
KV3D_KEY_FRAMER(CTrackKeyFramerBezierInt, CTrackKeyFramerBezier<CKeyBezier<float>, sint32>);
KV3D_KEY_FRAMER(CTrackKeyFramerBezierRGBA, CTrackKeyFramerBezier<CKeyBezier<CVector>, CRGBA>);

#undef KV3D_KEY_FRAMER

} // namespace KV3D
