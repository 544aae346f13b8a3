// The scene's lights as the rendering driver takes them, for the painter's live view. The lightmap side reads the
// same lights through CLightInfo; this is the driver's fixed-function record.

#include "scene_exporter.h"

#include "kiv/3d/light/driver_light.h"
#include "kiv/misc/matrix.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"

#include <algorithm>
#include <numbers>

using namespace KVMISC;
using KV3D::CDriverLight;

namespace
{

/// A colour component of 1 is 255; brighter lights saturate instead of wrapping round to dark.
uint8 lightByte(float value)
{
	// The conversion truncates: 0.5 gives 127.5 and is stored as 127, while 2.0 is clamped to 255
	// and a negative value to 0.
	return uint8(std::clamp(value * 255.f, 0.f, 255.f));
}

// Maps the host's light types to the three driver modes, with free and targeted variants sharing
// one. For any other type it returns false and leaves mode unset.
bool driverLightMode(int type, CDriverLight::TMode &mode)
{
	switch (type)
	{
	case OMNI_LIGHT: mode = CDriverLight::PointMode; return true;
	case TSPOT_LIGHT:
	case FSPOT_LIGHT: mode = CDriverLight::SpotMode; return true;
	case DIR_LIGHT:
	case TDIR_LIGHT: mode = CDriverLight::DirectionalMode; return true;
	default: return false;
	}
}

// A host matrix keeps its translation in its fourth row.
CVector translationOf(const Matrix3 &tm)
{
	const Point3 t = tm.GetRow(3);
	return CVector(t.x, t.y, t.z);
}

} // namespace

// All the checks that can fail come before the first write, so out is untouched when this returns
// false.
bool CSceneExporter::buildDriverLight(LightObject *light, CDriverLight &out, INode *node, TimeValue time)
{
	auto *general = dynamic_cast<GenLight *>(light);
	if (!general || !node)
		return false;
	LightState state;
	Interval valid = NEVER;
	if (light->EvalLightState(time, valid, &state) != REF_SUCCEED)
		return false;
	CDriverLight::TMode mode;
	if (!driverLightMode(general->Type(), mode))
		return false;
	out.Mode = mode;

	// Intensity is multiplied into the colour before the clamp, and is also stored by itself in
	// the alpha byte.
	const CRGBA colour(lightByte(state.color.r * state.intens), lightByte(state.color.g * state.intens),
	                   lightByte(state.color.b * state.intens), lightByte(state.intens));
	const CRGBA black(0, 0, 0, 255);
	if (state.ambientOnly)
	{
		out.Ambient = colour;
		out.Diffuse = black;
		out.Specular = black;
	}
	else
	{
		out.Ambient = black;
		out.Diffuse = state.affectDiffuse ? colour : black;
		out.Specular = state.affectSpecular ? colour : black;
	}

	const Matrix3 objectTm = node->GetObjectTM(time);
	out.Position = translationOf(objectTm);
	// A targeted light points from its own position to its target. Without a target the direction
	// is the negative z axis of the node, along which the host's lights shine.
	if (INode *target = node->GetTarget())
		out.Direction = translationOf(target->GetObjectTM(time)) - out.Position;
	else
	{
		CMatrix engine;
		maxToEngineMatrix(engine, objectTm);
		out.Direction = -engine.getAxisK();
	}
	out.Direction.normalize();

	constexpr float HalfDegreeInRadians = std::numbers::pi_v<float> / 360.f;
	// The host gives full cone angles in degrees, and pi / 360 turns them into half angles in
	// radians: 90 degrees becomes pi/4, about 0.785.
	out.Cutoff = state.fallsize * HalfDegreeInRadians;
	out.setSpotExponentFromAngle(state.hotsize * HalfDegreeInRadians);

	if (state.useAtten)
		out.fitAttenuation(state.attenStart == 0.f ? 0.1f : state.attenStart, state.attenEnd);
	else
		out.clearAttenuation();
	return true;
}

// A null start means the scene root. Lights are added in depth-first order, and the children of a
// node are visited whether or not the node gave a light.
void CSceneExporter::collectDriverLights(std::vector<CDriverLight> &lights, TimeValue time, INode *start) const
{
	if (!start)
		start = _Interface ? _Interface->GetRootNode() : nullptr;
	if (!start)
		return;
	Object *object = start->EvalWorldState(time).obj;
	if (object && object->SuperClassID() == LIGHT_CLASS_ID)
	{
		CDriverLight light{};
		if (buildDriverLight(static_cast<LightObject *>(object), light, start, time))
			lights.push_back(light);
	}
	for (int i = 0; i < start->NumberOfChildren(); ++i)
		collectDriverLights(lights, time, start->GetChildNode(i));
}
