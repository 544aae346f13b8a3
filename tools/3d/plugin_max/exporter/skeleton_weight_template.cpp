// The stream form of skeleton weight templates.

#include "skeleton_weight_template.h"

#include "kiv/misc/stream.h"

void CSkeletonWeightTemplate::CElement::serialize(KVMISC::IStream &f)
{
	f.serializeVersion(0);
	f.serialize(Name, Weight);
}

void CSkeletonWeightTemplate::serialize(KVMISC::IStream &f)
{
	f.serializeCheck(KVMISC::uint32('S' | 'K' << 8 | 'W' << 16 | 'T' << 24));
	f.serializeVersion(0);
	f.serialize(_Elements);
}
