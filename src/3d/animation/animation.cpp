/*
 * Owns a list of tracks, finds them by name through an id table, and derives the begin time, end
 * time and looping of the whole from them. These three results are cached: each has a touched flag
 * that a change of tracks sets and the next query clears. Reading from a stream replaces the
 * tracks and guards against a track being owned twice.
 */
#include "kiv/3d/animation/animation.h"

#include "kiv/3d/animation/track.h"
#include "kiv/3d/timers.h"
#include "kiv/misc/stream.h"

#include <limits>
#include <unordered_set>

namespace KV3D
{

namespace
{

/// Nulls every entry that repeats an earlier one; true when there was one.
bool forgetRepeatedTracks(std::vector<ITrack *> &tracks)
{
	// The first occurrence stays and later ones become null rather than being erased, so the ids
	// of the other tracks do not shift: A, B, A becomes A, B, null.
	std::unordered_set<ITrack *> seen;
	bool repeated = false;
	for (ITrack *&track : tracks)
	{
		if (track && !seen.insert(track).second)
		{
			track = nullptr;
			repeated = true;
		}
	}
	return repeated;
}

} // namespace

CAnimation::~CAnimation()
{
	for (ITrack *track : _TrackVector)
		delete track;
}

void CAnimation::setDirty()
{
	_BeginTimeTouched = true;
	_EndTimeTouched = true;
	_AnimLoopTouched = true;
}

void CAnimation::addTrack(const std::string &name, ITrack *track)
{
	// The id is taken before the push, so it is the index of the new track. A repeated name stays
	// bound to the earlier track; the new one is still stored and owned, but reachable by id
	// alone.
	_IdByName.emplace(name, getNumTrack());
	_TrackVector.push_back(track);
	setDirty();
}

uint32 CAnimation::getIdTrackByName(const std::string &name) const
{
	// A damaged file may bind a name to an id past the tracks, or to a null track.
	const auto it = _IdByName.find(name);
	if (it == _IdByName.end() || !getTrack(it->second))
		return NotFound;
	return it->second;
}

ITrack *CAnimation::getTrack(uint32 id) const
{
	return id < _TrackVector.size() ? _TrackVector[id] : nullptr;
}

void CAnimation::getTrackNames(std::set<std::string> &names) const
{
	for (const auto &[name, id] : _IdByName)
		names.insert(name);
}

UTrack *CAnimation::getTrackByName(const char *name)
{
	CHierarchicalTimerGuard timer(TimerUIAnimation);
	return getTrack(getIdTrackByName(name));
}

void CAnimation::releaseTrack(UTrack *)
{
	// The animation keeps ownership, so releasing a track frees nothing.
	CHierarchicalTimerGuard timer(TimerUIAnimation);
}

float CAnimation::getBeginTime()
{
	CHierarchicalTimerGuard timer(TimerUIAnimation);
	if (_TrackVector.empty())
		return 0.f;
	if (_BeginTimeTouched)
	{
		bool found = false;
		for (ITrack *track : _TrackVector)
		{
			if (!track)
				continue;
			const float begin = track->getBeginTime();
			// The first track overwrites the stale cached value whatever it was; without the found
			// flag an old begin of 0 would hide tracks that now begin at 0.5 and 2.
			if (!found || begin < _BeginTime)
				_BeginTime = begin;
			found = true;
		}
		if (!found)
			_BeginTime = 0.f;
		_BeginTimeTouched = false;
	}
	return _BeginTime;
}

float CAnimation::getEndTime()
{
	CHierarchicalTimerGuard timer(TimerUIAnimation);
	if (_TrackVector.empty())
		return 0.f;
	if (_EndTimeTouched)
	{
		bool found = false;
		for (ITrack *track : _TrackVector)
		{
			if (!track)
				continue;
			const float end = track->getEndTime();
			if (!found || end > _EndTime)
				_EndTime = end;
			found = true;
		}
		if (!found)
			_EndTime = 0.f;
		// The minimum stretches the animation but never shortens it: tracks ending at 3 with a
		// minimum of 5 give 5, with a minimum of 2 they give 3. An animation without tracks has
		// already returned 0.
		if (_EndTime < _MinEndTime)
			_EndTime = _MinEndTime;
		_EndTimeTouched = false;
	}
	return _EndTime;
}

bool CAnimation::allTrackLoop()
{
	CHierarchicalTimerGuard timer(TimerUIAnimation);
	if (_AnimLoopTouched)
	{
		// Null tracks are passed over, so an animation with no tracks counts as looping.
		_AnimLoop = true;
		for (ITrack *track : _TrackVector)
		{
			if (track && !track->getLoopMode())
			{
				_AnimLoop = false;
				break;
			}
		}
		_AnimLoopTouched = false;
	}
	return _AnimLoop;
}

void CAnimation::setMinEndTime(float minEndTime)
{
	_MinEndTime = minEndTime;
	_EndTimeTouched = true;
}

void CAnimation::serialize(IStream &f)
{
	f.serializeCheck(uint32('K' | 'I' << 8 | 'V' << 16 | '_' << 24));
	f.serializeCheck(uint32('A' | 'N' << 8 | 'I' << 16 | 'M' << 24));
	const uint32 version = f.serializeVersion(1);
	if (f.isReading())
	{
		// The animation owns what it held; the tracks read replace them.
		for (ITrack *track : _TrackVector)
			delete track;
		// The deleted pointers must leave the vector before anything else is read, or a read that
		// throws would leave them for the destructor to delete again.
		_TrackVector.clear();
		setDirty();
	}
	f.serialize(_Name);
	f.serialize(_IdByName);
	if (!f.isReading())
	{
		f.serializePolyPointerVector(_TrackVector);
	}
	else
	{
		// A damaged file may name one track twice: the animation would own it twice.
		try
		{
			f.serializePolyPointerVector(_TrackVector);
		}
		catch (...)
		{
			// A failed read may leave part of the tracks in the vector, repeats included. They are
			// nulled before the exception goes on, because the destructor deletes each entry.
			forgetRepeatedTracks(_TrackVector);
			throw;
		}
		if (forgetRepeatedTracks(_TrackVector))
			throw EInvalidDataStream(f);
	}
	// Version 0 holds no minimum end time; the lowest float then leaves the end of the tracks as
	// it is.
	if (version >= 1)
		f.serialize(_MinEndTime);
	else if (f.isReading())
		_MinEndTime = std::numeric_limits<float>::lowest();
}

} // namespace KV3D
