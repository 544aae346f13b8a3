#include "kiv/3d/particle/ps_located.h"

#include "kiv/misc/common.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_bindable_fixtures.h"
#include "tests/3d/particle/ps_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace KV3D;
using namespace KVTEST;

TEST(PSLocated, CreationTellsTheBindablesBeforeCountingAndRefusesWhenFull)
{
	CSystemFixture f(3);
	EXPECT_EQ(f.Recorder->Log, (std::vector<std::string>{"cap 3"}));
	for (sint32 i = 0; i < 3; ++i)
		EXPECT_EQ(f.Located->createElement(CVector(float(i), 0, 0), CVector(0, 0, 1), nullptr, 0), i);
	f.Located->acquireCollisionInfo();
	EXPECT_EQ(f.Located->createElement(CVector(9, 9, 9), CVector::Null, nullptr, 0), -1);
	EXPECT_EQ(f.Located->elementCount(), 3u);
	EXPECT_EQ(f.Located->getCollisionInfo()->getSize(), 3u);
	EXPECT_EQ(f.xs(), (std::vector<float>{0, 1, 2}));
	// The recorder read the new element's position at the index the located had not counted yet.
	EXPECT_EQ(f.memory(), (std::vector<float>{0, 1, 2}));
	// Counted: a second zone's reference keeps the records until it too is given back.
	f.Located->acquireCollisionInfo();
	f.Located->dropCollisionInfo();
	ASSERT_NE(f.Located->getCollisionInfo(), nullptr);
	EXPECT_EQ(f.Located->getCollisionInfo()->getSize(), 3u);
	f.Located->dropCollisionInfo();
	EXPECT_EQ(f.Located->getCollisionInfo(), nullptr);
}

TEST(PSLocated, ABindableOfAnotherLocatedIsNotBoundAgain)
{
	// A located owns its bindables: one that another located holds stays there, reported, and is deleted once.
	CSystemFixture f;
	f.fill(2);
	auto *other = new CPSLocated;
	f.System->attach(other);
	f.Recorder->Log.clear();
	other->bind(f.Recorder);
	expectAssertions(1);
	EXPECT_EQ(other->getNbBoundObjects(), 0u);
	EXPECT_EQ(f.Recorder->getOwner(), f.Located);
	EXPECT_TRUE(f.Recorder->Log.empty());
	EXPECT_EQ(f.memory(), (std::vector<float>{0, 1}));
}

TEST(PSLocated, TheMakersGiveMassAndLifeFromTheEmittingElement)
{
	CSystemFixture f;
	auto *source = new CPSLocated;
	f.System->attach(source);
	source->setCapacity(5);
	f.Located->setInitialMass(2.f);
	f.Located->setInitialLife(4.f);
	auto *mass = new CTestMaker<float>(0.5f);
	auto *life = new CTestMaker<float>(0.25f);
	f.Located->setMassScheme(mass);
	f.Located->setLifeScheme(life);
	// From element 3 of the source: its makers' answers, asked for that element.
	f.Located->createElement(CVector::Null, CVector::Null, source, 3);
	// Without an emitter the makers are not asked: the constants of before.
	f.Located->createElement(CVector::Null, CVector::Null, nullptr, 0);
	EXPECT_EQ(mass->Asked, (std::vector<uint32>{3}));
	EXPECT_EQ(life->Asked, (std::vector<uint32>{3}));
	EXPECT_EQ(std::vector<float>(f.Located->getInverseMasses().begin(), f.Located->getInverseMasses().end()),
	          (std::vector<float>{2.f, 0.5f}));
	EXPECT_EQ(std::vector<float>(f.Located->getAgeRates().begin(), f.Located->getAgeRates().end()),
	          (std::vector<float>{4.f, 0.25f}));
}

TEST(PSLocated, SurvivorsKeepTheirValuesWhenAMiddleElementDies)
{
	CSystemFixture f;
	f.fill(5);
	f.Located->removeElement(1);
	// The last element moved into the hole, in the located's arrays and in the bindable's alike.
	EXPECT_EQ(f.xs(), (std::vector<float>{0, 4, 2, 3}));
	EXPECT_EQ(f.memory(), f.xs());
	f.Located->removeElement(3);
	EXPECT_EQ(f.xs(), (std::vector<float>{0, 4, 2}));
	EXPECT_EQ(f.memory(), f.xs());
}

TEST(PSLocated, AgeingRemovesWhatReachesTheEndOfItsLife)
{
	struct
	{
		bool Forever;
		float Life;
		std::vector<float> StoredAges;
		float Step;
		std::vector<float> Survivors;       // by x
		std::vector<float> MakerRates = {}; // with a life maker, the rates it gave
	} cases[] = {
	    {true, 1.f, {0.f, 5.f}, 2.f, {0, 1}},                  // ages grow past 1 and nothing dies
	    {false, 0.f, {0.f, 0.f, 0.f}, 0.01f, {}},              // a life of 0 kills every element
	    {false, 2.f, {0.9f, 0.1f, 0.95f, 0.2f}, 0.2f, {3, 1}}, // two deaths in one pass; each element aged once
	    {false, 10.f, {0.0f, 0.999f}, 0.1f, {0}},              // stored ages older than the system still die
	    // A life maker's rates, even with a constant life of 0: 1.1 dies, 0.1 + 1.2 moved into its place dies,
	    // then 0.8 lives.
	    {false, 0.f, {0.5f, 0.5f, 0.1f}, 0.3f, {1}, {2.f, 1.f, 4.f}},
	};
	for (const auto &c : cases)
	{
		CSystemFixture f;
		f.Located->setLastForever(c.Forever);
		f.Located->setInitialLife(c.Life);
		if (c.MakerRates.empty())
			f.fill(uint32(c.StoredAges.size()));
		else
		{
			// Emitted elements take their lives from the maker.
			auto *life = new CTestMaker<float>;
			f.Located->setLifeScheme(life);
			auto *source = new CPSLocated;
			f.System->attach(source);
			for (uint32 i = 0; i < c.MakerRates.size(); ++i)
			{
				life->Value = 1.f / c.MakerRates[i];
				f.Located->createElement(CVector(float(i), 0, 0), CVector::Null, source, 0);
			}
		}
		for (uint32 i = 0; i < c.StoredAges.size(); ++i)
			f.Located->getAges()[i] = c.StoredAges[i];
		f.Located->addTimeToAges(c.Step);
		EXPECT_EQ(f.xs(), c.Survivors) << c.Life;
		EXPECT_EQ(f.memory(), c.Survivors) << c.Life;
	}
	CSystemFixture f;
	f.Located->setInitialLife(0.f);
	f.fill(1);
	EXPECT_FLOAT_EQ(f.Located->getAgeRates()[0], 10000000.f);
}

TEST(PSLocated, MotionMovesByTheSpeedAndFrameSkipHoldsIt)
{
	CSystemFixture f(20);
	for (uint32 i = 0; i < 11; ++i)
		f.Located->createElement(CVector(float(i), 0, 0), CVector(1, 2, float(i)), nullptr, 0);
	f.Located->step(PassMotion, 0.5f, 0.5f);
	for (uint32 i = 0; i < 11; ++i)
		EXPECT_EQ(f.Located->getPositions()[i], CVector(float(i) + 0.5f, 1.f, 0.5f * float(i))) << i;

	// With a frame skip of 1 only even render counts move.
	f.Located->setFrameSkip(1);
	const CVector before = f.Located->getPositions()[0];
	f.System->step(SystemPassBlendRender, 0.f); // render count 1
	f.Located->step(PassMotion, 1.f, 1.f);
	EXPECT_EQ(f.Located->getPositions()[0], before);
	f.System->step(SystemPassBlendRender, 0.f); // render count 2
	f.Located->step(PassMotion, 1.f, 1.f);
	EXPECT_EQ(f.Located->getPositions()[0], before + CVector(1, 2, 0));

	// The largest skip that a file can hold moves only at render counts whose low 32 bits are 0.
	f.Located->setFrameSkip(0xFFFFFFFF);
	f.Located->step(PassMotion, 1.f, 1.f);
	EXPECT_EQ(f.Located->getPositions()[0], before + CVector(1, 2, 0));
}

TEST(PSLocated, CreationsDuringANotificationAreCarriedOutByTheNextMotionPassTopFirst)
{
	// A bindable that, hearing of an element at x, asks its own located for elements at the xs planned for x.
	struct CSpawner : CRecorderParticle
	{
		void elementCreated(CPSLocated *e, uint32 i) override
		{
			CRecorderParticle::elementCreated(e, i);
			for (const float x : Planned[_Owner->getPositions()[_Owner->elementCount()].x])
				Results.push_back(_Owner->createElement(CVector(x, 0, 0), CVector(0, 1, 0), nullptr, 0));
		}
		std::map<float, std::vector<float>> Planned;
		std::vector<sint32> Results;
	};
	CSystemFixture f;
	auto *spawner = new CSpawner;
	spawner->Planned = {{1.f, {10.f, 20.f}}, {20.f, {21.f}}};
	f.Located->bind(spawner);
	f.Located->createElement(CVector(1, 0, 0), CVector::Null, nullptr, 0);
	EXPECT_EQ(spawner->Results, (std::vector<sint32>{-1, -1}));
	EXPECT_EQ(f.Located->elementCount(), 1u);

	// The stack holds 10 under 20. 20 is carried out first and queues 21 on top, which comes before 10: all in
	// the same pass, with positions and speeds used as they were asked.
	f.Located->step(PassMotion, 0.f, 0.f);
	ASSERT_EQ(f.xs(), (std::vector<float>{1, 20, 21, 10}));
	EXPECT_EQ(f.Located->getSpeeds()[3], CVector(0, 1, 0));
	EXPECT_EQ(spawner->Results, (std::vector<sint32>{-1, -1, -1}));
	f.Located->step(PassMotion, 0.f, 0.f);
	EXPECT_EQ(f.Located->elementCount(), 4u);

	// Queued again, 10 under 20: they are stored from the bottom of the stack up, and read back in that order.
	f.Located->createElement(CVector(1, 0, 0), CVector::Null, nullptr, 0);
	CBytes pending;
	pending.u32(2).f32(10).f32(0).f32(0).f32(0).f32(1).f32(0).f32(20).f32(0).f32(0).f32(0).f32(1).f32(0);
	const std::vector<uint8> stored = writeSystem(f.System);
	EXPECT_NE(std::search(stored.begin(), stored.end(), pending.Data.begin(), pending.Data.end()), stored.end());
	CCountedPtr<CParticleSystem> copy = readSystemBytes(stored);
	auto *located = static_cast<CPSLocated *>(copy->getProcess(0));
	located->step(PassMotion, 0.f, 0.f);
	std::vector<float> xs;
	for (const CVector &p : located->getPositions())
		xs.push_back(p.x);
	EXPECT_EQ(xs, (std::vector<float>{1, 20, 21, 10, 1, 20, 10}));

	// Requests that keep coming stop at the capacity.
	CSystemFixture full(5);
	auto *chain = new CSpawner;
	for (float x = 0; x < 10; ++x)
		chain->Planned[x] = {x + 1};
	full.Located->bind(chain);
	full.Located->createElement(CVector::Null, CVector::Null, nullptr, 0);
	full.Located->step(PassMotion, 0.f, 0.f);
	EXPECT_EQ(full.xs(), (std::vector<float>{0, 1, 2, 3, 4}));
}

TEST(PSLocated, TheNearestCollisionWinsAndDestroyRemovesTheElement)
{
	CSystemFixture f;
	for (uint32 i = 0; i < 3; ++i)
		f.Located->createElement(CVector(float(i), 0, 0), CVector(0, 0, 1), nullptr, 0);
	auto *near = new CScriptedZone;
	auto *far = new CScriptedZone;
	// The zones live in a second located of the same system.
	auto *zones = new CPSLocated;
	f.System->attach(zones);
	zones->bind(far);
	zones->bind(near);
	far->addTarget(f.Located);
	near->addTarget(f.Located);
	auto record = [](float d, float x)
	{
		CPSCollisionRecord r;
		r.Distance = d;
		r.NewPos = CVector(x, 5, 5);
		r.NewSpeed = CVector(0, 0, -1);
		return r;
	};
	far->Planned = {{0, record(2.f, 100)}, {1, record(1.f, 101)}};
	near->Planned = {{0, record(1.f, 200)}, {1, record(1.f, 201)}};
	far->computeCollisions(0.1f);
	near->computeCollisions(0.1f);
	f.Located->step(PassMotion, 1.f, 1.f);
	EXPECT_EQ(f.Located->getPositions()[0], CVector(200, 5, 5));
	EXPECT_EQ(f.Located->getPositions()[1], CVector(101, 5, 5)); // equal distances keep the first offer
	EXPECT_EQ(f.Located->getPositions()[2], CVector(2, 0, 1));

	// Destroy removes the element; the one moved into its index is still moved in the same pass.
	near->setResponse(CPSZone::ResponseDestroy);
	near->Planned = {{0, record(1.f, 0)}};
	near->computeCollisions(0.1f);
	f.Recorder->Log.clear();
	f.Located->step(PassMotion, 1.f, 1.f);
	ASSERT_EQ(f.Located->elementCount(), 2u);
	EXPECT_EQ(f.Located->getPositions()[0], CVector(2, 0, 2));
	EXPECT_EQ(f.Recorder->Log, (std::vector<std::string>{"bounce 0", "del 0"}));

	// A stored response the pass does not know bounces instead of holding the element.
	near->setResponse(7);
	near->Planned = {{1, record(1.f, 300)}};
	near->computeCollisions(0.1f);
	f.Located->step(PassMotion, 1.f, 1.f);
	EXPECT_EQ(f.Located->elementCount(), 2u);
	EXPECT_EQ(f.Located->getPositions()[1], CVector(300, 5, 5));
}

TEST(PSLocated, LodThinningKeepsTheNearShareOfTheCapacity)
{
	for (const auto &[nearness, kept] : {std::pair{0.f, 0u}, std::pair{0.3f, 3u}})
	{
		CSystemFixture f;
		f.Located->setLodThinning(true);
		f.fill(10);
		// The camera at distance (1 - nearness) x 300 from the system.
		CMatrix view;
		view.setTranslation(CVector(0, -(1.f - nearness) * 300.f, 0));
		f.System->setViewMatrix(view.inverted());
		f.System->step(SystemPassAnim, 0.01f);
		EXPECT_EQ(f.Located->elementCount(), kept) << nearness;
		EXPECT_EQ(f.memory(), f.xs());
	}
}

TEST(PSLocated, LodThinningWalksFromADrawnStartByADrawnStride)
{
	// Nearness 1 - 195 / 300 = 0.35 keeps trunc(3.5) = 3 of the capacity of 10. Seeded with 5, the generator draws
	// 54 and then 28693: start 54 % 3 = 0, stride 28693 % 3 = 1. Removing index 0, 1, 2, 0, 1, 2, 0 (the last
	// element filling each hole) leaves x = 3, 5, 4.
	CSystemFixture f;
	f.Located->setLodThinning(true);
	f.fill(10);
	CMatrix view;
	view.setTranslation(CVector(0, -195, 0));
	f.System->setViewMatrix(view.inverted());
	f.System->step(SystemPassAnim, 0.f); // computes the nearness, runs no sub-step
	f.Located->step(PassMotion, 0.f, 0.f);
	EXPECT_EQ(f.Located->elementCount(), 10u); // no thinning without time
	kvsrand(5);
	f.Located->step(PassMotion, 0.01f, 0.01f);
	EXPECT_EQ(f.xs(), (std::vector<float>{3, 5, 4}));
	EXPECT_EQ(f.memory(), f.xs());
}

namespace
{

/// Logs, under its letter, the passes it is stepped in and the changes of motion mode it hears of.
struct CPassLogger : CRecorderParticle
{
	CPassLogger(std::vector<std::string> &log, char name, TPSLodFilter lod) : Out(log), Name(name) { setLOD(lod); }
	void step(TPSStepPass pass, float, float) override
	{
		static const char *const names[] = {"emit", "collide", "move", "solid", "blend", "tool"};
		Out.push_back(std::string(1, Name) + " " + names[pass]);
	}
	void parametricMotionChanged(bool parametric) override
	{
		Out.push_back(std::string(1, Name) + (parametric ? " parametric" : " stepped"));
	}
	void setSystemBasis(bool systemBasis) override
	{
		Out.push_back(std::string(1, Name) + " basis " + std::to_string(systemBasis) + " from " +
		              std::to_string(_Owner->systemBasisFlag()));
	}
	std::vector<std::string> &Out;
	char Name;
};

} // namespace

TEST(PSLocated, OtherPassesGoOnlyToTheBindablesOfTheDetailLevelAndMotionToAll)
{
	// The LOD distance is 300 and the boundary 0.5: a camera 100 behind is near (level 1), one 151 behind far.
	// With a frame skip of 1 at render count 1 the motion pass ends before the bindables; other passes go on.
	const struct
	{
		float CameraY;
		TPSStepPass Pass;
		uint32 Elements;
		bool Skipped;
		std::vector<std::string> Log;
	} cases[] = {
	    {-100.f, PassEmit, 1, false, {"n emit", "a emit"}},
	    {-151.f, PassEmit, 1, false, {"a emit", "f emit"}},
	    {-151.f, PassSolidRender, 1, false, {"a solid", "f solid"}},
	    {-100.f, PassMotion, 1, false, {"n move", "a move", "f move"}},
	    {-151.f, PassMotion, 1, false, {"n move", "a move", "f move"}},
	    {-100.f, PassEmit, 0, false, {}},
	    {-100.f, PassMotion, 0, false, {}},
	    {-100.f, PassMotion, 1, true, {}},
	    {-100.f, PassEmit, 1, true, {"n emit", "a emit"}},
	};
	for (const auto &c : cases)
	{
		CSystemFixture f;
		std::vector<std::string> log;
		f.Located->bind(new CPassLogger(log, 'n', PSLodNear));
		f.Located->bind(new CPassLogger(log, 'a', PSLodAll));
		f.Located->bind(new CPassLogger(log, 'f', PSLodFar));
		// Each heard of the stepped motion as it was bound.
		log.clear();
		f.fill(c.Elements);
		CMatrix view;
		view.setTranslation(CVector(0, c.CameraY, 0));
		f.System->setViewMatrix(view.inverted());
		if (c.Skipped)
		{
			f.Located->setFrameSkip(1);
			f.System->step(SystemPassBlendRender, 0.f);
			log.clear();
		}
		f.Located->step(c.Pass, 0.1f, 0.1f);
		EXPECT_EQ(log, c.Log) << c.CameraY << " " << int(c.Pass) << " " << c.Elements << " " << c.Skipped;
	}
}

TEST(PSLocated, ForcesChangeSpeedsInTheirOwnMotionPassAfterOrBeforeTheTargetMoves)
{
	// Two sub-steps of 0.25 s; the force takes 4 x 0.25 = 1 off the speed in each of its motion passes. A target
	// stepped before the force's owner moves by 0 and then by -1 x 0.25; one stepped after it by -0.25 and -0.5.
	for (const auto &[targetFirst, z] : {std::pair{true, -0.25f}, std::pair{false, -0.75f}})
	{
		CCountedPtr<CParticleSystem> ps = new CParticleSystem;
		ps->enableSlowMotion(false);
		auto *target = new CPSLocated;
		auto *owner = new CPSLocated;
		ps->attach(targetFirst ? target : owner);
		ps->attach(targetFirst ? owner : target);
		target->setInitialLife(10.f);
		owner->setInitialLife(10.f);
		auto *gravity = new CTestGravity(4.f);
		owner->bind(gravity);
		owner->createElement(CVector::Null, CVector::Null, nullptr, 0);
		gravity->addTarget(target);
		target->createElement(CVector(1, 0, 0), CVector(2, 0, 0), nullptr, 0);
		ps->step(SystemPassAnim, 0.5f);
		EXPECT_FLOAT_EQ(ps->systemTime(), 0.5f);
		EXPECT_EQ(target->getPositions()[0], CVector(2, 0, z)) << targetFirst;
		EXPECT_EQ(target->getSpeeds()[0], CVector(2, 0, -2)) << targetFirst;
	}
}

TEST(PSLocated, ParametricMotionStartsAtTheSystemsDateAndStopsForGood)
{
	CSystemFixture f;
	std::vector<std::string> log;
	f.Located->bind(new CPassLogger(log, 'p', PSLodAll));
	f.Located->createElement(CVector(1, 0, 0), CVector(2, 0, 0), nullptr, 0);
	f.System->step(SystemPassAnim, 0.1f);
	ASSERT_FLOAT_EQ(f.System->systemTime(), 0.1f);
	// Started at date 0.1 from x = 1.2; at date 1.6 it has gone 1.5 s at 2 units a second.
	f.Located->startParametricMotion();
	f.Located->startParametricMotion();
	ASSERT_EQ(f.Located->getParametricInfos().getSize(), 1u);
	EXPECT_FLOAT_EQ(f.Located->getParametricInfos()[0].Date, 0.1f);
	f.Located->stepParametricMotion(1.6f, 0.f, 0.f);
	EXPECT_FLOAT_EQ(f.Located->getPositions()[0].x, 4.2f);
	EXPECT_EQ(f.Located->getSpeeds()[0], CVector(2, 0, 0));

	// A non-integrable force ends it; giving the force back does not start it again.
	f.Located->addNonIntegrableForce();
	EXPECT_FALSE(f.Located->isParametricMotionEnabled());
	EXPECT_EQ(f.Located->getParametricInfos().getSize(), 0u);
	f.Located->dropNonIntegrableForce();
	EXPECT_TRUE(f.Located->supportParametricMotion());
	EXPECT_FALSE(f.Located->isParametricMotionEnabled());
	// Told the stepped motion as it was bound, then each change.
	EXPECT_EQ(log,
	          (std::vector<std::string>{"p stepped", "p collide", "p move", "p emit", "p parametric", "p stepped"}));
}

TEST(PSLocated, ChangingEitherBasisCountsTheForcesThatCrossIt)
{
	// Both in world space at first; each change of either side makes the force cross the bases or not.
	CSystemFixture f;
	auto *owner = new CPSLocated;
	f.System->attach(owner);
	auto *gravity = new CTestGravity;
	owner->bind(gravity);
	gravity->addTarget(f.Located);
	std::vector<std::string> log;
	f.Located->bind(new CPassLogger(log, 'b', PSLodAll));
	// It heard of the stepped motion as it was bound.
	log.clear();
	const struct
	{
		CPSLocated *Changed;
		bool Flag;
		bool Supported;
	} steps[] = {
	    {nullptr, false, true}, {nullptr, true, false}, // the target in the system's basis
	    {nullptr, true, false},                         // no change
	    {nullptr, false, true}, {owner, true, false},   // the force's owner in the system's basis
	    {nullptr, true, true},  {owner, false, false},
	};
	for (std::size_t k = 0; k < std::size(steps); ++k)
	{
		(steps[k].Changed ? steps[k].Changed : f.Located)->setSystemBasis(steps[k].Flag);
		EXPECT_EQ(f.Located->supportParametricMotion(), steps[k].Supported) << k;
	}
	// Released while it crosses the bases, the force leaves nothing counted.
	gravity->releaseAllRefs();
	EXPECT_TRUE(f.Located->supportParametricMotion());
	// The bindables hear of a change before the located takes the new basis, and only of a change.
	EXPECT_EQ(log, (std::vector<std::string>{"b basis 1 from 0", "b basis 0 from 1", "b basis 1 from 0"}));
}

TEST(PSLocated, ParametricGravityFollowsTheClosedForm)
{
	CSystemFixture f;
	f.fill(0);
	auto *owner = new CPSLocated;
	f.System->attach(owner);
	auto *gravity = new CTestGravity(9.8f);
	owner->bind(gravity);
	owner->createElement(CVector::Null, CVector::Null, nullptr, 0);
	gravity->addTarget(f.Located);
	f.Located->createElement(CVector(1, 2, 3), CVector(4, 0, 5), nullptr, 0);
	f.Located->startParametricMotion();
	ASSERT_TRUE(f.Located->isParametricMotionEnabled());

	// Steps of any size land on p0 + v0 t - g t^2 / 2.
	float t = 0;
	for (float dt : {0.05f, 0.4f, 0.013f, 0.1f})
	{
		f.System->step(SystemPassAnim, dt);
		t = f.System->systemTime();
		const CVector p = f.Located->getPositions()[0];
		EXPECT_NEAR(p.x, 1 + 4 * t, 1e-4) << t;
		EXPECT_NEAR(p.z, 3 + 5 * t - 4.9f * t * t, 1e-4) << t;
	}
	CVector path[3];
	f.Located->sampleElementPath(t, 0.5f, 3, 0, path, sizeof(CVector));
	for (uint32 k = 0; k < 3; ++k)
	{
		const float tk = t + 0.5f * float(k);
		EXPECT_NEAR(path[k].z, 3 + 5 * tk - 4.9f * tk * tk, 1e-3) << k;
	}

	// A force owned by a located of the other basis stops the closed form, and removing it does not restart it.
	auto *other = new CPSLocated;
	f.System->attach(other);
	other->setSystemBasis(true);
	auto *crossBasis = new CTestGravity(1.f);
	other->bind(crossBasis);
	crossBasis->addTarget(f.Located);
	EXPECT_FALSE(f.Located->isParametricMotionEnabled());
	crossBasis->releaseAllRefs();
	EXPECT_TRUE(f.Located->supportParametricMotion());
	EXPECT_FALSE(f.Located->isParametricMotionEnabled());
}

TEST(PSLocated, EveryIntegrableForceAfterTheFirstAddsItsClosedForm)
{
	// Two test forces of 2 and 4 each give p0 + v0 t - G t^2 / 2 and add it when told to accumulate: from (1, 0, 0)
	// at (0, 0, 2), one second later (1, 0, 1) + (1, 0, 0) = (2, 0, 1), and two seconds later (1, 0, 0) +
	// (1, 0, -4) = (2, 0, -4).
	CSystemFixture f;
	auto *owner = new CPSLocated;
	f.System->attach(owner);
	owner->createElement(CVector::Null, CVector::Null, nullptr, 0);
	for (const float g : {2.f, 4.f})
	{
		auto *force = new CTestGravity(g);
		owner->bind(force);
		force->addTarget(f.Located);
	}
	f.Located->createElement(CVector(1, 0, 0), CVector(0, 0, 2), nullptr, 0);
	f.Located->startParametricMotion();
	f.Located->stepParametricMotion(1.f, 0.f, 0.f);
	EXPECT_EQ(f.Located->getPositions()[0], CVector(2, 0, 1));
	CVector path[2];
	f.Located->sampleElementPath(1.f, 1.f, 2, 0, path, sizeof(CVector));
	EXPECT_EQ(path[0], CVector(2, 0, 1));
	EXPECT_EQ(path[1], CVector(2, 0, -4));
}

TEST(PSLocated, AParametricPathHoldsTheStartPositionAtDatesBeforeTheStart)
{
	// Started at date 0 from x = 1 at 2 units a second.
	CSystemFixture f;
	f.Located->createElement(CVector(1, 0, 0), CVector(2, 0, 0), nullptr, 0);
	f.Located->startParametricMotion();
	const struct
	{
		float Start;
		std::vector<float> Xs;
	} cases[] = {
	    {-0.25f, {1, 1, 1, 1.1f, 1.3f}}, // dates -0.25 to 0.15: the three before 0 hold the start
	    {-1.f, {1, 1, 1, 1, 1}},         // every date before the start
	    {0.5f, {2, 2.2f, 2.4f, 2.6f, 2.8f}},
	};
	for (const auto &c : cases)
	{
		// Every other entry: those between are left as they were.
		CVector path[10];
		std::fill(std::begin(path), std::end(path), CVector(-7, -7, -7));
		f.Located->sampleElementPath(c.Start, 0.1f, 5, 0, path, 2 * sizeof(CVector));
		for (uint32 k = 0; k < 5; ++k)
		{
			EXPECT_NEAR(path[2 * k].x, c.Xs[k], 1e-5f) << c.Start << " " << k;
			EXPECT_EQ(path[2 * k + 1], CVector(-7, -7, -7)) << c.Start << " " << k;
		}
	}
}

TEST(PSLocated, BasisConversionFollowsTheTwoBases)
{
	CSystemFixture f;
	auto *sys = new CPSLocated;
	f.System->attach(sys);
	sys->setSystemBasis(true);
	CMatrix m;
	m.setTranslation(CVector(10, 0, 0));
	f.System->setSystemMatrix(m);
	EXPECT_EQ(CPSLocated::basisConversionMatrix(f.Located, f.Located).getPos(), CVector::Null);
	EXPECT_EQ(CPSLocated::basisConversionMatrix(f.Located, sys).getPos(), CVector(10, 0, 0));
	EXPECT_EQ(CPSLocated::basisConversionMatrix(sys, f.Located).getPos(), CVector(-10, 0, 0));
	// A creation from a system-basis emitter lands in world space; the speed is converted only when asked.
	f.Located->createElement(CVector(1, 0, 0), CVector(0, 1, 0), sys, 0, false);
	EXPECT_EQ(f.Located->getPositions()[0], CVector(11, 0, 0));
}

TEST(ParticleSystem, AnimationStepsAreSplitIntoSubSteps)
{
	struct
	{
		bool SlowMotion;
		bool Unclamped;
		float Step;
		float Date;
		float Moved;
	} cases[] = {
	    {true, false, 0.5f, 0.3f, 0.3f},    // two sub-steps of 0.15
	    {true, true, 0.5f, 0.5f, 0.3f},     // ages by the unclamped share, moves by 0.15
	    {false, false, 0.5f, 0.5f, 0.5f},   // two sub-steps of 0.25
	    {true, false, 0.15f, 0.15f, 0.15f}, // exactly the largest sub-step: not split
	};
	for (const auto &c : cases)
	{
		CSystemFixture f;
		f.System->enableSlowMotion(c.SlowMotion);
		f.System->setAgeWithUnclampedTime(c.Unclamped);
		f.Located->createElement(CVector::Null, CVector(1, 0, 0), nullptr, 0);
		f.System->step(SystemPassAnim, c.Step);
		EXPECT_NEAR(f.System->systemTime(), c.Date, 1e-6) << c.Step;
		EXPECT_NEAR(f.Located->getPositions()[0].x, c.Moved, 1e-6) << c.Step;
	}
}

TEST(ParticleSystem, UserParametersAndFaceBudget)
{
	CSystemFixture f;
	f.System->setUserParamValue(0, 1.7f);
	f.System->setUserParamValue(1, -0.2f);
	EXPECT_EQ(f.System->getUserParamValue(0), 1.f);
	EXPECT_EQ(f.System->getUserParamValue(1), 0.f);

	// The recorder wants two faces per element of its capacity of 10.
	EXPECT_EQ(f.System->getWantedFaceCount(), 20u);
	EXPECT_FLOAT_EQ(f.System->wantedFaceCount(150.f), 10.f);
	EXPECT_EQ(f.System->wantedFaceCount(301.f), 0.f);
	CMatrix view;
	view.setTranslation(CVector(0, -100, 0));
	f.System->setViewMatrix(view.inverted());
	f.System->setFaceBudget(5);
	f.System->step(SystemPassAnim, 0.01f);
	// 1 - d x inverse LOD distance is the granted share of the wanted faces.
	EXPECT_NEAR(f.System->oneMinusLodRatio(), 5.f / 20.f, 1e-6);

	CParticleSystem empty;
	CAxisBox box;
	empty.computeBBox(box);
	EXPECT_EQ(box.HalfSize, CVector::Null);
	EXPECT_EQ(empty.getWantedFaceCount(), 0u);
}

namespace
{

/// A colour maker that remembers each input it is asked for.
class CInputRecorderColor : public CPSAttribMaker<CRGBA>
{
public:
	std::string getClassName() override { return "CInputRecorderColor"; }
	CPSAttribMakerBase *duplicate() const override { return new CInputRecorderColor(*this); }
	CRGBA valueAt(float input) const override
	{
		Inputs.push_back(input);
		return CRGBA(1, 2, 3, 4);
	}
	CRGBA valueFor(const CPSLocated *, uint32) override { return CRGBA(); }
	void *fill(CPSLocated *, uint32, void *dest, uint32, uint32, bool, uint32) override { return dest; }
	void fill4(CPSLocated *, uint32, void *, uint32, uint32, uint32) override {}
	void fillN(CPSLocated *, uint32, void *, uint32, uint32, uint32, uint32) override {}

	mutable std::vector<float> Inputs;
};

CMatrix cameraAt(const CVector &pos)
{
	CMatrix camera;
	camera.setTranslation(pos);
	return camera;
}

} // namespace

TEST(ParticleSystem, AnAnimationStepRunsThePassesOfEverySubStepInOrder)
{
	/// Logs every call of the system, with the system's date where it matters.
	struct CLogProcess : CParticleSystemProcess
	{
		CLogProcess(std::vector<std::string> &log, char name, bool parametric)
		    : Log(log), Name(name), Parametric(parametric)
		{
		}
		std::string getClassName() override { return "CLogProcess"; }
		void step(TPSStepPass pass, float t, float life) override
		{
			static const char *const names[] = {"emit", "collide", "move", "solid", "blend", "tool"};
			Log.push_back(std::string(1, Name) + " " + names[pass] + " " + std::to_string(t) + " " +
			              std::to_string(life) + " @" + std::to_string(_Owner->systemTime()));
		}
		bool computeBBox(CAxisBox &) override { return false; }
		void notifyBindables(CParticleSystemProcess *) override {}
		void releaseAllRefs() override {}
		uint32 getMaxFaceCount() const override { return 0; }
		bool isParametricMotionEnabled() const override { return Parametric; }
		void stepParametricMotion(float date, float t, float life) override
		{
			Log.push_back(std::string(1, Name) + " path " + std::to_string(date) + " " + std::to_string(t) + " " +
			              std::to_string(life));
		}
		void addTimeToAges(float t) override { Log.push_back(std::string(1, Name) + " age " + std::to_string(t)); }

		std::vector<std::string> &Log;
		char Name;
		bool Parametric;
	};
	// 0.5 s with ages by the unclamped time: two sub-steps of 0.15 for motion, 0.25 for ages and the date.
	std::vector<std::string> log;
	CCountedPtr<CParticleSystem> ps = new CParticleSystem;
	ps->attach(new CLogProcess(log, 'a', false));
	ps->attach(new CLogProcess(log, 'b', true));
	ps->setAgeWithUnclampedTime(true);
	ps->step(SystemPassAnim, 0.5f);
	const std::vector<std::string> expected = {
	    "a collide 0.150000 0.250000 @0.000000",
	    "b collide 0.150000 0.250000 @0.000000",
	    "a age 0.250000",
	    "a move 0.150000 0.250000 @0.000000",
	    "b age 0.250000",
	    "b move 0.150000 0.250000 @0.000000",
	    "a emit 0.150000 0.250000 @0.250000",
	    "b emit 0.150000 0.250000 @0.250000",
	    "a collide 0.150000 0.250000 @0.250000",
	    "b collide 0.150000 0.250000 @0.250000",
	    "a age 0.250000",
	    "a move 0.150000 0.250000 @0.250000",
	    "b age 0.250000",
	    "b move 0.150000 0.250000 @0.250000",
	    "a emit 0.150000 0.250000 @0.500000",
	    "b emit 0.150000 0.250000 @0.500000",
	    "b path 0.500000 0.500000 0.250000",
	};
	EXPECT_EQ(log, expected);
	// A render step hands each process the elapsed time twice; the tool pass only its own pass.
	log.clear();
	ps->step(SystemPassToolRender, 0.02f);
	ps->step(SystemPassSolidRender, 0.03f);
	EXPECT_EQ(log,
	          (std::vector<std::string>{"a tool 0.020000 0.020000 @0.500000", "b tool 0.020000 0.020000 @0.500000",
	                                    "a solid 0.030000 0.030000 @0.500000", "b solid 0.030000 0.030000 @0.500000"}));
}

TEST(ParticleSystem, RenderStepsCountAndTakeTheColourOfTheNearness)
{
	// Camera 150 m behind the system on y, visible distance 300: a nearness of 0.5 once it is computed.
	const struct
	{
		bool Shared;
		float CameraY;
		float Input; // 0.99 - nearness, at least 0
	} cases[] = {
	    {false, -150.f, 0.99f}, // an unshared system keeps the nearness of its last animation step (none: 0)
	    {true, -150.f, 0.49f},  // a shared one computes it again for each render
	    {true, 0.f, 0.f},       // nearness 1: the input would be -0.01
	};
	for (const auto &c : cases)
	{
		CSystemFixture f;
		auto *maker = new CInputRecorderColor;
		f.System->setGlobalColorMaker(maker);
		f.System->setShared(c.Shared);
		f.System->setViewMatrix(cameraAt(CVector(0, c.CameraY, 0)).inverted());
		f.System->step(SystemPassSolidRender, 0.01f);
		f.System->step(SystemPassToolRender, 0.01f);
		EXPECT_EQ(f.System->getRenderCount(), 1u) << c.CameraY;
		ASSERT_EQ(maker->Inputs.size(), 1u);
		EXPECT_NEAR(maker->Inputs[0], c.Input, 1e-6) << c.Shared << " " << c.CameraY;
		EXPECT_EQ(f.System->globalColor(), CRGBA(1, 2, 3, 4));
		f.System->step(SystemPassBlendRender, 0.01f);
		f.System->step(SystemPassAnim, 0.01f);
		EXPECT_EQ(f.System->getRenderCount(), 2u);
		EXPECT_EQ(maker->Inputs.size(), 2u);
	}
}

TEST(ParticleSystem, LodVectorAndDetailLevelFollowTheViewingDirection)
{
	// The system turned a quarter about z (x -> y, y -> -x) and moved by (10, 0, 0); the camera looks along +y.
	CSystemFixture f;
	CMatrix system;
	system.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1));
	system.setTranslation(CVector(10, 0, 0));
	f.System->setSystemMatrix(system);
	f.System->setViewMatrix(cameraAt(CVector(0, -100, 0)).inverted());

	CVector v;
	float offset = 0.f;
	f.System->computeLodVector(v, offset, false);
	EXPECT_NEAR((v - CVector(0, 1.f / 300, 0)).norm(), 0.f, 1e-7);
	EXPECT_NEAR(offset, 100.f / 300, 1e-6);
	// In the system's basis the viewing direction is +x and the camera stands at (-100, 10, 0).
	f.System->computeLodVector(v, offset, true);
	EXPECT_NEAR((v - CVector(1.f / 300, 0, 0)).norm(), 0.f, 1e-7);
	EXPECT_NEAR(offset, 100.f / 300, 1e-6);

	// The level is 2 once the distance along the view, over the LOD distance, passes the boundary of 0.5.
	const struct
	{
		float CameraY;
		uint32 Level;
	} levels[] = {{-100.f, 1}, {-149.f, 1}, {-151.f, 2}, {200.f, 2}};
	for (const auto &[y, level] : levels)
	{
		f.System->setViewMatrix(cameraAt(CVector(0, y, 0)).inverted());
		EXPECT_EQ(f.System->detailLevel(), level) << y;
	}
}

TEST(ParticleSystem, AFaceGrantBelowTheWantedCountShortensTheLodDistance)
{
	// The recorder wants 20 faces; at distance d the system wants trunc(20 (1 - d / 300)).
	const struct
	{
		float Distance;
		uint32 Granted;
		float InverseLod;
	} cases[] = {
	    {100.f, 5, 15.f / 2000},  // 13 wanted: (20 - 5) / (20 x 100)
	    {100.f, 12, 8.f / 2000},  //
	    {100.f, 13, 1.f / 300},   // all that is wanted
	    {0.f, 5, 1.f / 300},      // too near to divide by
	    {0.00005f, 5, 1.f / 300}, //
	    {400.f, 0, 1.f / 300},    // beyond sight: nothing wanted
	};
	for (const auto &c : cases)
	{
		CSystemFixture f;
		f.System->setViewMatrix(cameraAt(CVector(0, -c.Distance, 0)).inverted());
		f.System->setFaceBudget(c.Granted);
		CVector v;
		float offset = 0.f;
		f.System->computeLodVector(v, offset, false);
		EXPECT_NEAR(v.y, c.InverseLod, 1e-8) << c.Distance << " " << c.Granted;
	}
}

TEST(ParticleSystemProcess, StepsBeforeADateCountTheSampleDatesStrictlyBeforeIt)
{
	const struct
	{
		float Start, Step, End;
		uint32 Max, Count;
	} cases[] = {
	    {0.f, 1.f, 2.5f, 5, 3}, // 0 1 2
	    {0.f, 1.f, 3.f, 5, 3},  // 3 itself is not before 3
	    {0.f, 1.f, 5.f, 5, 5},  // the last sample, 4, is before 5
	    {0.f, 1.f, 10.f, 5, 5}, // all of them
	    {0.f, .5f, 1.2f, 4, 3}, // 0 0.5 1
	    {2.f, 1.f, 2.f, 5, 0},  // starts at the end
	    {3.f, 1.f, 2.f, 5, 0},  // starts after it
	    {0.f, 1.f, 2.5f, 0, 0}, // nothing asked
	};
	for (const auto &c : cases)
		EXPECT_EQ(numStepsBefore(c.Start, c.Step, c.End, c.Max), c.Count) << c.Start << " " << c.Step << " " << c.End;

	// Filling writes the value into the samples before the end, every other slot here, and moves on past them.
	uint32 slots[8] = {0, 0, 0, 0, 0, 0, 0, 0};
	float date = 0.f;
	uint32 remaining = 4;
	uint8 *next = fillSteps(uint32(7), 1.2f, date, 0.5f, remaining, reinterpret_cast<uint8 *>(slots), 8);
	EXPECT_EQ(next, reinterpret_cast<uint8 *>(slots + 6));
	EXPECT_FLOAT_EQ(date, 1.5f);
	EXPECT_EQ(remaining, 1u);
	EXPECT_EQ(std::vector<uint32>(slots, slots + 8), (std::vector<uint32>{7, 0, 7, 0, 7, 0, 0, 0}));
}

namespace
{

/// A process that keeps what each pass handed it, and the system's date and nearness at that moment.
struct CTimingProcess : CParticleSystemProcess
{
	struct CCall
	{
		TPSStepPass Pass;
		float Time, Life, Date, Nearness;
	};
	std::string getClassName() override { return "CTimingProcess"; }
	void step(TPSStepPass pass, float t, float life) override
	{
		Calls.push_back({pass, t, life, _Owner->systemTime(), _Owner->oneMinusLodRatio()});
	}
	bool computeBBox(CAxisBox &) override { return false; }
	void notifyBindables(CParticleSystemProcess *) override {}
	void releaseAllRefs() override {}
	uint32 getMaxFaceCount() const override { return 0; }
	void addTimeToAges(float) override {}

	std::vector<CCall> Calls;
};

} // namespace

TEST(ParticleSystem, TheSubStepsOfAnAnimationStepFollowItsElapsedTime)
{
	// n = ceil(t / largest sub-step) when t is above it; capped at the largest count, where each sub-step keeps the
	// largest sub-step under slow motion, else t / n. Ages and the date take t / n when they follow the unclamped time.
	const struct
	{
		float MaxStep;
		uint32 MaxCount;
		bool SubStepping, SlowMotion, Unclamped;
		float Elapsed;
		uint32 Count;
		float Step, Life;
	} cases[] = {
	    {0.15f, 4, true, true, false, 0.5f, 4, 0.125f, 0.125f},        // 3.33 -> 4, not above the count
	    {0.15f, 3, true, true, false, 0.31f, 3, 0.31f / 3, 0.31f / 3}, // 2.07 -> 3
	    {0.15f, 2, true, true, false, 0.16f, 2, 0.08f, 0.08f},         // just above: two halves
	    {0.15f, 2, false, true, false, 0.5f, 1, 0.5f, 0.5f},           // no sub-stepping
	    {0.15f, 2, true, true, false, 0.f, 1, 0.f, 0.f},               //
	    {0.25f, 2, true, true, false, 0.25f, 1, 0.25f, 0.25f},         // exactly the largest: one step
	    {0.25f, 2, true, true, false, 0.5f, 2, 0.25f, 0.25f},          // 2, as many as allowed
	    {0.25f, 2, true, true, false, 0.75f, 2, 0.25f, 0.25f},         // 3 capped: slower than real time
	    {0.15f, 4, true, true, false, 1.f, 4, 0.15f, 0.15f},           // 6.67 -> 7, capped
	    {0.15f, 4, true, false, false, 1.f, 4, 0.25f, 0.25f},          //
	    {0.15f, 4, true, true, true, 1.f, 4, 0.15f, 0.25f},            // ages keep up with real time
	    {0.15f, 4, true, false, true, 1.f, 4, 0.25f, 0.25f},           //
	};
	const TPSStepPass passes[] = {PassCollision, PassMotion, PassEmit};
	for (const auto &c : cases)
	{
		const int row = int(&c - cases);
		CCountedPtr<CParticleSystem> ps = new CParticleSystem;
		auto *process = new CTimingProcess;
		ps->attach(process);
		ps->setMaxSubStep(c.MaxStep);
		ps->setMaxSubStepCount(c.MaxCount);
		ps->enableSubStepping(c.SubStepping);
		ps->enableSlowMotion(c.SlowMotion);
		ps->setAgeWithUnclampedTime(c.Unclamped);
		ps->step(SystemPassAnim, c.Elapsed);
		ASSERT_EQ(process->Calls.size(), 3 * c.Count) << row;
		for (uint32 k = 0; k < 3 * c.Count; ++k)
		{
			const auto &call = process->Calls[k];
			EXPECT_EQ(call.Pass, passes[k % 3]) << row << " " << k;
			EXPECT_FLOAT_EQ(call.Time, c.Step) << row << " " << k;
			EXPECT_FLOAT_EQ(call.Life, c.Life) << row << " " << k;
			// The camera and the system both at the origin: the nearness is 1 from the first pass of the step.
			EXPECT_EQ(call.Nearness, 1.f) << row << " " << k;
		}
		EXPECT_NEAR(ps->systemTime(), float(c.Count) * c.Life, 1e-6) << row;
	}
}

TEST(ParticleSystemProcess, TheBaseAnswersNoAndStoresItsOwnerAndBasis)
{
	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	CTimingProcess process;
	EXPECT_FALSE(process.queryParticleBindables());
	EXPECT_FALSE(process.queryEmitterBindables());
	EXPECT_FALSE(process.isParametricMotionEnabled());
	EXPECT_FALSE(process.systemBasisFlag());
	process.setSystemBasis(true);
	EXPECT_TRUE(process.systemBasisFlag());

	// Version 1, no owner (identifier 0), the basis flag.
	const std::vector<uint8> bytes = hex("01 0000000000000000 01");
	EXPECT_EQ(written([&](IStream &s) { process.serialize(s); }), bytes);
	CTimingProcess read;
	CMemStream in(true);
	fillReading(in, bytes);
	read.serialize(in);
	EXPECT_TRUE(read.systemBasisFlag());
	EXPECT_EQ(read.getOwner(), nullptr);
	CMemStream newer(true);
	fillReading(newer, hex("02 0000000000000000 01"));
	EXPECT_THROW(read.serialize(newer), ENewerStream);

	// Without an owner there is no font to give; with one, the system's.
	EXPECT_EQ(process.getFontGenerator(), nullptr);
	EXPECT_EQ(process.getFontManager(), nullptr);
	process.stepParametricMotion(0.f, 0.f, 0.f);
	ASSERT_EQ(asserts.Lines.size(), 3u);
	EXPECT_EQ(asserts.Lines[0].Text, "\"_Owner\" \n");
	EXPECT_EQ(asserts.Lines[1].Text, "\"_Owner\" \n");
	EXPECT_EQ(asserts.Lines[2].Text, "\"0\" \n");
	expectAssertions(3);
	CParticleSystem system;
	system.setFontGenerator(reinterpret_cast<CFontGenerator *>(uintptr_t(16)));
	system.setFontManager(reinterpret_cast<CFontManager *>(uintptr_t(32)));
	process.setOwner(&system);
	EXPECT_EQ(process.getFontGenerator(), system.getFontGenerator());
	EXPECT_EQ(process.getFontManager(), system.getFontManager());
}

TEST(ParticleSystem, TheBoxJoinsTheProcessesInTheSystemsBasis)
{
	// The system stands at (10, 0, 0). A world located with elements at x = 1 and 3 gives the box from x = -9 to
	// -7; a system-basis located with one element at (0, 0, 5) adds that point; an empty located adds nothing.
	CSystemFixture f;
	CMatrix m;
	m.setTranslation(CVector(10, 0, 0));
	f.System->setSystemMatrix(m);
	f.Located->createElement(CVector(1, 0, 0), CVector::Null, nullptr, 0);
	f.Located->createElement(CVector(3, 0, 0), CVector::Null, nullptr, 0);
	auto *local = new CPSLocated;
	f.System->attach(local);
	local->setSystemBasis(true);
	local->setCapacity(4);
	local->bind(new CRecorderParticle);
	local->createElement(CVector(0, 0, 5), CVector::Null, nullptr, 0);
	auto *empty = new CPSLocated;
	f.System->attach(empty);
	empty->bind(new CRecorderParticle);
	CAxisBox box;
	f.System->computeBBox(box);
	EXPECT_EQ(box.getMin(), CVector(-9, 0, 0));
	EXPECT_EQ(box.getMax(), CVector(0, 0, 5));
	// Kept until the next animation step.
	local->getPositions()[0] = CVector(0, 0, 50);
	f.System->computeBBox(box);
	EXPECT_EQ(box.getMax(), CVector(0, 0, 5));
	f.System->step(SystemPassAnim, 0.f);
	f.System->computeBBox(box);
	EXPECT_EQ(box.getMax(), CVector(0, 0, 50));
}

TEST(ParticleSystem, ExternalIdsFindTheirBindables)
{
	CSystemFixture f;
	auto *second = new CRecorderParticle;
	f.Located->bind(second);
	f.Recorder->setExternalId(7);
	second->setExternalId(7);
	EXPECT_EQ(f.System->getNumBindablesByExternalId(7), 2u);
	EXPECT_EQ(f.System->getBindableByExternalId(7, 0), f.Recorder);
	EXPECT_EQ(f.System->getBindableByExternalId(7, 1), second);
	EXPECT_EQ(f.System->getBindableByExternalId(7, 2), nullptr);
	f.Recorder->setExternalId(0);
	EXPECT_EQ(f.System->getNumBindablesByExternalId(7), 1u);
	f.Recorder->setExternalId(0); // the same id does nothing
}

TEST(PSLocatedBindable, OlderFormsKeepTheDefaultsOfWhatTheyLack)
{
	// A recorder (version 1) whose particle part is of version 1, around a bindable part of each version, with no
	// owner and an empty memory.
	const struct
	{
		uint8 Version;
		TPSLodFilter Lod;
		const char *Name;
		uint32 Id;
	} cases[] = {
	    {1, PSLodAll, "", 0},
	    {2, PSLodFar, "", 0},
	    {3, PSLodFar, "rec", 0},
	    {4, PSLodFar, "rec", 9},
	};
	for (const auto &c : cases)
	{
		CBytes b;
		b.u8(1).u8(1).u8(c.Version).u64(0);
		if (c.Version >= 2)
			b.u32(2);
		if (c.Version >= 3)
			b.str("rec");
		if (c.Version >= 4)
			b.u32(9);
		b.u8(3).u32(0).u32(0).u32(0);
		CRecorderParticle read;
		readBytes(read, b.Data);
		EXPECT_EQ(read.getLOD(), c.Lod) << int(c.Version);
		EXPECT_EQ(read.getName(), c.Name) << int(c.Version);
		EXPECT_EQ(read.getExternalId(), c.Id) << int(c.Version);
	}

	// A bindable part above version 4, or a target part above version 1, is refused.
	CBytes newer;
	newer.u8(1).u8(1).u8(5).u64(0).u32(0).str("").u32(0).u8(3).u32(0).u32(0).u32(0);
	CRecorderParticle recorder;
	EXPECT_THROW(readBytes(recorder, newer.Data), EStream);
	CBytes newerTarget;
	newerTarget.u8(2).u64(0).str("").u32(0);
	CScriptedZone zone;
	EXPECT_THROW(readBytes(zone, newerTarget.Data), EStream);
}

TEST(PSLocatedBindable, DetachingEmptiesTheElementDataAndDyingUnregistersTheId)
{
	CSystemFixture f;
	f.fill(3);
	auto *second = new CRecorderParticle;
	f.Located->bind(second);
	second->setExternalId(7);
	ASSERT_EQ(f.System->getNumBindablesByExternalId(7), 1u);

	f.Recorder->Log.clear();
	f.Recorder->setOwner(nullptr);
	EXPECT_EQ(f.Recorder->Log, (std::vector<std::string>{"del 0", "del 0", "del 0"}));
	EXPECT_EQ(f.Recorder->Memory.getSize(), 0u);
	EXPECT_EQ(f.Recorder->getOwner(), nullptr);
	f.Recorder->setOwner(f.Located);

	// The id it already has is no change, even without an owner to ask (an assertion would fail the test).
	CRecorderParticle lone;
	lone.setExternalId(0);

	// The located deletes its bindables with it; the one under 7 leaves the system's map.
	f.System->remove(f.Located);
	EXPECT_EQ(f.System->getNumBindablesByExternalId(7), 0u);
}

TEST(PSLocated, TargetsLetGoWhenEitherSideGoes)
{
	CSystemFixture f;
	auto *a = new CPSLocated;
	auto *b = new CPSLocated;
	f.System->attach(a);
	f.System->attach(b);
	auto *zone = new CScriptedZone;
	f.Located->bind(zone);
	zone->addTarget(a);
	zone->addTarget(b);
	ASSERT_NE(a->getCollisionInfo(), nullptr);
	f.System->remove(a);
	EXPECT_EQ(zone->getTargets(), (std::vector<CPSLocated *>{b}));
	// Removing the zone's own located gives back what the zone took from b.
	f.System->remove(f.Located);
	EXPECT_TRUE(b->getDestructionObservers().empty());
	EXPECT_EQ(b->getCollisionInfo(), nullptr);
	EXPECT_TRUE(b->supportParametricMotion());
}
