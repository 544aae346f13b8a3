// The stream form of skeleton weight templates.

#include "skeleton_weight_template.h"

#include "kiv/misc/stream.h"

namespace
{

/// "SKWT", as the little-endian bytes of one word.
constexpr KVMISC::uint32 CheckWord = 'S' | 'K' << 8 | 'W' << 16 | 'T' << 24;

} // namespace

void CSkeletonWeightTemplate::CElement::serialize(KVMISC::IStream &f)
{
	f.serializeVersion(0);
	f.serialize(Name, Weight);
}

void CSkeletonWeightTemplate::serialize(KVMISC::IStream &f)
{
	f.serializeCheck(CheckWord);
	f.serializeVersion(0);
	f.serialize(_Elements);
}
