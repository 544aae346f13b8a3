/// One blend-shape channel of a mesh shape: its name and the factor (in percent) that a new instance starts with.
/// The shape owns the channels; each instance's animated morph factor points at its channel for the shape's life.
#pragma once

#include "kiv/3d/animation/track_default.h"
#include "kiv/misc/smart_ptr.h"

#include <string>

namespace KV3D
{
using namespace KVMISC;

class CMorphBase : public CRefCount
{
public:
	std::string Name;
	CTrackDefaultFloat DefaultFactor;

	/// The name only: the default factor is not streamed.
	void serialize(IStream &f) { f.serialize(Name); }
};

} // namespace KV3D
