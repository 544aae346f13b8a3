/// CMatrix: the 4 by 4 float transform of nodes, bones, cameras and projections.
///
/// Points and vectors are columns; the coefficients are column-major (element (row r, column c) at [4c + r]), with
/// the I, J and K axes in columns 0 to 2 and the translation in column 3. A state word records which parts differ
/// from the identity, so that products, inverses and transforms skip the parts that are absent. Absent parts are
/// written into the array lazily, at most once ("expanded"); two bits of the state record that the array already
/// holds them. Operations that build a transform post-multiply: the new operation applies first, in the matrix's own
/// frame. Every comparison is exact. A value type: no virtual table, nothing allocated.
#pragma once

#include "kiv/misc/plane.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KVMISC
{

class IStream;

class CMatrix
{
public:
	/// Axis orders of orthonormalize and of the Euler rotations.
	enum TAxisOrder
	{
		XYZ = 0,
		XZY,
		YXZ,
		YZX,
		ZXY,
		ZYX
	};

	/// The state word.
	enum : uint32
	{
		TranslationBit = 0x01,
		RotationBit = 0x02,
		UniformScaleBit = 0x04,
		ScaleBit = 0x08,
		ProjectionBit = 0x10,
		/// No rotation or scale bit, and the array already holds the identity 3x3 and a scale factor of 1.
		RotationValidBit = 0x40,
		/// No projection bit, and the array already holds the row (0, 0, 0, 1).
		ProjectionValidBit = 0x80,
	};

	static const CMatrix Identity;

	constexpr CMatrix() = default;
	/// Copies only the parts the source has; the expansion bits are not carried over.
	CMatrix(const CMatrix &m) { *this = m; }
	CMatrix &operator=(const CMatrix &m);

	/// State 0 and translation (0, 0, 0); the other coefficients count as the identity whatever they hold.
	void setIdentity()
	{
		_StateFlags = 0;
		_Coefficients[12] = _Coefficients[13] = _Coefficients[14] = 0.f;
	}

	uint32 getStateFlags() const { return _StateFlags; }
	bool hasTranslation() const { return _StateFlags & TranslationBit; }
	/// Whether the 3x3 part exists: a rotation, a scale or both.
	bool hasRotationOrScale() const { return _StateFlags & (RotationBit | UniformScaleBit | ScaleBit); }
	bool hasProjection() const { return _StateFlags & ProjectionBit; }
	bool hasScale() const { return _StateFlags & (UniformScaleBit | ScaleBit); }
	bool hasUniformScaleOnly() const { return (_StateFlags & (UniformScaleBit | ScaleBit)) == UniformScaleBit; }
	float getUniformScale() const { return hasUniformScaleOnly() ? _UniformScale : 1.f; }

	/// Writes the implicit identity 3x3 into the array, once.
	void expandRotation() const
	{
		if (!(_StateFlags & (RotationBit | UniformScaleBit | ScaleBit | RotationValidBit)))
			writeIdentityRotation();
	}
	/// The raw coefficients, with every implicit part written out (for skinning and vertex programs).
	const float *getCoefficients() const
	{
		expandRotation();
		expandProjection();
		return _Coefficients;
	}

	// Rotation and scale part.
	void setRotationAxes(const CVector &i, const CVector &j, const CVector &k, bool hintNoScale = false);
	/// m holds the three columns one after the other (m[0..2] = I, m[3..5] = J, m[6..8] = K).
	void setRotation3x3(const float m[9], bool hintNoScale = false);
	void copyRotation(const CMatrix &m);
	void setRotationQuat(const CQuat &q);
	void setRotationEuler(const CVector &angles, TAxisOrder order);
	/// Copies all 16 floats and derives a state that takes the 3x3 as an arbitrary one.
	void setCoefficients(const float coefficients[16]);
	void getRotation3x3(float m[9]) const;
	CVector getAxisI() const
	{
		return hasRotationOrScale() ? CVector(_Coefficients[0], _Coefficients[1], _Coefficients[2]) : CVector::I;
	}
	CVector getAxisJ() const
	{
		return hasRotationOrScale() ? CVector(_Coefficients[4], _Coefficients[5], _Coefficients[6]) : CVector::J;
	}
	CVector getAxisK() const
	{
		return hasRotationOrScale() ? CVector(_Coefficients[8], _Coefficients[9], _Coefficients[10]) : CVector::K;
	}
	void getRotationQuat(CQuat &q) const;
	CQuat getRotationQuat() const
	{
		CQuat q;
		getRotationQuat(q);
		return q;
	}

	// Translation part.
	void setTranslation(const CVector &v)
	{
		_Coefficients[12] = v.x;
		_Coefficients[13] = v.y;
		_Coefficients[14] = v.z;
		updateTranslationBit();
	}
	/// Adds v in the parent space.
	void addTranslation(const CVector &v)
	{
		_Coefficients[12] += v.x;
		_Coefficients[13] += v.y;
		_Coefficients[14] += v.z;
		updateTranslationBit();
	}
	CVector getPos() const { return {_Coefficients[12], _Coefficients[13], _Coefficients[14]}; }

	void transpose3x3();
	/// Also swaps the translation and the projection row.
	void transpose();

	// Transform building; each post-multiplies.
	void translate(const CVector &v);
	void rotateAroundX(float angle);
	void rotateAroundY(float angle);
	void rotateAroundZ(float angle);
	void rotateEuler(const CVector &angles, TAxisOrder order);
	void rotateQuat(const CQuat &q);
	void scaleUniform(float f);
	void scaleAxes(const CVector &v);

	// Products, inverse, application.
	/// this = m1 * m2; either operand may be this matrix.
	void setProduct(const CMatrix &m1, const CMatrix &m2);
	/// The same product with both projection rows taken as (0, 0, 0, 1).
	void setProductNoProjection(const CMatrix &m1, const CMatrix &m2);
	CMatrix operator*(const CMatrix &m) const
	{
		CMatrix r;
		r.setProduct(*this, m);
		return r;
	}
	CMatrix &operator*=(const CMatrix &m)
	{
		setProduct(*this, m);
		return *this;
	}
	/// The inverse; a singular matrix gives the identity.
	CMatrix inverted() const;
	void invert() { *this = inverted(); }
	/// Makes the 3x3 a pure rotation: the first axis of the order keeps its direction, the plane of the first two
	/// is kept. False, with the axes left alone, when an axis comes out as (0, 0, 0).
	bool orthonormalize(TAxisOrder order);

	/// The 3x3 part times v; no translation, no projection.
	CVector transformVector(const CVector &v) const
	{
		if (!hasRotationOrScale())
			return v;
		const float *a = _Coefficients;
		return {a[0] * v.x + a[4] * v.y + a[8] * v.z, a[1] * v.x + a[5] * v.y + a[9] * v.z,
		        a[2] * v.x + a[6] * v.y + a[10] * v.z};
	}
	/// The 3x3 part times p plus the translation; the projection row is ignored (no homogeneous division).
	CVector transformPoint(const CVector &p) const
	{
		CVector r = transformVector(p);
		if (hasTranslation())
			r += getPos();
		return r;
	}
	CVector operator*(const CVector &p) const { return transformPoint(p); }

	/// Version 0, the state word, the scale factor, then the parts that the state says are present.
	void serialize(IStream &f);

private:
	// The expansion of implicit parts is a cache that const operations fill in, so these are mutable; a matrix
	// shared between threads must not be read by two such operations at once.
	mutable float _Coefficients[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	mutable float _UniformScale = 1.f;
	mutable uint32 _StateFlags = 0;

	float &a(int row, int column) const { return _Coefficients[4 * column + row]; }
	void writeIdentityRotation() const;
	void expandProjection() const;
	void updateTranslationBit()
	{
		if (_Coefficients[12] == 0.f && _Coefficients[13] == 0.f && _Coefficients[14] == 0.f)
			_StateFlags &= ~TranslationBit;
		else
			_StateFlags |= TranslationBit;
	}
	void rotateColumns(int c0, int c1, float c, float s);
	// The three forms of the inverse, by the parts present.
	void invertUniformScaled(CMatrix &ret) const;
	bool invert3x3(CMatrix &ret) const;
	bool invert4x4(CMatrix &ret) const;
	void copyRaw(const CMatrix &m);

	friend CPlane transformPlane(const CPlane &p, const CMatrix &m);
};

/// The plane as a row vector times m. Pass the inverse of the transform that moves the geometry.
CPlane transformPlane(const CPlane &p, const CMatrix &m);
/// The same product, written as it reads: plane * matrix.
inline CPlane operator*(const CPlane &p, const CMatrix &m)
{
	return transformPlane(p, m);
}

/// A rotation whose K axis looks down dir: K = -dir, with J and I built from a reference axis. dir is normalised in
/// place (a zero vector stays zero).
void makeDirectionMatrix(CVector &dir, CMatrix &out);

} // namespace KVMISC
