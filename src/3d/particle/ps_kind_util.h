// Small pieces shared by the drawing code of the particle kinds.
#pragma once

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"

#include <cmath>

namespace KV3D
{

/// x truncated toward zero. The value is clamped first so that the conversion is defined; NaN gives 0.
inline sint32 truncToInt(float x)
{
	if (!(x > -2147483648.f))
		return x != x ? 0 : sint32(-2147483647 - 1);
	if (x >= 2147483648.f)
		return 2147483647;
	return sint32(x);
}

/// The index in 1/256 of a turn that the tables read for an angle truncated toward zero.
inline uint32 truncatedAngleIndex(float angle)
{
	return uint32(truncToInt(angle)) & 0xff;
}

/// The element that the k-th drawn element reads under a 16.16 LOD step (k counted from 0 over the whole draw).
inline uint32 steppedElement(uint32 k, uint32 step)
{
	return uint32((uint64(k) * step) >> 16);
}

/// The constant colour as the system shows it: modulated by its global colour when a global-colour maker drives it.
inline CRGBA globallyModulated(const CParticleSystem &system, CRGBA color)
{
	if (!system.globalColorMaker())
		return color;
	CRGBA result;
	result.setModulated(color, system.globalColor());
	return result;
}

/// A value count multiplied out in 64 bits, saturated to 32.
inline uint32 saturatedProduct(uint64 a, uint64 b)
{
	const uint64 p = a * b;
	return p > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32(p);
}

/// An object held by count, streamed as a polymorphic pointer (null allowed). The stream hands back the object
/// whose body it failed to read; it then goes to the counted pointer, which frees it, before the error travels on.
template <class T>
void serializeCounted(IStream &f, CCountedPtr<T> &object)
{
	T *raw = object;
	try
	{
		f.serializePolyPointer(raw);
	}
	catch (...)
	{
		object = raw;
		throw;
	}
	object = raw;
}

} // namespace KV3D
