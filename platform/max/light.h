/// Lights: omni, spot and directional lights, target or free, with their colour, intensity, cone, attenuation,
/// shadow switch and projector map, all parameters of one block so that they can be animated and read by name.
/// `EvalLightState` gives what a renderer needs of the light at a time.
#pragma once

#include "platform/max/object.h"
#include "platform/max/param_block.h"

class Texmap;

// Light types as `GenLight::Type` answers them.
constexpr int OMNI_LIGHT = 0;
constexpr int TSPOT_LIGHT = 1;
constexpr int DIR_LIGHT = 2;
constexpr int FSPOT_LIGHT = 3;
constexpr int TDIR_LIGHT = 4;

// Light classes.
constexpr ulong OMNI_LIGHT_CLASS_ID = 0x1011;
constexpr ulong SPOT_LIGHT_CLASS_ID = 0x1012;
constexpr ulong DIR_LIGHT_CLASS_ID = 0x1013;
constexpr ulong FSPOT_LIGHT_CLASS_ID = 0x1014;
constexpr ulong TDIR_LIGHT_CLASS_ID = 0x1015;

// Which of the four attenuation distances `GetAtten` reads.
constexpr int ATTEN1_START = 0;
constexpr int ATTEN1_END = 1;
constexpr int ATTEN_START = 2;
constexpr int ATTEN_END = 3;

enum LightType
{
	OMNI_LGT,
	SPOT_LGT,
	DIRECT_LGT,
	AMBIENT_LGT,
};

struct LightState
{
	LightType type = OMNI_LGT;
	Matrix3 tm;
	Color color;
	float intens = 1.0f;
	float hotsize = 0.0f;
	float fallsize = 0.0f;
	int useNearAtten = 0;
	float nearAttenStart = 0.0f;
	float nearAttenEnd = 0.0f;
	int useAtten = 0;
	float attenStart = 0.0f;
	float attenEnd = 0.0f;
	int shadow = 0;
	int on = 1;
	int affectDiffuse = 1;
	int affectSpecular = 1;
	int ambientOnly = 0;
};

/// A validity interval that callers who do not care pass by default; each call resets it to forever.
Interval &scratchInterval();

class LightObject : public Object
{
public:
	SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
	/// Fills ls for t; REF_SUCCEED unless the light cannot say.
	virtual RefResult EvalLightState(TimeValue t, Interval &valid, LightState *ls) = 0;
	virtual void SetUseLight(int onOff) = 0;
	virtual BOOL GetUseLight() = 0;
};

class GenLight : public LightObject
{
public:
	virtual int Type() = 0;
	virtual void SetType(int type) = 0;
	virtual BOOL IsSpot() = 0;
	virtual BOOL IsDir() = 0;

	virtual Point3 GetRGBColor(TimeValue t, Interval &valid = scratchInterval()) = 0;
	virtual void SetRGBColor(TimeValue t, Point3 &rgb) = 0;
	virtual float GetIntensity(TimeValue t, Interval &valid = scratchInterval()) = 0;
	virtual void SetIntensity(TimeValue t, float f) = 0;
	/// Cone angles in degrees (full angles).
	virtual float GetHotspot(TimeValue t, Interval &valid = scratchInterval()) = 0;
	virtual void SetHotspot(TimeValue t, float f) = 0;
	virtual float GetFallsize(TimeValue t, Interval &valid = scratchInterval()) = 0;
	virtual void SetFallsize(TimeValue t, float f) = 0;
	virtual float GetAtten(TimeValue t, int which, Interval &valid = scratchInterval()) = 0;
	virtual void SetAtten(TimeValue t, int which, float f) = 0;
	virtual BOOL GetUseAtten() = 0;
	virtual void SetUseAtten(int s) = 0;
	virtual BOOL GetUseAttenNear() = 0;
	virtual void SetUseAttenNear(int s) = 0;
	virtual int GetShadow() = 0;
	virtual void SetShadow(int a) = 0;
	virtual BOOL GetAmbientOnly() = 0;
	virtual void SetAmbientOnly(BOOL onOff) = 0;
	virtual BOOL GetAffectDiffuse() = 0;
	virtual void SetAffectDiffuse(BOOL onOff) = 0;
	virtual BOOL GetAffectSpecular() = 0;
	virtual void SetAffectSpecular(BOOL onOff) = 0;
	virtual BOOL GetProjector() = 0;
	virtual void SetProjector(BOOL onOff) = 0;
	virtual Texmap *GetProjMap() = 0;
	virtual void SetProjMap(Texmap *map) = 0;
	virtual float GetTDist(TimeValue t, Interval &valid = scratchInterval()) = 0;
	virtual void SetTDist(TimeValue t, float f) = 0;
};

/// The host's own lights: one class per type, all over one block.
class StdLight : public GenLight
{
public:
	explicit StdLight(int type);
	~StdLight() override;

	Class_ID ClassID() override;
	void GetClassName(MSTR &s) override;
	const TCHAR *GetObjectName() override;

	RefResult EvalLightState(TimeValue t, Interval &valid, LightState *ls) override;
	void SetUseLight(int onOff) override;
	BOOL GetUseLight() override;

	int Type() override { return _Type; }
	void SetType(int type) override { _Type = type; }
	BOOL IsSpot() override { return _Type == TSPOT_LIGHT || _Type == FSPOT_LIGHT; }
	BOOL IsDir() override { return _Type == DIR_LIGHT || _Type == TDIR_LIGHT; }

	Point3 GetRGBColor(TimeValue t, Interval &valid) override;
	void SetRGBColor(TimeValue t, Point3 &rgb) override;
	float GetIntensity(TimeValue t, Interval &valid) override;
	void SetIntensity(TimeValue t, float f) override;
	float GetHotspot(TimeValue t, Interval &valid) override;
	void SetHotspot(TimeValue t, float f) override;
	float GetFallsize(TimeValue t, Interval &valid) override;
	void SetFallsize(TimeValue t, float f) override;
	float GetAtten(TimeValue t, int which, Interval &valid) override;
	void SetAtten(TimeValue t, int which, float f) override;
	BOOL GetUseAtten() override;
	void SetUseAtten(int s) override;
	BOOL GetUseAttenNear() override;
	void SetUseAttenNear(int s) override;
	int GetShadow() override;
	void SetShadow(int a) override;
	BOOL GetAmbientOnly() override;
	void SetAmbientOnly(BOOL onOff) override;
	BOOL GetAffectDiffuse() override;
	void SetAffectDiffuse(BOOL onOff) override;
	BOOL GetAffectSpecular() override;
	void SetAffectSpecular(BOOL onOff) override;
	BOOL GetProjector() override;
	void SetProjector(BOOL onOff) override;
	Texmap *GetProjMap() override;
	void SetProjMap(Texmap *map) override;
	float GetTDist(TimeValue t, Interval &valid) override;
	void SetTDist(TimeValue t, float f) override;

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return _Block; }
	IParamBlock2 *GetParamBlockByID(short id) override;
	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int) override { return _Block; }
	int NumSubs() override { return 1; }
	Animatable *SubAnim(int) override { return _Block; }
	MSTR SubAnimName(int) override { return MSTR("Parameters"); }
	RefTargetHandle Clone(RemapDir &remap) override;

protected:
	void SetReference(int, RefTargetHandle target) override { _Block = static_cast<IParamBlock2 *>(target); }

private:
	int _Type;
	IParamBlock2 *_Block = nullptr;
};

/// A new light of the given type (OMNI_LIGHT ... TDIR_LIGHT).
GenLight *NewDefaultLight(int type);
