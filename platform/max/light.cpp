/*
 * Keeps a light as a type number plus one parameter block, and turns the two into the flat
 * LightState that EvalLightState fills. Static tables at the top define the block's parameters
 * with their defaults, and the class ids and names of the five light types. The constructor builds
 * the block from that shared description; the getters and setters then read and write it by
 * parameter id. They use the block without checking for null, so it has to be in place before they
 * are called.
 */
#include "platform/max/light.h"

#include "platform/max/host_class_desc.h"
#include "platform/max/mtl.h"

namespace
{

// Ids that tie the definitions in lightParams to the getters and setters. They run from 0
// (light_on) to 17 (light_target_distance), so inserting one in the middle renumbers those after
// it.
enum LightParam : ParamID
{
	light_on,
	light_color,
	light_multiplier,
	light_hotspot,
	light_falloff,
	light_use_near_atten,
	light_near_atten_start,
	light_near_atten_end,
	light_use_far_atten,
	light_far_atten_start,
	light_far_atten_end,
	light_cast_shadows,
	light_ambient_only,
	light_affect_diffuse,
	light_affect_specular,
	light_projector,
	light_projector_map,
	light_target_distance,
};

// Builds one definition, with the float, integer and point defaults side by side. A switch that
// starts on gives its default through i and so needs a filler for f: affectDiffuse passes 0.0f,
// then 1.
ParamDef param(ParamID id, const char *name, ParamType2 type, float f = 0.0f, int i = 0, Point3 p = Point3())
{
	ParamDef d;
	d.ID = id;
	d.int_name = name;
	d.type = type;
	d.def.f = f;
	d.def.i = i;
	d.def.p = p;
	// Whether a parameter can be animated follows from its type alone.
	d.flags = is_animatable_type(type) ? P_ANIMATABLE : 0;
	return d;
}

// Defaults left out are zero, so both attenuation ranges start switched off although their
// distances are set: near 0 to 40, far 80 to 200.
std::vector<ParamDef> lightParams()
{
	return {
	    param(light_on, "enabled", TYPE_BOOL, 0.0f, 1),
	    param(light_color, "Color", TYPE_RGBA, 0.0f, 0, Point3(1.0f, 1.0f, 1.0f)),
	    param(light_multiplier, "multiplier", TYPE_FLOAT, 1.0f),
	    param(light_hotspot, "hotspot", TYPE_FLOAT, 43.0f),
	    param(light_falloff, "falloff", TYPE_FLOAT, 45.0f),
	    param(light_use_near_atten, "useNearAtten", TYPE_BOOL),
	    param(light_near_atten_start, "nearAttenStart", TYPE_FLOAT),
	    param(light_near_atten_end, "nearAttenEnd", TYPE_FLOAT, 40.0f),
	    param(light_use_far_atten, "useFarAtten", TYPE_BOOL),
	    param(light_far_atten_start, "farAttenStart", TYPE_FLOAT, 80.0f),
	    param(light_far_atten_end, "farAttenEnd", TYPE_FLOAT, 200.0f),
	    param(light_cast_shadows, "castShadows", TYPE_BOOL),
	    param(light_ambient_only, "ambientOnly", TYPE_BOOL),
	    param(light_affect_diffuse, "affectDiffuse", TYPE_BOOL, 0.0f, 1),
	    param(light_affect_specular, "affectSpecular", TYPE_BOOL, 0.0f, 1),
	    param(light_projector, "projector", TYPE_BOOL),
	    param(light_projector_map, "projectorMap", TYPE_TEXMAP),
	    param(light_target_distance, "targetDistance", TYPE_FLOAT, 240.0f),
	};
}

struct LightClass
{
	int type;
	ulong classId;
	const char *className;
};

// Maps a light type to its class id and name. The descriptors below repeat these ids and names, so
// the two have to change together. Row 0 doubles as the fallback in lightClass.
constexpr LightClass lightClasses[] = {
    {OMNI_LIGHT, OMNI_LIGHT_CLASS_ID, "Omni"},          {TSPOT_LIGHT, SPOT_LIGHT_CLASS_ID, "Target Spot"},
    {DIR_LIGHT, DIR_LIGHT_CLASS_ID, "Directional"},     {FSPOT_LIGHT, FSPOT_LIGHT_CLASS_ID, "Free Spot"},
    {TDIR_LIGHT, TDIR_LIGHT_CLASS_ID, "Target Direct"},
};

// Linear search by type. A type outside the table, such as 7, gets the omni row, so callers need
// no null check.
const LightClass &lightClass(int type)
{
	for (const LightClass &c : lightClasses)
		if (c.type == type)
			return c;
	return lightClasses[0];
}

// One descriptor per type. The factory fixes the type, so the new light answers ClassID with the
// id its descriptor carries: TSPOT_LIGHT leads through lightClass to SPOT_LIGHT_CLASS_ID.
HostClassDesc omniDesc("Omni", "Omnilight", LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0),
                       []() -> void * { return new StdLight(OMNI_LIGHT); });
HostClassDesc targetSpotDesc("Target Spot", "targetSpot", LIGHT_CLASS_ID, Class_ID(SPOT_LIGHT_CLASS_ID, 0),
                             []() -> void * { return new StdLight(TSPOT_LIGHT); });
HostClassDesc directionalDesc("Directional", "Directionallight", LIGHT_CLASS_ID, Class_ID(DIR_LIGHT_CLASS_ID, 0),
                              []() -> void * { return new StdLight(DIR_LIGHT); });
HostClassDesc freeSpotDesc("Free Spot", "freeSpot", LIGHT_CLASS_ID, Class_ID(FSPOT_LIGHT_CLASS_ID, 0),
                           []() -> void * { return new StdLight(FSPOT_LIGHT); });
HostClassDesc targetDirectDesc("Target Direct", "TargetDirectionallight", LIGHT_CLASS_ID,
                               Class_ID(TDIR_LIGHT_CLASS_ID, 0), []() -> void * { return new StdLight(TDIR_LIGHT); });

// One block description for all the light classes: it belongs to the omni light's class.
ParamBlockDesc2 lightBlock(0, "parameters", &omniDesc, P_AUTO_CONSTRUCT, 0, lightParams());

} // namespace

// One interval per thread, shared by the calls that leave out valid, so a reference kept from one
// call is overwritten by the next. Only calls through GenLight get it by default, because
// StdLight's overrides declare no default argument.
Interval &scratchInterval()
{
	thread_local Interval valid;
	valid = FOREVER;
	return valid;
}

// Starts from the same defaults whatever the type. The type is not checked, and it lives in _Type,
// not in the block.
StdLight::StdLight(int type) : _Type(type)
{
	ReplaceReference(0, CreateParameterBlock2(&lightBlock, this));
}

// References are dropped here, while virtual calls still reach StdLight; in a base destructor its
// GetReference and SetReference could no longer be reached.
StdLight::~StdLight()
{
	DeleteAllRefsFromMe();
}

// Looked up from the current _Type, so SetType also changes the class id and name the light
// reports.
Class_ID StdLight::ClassID()
{
	return Class_ID(lightClass(_Type).classId, 0);
}

void StdLight::GetClassName(MSTR &s)
{
	s = lightClass(_Type).className;
}

const TCHAR *StdLight::GetObjectName()
{
	return lightClass(_Type).className;
}

// The animated reads all receive the caller's one interval; the switches are read without a time.
// ls->tm is not written here, and a null ls fails before anything is read.
RefResult StdLight::EvalLightState(TimeValue t, Interval &valid, LightState *ls)
{
	if (!ls)
		return REF_FAIL;
	// The ambient switch wins over the shape: a target spot with it on is reported as AMBIENT_LGT.
	// A type that is neither spot nor directional falls through to OMNI_LGT.
	ls->type = GetAmbientOnly() ? AMBIENT_LGT : IsSpot() ? SPOT_LGT : IsDir() ? DIRECT_LGT : OMNI_LGT;
	ls->color = Color(GetRGBColor(t, valid));
	ls->intens = GetIntensity(t, valid);
	ls->hotsize = GetHotspot(t, valid);
	ls->fallsize = GetFallsize(t, valid);
	ls->useNearAtten = GetUseAttenNear();
	ls->nearAttenStart = GetAtten(t, ATTEN1_START, valid);
	ls->nearAttenEnd = GetAtten(t, ATTEN1_END, valid);
	// The names without "near" carry the far range, as ATTEN_START and ATTEN_END do.
	ls->useAtten = GetUseAtten();
	ls->attenStart = GetAtten(t, ATTEN_START, valid);
	ls->attenEnd = GetAtten(t, ATTEN_END, valid);
	ls->shadow = GetShadow();
	ls->on = GetUseLight();
	ls->affectDiffuse = GetAffectDiffuse();
	ls->affectSpecular = GetAffectSpecular();
	ls->ambientOnly = GetAmbientOnly();
	return REF_SUCCEED;
}

// Like the other switch setters, stores exactly 0 or 1 (5 becomes 1) and writes at time 0, since a
// switch takes no time here.
void StdLight::SetUseLight(int onOff)
{
	_Block->SetValue(light_on, 0, onOff ? 1 : 0);
}

BOOL StdLight::GetUseLight()
{
	return _Block->GetInt(light_on);
}

Point3 StdLight::GetRGBColor(TimeValue t, Interval &valid)
{
	Point3 v;
	_Block->GetValue(light_color, t, v, valid);
	return v;
}

void StdLight::SetRGBColor(TimeValue t, Point3 &rgb)
{
	_Block->SetValue(light_color, t, rgb);
}

float StdLight::GetIntensity(TimeValue t, Interval &valid)
{
	// Starting at 0 keeps the result defined even if the block leaves v untouched; the other float
	// getters do the same.
	float v = 0.0f;
	_Block->GetValue(light_multiplier, t, v, valid);
	return v;
}

void StdLight::SetIntensity(TimeValue t, float f)
{
	_Block->SetValue(light_multiplier, t, f);
}

float StdLight::GetHotspot(TimeValue t, Interval &valid)
{
	float v = 0.0f;
	_Block->GetValue(light_hotspot, t, v, valid);
	return v;
}

// Hotspot and falloff are separate parameters: neither setter compares them or moves the other.
void StdLight::SetHotspot(TimeValue t, float f)
{
	_Block->SetValue(light_hotspot, t, f);
}

float StdLight::GetFallsize(TimeValue t, Interval &valid)
{
	float v = 0.0f;
	_Block->GetValue(light_falloff, t, v, valid);
	return v;
}

void StdLight::SetFallsize(TimeValue t, float f)
{
	_Block->SetValue(light_falloff, t, f);
}

namespace
{

// Shared by GetAtten and SetAtten so that both pick the same parameter. Any value but the first
// three lands on the far end, not just ATTEN_END.
ParamID attenParam(int which)
{
	switch (which)
	{
	case ATTEN1_START: return light_near_atten_start;
	case ATTEN1_END: return light_near_atten_end;
	case ATTEN_START: return light_far_atten_start;
	default: return light_far_atten_end;
	}
}

} // namespace

float StdLight::GetAtten(TimeValue t, int which, Interval &valid)
{
	float v = 0.0f;
	_Block->GetValue(attenParam(which), t, v, valid);
	return v;
}

void StdLight::SetAtten(TimeValue t, int which, float f)
{
	_Block->SetValue(attenParam(which), t, f);
}

BOOL StdLight::GetUseAtten()
{
	return _Block->GetInt(light_use_far_atten);
}
void StdLight::SetUseAtten(int s)
{
	_Block->SetValue(light_use_far_atten, 0, s ? 1 : 0);
}
BOOL StdLight::GetUseAttenNear()
{
	return _Block->GetInt(light_use_near_atten);
}
void StdLight::SetUseAttenNear(int s)
{
	_Block->SetValue(light_use_near_atten, 0, s ? 1 : 0);
}
int StdLight::GetShadow()
{
	return _Block->GetInt(light_cast_shadows);
}
void StdLight::SetShadow(int a)
{
	_Block->SetValue(light_cast_shadows, 0, a ? 1 : 0);
}
BOOL StdLight::GetAmbientOnly()
{
	return _Block->GetInt(light_ambient_only);
}
void StdLight::SetAmbientOnly(BOOL onOff)
{
	_Block->SetValue(light_ambient_only, 0, onOff ? 1 : 0);
}
BOOL StdLight::GetAffectDiffuse()
{
	return _Block->GetInt(light_affect_diffuse);
}
void StdLight::SetAffectDiffuse(BOOL onOff)
{
	_Block->SetValue(light_affect_diffuse, 0, onOff ? 1 : 0);
}
BOOL StdLight::GetAffectSpecular()
{
	return _Block->GetInt(light_affect_specular);
}
void StdLight::SetAffectSpecular(BOOL onOff)
{
	_Block->SetValue(light_affect_specular, 0, onOff ? 1 : 0);
}
BOOL StdLight::GetProjector()
{
	return _Block->GetInt(light_projector);
}
void StdLight::SetProjector(BOOL onOff)
{
	_Block->SetValue(light_projector, 0, onOff ? 1 : 0);
}
// Returns the map whatever the projector switch says; SetProjMap likewise leaves that switch
// alone.
Texmap *StdLight::GetProjMap()
{
	return _Block->GetTexmap(light_projector_map);
}
void StdLight::SetProjMap(Texmap *map)
{
	_Block->SetValue(light_projector_map, 0, map);
}

// Answers for free lights too, since the distance is in the block that all types share.
float StdLight::GetTDist(TimeValue t, Interval &valid)
{
	float v = 0.0f;
	_Block->GetValue(light_target_distance, t, v, valid);
	return v;
}

void StdLight::SetTDist(TimeValue t, float f)
{
	_Block->SetValue(light_target_distance, t, f);
}

// Null when there is no block as well as when the id differs, unlike GetParamBlock, which ignores
// its index.
IParamBlock2 *StdLight::GetParamBlockByID(short id)
{
	return _Block && _Block->ID() == id ? _Block : nullptr;
}

// The constructor gives the copy a default block, which the clone of this light's block then
// replaces; the parameter values come over that way. The type has to go through the constructor
// because the block does not hold it.
RefTargetHandle StdLight::Clone(RemapDir &remap)
{
	auto *copy = new StdLight(_Type);
	copy->ReplaceReference(0, remap.CloneRef(_Block));
	remap.AddEntry(this, copy);
	return copy;
}

// The type is not checked: 9 gives a light that reports the omni class id and evaluates to
// OMNI_LGT, while Type still answers 9.
GenLight *NewDefaultLight(int type)
{
	return new StdLight(type);
}
