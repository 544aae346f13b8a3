/// The value that a track writes when it is evaluated and that the channel mixer blends into animated objects.
/// An animated value is a plain holder of one public `Value`; tracks, animatable objects and the mixer own theirs by
/// value. Blending and assigning are meant between two values of the same concrete class: anything else is a
/// programming error that asserts and changes nothing. Both operations are inline and allocate nothing.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>

namespace KV3D
{
using namespace KVMISC;

class IAnimatedValue
{
public:
	/// Mixes another value of the same class into this one; blendFactor is the weight that this value keeps.
	virtual void blend(const IAnimatedValue &value, float blendFactor) = 0;
	/// Copies another value of the same class into this one.
	virtual void assign(const IAnimatedValue &value) = 0;

protected:
	~IAnimatedValue() = default;

	/// The other value as this one's class, or null (after the assertion) when it is of another class.
	template <class TSelf>
	const TSelf *sameClass(const IAnimatedValue &value) const
	{
		kvassertAs(typeid(value) == typeid(*this), "typeid (value)==typeid(*this)");
		return typeid(value) == typeid(*this) ? static_cast<const TSelf *>(&value) : nullptr;
	}
};

namespace AnimatedValueBlend
{

inline float blend(float value, float other, float f)
{
	return (1.f - f) * other + f * value;
}
inline sint32 blend(sint32 value, sint32 other, float f)
{
	// Truncated toward zero; clamped first so that no blend factor gives an undefined conversion.
	const float mixed = (1.f - f) * float(other) + f * float(value);
	if (!(mixed > -2147483648.f))
		return mixed != mixed ? 0 : -2147483647 - 1;
	if (mixed >= 2147483648.f)
		return 2147483647;
	return sint32(mixed);
}
inline CVector blend(const CVector &value, const CVector &other, float f)
{
	return other * (1.f - f) + value * f;
}
inline CQuat blend(const CQuat &value, const CQuat &other, float f)
{
	return CQuat::slerp(value, other, 1.f - f);
}
inline CRGBA blend(CRGBA value, CRGBA other, float f)
{
	const float scaled = f * 256.f;
	const uint32 c = scaled > 0.f ? uint32(std::min(scaled, 256.f)) : 0;
	CRGBA result;
	result.blend(other, value, c);
	return result;
}

} // namespace AnimatedValueBlend

/// float, sint32, CVector, CQuat and CRGBA: the blend is a weighted mean (a spherical one for rotations).
template <class T>
class CAnimatedValueBlendable : public IAnimatedValue
{
	using TSelf = CAnimatedValueBlendable<T>;

public:
	T Value{};

	void blend(const IAnimatedValue &value, float blendFactor) override
	{
		if (const auto *other = sameClass<TSelf>(value))
			Value = AnimatedValueBlend::blend(Value, other->Value, blendFactor);
	}
	void assign(const IAnimatedValue &value) override
	{
		if (const auto *other = sameClass<TSelf>(value))
			Value = other->Value;
	}
};

/// std::string and bool: the blend takes the other value when it weighs more than this one.
template <class T>
class CAnimatedValueNotBlendable : public IAnimatedValue
{
	using TSelf = CAnimatedValueNotBlendable<T>;

public:
	T Value{};

	virtual ~CAnimatedValueNotBlendable() = default;

	void blend(const IAnimatedValue &value, float blendFactor) override
	{
		if (const auto *other = sameClass<TSelf>(value))
			if (blendFactor < 0.5f)
				Value = other->Value;
	}
	void assign(const IAnimatedValue &value) override
	{
		if (const auto *other = sameClass<TSelf>(value))
			Value = other->Value;
	}
};

} // namespace KV3D
