/// The animation track interfaces. A track maps a date (float seconds) to a value of one type, kept in the track's
/// own animated value: eval updates it, getValue reads it, so an evaluation allocates nothing and hands nothing out.
///
/// UTrack is what user code sees: typed interpolation that answers false when the track holds another type.
/// ITrack is what the engine sees: the channel mixer evaluates tracks and blends their values. Tracks are streamed
/// polymorphically by class name (an animation writes them so); each concrete class answers its registered name.
/// A track is used by one thread at a time.
#pragma once

#include "kiv/misc/stream.h"

#include <string>

namespace KVMISC
{
class CQuat;
class CRGBA;
class CVector;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

class IAnimatedValue;

class UTrack
{
public:
	/// The time range of the track, seconds.
	virtual float getBeginTime() = 0;
	virtual float getEndTime() = 0;

	/// Evaluates the track at time and copies its value into result when it is of the result's type; otherwise
	/// result is left as it is and the answer is false.
	virtual bool interpolate(float time, bool &result) = 0;
	virtual bool interpolate(float time, std::string &result) = 0;
	virtual bool interpolate(float time, CQuat &result) = 0;
	virtual bool interpolate(float time, CVector &result) = 0;
	virtual bool interpolate(float time, CRGBA &result) = 0;
	virtual bool interpolate(float time, sint32 &result) = 0;
	virtual bool interpolate(float time, float &result) = 0;

protected:
	/// Tracks are deleted as ITrack by their owner, never through this interface.
	~UTrack() = default;
};

class ITrack : public IStreamable, public UTrack
{
public:
	~ITrack() override = default;

	/// Updates the track's animated value for the date.
	virtual void eval(const float &date) = 0;
	/// The value of the last evaluation (for a constant track, its constant).
	virtual IAnimatedValue &getValue() = 0;
	virtual bool getLoopMode() const = 0;

	bool interpolate(float time, bool &result) override;
	bool interpolate(float time, std::string &result) override;
	bool interpolate(float time, CQuat &result) override;
	bool interpolate(float time, CVector &result) override;
	bool interpolate(float time, CRGBA &result) override;
	bool interpolate(float time, sint32 &result) override;
	bool interpolate(float time, float &result) override;

private:
	template <class TValue, class T>
	bool interpolateAs(float time, T &result);
};

} // namespace KV3D
