/// The light observer of `CTransform`: a model whose lighting is pending chooses its lights again in the light pass.
#pragma once

#include "kiv/3d/scene/obs_bases.h"

namespace KV3D
{

class CTransformLightObs : public IBaseLightObs
{
public:
	static IObs *creator() { return new CTransformLightObs; }

	/// Refreshes the attenuation of the frozen static lights when asked, then lets the light pass's manager fill the
	/// model's contribution.
	void traverse(IObs *caller) override;
};

} // namespace KV3D
