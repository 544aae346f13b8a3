/*
 * Pins down the conventions of the matrix, quaternion, Euler and interval code: which way
 * rotations turn, in which order products apply, and how an affine matrix splits into parts and is
 * put together again. Results are compared through the expectNear helpers, and rotations through a
 * test that ignores the quaternion's sign. The decomposition tests also compare rebuilt matrices,
 * because different parts can describe the same stretch.
 */
#include "platform/max/maths.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

void expectNear(const Point3 &a, const Point3 &b, float eps = 1e-5f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

// Compares all four rows; the last one is the translation.
void expectNear(const Matrix3 &a, const Matrix3 &b, float eps = 1e-5f)
{
	for (int i = 0; i < 4; ++i)
		expectNear(a.GetRow(i), b.GetRow(i), eps);
}

/// Same rotation: q and -q are one.
void expectSameRotation(const Quat &a, const Quat &b, float eps = 1e-5f)
{
	EXPECT_NEAR(std::fabs(QuatDot(a, b)), 1.0f, eps) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

// Scales by k along the axes given by u. With row vectors the leftmost factor acts first: into the
// stretch axes, then the scale, then back out.
Matrix3 stretch(const Quat &u, const Point3 &k)
{
	Matrix3 m;
	u.MakeMatrix(m);
	return Inverse(m) * ScaleMatrix(k) * m;
}

} // namespace

TEST(HostMaths, QuaternionsTurnTheOppositeWayToTheirAxisAngle)
{
	// A matrix that turns X onto Y is +90 degrees about Z; its quaternion is (0, 0, -0.7071, 0.7071).
	const Matrix3 quarter = RotateZMatrix(HALFPI);
	expectNear(Point3(1.0f, 0.0f, 0.0f) * quarter, Point3(0.0f, 1.0f, 0.0f));
	const Quat q(quarter);
	EXPECT_NEAR(q.x, 0.0f, 1e-6f);
	EXPECT_NEAR(q.y, 0.0f, 1e-6f);
	EXPECT_NEAR(q.z, -0.70710678f, 1e-6f);
	EXPECT_NEAR(q.w, 0.70710678f, 1e-6f);

	// The quaternion built from (Z, +90 degrees) turns X onto -Y.
	Matrix3 m;
	Quat(AngAxis(Point3(0.0f, 0.0f, 1.0f), HALFPI)).MakeMatrix(m);
	expectNear(Point3(1.0f, 0.0f, 0.0f) * m, Point3(0.0f, -1.0f, 0.0f));
	expectNear(Point3(1.0f, 0.0f, 0.0f) * Quat(quarter), Point3(0.0f, 1.0f, 0.0f));
}

TEST(HostMaths, ProductsComposeInRowVectorOrder)
{
	// p * (A * B) applies A first: rotate X onto Y about Z, then Y onto Z about X.
	const Matrix3 ab = RotateZMatrix(HALFPI) * RotateXMatrix(HALFPI);
	expectNear(Point3(1.0f, 0.0f, 0.0f) * ab, Point3(0.0f, 0.0f, 1.0f));
	// Quaternion products compose the same way as their matrices.
	Matrix3 fromQuat;
	(Quat(RotateZMatrix(HALFPI)) * Quat(RotateXMatrix(HALFPI))).MakeMatrix(fromQuat);
	expectNear(fromQuat, ab);

	Matrix3 m = RotateYMatrix(0.3f) * ScaleMatrix(Point3(2.0f, 3.0f, 0.5f)) * TransMatrix(Point3(1.0f, -2.0f, 5.0f));
	expectNear(m * Inverse(m), Matrix3());
	const Point3 p(0.2f, 0.7f, -1.5f);
	// VectorTransform leaves out the translation, so it must equal the transformed point minus the
	// transformed origin.
	expectNear(VectorTransform(m, p), p * m - Point3(0.0f, 0.0f, 0.0f) * m);
}

TEST(HostMaths, EulerAnglesFollowXThenYThenZ)
{
	// The middle angle stays inside -90 to +90 degrees, so the way back yields these three values
	// and not an equivalent triple.
	const float angles[3] = {0.3f, -0.6f, 1.1f};
	Matrix3 m;
	EulerToMatrix(angles, m);
	expectNear(m, RotateXMatrix(0.3f) * RotateYMatrix(-0.6f) * RotateZMatrix(1.1f));
	float back[3];
	QuatToEuler(Quat(m), back);
	EXPECT_NEAR(back[0], 0.3f, 1e-5f);
	EXPECT_NEAR(back[1], -0.6f, 1e-5f);
	EXPECT_NEAR(back[2], 1.1f, 1e-5f);
}

TEST(HostMaths, DecompositionOfAMirroredRotatedUnevenlyScaledMatrix)
{
	const Quat rotation(RotateXMatrix(0.4f) * RotateZMatrix(1.2f));
	const Quat stretchAxes(RotateYMatrix(0.7f) * RotateXMatrix(-0.3f));
	const Point3 factors(2.0f, 3.0f, 0.5f);
	Matrix3 r;
	rotation.MakeMatrix(r);
	// The mirror is a negative scale in the stretch.
	const Matrix3 m = stretch(stretchAxes, factors) * ScaleMatrix(Point3(-1.0f, -1.0f, -1.0f)) * r *
	                  TransMatrix(Point3(4.0f, -5.0f, 6.0f));
	// The stretch contributes 2 * 3 * 0.5 = 3 and the mirror (-1)^3 = -1, so the determinant is
	// about -3.
	ASSERT_LT(m.Det(), 0.0f);

	AffineParts parts;
	decomp_affine(m, &parts);
	EXPECT_EQ(parts.f, -1.0f);
	expectNear(parts.t, Point3(4.0f, -5.0f, 6.0f));
	expectSameRotation(parts.q, rotation);
	// The axes may come back in another order or with flipped signs, so the whole stretch matrices
	// are compared instead of u and k.
	expectNear(stretch(parts.u, parts.k), stretch(stretchAxes, factors), 1e-4f);
	// Sorted for the same reason: which factor lands in x, y or z is not fixed.
	float sorted[3] = {parts.k.x, parts.k.y, parts.k.z};
	std::sort(sorted, sorted + 3);
	EXPECT_NEAR(sorted[0], 0.5f, 1e-5f);
	EXPECT_NEAR(sorted[1], 2.0f, 1e-5f);
	EXPECT_NEAR(sorted[2], 3.0f, 1e-5f);

	Matrix3 back;
	comp_affine(parts, back);
	expectNear(back, m, 1e-4f);
}

TEST(HostMaths, DecompositionRecomposesRandomAffineMatrices)
{
	// The fixed seed repeats the same matrices on each run, so a failure can be reproduced.
	std::mt19937 random(7);
	std::uniform_real_distribution<float> value(-3.0f, 3.0f);
	for (int trial = 0; trial < 200; ++trial)
	{
		Matrix3 m(
		    Point3(value(random), value(random), value(random)), Point3(value(random), value(random), value(random)),
		    Point3(value(random), value(random), value(random)), Point3(value(random), value(random), value(random)));
		// Nearly flat matrices are skipped, since recovering a rotation from them magnifies
		// rounding errors beyond the tolerance.
		if (std::fabs(m.Det()) < 0.05f)
			continue;
		AffineParts parts;
		decomp_affine(m, &parts);
		// The mirror is carried by f alone, which is why the three scale factors stay positive.
		EXPECT_EQ(parts.f, m.Det() < 0.0f ? -1.0f : 1.0f);
		EXPECT_GT(parts.k.x, 0.0f);
		EXPECT_GT(parts.k.y, 0.0f);
		EXPECT_GT(parts.k.z, 0.0f);
		EXPECT_NEAR(Length(parts.q), 1.0f, 1e-5f);
		EXPECT_NEAR(Length(parts.u), 1.0f, 1e-5f);
		Matrix3 back;
		comp_affine(parts, back);
		expectNear(back, m, 2e-4f);
	}
}

TEST(HostMaths, AnIdentityDecomposesIntoNothing)
{
	AffineParts parts;
	decomp_affine(Matrix3(), &parts);
	expectNear(parts.t, Point3(0.0f, 0.0f, 0.0f));
	expectSameRotation(parts.q, Quat());
	// With equal factors any stretch axes give the same result, so u is left unchecked.
	expectNear(parts.k, Point3(1.0f, 1.0f, 1.0f));
	EXPECT_EQ(parts.f, 1.0f);
}

TEST(HostMaths, IntervalsIntersectAndGrow)
{
	EXPECT_TRUE((Interval(0, 10) & Interval(20, 30)).Empty());
	EXPECT_EQ(Interval(0, 10) & Interval(5, 30), Interval(5, 10));
	EXPECT_EQ(FOREVER & Interval(3, 4), Interval(3, 4));
	EXPECT_EQ(NEVER.Start(), TIME_NegInfinity);
	EXPECT_EQ(NEVER.End(), TIME_NegInfinity);
	// A default interval is empty, so the first += makes it 40 to 40 and the second stretches it
	// down to -10.
	Interval grown;
	grown += 40;
	grown += -10;
	EXPECT_EQ(grown, Interval(-10, 40));

	// A second has 4800 ticks: 4800 / 25 = 192 and 4800 / 30 = 160. The rate is shared state and
	// stays at 30 after this test.
	SetFrameRate(25);
	EXPECT_EQ(GetTicksPerFrame(), 192);
	SetFrameRate(30);
	EXPECT_EQ(GetTicksPerFrame(), 160);
	EXPECT_EQ(GetTicksPerFrame() * GetFrameRate(), 4800);
}
