#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/3d/particle/ps_zone.h"
#include "kiv/misc/class_registry.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_bindable_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

/// One zone instance at the origin, one target element; the collision and motion passes of one step.
struct CZoneFixture : CTwoLocated
{
	explicit CZoneFixture(CPSZone *zone) : Zone(zone)
	{
		Source->bind(zone);
		add(Source, CVector::Null);
		zone->addTarget(Target);
	}
	CVector stepFrom(const CVector &pos, const CVector &speed, float t = 1.f, float timeFactor = 1.f)
	{
		add(Target, pos, speed);
		(*Target->getCollisionInfo())[Target->elementCount() - 1].TimeFactor = timeFactor;
		Source->step(PassCollision, t, t);
		Target->step(PassMotion, t, t);
		return Target->elementCount() ? Target->getPositions()[Target->elementCount() - 1] : CVector::Null;
	}
	CVector speed() const { return Target->getSpeeds()[Target->elementCount() - 1]; }

	CPSZone *Zone;
};

} // namespace

TEST(PSZone, APlaneStopsPathsFromItsSideOnly)
{
	{
		// Lying in the plane without moving: put 0.01 above it.
		CZoneFixture s(new CPSZonePlane);
		expectNear(s.stepFrom(CVector(3, 0, 0), CVector::Null), CVector(3, 0, 0.01f));
	}
	{
		CZoneFixture s(new CPSZonePlane);
		expectNear(s.stepFrom(CVector(0, 0, -0.004f), CVector(1, 0, -1)), CVector(-0.004f, 0, 0.01f));
		expectNear(s.speed(), CVector(1, 0, 1));
	}
	{
		CZoneFixture s(new CPSZonePlane);
		expectNear(s.stepFrom(CVector(0, 0, -1), CVector(0, 0, 2)), CVector(0, 0, 1));
	}
	{
		// Falling through from above: the contact at z = 0, half way along the path.
		CZoneFixture s(new CPSZonePlane);
		expectNear(s.stepFrom(CVector(0, 0, 1), CVector(2, 0, -2)), CVector(1, 0, 0.01f));
		expectNear(s.speed(), CVector(2, 0, 2));
	}
}

TEST(PSZone, EveryShapeButTheCylinderScalesItsBounce)
{
	struct CCase
	{
		CPSZone *Zone;
		CVector From, Speed, ExpectedSpeed;
	};
	const CCase cases[] = {
	    {new CPSZonePlane, {0, 0, 1}, {0, 0, -2}, {0, 0, 1}},
	    {new CPSZoneSphere, {0, 0, 2}, {0, 0, -2}, {0, 0, 1}},
	    {new CPSZoneDisc, {0, 0, 1}, {0, 0, -2}, {0, 0, 1}},
	    {new CPSZoneRectangle, {0, 0, 1}, {0, 0, -2}, {0, 0, 1}},
	    {new CPSZoneCylinder, {0, 0, 2}, {0, 0, -2}, {0, 0, 2}},
	};
	for (const CCase &c : cases)
	{
		c.Zone->setBounceFactor(0.5f);
		CZoneFixture s(c.Zone);
		s.stepFrom(c.From, c.Speed);
		expectNear(s.speed(), c.ExpectedSpeed);
	}
	// The sphere's contact is its top, the cylinder's its top cap; both put the element 0.01 outside.
	CZoneFixture sphere(new CPSZoneSphere);
	expectNear(sphere.stepFrom(CVector(0, 0, 2), CVector(0, 0, -2)), CVector(0, 0, 1.01f));
	CZoneFixture cylinder(new CPSZoneCylinder);
	expectNear(cylinder.stepFrom(CVector(3, 0, 0), CVector(-3, 0, 0)), CVector(1.01f, 0, 0));
	expectNear(cylinder.speed(), CVector(3, 0, 0));
}

TEST(PSZone, ElementsStartingInsideOrMissingTheShapePassThrough)
{
	for (CPSZone *zone : {static_cast<CPSZone *>(new CPSZoneSphere), static_cast<CPSZone *>(new CPSZoneCylinder)})
	{
		CZoneFixture s(zone);
		expectNear(s.stepFrom(CVector(0, 0, 0.5f), CVector(0, 0, 0.2f)), CVector(0, 0, 0.7f));
	}
	{
		// A disc of radius 1: the contact moved 0.01 along the normal lies 0.99 from the centre or 1.01.
		CZoneFixture s(new CPSZoneDisc);
		const float in = std::sqrt(0.99f * 0.99f - 0.0001f), out = std::sqrt(1.01f * 1.01f - 0.0001f);
		EXPECT_NEAR(s.stepFrom(CVector(in, 0, 1), CVector(0, 0, -2)).z, 0.01f, 1e-5f);
		EXPECT_NEAR(s.stepFrom(CVector(out, 0, 1), CVector(0, 0, -2)).z, -1.f, 1e-5f);
	}
	{
		// The rectangle tests where the path starts: a fast element from outside crosses it inside.
		CZoneFixture s(new CPSZoneRectangle);
		EXPECT_NEAR(s.stepFrom(CVector(-1.5f, 0, 1), CVector(2, 0, -2)).z, -1.f, 1e-5f);
	}
}

TEST(PSZone, TheNearestContactWinsAndDestroyComesAfterTheBounce)
{
	CTwoLocated s;
	auto *low = new CPSZonePlane, *high = new CPSZonePlane;
	// The destroying zone offers first, so that it keeps the contact both zones find at z = 1.
	s.Source->bind(high);
	s.Source->bind(low);
	s.add(s.Source, CVector::Null);
	s.add(s.Source, CVector(0, 0, 1));
	// Each zone has both instances; the plane at z = 1 is met first.
	low->addTarget(s.Target);
	high->addTarget(s.Target);
	high->setCollisionResponse(CPSZone::ResponseDestroy);
	auto *emitter = new CPSEmitterDirectionnal;
	emitter->setEmissionType(CPSEmitter::EmitAtBounce);
	s.Target->bind(emitter);
	auto *sink = new CPSLocated;
	s.System->attach(sink);
	sink->setCapacity(10);
	emitter->attachEmittedType(sink);
	s.add(s.Target, CVector(0, 0, 2), CVector(0, 0, -3));
	s.Source->step(PassCollision, 1.f, 1.f);
	ASSERT_NE(s.Target->getCollisionInfo(), nullptr);
	expectNear((*s.Target->getCollisionInfo())[0].NewPos, CVector(0, 0, 1.01f));
	s.Target->step(PassMotion, 1.f, 1.f);
	EXPECT_EQ(s.Target->elementCount(), 0u);
	EXPECT_EQ(sink->elementCount(), 1u);
}

TEST(PSZone, DistancesAreLengthsAlongThePathWhateverTheShape)
{
	// From (0, 0, 2) down to the origin in one step: the unit sphere and the cylinder are met after 1, a plane at
	// z = 0.5 after 1.5 and one at z = 1.2 after 0.8 (at 0.5 and 0.4 of the step: only lengths rank them).
	const struct
	{
		CPSZone *Zone;
		float PlaneZ;
		float NewZ;
	} cases[] = {
	    {new CPSZoneSphere, 0.5f, 1.01f},
	    {new CPSZoneSphere, 1.2f, 1.21f},
	    {new CPSZoneCylinder, 0.5f, 1.01f},
	    {new CPSZoneCylinder, 1.2f, 1.21f},
	};
	for (const auto &c : cases)
	{
		CZoneFixture s(c.Zone);
		auto *planes = new CPSLocated;
		s.System->attach(planes);
		auto *plane = new CPSZonePlane;
		planes->bind(plane);
		s.add(planes, CVector(0, 0, c.PlaneZ));
		plane->addTarget(s.Target);
		s.add(s.Target, CVector(0, 0, 2), CVector(0, 0, -2));
		s.Source->step(PassCollision, 1.f, 1.f);
		planes->step(PassCollision, 1.f, 1.f);
		s.Target->step(PassMotion, 1.f, 1.f);
		SCOPED_TRACE(c.Zone->getClassName() + " " + std::to_string(c.PlaneZ));
		expectNear(s.Target->getPositions()[0], CVector(0, 0, c.NewZ));
		expectNear(s.Target->getSpeeds()[0], CVector(0, 0, 2));
	}
}

TEST(PSZone, ATargetKeepsItsRecordsAndStepsWhileAnyZoneTargetsIt)
{
	CTwoLocated s;
	auto *plane = new CPSZonePlane;
	auto *sphere = new CPSZoneSphere;
	s.Source->bind(plane);
	s.Source->bind(sphere);
	s.add(s.Source, CVector::Null);
	s.add(s.Target, CVector(0, 0, 5), CVector(0, 0, -1));
	s.Target->startParametricMotion();
	plane->addTarget(s.Target);
	EXPECT_FALSE(s.Target->isParametricMotionEnabled());
	sphere->addTarget(s.Target);
	ASSERT_NE(s.Target->getCollisionInfo(), nullptr);
	EXPECT_EQ(s.Target->getCollisionInfo()->getSize(), 1u);

	plane->releaseAllRefs();
	EXPECT_NE(s.Target->getCollisionInfo(), nullptr);
	EXPECT_FALSE(s.Target->supportParametricMotion());
	// The sphere goes with its located and gives back the last reference.
	s.System->remove(s.Source);
	EXPECT_EQ(s.Target->getCollisionInfo(), nullptr);
	EXPECT_TRUE(s.Target->supportParametricMotion());
	EXPECT_FALSE(s.Target->isParametricMotionEnabled());
}

TEST(PSZone, EachSubStepCollidesAlongItsOwnShareOfThePath)
{
	// Half a second in two sub-steps of 0.25 from z = 1 at -3 over the plane z = 0: the first ends at 0.25, the
	// second crosses the plane and bounces to 0.01 at +3. The whole step at once would have bounced in the first.
	CTwoLocated s;
	s.System->enableSlowMotion(false);
	auto *plane = new CPSZonePlane;
	s.Source->bind(plane);
	s.add(s.Source, CVector::Null);
	plane->addTarget(s.Target);
	s.add(s.Target, CVector(0, 0, 1), CVector(0, 0, -3));
	s.System->step(SystemPassAnim, 0.5f);
	expectNear(s.Target->getPositions()[0], CVector(0, 0, 0.01f));
	expectNear(s.Target->getSpeeds()[0], CVector(0, 0, 3));
}

TEST(PSZone, ZonesMoveAndScaleAsInstances)
{
	CTwoLocated s;
	auto *plane = new CPSZonePlane;
	auto *sphere = new CPSZoneSphere;
	s.Source->bind(plane);
	s.Source->bind(sphere);
	s.add(s.Source, CVector::Null);
	CMatrix m;
	m.setRotationAxes(CVector::J, CVector::K, CVector::I);
	m.setTranslation(CVector(1, 2, 3));
	plane->setInstanceMatrix(0, m);
	EXPECT_EQ(plane->getInstanceNormal(0), CVector::I);
	const CMatrix back = plane->getInstanceMatrix(0);
	CMatrix expected;
	CPSToolkit::buildBasis(CVector::I, expected);
	EXPECT_EQ(back.getAxisI(), expected.getAxisI());
	EXPECT_EQ(back.getAxisK(), CVector::I);
	EXPECT_EQ(back.getPos(), CVector(1, 2, 3));
	EXPECT_EQ(plane->getInstanceScale(0), CVector(1, 1, 1));
	plane->setInstanceScale(0, 5.f);
	EXPECT_FALSE(plane->allowsUniformScale());

	sphere->setInstanceScale(0, 2.f);
	EXPECT_EQ(sphere->getInstanceScale(0), CVector(2, 2, 2));
	CZoneFixture check(new CPSZoneSphere);
	static_cast<CPSZoneSphere *>(check.Zone)->setInstanceScale(0, 2.f);
	expectNear(check.stepFrom(CVector(0, 0, 3), CVector(0, 0, -2)), CVector(0, 0, 2.01f));
}

TEST(PSZone, StoredZonesCountAgainAsForcesOnTheirTargets)
{
	CTwoLocated s;
	auto *disc = new CPSZoneDisc;
	disc->setBounceFactor(0.25f);
	disc->setCollisionResponse(CPSZone::ResponseDestroy);
	s.Source->bind(disc);
	s.add(s.Source, CVector(1, 1, 1));
	disc->setInstanceScale(0, 3.f);
	disc->addTarget(s.Target);
	s.add(s.Target, CVector::Null);
	const std::vector<uint8> bytes = writeSystem(s.System);
	CCountedPtr<CParticleSystem> copy = readSystemBytes(bytes);
	auto *source = dynamic_cast<CPSLocated *>(copy->getProcess(0));
	auto *target = dynamic_cast<CPSLocated *>(copy->getProcess(1));
	auto *d = dynamic_cast<CPSZoneDisc *>(source->getBoundObject(0));
	ASSERT_TRUE(d && target);
	EXPECT_EQ(d->getBounceFactor(), 0.25f);
	EXPECT_EQ(d->getCollisionResponse(), CPSZone::ResponseDestroy);
	EXPECT_EQ(d->getInstanceScale(0), CVector(3, 3, 3));
	EXPECT_FALSE(target->supportParametricMotion());
	EXPECT_NE(target->getCollisionInfo(), nullptr);
	EXPECT_EQ(writeSystem(copy), bytes);
	expectDamagedDataFails(bytes, readsAndDeletes);
	KVMISC::resetFailedAssertionCount();
}

TEST(PSZone, TheRegistryCreatesEveryZoneAndEmitter)
{
	registerBindableTestClasses();
	for (const char *name : {"CPSZonePlane", "CPSZoneSphere", "CPSZoneDisc", "CPSZoneRectangle", "CPSZoneCylinder",
	                         "CPSEmitterOmni", "CPSEmitterDirectionnal", "CPSEmitterRectangle", "CPSEmitterConic",
	                         "CPSSphericalEmitter", "CPSRadialEmitter", "CPSSound"})
	{
		std::unique_ptr<IClassable> object(CClassRegistry::createObject(name));
		auto *bindable = dynamic_cast<CPSLocatedBindable *>(object.get());
		ASSERT_NE(bindable, nullptr) << name;
		EXPECT_EQ(bindable->getClassName(), name);
	}
}

namespace
{

/// Basis X = I, Y = K, so that the normal X x Y is -J; half width 3 along x and half height 0.5 along z.
void turnRectangle(CPSZone &zone)
{
	auto &r = static_cast<CPSZoneRectangle &>(zone);
	CMatrix m;
	m.setRotationAxes(CVector::I, CVector::K, -CVector::J);
	r.setInstanceMatrix(0, m);
	r.setInstanceScale3(0, CVector(3, 0.5f, 1));
}

} // namespace

TEST(PSZone, ObliqueContactsLieOnTheSurfaceWithItsNormal)
{
	const float h = std::sqrt(0.5f), s2 = std::sqrt(2.f);
	struct CCase
	{
		const char *What;
		CPSZone *Zone;
		void (*Shape)(CPSZone &);
		CVector From, Speed, NewPos, NewSpeed;
		CVector Origin = CVector::Null; // where the zone's element stands
		float TimeFactor = 1.f;
	};
	const auto longPlaneNormal = [](CPSZone &z) { static_cast<CPSZonePlane &>(z).setInstanceNormal(0, {0, 0, 4}); };
	const CCase cases[] = {
	    // Unit sphere: the path x = 0.6 meets it at t = 0.6, at (0.6, 0, 0.8), whose normal is the point itself.
	    {"sphere",
	     new CPSZoneSphere,
	     [](CPSZone &) {},
	     {0.6f, 0, 2},
	     {0, 0, -2},
	     {0.606f, 0, 0.808f},
	     {1.92f, 0, 0.56f}},
	    // Half extents 2 along X = J and 1 along Y = -I: the contact (-0.707, 1.414) has the normal
	    // (u1 / 4, u2 / 1) = (0.354, 0.707) in the section, (-0.894, 0.447, 0) once normalised.
	    {"cylinder side",
	     new CPSZoneCylinder,
	     [](CPSZone &z) { static_cast<CPSZoneCylinder &>(z).setInstanceScale3(0, CVector(2, 1, 1)); },
	     {-h, 2 + s2, 0},
	     {0, -4, 0},
	     {-h - 0.0089443f, s2 + 0.0044721f, 0},
	     {-3.2f, -2.4f, 0}},
	    // From below through the bottom cap: put 0.01 below it.
	    {"cylinder bottom", new CPSZoneCylinder, [](CPSZone &) {}, {0, 0, -2}, {0, 0, 2}, {0, 0, -1.01f}, {0, 0, -2}},
	    // The turned rectangle faces -y.
	    {"rectangle", new CPSZoneRectangle, turnRectangle, {2, -1, 0}, {0, 2, 0}, {2, -0.01f, 0}, {0, -2, 0}},
	    {"beside the rectangle",
	     new CPSZoneRectangle,
	     turnRectangle,
	     {0, -1, 0.7f},
	     {0, 2, 0},
	     {0, 1, 0.7f},
	     {0, 2, 0}},
	    // The sphere's case again, everything moved by 10 along z.
	    {"sphere off the origin",
	     new CPSZoneSphere,
	     [](CPSZone &) {},
	     {0.6f, 0, 12},
	     {0, 0, -2},
	     {0.606f, 0, 10.808f},
	     {1.92f, 0, 0.56f},
	     {0, 0, 10}},
	    // Born half way through the step: twice the speed ends the path at the same point, and its reflection about
	    // (0.6, 0, 0.8) is (0, 0, -4) + 6.4 (0.6, 0, 0.8).
	    {"sphere, half a step",
	     new CPSZoneSphere,
	     [](CPSZone &) {},
	     {0.6f, 0, 2},
	     {0, 0, -4},
	     {0.606f, 0, 0.808f},
	     {3.84f, 0, 1.12f},
	     {},
	     0.5f},
	    {"cylinder, half a step",
	     new CPSZoneCylinder,
	     [](CPSZone &) {},
	     {3, 0, 0},
	     {-6, 0, 0},
	     {1.01f, 0, 0},
	     {6, 0, 0},
	     {},
	     0.5f},
	    {"cylinder side off the origin",
	     new CPSZoneCylinder,
	     [](CPSZone &) {},
	     {3, 0, 5},
	     {-3, 0, 0},
	     {1.01f, 0, 5},
	     {3, 0, 0},
	     {0, 0, 5}},
	    // A path that ends on the sphere collides: from (0, 0, 3) to (0, 0, 1), t = (12 - 4) / 8 = 1.
	    {"ending on the sphere", new CPSZoneSphere, [](CPSZone &) {}, {0, 0, 3}, {0, 0, -2}, {0, 0, 1.01f}, {0, 0, 2}},
	    // A start on the top cap counts as outside: the contact is the start itself.
	    {"cylinder from its cap",
	     new CPSZoneCylinder,
	     [](CPSZone &) {},
	     {0, 0, 1},
	     {0, 0, -1},
	     {0, 0, 1.01f},
	     {0, 0, 1}},
	    // Through the rim from (2, 0, 2) to the centre: the top cap and the side both at t = 0.5; the side wins.
	    {"cylinder rim", new CPSZoneCylinder, [](CPSZone &) {}, {2, 0, 2}, {-2, 0, -2}, {1.01f, 0, 1}, {2, 0, -2}},
	    // A normal of length 4 is normalised: the offset stays 0.01 and the reflection a mirror.
	    {"plane with a long normal",
	     new CPSZonePlane,
	     longPlaneNormal,
	     {0, 0, 3},
	     {1, 0, -2},
	     {0.5f, 0, 2.01f},
	     {1, 0, 2},
	     {0, 0, 2}},
	    // 0.004 below it (0.016 in the units of the long normal) still collides.
	    {"just below a plane with a long normal",
	     new CPSZonePlane,
	     longPlaneNormal,
	     {0, 0, 1.996f},
	     {0, 0, -1},
	     {0, 0, 2.01f},
	     {0, 0, 1},
	     {0, 0, 2}},
	    // The disc's radius is measured from its own centre.
	    {"disc off the origin",
	     new CPSZoneDisc,
	     [](CPSZone &z) {
		     static_cast<CPSZoneDisc &>(z).setInstanceNormal(0, {0, 0, 3});
	     },
	     {5.5f, 5, 1},
	     {0, 0, -2},
	     {5.5f, 5, 0.01f},
	     {0, 0, 2},
	     {5, 5, 0}},
	    // The start (12, -1, 0) lies 2 along X from the centre (10, 0, 0), within the half width of 3.
	    {"rectangle off the origin",
	     new CPSZoneRectangle,
	     turnRectangle,
	     {12, -1, 0},
	     {0, 2, 0},
	     {12, -0.01f, 0},
	     {0, -2, 0},
	     {10, 0, 0}},
	};
	for (const CCase &c : cases)
	{
		CZoneFixture s(c.Zone);
		c.Shape(*c.Zone);
		s.Source->getPositions()[0] = c.Origin;
		SCOPED_TRACE(c.What);
		expectNear(s.stepFrom(c.From, c.Speed, 1.f, c.TimeFactor), c.NewPos, 1e-4f);
		expectNear(s.speed(), c.NewSpeed, 1e-4f);
	}
}

TEST(PSZone, ThePathFollowsTheTimeFactorAndTheZoneTheBasisOfItsOwner)
{
	{
		// An element emitted half way through the step moves half as far: 0.75 down, short of the plane.
		CZoneFixture s(new CPSZonePlane);
		s.add(s.Target, CVector(0, 0, 1), CVector(0, 0, -1.5f));
		(*s.Target->getCollisionInfo())[0].TimeFactor = 0.5f;
		s.Source->step(PassCollision, 1.f, 1.f);
		EXPECT_EQ((*s.Target->getCollisionInfo())[0].Distance, -1.f);
		s.Target->step(PassMotion, 1.f, 1.f);
		expectNear(s.Target->getPositions()[0], CVector(0, 0, 0.25f));
	}
	// The zone's located is in the system basis, turned a quarter about x and raised by 5: its plane through the
	// origin with normal K is the world plane y = 0 facing -y, through (0, 0, 5).
	CTwoLocated s;
	CMatrix system;
	system.setRotationAxes(CVector::I, CVector::K, -CVector::J);
	system.setTranslation(CVector(0, 0, 5));
	s.System->setSystemMatrix(system);
	s.Source->setSystemBasis(true);
	auto *plane = new CPSZonePlane;
	s.Source->bind(plane);
	s.add(s.Source, CVector::Null);
	plane->addTarget(s.Target);
	s.add(s.Target, CVector(0, -1, 5), CVector(0, 2, 0));
	s.add(s.Target, CVector(3, 1, 5), CVector(0, -2, 0));
	s.Source->step(PassCollision, 1.f, 1.f);
	s.Target->step(PassMotion, 1.f, 1.f);
	expectNear(s.Target->getPositions()[0], CVector(0, -0.01f, 5));
	expectNear(s.Target->getSpeeds()[0], CVector(0, -2, 0));
	// From behind the plane: straight through.
	expectNear(s.Target->getPositions()[1], CVector(3, -1, 5));
}

TEST(PSZone, AShapeStoresItsZonePartThenItsArrays)
{
	// An unowned sphere with room for 4 instances and one of radius 2.
	CPSZoneSphere sphere;
	sphere.capacityChanged(4);
	sphere.elementCreated(nullptr, 0);
	sphere.setInstanceScale(0, 2.f);
	sphere.setCollisionResponse(CPSZone::ResponseDestroy);
	sphere.setBounceFactor(0.5f);
	// Sphere version, zone version, target part (version, no owner, name, no target), response, bounce factor,
	// then the radii: array version 3, room for 4, one value, capacity 4, radius and squared radius.
	const std::vector<uint8> bytes = CBytes()
	                                     .u8(1)
	                                     .u8(1)
	                                     .u8(1)
	                                     .u64(0)
	                                     .str("ZoneSphere")
	                                     .u32(0)
	                                     .u32(1)
	                                     .f32(0.5f)
	                                     .u8(3)
	                                     .u32(4)
	                                     .u32(1)
	                                     .u32(4)
	                                     .f32(2.f)
	                                     .f32(4.f)
	                                     .Data;
	EXPECT_EQ(writtenBytes(sphere), bytes);
	CPSZoneSphere read;
	readBytes(read, bytes);
	EXPECT_EQ(read.getCollisionResponse(), CPSZone::ResponseDestroy);
	EXPECT_EQ(read.getBounceFactor(), 0.5f);
	EXPECT_EQ(read.getInstanceScale(0), CVector(2, 2, 2));
}

TEST(PSZone, EachShapeStoresTheDefaultsOfANewInstanceInItsArraysInOrder)
{
	// One new instance in room for 2: version 1, the zone part under the shape's name with response 0 and factor 1,
	// then each array (version 3, room for 2, one value, capacity 2, the value's floats). The plane basis built
	// from the normal (0, 0, 1) is X = (0, 1, 0), Y = (-1, 0, 0). The rectangle is given a half width of 3 and a
	// half height of 4.
	const struct
	{
		CPSZone *Zone;
		const char *Name;
		std::vector<std::vector<float>> Arrays;
	} cases[] = {
	    {new CPSZonePlane, "", {{0, 0, 1}}},
	    {new CPSZoneSphere, "ZoneSphere", {{1, 1}}},
	    {new CPSZoneDisc, "ZoneDisc", {{0, 0, 1}, {1, 1}}},
	    {new CPSZoneCylinder, "ZoneCylinder", {{0, 1, 0, -1, 0, 0}, {1, 1, 1}}},
	    {new CPSZoneRectangle, "CPSZoneRectangle", {{0, 1, 0, -1, 0, 0}, {3}, {4}}},
	};
	registerBindableTestClasses();
	for (const auto &c : cases)
	{
		std::unique_ptr<CPSZone> zone(c.Zone);
		SCOPED_TRACE(zone->getClassName());
		zone->capacityChanged(2);
		zone->elementCreated(nullptr, 0);
		if (auto *rectangle = dynamic_cast<CPSZoneRectangle *>(zone.get()))
			rectangle->setInstanceScale3(0, CVector(3, 4, 5));
		CBytes b;
		b.u8(1).u8(1).u8(1).u64(0).str(c.Name).u32(0).u32(0).f32(1.f);
		for (const std::vector<float> &values : c.Arrays)
		{
			b.u8(3).u32(2).u32(1).u32(2);
			for (const float v : values)
				b.f32(v);
		}
		EXPECT_EQ(writtenBytes(*zone), b.Data);
		std::unique_ptr<IClassable> object(CClassRegistry::createObject(zone->getClassName()));
		auto *read = dynamic_cast<CPSZone *>(object.get());
		ASSERT_NE(read, nullptr);
		readBytes(*read, b.Data);
		EXPECT_EQ(writtenBytes(*read), b.Data);
	}
}

TEST(PSMover, EachShapeScalesAsItsKindAllows)
{
	CTwoLocated s;
	auto *rectangleEmitter = new CPSEmitterRectangle;
	auto *sphericalEmitter = new CPSSphericalEmitter;
	const struct
	{
		const char *What;
		CPSLocatedBindable *Bindable;
		IPSMover *Mover;
		bool Uniform, NonUniform, NormalOnly;
		CVector AfterScale3, AfterScale;
	} cases[] = {
	    {"plane", nullptr, nullptr, false, false, true, {1, 1, 1}, {1, 1, 1}},
	    {"sphere", nullptr, nullptr, true, false, false, {1, 1, 1}, {2, 2, 2}},
	    {"disc", nullptr, nullptr, true, false, true, {1, 1, 1}, {2, 2, 2}},
	    {"cylinder", nullptr, nullptr, true, true, false, {3, 4, 5}, {2, 2, 2}},
	    {"rectangle", nullptr, nullptr, true, true, false, {3, 4, 1}, {2, 2, 1}},
	    {"spherical emitter", sphericalEmitter, sphericalEmitter, true, false, false, {1, 1, 1}, {2, 2, 2}},
	    {"rectangle emitter", rectangleEmitter, rectangleEmitter, true, true, false, {3, 4, 1}, {2, 2, 1}},
	};
	auto *plane = new CPSZonePlane;
	auto *sphere = new CPSZoneSphere;
	auto *disc = new CPSZoneDisc;
	auto *cylinder = new CPSZoneCylinder;
	auto *rectangle = new CPSZoneRectangle;
	const std::pair<CPSLocatedBindable *, IPSMover *> zones[] = {
	    {plane, plane}, {sphere, sphere}, {disc, disc}, {cylinder, cylinder}, {rectangle, rectangle}};
	for (std::size_t k = 0; k < std::size(cases); ++k)
	{
		const auto &c = cases[k];
		CPSLocatedBindable *bindable = k < 5 ? zones[k].first : c.Bindable;
		IPSMover *mover = k < 5 ? zones[k].second : c.Mover;
		s.Source->bind(bindable);
		if (k == 0)
			s.add(s.Source, CVector::Null);
		SCOPED_TRACE(c.What);
		EXPECT_EQ(mover->allowsUniformScale(), c.Uniform);
		EXPECT_EQ(mover->allowsNonUniformScale(), c.NonUniform);
		EXPECT_EQ(mover->isNormalOnly(), c.NormalOnly);
		mover->setInstanceScale3(0, CVector(3, 4, 5));
		EXPECT_EQ(mover->getInstanceScale(0), c.AfterScale3);
		mover->setInstanceScale(0, 2.f);
		EXPECT_EQ(mover->getInstanceScale(0), c.AfterScale);
	}

	// A cylinder turned so that its section spans y and z: its axis is x, and the matrix reads back with X x Y.
	CMatrix m;
	m.setRotationAxes(CVector::J, CVector::K, CVector::I);
	m.setTranslation(CVector(4, 5, 6));
	cylinder->setInstanceMatrix(0, m);
	const CMatrix back = cylinder->getInstanceMatrix(0);
	EXPECT_EQ(back.getAxisI(), CVector::J);
	EXPECT_EQ(back.getAxisJ(), CVector::K);
	EXPECT_EQ(back.getAxisK(), CVector::I);
	EXPECT_EQ(back.getPos(), CVector(4, 5, 6));
	EXPECT_EQ(s.Source->getPositions()[0], CVector(4, 5, 6));
	EXPECT_EQ(sphere->getInstanceMatrix(0).getPos(), CVector(4, 5, 6));
	EXPECT_EQ(sphere->getInstanceMatrix(0).getAxisI(), CVector::I);
}

TEST(PSMover, EmitterMarksAreCrossesOfLinesWithoutDepthInTheHighlightColour)
{
	CTwoLocated s;
	CRecordingDriver driver;
	s.System->setDriver(&driver);
	auto *emitter = new CPSEmitterDirectionnal;
	auto *other = new CPSEmitterDirectionnal;
	s.Source->bind(emitter);
	s.Source->bind(other);
	emitter->attachEmittedType(s.Target);
	other->attachEmittedType(s.Target);
	s.add(s.Source, CVector(1, 2, 3));
	s.add(s.Source, CVector(-1, 0, 0));
	// Element 1 of the source, for the first emitter only.
	s.System->setHighlighted(s.Source, emitter, 1);
	emitter->step(PassToolRender, 0.f, 0.f);
	other->step(PassToolRender, 0.f, 0.f);
	ASSERT_EQ(driver.Draws.size(), 4u);
	// The default camera looks along y: its right axis is x and its up axis z.
	const CVector i = CVector::I * 0.1f, k = CVector::K * 0.1f;
	const CVector axes[4] = {i, k, i + k, i - k};
	for (uint32 d = 0; d < 4; ++d)
	{
		const auto &draw = driver.Draws[d];
		const uint32 element = d % 2;
		const CVector p = element == 0 ? CVector(1, 2, 3) : CVector(-1, 0, 0);
		SCOPED_TRACE(d);
		EXPECT_EQ(draw.Material.getColor(), d == 1 ? CRGBA(255, 0, 0, 255) : CRGBA(127, 127, 127, 255));
		EXPECT_FALSE(draw.Material.getFlags() & IDRV_MAT_LIT);
		EXPECT_FALSE(draw.Material.getFlags() & IDRV_MAT_DEPTH_WRITE);
		EXPECT_TRUE(draw.Material.getFlags() & IDRV_MAT_BLENDING);
		ASSERT_EQ(draw.Lines.size(), 8u);
		for (uint32 a = 0; a < 4; ++a)
		{
			expectNear(draw.position(draw.Lines[2 * a]), p - axes[a]);
			expectNear(draw.position(draw.Lines[2 * a + 1]), p + axes[a]);
		}
	}
}

TEST(PSMover, PlaneAndRectangleZonesDrawTheirSignAfterTheirBasis)
{
	// Element at (1, 2, 3). The plane's normal is x, so its basis has I = z and J = -y; the rectangle's basis is
	// X = y, Y = z with half extents 3 and 4.
	const CVector p(1, 2, 3);
	const CVector i = CVector::K, j = -CVector::J;
	const CVector x = 3.f * CVector::J, y = 4.f * CVector::K;
	const struct
	{
		const char *What;
		CPSZone *Zone;
		std::vector<std::pair<CVector, CVector>> Lines;
	} cases[] = {
	    {"plane",
	     new CPSZonePlane,
	     {{p - 5.f * i + 2.f * j, p + 5.f * i + 2.f * j},
	      {p - 5.f * i - 2.f * j, p + 5.f * i - 2.f * j},
	      {p + 2.f * i - 5.f * j, p + 2.f * i + 5.f * j},
	      {p - 2.f * i - 5.f * j, p - 2.f * i + 5.f * j}}},
	    {"rectangle",
	     new CPSZoneRectangle,
	     {{p + x + y, p + x - y}, {p + x - y, p - x - y}, {p - x - y, p - x + y}, {p - x + y, p + x + y}}},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.What);
		CTwoLocated s;
		CRecordingDriver driver;
		s.System->setDriver(&driver);
		s.Source->bind(c.Zone);
		s.add(s.Source, CVector::Null);
		CMatrix m;
		m.setRotationAxes(CVector::J, CVector::K, CVector::I);
		m.setTranslation(p);
		dynamic_cast<IPSMover *>(c.Zone)->setInstanceMatrix(0, m);
		if (auto *rectangle = dynamic_cast<CPSZoneRectangle *>(c.Zone))
			rectangle->setInstanceScale3(0, CVector(3, 4, 1));
		s.System->setHighlighted(s.Source, nullptr, 0);
		c.Zone->step(PassToolRender, 0.f, 0.f);
		ASSERT_GT(driver.Draws.size(), 4u);
		for (uint32 k = 0; k < 4; ++k)
		{
			const auto &draw = driver.Draws[driver.Draws.size() - 4 + k];
			ASSERT_EQ(draw.Lines.size(), 2u) << k;
			expectNear(draw.position(draw.Lines[0]), c.Lines[k].first);
			expectNear(draw.position(draw.Lines[1]), c.Lines[k].second);
			EXPECT_EQ(draw.Material.getColor(), CRGBA(255, 0, 0, 255)) << k;
		}
	}
	// Without a font the three axis labels of each basis are refused.
	expectAssertions(6);
}
