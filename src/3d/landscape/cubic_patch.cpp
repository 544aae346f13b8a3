/*
 * Evaluates and splits bicubic Bézier patches. The edge and interior points are laid out as a 4 x
 * 4 control net whose first index follows s and second follows t. Points and normals are weighted
 * sums over that net; a split cuts its rows or columns as curves and packs the two resulting nets
 * back into patches.
 */
#include "kiv/3d/landscape/cubic_patch.h"

namespace KV3D
{

namespace
{

/// The cubic Bernstein weights at u, and their derivatives.
void bernstein(float u, float w[4])
{
	const float v = 1.f - u;
	w[0] = v * v * v;
	w[1] = 3.f * u * v * v;
	w[2] = 3.f * u * u * v;
	w[3] = u * u * u;
}

// These sum to 0, as the weights themselves sum to 1: at u = 0.5 they are -0.75, -0.75, 0.75,
// 0.75.
void bernsteinDerivative(float u, float w[4])
{
	const float v = 1.f - u;
	w[0] = -3.f * v * v;
	w[1] = 3.f * v * v - 6.f * u * v;
	w[2] = 6.f * u * v - 3.f * u * u;
	w[3] = 3.f * u * u;
}

CVector sumNet(const CVector net[4][4], const float ws[4], const float wt[4])
{
	CVector r(0.f, 0.f, 0.f);
	for (uint i = 0; i < 4; ++i)
	{
		CVector row(0.f, 0.f, 0.f);
		for (uint j = 0; j < 4; ++j)
			row += net[i][j] * wt[j];
		r += row * ws[i];
	}
	return r;
}

CVector lerp(const CVector &a, const CVector &b, float t)
{
	return a * (1.f - t) + b * t;
}

/// de Casteljau on one cubic curve: p[0..3] becomes the part [0, t0] in a and [t0, 1] in b.
void splitCurve(const CVector p[4], float t0, CVector a[4], CVector b[4])
{
	const CVector q1 = lerp(p[0], p[1], t0);
	const CVector m = lerp(p[1], p[2], t0);
	const CVector r2 = lerp(p[2], p[3], t0);
	const CVector q2 = lerp(q1, m, t0);
	const CVector r1 = lerp(m, r2, t0);
	// The curve's point at t0, shared by both halves so that they meet exactly. Points 0, 3, 6, 9
	// split at 0.5 give 0, 1.5, 3, 4.5 and 4.5, 6, 7.5, 9.
	const CVector mid = lerp(q2, r1, t0);
	a[0] = p[0], a[1] = q1, a[2] = q2, a[3] = mid;
	b[0] = mid, b[1] = r1, b[2] = r2, b[3] = p[3];
}

} // namespace

// Vertices 0 to 3 are the corners (s, t) = (0,0), (0,1), (1,1), (1,0). Tangents go round the same
// way, two per edge, as control positions, not offsets. fromNet() must stay its exact inverse.
void CCubicPatch::toNet(CVector net[4][4]) const
{
	net[0][0] = Vertices[0], net[0][3] = Vertices[1], net[3][3] = Vertices[2], net[3][0] = Vertices[3];
	net[0][1] = Tangents[0], net[0][2] = Tangents[1];
	net[1][3] = Tangents[2], net[2][3] = Tangents[3];
	net[3][2] = Tangents[4], net[3][1] = Tangents[5];
	net[2][0] = Tangents[6], net[1][0] = Tangents[7];
	net[1][1] = Interiors[0], net[1][2] = Interiors[1], net[2][2] = Interiors[2], net[2][1] = Interiors[3];
}

void CCubicPatch::fromNet(const CVector net[4][4])
{
	Vertices[0] = net[0][0], Vertices[1] = net[0][3], Vertices[2] = net[3][3], Vertices[3] = net[3][0];
	Tangents[0] = net[0][1], Tangents[1] = net[0][2];
	Tangents[2] = net[1][3], Tangents[3] = net[2][3];
	Tangents[4] = net[3][2], Tangents[5] = net[3][1];
	Tangents[6] = net[2][0], Tangents[7] = net[1][0];
	Interiors[0] = net[1][1], Interiors[1] = net[1][2], Interiors[2] = net[2][2], Interiors[3] = net[2][1];
}

CVector CCubicPatch::eval(float s, float t) const
{
	CVector net[4][4];
	toNet(net);
	float ws[4], wt[4];
	bernstein(s, ws);
	bernstein(t, wt);
	return sumNet(net, ws, wt);
}

CVector CCubicPatch::evalNormal(float s, float t) const
{
	CVector net[4][4];
	toNet(net);
	float ws[4], wt[4], dws[4], dwt[4];
	bernstein(s, ws);
	bernstein(t, wt);
	bernsteinDerivative(s, dws);
	bernsteinDerivative(t, dwt);
	const CVector ds = sumNet(net, dws, wt);
	const CVector dt = sumNet(net, ws, dwt);
	// Swapping the operands would flip the normal to the surface's other side.
	CVector n = dt ^ ds;
	n.normalize();
	return n;
}

// out0 covers t from 0 to t0 and out1 the rest. Both are written last, so either may be this
// patch.
void CCubicPatch::splitAlongT(float t0, CCubicPatch &out0, CCubicPatch &out1) const
{
	CVector net[4][4], a[4][4], b[4][4];
	toNet(net);
	for (uint i = 0; i < 4; ++i)
		splitCurve(net[i], t0, a[i], b[i]);
	out0.fromNet(a);
	out1.fromNet(b);
}

void CCubicPatch::splitAlongS(float s0, CCubicPatch &out0, CCubicPatch &out1) const
{
	CVector net[4][4], a[4][4], b[4][4];
	toNet(net);
	for (uint j = 0; j < 4; ++j)
	{
		// A curve along s crosses the rows, so its points are gathered for splitCurve().
		const CVector column[4] = {net[0][j], net[1][j], net[2][j], net[3][j]};
		CVector ca[4], cb[4];
		splitCurve(column, s0, ca, cb);
		for (uint i = 0; i < 4; ++i)
			a[i][j] = ca[i], b[i][j] = cb[i];
	}
	out0.fromNet(a);
	out1.fromNet(b);
}

} // namespace KV3D
