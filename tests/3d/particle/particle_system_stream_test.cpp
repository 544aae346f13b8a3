#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_bindable_fixtures.h"
#include "tests/3d/particle/ps_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// A polymorphic pointer met for the first time: its id, then its class name.
CBytes &newObject(CBytes &b, uint64 id, const std::string &className)
{
	return b.u64(id).str(className);
}

/// An instance array of version 3 holding floats (3 per vector when vectors).
CBytes &floatArray(CBytes &b, uint32 maxCount, const std::vector<float> &values, uint32 perValue = 1)
{
	const uint32 size = uint32(values.size()) / perValue;
	b.u8(3).u32(maxCount).u32(size).u32(std::max(maxCount, size));
	for (float v : values)
		b.f32(v);
	return b;
}

struct CLocatedBytes
{
	uint64 OwnerId = 1;
	std::vector<float> Xs = {};
	uint32 Capacity = 8;
	uint32 StoredSize = ~0u; // the element count as stored; ~0 for the true one
	uint64 CollisionId = 0;
	bool CollisionMet = false; // the records were met before: their id alone
	uint32 CollisionRefs = 0;
	std::vector<uint64> Observers = {}; // ids already met
	uint8 CreationLock = 0;
	uint8 Version = 4;
	// When not 0, test makers of these values in place of the constant life 2 s and mass, under the ids 3 and 4
	// that a writer gives them.
	float LifeMaker = 0;
	float MassMaker = 0;
	float Mass = 0.5f;
};

/// A test maker met for the first time: its version, its value, no per-element memory.
CBytes &testMaker(CBytes &b, uint64 id, float value)
{
	return newObject(b, id, "CTestMaker").u8(1).f32(value).u8(0);
}

/// The located body, up to its bindable list (excluded).
CBytes &locatedHead(CBytes &b, const CLocatedBytes &l)
{
	const uint32 n = uint32(l.Xs.size());
	std::vector<float> ones(n, 1.f), zeros(n, 0.f), positions, speeds;
	for (float x : l.Xs)
		positions.insert(positions.end(), {x, 0.f, 0.f}), speeds.insert(speeds.end(), {0.f, 0.f, 1.f});
	b.u8(l.Version).u8(1).u64(l.OwnerId).u8(0).str("located");
	floatArray(b, l.Capacity, ones);
	floatArray(b, l.Capacity, positions, 3);
	floatArray(b, l.Capacity, speeds, 3);
	floatArray(b, l.Capacity, zeros);
	floatArray(b, l.Capacity, ones);
	b.u32(l.StoredSize == ~0u ? n : l.StoredSize).u32(l.Capacity).u8(1);
	b.u64(l.CollisionId);
	if (l.CollisionId != 0 && !l.CollisionMet)
	{
		b.u8(3).u32(l.Capacity).u32(n).u32(l.Capacity);
		for (uint32 i = 0; i < n; ++i)
			b.u8(1).f32(2.5f).f32(9).f32(9).f32(9).f32(0).f32(0).f32(0); // a stored collision is dropped
	}
	b.u32(l.CollisionRefs);
	if (l.LifeMaker != 0)
		testMaker(b.u8(1), 3, l.LifeMaker);
	else
		b.u8(0).f32(2.f);
	if (l.MassMaker != 0)
		testMaker(b.u8(1), 4, l.MassMaker);
	else
		b.u8(0).f32(l.Mass);
	b.u32(0); // no frame skip
	b.u32(uint32(l.Observers.size()));
	for (uint64 id : l.Observers)
		b.u64(id);
	b.u32(1).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6); // one pending creation
	b.u8(l.CreationLock);
	return b;
}

CBytes &locatedTail(CBytes &b, uint8 version = 4)
{
	if (version >= 2)
		b.u8(0); // no LOD thinning
	if (version >= 3)
		b.u8(0); // no parametric motion
	if (version >= 4)
		b.u8(1).u32(0x44454154); // emit on death, under "DEAT"
	return b;
}

/// A recorder particle owned by the located of ownerId, remembering the xs.
CBytes &recorderBody(CBytes &b, uint64 ownerId, const std::vector<float> &memory, uint32 externalId = 0)
{
	b.u8(1).u8(2).u8(4).u64(ownerId).u32(2).str("rec").u32(externalId).u8(1);
	return floatArray(b, 8, memory);
}

/// The system part after its process list, as version 10 writes it.
CBytes &systemTail(CBytes &b)
{
	b.str("fountain");
	b.u8(1).u8(0).f32(0.1f).u32(3).f32(1.f / 50.f).f32(0.25f); // sub-steps without slow motion
	b.u8(1);                                                   // automatic box
	b.u8(0).u32(1).f32(0.4f);                                  // end when no particles, after 0.4 s
	b.u8(1);
	b.u32(2).u32(7);                     // animate permanently, editor preset 7
	b.u8(0).u8(1).f32(0.5f).u8(2).u8(1); // not shared; automatic LOD from 0.5, exponent 2, spread
	b.u8(1);                             // age with the unclamped time
	return b.u64(0);                     // no distance colour maker
}

CBytes systemHead(uint8 version = 10)
{
	CMatrix m;
	m.setTranslation(CVector(5, 6, 7));
	CBytes b;
	b.u64(1).u8(version).bytes(writtenBytes(m)).u64(42);
	return b;
}

/// One located of two elements with one recorder.
std::vector<uint8> simpleSystem()
{
	CBytes b = systemHead();
	b.u32(1);
	newObject(b, 2, "CPSLocated");
	locatedHead(b, {.Xs = {3, 4}});
	b.u32(1);
	newObject(b, 3, "CRecorderParticle");
	recorderBody(b, 2, {3, 4}, 9);
	locatedTail(b);
	systemTail(b);
	return b.Data;
}

/// Process 1 is observed by a zone of process 2: the zone is met in process 1's observer list, and its owner pointer
/// brings process 2 in before the system's list names it.
std::vector<uint8> observedSystem()
{
	CBytes b = systemHead();
	b.u32(2);
	newObject(b, 2, "CPSLocated");
	b.u8(4).u8(1).u64(1).u8(0).str("target");
	for (int k = 0; k < 5; ++k)
		b.u8(3).u32(1).u32(0).u32(1);
	b.u32(0).u32(1).u8(1).u64(9).u8(3).u32(1).u32(0).u32(1).u32(1); // collision records, one user
	b.u8(0).f32(1).u8(0).f32(1).u32(0);
	b.u32(1);
	newObject(b, 3, "CScriptedZone");
	b.u8(1).u64(4); // the zone's version and its owner, met here first
	CLocatedBytes second{.Xs = {}, .Capacity = 1};
	locatedHead(b, second);
	b.u32(1).u64(3); // the zone, already met
	locatedTail(b);
	b.str("zone").u32(1).u64(2); // the zone's name and its target, process 1
	b.u32(0).u8(0).u32(0);       // no pending creation, no lock, no bindable
	locatedTail(b);
	b.u64(4); // process 2, already read
	systemTail(b);

	return b.Data;
}

} // namespace

TEST(ParticleSystemStream, HandBuiltSystemReadsEveryField)
{
	registerTestParticleClasses();
	CCountedPtr<CParticleSystem> ps = readSystemBytes(simpleSystem());
	EXPECT_EQ(ps->getSysMat().getPos(), CVector(5, 6, 7));
	EXPECT_EQ(ps->getInvertedSysMat().getPos(), CVector(-5, -6, -7));
	EXPECT_EQ(ps->getRenderCount(), 42u);
	EXPECT_EQ(ps->getName(), "fountain");
	EXPECT_FALSE(ps->isSlowMotionAllowed());
	EXPECT_FLOAT_EQ(ps->getMaxSubStep(), 0.1f);
	EXPECT_EQ(ps->getMaxSubStepCount(), 3u);
	EXPECT_FLOAT_EQ(ps->getMaxViewDist(), 50.f);
	EXPECT_FLOAT_EQ(ps->getLODRatio(), 0.25f);
	EXPECT_EQ(ps->getEndCondition(), CParticleSystem::EndWhenNoParticles);
	EXPECT_FLOAT_EQ(ps->getEndTestDelay(), 0.4f);
	EXPECT_EQ(ps->getAnimationMode(), CParticleSystem::AnimatePermanently);
	EXPECT_EQ(ps->getEditorPreset(), 7);
	EXPECT_TRUE(ps->autoLodOn());
	EXPECT_FLOAT_EQ(ps->autoLodStartFraction(), 0.5f);
	EXPECT_EQ(ps->autoLodExponent(), 2);
	EXPECT_TRUE(ps->autoLodMode());
	EXPECT_TRUE(ps->getAgeWithUnclampedTime());
	EXPECT_EQ(ps->getWantedFaceCount(), 16u); // two faces per element of the capacity 8

	ASSERT_EQ(ps->getNbProcess(), 1u);
	auto *located = dynamic_cast<CPSLocated *>(ps->getProcess(0));
	ASSERT_NE(located, nullptr);
	EXPECT_EQ(located->getOwner(), ps);
	EXPECT_EQ(located->elementCount(), 2u);
	EXPECT_EQ(located->maxElementCount(), 8u);
	EXPECT_FLOAT_EQ(located->getInitialLife(), 2.f);
	EXPECT_FLOAT_EQ(located->getInitialMass(), 0.5f);
	EXPECT_TRUE(located->getEmitOnDeath());
	EXPECT_EQ(located->getDeathTriggerId(), 0x44454154u);
	auto *recorder = dynamic_cast<CRecorderParticle *>(located->getBoundObject(0));
	ASSERT_NE(recorder, nullptr);
	EXPECT_EQ(recorder->getOwner(), located);
	EXPECT_EQ(recorder->getLOD(), PSLodFar);
	EXPECT_EQ(recorder->getName(), "rec");
	EXPECT_TRUE(recorder->isAutoLodDisabled());
	EXPECT_EQ(ps->getBindableByExternalId(9, 0), recorder);

	// The pending creation is made at the first motion pass, in world space as stored.
	located->step(PassMotion, 0.f, 0.f);
	ASSERT_EQ(located->elementCount(), 3u);
	EXPECT_EQ(located->getPositions()[2], CVector(1, 2, 3));
	EXPECT_EQ(located->getSpeeds()[2], CVector(4, 5, 6));
}

TEST(ParticleSystemStream, WritingGivesBackTheBytesRead)
{
	registerTestParticleClasses();
	const std::vector<uint8> bytes = simpleSystem();
	CCountedPtr<CParticleSystem> ps = readSystemBytes(bytes);
	CMemStream out(false);
	CParticleSystem *p = ps;
	out.serializePtr(p);
	EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()), bytes);

	// A shape keeps the image as it is, and every instance read from it is a system of its own.
	CParticleSystemShape shape;
	shape.buildFromSystem(*ps);
	const std::vector<uint8> shapeBytes = writtenBytes(shape);
	CParticleSystemShape copy;
	readBytes(copy, shapeBytes);
	EXPECT_EQ(writtenBytes(copy), shapeBytes);
	CCountedPtr<CParticleSystem> a = copy.createSystemInstance(nullptr);
	CCountedPtr<CParticleSystem> b = copy.createSystemInstance(nullptr);
	EXPECT_NE(a, b);
	EXPECT_EQ(a->getName(), "fountain");
	EXPECT_EQ(b->getProcess(0)->getOwner(), b);
}

TEST(ParticleSystemStream, ALocatedFirstMetThroughABindablesOwnerIsReadInFull)
{
	registerTestParticleClasses();
	CCountedPtr<CParticleSystem> ps = readSystemBytes(observedSystem());
	ASSERT_EQ(ps->getNbProcess(), 2u);
	auto *target = dynamic_cast<CPSLocated *>(ps->getProcess(0));
	auto *owner = dynamic_cast<CPSLocated *>(ps->getProcess(1));
	ASSERT_TRUE(target && owner);
	ASSERT_EQ(target->getDestructionObservers().size(), 1u);
	auto *zone = dynamic_cast<CScriptedZone *>(target->getDestructionObservers()[0]);
	ASSERT_NE(zone, nullptr);
	EXPECT_EQ(zone->getOwner(), owner);
	EXPECT_EQ(owner->getBoundObject(0), zone);
	EXPECT_EQ(zone->getTargets(), (std::vector<CPSLocated *>{target}));
	EXPECT_EQ(owner->getOwner(), ps);
	ASSERT_NE(target->getCollisionInfo(), nullptr);
	EXPECT_FALSE(target->supportParametricMotion());
	// The zone gives back the records it holds.
	zone->releaseAllRefs();
	EXPECT_EQ(target->getCollisionInfo(), nullptr);
	EXPECT_TRUE(target->supportParametricMotion());
}

TEST(ParticleSystemStream, OlderVersionsKeepTheDefaultsOfWhatTheyLack)
{
	registerTestParticleClasses();
	{
		// Version 2: processes and a name only.
		CBytes b = systemHead(2);
		b.u32(0).str("old");
		CCountedPtr<CParticleSystem> ps = readSystemBytes(b.Data);
		EXPECT_EQ(ps->getName(), "old");
		EXPECT_FLOAT_EQ(ps->getMaxViewDist(), 300.f);
		EXPECT_EQ(ps->getAnimationMode(), CParticleSystem::AnimateWhenTraversed);
		EXPECT_FALSE(ps->autoLodOn());
		EXPECT_EQ(ps->getEndCondition(), CParticleSystem::EndNever);
	}
	{
		// Version 7: the animation mode as one bool.
		CBytes b = systemHead(7);
		b.u32(0).str("seven").u8(0).f32(1.f / 100.f).f32(0.5f).u8(1).u8(0).u32(0).u8(0).u8(0);
		CCountedPtr<CParticleSystem> ps = readSystemBytes(b.Data);
		EXPECT_EQ(ps->getAnimationMode(), CParticleSystem::AnimateInFrustum);
		EXPECT_EQ(ps->getEditorPreset(), 5);
		EXPECT_FALSE(ps->isSubSteppingEnabled());
		EXPECT_FLOAT_EQ(ps->getMaxViewDist(), 100.f);
	}
	{
		// A located of version 1 has no LOD thinning, parametric motion or death trigger.
		CBytes b = systemHead();
		b.u32(1);
		newObject(b, 2, "CPSLocated");
		locatedHead(b, {.Xs = {1}, .Version = 1});
		b.u32(0);
		locatedTail(b, 1);
		systemTail(b);
		CCountedPtr<CParticleSystem> ps = readSystemBytes(b.Data);
		auto *located = dynamic_cast<CPSLocated *>(ps->getProcess(0));
		EXPECT_FALSE(located->getEmitOnDeath());
		EXPECT_EQ(located->getDeathTriggerId(), 0x4E4F4E45u);
		EXPECT_FALSE(located->isParametricMotionEnabled());
	}
	{
		// A located of version 3 moving parametrically: the records are built from the stored elements, dated with
		// the system's date (0 for a system being read).
		CBytes b = systemHead();
		b.u32(1);
		newObject(b, 2, "CPSLocated");
		locatedHead(b, {.Xs = {1, 2}, .Version = 3});
		b.u32(0).u8(0).u8(1); // no bindable, no LOD thinning, parametric motion
		systemTail(b);
		CCountedPtr<CParticleSystem> ps = readSystemBytes(b.Data);
		auto *located = dynamic_cast<CPSLocated *>(ps->getProcess(0));
		ASSERT_TRUE(located->isParametricMotionEnabled());
		ASSERT_EQ(located->getParametricInfos().getSize(), 2u);
		for (uint32 i = 0; i < 2; ++i)
		{
			const CPSParametricRecord &r = located->getParametricInfos()[i];
			EXPECT_EQ(r.Pos, CVector(float(i + 1), 0, 0));
			EXPECT_EQ(r.Speed, CVector(0, 0, 1));
			EXPECT_EQ(r.Date, 0.f);
		}
		EXPECT_FALSE(located->getEmitOnDeath());
	}
}

TEST(ParticleSystemStream, ALocatedOfVersion2KeepsItsMakersAndThinningAndWritesBackAsTheCurrentOne)
{
	registerTestParticleClasses();
	registerBindableTestClasses();
	const auto system = [](uint8 version, const std::function<void(CBytes &)> &tail)
	{
		CBytes b = systemHead();
		b.u32(1);
		newObject(b, 2, "CPSLocated");
		locatedHead(b, {.Xs = {1}, .Version = version, .LifeMaker = 0.25f, .MassMaker = 3.f});
		b.u32(0).u8(1); // no bindable; LOD thinning
		tail(b);
		systemTail(b);
		return b.Data;
	};
	CCountedPtr<CParticleSystem> ps = readSystemBytes(system(2, [](CBytes &) {}));
	auto *located = dynamic_cast<CPSLocated *>(ps->getProcess(0));
	ASSERT_NE(located, nullptr);
	EXPECT_TRUE(located->getLodThinning());
	auto *life = dynamic_cast<CTestMaker<float> *>(located->getLifeScheme());
	auto *mass = dynamic_cast<CTestMaker<float> *>(located->getMassScheme());
	ASSERT_TRUE(life && mass);
	EXPECT_EQ(life->Value, 0.25f);
	EXPECT_EQ(mass->Value, 3.f);
	EXPECT_FALSE(located->isParametricMotionEnabled());
	EXPECT_FALSE(located->getEmitOnDeath());
	// Written again: version 4, no parametric motion, no emission on death under "NONE".
	CMemStream out(false);
	CParticleSystem *p = ps;
	out.serializePtr(p);
	EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()),
	          system(4, [](CBytes &b) { b.u8(0).u8(0).u32(0x4E4F4E45); }));

	// A located above version 4 is refused.
	EXPECT_THROW(readSystemBytes(system(5, [](CBytes &b) { b.u8(0).u8(0).u32(0); })), EStream);
}

TEST(ParticleSystemStream, EachVersionWritesBackAsTheCurrentOneWithTheDefaultsOfWhatItLacked)
{
	registerTestParticleClasses();
	// The fields of each version after the name, as stored; each version adds its own to those of the one before.
	const auto subSteps = [](CBytes &b) { b.u8(1).u8(0).f32(0.05f).u32(4).f32(0.02f).f32(0.75f); };
	const auto box = [](CBytes &b) { b.u8(0).u8(0).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6); };
	const auto end = [](CBytes &b) { b.u8(1).u32(2).f32(0.6f); };
	const auto flag6 = [](CBytes &b) { b.u8(1); };
	const auto animation = [](CBytes &b) { b.u32(0).u32(9); };
	const auto lod = [](CBytes &b) { b.u8(1).u8(1).f32(0.4f).u8(3).u8(1).u8(1).u64(0); };
	// What the current version writes for the fields an older version lacks.
	const auto defaultSubSteps = [](CBytes &b) { b.u8(1).u8(1).f32(0.15f).u32(2).f32(1.f / 300.f).f32(0.5f); };
	const auto defaultBox = [](CBytes &b) { b.u8(1); };
	const auto defaultEnd = [](CBytes &b) { b.u8(0).u32(0); };
	const auto defaultFlag6 = [](CBytes &b) { b.u8(0); };
	const auto defaultAnimation = [](CBytes &b) { b.u32(1).u32(5); };
	const auto defaultLod = [](CBytes &b) { b.u8(0).u8(0).u8(0).u64(0); };
	using TPart = std::function<void(CBytes &)>;
	const std::pair<TPart, TPart> parts[] = {
	    {subSteps, defaultSubSteps},   {box, defaultBox}, {end, defaultEnd}, {flag6, defaultFlag6}, {nullptr, nullptr},
	    {animation, defaultAnimation}, {lod, defaultLod}, {nullptr, nullptr}};
	for (uint8 version = 2; version <= 10; ++version)
	{
		if (version == 7)
			continue; // its one bool is read alone, below
		CBytes stored = systemHead(version), written = systemHead(10);
		stored.u32(0).str("old");
		written.u32(0).str("old");
		for (uint8 v = 3; v <= 10; ++v)
		{
			const auto &[part, defaults] = parts[v - 3];
			if (part && v <= version)
				part(stored), part(written);
			else if (part)
				defaults(written);
		}
		SCOPED_TRACE(int(version));
		CCountedPtr<CParticleSystem> ps = readSystemBytes(stored.Data);
		CMemStream out(false);
		CParticleSystem *p = ps;
		out.serializePtr(p);
		EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()), written.Data) << int(version);
		// The view distance follows the stored inverse.
		EXPECT_FLOAT_EQ(ps->getMaxViewDist(), version > 2 ? 50.f : 300.f);
	}
	// A version above 10 is refused.
	CBytes newer = systemHead(11);
	newer.u32(0).str("new");
	EXPECT_THROW(readSystemBytes(newer.Data), EStream);
}

TEST(ParticleSystemStream, AStoredBoxIsTheBoxOfTheSystem)
{
	registerTestParticleClasses();
	CBytes b = systemHead();
	b.u32(0).str("box");
	b.u8(0).f32(0.01f).f32(0.5f);                            // no sub-steps; seen up to 100
	b.u8(0).u8(0).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6); // the box stored: centre (1, 2, 3), half size (4, 5, 6)
	b.u8(0).u32(0);                                          // never ends: no test delay follows
	b.u8(0).u32(1).u32(5);
	b.u8(1).u8(0); // shared, no automatic LOD: no LOD values follow
	b.u8(0).u64(0);
	CCountedPtr<CParticleSystem> ps = readSystemBytes(b.Data);
	EXPECT_FALSE(ps->getAutoComputeBBox());
	EXPECT_TRUE(ps->isShared());
	EXPECT_FALSE(ps->isSubSteppingEnabled());
	ps->step(SystemPassAnim, 0.1f);
	CAxisBox box;
	ps->computeBBox(box);
	EXPECT_EQ(box.Center, CVector(1, 2, 3));
	EXPECT_EQ(box.HalfSize, CVector(4, 5, 6));
	CMemStream out(false);
	CParticleSystem *p = ps;
	out.serializePtr(p);
	EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()), b.Data);
}

TEST(ParticleSystemStream, StoredCountsThatCannotHoldAreRefused)
{
	registerTestParticleClasses();
	const auto withLocated = [](const CLocatedBytes &l)
	{
		CBytes b = systemHead();
		b.u32(1);
		newObject(b, 2, "CPSLocated");
		locatedHead(b, l);
		b.u32(0);
		locatedTail(b);
		systemTail(b);
		return b.Data;
	};
	const CLocatedBytes refused[] = {
	    {.Xs = {1, 2}, .Capacity = 65536},  // a capacity beyond every array
	    {.Xs = {1, 2}, .Capacity = 1},      // more elements than the capacity
	    {.Xs = {1, 2}, .StoredSize = 3},    // arrays shorter than the count
	    {.Xs = {1, 2}, .CollisionRefs = 1}, // users of records that are not there
	    {.OwnerId = 7, .Xs = {1}},          // a located of another system
	    {.Xs = {1}, .Mass = 0},             // a mass that no element can have
	};
	for (const CLocatedBytes &l : refused)
		EXPECT_THROW(readSystemBytes(withLocated(l)), EStream) << &l - refused;

	// A stored creation lock is cleared, so that creations are not deferred for ever.
	CCountedPtr<CParticleSystem> ps = readSystemBytes(withLocated({.Xs = {1}, .CreationLock = 1}));
	auto *located = dynamic_cast<CPSLocated *>(ps->getProcess(0));
	EXPECT_GE(located->createElement(CVector::Null, CVector::Null, nullptr, 0), 0);

	// Records whose users are not among the observers are refused as well.
	EXPECT_THROW(readSystemBytes(withLocated({.Xs = {1}, .CollisionId = 5, .CollisionRefs = 1})), EInvalidDataStream);
}

TEST(ParticleSystemStream, AnObjectThatWouldHaveTwoOwnersIsRefused)
{
	registerTestParticleClasses();
	// Located 2 of two elements, its records, under id 5, when it has some; its bindables follow.
	const auto located = [](CBytes &b, uint64 id, uint64 collisionId = 0, bool collisionMet = false)
	{
		newObject(b, id, "CPSLocated");
		locatedHead(b, {.Xs = {3, 4},
		                .CollisionId = collisionId,
		                .CollisionMet = collisionMet,
		                .CollisionRefs = collisionId ? 1u : 0u});
	};
	const auto recorder = [](CBytes &b) { recorderBody(newObject(b, 3, "CRecorderParticle"), 2, {3, 4}); };
	const std::function<void(CBytes &)> processes[] = {
	    // The system lists its one located twice.
	    [&](CBytes &b)
	    {
		    b.u32(2);
		    located(b, 2);
		    b.u32(0);
		    locatedTail(b);
		    b.u64(2);
	    },
	    // A located lists its one bindable twice.
	    [&](CBytes &b)
	    {
		    b.u32(1);
		    located(b, 2);
		    recorder(b.u32(2));
		    b.u64(3);
		    locatedTail(b);
	    },
	    // A second located lists the bindable of the first.
	    [&](CBytes &b)
	    {
		    b.u32(2);
		    located(b, 2);
		    recorder(b.u32(1));
		    locatedTail(b);
		    located(b, 4);
		    b.u32(1).u64(3);
		    locatedTail(b);
	    },
	    // Two locateds hold one set of collision records.
	    [&](CBytes &b)
	    {
		    b.u32(2);
		    located(b, 2, 5);
		    b.u32(0);
		    locatedTail(b);
		    located(b, 4, 5, true);
		    b.u32(0);
		    locatedTail(b);
	    },
	};
	for (const auto &process : processes)
	{
		CBytes b = systemHead();
		process(b);
		systemTail(b);
		EXPECT_THROW(readSystemBytes(b.Data), EInvalidDataStream) << &process - processes;
	}
	KVMISC::resetFailedAssertionCount();
}

TEST(ParticleSystemStream, DamagedSystemsEndInStreamErrors)
{
	registerTestParticleClasses();
	expectDamagedDataFails(simpleSystem(), readsAndDeletes);
	expectDamagedDataFails(observedSystem(), readsAndDeletes);
	// Damaged links may raise the assertions of the teardown on their way out.
	KVMISC::resetFailedAssertionCount();
}
