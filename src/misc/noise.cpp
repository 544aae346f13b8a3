#include "kiv/misc/noise.h"

#include "kiv/misc/common.h"
#include "kiv/misc/fast_floor.h"

namespace KVMISC
{

namespace
{

constexpr uint32 Mask = CLatticeNoise::Size - 1;
// The single-precision value of 1/255, which maps a lattice byte onto [0, 1].
constexpr float OneOver255 = 1.f / 255.f;

struct TLattice
{
	float OctaveWeights[3] = {};
	uint8 Cells[CLatticeNoise::Size * CLatticeNoise::Size * CLatticeNoise::Size] = {};
	CVector OctaveOffsets[3];
};

TLattice Lattice;

[[maybe_unused]] const bool Initialised = []
{
	CLatticeNoise::initGrid();
	return true;
}();

// p x f with each product rounded by the fast floor's mode, so that inside a bracket a coordinate a hair below a cell
// edge stays in the cell before it. (The smooth samplers need no such care: they are continuous across the edges.)
CVector scaled(const CVector &p, float f)
{
	return CVector(fastProduct(p.x, f), fastProduct(p.y, f), fastProduct(p.z, f));
}

// The smoothstep weight of the upper cell.
float smooth(float f)
{
	return 3.f * f * f - 2.f * f * f * f;
}

} // namespace

void CLatticeNoise::initGrid()
{
	kvsrand(0);
	// x fastest, then y, then z.
	for (uint8 &c : Lattice.Cells)
		c = uint8(kvrand() >> 5);
	Lattice.OctaveWeights[0] = 4.f / 7.f;
	Lattice.OctaveWeights[1] = 2.f / 7.f;
	Lattice.OctaveWeights[2] = 1.f / 7.f;
	for (CVector &o : Lattice.OctaveOffsets)
	{
		o.x = float(double(kvrand()) * (1.0 / 32767) * 32);
		o.y = float(double(kvrand()) * (1.0 / 32767) * 32);
		o.z = float(double(kvrand()) * (1.0 / 32767) * 32);
	}
	// The first octave is not offset; its three draws are still made, so the others use the draws after them.
	Lattice.OctaveOffsets[0] = CVector::Null;
}

float CLatticeNoise::cell(sint32 x, sint32 y, sint32 z)
{
	return float(Lattice.Cells[(uint32(x) & Mask) + Size * (uint32(y) & Mask) + Size * Size * (uint32(z) & Mask)]);
}

float CLatticeNoise::sampleNearest(const CVector &p)
{
	return cell(fastFloor(p.x), fastFloor(p.y), fastFloor(p.z)) * OneOver255;
}

float CLatticeNoise::sampleSmooth(const CVector &p)
{
	const sint32 ix = fastFloor(p.x), iy = fastFloor(p.y), iz = fastFloor(p.z);
	const float sx = smooth(p.x - float(ix)), sy = smooth(p.y - float(iy)), sz = smooth(p.z - float(iz));
	const float wx[2] = {1.f - sx, sx}, wy[2] = {1.f - sy, sy}, wz[2] = {1.f - sz, sz};
	float sum = 0.f;
	for (sint32 dz = 0; dz < 2; ++dz)
		for (sint32 dy = 0; dy < 2; ++dy)
			for (sint32 dx = 0; dx < 2; ++dx)
				sum += wx[dx] * wy[dy] * wz[dz] * cell(ix + dx, iy + dy, iz + dz);
	return sum * OneOver255;
}

float CLatticeNoise::sampleOctaves(const CVector &p)
{
	const float *w = Lattice.OctaveWeights;
	const CVector *o = Lattice.OctaveOffsets;
	return w[0] * sampleSmooth(p) + w[1] * sampleSmooth(p * 2.f + o[1]) + w[2] * sampleSmooth(p * 4.f + o[2]);
}

float CNoisyValue::eval(const CVector &p) const
{
	return Abs + Rand * CLatticeNoise::sampleOctaves(p * Frequency);
}

float CNoisyValue::evalNearestCell(const CVector &p) const
{
	return Abs + Rand * CLatticeNoise::sampleNearest(scaled(p, Frequency));
}

void CNoisyColorGradient::eval(const CVector &p, CRGBAFloat &result) const
{
	const size_t n = Gradients.size();
	if (n == 0)
		return;
	if (n == 1)
	{
		result = Gradients[0];
		return;
	}
	const float last = float(n - 1);
	float t = NoiseValue.eval(p) * last;
	clamp(t, 0.f, last);
	sint32 i = fastFloor(t);
	if (i > sint32(n) - 2)
		i = sint32(n) - 2;
	if (i < 0)
		i = 0;
	float f = t - float(i);
	clamp(f, 0.f, 1.f);
	const CRGBAFloat &a = Gradients[size_t(i)], &b = Gradients[size_t(i) + 1];
	result = a * (1.f - f) + b * f;
}

} // namespace KVMISC
