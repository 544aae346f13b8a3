/// An animation: a named set of tracks, each under a channel name ("pos", "rotquat", a bone's value name with its
/// prefix...), written to `.anim` files. The channel mixer finds tracks by these names and plays them.
///
/// The animation owns its tracks and deletes them with itself. Its time range and loop flag are caches over the
/// tracks, recomputed after a track is added or the animation is read. A name is bound to the first track added
/// under it; later tracks of the same name are kept and written but never found by name.
#pragma once

#include "kiv/misc/types.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{
using namespace KVMISC;

class ITrack;
class UTrack;

/// What user code sees of an animation.
class UAnimation
{
public:
	/// The track of the name, or null.
	virtual UTrack *getTrackByName(const char *name) = 0;
	/// Does nothing: the tracks stay owned by the animation.
	virtual void releaseTrack(UTrack *track) = 0;
	/// The smallest begin time of the tracks (0 without tracks).
	virtual float getBeginTime() = 0;
	/// The largest end time of the tracks, at least the minimum end time (0 without tracks).
	virtual float getEndTime() = 0;
	/// True when every track loops (and without tracks).
	virtual bool allTrackLoop() = 0;
	virtual ~UAnimation() = default;
};

class CAnimation : public UAnimation
{
public:
	/// The id of no track.
	static constexpr uint32 NotFound = 0xffffffff;

	CAnimation() = default;
	CAnimation(const CAnimation &) = delete;
	CAnimation &operator=(const CAnimation &) = delete;
	~CAnimation() override;

	/// Takes the track. The name is bound to it unless a track of that name is already there.
	void addTrack(const std::string &name, ITrack *track);

	UTrack *getTrackByName(const char *name) override;
	void releaseTrack(UTrack *track) override;
	float getBeginTime() override;
	float getEndTime() override;
	bool allTrackLoop() override;

	/// The id of the track bound to the name, or NotFound (also for a damaged id or a missing track).
	[[nodiscard]] uint32 getIdTrackByName(const std::string &name) const;
	/// The track of the id, or null.
	[[nodiscard]] ITrack *getTrack(uint32 id) const;
	[[nodiscard]] uint32 getNumTrack() const { return static_cast<uint32>(_TrackVector.size()); }
	/// Adds the names of the tracks to the set.
	void getTrackNames(std::set<std::string> &names) const;

	const std::string &getName() const { return _Name; }
	void setName(const std::string &name) { _Name = name; }
	float getMinEndTime() const { return _MinEndTime; }
	void setMinEndTime(float minEndTime);

	/// "KIV_", "ANIM", version 1, the name, the name-to-id map, the tracks by class name, the minimum end time.
	/// Versions 0 (without the minimum end time) and 1 are read.
	void serialize(IStream &f);

private:
	void setDirty();

	std::string _Name;
	std::map<std::string, uint32> _IdByName;
	std::vector<ITrack *> _TrackVector;
	/// -FLT_MAX: no lower bound.
	float _MinEndTime = -3.40282347e+38f;
	float _BeginTime = 0.f;
	float _EndTime = 0.f;
	bool _AnimLoop = true;
	bool _BeginTimeTouched = true;
	bool _EndTimeTouched = true;
	bool _AnimLoopTouched = true;
};

} // namespace KV3D
