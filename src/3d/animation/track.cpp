/*
 * Reads a track at a given time as a concrete type: each overload names the value class it
 * expects, and one shared template evaluates the track and copies the value out.
 */
#include "kiv/3d/animation/track.h"

#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/timers.h"
#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

template <class TValue, class T>
bool ITrack::interpolateAs(float time, T &result)
{
	CHierarchicalTimerGuard timer(TimerUTrackInterpolate);
	// Evaluation stores its result in the track itself, so even a call that then fails on the type
	// moves the track's current value.
	eval(time);
	// The cast gives null when the track holds another type; the call then returns false and
	// leaves result untouched. Nothing is converted: asking a CVector track for a float fails.
	const auto *value = dynamic_cast<const TValue *>(&getValue());
	if (!value)
		return false;
	result = value->Value;
	return true;
}

bool ITrack::interpolate(float time, bool &result)
{
	return interpolateAs<CAnimatedValueNotBlendable<bool>>(time, result);
}
bool ITrack::interpolate(float time, std::string &result)
{
	return interpolateAs<CAnimatedValueNotBlendable<std::string>>(time, result);
}
bool ITrack::interpolate(float time, CQuat &result)
{
	return interpolateAs<CAnimatedValueBlendable<CQuat>>(time, result);
}
bool ITrack::interpolate(float time, CVector &result)
{
	return interpolateAs<CAnimatedValueBlendable<CVector>>(time, result);
}
bool ITrack::interpolate(float time, CRGBA &result)
{
	return interpolateAs<CAnimatedValueBlendable<CRGBA>>(time, result);
}
bool ITrack::interpolate(float time, sint32 &result)
{
	return interpolateAs<CAnimatedValueBlendable<sint32>>(time, result);
}
bool ITrack::interpolate(float time, float &result)
{
	return interpolateAs<CAnimatedValueBlendable<float>>(time, result);
}

} // namespace KV3D
