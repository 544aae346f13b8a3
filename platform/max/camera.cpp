/*
 * Defines the free and target cameras, which are one class told apart by its type, and keeps their
 * settings in a parameter block. The constructor creates the block from one static description,
 * and later reads and writes of a setting go through it by parameter id and time. Both class
 * descriptors lead to the same constructor with a different type, and the class id reported
 * follows that type.
 */
#include "platform/max/camera.h"

#include "platform/max/host_class_desc.h"

namespace
{

enum CameraParam : ParamID
{
	cam_fov,
	cam_target_distance,
	cam_near_clip,
	cam_far_clip,
};

ParamDef param(ParamID id, const char *name, ParamType2 type, float def)
{
	ParamDef d;
	d.ID = id;
	d.int_name = name;
	d.type = type;
	d.def.f = def;
	d.flags = P_ANIMATABLE;
	return d;
}

HostClassDesc freeCameraDesc("Free Camera", "Freecamera", CAMERA_CLASS_ID, Class_ID(SIMPLE_CAM_CLASS_ID, 0),
                             []() -> void * { return new GenCamera(FREE_CAMERA); });
HostClassDesc targetCameraDesc("Target Camera", "Targetcamera", CAMERA_CLASS_ID, Class_ID(LOOKAT_CAM_CLASS_ID, 0),
                               []() -> void * { return new GenCamera(TARGETED_CAMERA); });

// 45 degrees, as a new camera looks.
constexpr float DefaultFov = 0.785398163f;

// Belongs to the free camera's descriptor, but the constructor uses it for target cameras too. It
// must stay below `freeCameraDesc`, since statics of one file are initialised in order of
// definition.
ParamBlockDesc2 cameraBlock(0, "parameters", &freeCameraDesc, P_AUTO_CONSTRUCT, 0,
                            {
                                param(cam_fov, "FOV", TYPE_ANGLE, DefaultFov),
                                param(cam_target_distance, "targetDistance", TYPE_FLOAT, 160.0f),
                                param(cam_near_clip, "nearclip", TYPE_FLOAT, 1.0f),
                                param(cam_far_clip, "farclip", TYPE_FLOAT, 1000.0f),
                            });

} // namespace

GenCamera::GenCamera(int type) : _Type(type)
{
	ReplaceReference(0, CreateParameterBlock2(&cameraBlock, this));
}

GenCamera::~GenCamera()
{
	// Must run here: once a base destructor runs, virtual calls no longer reach this class's
	// `SetReference`.
	DeleteAllRefsFromMe();
}

Class_ID GenCamera::ClassID()
{
	return Class_ID(_Type == TARGETED_CAMERA ? LOOKAT_CAM_CLASS_ID : SIMPLE_CAM_CLASS_ID, 0);
}

void GenCamera::GetClassName(MSTR &s)
{
	s = _Type == TARGETED_CAMERA ? "Target Camera" : "Free Camera";
}

RefResult GenCamera::EvalCameraState(TimeValue t, Interval &valid, CameraState *cs)
{
	if (!cs)
		return REF_FAIL;
	// One interval passes through all four reads, so it can reflect every parameter.
	_Block->GetValue(cam_fov, t, cs->fov, valid);
	_Block->GetValue(cam_target_distance, t, cs->tdist, valid);
	_Block->GetValue(cam_near_clip, t, cs->nearRange, valid);
	_Block->GetValue(cam_far_clip, t, cs->farRange, valid);
	cs->isOrtho = FALSE;
	return REF_SUCCEED;
}

float GenCamera::GetFOV(TimeValue t)
{
	return _Block->GetFloat(cam_fov, t);
}

void GenCamera::SetFOV(TimeValue t, float fov)
{
	_Block->SetValue(cam_fov, t, fov);
}

float GenCamera::GetTDist(TimeValue t)
{
	return _Block->GetFloat(cam_target_distance, t);
}

void GenCamera::SetTDist(TimeValue t, float distance)
{
	_Block->SetValue(cam_target_distance, t, distance);
}

float GenCamera::GetClipDist(TimeValue t, int which)
{
	return _Block->GetFloat(which == CAM_YON_CLIP ? cam_far_clip : cam_near_clip, t);
}

void GenCamera::SetClipDist(TimeValue t, int which, float distance)
{
	_Block->SetValue(which == CAM_YON_CLIP ? cam_far_clip : cam_near_clip, t, distance);
}

RefTargetHandle GenCamera::Clone(RemapDir &remap)
{
	auto *copy = new GenCamera(_Type);
	// Replaces the block the constructor has just made with a clone of this camera's, so the copy
	// keeps the settings.
	copy->ReplaceReference(0, remap.CloneRef(_Block));
	remap.AddEntry(this, copy);
	return copy;
}
