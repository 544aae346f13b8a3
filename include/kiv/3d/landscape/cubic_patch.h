/// The bicubic Bezier control net of a terrain patch, in world units, with its evaluation and its subdivision.
///
/// With the net P[i][j] (i along s, j along t, both 0..3) the 16 points are stored as
///     Vertices  V0 = P00, V1 = P03, V2 = P33, V3 = P30            corners (0, 0), (0, 1), (1, 1), (1, 0)
///     Tangents  T0 = P01, T1 = P02 (edge 0), T2 = P13, T3 = P23 (edge 1),
///               T4 = P32, T5 = P31 (edge 2), T6 = P20, T7 = P10 (edge 3)
///     Interiors I0 = P11, I1 = P12, I2 = P22, I3 = P21
/// so that each edge lists its tangents in its own running direction. Plain value, no allocation anywhere.
#pragma once

#include "kiv/misc/vector.h"

namespace KV3D
{

using namespace KVMISC;

class CCubicPatch
{
public:
	CVector Vertices[4];
	CVector Tangents[8];
	CVector Interiors[4];

	/// The surface point at (s, t), both in [0, 1].
	[[nodiscard]] CVector eval(float s, float t) const;
	/// dP/dt ^ dP/ds, normalised unless it is the null vector.
	[[nodiscard]] CVector evalNormal(float s, float t) const;

	/// out0 is the part t in [0, t0], out1 the part [t0, 1], both re-parameterised over [0, 1].
	void splitAlongT(float t0, CCubicPatch &out0, CCubicPatch &out1) const;
	/// The same across s.
	void splitAlongS(float s0, CCubicPatch &out0, CCubicPatch &out1) const;

	/// The net as P[i][j] and back.
	void toNet(CVector net[4][4]) const;
	void fromNet(const CVector net[4][4]);
};

} // namespace KV3D
