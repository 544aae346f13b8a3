/// The host's 4 by 3 transform. Points are row vectors multiplied on the left (p * M): rows 0, 1 and 2 are the
/// images of the axes, row 3 the translation. A flag word records which parts are known to be identity, so that
/// callers can skip work; every operation keeps it true (a clear flag only means "not known to be identity").
#pragma once

#include "platform/max/point3.h"
#include "platform/max/quat.h"

#include <cstdint>

constexpr std::uint32_t POS_IDENT = 1;
constexpr std::uint32_t ROT_IDENT = 2;
constexpr std::uint32_t SCL_IDENT = 4;
constexpr std::uint32_t MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

using MRow = float[3];

class Matrix3
{
public:
	/// The identity.
	Matrix3() { IdentityMatrix(); }
	/// BOOL argument kept for the host's spelling: Matrix3(1) is the identity, Matrix3(0) zero.
	explicit Matrix3(int init);
	Matrix3(const Point3 &row0, const Point3 &row1, const Point3 &row2, const Point3 &row3);

	void IdentityMatrix();
	void Zero();
	bool IsIdentity() const;

	Point3 GetRow(int i) const { return Point3(m[i][0], m[i][1], m[i][2]); }
	void SetRow(int i, const Point3 &p);
	/// Column i of the 3 by 4 form: (m[0][i], m[1][i], m[2][i], m[3][i]).
	Point4 GetColumn(int i) const { return Point4(m[0][i], m[1][i], m[2][i], m[3][i]); }
	Point3 GetColumn3(int i) const { return Point3(m[0][i], m[1][i], m[2][i]); }
	MRow *GetAddr() { return m; }
	const MRow *GetAddr() const { return m; }
	Point3 &operator[](int i) { return *reinterpret_cast<Point3 *>(m[i]); }
	const Point3 &operator[](int i) const { return *reinterpret_cast<const Point3 *>(m[i]); }

	Point3 GetTrans() const { return GetRow(3); }
	void SetTrans(const Point3 &p);
	void NoTrans();
	void NoRot();
	void NoScale();

	std::uint32_t GetIdentFlags() const { return _Flags; }
	void SetIdentFlags(std::uint32_t flags) { _Flags = flags & MAT_IDENT; }
	void ClearIdentFlag(std::uint32_t flags) { _Flags &= ~flags; }
	void SetNotIdent() { _Flags = 0; }
	/// Sets the flags again from the values, with exact comparisons.
	void ValidateFlags();

	// Post-multiplications: the new transform happens after this one.
	void Translate(const Point3 &p);
	void RotateX(float angle);
	void RotateY(float angle);
	void RotateZ(float angle);
	void Rotate(const Quat &q);
	void Scale(const Point3 &s, bool trans = false);
	// Pre-multiplications: the new transform happens before this one.
	void PreTranslate(const Point3 &p);
	void PreRotateX(float angle);
	void PreRotateY(float angle);
	void PreRotateZ(float angle);
	void PreRotate(const Quat &q);
	void PreScale(const Point3 &s, bool trans = false);
	void SetTranslate(const Point3 &p);
	void SetRotate(const Quat &q);
	void SetScale(const Point3 &s);
	void SetRotateX(float angle);
	void SetRotateY(float angle);
	void SetRotateZ(float angle);

	/// This transform followed by b.
	Matrix3 operator*(const Matrix3 &b) const;
	Matrix3 &operator*=(const Matrix3 &b) { return *this = *this * b; }
	Matrix3 operator+(const Matrix3 &b) const;
	Matrix3 operator-(const Matrix3 &b) const;
	bool operator==(const Matrix3 &b) const;
	bool Equals(const Matrix3 &b, float epsilon = 1e-6f) const;

	/// Inverts in place; a singular matrix becomes the inverse of its best guess and is reported by the result.
	bool Invert();
	/// The determinant of the 3 by 3 part: negative for a mirror.
	float Det() const;
	/// Makes the axes orthonormal (Gram-Schmidt from the X axis), keeping their lengths' sign out.
	void Orthogonalize();

	Point3 PointTransform(const Point3 &p) const;
	Point3 VectorTransform(const Point3 &v) const;

private:
	void updateFlagsAfterEdit(std::uint32_t cleared) { _Flags &= ~cleared; }

	MRow m[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
	std::uint32_t _Flags = MAT_IDENT;
};

Matrix3 Inverse(const Matrix3 &m);
Matrix3 TransMatrix(const Point3 &p);
Matrix3 ScaleMatrix(const Point3 &s);
/// Rotations that turn points counter-clockwise about the axis for positive angles, seen from its positive end.
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
Matrix3 RotateYPRMatrix(float yaw, float pitch, float roll);
Matrix3 RotAngleAxisMatrix(const Point3 &axis, float angle);
/// p * m, with translation.
Point3 operator*(const Point3 &p, const Matrix3 &m);
Point3 operator*(const Matrix3 &m, const Point3 &p);
Point3 VectorTransform(const Matrix3 &m, const Point3 &v);
Point3 VectorTransform(const Point3 &v, const Matrix3 &m);
Point3 TransformVector(const Matrix3 &m, const Point3 &v);
Point3 TransformPoint(const Matrix3 &m, const Point3 &p);
/// The Euler angles of the rotation in m's axes (normalised first), in the order of `QuatToEuler`.
void MatrixToEuler(const Matrix3 &m, float *angles);
void EulerToMatrix(const float *angles, Matrix3 &m);
