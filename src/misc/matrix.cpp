/*
 * Implements a 4x4 transform stored by columns, so the entry at row r and column c sits at index 4
 * * c + r. State bits tell which parts (rotation, scale, translation, projection) may differ from
 * the identity, and products, inverses and the stream form use them to skip absent parts. Entries
 * of an absent 3x3 or last row may be stale until an expansion step writes identity values there,
 * while the translation entries are kept current. Translating, rotating and scaling multiply on
 * the right, so a new step acts in the axes left by the earlier ones.
 */
#include "kiv/misc/matrix.h"

#include "kiv/misc/plane.h"
#include "kiv/misc/stream.h"

#include <cmath>
#include <string_view>
#include <utility>

namespace KVMISC
{

namespace
{

// With none of these bits set, the 3x3 counts as the identity whatever the array holds.
constexpr uint32 RotationScaleBits = CMatrix::RotationBit | CMatrix::UniformScaleBit | CMatrix::ScaleBit;
// These bits say that identity values were really written for an absent part. They describe the
// array and not the transform, so they are masked off when states are merged or compared.
constexpr uint32 ExpansionBits = CMatrix::RotationValidBit | CMatrix::ProjectionValidBit;

} // namespace

const CMatrix CMatrix::Identity;

// Copies only the parts the source's bits declare. The expansion bits are dropped because the
// entries of absent parts are not copied, so this array may still hold old values there.
CMatrix &CMatrix::operator=(const CMatrix &m)
{
	if (this == &m)
		return *this;
	const uint32 state = m._StateFlags;
	_StateFlags = state & ~ExpansionBits;
	const bool rotation = state & RotationScaleBits;
	if (rotation && (state & TranslationBit) && (state & ProjectionBit))
	{
		for (int i = 0; i < 16; ++i)
			_Coefficients[i] = m._Coefficients[i];
		_UniformScale = m._UniformScale;
		return *this;
	}
	if (rotation)
	{
		for (int c = 0; c < 3; ++c)
			for (int r = 0; r < 3; ++r)
				a(r, c) = m.a(r, c);
		// Without a 3x3 in the source the old scale stays in the field; writeIdentityRotation puts
		// it back to 1 when the part is expanded.
		_UniformScale = m._UniformScale;
	}
	if (state & ProjectionBit)
	{
		_Coefficients[3] = m._Coefficients[3];
		_Coefficients[7] = m._Coefficients[7];
		_Coefficients[11] = m._Coefficients[11];
		_Coefficients[15] = m._Coefficients[15];
	}
	// Copied without testing TranslationBit: these three entries have no valid bit and no later
	// expansion, so they must hold zeros when there is no translation.
	_Coefficients[12] = m._Coefficients[12];
	_Coefficients[13] = m._Coefficients[13];
	_Coefficients[14] = m._Coefficients[14];
	return *this;
}

// Unlike operator=, takes all 16 entries together with the expansion bits, which stay true because
// the whole array comes along. The product methods use it to hand over a temporary result.
void CMatrix::copyRaw(const CMatrix &m)
{
	for (int i = 0; i < 16; ++i)
		_Coefficients[i] = m._Coefficients[i];
	_UniformScale = m._UniformScale;
	_StateFlags = m._StateFlags;
}

// Callable on a const matrix because it changes only the stored form of an identity 3x3, not the
// transform's value.
void CMatrix::writeIdentityRotation() const
{
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			a(r, c) = r == c ? 1.f : 0.f;
	_UniformScale = 1.f;
	_StateFlags |= RotationValidBit;
}

void CMatrix::expandProjection() const
{
	// A real last row must not be overwritten, and one that is already expanded needs no second
	// write.
	if (_StateFlags & (ProjectionBit | ProjectionValidBit))
		return;
	_Coefficients[3] = _Coefficients[7] = _Coefficients[11] = 0.f;
	_Coefficients[15] = 1.f;
	_StateFlags |= ProjectionValidBit;
}

// ---------------------------------------------------------------------------------------------------------------------
// Rotation and scale part.

void CMatrix::setRotationAxes(const CVector &i, const CVector &j, const CVector &k, bool hintNoScale)
{
	// The arguments are copied first, and each becomes one column of the 3x3. The last row and the
	// translation stay untouched.
	const CVector axes[3] = {i, j, k};
	for (int c = 0; c < 3; ++c)
	{
		a(0, c) = axes[c].x;
		a(1, c) = axes[c].y;
		a(2, c) = axes[c].z;
	}
	// Nothing is measured here: the axes count as arbitrarily scaled unless the caller vouches for
	// them. A wrong hintNoScale makes inverted() take the transpose path, which is right only for
	// perpendicular unit axes.
	_StateFlags |= RotationBit | ScaleBit;
	_UniformScale = 1.f;
	if (hintNoScale)
		_StateFlags &= ~(UniformScaleBit | ScaleBit);
}

void CMatrix::setRotation3x3(const float m[9], bool hintNoScale)
{
	setRotationAxes({m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}, hintNoScale);
}

// Replaces the 3x3 and its bits while this matrix keeps its own translation and projection.
void CMatrix::copyRotation(const CMatrix &m)
{
	const uint32 bits = m._StateFlags & RotationScaleBits;
	_StateFlags = (_StateFlags & ~RotationScaleBits) | bits;
	// A uniform scale kept from before would spoil later products and inverses: only the source's counts.
	_UniformScale = (bits & UniformScaleBit) ? m._UniformScale : 1.f;
	if (!bits)
	{
		// The array still holds the former 3x3, so it must no longer pass for an expanded
		// identity.
		_StateFlags &= ~RotationValidBit;
		return;
	}
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			a(r, c) = m.a(r, c);
}

// Expects a unit quaternion, since no normalisation is done and the result is flagged as free of
// scale. Example: x = y = 0 and z = w = 0.7071 give a(0, 0) = 0, a(1, 0) = 1 and a(0, 1) = -1, the
// same quarter turn that rotateAroundZ builds.
void CMatrix::setRotationQuat(const CQuat &q)
{
	_StateFlags &= ~RotationScaleBits;
	_UniformScale = 1.f;
	if (q.isIdentity())
	{
		for (int c = 0; c < 3; ++c)
			for (int r = 0; r < 3; ++r)
				a(r, c) = r == c ? 1.f : 0.f;
		return;
	}
	_StateFlags |= RotationBit;
	const float x = q.x, y = q.y, z = q.z, w = q.w;
	a(0, 0) = 1.f - 2.f * (y * y + z * z);
	a(1, 0) = 2.f * (x * y + z * w);
	a(2, 0) = 2.f * (x * z - y * w);
	a(0, 1) = 2.f * (x * y - z * w);
	a(1, 1) = 1.f - 2.f * (x * x + z * z);
	a(2, 1) = 2.f * (y * z + x * w);
	a(0, 2) = 2.f * (x * z + y * w);
	a(1, 2) = 2.f * (y * z - x * w);
	a(2, 2) = 1.f - 2.f * (x * x + y * y);
}

// The turn is built in a temporary because rotateEuler multiplies onto what is there, whereas here
// the old 3x3 has to be replaced and the translation kept.
void CMatrix::setRotationEuler(const CVector &angles, TAxisOrder order)
{
	CMatrix rotation;
	rotation.rotateEuler(angles, order);
	setRotationAxes(rotation.getAxisI(), rotation.getAxisJ(), rotation.getAxisK(), true);
}

void CMatrix::setCoefficients(const float coefficients[16])
{
	for (int i = 0; i < 16; ++i)
		_Coefficients[i] = coefficients[i];
	// The 3x3 is not analysed, so the most general bits are set and later code takes the slower
	// but correct paths. This plain assignment has to precede updateTranslationBit, whose result
	// it would otherwise wipe out.
	_StateFlags = RotationBit | ScaleBit;
	updateTranslationBit();
	_UniformScale = 1.f;
	// The comparison is exact: a last row off by a rounding error makes the matrix a projective
	// one.
	const bool plainRow =
	    _Coefficients[3] == 0.f && _Coefficients[7] == 0.f && _Coefficients[11] == 0.f && _Coefficients[15] == 1.f;
	_StateFlags |= plainRow ? ProjectionValidBit : ProjectionBit;
}

void CMatrix::getRotation3x3(float m[9]) const
{
	// Same layout as setRotation3x3 takes: I, then J, then K. The bit test keeps stale entries
	// from leaking out when there is no 3x3.
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			m[3 * c + r] = hasRotationOrScale() ? a(r, c) : (r == c ? 1.f : 0.f);
}

void CMatrix::getRotationQuat(CQuat &q) const
{
	// A matrix with scale but no rotation bit has a diagonal 3x3, so it also yields the default
	// quaternion.
	if (!(_StateFlags & RotationBit))
	{
		q = CQuat();
		return;
	}
	if (hasScale())
	{
		// The formulas below hold for perpendicular unit axes only, so a copy is straightened
		// first, with K keeping its direction.
		CMatrix pure = *this;
		pure.orthonormalize(ZYX);
		// Cleared by hand as well, because orthonormalize leaves the scale bits set when it fails
		// and the nested call would then see a scaled matrix again.
		pure._StateFlags &= ~(UniformScaleBit | ScaleBit);
		pure._StateFlags |= RotationBit;
		pure.getRotationQuat(q);
		return;
	}
	const float trace = a(0, 0) + a(1, 1) + a(2, 2);
	if (trace > 0.f)
	{
		// For a pure rotation trace + 1 is 4 * w * w, so s is first 2 * w and then becomes 1 / (4
		// * w). The identity has trace 3, hence s = 2, w = 1 and x = y = z = 0.
		float s = std::sqrt(trace + 1.f);
		q.w = s * 0.5f;
		s = 0.5f / s;
		q.x = s * (a(2, 1) - a(1, 2));
		q.y = s * (a(0, 2) - a(2, 0));
		q.z = s * (a(1, 0) - a(0, 1));
		return;
	}
	// The largest diagonal entry gives the best-conditioned component; ties keep the lower index.
	int i = 0;
	if (a(1, 1) > a(0, 0))
		i = 1;
	if (a(2, 2) > a(i, i))
		i = 2;
	const int j = (i + 1) % 3;
	const int k = (j + 1) % 3;
	// j and k follow i cyclically, and s is twice the component i. A half turn about X has the
	// diagonal 1, -1, -1: trace -1, i = 0, s = 2, so x = 1 and the rest are 0.
	float s = std::sqrt(a(i, i) - (a(j, j) + a(k, k)) + 1.f);
	float v[3];
	v[i] = s * 0.5f;
	// Guards the division; rounding or a 3x3 that is not a rotation could bring s to 0.
	if (s != 0.f)
		s = 0.5f / s;
	v[j] = s * (a(j, i) + a(i, j));
	v[k] = s * (a(k, i) + a(i, k));
	q.x = v[0];
	q.y = v[1];
	q.z = v[2];
	q.w = s * (a(k, j) - a(j, k));
}

// ---------------------------------------------------------------------------------------------------------------------
// Transposition.

void CMatrix::transpose3x3()
{
	if (!hasRotationOrScale())
		return;
	// _UniformScale needs no change, since a transposed rotation keeps its scale.
	std::swap(_Coefficients[1], _Coefficients[4]);
	std::swap(_Coefficients[2], _Coefficients[8]);
	std::swap(_Coefficients[6], _Coefficients[9]);
}

void CMatrix::transpose()
{
	transpose3x3();
	if (!(_StateFlags & (TranslationBit | ProjectionBit)))
		return;
	// The swaps below move the last row into the translation column, so without a projection it
	// must first hold real zeros.
	expandProjection();
	std::swap(_Coefficients[3], _Coefficients[12]);
	std::swap(_Coefficients[7], _Coefficients[13]);
	std::swap(_Coefficients[11], _Coefficients[14]);
	// Both bits are read before either is cleared, because the two parts trade places: a
	// translation becomes the first three entries of the last row and the reverse.
	const uint32 translation = _StateFlags & TranslationBit;
	const uint32 projection = _StateFlags & ProjectionBit;
	_StateFlags &= ~(TranslationBit | ProjectionBit | ProjectionValidBit);
	if (translation)
		_StateFlags |= ProjectionBit;
	if (projection)
		_StateFlags |= TranslationBit;
}

// ---------------------------------------------------------------------------------------------------------------------
// Transform building.

void CMatrix::translate(const CVector &v)
{
	// The offset is given in the matrix's own axes: under a uniform scale of 2, a move by (1, 0,
	// 0) adds (2, 0, 0) to the position.
	const CVector moved = transformVector(v);
	_Coefficients[12] += moved.x;
	_Coefficients[13] += moved.y;
	_Coefficients[14] += moved.z;
	if (hasProjection())
		_Coefficients[15] += _Coefficients[3] * v.x + _Coefficients[7] * v.y + _Coefficients[11] * v.z;
	updateTranslationBit();
}

// Columns c0 and c1 become C.c0 + S.c1 and C.c1 - S.c0, projection entries included when present.
void CMatrix::rotateColumns(int c0, int c1, float c, float s)
{
	// Without a projection the last row may be stale, so it is left alone. Both old values are
	// read before either column is written.
	const int rows = hasProjection() ? 4 : 3;
	for (int r = 0; r < rows; ++r)
	{
		const float u = a(r, c0);
		const float v = a(r, c1);
		a(r, c0) = c * u + s * v;
		a(r, c1) = c * v - s * u;
	}
}

void CMatrix::rotateAroundX(float angle)
{
	// An exact zero leaves the state bits alone, so an untouched matrix stays on the cheap paths.
	if (angle == 0.f)
		return;
	const float c = std::cos(angle), s = std::sin(angle);
	if (hasRotationOrScale())
		rotateColumns(1, 2, c, s);
	else
	{
		// Only columns J and K are written below; the expansion supplies column I, which would
		// otherwise be stale once RotationBit is set.
		expandRotation();
		a(0, 1) = 0.f, a(1, 1) = c, a(2, 1) = s;
		a(0, 2) = 0.f, a(1, 2) = -s, a(2, 2) = c;
		if (hasProjection())
		{
			// The 3x3 was written directly, but an existing last row still has to go through the
			// same column mix that rotateColumns applies.
			const float u = a(3, 1), v = a(3, 2);
			a(3, 1) = c * u + s * v;
			a(3, 2) = c * v - s * u;
		}
	}
	_StateFlags |= RotationBit;
}

void CMatrix::rotateAroundY(float angle)
{
	if (angle == 0.f)
		return;
	const float c = std::cos(angle), s = std::sin(angle);
	// I' = C.I - S.K and K' = C.K + S.I: the K-then-I pair of rotateColumns.
	if (hasRotationOrScale())
		rotateColumns(2, 0, c, s);
	else
	{
		expandRotation();
		a(0, 0) = c, a(1, 0) = 0.f, a(2, 0) = -s;
		a(0, 2) = s, a(1, 2) = 0.f, a(2, 2) = c;
		if (hasProjection())
		{
			const float u = a(3, 2), v = a(3, 0);
			a(3, 2) = c * u + s * v;
			a(3, 0) = c * v - s * u;
		}
	}
	_StateFlags |= RotationBit;
}

void CMatrix::rotateAroundZ(float angle)
{
	if (angle == 0.f)
		return;
	const float c = std::cos(angle), s = std::sin(angle);
	if (hasRotationOrScale())
		rotateColumns(0, 1, c, s);
	else
	{
		expandRotation();
		a(0, 0) = c, a(1, 0) = s, a(2, 0) = 0.f;
		a(0, 1) = -s, a(1, 1) = c, a(2, 1) = 0.f;
		if (hasProjection())
		{
			const float u = a(3, 0), v = a(3, 1);
			a(3, 0) = c * u + s * v;
			a(3, 1) = c * v - s * u;
		}
	}
	_StateFlags |= RotationBit;
}

void CMatrix::rotateEuler(const CVector &angles, TAxisOrder order)
{
	// Indexed by the order value, so the rows must stay in the sequence of the TAxisOrder values.
	static constexpr char letters[6][4] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
	CMatrix rotation;
	// The length of 3 leaves out the terminating zero, which the last branch would otherwise take
	// for a Z turn. XYZ builds X * Y * Z, so a transformed vector is turned about Z first.
	for (const char axis : std::string_view(letters[order], 3))
	{
		if (axis == 'X')
			rotation.rotateAroundX(angles.x);
		else if (axis == 'Y')
			rotation.rotateAroundY(angles.y);
		else
			rotation.rotateAroundZ(angles.z);
	}
	*this *= rotation;
}

void CMatrix::rotateQuat(const CQuat &q)
{
	CMatrix rotation;
	rotation.setRotationQuat(q);
	*this *= rotation;
}

void CMatrix::scaleUniform(float f)
{
	if (f == 1.f)
		return;
	if (_StateFlags & ScaleBit)
	{
		// The two scale methods call each other without looping: scaleAxes comes back here only
		// while ScaleBit is clear.
		scaleAxes({f, f, f});
		return;
	}
	// Has to precede the products: for an absent 3x3 it provides both the identity entries and a
	// _UniformScale of 1 to multiply. Scaling by 2 and then by 3 leaves 6 on the diagonal and in
	// _UniformScale.
	expandRotation();
	_StateFlags |= UniformScaleBit;
	_UniformScale *= f;
	for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
		_Coefficients[i] *= f;
	if (hasProjection())
	{
		_Coefficients[3] *= f;
		_Coefficients[7] *= f;
		_Coefficients[11] *= f;
	}
}

void CMatrix::scaleAxes(const CVector &v)
{
	if (v == CVector(1.f, 1.f, 1.f))
		return;
	if (v.x == v.y && v.y == v.z && !(_StateFlags & ScaleBit))
	{
		scaleUniform(v.x);
		return;
	}
	expandRotation();
	// From here on _UniformScale no longer describes the 3x3. Code that computes with it first
	// makes sure ScaleBit is clear, so the old value may stay.
	_StateFlags |= ScaleBit;
	const float f[3] = {v.x, v.y, v.z};
	const int rows = hasProjection() ? 4 : 3;
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < rows; ++r)
			a(r, c) *= f[c];
}

// ---------------------------------------------------------------------------------------------------------------------
// Products.

namespace
{

// The 3x3 part of the product m1 x m2, by the cheapest form their states allow. Without a rotation bit a 3x3 that
// exists is diagonal (only scales built it).
void product3x3(float *out, const float *a, uint32 s1, const float *b, uint32 s2)
{
	// An operand without any of these bits is never read, so its 3x3 need not be expanded. out
	// must not overlap a or b, because inputs are still read after the first entries are written.
	const bool has1 = s1 & RotationScaleBits, has2 = s2 & RotationScaleBits;
	const bool rot1 = s1 & CMatrix::RotationBit, rot2 = s2 & CMatrix::RotationBit;
	if (has1 && has2)
	{
		for (int c = 0; c < 3; ++c)
			for (int r = 0; r < 3; ++r)
			{
				float v;
				if (rot1 && rot2)
					v = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2];
				else if (rot1)
					v = a[4 * c + r] * b[5 * c];
				else if (rot2)
					v = a[5 * r] * b[4 * c + r];
				else
					v = r == c ? a[5 * r] * b[5 * r] : 0.f;
				out[4 * c + r] = v;
			}
		return;
	}
	const float *only = has1 ? a : (has2 ? b : nullptr);
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			out[4 * c + r] = only ? only[4 * c + r] : (r == c ? 1.f : 0.f);
}

} // namespace

void CMatrix::setProduct(const CMatrix &m1, const CMatrix &m2)
{
	// Writing in place would destroy entries still to be read, so an aliased product goes through
	// a temporary.
	if (this == &m1 || this == &m2)
	{
		CMatrix r;
		r.setProduct(m1, m2);
		copyRaw(r);
		return;
	}
	CMatrix &r = *this;
	const uint32 s1 = m1._StateFlags, s2 = m2._StateFlags;
	// A part is present in the product as soon as one operand has it.
	r._StateFlags = (s1 | s2) & ~ExpansionBits;
	product3x3(r._Coefficients, m1._Coefficients, s1, m2._Coefficients, s2);

	// The translation of m1 times the last row of m2 adds to the 3x3, which then is no longer a
	// scaled rotation. The bits have to be widened before the uniform scale test below.
	if ((s1 & TranslationBit) && (s2 & ProjectionBit))
	{
		for (int c = 0; c < 3; ++c)
			for (int row = 0; row < 3; ++row)
				r.a(row, c) += m1.a(row, 3) * m2.a(3, c);
		r._StateFlags |= RotationBit | ScaleBit;
	}

	r._UniformScale = 1.f;
	if ((r._StateFlags & (UniformScaleBit | ScaleBit)) == UniformScaleBit)
	{
		// An operand without a 3x3 may carry an old _UniformScale. Expanding it first makes it
		// count as 1, so a scale of 2 times a pure translation gives 2.
		m1.expandRotation();
		m2.expandRotation();
		r._UniformScale = m1._UniformScale * m2._UniformScale;
	}
	// product3x3 fills all nine entries, with the identity if neither operand has a 3x3.
	r._StateFlags |= RotationValidBit;

	if (r._StateFlags & TranslationBit)
	{
		// The new position is the 3x3 of m1 applied to the position of m2, plus the position of
		// m1. That last term is weighted by entry 15 of m2, which is read only if m2 has a
		// projection and counts as 1 otherwise.
		CVector t = (s2 & TranslationBit) ? m2.getPos() : CVector::Null;
		if (s1 & RotationScaleBits)
		{
			if (s1 & RotationBit)
				t = m1.transformVector(t);
			else
				t = {m1.a(0, 0) * t.x, m1.a(1, 1) * t.y, m1.a(2, 2) * t.z};
		}
		if (s1 & TranslationBit)
			t += (s2 & ProjectionBit) ? m1.getPos() * m2._Coefficients[15] : m1.getPos();
		r._Coefficients[12] = t.x;
		r._Coefficients[13] = t.y;
		r._Coefficients[14] = t.z;
	}
	else
		r._Coefficients[12] = r._Coefficients[13] = r._Coefficients[14] = 0.f;

	if (r._StateFlags & ProjectionBit)
	{
		// The new last row draws on all the entries of m2, even of parts without a bit, so the raw
		// arrays would not do here.
		const float *a1 = m1.getCoefficients();
		const float *a2 = m2.getCoefficients();
		for (int c = 0; c < 4; ++c)
			r.a(3, c) = a1[3] * a2[4 * c] + a1[7] * a2[4 * c + 1] + a1[11] * a2[4 * c + 2] + a1[15] * a2[4 * c + 3];
	}
}

// Works like setProduct, but treats both last rows as 0, 0, 0, 1 even when an operand has a
// projection, and the result has none.
void CMatrix::setProductNoProjection(const CMatrix &m1, const CMatrix &m2)
{
	if (this == &m1 || this == &m2)
	{
		CMatrix r;
		r.setProductNoProjection(m1, m2);
		copyRaw(r);
		return;
	}
	CMatrix &r = *this;
	const uint32 s1 = m1._StateFlags, s2 = m2._StateFlags;
	r._StateFlags = (s1 | s2) & ~(ExpansionBits | ProjectionBit);
	product3x3(r._Coefficients, m1._Coefficients, s1, m2._Coefficients, s2);

	r._UniformScale = 1.f;
	if ((r._StateFlags & (UniformScaleBit | ScaleBit)) == UniformScaleBit)
	{
		m1.expandRotation();
		m2.expandRotation();
		r._UniformScale = m1._UniformScale * m2._UniformScale;
	}
	r._StateFlags |= RotationValidBit;

	if (r._StateFlags & TranslationBit)
	{
		CVector t = (s2 & TranslationBit) ? m2.getPos() : CVector::Null;
		if (s1 & RotationScaleBits)
		{
			if (s1 & RotationBit)
				t = m1.transformVector(t);
			else
				t = {m1.a(0, 0) * t.x, m1.a(1, 1) * t.y, m1.a(2, 2) * t.z};
		}
		if (s1 & TranslationBit)
			t += m1.getPos();
		r._Coefficients[12] = t.x;
		r._Coefficients[13] = t.y;
		r._Coefficients[14] = t.z;
	}
	else
		r._Coefficients[12] = r._Coefficients[13] = r._Coefficients[14] = 0.f;
}

// ---------------------------------------------------------------------------------------------------------------------
// Inverse.

namespace
{

// The inverse of a 4x4 by the adjugate, the determinant taken along the first row of cofactors. False when the
// determinant is exactly 0.
bool invertCoefficients4x4(const float *m, float *out)
{
	const auto at = [m](int r, int c) { return m[4 * c + r]; };
	// The 3x3 minor of m without row r and column c.
	const auto minor = [&](int r, int c)
	{
		// Collects the three rows and columns that remain; leaving out row 1 gives rs = 0, 2, 3.
		int rs[3], cs[3];
		for (int i = 0, n = 0; i < 4; ++i)
			if (i != r)
				rs[n++] = i;
		for (int i = 0, n = 0; i < 4; ++i)
			if (i != c)
				cs[n++] = i;
		return at(rs[0], cs[0]) * (at(rs[1], cs[1]) * at(rs[2], cs[2]) - at(rs[1], cs[2]) * at(rs[2], cs[1])) -
		       at(rs[0], cs[1]) * (at(rs[1], cs[0]) * at(rs[2], cs[2]) - at(rs[1], cs[2]) * at(rs[2], cs[0])) +
		       at(rs[0], cs[2]) * (at(rs[1], cs[0]) * at(rs[2], cs[1]) - at(rs[1], cs[1]) * at(rs[2], cs[0]));
	};
	float cofactor[4][4];
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			cofactor[r][c] = ((r + c) & 1 ? -1.f : 1.f) * minor(r, c);
	const float det =
	    at(0, 0) * cofactor[0][0] + at(0, 1) * cofactor[0][1] + at(0, 2) * cofactor[0][2] + at(0, 3) * cofactor[0][3];
	// Only an exact zero counts as singular; a tiny determinant goes on and gives very large
	// entries.
	if (det == 0.f)
		return false;
	const float inv = 1.f / det;
	// inverse(r, c) = cofactor(c, r) / det.
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			out[4 * c + r] = cofactor[c][r] * inv;
	return true;
}

} // namespace

// A rotation with at most a uniform scale: the transpose, divided by the scale squared.
void CMatrix::invertUniformScaled(CMatrix &ret) const
{
	float factor = 1.f;
	ret._UniformScale = 1.f;
	if (_StateFlags & UniformScaleBit)
	{
		// With M = s * R the inverse is the transpose of M divided by s * s. For s = 2 the factor
		// is 0.25, which turns entries of 2 * R into 0.5 * R, and 0.5 is the scale stored in ret.
		const float s = 1.f / _UniformScale;
		ret._UniformScale = s;
		factor = s * s;
	}
	for (int c = 0; c < 3; ++c)
		for (int row = 0; row < 3; ++row)
			ret.a(row, c) = a(c, row) * factor;
}

// The cofactor inverse of an arbitrary 3x3; false when the determinant is exactly 0.
bool CMatrix::invert3x3(CMatrix &ret) const
{
	const auto m = [this](int row, int c) { return a(row, c); };
	// These three cofactors of the first row serve twice, for the determinant and as the first
	// column of the inverse. The caller sets the state bits of ret.
	const float c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
	const float c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
	const float c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
	const float det = m(0, 0) * c00 + m(0, 1) * c01 + m(0, 2) * c02;
	if (det == 0.f)
		return false;
	const float inv = 1.f / det;
	ret.a(0, 0) = c00 * inv;
	ret.a(1, 0) = c01 * inv;
	ret.a(2, 0) = c02 * inv;
	ret.a(0, 1) = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * inv;
	ret.a(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * inv;
	ret.a(2, 1) = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * inv;
	ret.a(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * inv;
	ret.a(1, 2) = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * inv;
	ret.a(2, 2) = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * inv;
	ret._UniformScale = 1.f;
	return true;
}

// The full inverse of a matrix with a projection; false when it is singular.
bool CMatrix::invert4x4(CMatrix &ret) const
{
	if (!invertCoefficients4x4(_Coefficients, ret._Coefficients))
		return false;
	// The bits are derived from the computed entries and not from the source, because inverting a
	// projective matrix can make a translation or a projection appear or vanish.
	ret._StateFlags = RotationBit | ScaleBit;
	ret._UniformScale = 1.f;
	ret.updateTranslationBit();
	const float *row = ret._Coefficients;
	if (!(row[3] == 0.f && row[7] == 0.f && row[11] == 0.f && row[15] == 1.f))
		ret._StateFlags |= ProjectionBit;
	return true;
}

// Picks the cheapest inverse the bits allow. A singular matrix gives a default-constructed one,
// the same as Identity, so callers get no separate sign of failure.
CMatrix CMatrix::inverted() const
{
	CMatrix r;
	// The inverses below read the array directly, so absent parts must hold identity values first.
	expandRotation();
	expandProjection();

	if (_StateFlags & ProjectionBit)
		return invert4x4(r) ? r : CMatrix();

	if (!(_StateFlags & ScaleBit))
		invertUniformScaled(r);
	else if (!invert3x3(r))
		return CMatrix();

	// Without a projection the inverse has the same parts as the source, so the bits carry over.
	r._StateFlags = _StateFlags & ~ExpansionBits;
	CVector t = CVector::Null;
	if (_StateFlags & TranslationBit)
	{
		// The position is sent through the inverted 3x3 and negated: scale 2 with position (4, 0,
		// 0) gives scale 0.5 with position (-2, 0, 0).
		const CVector p = getPos();
		t = -CVector(r.a(0, 0) * p.x + r.a(0, 1) * p.y + r.a(0, 2) * p.z,
		             r.a(1, 0) * p.x + r.a(1, 1) * p.y + r.a(1, 2) * p.z,
		             r.a(2, 0) * p.x + r.a(2, 1) * p.y + r.a(2, 2) * p.z);
	}
	r._Coefficients[12] = t.x;
	r._Coefficients[13] = t.y;
	r._Coefficients[14] = t.z;
	r._Coefficients[3] = r._Coefficients[7] = r._Coefficients[11] = 0.f;
	r._Coefficients[15] = 1.f;
	return r;
}

// ---------------------------------------------------------------------------------------------------------------------
// Orthonormalisation.

bool CMatrix::orthonormalize(TAxisOrder order)
{
	CVector i = getAxisI(), j = getAxisJ(), k = getAxisK();
	expandRotation();
	switch (order)
	{
	case XYZ:
		i.normalize();
		k = (i ^ j).normalized();
		j = k ^ i;
		break;
	case XZY:
		i.normalize();
		j = (k ^ i).normalized();
		k = i ^ j;
		break;
	case YXZ:
		j.normalize();
		k = (i ^ j).normalized();
		i = j ^ k;
		break;
	case YZX:
		j.normalize();
		i = (j ^ k).normalized();
		k = i ^ j;
		break;
	case ZXY:
		k.normalize();
		j = (k ^ i).normalized();
		i = j ^ k;
		break;
	case ZYX:
		k.normalize();
		i = (j ^ k).normalized();
		j = k ^ i;
		break;
	}
	// A null axis means the frame could not be built. Nothing has been stored yet, so the old axes
	// and scale bits remain.
	if (i.isNull() || j.isNull() || k.isNull())
		return false;
	for (int c = 0; c < 3; ++c)
	{
		const CVector &axis = c == 0 ? i : (c == 1 ? j : k);
		a(0, c) = axis.x;
		a(1, c) = axis.y;
		a(2, c) = axis.z;
	}
	_UniformScale = 1.f;
	_StateFlags &= ~(UniformScaleBit | ScaleBit);
	_StateFlags |= RotationBit;
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Planes and direction frames.

CPlane transformPlane(const CPlane &p, const CMatrix &m)
{
	// The general loop below reads all 16 entries, so both parts are expanded before the array is
	// used.
	m.expandRotation();
	m.expandProjection();
	const uint32 state = m._StateFlags & ~ExpansionBits;
	if (state == 0)
		return p;
	const float *a = m._Coefficients;
	// Multiplies the plane as a row by the matrix, so a point x lies on the result when m * x lies
	// on p. Plane (1, 0, 0, -5) with translation (2, 0, 0) gives d = -3: the point at 3 moves to
	// 5.
	if (state == CMatrix::TranslationBit)
		return {p.a, p.b, p.c, p.a * a[12] + p.b * a[13] + p.c * a[14] + p.d};
	CPlane r;
	float *out[4] = {&r.a, &r.b, &r.c, &r.d};
	for (int c = 0; c < 4; ++c)
		*out[c] = p.a * a[4 * c] + p.b * a[4 * c + 1] + p.c * a[4 * c + 2] + p.d * a[4 * c + 3];
	return r;
}

void makeDirectionMatrix(CVector &dir, CMatrix &out)
{
	// The caller's vector is normalised in place.
	dir.normalize();
	const CVector k = -dir;
	const CVector reference = std::fabs(dir.x) <= 0.99f ? CVector::I : CVector::J;
	const CVector j = (k ^ reference).normalized();
	const CVector i = (j ^ k).normalized();
	// Drops any former translation and projection of out, since setRotationAxes replaces only the
	// 3x3.
	out.setIdentity();
	out.setRotationAxes(i, j, k, true);
}

// ---------------------------------------------------------------------------------------------------------------------
// Stream form.

namespace
{

// The 3x3 goes row by row.
constexpr int RotationOrder[9] = {0, 4, 8, 1, 5, 9, 2, 6, 10};
// The last row from left to right. Both tables fix the stream layout, so changing them would break
// reading of stored data.
constexpr int ProjectionOrder[4] = {3, 7, 11, 15};

} // namespace

void CMatrix::serialize(IStream &f)
{
	f.serializeVersion(0);
	if (f.isReading())
	{
		// Parts absent from the stream are not read below, so the matrix has to start from the
		// identity.
		setIdentity();
		f.serialize(_StateFlags);
		// The expansion bits of the writer say nothing of this array.
		_StateFlags &= ~ExpansionBits;
	}
	else
	{
		// Written as held, expansion bits included: stored files carry them.
		f.serialize(_StateFlags);
	}
	// Written even without a scale. The parts that follow depend on the bits just serialized, so
	// the bits must come before them in both directions.
	f.serialize(_UniformScale);
	if (hasRotationOrScale())
		for (int i : RotationOrder)
			f.serialize(_Coefficients[i]);
	if (_StateFlags & TranslationBit)
	{
		f.serialize(_Coefficients[12], _Coefficients[13], _Coefficients[14]);
	}
	else if (f.isReading())
		_Coefficients[12] = _Coefficients[13] = _Coefficients[14] = 0.f;
	if (_StateFlags & ProjectionBit)
		for (int i : ProjectionOrder)
			f.serialize(_Coefficients[i]);
}

} // namespace KVMISC
