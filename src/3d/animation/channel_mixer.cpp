/*
 * Blends the animations playing in a fixed number of slots into the values of registered objects.
 * Each channel ties one named value to a track per slot, with its default track wherever a slot's
 * animation has none. Changes to slots and channels only set dirty flags; eval rebinds the tracks,
 * relinks the global and detail lists and filters them by the enable flags before it blends. An
 * animation set must be given before channels are added or slots are played, and giving one drops
 * the existing channels.
 */
#include "kiv/3d/animation/channel_mixer.h"

#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animatable.h"
#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/track.h"
#include "kiv/misc/debug.h"

#include <typeinfo>

namespace KV3D
{

namespace
{

/// The rotation of a quaternion value, or null for a value of another type.
CQuat *quatOf(IAnimatedValue &value)
{
	// The static_cast below needs the exact type, which comparing typeid establishes.
	if (typeid(value) != typeid(CAnimatedValueBlendable<CQuat>))
		return nullptr;
	return &static_cast<CAnimatedValueBlendable<CQuat> &>(value).Value;
}

} // namespace

CChanMixer::~CChanMixer() = default;

void CChanMixer::useAnimationSet(const CAnimSet *animationSet)
{
	_AnimationSet = animationSet;
	clearChannels();
}

void CChanMixer::clearChannels()
{
	// The lists hold pointers into the channels, so they are emptied together with them.
	_Channels.clear();
	_FirstChannelGlobal = nullptr;
	_FirstChannelDetail = nullptr;
	_GlobalListToEval.clear();
	_DetailListToEval.clear();
	_ListToEvalDirt = false;
	_Dirt = false;
	// Playing slots are marked again so that channels added later get bound to their tracks; this
	// must follow the clearing of _Dirt, which dirtSlot sets.
	for (CSlot &slot : _SlotArray)
		if (slot.Animation)
			dirtSlot(uint32(&slot - _SlotArray));
}

void CChanMixer::checkSlot(uint32 slot) const
{
	kvassertAs(slot < NumAnimationSlot, "slot<NumAnimationSlot");
}

void CChanMixer::dirtSlot(uint32 slot)
{
	_SlotArray[slot].Dirty = true;
	_Dirt = true;
}

sint32 CChanMixer::addChannel(const std::string &channelName, IAnimatable *animatable, IAnimatedValue *value,
                              ITrack *defaultValue, uint32 valueId, uint32 ownerValueId, bool detail)
{
	kvassert(_AnimationSet);
	kvassert(animatable);
	kvassert(value);
	kvassert(defaultValue);
	if (!_AnimationSet || !animatable || !value || !defaultValue)
		return -1;

	// A name that no animation of the set has as a track gets no channel, so its value is left
	// alone.
	const sint32 id = _AnimationSet->getChannelIdByName(channelName);
	if (id == -1)
		return -1;

	CChannel &channel = _Channels[id];
	channel = CChannel();
	channel.Detail = detail;
	channel.IsQuat = quatOf(*value) != nullptr;
	channel.ChannelName = channelName;
	channel.Object = animatable;
	channel.Value = value;
	channel.ValueId = valueId;
	channel.OwnerValueId = ownerValueId;
	channel.DefaultTrack = defaultValue;
	// Each slot starts on the default track, which refreshList replaces where the slot's animation
	// has a track of this name.
	for (ITrack *&track : channel.Tracks)
		track = defaultValue;

	// A replaced channel may have been linked into an evaluation list: rebuild the lists from the slots.
	for (uint32 slot = 0; slot < NumAnimationSlot; ++slot)
		if (_SlotArray[slot].Animation)
			dirtSlot(slot);
	resetChannel(channel);
	return id;
}

void CChanMixer::resetChannel(CChannel &channel)
{
	// The touch tells the object that its value changed, as eval does after blending.
	channel.Value->assign(channel.DefaultTrack->getValue());
	channel.Object->touch(channel.ValueId, channel.OwnerValueId);
}

void CChanMixer::lodEnableChannel(sint32 channelId, bool enable)
{
	const auto found = _Channels.find(channelId);
	if (found == _Channels.end())
		return;
	CChannel &channel = found->second;
	if (enable)
		channel.EnableFlags |= LodEnable;
	else
		channel.EnableFlags &= uint8(~LodEnable);
	// Enabling changes which linked channels are evaluated, not their tracks, so the cheaper
	// rebuild of the evaluation lists is enough.
	_ListToEvalDirt = true;
}

void CChanMixer::playInSlot(uint32 slot, uint32 animationId)
{
	checkSlot(slot);
	kvassert(_AnimationSet);
	if (slot >= NumAnimationSlot || !_AnimationSet)
		return;
	CAnimation *animation = _AnimationSet->getAnimation(animationId);
	// Playing the same animation again changes nothing: the slot keeps its time and weight and no
	// list is rebuilt. An unknown id gives a null animation, which empties the slot.
	if (_SlotArray[slot].Animation == animation)
		return;
	_SlotArray[slot].Animation = animation;
	dirtSlot(slot);
}

void CChanMixer::emptySlot(uint32 slot)
{
	checkSlot(slot);
	if (slot >= NumAnimationSlot || !_SlotArray[slot].Animation)
		return;
	_SlotArray[slot].Animation = nullptr;
	// The lists follow at the next evaluation: channels that no animation drives any more go back to their
	// default values there.
	_Dirt = true;
}

CAnimation *CChanMixer::getSlotAnimation(uint32 slot) const
{
	kvassertAs(slot < NumAnimationSlot, "slot < NumAnimationSlot");
	return slot < NumAnimationSlot ? _SlotArray[slot].Animation : nullptr;
}

void CChanMixer::setSlotTime(uint32 slot, float time)
{
	checkSlot(slot);
	if (slot < NumAnimationSlot)
		_SlotArray[slot].Time = time;
}

void CChanMixer::setSlotWeight(uint32 slot, float weight)
{
	checkSlot(slot);
	if (slot < NumAnimationSlot)
		_SlotArray[slot].Weight = weight;
}

void CChanMixer::refreshList()
{
	// Slots are split so that the name lookups run for changed ones alone; clean slots keep the
	// tracks bound earlier. Empty slots go in neither group, and their old bindings are not
	// consulted.
	uint32 dirtySlots[NumAnimationSlot];
	uint32 cleanSlots[NumAnimationSlot];
	uint32 numDirty = 0;
	uint32 numClean = 0;
	for (uint32 slot = 0; slot < NumAnimationSlot; ++slot)
	{
		if (!_SlotArray[slot].Animation)
			continue;
		if (_SlotArray[slot].Dirty)
			dirtySlots[numDirty++] = slot;
		else
			cleanSlots[numClean++] = slot;
	}

	_FirstChannelGlobal = nullptr;
	_FirstChannelDetail = nullptr;
	CChannel *lastGlobal = nullptr;
	CChannel *lastDetail = nullptr;

	for (auto &[id, channel] : _Channels)
	{
		bool found = false;
		for (uint32 d = 0; d < numDirty; ++d)
		{
			const uint32 slot = dirtySlots[d];
			const CAnimation *animation = _SlotArray[slot].Animation;
			const uint32 trackId = animation->getIdTrackByName(channel.ChannelName);
			ITrack *track = trackId != CAnimation::NotFound ? animation->getTrack(trackId) : nullptr;
			channel.Tracks[slot] = track ? track : channel.DefaultTrack;
			found |= track != nullptr;
		}

		bool append = found;
		if (!found && channel.InList)
		{
			// No changed slot drives this channel, but a clean one still may. A channel that was
			// not in a list had no such track, so the search is skipped for it.
			for (uint32 c = 0; c < numClean && !append; ++c)
				append = channel.Tracks[cleanSlots[c]] != channel.DefaultTrack;
			// The channel is leaving the lists and eval will not write it again, so it would
			// otherwise freeze at its last animated value.
			if (!append)
				resetChannel(channel);
		}

		channel.InList = append;
		// The links are rebuilt from nothing on each refresh; a leftover one could lead into a
		// channel that has dropped out.
		channel.Next = nullptr;
		if (!append)
			continue;
		CChannel *&first = channel.Detail ? _FirstChannelDetail : _FirstChannelGlobal;
		CChannel *&last = channel.Detail ? lastDetail : lastGlobal;
		if (last)
			last->Next = &channel;
		else
			first = &channel;
		last = &channel;
	}

	_ListToEvalDirt = true;
	for (CSlot &slot : _SlotArray)
		slot.Dirty = false;
	_Dirt = false;
}

void CChanMixer::refreshListToEval()
{
	const auto fill = [this](std::vector<CChannel *> &vector, CChannel *first)
	{
		vector.clear();
		vector.reserve(_Channels.size());
		// A channel with any enable flag cleared stays linked but is not evaluated, and keeps the
		// value it had.
		for (CChannel *channel = first; channel; channel = channel->Next)
			if (channel->EnableFlags == AllEnable)
				vector.push_back(channel);
	};
	fill(_GlobalListToEval, _FirstChannelGlobal);
	fill(_DetailListToEval, _FirstChannelDetail);
	_ListToEvalDirt = false;
}

void CChanMixer::eval(bool detail, uint64 evalDate)
{
	// Detail channels are evaluated at most once per date, so repeated calls in the same frame
	// cost nothing. Global evaluation has no such guard.
	if (detail && evalDate == _LastEvalDetailDate)
		return;
	// The order matters: refreshList relinks the channels and sets _ListToEvalDirt, which the next
	// step acts on. Both run before the check for active slots, so emptying the last slot still
	// restores the defaults.
	if (_Dirt)
		refreshList();
	if (_ListToEvalDirt)
	{
		refreshListToEval();
		kvassert(!_ListToEvalDirt);
	}

	uint32 activeSlots[NumAnimationSlot];
	uint32 numActive = 0;
	for (uint32 slot = 0; slot < NumAnimationSlot; ++slot)
		if (_SlotArray[slot].Animation && _SlotArray[slot].Weight > 0.f)
			activeSlots[numActive++] = slot;
	if (numActive == 0)
		return;

	std::vector<CChannel *> *channels = &_GlobalListToEval;
	if (detail)
	{
		channels = &_DetailListToEval;
		_LastEvalDetailDate = evalDate;
	}

	for (CChannel *channel : *channels)
	{
		float accumulated = 0.f;
		bool first = true;
		CQuat reference = CQuat::Identity;
		for (uint32 a = 0; a < numActive; ++a)
		{
			const CSlot &slot = _SlotArray[activeSlots[a]];
			// The channel's own weight for the slot scales the slot's weight, so a slot can drive
			// some channels and not others.
			const float weight = channel->Weights[activeSlots[a]] * slot.Weight;
			if (weight == 0.f)
				continue;
			ITrack *track = channel->Tracks[activeSlots[a]];
			track->eval(slot.Time);
			IAnimatedValue &trackValue = track->getValue();
			if (first)
			{
				// The first contributing rotation sets the hemisphere for the rest. A quaternion
				// and its negative are the same rotation, but blending across the two would take
				// the long way round.
				if (const CQuat *quat = channel->IsQuat ? quatOf(trackValue) : nullptr)
					reference = *quat;
				channel->Value->assign(trackValue);
				accumulated = weight;
				first = false;
				continue;
			}
			// The track keeps the flipped value: it is evaluated again before its next use anyway.
			if (CQuat *quat = channel->IsQuat ? quatOf(trackValue) : nullptr)
				quat->flipToHemisphereOf(reference);
			// Blending in one slot at a time needs the share of the weight gathered so far: three
			// weights of 1 pass 1/2 and then 2/3. Since the total is divided out, slot weights
			// need not add up to 1.
			const float total = accumulated + weight;
			channel->Value->blend(trackValue, accumulated / total);
			accumulated = total;
		}
		channel->Object->touch(channel->ValueId, channel->OwnerValueId);
	}
}

} // namespace KV3D
