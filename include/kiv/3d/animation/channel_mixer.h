/// Plays up to eight animations into the animated values of scene objects, blended by weight.
///
/// Each value registered through `IAnimatable::addValue` becomes a channel, found by name in the animation set.
/// When the slots change, every channel looks its track up by name in each slot's animation (names are resolved
/// only then); an evaluation walks flat vectors of the enabled channels, evaluates their tracks at the slots'
/// times, blends them and touches the values. Detail channels (bones, morph factors) are evaluated only by detail
/// evaluations, at most once per date.
///
/// The mixer refers to the animation set, its animations and the animated objects without owning any of them: they
/// must outlive the mixer, or the channels must be cleared first.
#pragma once

#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"

#include <map>
#include <string>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

class CAnimation;
class CAnimSet;
class IAnimatable;
class IAnimatedValue;
class ITrack;

class CChanMixer : public CRefCount
{
public:
	static constexpr uint32 NumAnimationSlot = 8;

	CChanMixer() = default;
	CChanMixer(const CChanMixer &) = delete;
	CChanMixer &operator=(const CChanMixer &) = delete;
	~CChanMixer();

	/// The set that names the channels and holds the animations; forgets every channel.
	void useAnimationSet(const CAnimSet *animationSet);
	[[nodiscard]] const CAnimSet *getAnimationSet() const { return _AnimationSet; }
	/// Forgets every channel; the values keep what they last received.
	void clearChannels();

	/// The channel id of the name in the animation set, or -1 (and nothing is created) when the set lacks it. The
	/// value takes the default track's value at once; a channel already under that id is replaced.
	sint32 addChannel(const std::string &channelName, IAnimatable *animatable, IAnimatedValue *value,
	                  ITrack *defaultValue, uint32 valueId, uint32 ownerValueId, bool detail);
	/// Switches a channel's level-of-detail enable bit; an id without a channel changes nothing.
	void lodEnableChannel(sint32 channelId, bool enable);

	/// Plays the set's animation of that id in the slot.
	void playInSlot(uint32 slot, uint32 animationId);
	void emptySlot(uint32 slot);
	[[nodiscard]] CAnimation *getSlotAnimation(uint32 slot) const;
	/// The date (seconds) at which the slot's tracks are evaluated.
	void setSlotTime(uint32 slot, float time);
	/// A slot weighs 1 when it starts playing; 0 or less silences it.
	void setSlotWeight(uint32 slot, float weight);

	/// Evaluates the detail channels (detail true) or the others; a second detail evaluation at the same date does
	/// nothing.
	void eval(bool detail, uint64 evalDate);

	[[nodiscard]] size_t getNumChannels() const { return _Channels.size(); }

private:
	enum : uint8
	{
		UserEnable = 1,
		LodEnable = 2,
		AllEnable = UserEnable | LodEnable,
	};

	struct CSlot
	{
		CAnimation *Animation = nullptr;
		float Time = 0.f;
		float Weight = 1.f;
		bool Dirty = false;
	};

	struct CChannel
	{
		bool InList = false;
		bool Detail = false;
		uint8 EnableFlags = AllEnable;
		bool IsQuat = false;
		std::string ChannelName;
		IAnimatable *Object = nullptr;
		IAnimatedValue *Value = nullptr;
		uint32 ValueId = 0;
		uint32 OwnerValueId = 0;
		ITrack *DefaultTrack = nullptr;
		ITrack *Tracks[NumAnimationSlot] = {};
		float Weights[NumAnimationSlot] = {1, 1, 1, 1, 1, 1, 1, 1};
		CChannel *Next = nullptr;
	};

	void checkSlot(uint32 slot) const;
	void dirtSlot(uint32 slot);
	void resetChannel(CChannel &channel);
	void refreshList();
	void refreshListToEval();

	CSlot _SlotArray[NumAnimationSlot];
	const CAnimSet *_AnimationSet = nullptr;
	std::map<sint32, CChannel> _Channels;
	CChannel *_FirstChannelGlobal = nullptr;
	CChannel *_FirstChannelDetail = nullptr;
	// No date yet: the first detail evaluation always runs.
	uint64 _LastEvalDetailDate = ~uint64(0);
	bool _Dirt = false;
	bool _ListToEvalDirt = false;
	std::vector<CChannel *> _GlobalListToEval;
	std::vector<CChannel *> _DetailListToEval;
};

} // namespace KV3D
