/// A point light placed in the scene: a transform whose light lights the models it reaches.
///
/// Every light pass its light observer files the light, at the model's world position, as one of the frame's dynamic
/// lights; the models it lit last frame compute their lighting again. The model hangs under the light pass's light
/// model root, so the lights are filed before any lit model chooses among them. While the model itself is clipped
/// (a light carried by a character out of view) it follows its ancestor skeleton at a fixed offset, and a spot keeps
/// the direction it had, blending back to the live one over 20 passes once it is seen again.
#pragma once

#include "kiv/3d/light/point_light.h"
#include "kiv/3d/scene/transform.h"

namespace KV3D
{

class CPointLightModel : public CTransform
{
public:
	/// The model class and its light observer; no other pass gets one of its own.
	static void registerModelClass();
	static IModel *creator() { return new CPointLightModel; }

	/// Links the model under the light pass's light model root.
	void initModel() override;

	/// Where the light stands, in its ancestor skeleton's space, while the model is clipped.
	void setDeltaPosToSkeletonWhenOutOfFrustum(const CVector &delta) { _DeltaPosToSkeleton = delta; }
	[[nodiscard]] const CVector &getDeltaPosToSkeletonWhenOutOfFrustum() const { return _DeltaPosToSkeleton; }

	/// In world space; its position and spot direction follow the model.
	CPointLight PointLight;

private:
	friend class CPointLightModelLightObs;

	CVector _DeltaPosToSkeleton{0.f, 0.f, 1.5f};
	CVector _SavedSpotDirection;
	float _SpotTransition = 0.f;
};

class CPointLightModelLightObs : public IBaseLightObs
{
public:
	static IObs *creator() { return new CPointLightModelLightObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
