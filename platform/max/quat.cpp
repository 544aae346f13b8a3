// The matrix of a quaternion here is the usual right-handed rotation matrix, used as it stands with row vectors:
// p * M. That is the transpose of what the usual quaternion does to column vectors, hence the opposite turn.
#include "platform/max/quat.h"

#include "platform/max/matrix3.h"

#include <algorithm>
#include <cmath>

Quat::Quat(const Matrix3 &scaled)
{
	// Shepperd's method on the rotation matrix R = M (as stored), picking the largest diagonal term for stability.
	// Axes of any length are taken as their directions.
	Matrix3 m = scaled;
	// Scale must go first, because the formulas below hold for unit axes.
	m.NoScale();
	const float r00 = m[0][0], r01 = m[0][1], r02 = m[0][2];
	const float r10 = m[1][0], r11 = m[1][1], r12 = m[1][2];
	const float r20 = m[2][0], r21 = m[2][1], r22 = m[2][2];
	const float trace = r00 + r11 + r22;
	if (trace > 0.0f)
	{
		// `s` is four times `w`, and differences of mirrored terms give the rest: r10 - r01 is
		// 4wz. For the identity the trace is 3, so s = 4 and w = 1.
		const float s = std::sqrt(trace + 1.0f) * 2.0f;
		w = 0.25f * s;
		x = (r21 - r12) / s;
		y = (r02 - r20) / s;
		z = (r10 - r01) / s;
	}
	else if (r00 > r11 && r00 > r22)
	{
		// Here `s` is four times `x`. With the trace at most 0, the largest diagonal term belongs
		// to a component of at least one half, so `s` stays near 2 or above and the divisions are
		// stable.
		const float s = std::sqrt(1.0f + r00 - r11 - r22) * 2.0f;
		w = (r21 - r12) / s;
		x = 0.25f * s;
		y = (r01 + r10) / s;
		z = (r02 + r20) / s;
	}
	else if (r11 > r22)
	{
		const float s = std::sqrt(1.0f + r11 - r00 - r22) * 2.0f;
		w = (r02 - r20) / s;
		x = (r01 + r10) / s;
		y = 0.25f * s;
		z = (r12 + r21) / s;
	}
	else
	{
		const float s = std::sqrt(1.0f + r22 - r00 - r11) * 2.0f;
		w = (r10 - r01) / s;
		x = (r02 + r20) / s;
		y = (r12 + r21) / s;
		z = 0.25f * s;
	}
	// q and -q are the same rotation; the one with `w` not negative is chosen.
	if (w < 0.0f)
		*this = -*this;
	Normalize();
}

Quat::Quat(const AngAxis &aa)
{
	*this = QFromAngAxis(aa.angle, aa.axis);
}

void Quat::Normalize()
{
	// A zero quaternion has no direction and becomes the identity.
	const float length = std::sqrt(x * x + y * y + z * z + w * w);
	if (length > 0.0f)
		x /= length, y /= length, z /= length, w /= length;
	else
		Identity();
}

Quat Quat::Inverse() const
{
	// Dividing the conjugate by the squared length makes this hold for quaternions that aren't of
	// unit length too.
	const float n = x * x + y * y + z * z + w * w;
	return n > 0.0f ? Quat(-x / n, -y / n, -z / n, w / n) : Quat();
}

Quat Quat::operator*(const Quat &q) const
{
	// The Hamilton product: the matrix of (a * b) is the matrix of a times that of b.
	return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
	        w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
}

void Quat::MakeMatrix(Matrix3 &m) const
{
	// The quaternion must be of unit length, as nothing is normalized here. A quarter turn about z
	// (z = w = 0.707) gives the first row (0, -1, 0), so the x axis goes to -y.
	const float xx = x * x, yy = y * y, zz = z * z;
	const float xy = x * y, xz = x * z, yz = y * z;
	const float wx = w * x, wy = w * y, wz = w * z;
	m.SetRow(0, Point3(1.0f - 2.0f * (yy + zz), 2.0f * (xy - wz), 2.0f * (xz + wy)));
	m.SetRow(1, Point3(2.0f * (xy + wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz - wx)));
	m.SetRow(2, Point3(2.0f * (xz - wy), 2.0f * (yz + wx), 1.0f - 2.0f * (xx + yy)));
	m.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
	m.SetIdentFlags(POS_IDENT | SCL_IDENT | (IsIdentity() ? ROT_IDENT : 0));
}

void Quat::SetEuler(float xAngle, float yAngle, float zAngle)
{
	const float angles[3] = {xAngle, yAngle, zAngle};
	EulerToQuat(angles, *this);
}

void Quat::GetEuler(float *xAngle, float *yAngle, float *zAngle) const
{
	float angles[3];
	QuatToEuler(*this, angles);
	*xAngle = angles[0], *yAngle = angles[1], *zAngle = angles[2];
}

float QuatDot(const Quat &a, const Quat &b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
float Length(const Quat &q)
{
	return std::sqrt(QuatDot(q, q));
}

Quat Normalize(const Quat &q)
{
	Quat n = q;
	n.Normalize();
	return n;
}

Quat Inverse(const Quat &q)
{
	return q.Inverse();
}
Quat Conjugate(const Quat &q)
{
	return q.Conjugate();
}

Quat MakeClosest(const Quat &b, const Quat &a)
{
	// Returns `b` or its negative, whichever lies on the side of `a`; the rotation is the same
	// either way.
	return QuatDot(a, b) < 0.0f ? -b : b;
}

Quat Slerp(const Quat &a, const Quat &b, float t)
{
	// Flipping `b` makes the blend take the shorter way round.
	const Quat c = MakeClosest(b, a);
	// Rounding can push the dot product of unit quaternions just past 1, where `acos` would give
	// NaN.
	const float cosine = std::clamp(QuatDot(a, c), -1.0f, 1.0f);
	// Below about 0.8 degrees the sine in the divisor gets too small, so a straight blend,
	// normalized again, stands in.
	if (cosine > 0.9999f)
		return Normalize(a * (1.0f - t) + c * t);
	const float angle = std::acos(cosine);
	const float s = std::sin(angle);
	return a * (std::sin((1.0f - t) * angle) / s) + c * (std::sin(t * angle) / s);
}

Quat QFromAngAxis(float angle, const Point3 &axis)
{
	// The axis may have any length other than zero; the quaternion holds the sine and cosine of
	// half the angle.
	const Point3 n = axis.Normalize();
	const float s = std::sin(0.5f * angle);
	return {n.x * s, n.y * s, n.z * s, std::cos(0.5f * angle)};
}

void AngAxisFromQ(const Quat &q, float *angle, Point3 &axis)
{
	Quat n = Normalize(q);
	// Keeps the angle within half a turn: 270 degrees about z comes back as 90 degrees about -z.
	if (n.w < 0.0f)
		n = -n;
	const float s = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
	// With almost no turn the axis is undefined, so z is given with angle 0.
	if (s < 1e-7f)
	{
		*angle = 0.0f;
		axis = Point3(0.0f, 0.0f, 1.0f);
		return;
	}
	*angle = 2.0f * std::atan2(s, n.w);
	axis = Point3(n.x / s, n.y / s, n.z / s);
}

Quat QLog(const Quat &q)
{
	// For a unit quaternion the result is the axis times half the angle, with `w` zero: a quarter
	// turn about z gives z = 0.785.
	const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
	if (s < 1e-7f)
		return {0.0f, 0.0f, 0.0f, 0.0f};
	const float theta = std::atan2(s, q.w);
	const float k = theta / s;
	return {q.x * k, q.y * k, q.z * k, 0.0f};
}

Quat QExp(const Quat &q)
{
	// Undoes `QLog`. For tiny angles sin(theta) / theta is practically 1, so the vector part
	// passes unchanged and the division by zero is avoided.
	const float theta = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
	if (theta < 1e-7f)
		return {q.x, q.y, q.z, 1.0f};
	const float k = std::sin(theta) / theta;
	return {q.x * k, q.y * k, q.z * k, std::cos(theta)};
}

Quat LnDif(const Quat &p, const Quat &q)
{
	// The logarithm of the step from `p` to `q`: for unit quaternions, `p` times `QExp` of the
	// result gives `q` again, up to sign and rounding.
	return QLog(p.Inverse() * q);
}

void QuatToEuler(const Quat &q, float *angles)
{
	Matrix3 m;
	q.MakeMatrix(m);
	MatrixToEuler(m, angles);
}

void EulerToQuat(const float *angles, Quat &q)
{
	Matrix3 m;
	EulerToMatrix(angles, m);
	q = Quat(m);
}

Point3 operator*(const Point3 &p, const Quat &q)
{
	// The matrix is built anew for each point; for many points, make it once with `MakeMatrix`.
	Matrix3 m;
	q.MakeMatrix(m);
	return m.VectorTransform(p);
}

AngAxis::AngAxis(const Quat &q)
{
	AngAxisFromQ(q, &angle, axis);
}
AngAxis::AngAxis(const Matrix3 &m)
{
	AngAxisFromQ(Quat(m), &angle, axis);
}

int AngAxis::GetNumRevs() const
{
	// The cast cuts towards zero: 450 degrees is 1 revolution, -450 degrees is -1.
	return int(angle / TWO_PI_F);
}

void AngAxis::SetNumRevs(int revs)
{
	// Keeps the part below a full turn, with its sign, and replaces the whole turns: 450 degrees
	// set to 3 becomes 90 + 1080 = 1170.
	angle = std::fmod(angle, TWO_PI_F) + float(revs) * TWO_PI_F;
}
