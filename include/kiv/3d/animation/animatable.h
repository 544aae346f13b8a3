/// An object whose properties the channel mixer can animate. Each property is an animated value with a small id;
/// the touch bits say which values changed since their owner last used them, and a change climbs the father chain
/// (a bone touches its skeleton, a skeleton its model) so that an owner knows when to recompute without polling.
/// Bit 0 is the object's own owner bit: set whenever any of its values changed.
#pragma once

#include "kiv/misc/bit_set.h"

#include <string>

namespace KV3D
{
using namespace KVMISC;

class CChanMixer;
class IAnimatedValue;
class ITrack;

class IAnimatable
{
public:
	IAnimatable() = default;
	/// Copies carry the touch bits, the father and the father owner bit.
	IAnimatable(const IAnimatable &) = default;
	IAnimatable &operator=(const IAnimatable &) = default;
	virtual ~IAnimatable() = default;

	virtual IAnimatedValue *getValue(uint32 valueId) = 0;
	/// The channel name of the value, without prefix.
	virtual std::string getValueName(uint32 valueId) const = 0;
	/// The track that gives the value when no animation drives it.
	virtual ITrack *getDefaultTrack(uint32 valueId) = 0;
	virtual void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) = 0;

	/// Makes father the owner of this object: a touch here sets fatherOwnerBit there, and goes on climbing.
	void setFather(IAnimatable *father, uint32 fatherOwnerBit);
	/// Sets this object's owner bit in each father up the chain, stopping at the first that already holds it.
	void propagateTouch();

	/// A channel for one value of this object (prefix + value name); the channel id, or -1 when the mixer's
	/// animation set knows no such channel.
	sint32 addValue(CChanMixer *chanMixer, uint32 valueId, uint32 ownerValueId, const std::string &prefix, bool detail);

	[[nodiscard]] bool isTouched(uint32 valueId) const { return _TouchBits.get(sint32(valueId)); }
	void touch(uint32 valueId) { _TouchBits.set(sint32(valueId), true); }
	/// Touches a value and the bit of its owner, then propagates: what the mixer does after writing a value.
	void touch(uint32 valueId, uint32 ownerValueId)
	{
		_TouchBits.set(sint32(valueId), true);
		_TouchBits.set(sint32(ownerValueId), true);
		propagateTouch();
	}
	void clearFlag(uint32 valueId) { _TouchBits.set(sint32(valueId), false); }
	[[nodiscard]] uint32 getNumTouchBits() const { return _TouchBits.size(); }

	[[nodiscard]] IAnimatable *getFather() const { return _Father; }
	[[nodiscard]] uint32 getFatherOwnerBit() const { return _FatherOwnerBit; }

protected:
	/// Derived classes size the set for their own values; existing bits keep their value.
	void resizeTouchBits(uint32 count) { _TouchBits.resize(count); }

private:
	CBitSet _TouchBits;
	IAnimatable *_Father = nullptr;
	uint32 _FatherOwnerBit = 0;
};

} // namespace KV3D
