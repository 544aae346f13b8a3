/// Deterministic three-dimensional value noise, for the smooth place-to-place variation of micro-vegetation:
/// a 32x32x32 lattice of random bytes built once at program load, sampled with smooth interpolation and summed over
/// three octaves. Call the samplers inside a fastFloorBegin / fastFloorEnd bracket, where cell coordinates floor.
#pragma once

#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KVMISC
{

class IStream;

/// The lattice and its octave data: process-wide, built by a static initialiser and only read afterwards.
class CLatticeNoise
{
public:
	static constexpr uint32 Size = 32;

	/// Fills the lattice from the process's generator seeded with 0; run once at load.
	static void initGrid();

	/// The value, in [0, 1], of the cell holding p; indices wrap every 32 cells.
	static float sampleNearest(const CVector &p);
	/// The trilinear blend of the eight cells around p with the weights 3f^2 - 2f^3, in [0, 1].
	static float sampleSmooth(const CVector &p);
	/// Three octaves of sampleSmooth, weighted 4/7, 2/7 and 1/7, in [0, 1].
	static float sampleOctaves(const CVector &p);

private:
	static float cell(sint32 x, sint32 y, sint32 z);
};

/// Abs + Rand x noise (p x Frequency).
class CNoisyValue
{
public:
	float Abs = 0.f;
	float Rand = 0.f;
	float Frequency = 0.f;

	CNoisyValue() = default;
	CNoisyValue(float abs, float rand, float frequency) : Abs(abs), Rand(rand), Frequency(frequency) {}

	/// With the three-octave smooth noise.
	float eval(const CVector &p) const;
	/// With the value of the nearest cell.
	float evalNearestCell(const CVector &p) const;
};

/// A colour picked along a gradient of keys by a noisy value.
class CNoisyColorGradient
{
public:
	CNoisyValue NoiseValue;
	std::vector<CRGBAFloat> Gradients;

	/// result is the blend of the two keys around NoiseValue.eval (p) x (key count - 1); it is left alone without
	/// keys, and is the key itself with one.
	void eval(const CVector &p, CRGBAFloat &result) const;
};

} // namespace KVMISC
