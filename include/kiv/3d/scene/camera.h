/// The view volume of a camera, and the camera model: a transform with a frustum and three animated values
/// ("fov", "target", "roll") that can drive its frustum and its orientation.
#pragma once

#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/scene/transform.h"

namespace KV3D
{

struct CViewFrustum
{
	float Left = -0.5f;
	float Right = 0.5f;
	float Bottom = -0.5f;
	float Top = 0.5f;
	float Near = 0.01f;
	float Far = 1.f;
	bool Perspective = true;

	void setBounds(float left, float right, float bottom, float top, float znear, float zfar, bool perspective = true);
	void getBounds(float &left, float &right, float &bottom, float &top, float &znear, float &zfar) const;
	/// Centred on the view axis.
	void setCentredSize(float width, float height, float znear, float zfar, bool perspective = true);
};

class CCamera : public CTransform
{
public:
	/// The camera's own values follow the transformable's, under owner bit 6.
	enum TCameraValues : uint32
	{
		CameraOwnerBit = ITransformable::AnimValueLast,
		FovValue,
		TargetValue,
		RollValue,
		CameraValueLast,
	};

	static void registerBasic();
	static IModel *creator() { return new CCamera; }

	CCamera();

	void update() override;

	void setFrustum(const CViewFrustum &frustum) { _Frustum = frustum; }
	[[nodiscard]] const CViewFrustum &getFrustum() const { return _Frustum; }
	void setFrustumSize(float width, float height, float znear, float zfar, bool perspective = true);
	/// A perspective frustum of that field of view (radians) and aspect ratio.
	void setFieldOfView(float fov, float aspectRatio, float znear, float zfar);

	/// The "fov" value drives the frustum, with this aspect ratio.
	void enableFovAnimation(bool enable, float aspectRatio = 4.f / 3.f)
	{
		_FovAnimationEnabled = enable;
		_FovAnimationAspectRatio = aspectRatio;
	}
	/// The "target" and "roll" values drive the orientation.
	void enableTargetAnimation(bool enable) { _TargetAnimationEnabled = enable; }

	IAnimatedValue *getValue(uint32 valueId) override;
	std::string getValueName(uint32 valueId) const override;
	ITrack *getDefaultTrack(uint32 valueId) override;
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;

	CAnimatedValueBlendable<float> Fov;
	CAnimatedValueBlendable<CVector> Target;
	CAnimatedValueBlendable<float> Roll;

private:
	CViewFrustum _Frustum;
	bool _FovAnimationEnabled = false;
	bool _TargetAnimationEnabled = false;
	float _FovAnimationAspectRatio = 4.f / 3.f;
};

} // namespace KV3D
