/// A 3 x 4 affine transform stored row by row, the form in which skinning applies bone matrices: each output
/// coordinate is one row dotted with (x, y, z, 1). The weighted forms scale the result, the accumulated forms add it.
#pragma once

#include "kiv/misc/matrix.h"
#include "kiv/misc/vector.h"

namespace KVMISC
{

class CMatrix3x4
{
public:
	float a11 = 1.f, a12 = 0.f, a13 = 0.f, a14 = 0.f;
	float a21 = 0.f, a22 = 1.f, a23 = 0.f, a24 = 0.f;
	float a31 = 0.f, a32 = 0.f, a33 = 1.f, a34 = 0.f;

	/// Row r is (m[r], m[4 + r], m[8 + r], m[12 + r]) of the column-major coefficients.
	void set(const CMatrix &mat)
	{
		const float *m = mat.getCoefficients();
		a11 = m[0], a12 = m[4], a13 = m[8], a14 = m[12];
		a21 = m[1], a22 = m[5], a23 = m[9], a24 = m[13];
		a31 = m[2], a32 = m[6], a33 = m[10], a34 = m[14];
	}

	// out = M v (no translation), out = w (M v), out += w (M v).
	void mulSetVector(const CVector &v, CVector &out) const
	{
		out.x = a11 * v.x + a12 * v.y + a13 * v.z;
		out.y = a21 * v.x + a22 * v.y + a23 * v.z;
		out.z = a31 * v.x + a32 * v.y + a33 * v.z;
	}
	void mulSetVector(const CVector &v, float scale, CVector &out) const
	{
		out.x = (a11 * v.x + a12 * v.y + a13 * v.z) * scale;
		out.y = (a21 * v.x + a22 * v.y + a23 * v.z) * scale;
		out.z = (a31 * v.x + a32 * v.y + a33 * v.z) * scale;
	}
	void mulAddVector(const CVector &v, float scale, CVector &out) const
	{
		out.x += (a11 * v.x + a12 * v.y + a13 * v.z) * scale;
		out.y += (a21 * v.x + a22 * v.y + a23 * v.z) * scale;
		out.z += (a31 * v.x + a32 * v.y + a33 * v.z) * scale;
	}

	// out = M p, out = w (M p), out += w (M p).
	void mulSetPoint(const CVector &p, CVector &out) const
	{
		out.x = a11 * p.x + a12 * p.y + a13 * p.z + a14;
		out.y = a21 * p.x + a22 * p.y + a23 * p.z + a24;
		out.z = a31 * p.x + a32 * p.y + a33 * p.z + a34;
	}
	void mulSetPoint(const CVector &p, float scale, CVector &out) const
	{
		out.x = (a11 * p.x + a12 * p.y + a13 * p.z + a14) * scale;
		out.y = (a21 * p.x + a22 * p.y + a23 * p.z + a24) * scale;
		out.z = (a31 * p.x + a32 * p.y + a33 * p.z + a34) * scale;
	}
	void mulAddPoint(const CVector &p, float scale, CVector &out) const
	{
		out.x += (a11 * p.x + a12 * p.y + a13 * p.z + a14) * scale;
		out.y += (a21 * p.x + a22 * p.y + a23 * p.z + a24) * scale;
		out.z += (a31 * p.x + a32 * p.y + a33 * p.z + a34) * scale;
	}
};

} // namespace KVMISC
