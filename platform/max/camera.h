/// Cameras: free or target, with a field of view ("FOV", radians, animatable) and clipping distances.
#pragma once

#include "platform/max/object.h"
#include "platform/max/param_block.h"

constexpr ulong LOOKAT_CAM_CLASS_ID = 0x1001;
constexpr ulong SIMPLE_CAM_CLASS_ID = 0x1002;

constexpr int FREE_CAMERA = 0;
constexpr int TARGETED_CAMERA = 1;

// Settings of a camera at one time, filled by `EvalCameraState`; `fov` is in radians.
struct CameraState
{
	BOOL isOrtho = FALSE;
	float fov = 0.0f;
	float tdist = 0.0f;
	float nearRange = 0.0f;
	float farRange = 0.0f;
};

class CameraObject : public Object
{
public:
	SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
	virtual RefResult EvalCameraState(TimeValue t, Interval &valid, CameraState *cs) = 0;
};

// One parameter block, held as reference 0, stores the settings; only the type lives outside it.
// The reference, sub-animation and block accessors ignore the index, as there is just the one
// block to return.
class GenCamera : public CameraObject
{
public:
	explicit GenCamera(int type = FREE_CAMERA);
	~GenCamera() override;

	Class_ID ClassID() override;
	void GetClassName(MSTR &s) override;
	const TCHAR *GetObjectName() override { return "Camera"; }

	RefResult EvalCameraState(TimeValue t, Interval &valid, CameraState *cs) override;
	int Type() const { return _Type; }
	// Changes the class id and class name reported as well, since both are worked out from the
	// type; the block and its values stay.
	void SetType(int type) { _Type = type; }
	float GetFOV(TimeValue t);
	void SetFOV(TimeValue t, float fov);
	float GetTDist(TimeValue t);
	void SetTDist(TimeValue t, float distance);
	float GetClipDist(TimeValue t, int which);
	void SetClipDist(TimeValue t, int which, float distance);

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return _Block; }
	// Null when the id differs or no block is set.
	IParamBlock2 *GetParamBlockByID(short id) override { return _Block && _Block->ID() == id ? _Block : nullptr; }
	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int) override { return _Block; }
	int NumSubs() override { return 1; }
	Animatable *SubAnim(int) override { return _Block; }
	MSTR SubAnimName(int) override { return MSTR("Parameters"); }
	RefTargetHandle Clone(RemapDir &remap) override;

protected:
	// The cast is not checked, so the target must be a parameter block or null.
	void SetReference(int, RefTargetHandle target) override { _Block = static_cast<IParamBlock2 *>(target); }

private:
	int _Type;
	IParamBlock2 *_Block = nullptr;
};

// Which distance `GetClipDist` reads.
constexpr int CAM_HITHER_CLIP = 0;
// Any other value counts as the near distance in `GetClipDist` and `SetClipDist`.
constexpr int CAM_YON_CLIP = 1;
