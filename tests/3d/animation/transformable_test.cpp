#include "kiv/3d/animation/transformable.h"

#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KV3D;

namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

void expectNear(const CVector &got, const CVector &want)
{
	EXPECT_NEAR(got.x, want.x, 1e-5f);
	EXPECT_NEAR(got.y, want.y, 1e-5f);
	EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// An object with one transformable and nothing else, as bones and models are.
struct CTestTransformable : ITransformable
{
	ITrack *getDefaultTrack(uint32) override { return nullptr; }
	void registerToChannelMixer(CChanMixer *, const std::string &) override {}
};

// A father that owns two children under bits 1 and 2.
struct CTestOwner : IAnimatable
{
	CTestOwner() { resizeTouchBits(3); }
	IAnimatedValue *getValue(uint32) override { return nullptr; }
	std::string getValueName(uint32) const override { return {}; }
	ITrack *getDefaultTrack(uint32) override { return nullptr; }
	void registerToChannelMixer(CChanMixer *, const std::string &) override {}
};

} // namespace

TEST(Transformable, BuildsPositionPivotRotationScaleInThatOrder)
{
	CTestTransformable t;
	t.setPos(CVector(1, 0, 0));
	t.setPivot(CVector(0, 1, 0));
	t.setScale(CVector(2, 2, 2));
	t.updateMatrix();
	expectNear(t.getMatrix() * CVector(0, 0, 0), CVector(1, -1, 0));
	EXPECT_EQ(t.getMatrixDate(), 1u);

	t.updateMatrix();
	EXPECT_EQ(t.getMatrixDate(), 1u) << "nothing was touched since";

	// Scale first, then the quarter turn about Z that takes (x, y) to (-y, x).
	CTestTransformable r;
	r.setRotQuat(CQuat(CVector(0, 0, 1), Pi / 2));
	r.setScale(CVector(1, 2, 1));
	r.updateMatrix();
	expectNear(r.getMatrix() * CVector(1, 1, 0), CVector(-2, 1, 0));

	// All four: the origin goes to the pivot's frame (0, -1, 0), is scaled to (0, -2, 0), turned to (2, 0, 0) and
	// carried by pos + pivot to (3, 1, 0); the pivot itself stays put relative to pos.
	CTestTransformable all;
	all.setPos(CVector(1, 0, 0));
	all.setPivot(CVector(0, 1, 0));
	all.setRotQuat(CQuat(CVector(0, 0, 1), Pi / 2));
	all.setScale(CVector(2, 2, 2));
	all.updateMatrix();
	expectNear(all.getMatrix() * CVector(0, 0, 0), CVector(3, 1, 0));
	expectNear(all.getMatrix() * CVector(0, 1, 0), CVector(1, 1, 0));
}

TEST(Transformable, EulerModeRotatesByTheAnglesInItsOrder)
{
	// The order names the rotations from the left: XYZ is Rx Ry Rz, so a point meets Z first.
	const struct
	{
		CMatrix::TAxisOrder order;
		CVector angles, point, want;
	} cases[] = {
	    {CMatrix::XYZ, {0, 0, Pi / 2}, {1, 0, 0}, {0, 1, 0}},
	    {CMatrix::XYZ, {Pi / 2, 0, Pi / 2}, {1, 0, 0}, {0, 0, 1}},
	    {CMatrix::ZYX, {Pi / 2, 0, Pi / 2}, {1, 0, 0}, {0, 1, 0}},
	    {CMatrix::XYZ, {Pi / 2, Pi / 2, 0}, {0, 1, 0}, {0, 0, 1}},
	    {CMatrix::YXZ, {Pi / 2, Pi / 2, 0}, {0, 1, 0}, {1, 0, 0}},
	};
	for (const auto &c : cases)
	{
		CTestTransformable t;
		t.setRotQuat(CQuat(CVector(1, 0, 0), Pi)); // not used in this mode
		t.setTransformMode(ITransformable::RotEuler, c.order);
		t.setRotEuler(c.angles);
		t.setPos(CVector(0, 0, 5));
		t.updateMatrix();
		expectNear(t.getMatrix() * c.point, c.want + CVector(0, 0, 5));
		EXPECT_EQ(t.getRotationOrder(), c.order);
	}
}

TEST(Transformable, DirectMatrixModeKeepsTheMatrixItWasGiven)
{
	CTestTransformable t;
	t.setTransformMode(ITransformable::DirectMatrix);
	CMatrix m;
	m.setTranslation(CVector(3, 4, 5));
	t.setMatrix(m);
	EXPECT_EQ(t.getMatrixDate(), 1u);
	t.updateMatrix();
	EXPECT_EQ(t.getMatrixDate(), 1u);
	expectNear(t.getMatrix().getPos(), CVector(3, 4, 5));
}

TEST(Transformable, SwitchingBackFromDirectMatrixRebuildsFromTheValues)
{
	CTestTransformable t;
	t.setPos(CVector(1, 2, 3));
	t.updateMatrix();
	t.setTransformMode(ITransformable::DirectMatrix);
	t.setMatrix(CMatrix::Identity);
	t.setTransformMode(ITransformable::RotQuat);
	t.updateMatrix();
	expectNear(t.getMatrix().getPos(), CVector(1, 2, 3));
}

TEST(Animatable, TouchClimbsUntilAFatherAlreadyHoldsTheBit)
{
	CTestOwner a, b;
	CTestTransformable c;
	b.setFather(&a, 1);
	c.setFather(&b, 2);
	a.clearFlag(1);
	b.clearFlag(2);
	c.clearTransformFlags();

	// A already holds B's bit: B learns of C, the walk stops at A.
	a.touch(1);
	a.touch(2);
	a.clearFlag(2);
	c.setPos(CVector(1, 0, 0));
	EXPECT_TRUE(b.isTouched(2));
	EXPECT_TRUE(a.isTouched(1));
	EXPECT_FALSE(a.isTouched(2)) << "A was not visited";

	// A lacks B's bit too: both learn.
	a.clearFlag(1);
	b.clearFlag(2);
	c.setPos(CVector(2, 0, 0));
	EXPECT_TRUE(b.isTouched(2));
	EXPECT_TRUE(a.isTouched(1));

	// B already holds C's bit: nothing above it is visited.
	a.clearFlag(1);
	c.setPos(CVector(3, 0, 0));
	EXPECT_FALSE(a.isTouched(1));
}

TEST(Transformable, AimAtLooksAlongJ)
{
	const struct
	{
		CVector target;
		CVector i, j, k;
	} cases[] = {
	    {{0, 10, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
	    {{10, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
	    {{0, -3, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
	};
	for (const auto &c : cases)
	{
		CTestTransformable t;
		t.setTransformMode(ITransformable::DirectMatrix);
		t.aimAt(CVector(0, 0, 0), c.target);
		expectNear(t.getMatrix().getAxisI(), c.i);
		expectNear(t.getMatrix().getAxisJ(), c.j);
		expectNear(t.getMatrix().getAxisK(), c.k);
	}
}

TEST(Transformable, AimAtInQuaternionModeSetsTheValues)
{
	CTestTransformable t;
	t.setScale(CVector(3, 3, 3));
	t.setPivot(CVector(1, 1, 1));
	t.aimAt(CVector(1, 2, 3), CVector(1, 2, 3) + CVector(10, 0, 0), Pi / 2);
	EXPECT_EQ(t.getScale(), CVector(1, 1, 1));
	EXPECT_EQ(t.getPivot(), CVector(0, 0, 0));
	expectNear(t.getPos(), CVector(1, 2, 3));
	t.updateMatrix();
	// Rolled a quarter turn about the view axis J = X: the side axis I takes K' = Z's place, negated.
	expectNear(t.getMatrix().getAxisJ(), CVector(1, 0, 0));
	expectNear(t.getMatrix().getAxisI(), CVector(0, 0, -1));
}

TEST(Transformable, NamesFiveValuesAndTouchesEachWithItsOwnerBit)
{
	CTestTransformable t;
	EXPECT_EQ(t.getNumTouchBits(), 6u);
	const struct
	{
		uint32 id;
		const char *name;
		void (*set)(CTestTransformable &);
	} values[] = {
	    {1, "pos", [](CTestTransformable &o) { o.setPos(CVector(1, 0, 0)); }},
	    {2, "roteuler", nullptr},
	    {3, "rotquat", [](CTestTransformable &o) { o.setRotQuat(CQuat(0, 0, 1, 0)); }},
	    {4, "scale", [](CTestTransformable &o) { o.setScale(CVector(2, 2, 2)); }},
	    {5, "pivot", [](CTestTransformable &o) { o.setPivot(CVector(0, 1, 0)); }},
	};
	for (const auto &[id, name, set] : values)
	{
		EXPECT_EQ(t.getValueName(id), name);
		EXPECT_NE(t.getValue(id), nullptr) << name;
		if (!set)
			continue;
		t.clearTransformFlags();
		set(t);
		for (uint32 bit = 0; bit < 6; ++bit)
			EXPECT_EQ(t.isTouched(bit), bit == 0 || bit == id) << name << " bit " << bit;
	}
	EXPECT_EQ(ITransformable::getRotEulerValueName(), std::string("roteuler"));
	EXPECT_EQ(ITransformable::getPivotValueName(), std::string("pivot"));

	// A copy carries the values and the touch bits.
	const CTestTransformable copy = t;
	EXPECT_TRUE(copy.isTouched(5));
	EXPECT_EQ(copy.getPos(), CVector(1, 0, 0));

	KVTEST::expectAssertions(2);
	EXPECT_EQ(t.getValue(6), nullptr);
	EXPECT_EQ(t.getValueName(0), "");
}
