/*
 * Judges CMatrix on two things: the numbers it produces and the state bits that record which parts
 * it holds. Random chains of operations run side by side on a CMatrix and on TRef, a
 * double-precision 4x4 without state or shortcuts, and near compares the two coefficient by
 * coefficient. The other tests use small fixed inputs to pin single rules, often down to the exact
 * flags. Reading through getCoefficients is not neutral: it fills in implicit parts and sets the
 * expansion bits, so the place of a flag check relative to such a call matters.
 */
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

using namespace KVMISC;

namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

// A plain 4x4 in double precision, column-major like CMatrix, with no state: the reference the matrix is judged by.
struct TRef
{
	// Starts as the identity. The builders below rely on this and write only the entries that
	// differ from it.
	std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

	// Row first, then column, over column-major storage: at(1, 3), the y translation, is m[13].
	double &at(int r, int c) { return m[4 * c + r]; }
	double at(int r, int c) const { return m[4 * c + r]; }

	static TRef product(const TRef &a, const TRef &b)
	{
		// The result is built in a separate object, so an operand may be the matrix that is later
		// assigned to, as post does.
		TRef p;
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c)
			{
				double s = 0;
				for (int k = 0; k < 4; ++k)
					s += a.at(r, k) * b.at(k, c);
				p.at(r, c) = s;
			}
		return p;
	}
	// Multiplies on the right, so b acts on a point before everything already in the matrix. The
	// building operations of CMatrix that work in local space are mirrored with this.
	void post(const TRef &b) { *this = product(*this, b); }

	static TRef translation(const CVector &v)
	{
		TRef t;
		t.at(0, 3) = v.x, t.at(1, 3) = v.y, t.at(2, 3) = v.z;
		return t;
	}
	static TRef rotation(int axis, double angle)
	{
		TRef t;
		// The two axes that turn, in cyclic order, so that a positive quarter turn carries u onto
		// v. For axis 1 (Y), u is 2 and v is 0: Z moves onto X.
		const int u = (axis + 1) % 3, v = (axis + 2) % 3;
		const double c = std::cos(angle), s = std::sin(angle);
		t.at(u, u) = c, t.at(v, u) = s, t.at(u, v) = -s, t.at(v, v) = c;
		return t;
	}
	// Rodrigues' formula.
	static TRef axisAngle(const CVector &axis, double angle)
	{
		// The axis may have any length except zero, which would divide by zero here.
		const double n = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
		const double u[3] = {axis.x / n, axis.y / n, axis.z / n};
		const double c = std::cos(angle), s = std::sin(angle);
		TRef t;
		for (int r = 0; r < 3; ++r)
			for (int col = 0; col < 3; ++col)
			{
				double v = (1 - c) * u[r] * u[col] + (r == col ? c : 0);
				// The index of the third axis: row 0, column 1 gives 2, so the entry gets -s *
				// u[2]. On the diagonal it can fall outside 0 to 2 (3 for r = col = 0), so u[k] is
				// read only when r and col differ.
				const int k = 3 - r - col;
				if (r != col)
					v += ((col == (r + 1) % 3) ? -1 : 1) * s * u[k];
				t.at(r, col) = v;
			}
		return t;
	}
	static TRef scale(const CVector &f)
	{
		TRef t;
		t.at(0, 0) = f.x, t.at(1, 1) = f.y, t.at(2, 2) = f.z;
		return t;
	}

	// Gauss-Jordan with partial pivoting.
	TRef inverse() const
	{
		// The left half holds the matrix and the right half the identity. Row operations that turn
		// the left half into the identity turn the right half into the inverse. The matrix must be
		// invertible, as a zero pivot is not caught.
		double a[4][8];
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 8; ++c)
				a[r][c] = c < 4 ? at(r, c) : (c - 4 == r ? 1 : 0);
		for (int col = 0; col < 4; ++col)
		{
			int pivot = col;
			for (int r = col + 1; r < 4; ++r)
				if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
					pivot = r;
			// Brings the largest remaining entry of the column onto the diagonal, which avoids a
			// zero pivot where another row can serve and limits rounding error.
			std::swap(a[col], a[pivot]);
			// Copied first, because the loop overwrites a[col][col] while the rest of the row
			// still has to be divided by the old value.
			const double d = a[col][col];
			for (double &x : a[col])
				x /= d;
			for (int r = 0; r < 4; ++r)
				if (r != col)
				{
					// Copied for the same reason: the first columns of the loop clear a[r][col],
					// and later columns still need it.
					const double f = a[r][col];
					for (int c = 0; c < 8; ++c)
						a[r][c] -= f * a[col][c];
				}
		}
		TRef inv;
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c)
				inv.at(r, c) = a[r][c + 4];
		return inv;
	}
};

// The reference of a matrix, read through the public face only (the implicit parts as the identity).
TRef refOf(const CMatrix &m)
{
	TRef r;
	const float *c = m.getCoefficients();
	for (int i = 0; i < 16; ++i)
		r.m[i] = c[i];
	return r;
}

::testing::AssertionResult near(const CMatrix &m, const TRef &ref, double tolerance)
{
	const float *c = m.getCoefficients();
	for (int i = 0; i < 16; ++i)
	{
		// The tolerance is absolute for expected values up to 1 and relative above: with 2e-4, an
		// expected 50 may be off by 0.01.
		const double scale = std::max(1.0, std::fabs(ref.m[i]));
		// Written as a negated <= so that a NaN, for which every such comparison is false, counts
		// as a failure.
		if (!(std::fabs(c[i] - ref.m[i]) <= tolerance * scale))
			return ::testing::AssertionFailure() << "coefficient " << i << " is " << c[i] << ", expected " << ref.m[i];
	}
	return ::testing::AssertionSuccess();
}

void expectVector(const CVector &v, float x, float y, float z, float tolerance = 1e-6f)
{
	EXPECT_NEAR(v.x, x, tolerance);
	EXPECT_NEAR(v.y, y, tolerance);
	EXPECT_NEAR(v.z, z, tolerance);
}

} // namespace

// Chains of every building operation, products of chains and inverses, against the double-precision reference.
// The chains mix in operations that leave parts implicit, so that every shortcut of the state word is crossed.
TEST(Matrix, RandomChainsAgreeWithDoubleReference)
{
	// A fixed seed repeats the same engine sequence on each run, so a reported trial number can be
	// found again.
	std::mt19937 rng(12345);
	std::uniform_real_distribution<float> coord(-5.f, 5.f), angle(-Pi, Pi), factor(0.5f, 2.f);
	// Twelve equally likely values: three of them give a rotation about a main axis, and 11 falls
	// to the default, a step that changes nothing. The range also divides evenly by 3 and by 6, so
	// the remainders used for the axis and the Euler order stay uniform.
	std::uniform_int_distribution<int> pick(0, 11);

	const auto randomVector = [&] { return CVector(coord(rng), coord(rng), coord(rng)); };
	// Applies each random step to both matrices. Random values are drawn once into a local, since
	// a second draw would give the reference a different operation.
	const auto chain = [&](CMatrix &m, TRef &ref, int length)
	{
		for (int step = 0; step < length; ++step)
		{
			switch (pick(rng))
			{
			case 0:
			{
				const CVector v = randomVector();
				m.translate(v);
				ref.post(TRef::translation(v));
				break;
			}
			case 1:
			case 2:
			case 3:
			{
				const int axis = pick(rng) % 3;
				const float a = angle(rng);
				if (axis == 0)
					m.rotateAroundX(a);
				else if (axis == 1)
					m.rotateAroundY(a);
				else
					m.rotateAroundZ(a);
				ref.post(TRef::rotation(axis, a));
				break;
			}
			case 4:
			{
				// Factors lie between 0.5 and 2, so no chain collapses to a singular matrix and
				// case 9 can invert at any point.
				const float f = factor(rng);
				m.scaleUniform(f);
				ref.post(TRef::scale({f, f, f}));
				break;
			}
			case 5:
			{
				const CVector f(factor(rng), factor(rng), factor(rng));
				m.scaleAxes(f);
				ref.post(TRef::scale(f));
				break;
			}
			case 6:
			{
				const CVector axis = randomVector();
				const float a = angle(rng);
				// The axis goes in at its random length, while axisAngle normalises its own.
				// Agreement therefore needs a quaternion that does not depend on the length of the
				// axis.
				m.rotateQuat(CQuat(axis, a));
				ref.post(TRef::axisAngle(axis, a));
				break;
			}
			case 7:
			{
				const CVector v = randomVector();
				m.addTranslation(v);
				TRef t = TRef::translation(v);
				// The translation goes on the left here, unlike in case 0: it moves the finished
				// result in outer space and is not turned or scaled by what the matrix already
				// holds.
				ref = TRef::product(t, ref);
				break;
			}
			case 8:
			{
				const CVector angles(angle(rng), angle(rng), angle(rng));
				const auto order = CMatrix::TAxisOrder(pick(rng) % 6);
				m.rotateEuler(angles, order);
				// Indexed by the enum value, so the rows must keep the order of TAxisOrder: XYZ,
				// XZY, YXZ, YZX, ZXY, ZYX. Each angle belongs to its axis and not to its place in
				// the order: YZX multiplies by Y, Z, then X, with values[1], values[2], values[0].
				static constexpr int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
				const float values[3] = {angles.x, angles.y, angles.z};
				for (int axis : axes[order])
					ref.post(TRef::rotation(axis, values[axis]));
				break;
			}
			case 9:
				m.invert();
				ref = ref.inverse();
				break;
			case 10:
				m.setIdentity();
				ref = TRef();
				break;
			default: break;
			}
		}
	};

	for (int trial = 0; trial < 300; ++trial)
	{
		CMatrix a, b;
		TRef ra, rb;
		// Lengths run from 1 to 7 and from 1 to 5. As 7 and 5 share no factor, all 35 pairs of
		// lengths come up within the 300 trials.
		chain(a, ra, 1 + trial % 7);
		chain(b, rb, 1 + trial % 5);
		// The check reads the coefficients and so expands a, while b enters the product just as
		// its chain left it.
		ASSERT_TRUE(near(a, ra, 2e-4)) << "trial " << trial;

		CMatrix p;
		p.setProduct(a, b);
		ASSERT_TRUE(near(p, TRef::product(ra, rb), 2e-4)) << "trial " << trial;
		ASSERT_TRUE(near(a * b, TRef::product(ra, rb), 2e-4)) << "trial " << trial;

		const CVector point = randomVector();
		const CVector moved = p.transformPoint(point);
		const TRef rp = TRef::product(ra, rb);
		// The x coordinate is the top row of the reference times (x, y, z, 1).
		EXPECT_NEAR(moved.x, rp.at(0, 0) * point.x + rp.at(0, 1) * point.y + rp.at(0, 2) * point.z + rp.at(0, 3),
		            1e-3 * std::max(1.0, double(std::fabs(moved.x))));

		CMatrix inv = p.inverted();
		// Ten times the tolerance of the products, because inverting magnifies the rounding error
		// already in p.
		ASSERT_TRUE(near(inv, rp.inverse(), 2e-3)) << "trial " << trial;
		// A product with the inverse comes back to the identity, whichever shortcuts both took.
		ASSERT_TRUE(near(p * inv, TRef(), 2e-3)) << "trial " << trial;
	}
}

TEST(Matrix, ProjectionsMultiplyAndInvertAsFullMatrices)
{
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> coef(-2.f, 2.f);
	for (int trial = 0; trial < 100; ++trial)
	{
		float raw[16];
		for (float &c : raw)
			c = coef(rng);
		CMatrix projection;
		projection.setCoefficients(raw);
		// Sixteen given coefficients count as a full matrix, so all four parts are flagged.
		EXPECT_EQ(projection.getStateFlags(),
		          CMatrix::RotationBit | CMatrix::ScaleBit | CMatrix::TranslationBit | CMatrix::ProjectionBit);

		CMatrix moved;
		moved.rotateAroundY(coef(rng));
		moved.translate({coef(rng), coef(rng), coef(rng)});
		// Both references are read from the matrices themselves, so the checks below judge the
		// multiplication and inversion alone.
		TRef rp = refOf(projection), rm = refOf(moved);

		EXPECT_TRUE(near(moved * projection, TRef::product(rm, rp), 1e-4));
		EXPECT_TRUE(near(projection * moved, TRef::product(rp, rm), 1e-4));
		CMatrix withoutRow;
		// Neither factor has a projection part, so leaving out that row must still give the plain
		// product.
		withoutRow.setProductNoProjection(moved, moved);
		EXPECT_TRUE(near(withoutRow, TRef::product(rm, rm), 1e-4));
		// A wide tolerance, as random coefficients can come close to a singular matrix, whose
		// inverse has large errors.
		EXPECT_TRUE(near(projection.inverted(), rp.inverse(), 1e-2));

		// translate and the rotations carry the projection row along.
		CMatrix chained = projection;
		chained.translate({1.f, 2.f, 3.f});
		chained.rotateAroundX(0.5f);
		chained.scaleAxes({2.f, 3.f, 4.f});
		TRef rc = rp;
		rc.post(TRef::translation({1.f, 2.f, 3.f}));
		rc.post(TRef::rotation(0, 0.5));
		rc.post(TRef::scale({2.f, 3.f, 4.f}));
		EXPECT_TRUE(near(chained, rc, 1e-4));
	}
}

TEST(Matrix, TranslationBitFollowsTheValue)
{
	CMatrix m;
	m.setTranslation({1.f, 2.f, 3.f});
	EXPECT_EQ(m.getStateFlags(), CMatrix::TranslationBit);
	// The sum cancels to exactly zero, and the bit must go with it, or the matrix would no longer
	// count as the identity.
	m.addTranslation({-1.f, -2.f, -3.f});
	EXPECT_EQ(m.getStateFlags(), 0u);
	m.setTranslation({0.f, 0.f, 0.f});
	EXPECT_EQ(m.getStateFlags(), 0u);
}

TEST(Matrix, ScaleBitsAndFactor)
{
	CMatrix m;
	m.scaleAxes({2.f, 2.f, 2.f});
	// Three equal factors are recognised as a uniform scale. The mask 0x0f keeps the translation,
	// rotation and two scale bits and leaves out projection and expansion.
	EXPECT_EQ(m.getStateFlags() & 0x0f, CMatrix::UniformScaleBit);
	EXPECT_TRUE(m.hasUniformScaleOnly());
	EXPECT_EQ(m.getUniformScale(), 2.f);

	m.setIdentity();
	m.scaleUniform(2.f);
	m.scaleAxes({1.f, 2.f, 3.f});
	// The uniform bit stays from the first call and the axis scale adds its own. With both set the
	// scale is no longer uniform, and the factor reads 1 instead of the earlier 2.
	EXPECT_EQ(m.getStateFlags() & 0x0f, CMatrix::UniformScaleBit | CMatrix::ScaleBit);
	EXPECT_FALSE(m.hasUniformScaleOnly());
	EXPECT_EQ(m.getUniformScale(), 1.f);

	CMatrix unchanged;
	// Factors of 1 and an angle of 0 must set no bits at all.
	unchanged.scaleUniform(1.f);
	unchanged.scaleAxes({1.f, 1.f, 1.f});
	unchanged.rotateAroundZ(0.f);
	EXPECT_EQ(unchanged.getStateFlags(), 0u);
}

TEST(Matrix, RotationAroundZMovesIOntoJ)
{
	CMatrix m;
	m.rotateAroundZ(Pi / 2);
	expectVector(m.getAxisI(), 0.f, 1.f, 0.f);
	expectVector(m.getAxisJ(), -1.f, 0.f, 0.f);
	expectVector(m.transformVector({1.f, 0.f, 0.f}), 0.f, 1.f, 0.f);
	EXPECT_EQ(m.getStateFlags() & 0x0f, CMatrix::RotationBit);
}

// Quarter turns about all three axes, applied to I and J: the last letter of the order acts first.
TEST(Matrix, EulerRotationReplacesTheRotationAndScaleInTheOrdersLetters)
{
	const struct
	{
		CMatrix::TAxisOrder Order;
		CVector I, J;
	} cases[] = {
	    {CMatrix::XYZ, {0, 0, 1}, {0, -1, 0}}, {CMatrix::XZY, {0, 1, 0}, {-1, 0, 0}},
	    {CMatrix::YXZ, {1, 0, 0}, {0, 0, 1}},  {CMatrix::YZX, {0, 1, 0}, {1, 0, 0}},
	    {CMatrix::ZXY, {-1, 0, 0}, {0, 0, 1}}, {CMatrix::ZYX, {0, 0, -1}, {0, 1, 0}},
	};
	for (const auto &c : cases)
	{
		CMatrix m;
		m.setTranslation({1.f, 2.f, 3.f});
		// This scale must vanish when the rotation is set, while the translation must survive.
		m.scaleAxes({2.f, 3.f, 4.f});
		m.setRotationEuler({Pi / 2, Pi / 2, Pi / 2}, c.Order);
		EXPECT_EQ(m.getStateFlags() & 0x1f, CMatrix::TranslationBit | CMatrix::RotationBit) << c.Order;
		expectVector(m.transformVector({1.f, 0.f, 0.f}), c.I.x, c.I.y, c.I.z);
		expectVector(m.transformVector({0.f, 1.f, 0.f}), c.J.x, c.J.y, c.J.z);
		EXPECT_EQ(m.getPos(), CVector(1.f, 2.f, 3.f));
	}
}

TEST(Matrix, InverseOfUniformScaleIsTransposeOverScale)
{
	CMatrix m;
	m.setTranslation({1.f, 0.f, 0.f});
	m.scaleUniform(2.f);
	// The matrix maps x to 2x + 1, so the inverse maps x to x/2 - 0.5. These values are exact in
	// binary, which allows a tolerance of 0.
	const CMatrix inv = m.inverted();
	EXPECT_EQ(inv.getUniformScale(), 0.5f);
	expectVector(inv.getAxisI(), 0.5f, 0.f, 0.f, 0.f);
	expectVector(inv.getAxisJ(), 0.f, 0.5f, 0.f, 0.f);
	expectVector(inv.getPos(), -0.5f, 0.f, 0.f, 0.f);
}

TEST(Matrix, SingularMatricesInvertToIdentity)
{
	CMatrix flat;
	flat.setTranslation({4.f, 5.f, 6.f});
	// The zero J axis makes the determinant zero. The result is the whole identity: the
	// translation is dropped too.
	flat.setRotationAxes({1.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f});
	const CMatrix inv = flat.inverted();
	EXPECT_EQ(inv.getStateFlags() & ~(CMatrix::RotationValidBit | CMatrix::ProjectionValidBit), 0u);
	EXPECT_EQ(inv.getPos(), CVector::Null);
	EXPECT_EQ(inv.transformPoint({1.f, 2.f, 3.f}), CVector(1.f, 2.f, 3.f));

	float zero[16] = {};
	CMatrix projection;
	// Even all-zero coefficients set the projection bit, so this takes the full 4x4 inverse, which
	// must fall back in the same way.
	projection.setCoefficients(zero);
	EXPECT_EQ(projection.inverted().transformPoint({1.f, 2.f, 3.f}), CVector(1.f, 2.f, 3.f));
}

TEST(Matrix, CopyRotationResetsTheScaleFactorItDoesNotCopy)
{
	CMatrix scaled;
	scaled.scaleUniform(3.f);
	CMatrix rotation;
	rotation.rotateAroundX(0.7f);
	scaled.copyRotation(rotation);
	EXPECT_EQ(scaled.getStateFlags() & 0x0f, CMatrix::RotationBit);
	// A factor of 3 left behind would scale the inverse's translation and any later uniform product.
	CMatrix check = scaled;
	check.scaleUniform(2.f);
	// With the old factor of 3 still in place this would read 6.
	EXPECT_EQ(check.getUniformScale(), 2.f);

	CMatrix none;
	// Copying from a matrix without a rotation must clear the one held before.
	scaled.copyRotation(none);
	EXPECT_EQ(scaled.getStateFlags() & 0x0f, 0u);
	scaled.scaleUniform(2.f);
	EXPECT_EQ(scaled.getUniformScale(), 2.f);
}

TEST(Matrix, OrthonormalizeKeepsTheFirstAxisAndReportsDegenerateAxes)
{
	const struct
	{
		CMatrix::TAxisOrder order;
		CVector kept;
	} cases[] = {
	    {CMatrix::XYZ, {2.f, 0.f, 0.f}},  {CMatrix::XZY, {2.f, 0.f, 0.f}},  {CMatrix::YXZ, {0.5f, 3.f, 0.f}},
	    {CMatrix::YZX, {0.5f, 3.f, 0.f}}, {CMatrix::ZXY, {0.f, 0.2f, 4.f}}, {CMatrix::ZYX, {0.f, 0.2f, 4.f}},
	};
	for (const auto &[order, kept] : cases)
	{
		CMatrix m;
		// Skewed axes of unequal length, but right-handed: the determinant is 2 * 3 * 4 = 24.
		m.setRotationAxes({2.f, 0.f, 0.f}, {0.5f, 3.f, 0.f}, {0.f, 0.2f, 4.f});
		ASSERT_TRUE(m.orthonormalize(order)) << order;
		const CVector axes[3] = {m.getAxisI(), m.getAxisJ(), m.getAxisK()};
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(axes[i].norm(), 1.f, 1e-6f) << order;
			EXPECT_NEAR(axes[i] * axes[(i + 1) % 3], 0.f, 1e-6f) << order;
		}
		// Right-handed, and the first axis of the order keeps its direction.
		EXPECT_NEAR((axes[0] ^ axes[1]) * axes[2], 1.f, 1e-6f) << order;
		// The enum lists the orders in pairs by first letter: 0 and 1 start with X, 2 and 3 with
		// Y, 4 and 5 with Z.
		const int first = order <= CMatrix::XZY ? 0 : (order <= CMatrix::YZX ? 1 : 2);
		EXPECT_NEAR(axes[first] * kept.normalized(), 1.f, 1e-6f) << order;
		EXPECT_EQ(m.getStateFlags() & 0x0f, CMatrix::RotationBit);
	}

	CMatrix parallel;
	parallel.setRotationAxes({1.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, {0.f, 0.f, 1.f});
	EXPECT_FALSE(parallel.orthonormalize(CMatrix::XYZ));
	EXPECT_EQ(parallel.getAxisJ(), CVector(2.f, 0.f, 0.f));
}

TEST(Matrix, QuaternionRoundTripAndTheLargestDiagonalBranch)
{
	CMatrix half;
	// A half turn has the diagonal (1, -1, -1), so trace + 1 is zero and so is w. Dividing by w
	// would fail, so the quaternion has to come from the largest diagonal entry, here x.
	half.rotateAroundX(Pi);
	const CQuat q = half.getRotationQuat();
	EXPECT_NEAR(q.x, 1.f, 1e-6f);
	EXPECT_NEAR(q.y, 0.f, 1e-6f);
	EXPECT_NEAR(q.z, 0.f, 1e-6f);
	EXPECT_NEAR(q.w, 0.f, 1e-6f);

	std::mt19937 rng(3);
	std::uniform_real_distribution<float> u(-1.f, 1.f);
	for (int trial = 0; trial < 200; ++trial)
	{
		CQuat r(u(rng), u(rng), u(rng), u(rng));
		r.normalize();
		CMatrix m;
		m.setRotationQuat(r);
		// With a scale, the rotation is found again from the orthonormalised axes.
		if (trial % 2)
			m.scaleAxes({2.f, 3.f, 0.5f});
		CQuat back = m.getRotationQuat();
		// q and -q are the same rotation, so the sign is matched before the components are
		// compared.
		back.flipToHemisphereOf(r);
		EXPECT_NEAR(back.x, r.x, 1e-5f);
		EXPECT_NEAR(back.y, r.y, 1e-5f);
		EXPECT_NEAR(back.z, r.z, 1e-5f);
		EXPECT_NEAR(back.w, r.w, 1e-5f);
	}

	CMatrix identity;
	identity.setRotationQuat(CQuat());
	// An identity quaternion must not set the rotation bit.
	EXPECT_EQ(identity.getStateFlags() & CMatrix::RotationBit, 0u);
	EXPECT_TRUE(identity.getRotationQuat().isIdentity());
}

TEST(Matrix, TransposeSwapsTranslationAndProjection)
{
	CMatrix m;
	m.setTranslation({1.f, 2.f, 3.f});
	m.transpose();
	EXPECT_EQ(m.getStateFlags() & 0x1f, CMatrix::ProjectionBit);
	const float *c = m.getCoefficients();
	// In column-major order, indices 3, 7 and 11 are the first three entries of the bottom row,
	// where the translation column lands.
	EXPECT_EQ(c[3], 1.f);
	EXPECT_EQ(c[7], 2.f);
	EXPECT_EQ(c[11], 3.f);
	EXPECT_EQ(m.getPos(), CVector::Null);
	m.transpose();
	EXPECT_EQ(m.getStateFlags() & 0x1f, CMatrix::TranslationBit);
	EXPECT_EQ(m.getPos(), CVector(1.f, 2.f, 3.f));
}

TEST(Matrix, CopiesDropTheExpansionBits)
{
	CMatrix m;
	m.getCoefficients();
	// The matrix is still the identity, but its implicit parts are now written out in the array,
	// and these two bits record that.
	EXPECT_EQ(m.getStateFlags(), CMatrix::RotationValidBit | CMatrix::ProjectionValidBit);
	const CMatrix copy = m;
	EXPECT_EQ(copy.getStateFlags(), 0u);
}

TEST(Matrix, PlanesMoveByTheRowVectorProduct)
{
	CMatrix m;
	m.rotateAroundZ(0.3f);
	m.setTranslation({1.f, -2.f, 0.5f});
	CPlane plane;
	// The plane z = 2, given by its normal and a point on it, so d is -2.
	plane.make({0.f, 0.f, 1.f}, {0.f, 0.f, 2.f});
	// A world plane carried into local space by the inverse: local points on it map onto world points on it.
	const CPlane local = transformPlane(plane, m);
	// The translation lifts z = 1.5 to 2, so both points land on the plane and both sides come out
	// near 0.
	for (const CVector p : {CVector(0.f, 0.f, 1.5f), CVector(3.f, 1.f, 1.5f)})
		EXPECT_NEAR(plane * m.transformPoint(p), local * p, 1e-5f);

	CMatrix translation;
	translation.setTranslation({0.f, 0.f, 3.f});
	const CPlane shifted = transformPlane(plane, translation);
	EXPECT_EQ(shifted.getNormal(), plane.getNormal());
	// World z = 2 is local z = -1 under a shift of 3, so d goes from -2 to 1.
	EXPECT_EQ(shifted.d, 1.f);
	EXPECT_EQ(transformPlane(plane, CMatrix()), plane);
	EXPECT_EQ(plane * translation, shifted);
}

TEST(Matrix, DirectionMatrixLooksDownTheDirection)
{
	for (CVector dir : {CVector(0.f, 0.f, -3.f), CVector(1.f, 0.f, 0.f), CVector(0.3f, -0.4f, 0.8f)})
	{
		// A copy, because makeDirectionMatrix normalises its argument in place: (0, 0, -3) comes
		// back as (0, 0, -1), and K must be its opposite, (0, 0, 1).
		CVector given = dir;
		CMatrix m;
		makeDirectionMatrix(given, m);
		EXPECT_NEAR(given.norm(), 1.f, 1e-6f);
		expectVector(m.getAxisK(), -given.x, -given.y, -given.z);
		EXPECT_NEAR((m.getAxisI() ^ m.getAxisJ()) * m.getAxisK(), 1.f, 1e-5f);
		EXPECT_EQ(m.getStateFlags() & 0x0f, CMatrix::RotationBit);
	}
}
