#include "kiv/misc/quat.h"
#include "kiv/misc/vector.h"
#include "kiv/misc/vector_xy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace KVMISC;

namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

void expectQuat(const CQuat &q, float x, float y, float z, float w, float tolerance = 1e-6f)
{
	EXPECT_NEAR(q.x, x, tolerance);
	EXPECT_NEAR(q.y, y, tolerance);
	EXPECT_NEAR(q.z, z, tolerance);
	EXPECT_NEAR(q.w, w, tolerance);
}

// The rotation of v by q, as q (v, 0) q*.
CVector rotate(const CQuat &q, const CVector &v)
{
	const CQuat r = q * CQuat(v.x, v.y, v.z, 0.f) * q.conjugate();
	return {r.x, r.y, r.z};
}

} // namespace

TEST(Vector, NormalisationLeavesTheZeroVector)
{
	CVector zero;
	zero.normalize();
	EXPECT_EQ(zero, CVector::Null);
	EXPECT_EQ(CVector::Null.normalized(), CVector::Null);
	CVector v(3.f, 0.f, 4.f);
	v.normalize();
	EXPECT_NEAR(v.x, 0.6f, 1e-7f);
	EXPECT_EQ(v.y, 0.f);
	EXPECT_NEAR(v.z, 0.8f, 1e-7f);
	EXPECT_EQ(CVector(3.f, 0.f, 4.f).norm(), 5.f);
	// Multiplied by the rounded 1/7 (0x1.24924ap-3): 3/7 and 6/7 end in ...70 where a division would give ...6e.
	EXPECT_EQ(CVector(2.f, 3.f, 6.f).normalized(), CVector(0x1.24924ap-2f, 0x1.b6db70p-2f, 0x1.b6db70p-1f));
}

TEST(Vector, AlgebraAndOrdering)
{
	EXPECT_EQ(CVector::I ^ CVector::J, CVector::K);
	EXPECT_EQ(CVector::J ^ CVector::I, -CVector::K);
	EXPECT_EQ(CVector(1.f, 2.f, 3.f) * CVector(4.f, 5.f, 6.f), 32.f);
	EXPECT_EQ(2.f * CVector(1.f, 2.f, 3.f), CVector(2.f, 4.f, 6.f));

	CVector m;
	m.setMaxOf({1.f, 5.f, 0.f}, {2.f, 3.f, 0.f});
	EXPECT_EQ(m, CVector(2.f, 5.f, 0.f));
	m.setComponentMin({1.f, 5.f, 0.f}, {2.f, 3.f, 0.f});
	EXPECT_EQ(m, CVector(1.f, 3.f, 0.f));
	// On equality a's component is kept: -0 and +0 tell them apart.
	m.setMaxOf({-0.f, 0.f, 0.f}, {0.f, 0.f, 0.f});
	EXPECT_TRUE(std::signbit(m.x));

	EXPECT_TRUE(CVector(1.f, 9.f, 9.f) < CVector(2.f, 0.f, 0.f));
	EXPECT_TRUE(CVector(1.f, 2.f, 9.f) < CVector(1.f, 3.f, 0.f));
	EXPECT_TRUE(CVector(1.f, 2.f, 3.f) < CVector(1.f, 2.f, 4.f));
	EXPECT_FALSE(CVector(1.f, 2.f, 3.f) < CVector(1.f, 2.f, 3.f));
	// Exact comparison: no tolerance.
	EXPECT_NE(CVector(1.f, 2.f, 3.f), CVector(1.f, 2.f, std::nextafter(3.f, 4.f)));
}

TEST(Vector, ClampAppliesLowFirst)
{
	const struct
	{
		float x, low, high, expected;
	} cases[] = {{5.f, 0.f, 1.f, 1.f}, {-1.f, 0.f, 1.f, 0.f}, {0.5f, 0.f, 1.f, 0.5f}, {0.5f, 2.f, 1.f, 1.f}};
	for (const auto &[x, low, high, expected] : cases)
	{
		float v = x;
		clamp(v, low, high);
		EXPECT_EQ(v, expected) << x << " in " << low << ".." << high;
	}
}

TEST(Vector, HermiteBlendPassesThroughItsEnds)
{
	const CVector p0(1.f, 2.f, 3.f), p1(-4.f, 5.f, 0.5f), t0(10.f, -3.f, 2.f), t1(0.f, 7.f, -1.f);
	EXPECT_EQ(hermiteBlendVector(p0, p1, t0, t1, 0.f), p0);
	EXPECT_EQ(hermiteBlendVector(p0, p1, t0, t1, 1.f), p1);
	const CVector mid = hermiteBlendVector(p0, p1, CVector::Null, CVector::Null, 0.5f);
	EXPECT_EQ(mid, (p0 + p1) * 0.5f);
	// The tangents are the derivative at the ends: a central difference finds t0 again.
	const float h = 1e-3f;
	const CVector slope = (hermiteBlendVector(p0, p1, t0, t1, h) - hermiteBlendVector(p0, p1, t0, t1, -h)) / (2 * h);
	EXPECT_NEAR(slope.x, t0.x, 1e-2f);
	EXPECT_NEAR(slope.y, t0.y, 1e-2f);
}

TEST(VectorXY, NormalisationDividesByTheLength)
{
	// 12 / 13 rounds once to 0x1.d89d8ap-1; times the rounded 1/13 it would be 0x1.d89d8cp-1.
	CVectorXY v(5.f, 12.f);
	v.normalize();
	EXPECT_EQ(v, CVectorXY(0x1.89d89ep-2f, 0x1.d89d8ap-1f));
	CVectorXY zero;
	zero.normalize();
	EXPECT_EQ(zero, CVectorXY());
}

TEST(Quat, AngleAxisNormalisesTheAxis)
{
	expectQuat(CQuat({0.f, 0.f, 2.f}, Pi), 0.f, 0.f, 1.f, 0.f);
	expectQuat(CQuat({0.f, 0.f, 0.f}, Pi), 0.f, 0.f, 0.f, 0.f);
	CQuat zero(0.f, 0.f, 0.f, 0.f);
	zero.normalize();
	EXPECT_TRUE(zero.isIdentity());
	CQuat q(0.f, 3.f, 0.f, 4.f);
	q.normalize();
	expectQuat(q, 0.f, 0.6f, 0.f, 0.8f, 1e-7f);
	CQuat seventh(2.f, 3.f, 0.f, 6.f);
	seventh.normalize();
	expectQuat(seventh, 0x1.24924ap-2f, 0x1.b6db70p-2f, 0.f, 0x1.b6db70p-1f, 0.f);
}

TEST(Quat, ProductComposesRotations)
{
	const CQuat aboutZ({0.f, 0.f, 1.f}, Pi / 2), aboutX({1.f, 0.f, 0.f}, Pi / 2);
	// p * q rotates by q first: X onto X, then onto Y.
	const CVector v = rotate(aboutZ * aboutX, CVector::I);
	EXPECT_NEAR(v.x, 0.f, 1e-6f);
	EXPECT_NEAR(v.y, 1.f, 1e-6f);
	const CVector j = rotate(aboutZ * aboutX, CVector::J);
	EXPECT_NEAR(j.z, 1.f, 1e-6f);

	const CQuat q(1.f, 2.f, 3.f, 4.f);
	const CQuat unit = q * q.invert();
	expectQuat(unit, 0.f, 0.f, 0.f, 1.f);
	expectQuat(-q, -1.f, -2.f, -3.f, -4.f, 0.f);
	expectQuat(CQuat(0.f, 0.f, 0.f, 0.f).invert(), 0.f, 0.f, 0.f, 0.f, 0.f);
}

TEST(Quat, LogAndExpAreInverse)
{
	const CQuat q(CVector(1.f, 2.f, -0.5f), 1.2f);
	const CQuat l = q.log();
	// The log is the axis times half the angle.
	EXPECT_NEAR(l.getV().norm(), 0.6f, 1e-6f);
	EXPECT_EQ(l.w, 0.f);
	const CQuat back = l.exp();
	expectQuat(back, q.x, q.y, q.z, q.w);
	expectQuat(CQuat().log(), 0.f, 0.f, 0.f, 0.f, 0.f);
	EXPECT_TRUE(CQuat(0.f, 0.f, 0.f, 0.f).exp().isIdentity());

	// w just above 1 from rounding: a finite log, not NaN.
	const CQuat rounded(1e-3f, 0.f, 0.f, 1.0000001f);
	const CQuat lr = rounded.log();
	EXPECT_TRUE(std::isfinite(lr.x));
	EXPECT_EQ(lr.x, 0.f);
	const CQuat below(1e-3f, 0.f, 0.f, -1.0000001f);
	EXPECT_NEAR(below.log().x, Pi, 1e-6f);
}

TEST(Quat, LogOfDifferenceIsTheRotationBetween)
{
	const CQuat a(CVector(0.f, 1.f, 0.f), 0.4f), b(CVector(0.f, 1.f, 0.f), 1.0f);
	const CQuat d = CQuat::logOfDifference(a, b);
	expectQuat(d, 0.f, 0.3f, 0.f, 0.f);
}

TEST(Quat, SlerpFollowsTheArc)
{
	const CQuat a(CVector::K, 0.f), b(CVector::K, 1.f);
	for (float t : {0.f, 0.25f, 0.5f, 1.f})
	{
		const CQuat s = CQuat::slerp(a, b, t);
		const CQuat expected(CVector::K, t);
		expectQuat(s, expected.x, expected.y, expected.z, expected.w);
	}
	// Nearly equal keys blend linearly.
	const CQuat c(0.f, 0.f, 0.f, 1.f), d(0.f, 0.f, 1e-4f, 1.f);
	expectQuat(CQuat::slerp(c, d, 0.5f), 0.f, 0.f, 0.5e-4f, 1.f, 0.f);
	// No hemisphere correction: opposite signs take the long way round, through (0, 0, 1, 0)-ish values.
	const CQuat e(CVector::K, 0.2f);
	CQuat far = -CQuat(CVector::K, 0.4f);
	const CQuat longWay = CQuat::slerp(e, far, 0.5f);
	EXPECT_LT(std::fabs(longWay.w), 0.9f);
}

TEST(Quat, SlerpOfOppositeSignsOfOneRotationGivesTheFirst)
{
	const CQuat a(0.f, 0.f, 0.f, 1.f), b(0.f, 0.f, 0.f, -1.f);
	for (float t : {0.f, 0.3f, 1.f})
	{
		const CQuat s = CQuat::slerp(a, b, t);
		expectQuat(s, 0.f, 0.f, 0.f, 1.f, 0.f);
	}
}

TEST(Quat, SquadMeetsItsKeysAndIsSlerpWithEqualControls)
{
	std::mt19937 rng(5);
	std::uniform_real_distribution<float> u(-1.f, 1.f);
	for (int trial = 0; trial < 50; ++trial)
	{
		CQuat p(u(rng), u(rng), u(rng), u(rng)), q(u(rng), u(rng), u(rng), u(rng));
		p.normalize();
		q.normalize();
		q.flipToHemisphereOf(p);
		const CQuat a(u(rng), u(rng), u(rng), 1.f);
		EXPECT_EQ(CQuat::squad(p, a, a, q, 0.f), p);
		const CQuat end = CQuat::squad(p, a, a, q, 1.f);
		expectQuat(end, q.x, q.y, q.z, q.w, 1e-6f);
		// With the controls on the keys themselves the curve is the arc.
		const CQuat s = CQuat::squad(p, p, q, q, 0.3f), l = CQuat::slerp(p, q, 0.3f);
		expectQuat(s, l.x, l.y, l.z, l.w, 1e-5f);
	}
}

TEST(Quat, SquadWithTurnsSpinsAboutTheAxis)
{
	const CQuat p;
	const CAngleAxis turn(CVector::K, 2.f * Pi);
	// One full turn: halfway through the segment the rotation is half a turn about the axis.
	const CQuat q = p;
	const CQuat half = CQuat::squadWithTurns(turn, p, p, q, q, 0.5f);
	EXPECT_NEAR(std::fabs(half.z), 1.f, 1e-5f);
	EXPECT_NEAR(half.w, 0.f, 1e-5f);
	const CQuat quarter = CQuat::squadWithTurns(turn, p, p, q, q, 0.25f);
	EXPECT_NEAR(std::fabs(quarter.w), std::sqrt(0.5f), 2e-2f);

	// Below a half turn it is the plain squad.
	const CAngleAxis small(CVector::K, 1.f);
	const CQuat r(CVector::K, 1.f);
	EXPECT_EQ(CQuat::squadWithTurns(small, p, p, r, r, 0.4f), CQuat::squad(p, p, r, r, 0.4f));

	// So many turns that subtracting whole turns one by one would never end: the result is still a rotation.
	const CAngleAxis many(CVector::K, 2e9f);
	const CQuat spun = CQuat::squadWithTurns(many, p, p, q, q, 0.5f);
	EXPECT_NEAR(spun.sqrnorm(), 1.f, 1e-5f);
}
