/*
 * Carries a change up the chain of fathers by setting one bit in each, and offers an object's
 * values to a channel mixer under a prefixed name.
 */
#include "kiv/3d/animation/animatable.h"

#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void IAnimatable::setFather(IAnimatable *father, uint32 fatherOwnerBit)
{
	_Father = father;
	_FatherOwnerBit = fatherOwnerBit;
	propagateTouch();
}

void IAnimatable::propagateTouch()
{
	IAnimatable *current = this;
	// The climb ends at the first father whose bit is already set, on the assumption that its own
	// ancestors were marked along with it.
	while (current->_Father && !current->_Father->isTouched(current->_FatherOwnerBit))
	{
		current->_Father->touch(current->_FatherOwnerBit);
		current = current->_Father;
	}
}

sint32 IAnimatable::addValue(CChanMixer *chanMixer, uint32 valueId, uint32 ownerValueId, const std::string &prefix,
                             bool detail)
{
	kvassert(chanMixer);
	if (!chanMixer)
		return -1;
	return chanMixer->addChannel(prefix + getValueName(valueId), this, getValue(valueId), getDefaultTrack(valueId),
	                             valueId, ownerValueId, detail);
}

} // namespace KV3D
