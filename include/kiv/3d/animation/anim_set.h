/// A set of animations played by the channel mixers that use it: each animation has an id and a name, and every
/// channel name of the set's animations has a channel id, by which the mixers bind their channels.
///
/// The set owns its animations. Channel ids are given in the order the names first appear as animations are added;
/// add every animation before channels are bound to the set.
#pragma once

#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

class CAnimation;

class CAnimSet : public CRefCount
{
public:
	CAnimSet();
	CAnimSet(const CAnimSet &) = delete;
	CAnimSet &operator=(const CAnimSet &) = delete;
	~CAnimSet();

	/// Takes the animation and answers its id; its track names join the channels.
	uint32 addAnimation(const std::string &name, CAnimation *animation);

	[[nodiscard]] uint32 getNumAnimation() const { return static_cast<uint32>(_Animations.size()); }
	/// Null for an id past the animations.
	[[nodiscard]] CAnimation *getAnimation(uint32 animationId) const;
	[[nodiscard]] const std::string &getAnimationName(uint32 animationId) const;
	/// -1 when no animation has the name (the first added wins).
	[[nodiscard]] sint32 getAnimationIdByName(const std::string &name) const;

	[[nodiscard]] uint32 getNumChannelId() const { return static_cast<uint32>(_ChannelIdByName.size()); }
	/// -1 when no animation of the set has a track of the name.
	[[nodiscard]] sint32 getChannelIdByName(const std::string &name) const;

private:
	struct CEntry
	{
		std::string Name;
		std::unique_ptr<CAnimation> Animation;
	};

	std::vector<CEntry> _Animations;
	std::map<std::string, uint32> _AnimationIdByName;
	std::map<std::string, uint32> _ChannelIdByName;
};

} // namespace KV3D
