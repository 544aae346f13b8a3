/// The scene model of a lens flare, and the render observer that draws it after the opaque geometry.
///
/// The observer reads the depth buffer under the light to decide whether it is hidden, and fades the model's
/// visibility in or out over the shape's persistence. All flares share one quad vertex buffer and one material,
/// built on the first draw.
#pragma once

#include "kiv/3d/scene/transform_shape.h"

namespace KV3D
{

class CFlareModel : public CTransformShape
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CFlareModel; }

	CFlareModel();

	/// The current fade factor, in [0, 1].
	float _Visibility = 0.f;
	CScene *_Scene = nullptr;
};

class CFlareRenderObs : public CTransformShapeRenderObs
{
public:
	static IObs *creator() { return new CFlareRenderObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
