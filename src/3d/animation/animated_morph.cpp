/*
 * Exposes the factor of one morph as a single animated value, with a default track and a name for
 * the channel mixer.
 */
#include "kiv/3d/animation/animated_morph.h"

#include "kiv/3d/mesh/morph_base.h"

namespace KV3D
{

CAnimatedMorph::CAnimatedMorph(CMorphBase *morphBase) : _MorphBase(morphBase)
{
	resizeTouchBits(AnimValueLast);
	const float factor = morphBase ? morphBase->DefaultFactor.getDefaultValue() : 0.f;
	// The live value and the default track start equal, so a mixer channel reset to its default
	// returns to the morph's own factor, or to 0 without a morph.
	_Factor.Value = factor;
	_DefaultFactor.setDefaultValue(factor);
}

IAnimatedValue *CAnimatedMorph::getValue(uint32 valueId)
{
	return valueId == FactorValue ? &_Factor : nullptr;
}

std::string CAnimatedMorph::getValueName(uint32 valueId) const
{
	return valueId == FactorValue ? "MorphFactor" : "";
}

ITrack *CAnimatedMorph::getDefaultTrack(uint32 valueId)
{
	return valueId == FactorValue ? &_DefaultFactor : nullptr;
}

void CAnimatedMorph::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	addValue(chanMixer, FactorValue, OwnerBit, prefix, true);
}

} // namespace KV3D
