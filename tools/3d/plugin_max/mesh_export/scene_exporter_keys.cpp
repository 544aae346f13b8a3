// The keys of one keyed host controller become one engine key framer track. The controller's class and the kind of
// value asked for choose the track class; each host key is converted on its own, at its time in seconds. Host
// tangents are per tick and the engine's per second, and host rotations turn the other way round.

#include "animation_build.h"
#include "scene_exporter.h"

#include "kiv/3d/animation/track_keyframer.h"
#include "platform/max/color.h"
#include "platform/max/control.h"
#include "platform/max/interval.h"
#include "platform/max/matrix3.h"
#include "platform/max/mtl.h"

#include <algorithm>
#include <memory>

using namespace KV3D;
using namespace KVMISC;

namespace
{

/// Host tangents are per tick; the engine evaluates every tangent per second.
constexpr float TicksPerSecond = 4800.f;
/// The specular level is a percentage parameter, read as a fraction.
constexpr int ParamPercent = 6;

// The out-tangent type sits in bits 10 to 12 of a key's flags.
constexpr DWORD OutTangentMask = 0x1C00;
constexpr DWORD OutTangentStep = 0x800;

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

/// The engine's form of the same orientation.
CQuat toEngineQuat(const Quat &q)
{
	return CQuat(q.x, q.y, q.z, -q.w);
}

/// The stretch of a scale along its own axes, seen along the node's axes: the diagonal of inverse(R) x S x R.
CVector scaleValueToVector(const ScaleValue &value)
{
	Matrix3 axes;
	value.q.MakeMatrix(axes);
	const Matrix3 stretch = Inverse(axes) * ScaleMatrix(value.s) * axes;
	CMatrix converted;
	CSceneExporter::maxToEngineMatrix(converted, stretch);
	return CVector(converted.getAxisI().x, converted.getAxisJ().y, converted.getAxisK().z);
}

bool isStepKey(DWORD flags)
{
	return (flags & OutTangentMask) == OutTangentStep;
}

/// The factor of one key: the source material's specular level at the key's time; 1 when no factor is asked.
float factorAt(const CKeyValueFactor &factor, TimeValue time)
{
	if (!factor.Enabled)
		return 1.f;
	float level = 1.f;
	CSceneExporter::getParamByName(factor.Source, "specularLevel", ParamPercent, &level, time);
	return level;
}

void copyTCB(CKeyTCBParams &to, const ITCBKey &from)
{
	to.Tension = from.tens;
	to.Continuity = from.cont;
	to.Bias = from.bias;
	to.EaseIn = from.easeIn;
	to.EaseOut = from.easeOut;
}

/// The track of the keys, with the controller's range (or the first to the last key) and loop mode.
template <class Track, class HostKey, class Convert>
ITrack *buildKeyFramerTrack(Control &control, IKeyControl &keys, Convert convert)
{
	using EngineKey = typename Track::TMapTimeCKey::mapped_type;
	auto track = std::make_unique<Track>();
	const bool definedRange = setTrackRangeFromControl(*track, control);
	float first = 0.f, last = 0.f;
	const int count = keys.GetNumKeys();
	for (int i = 0; i < count; ++i)
	{
		HostKey hostKey;
		keys.GetKey(i, &hostKey);
		EngineKey key;
		convert(hostKey, key);
		const float time = CSceneExporter::convertTime(hostKey.time);
		track->addKey(key, time);
		if (i == 0)
			first = time;
		last = time;
	}
	if (!definedRange)
		track->setExplicitRange(first, last);
	return track.release();
}

/// The linear colour key: bytes as the exporter converts every host colour, times a factor turned into a byte.
CRGBA linearColor(const Point3 &value, const CKeyValueFactor &factor, TimeValue time)
{
	CRGBA color;
	CSceneExporter::colorToRGBA(color, Color(value.x, value.y, value.z));
	if (factor.Enabled)
	{
		const uint32 b = uint32(std::clamp(factorAt(factor, time), 0.f, 1.f) * 255.f);
		color = CRGBA(uint8((color.R * b) >> 8), uint8((color.G * b) >> 8), uint8((color.B * b) >> 8),
		              uint8((color.A * b) >> 8));
	}
	return color;
}

} // namespace

float CSceneExporter::convertTime(TimeValue ticks)
{
	return float(ticks) / (float(GetTicksPerFrame()) * float(GetFrameRate()));
}

ITrack *CSceneExporter::buildKeyedTrack(Control &control, IKeyControl &keys, TTrackValueKind kind,
                                        const CKeyValueFactor &factor)
{
	const Class_ID id = control.ClassID();
	if (id.PartB() != 0)
		return nullptr;
	const bool vector = kind == trackPosition || kind == trackScale;

	switch (id.PartA())
	{
	case LININTERP_FLOAT_CLASS_ID:
		if (kind != trackFloat)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerLinearFloat, ILinFloatKey>(
		    control, keys, [](const ILinFloatKey &in, CKey<float> &out) { out.Value = in.val; });

	case LININTERP_POSITION_CLASS_ID:
		if (vector)
			return buildKeyFramerTrack<CTrackKeyFramerLinearVector, ILinPoint3Key>(
			    control, keys,
			    [&](const ILinPoint3Key &in, CKey<CVector> &out)
			    { out.Value = toVector(in.val) * factorAt(factor, in.time); });
		if (kind == trackColor)
			return buildKeyFramerTrack<CTrackKeyFramerLinearRGBA, ILinPoint3Key>(
			    control, keys,
			    [&](const ILinPoint3Key &in, CKey<CRGBA> &out) { out.Value = linearColor(in.val, factor, in.time); });
		return nullptr;

	case LININTERP_ROTATION_CLASS_ID:
		if (kind != trackRotation)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerLinearQuat, ILinRotKey>(
		    control, keys, [](const ILinRotKey &in, CKey<CQuat> &out) { out.Value = toEngineQuat(in.val); });

	case LININTERP_SCALE_CLASS_ID:
		if (!vector)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerLinearVector, ILinScaleKey>(
		    control, keys, [](const ILinScaleKey &in, CKey<CVector> &out) { out.Value = scaleValueToVector(in.val); });

	case HYBRIDINTERP_FLOAT_CLASS_ID:
		if (kind != trackFloat)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerBezierFloat, IBezFloatKey>(
		    control, keys,
		    [](const IBezFloatKey &in, CKeyBezier<float> &out)
		    {
			    out.Value = in.val;
			    out.InTan = in.intan * TicksPerSecond;
			    out.OutTan = in.outtan * TicksPerSecond;
			    out.Step = isStepKey(in.flags);
		    });

	case HYBRIDINTERP_POSITION_CLASS_ID:
	case HYBRIDINTERP_POINT3_CLASS_ID:
	{
		auto convert = [&](const IBezPoint3Key &in, CKeyBezier<CVector> &out)
		{
			out.Value = toVector(in.val) * factorAt(factor, in.time);
			out.InTan = toVector(in.intan) * TicksPerSecond;
			out.OutTan = toVector(in.outtan) * TicksPerSecond;
			out.Step = isStepKey(in.flags);
		};
		if (vector)
			return buildKeyFramerTrack<CTrackKeyFramerBezierVector, IBezPoint3Key>(control, keys, convert);
		if (kind == trackColor)
			return buildKeyFramerTrack<CTrackKeyFramerBezierRGBA, IBezPoint3Key>(control, keys, convert);
		return nullptr;
	}

	case HYBRIDINTERP_ROTATION_CLASS_ID:
		if (kind != trackRotation)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerBezierQuat, IBezQuatKey>(
		    control, keys, [](const IBezQuatKey &in, CKeyBezier<CQuat> &out) { out.Value = toEngineQuat(in.val); });

	case HYBRIDINTERP_SCALE_CLASS_ID:
		if (!vector)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerBezierVector, IBezScaleKey>(
		    control, keys,
		    [](const IBezScaleKey &in, CKeyBezier<CVector> &out)
		    {
			    out.Value = scaleValueToVector(in.val);
			    out.InTan = toVector(in.intan) * TicksPerSecond;
			    out.OutTan = toVector(in.outtan) * TicksPerSecond;
			    out.Step = isStepKey(in.flags);
		    });

	case TCBINTERP_FLOAT_CLASS_ID:
		if (kind != trackFloat)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerTCBFloat, ITCBFloatKey>(
		    control, keys,
		    [](const ITCBFloatKey &in, CKeyTCB<float> &out)
		    {
			    out.Value = in.val;
			    copyTCB(out, in);
		    });

	case TCBINTERP_POSITION_CLASS_ID:
	case TCBINTERP_POINT3_CLASS_ID:
	{
		auto convert = [&](const ITCBPoint3Key &in, CKeyTCB<CVector> &out)
		{
			out.Value = toVector(in.val) * factorAt(factor, in.time);
			copyTCB(out, in);
		};
		if (vector)
			return buildKeyFramerTrack<CTrackKeyFramerTCBVector, ITCBPoint3Key>(control, keys, convert);
		if (kind == trackColor)
			return buildKeyFramerTrack<CTrackKeyFramerTCBRGBA, ITCBPoint3Key>(control, keys, convert);
		return nullptr;
	}

	case TCBINTERP_ROTATION_CLASS_ID:
		if (kind != trackRotation)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerTCBQuat, ITCBRotKey>(
		    control, keys,
		    [](const ITCBRotKey &in, CKeyTCB<CAngleAxis> &out)
		    {
			    out.Value = CAngleAxis(toVector(in.val.axis), -in.val.angle);
			    copyTCB(out, in);
		    });

	case TCBINTERP_SCALE_CLASS_ID:
		if (!vector)
			return nullptr;
		return buildKeyFramerTrack<CTrackKeyFramerTCBVector, ITCBScaleKey>(
		    control, keys,
		    [](const ITCBScaleKey &in, CKeyTCB<CVector> &out)
		    {
			    out.Value = scaleValueToVector(in.val);
			    copyTCB(out, in);
		    });

	default: return nullptr;
	}
}
