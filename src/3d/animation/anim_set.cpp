/*
 * Keeps animations in insertion order, so that the index is the animation id, and gives each
 * distinct track name one channel id across the set. Unknown ids and names answer with null, an
 * empty name or -1.
 */
#include "kiv/3d/animation/anim_set.h"

#include "kiv/3d/animation/animation.h"

#include <set>

namespace KV3D
{

CAnimSet::CAnimSet() = default;
CAnimSet::~CAnimSet() = default;

uint32 CAnimSet::addAnimation(const std::string &name, CAnimation *animation)
{
	const uint32 id = getNumAnimation();
	_Animations.push_back({name, std::unique_ptr<CAnimation>(animation)});
	// With a repeated name emplace keeps the earlier id, so the later animation can be reached by
	// id but not by name.
	_AnimationIdByName.emplace(name, id);
	if (animation)
	{
		std::set<std::string> names;
		animation->getTrackNames(names);
		// A name met before keeps its channel id: same-named tracks of two animations share one
		// channel.
		for (const std::string &channel : names)
			_ChannelIdByName.emplace(channel, getNumChannelId());
	}
	return id;
}

CAnimation *CAnimSet::getAnimation(uint32 animationId) const
{
	return animationId < _Animations.size() ? _Animations[animationId].Animation.get() : nullptr;
}

const std::string &CAnimSet::getAnimationName(uint32 animationId) const
{
	static const std::string none;
	return animationId < _Animations.size() ? _Animations[animationId].Name : none;
}

sint32 CAnimSet::getAnimationIdByName(const std::string &name) const
{
	const auto it = _AnimationIdByName.find(name);
	return it == _AnimationIdByName.end() ? -1 : sint32(it->second);
}

sint32 CAnimSet::getChannelIdByName(const std::string &name) const
{
	const auto it = _ChannelIdByName.find(name);
	return it == _ChannelIdByName.end() ? -1 : sint32(it->second);
}

} // namespace KV3D
