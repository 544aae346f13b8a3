#include "kiv/3d/particle/ps_force.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/common.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_bindable_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace KV3D;
using namespace KVTEST;

namespace
{

void expectNear(const CVector &a, const CVector &b, float eps = 1e-5f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST(PSForce, TheRegistryCreatesEveryForceWithItsDefaults)
{
	registerBindableTestClasses();
	const char *names[] = {"CPSSpring",        "CPSDirectionnalForce", "CPSGravity",
	                       "CPSBrownianForce", "CPSCentralGravity",    "CPSFluidFriction",
	                       "CPSTurbul",        "CPSCylindricVortex",   "CPSMagneticForce"};
	for (const char *name : names)
	{
		std::unique_ptr<IClassable> object(CClassRegistry::createObject(name));
		auto *force = dynamic_cast<CPSForce *>(object.get());
		ASSERT_NE(force, nullptr) << name;
		EXPECT_EQ(force->getClassName(), name);
		auto *intensity = dynamic_cast<CPSForceIntensity *>(force);
		ASSERT_NE(intensity, nullptr) << name;
		// Every intensity starts defined, the turbulence's included.
		EXPECT_EQ(intensity->getIntensity(), std::string(name) == "CPSGravity" ? 9.8f : 1.f) << name;
		EXPECT_EQ(intensity->getIntensityMaker(), nullptr);
	}
	CPSGravity gravity;
	EXPECT_TRUE(gravity.isIntegrable());
	EXPECT_EQ(gravity.getName(), "Gravity");
}

TEST(PSForce, EachKindChangesTheTargetSpeedsByItsRule)
{
	const float t = 0.5f, k = 2.f;
	const CVector p(1, 0, 0), v(0, 1, 0);
	struct CCase
	{
		CPSForce *Force;
		CVector Expected;
	};
	auto *directional = new CPSDirectionnalForce(k);
	directional->setDirection(CVector(0, 0, 2));
	auto *magnetic = new CPSMagneticForce(k);
	magnetic->setDirection(CVector(0, 0, 1));
	const CCase cases[] = {
	    // Owner at the origin, inverse mass 1: the closed rules with d = -p.
	    {new CPSGravity(k), v + CVector(0, 0, -k * t)},
	    {new CPSCentralGravity(k), v + (-p) * (k * t / 1.f)},
	    {new CPSSpring(k), v + (-p) * (k * t)},
	    {new CPSFluidFriction(k), v - v *(k * t)},
	    {new CPSTurbul, v},
	    {directional, v + CVector(0, 0, 2) * (k * t)},
	    {magnetic, v + (v ^ CVector(0, 0, 1)) * (k * t)},
	};
	for (const CCase &c : cases)
	{
		CTwoLocated s;
		s.add(s.Source, CVector::Null);
		s.add(s.Target, p, v);
		s.Source->bind(c.Force);
		c.Force->addTarget(s.Target);
		c.Force->applyToTargets(t);
		expectNear(s.Target->getSpeeds()[0], c.Expected);
	}
}

TEST(PSForce, EachKindActsInItsTargetsBasisAndByTheirInverseMass)
{
	// The owner works in the system's basis: turned a quarter about x (y -> z, z -> -y) and raised by 10, so its
	// element at (0, 1, 0) stands at (0, 0, 11) in the world. The target is in the world, with an inverse mass of 2.
	// K = 2, t = 0.5: K t = 1 and K t w = 2.
	const float t = 0.5f, k = 2.f;
	auto *vortex = new CPSCylindricVortex(k);
	auto *brownian = new CPSBrownianForce(k);
	const struct
	{
		CPSForce *Force;
		CVector Pos, Expected;
	} cases[] = {
	    {new CPSGravity(k), {0, 0, 1}, {1, 1, 0}},           // (0, 0, -K t) turned; the mass plays no part
	    {new CPSCentralGravity(k), {0, 0, 1}, {1, 0, 0.2f}}, // d = (0, 0, 10): d K t w / |d|^2
	    {new CPSSpring(k), {0, 0, 1}, {1, 0, 20}},           // d K t w
	    {new CPSFluidFriction(k), {0, 0, 1}, {-1, 0, 0}},    // v - v w K t
	    {new CPSDirectionnalForce(k), {0, 0, 1}, {1, 2, 0}}, // (0, 0, -1) turned to (0, 1, 0), times K t w
	    {new CPSMagneticForce(k), {0, 0, 1}, {1, 0, 2}},     // v x (0, 1, 0) = (0, 0, 1), times K t w
	    // Axis (0, -1, 0) through (0, 0, 11), radius 2: d = (1, 0, 0) = u, T = A x u = (0, 0, 1).
	    // Radial: v.x -= 1 x 0.5 x 0.1; tangential: v -= T (0 - (1 - 1 / 2)) x 0.5 x 2 x 0.1.
	    {vortex, {1, 5, 11}, {0.95f, 0, 0.05f}},
	    {brownian, {0, 0, 1}, {}}, // w K t times the impulse drawn, below
	};
	for (const auto &c : cases)
	{
		CTwoLocated s;
		s.Source->setSystemBasis(true);
		CMatrix system;
		system.setRotationAxes(CVector(1, 0, 0), CVector(0, 0, 1), CVector(0, -1, 0));
		system.setTranslation(CVector(0, 0, 10));
		s.System->setSystemMatrix(system);
		s.Source->bind(c.Force);
		s.add(s.Source, CVector(0, 1, 0));
		s.add(s.Target, c.Pos, CVector(1, 0, 0));
		s.Target->getInverseMasses()[0] = 2.f;
		c.Force->addTarget(s.Target);
		if (c.Force == vortex)
			vortex->setInstanceScale(0, 2.f);
		CVector expected = c.Expected;
		if (c.Force == brownian)
		{
			kvsrand(77);
			const CVector impulse = CPSBrownianForce::BrownianImpulseTable[kvrand() & 1023];
			expected = CVector(1, 0, 0) + 2.f * impulse;
			kvsrand(77);
		}
		c.Force->applyToTargets(t);
		expectNear(s.Target->getSpeeds()[0], expected);
	}
}

TEST(PSForce, FrictionAndBrownianImpulsesScaleByWKtInThatOrder)
{
	registerBindableTestClasses(); // fills the brownian tables
	// w = 1.3, K = 1.1, t = 0.1 in floats: (w K) t is 0x1.24dd2ep-3, one step below w (K t).
	const float w = 1.3f, k = 1.1f, t = 0.1f, factor = 0x1.24dd2ep-3f;
	// One target element of speed (0.2, 0, 0) and inverse mass w; the generator seeded with 5 for the step.
	const auto speedAfter = [&](CPSForce *force)
	{
		CTwoLocated s;
		s.Source->bind(force);
		s.add(s.Source, CVector::Null);
		s.add(s.Target, CVector(5, 0, 0), CVector(0.2f, 0, 0));
		s.Target->getInverseMasses()[0] = w;
		force->addTarget(s.Target);
		kvsrand(5);
		force->applyToTargets(t);
		return s.Target->getSpeeds()[0];
	};
	// The speed keeps 0.2 - 0.2 factor = 0x1.5f06f8p-3 (the other order gives 0x1.5f06f6p-3).
	EXPECT_EQ(speedAfter(new CPSFluidFriction(k)).x, 0x1.5f06f8p-3f);
	kvsrand(5);
	const CVector impulse = CPSBrownianForce::BrownianImpulseTable[kvrand() & 1023];
	EXPECT_EQ(speedAfter(new CPSBrownianForce(k)),
	          CVector(0.2f + factor * impulse.x, factor * impulse.y, factor * impulse.z));
}

TEST(PSForce, GravityAddsOnePullPerOwnerElement)
{
	CTwoLocated s;
	auto *gravity = new CPSGravity(3.f);
	s.Source->bind(gravity);
	gravity->addTarget(s.Target);
	s.add(s.Target, CVector::Null, CVector(1, 0, 0));
	gravity->applyToTargets(0.1f);
	EXPECT_EQ(s.Target->getSpeeds()[0], CVector(1, 0, 0));
	for (int i = 0; i < 3; ++i)
		s.add(s.Source, CVector(float(i), 0, 0));
	gravity->applyToTargets(0.1f);
	expectNear(s.Target->getSpeeds()[0], CVector(1, 0, -3 * 3.f * 0.1f));
}

TEST(PSForce, CentralGravityAndVortexLeaveElementsOutsideTheirReach)
{
	CTwoLocated s;
	auto *central = new CPSCentralGravity(1.f);
	s.Source->bind(central);
	s.add(s.Source, CVector::Null);
	central->addTarget(s.Target);
	s.add(s.Target, CVector(0.003f, 0, 0), CVector(0, 1, 0));
	central->applyToTargets(1.f);
	EXPECT_EQ(s.Target->getSpeeds()[0], CVector(0, 1, 0));

	// Radius 1 about the z axis: outside and on the axis nothing changes; inside, the closed rule.
	CTwoLocated w;
	auto *vortex = new CPSCylindricVortex(2.f);
	w.Source->bind(vortex);
	w.add(w.Source, CVector::Null);
	vortex->addTarget(w.Target);
	w.add(w.Target, CVector(2, 0, 0), CVector(1, 1, 1));
	w.add(w.Target, CVector(0, 0, 5), CVector(1, 1, 1));
	w.add(w.Target, CVector(0.5f, 0, 3), CVector(1, 1, 1));
	vortex->applyToTargets(0.5f);
	EXPECT_EQ(w.Target->getSpeeds()[0], CVector(1, 1, 1));
	EXPECT_EQ(w.Target->getSpeeds()[1], CVector(1, 1, 1));
	// u = (1, 0, 0), T = z x u = (0, 1, 0): v.x -= 1 * 0.5 * 0.1; v.y -= (1 - 0.5) * 0.5 * 2 * 0.1.
	expectNear(w.Target->getSpeeds()[2], CVector(1 - 0.05f, 1 - 0.05f, 1));
}

TEST(PSForce, AVortexKeepsAnAxisAndARadiusPerInstanceAndMovesAsOne)
{
	CTwoLocated s(8);
	auto *vortex = new CPSCylindricVortex;
	s.Source->bind(vortex);
	for (float x : {1.f, 2.f, 3.f})
		s.add(s.Source, CVector(x, 0, 0));
	EXPECT_EQ(vortex->getInstanceNormal(0), CVector(0, 0, 1));
	EXPECT_EQ(vortex->getInstanceScale(2), CVector(1, 1, 1));
	vortex->setInstanceScale(2, 3.f);
	// A matrix gives the axis its K and the owner element its translation.
	CMatrix m;
	m.setRotationAxes(CVector(1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0));
	m.setTranslation(CVector(4, 5, 6));
	vortex->setInstanceMatrix(2, m);
	EXPECT_EQ(vortex->getInstanceNormal(2), CVector(0, 1, 0));
	EXPECT_EQ(s.Source->getPositions()[2], CVector(4, 5, 6));
	const CMatrix back = vortex->getInstanceMatrix(2);
	EXPECT_EQ(back.getAxisK(), CVector(0, 1, 0));
	EXPECT_EQ(back.getPos(), CVector(4, 5, 6));
	// Removing the first instance moves the last one into its place, axis and radius together.
	s.Source->removeElement(0);
	EXPECT_EQ(vortex->getInstanceNormal(0), CVector(0, 1, 0));
	EXPECT_EQ(vortex->getInstanceScale(0), CVector(3, 3, 3));
	EXPECT_TRUE(vortex->allowsUniformScale());
	EXPECT_FALSE(vortex->allowsNonUniformScale());
	EXPECT_TRUE(vortex->isNormalOnly());

	// An intensity maker that keeps memory follows the owner's elements from the moment it is set.
	auto *gravity = new CPSGravity;
	s.Source->bind(gravity);
	auto *maker = new CTestMaker<float>(1.f, true);
	gravity->setIntensityMaker(maker);
	EXPECT_EQ(maker->Capacity, 8u);
	s.add(s.Source, CVector::Null);
	s.Source->removeElement(1);
	EXPECT_EQ(maker->NewElements, 1u);
	EXPECT_EQ(maker->Deleted, 1u);
}

TEST(PSForce, AnIntensityMakerSwitchesGravityBetweenTheTwoRegistrations)
{
	CTwoLocated s;
	auto *gravity = new CPSGravity;
	s.Source->bind(gravity);
	s.add(s.Source, CVector::Null);
	// A third located in the other basis is a target too.
	auto *other = new CPSLocated;
	s.System->attach(other);
	other->setSystemBasis(true);
	gravity->addTarget(s.Target);
	gravity->addTarget(other);
	ASSERT_TRUE(s.Target->supportParametricMotion());
	EXPECT_EQ(s.Target->getIntegrableForces().size(), 1u);

	gravity->setIntensityMaker(new CTestMaker<float>(1.f));
	EXPECT_FALSE(gravity->isIntegrable());
	EXPECT_FALSE(s.Target->supportParametricMotion());
	EXPECT_TRUE(s.Target->getIntegrableForces().empty());
	EXPECT_TRUE(other->getIntegrableForces().empty());

	gravity->setIntensityValue(9.8f);
	EXPECT_TRUE(s.Target->supportParametricMotion());
	EXPECT_EQ(other->getIntegrableForces().size(), 1u);
	// Releasing the other-basis target now gives back exactly what it holds.
	s.System->remove(other);
	EXPECT_EQ(gravity->getNbTargets(), 1u);
}

TEST(PSForce, ParametricGravityFollowsTheClosedForm)
{
	CTwoLocated s(10);
	auto *gravity = new CPSGravity(9.8f);
	s.Source->bind(gravity);
	s.add(s.Source, CVector::Null);
	gravity->addTarget(s.Target);
	s.add(s.Target, CVector(1, 2, 3), CVector(4, 0, 10));
	s.Target->startParametricMotion();
	for (int i = 0; i < 30; ++i)
		s.System->step(SystemPassAnim, 0.05f);
	const float t = s.System->systemTime();
	expectNear(s.Target->getPositions()[0], CVector(1 + 4 * t, 2, 3 + 10 * t - 0.5f * 9.8f * t * t), 1e-3f);
	expectNear(s.Target->getSpeeds()[0], CVector(4, 0, 10 - 9.8f * t), 1e-3f);
}

TEST(PSForce, GravityInClosedFormSetsOrAddsAtEachStride)
{
	// K = 2. Element 0 starts at (1, 2, 3) with speed (0, 0, 4) at date 1; element 1 at the origin with speed
	// (1, 0, 0) at date 1.5. At date 2: tau = 1 and 0.5, the fall K tau^2 / 2 = 1 and 0.25, the loss K tau = 2 and 1.
	CTwoLocated s(4);
	auto *gravity = new CPSGravity(2.f);
	s.Source->bind(gravity);
	gravity->addTarget(s.Target);
	s.Target->startParametricMotion();
	s.add(s.Target, CVector::Null);
	s.add(s.Target, CVector::Null);
	s.Target->getParametricInfos()[0] = {CVector(1, 2, 3), CVector(0, 0, 4), 1.f};
	s.Target->getParametricInfos()[1] = {CVector::Null, CVector(1, 0, 0), 1.5f};
	// Every other slot of the destinations; the slots between are left alone.
	const CVector untouched(9, 9, 9);
	CVector pos[4] = {untouched, untouched, untouched, untouched},
	        speed[4] = {untouched, untouched, untouched, untouched};
	const uint32 stride = 2 * sizeof(CVector);
	gravity->integrateClosedForm(2.f, s.Target, 0, 2, pos, speed, false, stride, stride);
	EXPECT_EQ(pos[0], CVector(1, 2, 6));
	EXPECT_EQ(pos[2], CVector(0.5f, 0, -0.25f));
	EXPECT_EQ(speed[0], CVector(0, 0, 2));
	EXPECT_EQ(speed[2], CVector(1, 0, -1));
	EXPECT_EQ(pos[1], untouched);
	EXPECT_EQ(speed[3], untouched);
	// Accumulating adds the fall and the loss only; without a speed destination only positions change.
	gravity->integrateClosedForm(2.f, s.Target, 1, 1, &pos[1], nullptr, true, stride, stride);
	EXPECT_EQ(pos[1], CVector(9, 9, 8.75f));
	gravity->integrateClosedForm(2.f, s.Target, 0, 2, nullptr, speed, true, stride, stride);
	EXPECT_EQ(speed[0], CVector(0, 0, 0));
	EXPECT_EQ(speed[2], CVector(1, 0, -2));
}

TEST(PSForce, PathsWriteEachDateAtItsOwnEntry)
{
	CTwoLocated s(10);
	auto *gravity = new CPSGravity(2.f);
	s.Source->bind(gravity);
	s.add(s.Source, CVector::Null);
	gravity->addTarget(s.Target);
	s.System->enableSubStepping(false);
	s.System->step(SystemPassAnim, 1.f);
	s.Target->startParametricMotion();
	// The element starts at the system's date 1.
	s.add(s.Target, CVector(0, 0, 5), CVector(1, 0, 0));
	ASSERT_EQ(s.Target->getParametricInfos()[0].Date, 1.f);

	CVector set[4], added[4];
	for (CVector &v : added)
		v = CVector(7, 7, 7);
	// Every date before the start: the start position when set, nothing when accumulated.
	gravity->integratePath(0.f, 0.25f, 4, s.Target, 0, set, false, sizeof(CVector));
	gravity->integratePath(0.f, 0.25f, 4, s.Target, 0, added, true, sizeof(CVector));
	for (int k = 0; k < 4; ++k)
	{
		EXPECT_EQ(set[k], CVector(0, 0, 5));
		EXPECT_EQ(added[k], CVector(7, 7, 7));
	}
	// Dates 0.5, 1, 1.5, 2: the two later ones are 0.5 and 1 after the start, in the entries of those dates.
	gravity->integratePath(0.5f, 0.5f, 4, s.Target, 0, set, false, sizeof(CVector));
	gravity->integratePath(0.5f, 0.5f, 4, s.Target, 0, added, true, sizeof(CVector));
	const float tau[4] = {0, 0, 0.5f, 1.f};
	for (int k = 0; k < 4; ++k)
	{
		expectNear(set[k], CVector(tau[k], 0, 5 - tau[k] * tau[k]));
		expectNear(added[k], CVector(7, 7, 7 - tau[k] * tau[k]));
	}
}

TEST(PSForce, BrownianTablesAreSmoothAndItsClosedFormReadsThem)
{
	// Filled by the registration.
	registerBindableTestClasses();
	const CVector *path = CPSBrownianForce::BrownianPathTable;
	const CVector *speed = CPSBrownianForce::BrownianSpeedTable;
	EXPECT_EQ(speed[0], CVector::Null);
	EXPECT_EQ(speed[8191], CVector::Null);
	for (uint32 e : {1u, 100u, 4000u, 8190u})
		expectNear(speed[e], (path[e + 1] - path[e - 1]) / 2.f);
	for (const CVector &v : CPSBrownianForce::BrownianImpulseTable)
		EXPECT_TRUE(std::fabs(v.x) <= 1.f && std::fabs(v.y) <= 1.f && std::fabs(v.z) <= 1.f);

	CTwoLocated s(4);
	auto *brownian = new CPSBrownianForce(2.f);
	brownian->setParametricFactor(0.5f);
	s.Source->bind(brownian);
	s.add(s.Source, CVector::Null);
	brownian->addTarget(s.Target);
	s.Target->startParametricMotion();
	s.add(s.Target, CVector(1, 1, 1), CVector(0, 1, 0));
	CVector pos, vel;
	brownian->integrateClosedForm(0.25f, s.Target, 0, 1, &pos, &vel, false, sizeof(CVector), sizeof(CVector));
	// k = trunc(0.5 * 8192 * 0.25) = 1024.
	expectNear(pos, 2.f * path[1024] + 0.25f * CVector(0, 1, 0) + CVector(1, 1, 1));
	expectNear(vel, 1.f * speed[1024] + CVector(0, 1, 0));
}

TEST(PSForce, BrownianPathsWalkTheTableAt256PerUnitAndTheClosedFormWraps)
{
	registerBindableTestClasses();
	const CVector *path = CPSBrownianForce::BrownianPathTable;
	const CVector *speed = CPSBrownianForce::BrownianSpeedTable;
	CTwoLocated s(4);
	auto *brownian = new CPSBrownianForce(2.f);
	brownian->setParametricFactor(0.5f);
	s.Source->bind(brownian);
	brownian->addTarget(s.Target);
	s.Target->startParametricMotion();
	s.add(s.Target, CVector::Null);
	const CVector p0(1, 1, 1), v0(0, 1, 0);
	s.Target->getParametricInfos()[0] = {p0, v0, 1.f};

	// Dates 0.5, 1, 1.5 and 2, from the start at 1: tau = -, 0, 0.5, 1 and indices trunc(0.5 x 256 x tau) = 0, 64, 128.
	CVector set[4], added[4];
	for (CVector &v : added)
		v = CVector(7, 7, 7);
	brownian->integratePath(0.5f, 0.5f, 4, s.Target, 0, set, false, sizeof(CVector));
	brownian->integratePath(0.5f, 0.5f, 4, s.Target, 0, added, true, sizeof(CVector));
	EXPECT_EQ(set[0], p0);
	const struct
	{
		float Tau;
		uint32 Index;
	} dates[] = {{0.f, 0}, {0.5f, 64}, {1.f, 128}};
	for (uint32 k = 0; k < 3; ++k)
	{
		const auto &[tau, index] = dates[k];
		expectNear(set[k + 1], 2.f * path[index] + tau * v0 + p0);
		expectNear(added[k + 1], CVector(7, 7, 7) + 2.f * path[index]);
	}
	EXPECT_EQ(added[0], CVector(7, 7, 7));

	// The closed form at 8192 per unit wraps: f = 2, tau = 0.75 gives 12288 & 8191 = 4096.
	brownian->setParametricFactor(2.f);
	CVector pos(5, 5, 5), vel(5, 5, 5);
	brownian->integrateClosedForm(1.75f, s.Target, 0, 1, &pos, &vel, true, sizeof(CVector), sizeof(CVector));
	expectNear(pos, CVector(5, 5, 5) + 2.f * path[4096]);
	expectNear(vel, CVector(5, 5, 5) + 4.f * speed[4096]);
}

TEST(PSForce, BrownianTablesFollowTheirRecipeExactly)
{
	// The recipe step by step, each smoothing pass along the whole table, from the same random numbers.
	const auto random = [] { return (float(kvrand()) / 32767.f - 0.5f) * 2.f; };
	std::vector<CVector> path(8192), speed(8192), impulse(1024);
	kvsrand(1234);
	CVector keys[32];
	for (int k = 0; k < 31; ++k)
	{
		const float x = random(), y = random(), z = random();
		keys[k] = CVector(x, y, z);
	}
	for (int e = 0; e < 8192; ++e)
	{
		const float lambda = float(e % 256) / 256.f;
		path[e] = lambda * keys[e / 256] + (1.f - lambda) * (e < 256 ? CVector::Null : keys[e / 256 - 1]);
	}
	for (int pass = 0; pass < 1024; ++pass)
		for (int e = 1; e < 8191; ++e)
			path[e] = (path[e - 1] + path[e + 1]) / 2.f;
	for (int e = 1; e < 8191; ++e)
		speed[e] = (path[e + 1] - path[e - 1]) / 2.f;
	for (CVector &v : impulse)
	{
		const float x = float(kvrand()) * 2.f / 32767.f - 1.f, y = float(kvrand()) * 2.f / 32767.f - 1.f;
		v = CVector(x, y, float(kvrand()) * 2.f / 32767.f - 1.f);
	}

	kvsrand(1234);
	CPSBrownianForce::initBrownianTables();
	int differing = 0;
	for (int e = 0; e < 8192; ++e)
		differing +=
		    CPSBrownianForce::BrownianPathTable[e] != path[e] || CPSBrownianForce::BrownianSpeedTable[e] != speed[e];
	for (int e = 0; e < 1024; ++e)
		differing += CPSBrownianForce::BrownianImpulseTable[e] != impulse[e];
	EXPECT_EQ(differing, 0);
	// The smoothing moved the path: it is no longer the blend of the keys.
	EXPECT_NE(path[100], (100.f / 256.f) * keys[0]);
}

TEST(PSForce, StoredFormsPartByPart)
{
	registerBindableTestClasses();
	// Without an owner or targets: the target part (version 1, no owner, the name, no target), then the whole
	// bindable part again (version 4, no owner, all LODs, the name, no id).
	const auto forcePart = [](CBytes &b, const std::string &name) -> CBytes &
	{ return b.u8(1).u8(1).u64(0).str(name).u32(0).u8(4).u64(0).u32(0).str(name).u32(0); };
	const auto constant = [](CBytes &b, float k) -> CBytes & { return b.u8(1).u8(1).f32(k); };
	// The class's version and the helper's, then the force part.
	const auto helper = [&](const std::string &name) -> CBytes
	{
		CBytes b;
		forcePart(b.u8(1).u8(1), name);
		return b;
	};
	CBytes gravity = helper("Gravity"), central = helper("CentralGravity"), spring = helper("Spring"),
	       springMaker = helper("Spring"), directional = helper("DirectionnalForce"), magnetic,
	       vortex = helper("Cylindric Vortex"), friction, turbulence, brownian;
	constant(gravity, 2.5f);
	constant(central, 1.5f);
	constant(spring, 3.f);
	// Not constant: the maker, met first, takes the id 1.
	springMaker.u8(1).u8(0).u64(1).str("CTestMaker").u8(1).f32(7).u8(0);
	constant(directional, 2.f).f32(1).f32(2).f32(3);
	constant(forcePart(magnetic.u8(1).u8(1).u8(1), "MagneticForce"), 1.f).f32(0).f32(0).f32(-1);
	// No instance yet: the axes and the radii are empty arrays of room 1; then the two dampings.
	constant(vortex, 4.f).u8(3).u32(1).u32(0).u32(1).u8(3).u32(1).u32(0).u32(1).f32(0.25f).f32(0.75f);
	// The class, the isotropic template, the force part, the functor (version only; for the turbulence its scale
	// and octaves), the intensity.
	constant(forcePart(friction.u8(1).u8(1), "FluidFriction").u8(1), 0.5f);
	constant(forcePart(turbulence.u8(1).u8(1), "Turbulence").u8(1).f32(2).u32(3), 1.f);
	constant(forcePart(brownian.u8(3).u8(1), "BrownianForce"), 1.5f).f32(4);

	const struct
	{
		std::function<CPSForce *()> Create, CreateDefault;
		std::vector<uint8> Bytes;
	} cases[] = {
	    {[] { return new CPSGravity(2.5f); }, [] { return new CPSGravity; }, gravity.Data},
	    {[] { return new CPSCentralGravity(1.5f); }, [] { return new CPSCentralGravity; }, central.Data},
	    {[] { return new CPSSpring(3.f); }, [] { return new CPSSpring; }, spring.Data},
	    {[]
	     {
		     auto *force = new CPSSpring;
		     force->setIntensityMaker(new CTestMaker<float>(7.f));
		     return force;
	     },
	     [] { return new CPSSpring; }, springMaker.Data},
	    {[]
	     {
		     auto *force = new CPSDirectionnalForce(2.f);
		     force->setDirection(CVector(1, 2, 3));
		     return force;
	     },
	     [] { return new CPSDirectionnalForce; }, directional.Data},
	    {[] { return new CPSMagneticForce; }, [] { return new CPSMagneticForce(5.f); }, magnetic.Data},
	    {[]
	     {
		     auto *force = new CPSCylindricVortex(4.f);
		     force->setRadialDamping(0.25f);
		     force->setTangentialDamping(0.75f);
		     return force;
	     },
	     [] { return new CPSCylindricVortex; }, vortex.Data},
	    {[] { return new CPSFluidFriction(0.5f); }, [] { return new CPSFluidFriction; }, friction.Data},
	    {[] { return new CPSTurbul(2.f, 3); }, [] { return new CPSTurbul; }, turbulence.Data},
	    {[]
	     {
		     auto *force = new CPSBrownianForce(1.5f);
		     force->setParametricFactor(4.f);
		     return force;
	     },
	     [] { return new CPSBrownianForce; }, brownian.Data},
	};
	for (const auto &c : cases)
	{
		std::unique_ptr<CPSForce> written(c.Create()), read(c.CreateDefault());
		SCOPED_TRACE(written->getClassName());
		EXPECT_EQ(writtenBytes(*written), c.Bytes);
		// Read into a force of other values, every stored field comes back: it writes the same bytes again.
		readBytes(*read, c.Bytes);
		EXPECT_EQ(writtenBytes(*read), c.Bytes);
	}
	CPSDirectionnalForce directionalRead;
	readBytes(directionalRead, directional.Data);
	EXPECT_EQ(directionalRead.getDirection(), CVector(1, 2, 3));
	EXPECT_EQ(directionalRead.getIntensity(), 2.f);
	CPSSpring springRead(2.f);
	readBytes(springRead, springMaker.Data);
	auto *maker = dynamic_cast<CTestMaker<float> *>(springRead.getIntensityMaker());
	ASSERT_NE(maker, nullptr);
	EXPECT_EQ(maker->Value, 7.f);
	CPSTurbul turbulenceRead;
	readBytes(turbulenceRead, turbulence.Data);
	EXPECT_EQ(turbulenceRead.getScale(), 2.f);
	EXPECT_EQ(turbulenceRead.getOctaveCount(), 3u);

	// A force class above its version is refused.
	std::vector<uint8> newer = gravity.Data;
	newer[0] = 2;
	CPSGravity refused;
	EXPECT_THROW(readBytes(refused, newer), EStream);
}

TEST(PSForce, StoredForcesComeBackRegisteredWithTheirTargets)
{
	CTwoLocated s(8);
	auto *vortex = new CPSCylindricVortex(3.f);
	auto *friction = new CPSFluidFriction(0.5f);
	auto *brownian = new CPSBrownianForce(1.5f);
	brownian->setParametricFactor(4.f);
	s.Source->bind(vortex);
	s.Source->bind(friction);
	s.Source->bind(brownian);
	s.add(s.Source, CVector(1, 2, 3));
	vortex->setInstanceScale(0, 2.5f);
	vortex->setRadialDamping(0.25f);
	vortex->addTarget(s.Target);
	friction->addTarget(s.Target);
	brownian->addTarget(s.Target);
	const std::vector<uint8> bytes = writeSystem(s.System);

	CCountedPtr<CParticleSystem> copy = readSystemBytes(bytes);
	auto *source = dynamic_cast<CPSLocated *>(copy->getProcess(0));
	auto *target = dynamic_cast<CPSLocated *>(copy->getProcess(1));
	ASSERT_TRUE(source && target);
	auto *v = dynamic_cast<CPSCylindricVortex *>(source->getBoundObject(0));
	auto *b = dynamic_cast<CPSBrownianForce *>(source->getBoundObject(2));
	ASSERT_TRUE(v && b);
	EXPECT_EQ(v->getIntensity(), 3.f);
	EXPECT_EQ(v->getInstanceScale(0), CVector(2.5f, 2.5f, 2.5f));
	EXPECT_EQ(v->getRadialDamping(), 0.25f);
	EXPECT_EQ(b->getParametricFactor(), 4.f);
	EXPECT_EQ(target->getIntegrableForces().size(), 1u);
	EXPECT_FALSE(target->supportParametricMotion());
	EXPECT_EQ(writeSystem(copy), bytes);
	expectDamagedDataFails(bytes, readsAndDeletes);
	KVMISC::resetFailedAssertionCount();
}

TEST(PSForce, ABrownianForceOfTheFirstFormReadsItsPartsAndKeepsTheDefaultPathFactor)
{
	CTwoLocated s(8);
	auto *brownian = new CPSBrownianForce(1.5f);
	brownian->setParametricFactor(4.f);
	s.Source->bind(brownian);
	brownian->addTarget(s.Target);
	const std::vector<uint8> current = writeSystem(s.System);

	// The current form of the force's body: version 3, the helper's version 1, the force part, the intensity
	// part (version 1, constant, 1.5) and the path factor 4. The first form holds a byte before each of the two
	// parts and ends after the intensity.
	const std::string name = "CPSBrownianForce";
	const auto named = std::search(current.begin(), current.end(), name.begin(), name.end());
	ASSERT_NE(named, current.end());
	const auto body = named + std::ptrdiff_t(name.size());
	ASSERT_EQ(body[0], 3);
	ASSERT_EQ(body[1], 1);
	const uint8 tail[] = {1, 1, 0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x80, 0x40};
	const auto intensity = std::search(body, current.end(), std::begin(tail), std::end(tail));
	ASSERT_NE(intensity, current.end());
	std::vector<uint8> first(current.begin(), body);
	first.insert(first.end(), {1, 0xee});
	first.insert(first.end(), body + 2, intensity);
	first.insert(first.end(), {0xee, 1, 1, 0x00, 0x00, 0xc0, 0x3f});
	first.insert(first.end(), intensity + std::ptrdiff_t(std::size(tail)), current.end());

	CCountedPtr<CParticleSystem> copy = readSystemBytes(first);
	auto *source = dynamic_cast<CPSLocated *>(copy->getProcess(0));
	auto *target = dynamic_cast<CPSLocated *>(copy->getProcess(1));
	ASSERT_TRUE(source && target);
	auto *b = dynamic_cast<CPSBrownianForce *>(source->getBoundObject(0));
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->getIntensity(), 1.5f);
	EXPECT_EQ(b->getParametricFactor(), 1.f);
	EXPECT_EQ(b->getNbTargets(), 1u);
	// Registered once with its target, as an integrable force.
	EXPECT_EQ(target->getIntegrableForces().size(), 1u);
	EXPECT_TRUE(target->supportParametricMotion());
	// Written again, it takes the current form with the default factor.
	brownian->setParametricFactor(1.f);
	EXPECT_EQ(writeSystem(copy), writeSystem(s.System));
	expectDamagedDataFails(first, readsAndDeletes);
	KVMISC::resetFailedAssertionCount();

	// The second form holds the first form's parts (here with an intensity of 2.5), then the whole current body
	// after its version: the later parts win, and the force is still registered once. The force acts on its own
	// located here, so that both of its parts name every object by its id alone.
	CCountedPtr<CParticleSystem> system = new CParticleSystem;
	auto *own = new CPSLocated;
	system->attach(own);
	auto *force = new CPSBrownianForce(1.5f);
	force->setParametricFactor(4.f);
	own->bind(force);
	force->addTarget(own);
	const std::vector<uint8> later = writeSystem(system);
	const auto laterBody =
	    std::search(later.begin(), later.end(), name.begin(), name.end()) + std::ptrdiff_t(name.size());
	const auto laterIntensity = std::search(laterBody, later.end(), std::begin(tail), std::end(tail));
	ASSERT_NE(laterIntensity, later.end());
	std::vector<uint8> second(later.begin(), laterBody);
	second.insert(second.end(), {2, 0xee});
	second.insert(second.end(), laterBody + 2, laterIntensity);
	second.insert(second.end(), {0xee, 1, 1, 0x00, 0x00, 0x20, 0x40});
	second.insert(second.end(), laterBody + 1, later.end());
	CCountedPtr<CParticleSystem> copy2 = readSystemBytes(second);
	auto *target2 = dynamic_cast<CPSLocated *>(copy2->getProcess(0));
	ASSERT_NE(target2, nullptr);
	auto *b2 = dynamic_cast<CPSBrownianForce *>(target2->getBoundObject(0));
	ASSERT_NE(b2, nullptr);
	EXPECT_EQ(b2->getIntensity(), 1.5f);
	EXPECT_EQ(b2->getParametricFactor(), 4.f);
	EXPECT_EQ(b2->getTargets(), (std::vector<CPSLocated *>{target2}));
	EXPECT_EQ(target2->getIntegrableForces().size(), 1u);
}
