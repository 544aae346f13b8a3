/// The keys of key framer tracks. A key is a plain record copied by value into its track's map, whose key is the
/// key's time in seconds. Stored fields are streamed (after the key's version, 0); derived fields are rebuilt by the
/// track's precompute after every change and never streamed.
#pragma once

#include "kiv/misc/angle_axis.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/vector.h"

namespace KV3D
{
using namespace KVMISC;

/// A value at a time: constant and linear tracks.
template <class T>
struct CKey
{
	T Value{};
	/// Derived: 1 / the length of the segment that starts at this key (0 for a last key without a tail).
	float InvDeltaTime = 0.f;

	void serialize(IStream &f)
	{
		f.serializeVersion(0);
		f.serialize(Value);
	}
};

/// The ease of the segment that starts at a key, derived from its ease out and the next key's ease in.
struct CKeyEase
{
	float EaseStart = 0.f;
	float EaseEnd = 0.f;
	/// 1 / (2 - EaseStart - EaseEnd); exactly 0.5 means no easing.
	float EaseGain = 0.5f;
	float EaseGainOverStart = 0.f;
	float EaseGainOverEnd = 0.f;
};

/// The stored Kochanek-Bartels parameters of a TCB key.
struct CKeyTCBParams
{
	float Tension = 0.f;
	float Continuity = 0.f;
	float Bias = 0.f;
	/// Slowing down when arriving at and leaving the key, as fractions of the segments.
	float EaseIn = 0.f;
	float EaseOut = 0.f;

	void serializeParams(IStream &f) { f.serialize(Tension, Continuity, Bias, EaseIn, EaseOut); }
};

/// TCB float and vector keys (float, integer, vector and colour tracks). Tangents are in value units per segment.
template <class T>
struct CKeyTCB : CKeyTCBParams, CKeyEase
{
	T Value{};
	float InvDeltaTime = 0.f;
	T TangentIn{};
	T TangentOut{};

	void serialize(IStream &f)
	{
		f.serializeVersion(0);
		f.serialize(Value);
		serializeParams(f);
	}
};

/// TCB rotation keys. Value is the rotation from the previous key, its axis in the track's parent space (the first
/// key's is absolute); precompute turns it into an absolute rotation and squad controls.
template <>
struct CKeyTCB<CAngleAxis> : CKeyTCBParams, CKeyEase
{
	CAngleAxis Value;
	float InvDeltaTime = 0.f;
	/// Derived: Value with its axis in the previous key's frame, normalised, and a non-negative angle.
	CAngleAxis LocalAngleAxis;
	/// Derived: the absolute rotation at this key.
	CQuat Quat;
	/// Derived: the squad controls of the segments that start and end at this key.
	CQuat ControlOut;
	CQuat ControlIn;

	void serialize(IStream &f)
	{
		f.serializeVersion(0);
		f.serializeCVector(Value.Axis);
		f.serialize(Value.Angle);
		serializeParams(f);
	}
};

/// Bezier float and vector keys. Tangents are in value units per second; Step holds the value until the next key.
template <class T>
struct CKeyBezier
{
	T Value{};
	float InvDeltaTime = 0.f;
	T InTan{};
	T OutTan{};
	bool Step = false;

	void serialize(IStream &f)
	{
		f.serializeVersion(0);
		f.serialize(Value, InTan, OutTan, Step);
	}
};

/// Bezier rotation keys: no tangents and no step; the squad control is derived from the neighbours.
template <>
struct CKeyBezier<CQuat>
{
	CQuat Value;
	float InvDeltaTime = 0.f;
	CQuat Control;

	void serialize(IStream &f)
	{
		f.serializeVersion(0);
		f.serialize(Value);
	}
};

} // namespace KV3D
