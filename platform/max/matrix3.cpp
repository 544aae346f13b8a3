/*
 * Implements an affine transform as four rows of three floats: rows 0 to 2 are the axes, row 3 the
 * translation. Points are row vectors, so in a * b the matrix a acts first; the plain edit methods
 * multiply on the right, the Pre ones on the left. Beside the entries, _Flags marks the
 * translation, rotation or scale part as known to be identity. A clear bit promises nothing, so
 * code that writes m directly must also keep the flags true, by hand or through ValidateFlags.
 */
#include "platform/max/matrix3.h"

#include <cmath>

// Nonzero gives the identity, 0 the blank matrix that the operators below fill in.
Matrix3::Matrix3(int init)
{
	if (init)
		IdentityMatrix();
	else
		Zero();
}

Matrix3::Matrix3(const Point3 &row0, const Point3 &row1, const Point3 &row2, const Point3 &row3)
{
	SetRow(0, row0);
	SetRow(1, row1);
	SetRow(2, row2);
	SetRow(3, row3);
	// Arbitrary rows prove nothing, so no bit is set; the rotation helpers add afterwards those
	// they can vouch for.
	_Flags = 0;
}

void Matrix3::IdentityMatrix()
{
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 3; ++j)
			m[i][j] = i == j ? 1.0f : 0.0f;
	_Flags = MAT_IDENT;
}

void Matrix3::Zero()
{
	for (auto &row : m)
		row[0] = row[1] = row[2] = 0.0f;
	_Flags = POS_IDENT;
}

// Reads the entries, not the flags, and allows no tolerance.
bool Matrix3::IsIdentity() const
{
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 3; ++j)
			if (m[i][j] != (i == j ? 1.0f : 0.0f))
				return false;
	return true;
}

void Matrix3::SetRow(int i, const Point3 &p)
{
	m[i][0] = p.x, m[i][1] = p.y, m[i][2] = p.z;
	// The bits go without a look at p: a zero translation still clears POS_IDENT until
	// ValidateFlags runs. An axis row can change rotation and scale at once, so both of those go
	// together.
	_Flags &= i == 3 ? ~POS_IDENT : ~(ROT_IDENT | SCL_IDENT);
}

void Matrix3::SetTrans(const Point3 &p)
{
	SetRow(3, p);
}

void Matrix3::NoTrans()
{
	m[3][0] = m[3][1] = m[3][2] = 0.0f;
	_Flags |= POS_IDENT;
}

// Lengths and translation are read before IdentityMatrix overwrites them. A length is never
// negative, so mirroring is lost: row 0 of (-2, 0, 0) becomes (2, 0, 0).
void Matrix3::NoRot()
{
	// Keeps each axis' length: what remains is the scale.
	const float sx = GetRow(0).Length(), sy = GetRow(1).Length(), sz = GetRow(2).Length();
	const Point3 t = GetTrans();
	IdentityMatrix();
	m[0][0] = sx, m[1][1] = sy, m[2][2] = sz;
	SetTrans(t);
	// The diagonal was written without SetRow, so the flags would otherwise still claim unit
	// scale.
	ValidateFlags();
}

// Gives the axes unit length but does not make them perpendicular, so skew stays. The translation
// is untouched.
void Matrix3::NoScale()
{
	for (int i = 0; i < 3; ++i)
		SetRow(i, GetRow(i).Normalize());
	_Flags |= SCL_IDENT;
	_Flags &= ~ROT_IDENT;
	ValidateFlags();
}

// Rebuilds the flags from the entries alone. The diagonal tests are exact: a diagonal of 2, 2, 2
// gets ROT_IDENT but not SCL_IDENT.
void Matrix3::ValidateFlags()
{
	_Flags = 0;
	if (m[3][0] == 0.0f && m[3][1] == 0.0f && m[3][2] == 0.0f)
		_Flags |= POS_IDENT;
	bool diagonal = true;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			if (i != j && m[i][j] != 0.0f)
				diagonal = false;
	if (diagonal && m[0][0] == 1.0f && m[1][1] == 1.0f && m[2][2] == 1.0f)
		_Flags |= ROT_IDENT | SCL_IDENT;
	else if (diagonal)
		_Flags |= ROT_IDENT;
	else
	{
		// Off the diagonal, SCL_IDENT needs rows of unit length that are also perpendicular,
		// within a tolerance for rounding. It applies to the squared length: an axis of length
		// 1.0001 gives about 1.0002 and fails.
		bool unit = true;
		for (int i = 0; i < 3; ++i)
			if (std::fabs(GetRow(i).LengthSquared() - 1.0f) > 1e-6f)
				unit = false;
		if (unit && std::fabs(GetRow(0) % GetRow(1)) < 1e-6f && std::fabs(GetRow(1) % GetRow(2)) < 1e-6f &&
		    std::fabs(GetRow(0) % GetRow(2)) < 1e-6f)
			_Flags |= SCL_IDENT;
	}
}

// Moves in the outer space. On a matrix that scales by 2, Translate by (1, 0, 0) adds 1 to the
// translation, while PreTranslate adds 2.
void Matrix3::Translate(const Point3 &p)
{
	*this = *this * TransMatrix(p);
}
// Multiplying on the right also turns the translation about the origin; PreRotateX leaves row 3 as
// it is.
void Matrix3::RotateX(float angle)
{
	*this = *this * RotateXMatrix(angle);
}
void Matrix3::RotateY(float angle)
{
	*this = *this * RotateYMatrix(angle);
}
void Matrix3::RotateZ(float angle)
{
	*this = *this * RotateZMatrix(angle);
}

void Matrix3::Rotate(const Quat &q)
{
	Matrix3 r;
	q.MakeMatrix(r);
	*this = *this * r;
}

// The product scales row 3 as well: (1, 2, 3) under a scale of 2 becomes (2, 4, 6). The saved t
// undoes that unless trans is set.
void Matrix3::Scale(const Point3 &s, bool trans)
{
	const Point3 t = GetTrans();
	*this = *this * ScaleMatrix(s);
	if (!trans)
		SetTrans(t);
	ValidateFlags();
}

void Matrix3::PreTranslate(const Point3 &p)
{
	*this = TransMatrix(p) * *this;
}
void Matrix3::PreRotateX(float angle)
{
	*this = RotateXMatrix(angle) * *this;
}
void Matrix3::PreRotateY(float angle)
{
	*this = RotateYMatrix(angle) * *this;
}
void Matrix3::PreRotateZ(float angle)
{
	*this = RotateZMatrix(angle) * *this;
}

void Matrix3::PreRotate(const Quat &q)
{
	Matrix3 r;
	q.MakeMatrix(r);
	*this = r * *this;
}

// The reverse of Scale: this product leaves row 3 alone, so the translation has to be scaled
// separately when trans is set.
void Matrix3::PreScale(const Point3 &s, bool trans)
{
	const Point3 t = GetTrans();
	*this = ScaleMatrix(s) * *this;
	if (trans)
		SetTrans(t * s);
	ValidateFlags();
}

// Unlike SetTrans, replaces the whole matrix, so earlier rotation and scale are lost.
void Matrix3::SetTranslate(const Point3 &p)
{
	*this = TransMatrix(p);
}
void Matrix3::SetRotate(const Quat &q)
{
	q.MakeMatrix(*this);
}
void Matrix3::SetScale(const Point3 &s)
{
	*this = ScaleMatrix(s);
}
void Matrix3::SetRotateX(float angle)
{
	*this = RotateXMatrix(angle);
}
void Matrix3::SetRotateY(float angle)
{
	*this = RotateYMatrix(angle);
}
void Matrix3::SetRotateZ(float angle)
{
	*this = RotateZMatrix(angle);
}

// The result is built in r, so assigning it back to an operand, as the edit methods do, cannot
// disturb the sums.
Matrix3 Matrix3::operator*(const Matrix3 &b) const
{
	Matrix3 r(0);
	for (int i = 0; i < 4; ++i)
	{
		for (int j = 0; j < 3; ++j)
		{
			// A fourth column of 0, 0, 0, 1 is implied, so only row 3 picks up b's translation.
			// Translation (1, 0, 0) times a Z turn of 90 degrees gives (0, 1, 0).
			float sum = i == 3 ? b.m[3][j] : 0.0f;
			for (int k = 0; k < 3; ++k)
				sum += m[i][k] * b.m[k][j];
			r.m[i][j] = sum;
		}
	}
	// Clears the POS_IDENT that Matrix3(0) set, which need not hold for the product.
	r._Flags = 0;
	// Flags only say what is known: a product of two parts that are each identity is identity too.
	if ((_Flags & POS_IDENT) && (b._Flags & POS_IDENT))
		r._Flags |= POS_IDENT;
	if ((_Flags & ROT_IDENT) && (b._Flags & ROT_IDENT))
		r._Flags |= ROT_IDENT;
	if ((_Flags & SCL_IDENT) && (b._Flags & SCL_IDENT))
		r._Flags |= SCL_IDENT;
	return r;
}

Matrix3 Matrix3::operator+(const Matrix3 &b) const
{
	Matrix3 r(0);
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 3; ++j)
			r.m[i][j] = m[i][j] + b.m[i][j];
	// The operands' bits do not carry over: identity plus identity has 2 on the diagonal.
	r.ValidateFlags();
	return r;
}

Matrix3 Matrix3::operator-(const Matrix3 &b) const
{
	Matrix3 r(0);
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 3; ++j)
			r.m[i][j] = m[i][j] - b.m[i][j];
	r.ValidateFlags();
	return r;
}

bool Matrix3::operator==(const Matrix3 &b) const
{
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 3; ++j)
			if (m[i][j] != b.m[i][j])
				return false;
	return true;
}

// One epsilon bounds axis and translation entries alike; a difference of exactly epsilon still
// passes.
bool Matrix3::Equals(const Matrix3 &b, float epsilon) const
{
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 3; ++j)
			if (std::fabs(m[i][j] - b.m[i][j]) > epsilon)
				return false;
	return true;
}

// Covers the axes only, not the translation. A uniform scale of 2 gives 8; a negative result means
// the matrix mirrors.
float Matrix3::Det() const
{
	return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
	       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Returns false only when the determinant is exactly 0. The matrix is overwritten in that case
// too, so a caller that needs the old value must keep a copy.
bool Matrix3::Invert()
{
	// The 3 by 3 part by its adjugate, in double precision; the translation follows: t' = -t * A^-1.
	double a[3][3];
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			a[i][j] = m[i][j];
	// Cofactors of the first row: they give the determinant, then serve again as the first column
	// of the inverse.
	const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
	const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
	const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
	const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
	if (det == 0.0)
	{
		// Singular: keep the translation's inverse, which is all that can be undone.
		NoRot();
		m[3][0] = -m[3][0], m[3][1] = -m[3][1], m[3][2] = -m[3][2];
		return false;
	}
	const double inv = 1.0 / det;
	double r[3][3];
	r[0][0] = c00 * inv;
	r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
	r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
	r[1][0] = c01 * inv;
	r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
	r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
	r[2][0] = c02 * inv;
	r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
	r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
	// Copied because row 3 is overwritten one entry at a time while all three old values are still
	// needed. Scale 2 with translation (4, 0, 0) inverts to scale 0.5 with (-2, 0, 0).
	const double t[3] = {m[3][0], m[3][1], m[3][2]};
	for (int j = 0; j < 3; ++j)
	{
		for (int i = 0; i < 3; ++i)
			m[i][j] = float(r[i][j]);
		m[3][j] = float(-(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]));
	}
	// Identity parts stay identity under inversion.
	return true;
}

// Gram-Schmidt: row 0 keeps its direction, row 1 loses its part along row 0, row 2 its parts along
// both. The projections need x and y at unit length, so each is normalized before use and the old
// lengths are put back last.
void Matrix3::Orthogonalize()
{
	Point3 x = GetRow(0), y = GetRow(1), z = GetRow(2);
	const float lx = x.Length(), ly = y.Length(), lz = z.Length();
	x = x.Normalize();
	y = (y - x * (x % y)).Normalize();
	z = (z - x * (x % z) - y * (y % z)).Normalize();
	// SetRow clears the scale bit, but the lengths come back, so the saved bits are restored.
	// ROT_IDENT is dropped because directions may have changed.
	const std::uint32_t flags = _Flags;
	SetRow(0, x * lx);
	SetRow(1, y * ly);
	SetRow(2, z * lz);
	_Flags = flags & ~ROT_IDENT;
}

Point3 Matrix3::PointTransform(const Point3 &p) const
{
	return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
	        p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
	        p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// Leaves out row 3: directions and offsets are turned and scaled, not moved.
Point3 Matrix3::VectorTransform(const Point3 &v) const
{
	return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
	        v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Ignores Invert's answer, so a singular matrix yields what Invert leaves behind; a caller that
// must tell the cases apart calls Invert itself.
Matrix3 Inverse(const Matrix3 &m)
{
	Matrix3 r = m;
	r.Invert();
	return r;
}

Matrix3 TransMatrix(const Point3 &p)
{
	Matrix3 r;
	r.SetTrans(p);
	return r;
}

Matrix3 ScaleMatrix(const Point3 &s)
{
	Matrix3 r(0);
	r.SetRow(0, Point3(s.x, 0.0f, 0.0f));
	r.SetRow(1, Point3(0.0f, s.y, 0.0f));
	r.SetRow(2, Point3(0.0f, 0.0f, s.z));
	// Set last, because SetRow clears the rotation and scale bits.
	r.SetIdentFlags(POS_IDENT | ROT_IDENT | (s == Point3(1.0f, 1.0f, 1.0f) ? SCL_IDENT : 0));
	return r;
}

// Radians. A quarter turn takes Y to Z, since row 1 becomes (0, 0, 1); likewise RotateYMatrix
// takes Z to X and RotateZMatrix X to Y.
Matrix3 RotateXMatrix(float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	Matrix3 r(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, c, s), Point3(0.0f, -s, c), Point3(0.0f, 0.0f, 0.0f));
	r.SetIdentFlags(POS_IDENT | SCL_IDENT);
	return r;
}

Matrix3 RotateYMatrix(float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	Matrix3 r(Point3(c, 0.0f, -s), Point3(0.0f, 1.0f, 0.0f), Point3(s, 0.0f, c), Point3(0.0f, 0.0f, 0.0f));
	r.SetIdentFlags(POS_IDENT | SCL_IDENT);
	return r;
}

Matrix3 RotateZMatrix(float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	Matrix3 r(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 0.0f));
	r.SetIdentFlags(POS_IDENT | SCL_IDENT);
	return r;
}

// Roll about Z acts first, then pitch about X, then yaw about Y.
Matrix3 RotateYPRMatrix(float yaw, float pitch, float roll)
{
	return RotateZMatrix(roll) * RotateXMatrix(pitch) * RotateYMatrix(yaw);
}

Matrix3 RotAngleAxisMatrix(const Point3 &axis, float angle)
{
	Matrix3 r;
	QFromAngAxis(angle, axis).MakeMatrix(r);
	return r;
}

Point3 operator*(const Point3 &p, const Matrix3 &m)
{
	return m.PointTransform(p);
}
// Same result as p * m: the operand order does not transpose the matrix.
Point3 operator*(const Matrix3 &m, const Point3 &p)
{
	return m.PointTransform(p);
}
Point3 VectorTransform(const Matrix3 &m, const Point3 &v)
{
	return m.VectorTransform(v);
}
Point3 VectorTransform(const Point3 &v, const Matrix3 &m)
{
	return m.VectorTransform(v);
}
Point3 TransformVector(const Matrix3 &m, const Point3 &v)
{
	return m.VectorTransform(v);
}
Point3 TransformPoint(const Matrix3 &m, const Point3 &p)
{
	return m.PointTransform(p);
}

void MatrixToEuler(const Matrix3 &in, float *angles)
{
	// M = Rx(a) * Ry(b) * Rz(c) gives row 0 = (cb cc, cb sc, -sb), row 1 = (.., .., sa cb), row 2 = (.., .., ca cb).
	Matrix3 m = in;
	m.NoScale();
	const float sb = -m[0][2];
	// Below the limit, about 89.7 degrees, cos b is positive and cancels inside each atan2. Nearer
	// to 90 both arguments shrink towards 0 and the angles would be noise.
	if (std::fabs(sb) < 0.99999f)
	{
		angles[1] = std::asin(sb);
		angles[0] = std::atan2(m[1][2], m[2][2]);
		angles[2] = std::atan2(m[0][1], m[0][0]);
	}
	else
	{
		// Gimbal lock: fold the X turn into Z.
		angles[1] = sb > 0.0f ? HALF_PI_F : -HALF_PI_F;
		// Only the combined turn can be recovered here: X 30, Y 90, Z 0 degrees comes back as 0,
		// 90, -30, which is the same rotation.
		angles[0] = 0.0f;
		angles[2] = std::atan2(-m[1][0], m[1][1]);
	}
}

// Uses the order MatrixToEuler assumes, X first. The rotation survives a round trip but the angles
// may not: Y 120 degrees returns as Y 60 with half turns about X and Z.
void EulerToMatrix(const float *angles, Matrix3 &m)
{
	m = RotateXMatrix(angles[0]) * RotateYMatrix(angles[1]) * RotateZMatrix(angles[2]);
}
