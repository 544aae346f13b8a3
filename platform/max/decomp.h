/// Polar decomposition of an affine transform: M = S * R * T in row-vector order, where the stretch
/// S = inverse(U) * K * U scales by the factors k along the axes of the rotation u, R is the rotation q, T the
/// translation t, and f = -1 when M mirrors (then the scale is -k and the rotation is what remains).
#pragma once

#include "platform/max/point3.h"
#include "platform/max/quat.h"

class Matrix3;

struct AffineParts
{
	Point3 t;    ///< Translation.
	Quat q;      ///< Essential rotation.
	Quat u;      ///< Stretch rotation.
	Point3 k;    ///< Stretch factors, all positive.
	float f = 1; ///< Sign of the determinant: 1, or -1 for a mirror.
};

/// Splits m so that, with matrices built from the parts,
/// m = inverse(U) * scale(f * k) * U * Q * T (U from u, Q from q, T from t).
void decomp_affine(const Matrix3 &m, AffineParts *parts);
/// Builds the matrix back from its parts, as above.
void comp_affine(const AffineParts &parts, Matrix3 &m);
