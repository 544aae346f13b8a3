// Polar decomposition: the 3 by 3 part A (row vectors) is written A = S * Q, S symmetric positive definite (the
// stretch) and Q a rotation, after the sign of the determinant has been taken out. S is then diagonalised as
// inverse(U) * K * U by Jacobi rotations. Computed in double precision.
#include "platform/max/decomp.h"

#include "platform/max/matrix3.h"

#include <algorithm>
#include <cmath>

namespace
{

using M3 = double[3][3];

void copy(const M3 &from, M3 &to)
{
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			to[i][j] = from[i][j];
}

double det(const M3 &a)
{
	return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
	       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

/// The inverse transpose, by cofactors: cof(A) / det(A).
bool inverseTranspose(const M3 &a, M3 &out)
{
	const double d = det(a);
	if (d == 0.0)
		return false;
	for (int i = 0; i < 3; ++i)
	{
		for (int j = 0; j < 3; ++j)
		{
			const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
			out[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / d;
		}
	}
	return true;
}

/// The orthogonal factor of a (det > 0) by Newton's iteration X <- (X + X^-T) / 2, which converges
/// quadratically from any non-singular start. Left and right polar forms share this factor.
void orthogonalFactor(const M3 &a, M3 &q)
{
	copy(a, q);
	for (int iteration = 0; iteration < 100; ++iteration)
	{
		M3 inv;
		if (!inverseTranspose(q, inv))
			break;
		double change = 0.0;
		for (int i = 0; i < 3; ++i)
		{
			for (int j = 0; j < 3; ++j)
			{
				const double next = 0.5 * (q[i][j] + inv[i][j]);
				change = std::max(change, std::fabs(next - q[i][j]));
				q[i][j] = next;
			}
		}
		if (change < 1e-15)
			break;
	}
}

/// Eigenvalues (d) and eigenvectors (the columns of v) of the symmetric s, by cyclic Jacobi sweeps.
void jacobi(M3 s, double d[3], M3 &v)
{
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			v[i][j] = i == j ? 1.0 : 0.0;
	for (int sweep = 0; sweep < 50; ++sweep)
	{
		const double off = std::fabs(s[0][1]) + std::fabs(s[0][2]) + std::fabs(s[1][2]);
		if (off < 1e-18)
			break;
		for (int p = 0; p < 2; ++p)
		{
			for (int q = p + 1; q < 3; ++q)
			{
				if (s[p][q] == 0.0)
					continue;
				const double theta = (s[q][q] - s[p][p]) / (2.0 * s[p][q]);
				const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
				const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
				for (int k = 0; k < 3; ++k)
				{
					const double skp = s[k][p], skq = s[k][q];
					s[k][p] = c * skp - sn * skq;
					s[k][q] = sn * skp + c * skq;
				}
				for (int k = 0; k < 3; ++k)
				{
					const double spk = s[p][k], sqk = s[q][k];
					s[p][k] = c * spk - sn * sqk;
					s[q][k] = sn * spk + c * sqk;
				}
				for (int k = 0; k < 3; ++k)
				{
					const double vkp = v[k][p], vkq = v[k][q];
					v[k][p] = c * vkp - sn * vkq;
					v[k][q] = sn * vkp + c * vkq;
				}
			}
		}
	}
	for (int i = 0; i < 3; ++i)
		d[i] = s[i][i];
}

Matrix3 toMatrix3(const M3 &a)
{
	Matrix3 m;
	for (int i = 0; i < 3; ++i)
		m.SetRow(i, Point3(a[i][0], a[i][1], a[i][2]));
	return m;
}

} // namespace

void decomp_affine(const Matrix3 &m, AffineParts *parts)
{
	parts->t = m.GetTrans();
	M3 a;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			a[i][j] = m[i][j];
	parts->f = det(a) < 0.0 ? -1.0f : 1.0f;
	if (parts->f < 0.0f)
		for (auto &row : a)
			row[0] = -row[0], row[1] = -row[1], row[2] = -row[2];

	M3 q;
	if (det(a) == 0.0)
	{
		// A flat matrix has no rotation to speak of: all of it is stretch.
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				q[i][j] = i == j ? 1.0 : 0.0;
	}
	else
		orthogonalFactor(a, q);

	// S = A * Q^T, made exactly symmetric.
	M3 s;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			s[i][j] = a[i][0] * q[j][0] + a[i][1] * q[j][1] + a[i][2] * q[j][2];
	for (int i = 0; i < 3; ++i)
		for (int j = i + 1; j < 3; ++j)
			s[i][j] = s[j][i] = 0.5 * (s[i][j] + s[j][i]);

	double k[3];
	M3 v;
	jacobi(s, k, v);
	// U's rows are the eigenvectors; make it a proper rotation.
	M3 u;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			u[i][j] = v[j][i];
	if (det(u) < 0.0)
		for (int j = 0; j < 3; ++j)
			u[2][j] = -u[2][j];

	parts->q = Quat(toMatrix3(q));
	parts->u = Quat(toMatrix3(u));
	parts->k = Point3(k[0], k[1], k[2]);
}

void comp_affine(const AffineParts &parts, Matrix3 &m)
{
	Matrix3 u, q;
	parts.u.MakeMatrix(u);
	parts.q.MakeMatrix(q);
	m = Inverse(u) * ScaleMatrix(parts.k * parts.f) * u * q * TransMatrix(parts.t);
}
