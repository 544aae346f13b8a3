#include "kiv/3d/particle/ps_attrib_makers.h"
#include "kiv/3d/particle/ps_emitter.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/common.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_bindable_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// An emitter on the source's elements, emitting into the target at speed 0 along +z.
struct CEmitterFixture : CTwoLocated
{
	explicit CEmitterFixture(uint32 capacity = 1000) : CTwoLocated(capacity)
	{
		Emitter = new CPSEmitterDirectionnal;
		Emitter->setEmissionSpeed(0.f);
		Source->bind(Emitter);
		Emitter->attachEmittedType(Target);
	}
	void emitPass(float t) { Source->step(PassEmit, t, t); }

	CPSEmitterDirectionnal *Emitter = nullptr;
};

std::vector<float> trail(float stepTime, float duration)
{
	CEmitterFixture s;
	s.Emitter->setPeriod(0.02f);
	s.add(s.Source, CVector::Null, CVector(10, 0, 0));
	for (float t = 0.f; t + 1e-4f < duration; t += stepTime)
		s.System->step(SystemPassAnim, stepTime);
	std::vector<float> xs;
	for (const CVector &p : s.Target->getPositions())
		xs.push_back(p.x);
	std::sort(xs.begin(), xs.end());
	return xs;
}

} // namespace

TEST(PSEmitter, AFastEmitterLeavesAnEvenTrailWhateverTheStep)
{
	const std::vector<float> fine = trail(0.05f, 1.f), coarse = trail(0.1f, 1.f);
	ASSERT_GE(fine.size(), 45u);
	ASSERT_GE(coarse.size(), 45u);
	// One element every 0.02 s of a path at 10 m/s: every 0.2 m from the first emission on.
	for (std::size_t k = 0; k < fine.size(); ++k)
		EXPECT_NEAR(fine[k], 0.2f * float(k + 1), 2e-3f) << k;
	for (std::size_t k = 0; k < std::min(fine.size(), coarse.size()); ++k)
		EXPECT_NEAR(coarse[k], fine[k], 2e-3f) << k;
}

TEST(PSEmitter, RegularEmissionFollowsPeriodDelayAndLimit)
{
	{
		// No step time, no emission, even for a single emission.
		CEmitterFixture s;
		s.Emitter->setEmissionType(CPSEmitter::EmitOnce);
		s.add(s.Source, CVector::Null);
		s.emitPass(0.f);
		EXPECT_EQ(s.Target->elementCount(), 0u);
		s.emitPass(0.1f);
		s.emitPass(0.1f);
		EXPECT_EQ(s.Target->elementCount(), 1u);
	}
	{
		// A period of 0 emits at every pass and leaves the phase growing.
		CEmitterFixture s;
		s.Emitter->setPeriod(0.f);
		s.Emitter->setGenNb(2);
		s.add(s.Source, CVector::Null);
		for (int i = 0; i < 3; ++i)
			s.emitPass(0.1f);
		EXPECT_EQ(s.Target->elementCount(), 6u);
		EXPECT_NEAR(s.Emitter->getPhases()[0], 0.3f, 1e-6f);
	}
	{
		// Delay 1, period 0.5: the first emission at 1.5, then every 0.5, the phase staying in [1, 1.5).
		CEmitterFixture s;
		s.Emitter->enableTimeAccurateEmission(false);
		s.Emitter->setPeriod(0.5f);
		s.Emitter->setEmitDelay(1.f);
		s.add(s.Source, CVector::Null);
		std::vector<uint32> counts;
		for (int i = 0; i < 10; ++i)
		{
			s.emitPass(0.25f);
			counts.push_back(s.Target->elementCount());
			if (counts.back() > 0)
			{
				EXPECT_GE(s.Emitter->getPhases()[0], 1.f);
				EXPECT_LT(s.Emitter->getPhases()[0], 1.5f);
			}
		}
		EXPECT_EQ(counts, (std::vector<uint32>{0, 0, 0, 0, 0, 1, 1, 2, 2, 3}));
	}
}

TEST(PSEmitter, TheLimitHoldsUntilALoadRestartsTheCounters)
{
	CEmitterFixture s;
	s.Emitter->setPeriod(0.1f);
	s.add(s.Source, CVector::Null);
	s.add(s.Source, CVector::Null);
	s.Emitter->setMaxEmissionCount(3);
	for (int i = 0; i < 20; ++i)
		s.emitPass(0.25f);
	EXPECT_EQ(s.Target->elementCount(), 6u);

	CCountedPtr<CParticleSystem> copy = readSystemBytes(writeSystem(s.System));
	auto *target = dynamic_cast<CPSLocated *>(copy->getProcess(1));
	auto *source = dynamic_cast<CPSLocated *>(copy->getProcess(0));
	ASSERT_TRUE(source && target);
	for (int i = 0; i < 20; ++i)
		source->step(PassEmit, 0.25f, 0.25f);
	EXPECT_EQ(target->elementCount(), 12u);
}

TEST(PSEmitter, ATimeAccurateBurstSpreadsItsElementsOverTheStep)
{
	CEmitterFixture s;
	s.Emitter->setPeriod(0.1f);
	s.Emitter->setEmissionSpeed(1.f);
	s.add(s.Source, CVector::Null, CVector(1, 0, 0));
	s.emitPass(0.35f);
	ASSERT_EQ(s.Target->elementCount(), 3u);
	// Most recent first: t0 = 0.05 after its emission, then 0.15 and 0.25, each moved on by its own age.
	const float ages[3] = {0.05f, 0.15f, 0.25f};
	for (uint32 k = 0; k < 3; ++k)
	{
		EXPECT_NEAR(s.Target->getAges()[k], ages[k], 1e-6f);
		EXPECT_NEAR(s.Target->getPositions()[k].x, -ages[k], 1e-6f);
		EXPECT_NEAR(s.Target->getPositions()[k].z, ages[k], 1e-6f);
	}

	// A burst larger than the emitted located stops at its capacity.
	CEmitterFixture small(2);
	small.Emitter->setPeriod(0.1f);
	small.add(small.Source, CVector::Null);
	small.emitPass(0.55f);
	EXPECT_EQ(small.Target->elementCount(), 2u);
}

TEST(PSEmitter, EachElementOfABurstIsAgedAndMovedByItsOwnShareOfTheStep)
{
	// A burst of three in a step of 0.35 s: shares 0.05, 0.15 and 0.25 s, most recent first, emitted along +z at
	// 1 unit a second. The emitted located decides what a share does.
	enum TTarget
	{
		LifeOfOne,
		ShortLife,
		Forever,
		TwiceAsOld,
		Colliding,
		Parametric
	};
	const struct
	{
		TTarget Target;
		std::vector<float> Ages, Zs;
	} cases[] = {
	    {LifeOfOne, {0.05f, 0.15f, 0.25f}, {0.05f, 0.15f, 0.25f}},
	    {ShortLife, {0.25f, 0.75f}, {0.05f, 0.15f}}, // a life of 0.2 s: the oldest is dead at once
	    {Forever, {0.05f, 0.15f, 0.25f}, {0.05f, 0.15f, 0.25f}},
	    {TwiceAsOld, {0.1f, 0.3f, 0.5f}, {0.05f, 0.15f, 0.25f}}, // real time runs twice as fast: only ages follow
	    {Colliding, {0.05f, 0.15f, 0.25f}, {0, 0, 0}},           // the coming motion pass moves each by its share
	    {Parametric, {0.05f, 0.15f, 0.25f}, {0, 0, 0}},          // each path starts earlier by its share
	};
	for (const auto &c : cases)
	{
		CEmitterFixture s;
		s.Emitter->setPeriod(0.1f);
		s.Emitter->setEmissionSpeed(1.f);
		s.add(s.Source, CVector::Null);
		// Ages count lives of 1 s, 0.2 s for the short one, or seconds for elements that last forever.
		s.Target->setLastForever(c.Target == Forever);
		if (c.Target == ShortLife)
			s.Target->setInitialLife(0.2f);
		if (c.Target == Colliding)
			s.Target->acquireCollisionInfo();
		if (c.Target == Parametric)
			s.Target->startParametricMotion();
		s.Source->step(PassEmit, 0.35f, c.Target == TwiceAsOld ? 0.7f : 0.35f);
		ASSERT_EQ(s.Target->elementCount(), c.Ages.size()) << c.Target;
		for (uint32 k = 0; k < c.Ages.size(); ++k)
		{
			EXPECT_NEAR(s.Target->getAges()[k], c.Ages[k], 1e-6f) << c.Target << " " << k;
			EXPECT_NEAR(s.Target->getPositions()[k].z, c.Zs[k], 1e-6f) << c.Target << " " << k;
			const float share = 0.05f + 0.1f * float(k);
			if (c.Target == Colliding)
			{
				EXPECT_NEAR((*s.Target->getCollisionInfo())[k].TimeFactor, share / 0.35f, 1e-6f) << k;
			}
			if (c.Target == Parametric)
			{
				EXPECT_NEAR(s.Target->getParametricInfos()[k].Date, -share, 1e-6f) << k;
			}
		}
		if (c.Target == Colliding)
			s.Target->dropCollisionInfo();
	}
}

TEST(PSEmitter, ATimeAccurateBurstStartsWhereTheOwnerWasWhetherItsMotionIsParametricOrNot)
{
	for (const bool parametric : {false, true})
	{
		CEmitterFixture s;
		s.System->enableSubStepping(false);
		s.Emitter->setPeriod(0.1f);
		s.add(s.Source, CVector::Null, CVector(1, 0, 0));
		if (parametric)
			s.Source->startParametricMotion();
		// One step of 0.35 s from date 0: emissions at the dates 0.3, 0.2 and 0.1, most recent first, each from
		// where the owner was then; the emitted elements do not move.
		s.System->step(SystemPassAnim, 0.35f);
		ASSERT_EQ(s.Target->elementCount(), 3u) << parametric;
		const float xs[3] = {0.3f, 0.2f, 0.1f};
		for (uint32 k = 0; k < 3; ++k)
		{
			const CVector &p = s.Target->getPositions()[k];
			EXPECT_NEAR(p.x, xs[k], 1e-5f) << parametric << " " << k;
			EXPECT_EQ(CVector(0, p.y, p.z), CVector::Null) << parametric << " " << k;
		}
		EXPECT_NEAR(s.Source->getPositions()[0].x, 0.35f, 1e-6f) << parametric;
	}
}

TEST(PSEmitter, WithoutAnEmittedTypeNothingIsEmitted)
{
	CEmitterFixture s;
	s.Emitter->setEmissionType(CPSEmitter::EmitAtBounce);
	s.add(s.Source, CVector::Null);
	s.Emitter->attachEmittedType(nullptr);
	EXPECT_TRUE(s.Target->getDestructionObservers().empty());
	s.Emitter->emitNow(0, 5);
	s.Emitter->elementBounced(0);
	EXPECT_EQ(s.Target->elementCount(), 0u);

	// emitNow asks the generation maker for element 0.
	s.Emitter->attachEmittedType(s.Target);
	s.add(s.Source, CVector::Null);
	auto *maker = new CTestMaker<uint32>(3);
	s.Emitter->setGenNbScheme(maker);
	s.Emitter->emitNow(1, 2);
	EXPECT_EQ(s.Target->elementCount(), 6u);
	EXPECT_EQ(maker->Asked, std::vector<uint32>{0});
	// The emitted located going away clears the link.
	s.System->remove(s.Target);
	EXPECT_EQ(s.Emitter->getEmittedType(), nullptr);
}

TEST(PSEmitter, EachKindEmitsAsItsShapeSays)
{
	registerBindableTestClasses();
	kvsrand(7);
	CEmitterFixture s;
	s.add(s.Source, CVector(1, 2, 3), CVector(1, 0, 0));
	CVector pos, speed;

	s.Emitter->setDirection(CVector(0, 0, 2));
	s.Emitter->setEmissionSpeed(1.f);
	s.Emitter->computeEmission(CVector(1, 2, 3), 0, pos, speed);
	EXPECT_EQ(speed, CVector(0, 0, 2));
	EXPECT_EQ(pos, CVector(1, 2, 3));

	const auto kind = [&](CPSModulatedEmitterBase *e)
	{
		s.Source->bind(e);
		e->attachEmittedType(s.Target);
		e->setEmissionSpeed(3.f);
		return e;
	};
	auto *radial = static_cast<CPSRadialEmitter *>(kind(new CPSRadialEmitter));
	auto *conic = static_cast<CPSEmitterConic *>(kind(new CPSEmitterConic));
	conic->setRadius(0.f);
	conic->setDirection(CVector(0, 3, 4));
	auto *omni = kind(new CPSEmitterOmni);
	auto *sphere = kind(new CPSSphericalEmitter);
	static_cast<CPSSphericalEmitter *>(sphere)->setInstanceScale(0, 0.f);
	auto *rectangle = kind(new CPSEmitterRectangle);
	for (int i = 0; i < 50; ++i)
	{
		radial->computeEmission(CVector::Null, 0, pos, speed);
		EXPECT_NEAR(speed.z, 0.f, 1e-5f);
		EXPECT_NEAR(speed.norm(), 3.f, 1e-4f);
		conic->computeEmission(CVector::Null, 0, pos, speed);
		EXPECT_NEAR((speed - CVector(0, 1.8f, 2.4f)).norm(), 0.f, 1e-5f);
		omni->computeEmission(CVector::Null, 0, pos, speed);
		EXPECT_NEAR(speed.norm(), 3.f, 1e-4f);
		sphere->computeEmission(CVector(1, 2, 3), 0, pos, speed);
		EXPECT_EQ(pos, CVector(1, 2, 3));
		EXPECT_NEAR(speed.norm(), 3.f, 1e-4f);
		rectangle->computeEmission(CVector(1, 2, 3), 0, pos, speed);
		EXPECT_EQ(speed, CVector(0, 0, -3));
		EXPECT_EQ(pos.z, 3.f);
		EXPECT_TRUE(std::fabs(pos.x - 1.f) <= 1.f && std::fabs(pos.y - 2.f) <= 1.f);
	}

	// In the owner's speed basis, +z is the owner element's direction of motion.
	CEmitterFixture b;
	b.Emitter->setEmissionSpeed(1.f);
	b.Emitter->enableSpeedBasisEmission(true);
	b.add(b.Source, CVector::Null, CVector(2, 0, 0));
	b.Emitter->emitNow(0, 1);
	ASSERT_EQ(b.Target->elementCount(), 1u);
	EXPECT_NEAR((b.Target->getSpeeds()[0] - CVector(1, 0, 0)).norm(), 0.f, 1e-6f);
}

TEST(PSEmitter, RectangleEmittersMoveAndScaleAsInstances)
{
	CEmitterFixture s;
	auto *rectangle = new CPSEmitterRectangle;
	s.Source->bind(rectangle);
	s.add(s.Source, CVector(1, 1, 1));
	rectangle->setInstanceScale3(0, CVector(3, 4, 5));
	EXPECT_EQ(rectangle->getInstanceScale(0), CVector(3, 4, 1));
	CMatrix m;
	m.setRotationAxes(CVector::J, CVector::K, CVector::I);
	m.setTranslation(CVector(5, 6, 7));
	rectangle->setInstanceMatrix(0, m);
	const CMatrix back = rectangle->getInstanceMatrix(0);
	EXPECT_EQ(back.getAxisI(), CVector::J);
	EXPECT_EQ(back.getAxisK(), CVector::I);
	EXPECT_EQ(s.Source->getPositions()[0], CVector(5, 6, 7));
}

TEST(PSEmitter, TheEmitterPartIsStoredFieldByFieldAndOlderFormsKeepWhatTheyLack)
{
	// The emitter part of an unowned emitter, after its bindable part.
	struct CEmitterPart
	{
		CPSEmitter &E;
		void serialize(IStream &f) { E.CPSEmitter::serialize(f); }
	};
	const auto bindablePart = []
	{
		CPSEmitterDirectionnal plain;
		CMemStream out(false);
		plain.CPSLocatedBindable::serialize(out);
		return std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength());
	};
	// No emitted located, then the phases: version 3, at most 1, none, room for 1.
	const auto head = [&](uint8 version)
	{ return CBytes().u8(version).bytes(bindablePart()).u64(0).u8(3).u32(1).u32(0).u32(1); };

	CPSEmitterDirectionnal e;
	e.setSpeedInheritanceFactor(0.75f);
	e.enableSpeedBasisEmission(true);
	e.setPeriod(0.25f);
	e.setEmitDelay(0.5f);
	e.setGenNb(3);
	e.setSpeedInOwnerBasis(false);
	e.enableTimeAccurateEmission(false);
	CEmitterPart written{e};
	// Inheritance, speed basis, regular mode, no period maker, the period, the delay, no limit, no generation maker,
	// the count, the two flags.
	EXPECT_EQ(writtenBytes(written),
	          head(4).f32(0.75f).u8(1).u32(0).u8(0).f32(0.25f).f32(0.5f).u8(0).u8(0).u32(3).u8(0).u8(0).Data);

	const struct
	{
		std::vector<uint8> Bytes;
		CPSEmitter::TEmissionMode Mode;
		float Period, Delay;
		uint32 Count;
		bool DirectionInOwnerBasis, TimeAccurate;
	} cases[] = {
	    // Version 1: neither delay, limit, direction flag nor time-accurate flag; they keep their values.
	    {head(1).f32(0.5f).u8(0).u32(0).u8(0).f32(0.125f).u8(0).u32(2).Data, CPSEmitter::EmitRegular, 0.125f, 2.f, 2,
	     false, false},
	    // Version 2 adds the direction flag.
	    {head(2).f32(0.5f).u8(0).u32(0).u8(0).f32(0.125f).u8(0).u32(2).u8(1).Data, CPSEmitter::EmitRegular, 0.125f, 2.f,
	     2, true, false},
	    // Version 3 adds the delay and the limit.
	    {head(3).f32(0.5f).u8(0).u32(0).u8(0).f32(0.125f).f32(0.25f).u8(0).u8(0).u32(2).u8(1).Data,
	     CPSEmitter::EmitRegular, 0.125f, 0.25f, 2, true, false},
	    // Outside regular emission neither period nor delay is stored.
	    {head(4).f32(0.5f).u8(0).u32(1).u8(0).u32(5).u8(1).u8(1).Data, CPSEmitter::EmitAtDeath, 9.f, 2.f, 5, true,
	     true},
	};
	for (const auto &c : cases)
	{
		CPSEmitterDirectionnal r;
		r.setPeriod(9.f);
		r.setEmitDelay(2.f);
		r.setSpeedInOwnerBasis(false);
		r.enableTimeAccurateEmission(false);
		CEmitterPart part{r};
		readBytes(part, c.Bytes);
		EXPECT_EQ(r.getEmissionType(), c.Mode);
		EXPECT_EQ(r.getPeriod(), c.Period);
		EXPECT_EQ(r.getEmitDelay(), c.Delay);
		EXPECT_EQ(r.getGenNb(), c.Count);
		EXPECT_EQ(r.getSpeedInheritanceFactor(), 0.5f);
		EXPECT_EQ(r.isSpeedInOwnerBasis(), c.DirectionInOwnerBasis);
		EXPECT_EQ(r.isTimeAccurateEmissionEnabled(), c.TimeAccurate);
	}

	// Makers in place of the period and of the generation count, each met first, under the ids 1 and 2 that a
	// writer gives them: a test maker of 0.75, and an unsigned blender from 2 to 6.
	registerBindableTestClasses();
	CBytes makers = head(4).f32(0).u8(0).u32(0);
	makers.u8(1).u64(1).str("CTestMaker").u8(1).f32(0.75f).u8(0);
	makers.f32(0).u8(0);
	makers.u8(1).u64(2).str("CPSUIntBlender").u8(2).u8(1).f32(1).u8(1).u32(2).u32(6).u32(0).u8(0);
	makers.u8(1).u8(1);
	CPSEmitterDirectionnal withMakers;
	withMakers.setPeriodScheme(new CTestMaker<float>(9.f));
	CEmitterPart part{withMakers};
	readBytes(part, makers.Data);
	auto *period = dynamic_cast<CTestMaker<float> *>(withMakers.getPeriodScheme());
	ASSERT_NE(period, nullptr);
	EXPECT_EQ(period->Value, 0.75f);
	auto *count = dynamic_cast<CPSUIntBlender *>(withMakers.getGenNbScheme());
	ASSERT_NE(count, nullptr);
	EXPECT_EQ(count->maxValue(), 6u);
	EXPECT_EQ(writtenBytes(part), makers.Data);

	// Versions outside 1 to 4 are refused.
	for (uint8 version : {0, 5})
	{
		CPSEmitterDirectionnal r;
		CEmitterPart refused{r};
		EXPECT_THROW(readBytes(refused, head(version).f32(0).u8(0).u32(1).u8(0).u32(1).u8(1).u8(1).Data), EStream)
		    << int(version);
	}
}

TEST(PSEmitter, StoredEmittersKeepTheirSettingsAndTheirLink)
{
	CEmitterFixture s;
	s.Emitter->setDirection(CVector(1, 2, 3));
	s.Emitter->setPeriod(0.25f);
	s.Emitter->setEmitDelay(0.5f);
	s.Emitter->setSpeedInheritanceFactor(0.75f);
	s.add(s.Source, CVector::Null);
	auto *rectangle = new CPSEmitterRectangle;
	s.Source->bind(rectangle);
	rectangle->attachEmittedType(s.Target);
	const std::vector<uint8> bytes = writeSystem(s.System);
	CCountedPtr<CParticleSystem> copy = readSystemBytes(bytes);
	auto *source = dynamic_cast<CPSLocated *>(copy->getProcess(0));
	auto *e = dynamic_cast<CPSEmitterDirectionnal *>(source->getBoundObject(0));
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->getDirection(), CVector(1, 2, 3));
	EXPECT_EQ(e->getPeriod(), 0.25f);
	EXPECT_EQ(e->getEmitDelay(), 0.5f);
	EXPECT_EQ(e->getSpeedInheritanceFactor(), 0.75f);
	EXPECT_EQ(e->getEmittedType(), copy->getProcess(1));
	EXPECT_EQ(writeSystem(copy), bytes);
	expectDamagedDataFails(bytes, readsAndDeletes);
	KVMISC::resetFailedAssertionCount();

	// An emitter that its emitted located does not list as an observer is refused: the located's list of one
	// observer (a count, then the emitter's id) becomes an empty one.
	CEmitterFixture single;
	std::vector<uint8> broken = writeSystem(single.System);
	const std::string name = "CPSEmitterDirectionnal";
	const auto at = std::search(broken.begin(), broken.end(), name.begin(), name.end());
	ASSERT_NE(at, broken.end());
	// The class name's length (4 bytes) follows the emitter's 8-byte id.
	std::vector<uint8> list = {1, 0, 0, 0};
	list.insert(list.end(), at - 12, at - 4);
	const auto observers = std::search(at, broken.end(), list.begin(), list.end());
	ASSERT_NE(observers, broken.end());
	observers[0] = 0;
	broken.erase(observers + 4, observers + 12);
	EXPECT_THROW(readSystemBytes(broken), EInvalidDataStream);
}

TEST(PSEmitter, ADeathFiresTheEmittersOfItsTriggerFromEachOfTheirElements)
{
	constexpr uint32 Trigger = 0x1234;
	CEmitterFixture s;
	s.Emitter->setExternalId(Trigger);
	// Neither an emitter of another id nor a bindable of another kind answers the trigger.
	auto *other = new CPSEmitterDirectionnal;
	s.Source->bind(other);
	other->attachEmittedType(s.Target);
	other->setExternalId(Trigger + 1);
	auto *force = new CPSGravity;
	s.Source->bind(force);
	force->setExternalId(Trigger);
	s.add(s.Source, CVector(1, 0, 0));
	s.add(s.Source, CVector(2, 0, 0));

	auto *dying = new CPSLocated;
	s.System->attach(dying);
	dying->setCapacity(10);
	dying->setLastForever(false);
	dying->setInitialLife(1.f);
	dying->setEmitOnDeath(true, Trigger);
	for (int i = 0; i < 3; ++i)
		s.add(dying, CVector::Null);

	const auto xs = [&]
	{
		std::vector<float> v;
		for (const CVector &p : s.Target->getPositions())
			v.push_back(p.x);
		std::sort(v.begin(), v.end());
		return v;
	};
	// One element from each element of the emitter's own located, for each death.
	dying->removeElement(1);
	EXPECT_EQ(xs(), (std::vector<float>{1, 2}));
	// Deaths of old age fire it as well.
	dying->addTimeToAges(1.5f);
	EXPECT_EQ(dying->elementCount(), 0u);
	EXPECT_EQ(xs(), (std::vector<float>{1, 1, 1, 2, 2, 2}));

	dying->setEmitOnDeath(false, Trigger);
	s.add(dying, CVector::Null);
	dying->removeElement(0);
	EXPECT_EQ(s.Target->elementCount(), 6u);
}

TEST(PSEmitter, EachKindTurnsItsDrawsIntoAPositionAndASpeed)
{
	registerBindableTestClasses();
	CEmitterFixture s;
	const CVector source(1, 2, 3);
	s.add(s.Source, source);
	const auto normalized = [](CVector v) { return v.norm() != 0.f ? v / v.norm() : v; };
	// The three draws a, b, c that the generator gives after that seed, as the vector (c, b, a) mapped to [-1, 1].
	const auto draws = [](uint32 seed)
	{
		kvsrand(seed);
		const double a = kvrand(), b = kvrand(), c = kvrand();
		const double k = 2.0 / 32767.0;
		return std::array<double, 6>{a, b, c, c * k - 1.0, b * k - 1.0, a * k - 1.0};
	};
	const auto cube = [&](uint32 seed)
	{
		const auto d = draws(seed);
		return CVector(float(d[3]), float(d[4]), float(d[5]));
	};
	const CVector k = CVector::K;
	auto *omni = new CPSEmitterOmni;
	auto *radial = new CPSRadialEmitter;
	auto *conic = new CPSEmitterConic;
	auto *spherical = new CPSSphericalEmitter;
	auto *rectangle = new CPSEmitterRectangle;
	for (CPSModulatedEmitterBase *e :
	     {static_cast<CPSModulatedEmitterBase *>(omni), static_cast<CPSModulatedEmitterBase *>(radial),
	      static_cast<CPSModulatedEmitterBase *>(conic), static_cast<CPSModulatedEmitterBase *>(spherical),
	      static_cast<CPSModulatedEmitterBase *>(rectangle)})
	{
		s.Source->bind(e);
		e->attachEmittedType(s.Target);
		e->setEmissionSpeed(3.f);
	}
	conic->setRadius(0.5f);
	spherical->setInstanceScale(0, 2.f);
	rectangle->setInstanceScale3(0, CVector(3, 4, 1));
	rectangle->setDirection(CVector(1, 2, 3));

	const struct
	{
		const char *What;
		CPSEmitter *Emitter;
		std::function<std::pair<CVector, CVector>(uint32)> Expected;
	} cases[] = {
	    {"omni", omni,
	     [&](uint32 seed)
	     {
		     const auto d = draws(seed);
		     const auto m = [](double x) { return float((sint32(x) % 1000) - 500) * 0.002f; };
		     return std::pair{source, 3.f * normalized(CVector(m(d[2]), m(d[1]), m(d[0])))};
	     }},
	    {"radial", radial,
	     [&](uint32 seed)
	     {
		     const CVector r = cube(seed);
		     return std::pair{source, 3.f * normalized(r - (r * k) * k)};
	     }},
	    {"conic", conic,
	     [&](uint32 seed)
	     {
		     CVector v = cube(seed) * (0.5f / cube(seed).norm());
		     v -= (v * k) * k;
		     return std::pair{source, 3.f * normalized(v + k)};
	     }},
	    {"spherical", spherical,
	     [&](uint32 seed)
	     {
		     const CVector r = normalized(cube(seed));
		     return std::pair{source + 2.f * r, 3.f * r};
	     }},
	    // Default basis X = (0, 1, 0), Y = (-1, 0, 0): the width along y, the height along -x, X x Y = z.
	    {"rectangle", rectangle,
	     [&](uint32 seed)
	     {
		     const auto d = draws(seed);
		     const float u = float(sint32(d[0]) % 32000) * 0.0000625f - 1.f;
		     const float w = float(sint32(d[1]) % 32000) * 0.0000625f - 1.f;
		     return std::pair{source + CVector(-4.f * u, 3.f * w, 0), CVector(-6, 3, 9)};
	     }},
	};
	for (const auto &c : cases)
		for (uint32 seed : {1u, 7u, 12345u})
		{
			SCOPED_TRACE(std::string(c.What) + " " + std::to_string(seed));
			const auto [pos, speed] = c.Expected(seed);
			kvsrand(seed);
			CVector gotPos, gotSpeed;
			c.Emitter->computeEmission(source, 0, gotPos, gotSpeed);
			EXPECT_NEAR((gotPos - pos).norm(), 0.f, 1e-5f);
			EXPECT_NEAR((gotSpeed - speed).norm(), 0.f, 1e-5f);
		}
}

TEST(PSEmitter, EachKindStoresItsPartsAfterTheEmitterPart)
{
	registerBindableTestClasses();
	// The emitter part of an emitter, as its own stream writes it: owner and emitted located included.
	const auto emitterPart = [](CPSEmitter &e)
	{
		struct CEmitterPart
		{
			CPSEmitter &E;
			void serialize(IStream &f) { E.CPSEmitter::serialize(f); }
		} part{e};
		return writtenBytes(part);
	};
	CEmitterFixture s(4);
	s.add(s.Source, CVector::Null);
	auto *conic = new CPSEmitterConic;
	auto *rectangle = new CPSEmitterRectangle;
	for (CPSModulatedEmitterBase *e :
	     {static_cast<CPSModulatedEmitterBase *>(conic), static_cast<CPSModulatedEmitterBase *>(rectangle)})
	{
		s.Source->bind(e);
		e->setEmissionSpeed(2.5f);
	}
	conic->setDirection(CVector(1, 2, 3));
	conic->setRadius(0.75f);
	rectangle->setInstanceScale3(0, CVector(3, 4, 1));
	rectangle->setDirection(CVector(5, 6, 7));
	// Conic version, then the directional form (its version, the emitter part, no speed maker, the speed, the
	// direction), then the radius.
	EXPECT_EQ(writtenBytes(*conic),
	          CBytes().u8(1).u8(1).bytes(emitterPart(*conic)).u8(0).f32(2.5f).f32(1).f32(2).f32(3).f32(0.75f).Data);
	// One version, the emitter part, the speed, then the bases, the half widths and heights (each an array of room 4
	// holding one value) and the direction.
	CBytes arrays;
	arrays.u8(3).u32(4).u32(1).u32(4).f32(0).f32(1).f32(0).f32(-1).f32(0).f32(0);
	arrays.u8(3).u32(4).u32(1).u32(4).f32(3);
	arrays.u8(3).u32(4).u32(1).u32(4).f32(4);
	EXPECT_EQ(
	    writtenBytes(*rectangle),
	    CBytes().u8(1).bytes(emitterPart(*rectangle)).u8(0).f32(2.5f).bytes(arrays.Data).f32(5).f32(6).f32(7).Data);
}

TEST(PSEmitter, EachKindOfNoOwnerReadsBackTheBytesItWrites)
{
	registerBindableTestClasses();
	// The emitter part of an emitter of no owner with the defaults: its version, the bindable part (version 4, no
	// owner, all LODs, the name, no id), no emitted located, no phase in room for 1, no inheritance, no speed basis,
	// regular emission every 0.02 s with no delay and no limit, one element at a time, the two flags set.
	const auto emitterPart = [](const std::string &name)
	{
		CBytes b;
		b.u8(4).u8(4).u64(0).u32(0).str(name).u32(0).u64(0).u8(3).u32(1).u32(0).u32(1);
		return b.f32(0).u8(0).u32(0).u8(0).f32(0.02f).f32(0).u8(0).u8(0).u32(1).u8(1).u8(1).Data;
	};
	const auto speed = [](CBytes &b) -> CBytes & { return b.u8(0).f32(2.5f); };
	const auto directional = [&](const std::string &name, const CVector &d)
	{
		CBytes b;
		speed(b.u8(1).bytes(emitterPart(name))).f32(d.x).f32(d.y).f32(d.z);
		return b;
	};
	const CBytes emptyArray = CBytes().u8(3).u32(1).u32(0).u32(1);

	const struct
	{
		std::function<CPSEmitter *()> Create, CreateDefault;
		std::vector<uint8> Bytes;
	} cases[] = {
	    {[] { return new CPSEmitterOmni; }, [] { return new CPSEmitterOmni; },
	     speed(CBytes().u8(1).bytes(emitterPart("EmitterOmni"))).Data},
	    {[] { return new CPSEmitterDirectionnal; }, [] { return new CPSEmitterDirectionnal; },
	     directional("DirectionnalEmitter", CVector(1, 2, 3)).Data},
	    // Its own version, then the directional form.
	    {[] { return new CPSRadialEmitter; }, [] { return new CPSRadialEmitter; },
	     CBytes().u8(1).bytes(directional("RadialEmitter", CVector(1, 2, 3)).Data).Data},
	    {[]
	     {
		     auto *e = new CPSEmitterConic;
		     e->setRadius(0.75f);
		     return e;
	     },
	     [] { return new CPSEmitterConic; },
	     CBytes().u8(1).bytes(directional("EmitterConic", CVector(1, 2, 3)).Data).f32(0.75f).Data},
	    {[] { return new CPSSphericalEmitter; }, [] { return new CPSSphericalEmitter; },
	     speed(CBytes().u8(1).bytes(emitterPart("spherical emitter"))).bytes(emptyArray.Data).Data},
	    {[] { return new CPSEmitterRectangle; }, [] { return new CPSEmitterRectangle; },
	     speed(CBytes().u8(1).bytes(emitterPart("EmitterRectangle")))
	         .bytes(emptyArray.Data)
	         .bytes(emptyArray.Data)
	         .bytes(emptyArray.Data)
	         .f32(1)
	         .f32(2)
	         .f32(3)
	         .Data},
	    // A speed maker, met first, under the id 1.
	    {[]
	     {
		     auto *e = new CPSEmitterOmni;
		     e->setSpeedScheme(new CTestMaker<float>(0.5f));
		     return e;
	     },
	     [] { return new CPSEmitterOmni; },
	     CBytes().u8(1).bytes(emitterPart("EmitterOmni")).u8(1).u64(1).str("CTestMaker").u8(1).f32(0.5f).u8(0).Data},
	};
	for (const auto &c : cases)
	{
		std::unique_ptr<CPSEmitter> written(c.Create()), read(c.CreateDefault());
		SCOPED_TRACE(written->getClassName());
		if (auto *modulated = dynamic_cast<CPSModulatedEmitterBase *>(written.get());
		    modulated && !modulated->getSpeedScheme())
			modulated->setEmissionSpeed(2.5f);
		if (auto *direction = dynamic_cast<CPSDirection *>(written.get()))
			direction->setDirection(CVector(1, 2, 3));
		EXPECT_EQ(writtenBytes(*written), c.Bytes);
		// Read into an emitter of the defaults, every stored field comes back: it writes the same bytes again.
		readBytes(*read, c.Bytes);
		EXPECT_EQ(writtenBytes(*read), c.Bytes);
	}
}

TEST(PSEmitter, EachKindRefusesACapacityOf65536WithItsOwnTextThenTheBasesText)
{
	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	// The kind's own text, the emitter part's, then one for each per-element array set to that capacity: the
	// phases, then the kind's own arrays.
	const std::string capacity = "\"capacity < (1 << 16)\" \n", size = "\"size < (1 << 16)\" \n",
	                  array = "\"nbInstances < (1 << 16)\" \n";
	const struct
	{
		std::function<CPSEmitter *()> Create;
		std::vector<std::string> Texts;
	} cases[] = {
	    {[] { return new CPSEmitterOmni; }, {capacity, size, array}},
	    {[] { return new CPSEmitterDirectionnal; }, {capacity, size, array}},
	    {[] { return new CPSRadialEmitter; }, {capacity, size, array}},
	    {[] { return new CPSEmitterConic; }, {capacity, size, array}},
	    {[] { return new CPSSphericalEmitter; }, {size, size, array, array}},
	    {[] { return new CPSEmitterRectangle; }, {size, size, array, array, array, array}},
	};
	uint32 fired = 0;
	for (const auto &c : cases)
	{
		std::unique_ptr<CPSEmitter> emitter(c.Create());
		asserts.Lines.clear();
		emitter->capacityChanged(1 << 16);
		EXPECT_EQ(asserts.texts(), c.Texts) << emitter->getClassName();
		fired += uint32(asserts.Lines.size());
	}
	expectAssertions(fired);
}
