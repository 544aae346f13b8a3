/*
 * Keeps a camera's view frustum and lets animation drive its field of view, direction and roll on
 * top of the ordinary transform. Animated values only mark themselves as touched; update, after
 * the transform's own update, turns the marked ones into a new frustum or rotation and clears the
 * marks. Value ids the camera does not know are passed on to CTransform.
 */
#include "kiv/3d/scene/camera.h"

#include "kiv/3d/animation/track_default.h"

#include <cmath>
#include <numbers>

namespace KV3D
{

namespace
{

constexpr float HalfPi = std::numbers::pi_v<float> / 2;

struct CCameraDefaultTracks
{
	CTrackDefaultFloat Fov{HalfPi};
	CTrackDefaultVector Target{CVector(0, 0, 0)};
	CTrackDefaultFloat Roll{0.f};
};

// Built on first use and shared by all cameras, so a change to a default track reaches every one
// of them.
CCameraDefaultTracks &cameraDefaultTracks()
{
	static CCameraDefaultTracks tracks;
	return tracks;
}

} // namespace

void CViewFrustum::setBounds(float left, float right, float bottom, float top, float znear, float zfar,
                             bool perspective)
{
	Left = left;
	Right = right;
	Bottom = bottom;
	Top = top;
	Near = znear;
	Far = zfar;
	Perspective = perspective;
}

void CViewFrustum::getBounds(float &left, float &right, float &bottom, float &top, float &znear, float &zfar) const
{
	left = Left;
	right = Right;
	bottom = Bottom;
	top = Top;
	znear = Near;
	zfar = Far;
}

void CViewFrustum::setCentredSize(float width, float height, float znear, float zfar, bool perspective)
{
	setBounds(-width / 2, width / 2, -height / 2, height / 2, znear, zfar, perspective);
}

void CCamera::registerBasic()
{
	// The camera inherits the transform's five observers.
	CMOT::registerModel(CameraId, TransformId, CCamera::creator);
}

CCamera::CCamera()
{
	// The touch bits must cover the camera's own value ids before any of those is touched.
	resizeTouchBits(CameraValueLast);
	Fov.Value = HalfPi;
}

void CCamera::setFrustumSize(float width, float height, float znear, float zfar, bool perspective)
{
	_Frustum.setCentredSize(width, height, znear, zfar, perspective);
}

void CCamera::setFieldOfView(float fov, float aspectRatio, float znear, float zfar)
{
	// The angle is the horizontal one, and the height follows from the aspect ratio, which must
	// not be zero. An angle of pi/2 with znear 1 gives a width of 2 * tan(pi/4) = 2, and a ratio
	// of 2 then gives a height of 1.
	const float width = 2 * znear * std::tan(fov / 2);
	_Frustum.setCentredSize(width, width / aspectRatio, znear, zfar, true);
}

void CCamera::update()
{
	CTransform::update();
	if (!isTouched(CameraOwnerBit))
		return;
	// The near and far distances are kept from the current frustum, so they must be set before
	// animation starts.
	if (_FovAnimationEnabled && isTouched(FovValue))
		setFieldOfView(Fov.Value, _FovAnimationAspectRatio, _Frustum.Near, _Frustum.Far);
	if (_TargetAnimationEnabled && (isTouched(TargetValue) || isTouched(RollValue)))
	{
		CMatrix mat;
		// The target value serves as the Y axis, that is as a direction to look along and not as a
		// point in the scene.
		mat.setRotationAxes(CVector(1, 0, 0), Target.Value, CVector(0, 0, 1));
		mat.orthonormalize(CMatrix::YZX);
		// Multiplying on the right rolls the camera about its own Y axis, after it has been aimed.
		setRotQuat(mat.getRotationQuat() * CQuat(CVector(0, 1, 0), Roll.Value));
	}
	clearFlag(FovValue);
	clearFlag(TargetValue);
	clearFlag(RollValue);
	clearFlag(CameraOwnerBit);
}

IAnimatedValue *CCamera::getValue(uint32 valueId)
{
	switch (valueId)
	{
	case FovValue: return &Fov;
	case TargetValue: return &Target;
	case RollValue: return &Roll;
	default: return CTransform::getValue(valueId);
	}
}

std::string CCamera::getValueName(uint32 valueId) const
{
	switch (valueId)
	{
	case FovValue: return "fov";
	case TargetValue: return "target";
	case RollValue: return "roll";
	default: return CTransform::getValueName(valueId);
	}
}

ITrack *CCamera::getDefaultTrack(uint32 valueId)
{
	CCameraDefaultTracks &tracks = cameraDefaultTracks();
	switch (valueId)
	{
	case FovValue: return &tracks.Fov;
	case TargetValue: return &tracks.Target;
	case RollValue: return &tracks.Roll;
	default: return CTransform::getDefaultTrack(valueId);
	}
}

void CCamera::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	for (uint32 valueId = FovValue; valueId <= RollValue; ++valueId)
		addValue(chanMixer, valueId, CameraOwnerBit, prefix, false);
	CTransform::registerToChannelMixer(chanMixer, prefix);
}

} // namespace KV3D
