/*
 * Checks how a bound sound particle keeps one slot per element, which slots get a sound, and what
 * steps and streams do with them. CServerScope puts a CRecordingServer into the static
 * CPSSound::SoundServer; adding an element to the CSoundFixture then leads to createSound and a
 * CRecordedSound whose calls the test reads. The server has to be in place before the elements are
 * added. It is declared before the scope and the fixture, so it is destroyed after them and its
 * sounds stay valid during their teardown.
 */
#include "kiv/3d/particle/ps_sound.h"
#include "kiv/misc/common.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_bindable_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;
using namespace KVTEST;

namespace
{

struct CRecordedSound : IParticleSoundInstance
{
	void setParams(float gain, CVector *position, CVector *velocity, float pitch) override
	{
		// Copies what the pointers show at the time of the call, so the record stays right if the
		// caller reuses its vectors for the next sound.
		Params.push_back({gain, *position, *velocity, pitch});
	}
	void play() override { ++Plays; }
	// Just notes the call: the server's list owns the object, so a test can still look at it after
	// the release.
	void release() override { Released = true; }

	struct CParams
	{
		float Gain;
		CVector Position, Velocity;
		float Pitch;
	};
	std::vector<CParams> Params;
	uint32 Plays = 0;
	bool Released = false;
};

struct CRecordingServer : IParticleSoundServer
{
	IParticleSoundInstance *createSound(const std::string &name, bool spawned) override
	{
		EXPECT_EQ(name, "rain");
		EXPECT_TRUE(spawned);
		// Held by pointer, because the address returned to the particle must stay valid while the
		// vector grows.
		Sounds.push_back(std::make_unique<CRecordedSound>());
		return Sounds.back().get();
	}
	std::vector<std::unique_ptr<CRecordedSound>> Sounds;
};

/// Installs the server for one test.
struct CServerScope
{
	explicit CServerScope(IParticleSoundServer *server) { CPSSound::SoundServer = server; }
	~CServerScope() { CPSSound::SoundServer = nullptr; }
};

struct CSoundFixture : CTwoLocated
{
	explicit CSoundFixture(uint32 capacity = 100) : CTwoLocated(capacity)
	{
		Sound = new CPSSound;
		// Name and spawn flag are set before any element exists, since createSound checks both at
		// the moment an element gets its sound.
		Sound->setSoundName("rain");
		Sound->setSpawn(true);
		Source->bind(Sound);
	}
	CPSSound *Sound = nullptr;
};

} // namespace

TEST(PSSound, WithoutAServerEverySlotStaysEmpty)
{
	CSoundFixture s;
	auto *gain = new CTestMaker<float>(0.5f, true);
	s.Sound->setGainScheme(gain);
	for (int i = 0; i < 10; ++i)
		s.add(s.Source, CVector::Null);
	ASSERT_EQ(s.Sound->getSoundInstances().getSize(), 10u);
	for (IParticleSoundInstance *sound : s.Sound->getSoundInstances())
		EXPECT_EQ(sound, nullptr);
	// The maker hears of every element, with or without a sound, so its own storage stays in step
	// with the slots.
	EXPECT_EQ(gain->NewElements, 10u);
	s.Source->removeElement(3);
	EXPECT_EQ(s.Sound->getSoundInstances().getSize(), 9u);
	EXPECT_EQ(gain->Deleted, 1u);
}

TEST(PSSound, TheEmissionShareDecidesWhichElementsSound)
{
	CRecordingServer server;
	CServerScope scope(&server);
	CSoundFixture s;
	s.Sound->setEmissionPercent(0.5f);
	kvsrand(11);
	std::vector<bool> expected;
	// Repeats the particle's own choice from the same seed: a share of 0.5 becomes the limit 50,
	// and a remainder from 0 to 50 out of 0 to 98 sounds. Both runs agree only if an added element
	// draws exactly one random number.
	for (int i = 0; i < 40; ++i)
		expected.push_back(kvrand() % 99 <= 50);
	kvsrand(11);
	for (int i = 0; i < 40; ++i)
		s.add(s.Source, CVector(float(i), 0, 0), CVector(0, 1, 0));
	for (uint32 i = 0; i < 40; ++i)
		EXPECT_EQ(s.Sound->getSoundInstances()[i] != nullptr, expected[i]) << i;
	// A new sound starts silent at its element and plays.
	auto *first = static_cast<CRecordedSound *>(s.Sound->getSoundInstances()[0] ? s.Sound->getSoundInstances()[0]
	                                                                            : s.Sound->getSoundInstances()[1]);
	ASSERT_EQ(first->Params.size(), 1u);
	EXPECT_EQ(first->Params[0].Gain, 0.f);
	EXPECT_EQ(first->Params[0].Pitch, 1.f);
	EXPECT_EQ(first->Plays, 1u);
	s.Source->removeElement(0);
	// The server's first sound belongs to element 0 only if that element was chosen; otherwise its
	// removal has nothing to release.
	EXPECT_TRUE(server.Sounds.front()->Released || !expected[0]);
}

TEST(PSSound, AStepPlacesEverySoundInBlocksOfAThousandAndTwentyFour)
{
	CRecordingServer server;
	CServerScope scope(&server);
	CSoundFixture s(3000);
	auto *gain = new CTestMaker<float>(0.25f);
	s.Sound->setGainScheme(gain);
	s.Sound->setPitch(2.f);
	CMatrix m;
	m.setTranslation(CVector(100, 0, 0));
	s.System->setSystemMatrix(m);
	// Puts the elements in the system's space, so the translation by 100 has to show up in the
	// positions passed to the sounds.
	s.Source->setSystemBasis(true);
	for (int i = 0; i < 2500; ++i)
		s.add(s.Source, CVector(float(i), 0, 0), CVector(0, 0, 1));
	s.Sound->step(PassMotion, 0.1f, 0.1f);
	// 2500 elements make two full blocks of 1024 and a rest of 452, and the gain maker is asked
	// once per block.
	EXPECT_EQ(gain->Fills, (std::vector<std::pair<uint32, uint32>>{{0, 1024}, {1024, 1024}, {2048, 452}}));
	const CRecordedSound &last = *server.Sounds.back();
	// The first entry dates from the creation of the sound, the second from the step.
	ASSERT_EQ(last.Params.size(), 2u);
	EXPECT_EQ(last.Params[1].Gain, 0.25f);
	EXPECT_EQ(last.Params[1].Pitch, 2.f);
	// World positions, speeds as stored.
	EXPECT_EQ(last.Params[1].Position, CVector(100 + 2499, 0, 0));
	EXPECT_EQ(last.Params[1].Velocity, CVector(0, 0, 1));
}

TEST(PSSound, AReadRebuildsTheSlotsWithoutTellingTheMakers)
{
	CSoundFixture s;
	s.Sound->setGainScheme(new CTestMaker<float>(0.5f, true));
	s.Sound->setEmissionPercent(0.25f);
	for (int i = 0; i < 4; ++i)
		s.add(s.Source, CVector::Null);
	const std::vector<uint8> bytes = writeSystem(s.System);
	CCountedPtr<CParticleSystem> copy = readSystemBytes(bytes);
	auto *sound = dynamic_cast<CPSSound *>(dynamic_cast<CPSLocated *>(copy->getProcess(0))->getBoundObject(0));
	ASSERT_NE(sound, nullptr);
	EXPECT_EQ(sound->getSoundInstances().getSize(), 4u);
	EXPECT_EQ(sound->getEmissionPercent(), 0.25f);
	EXPECT_EQ(sound->getSoundName(), "rain");
	auto *gain = dynamic_cast<CTestMaker<float> *>(sound->getGainScheme());
	ASSERT_NE(gain, nullptr);
	// Reading restores the maker with its own stored state, so announcing the four elements again
	// would count them twice.
	EXPECT_EQ(gain->NewElements, 0u);
	EXPECT_EQ(writeSystem(copy), bytes);
	expectDamagedDataFails(bytes, readsAndDeletes);
	KVMISC::resetFailedAssertionCount();
}

TEST(PSSound, StoredFormsOfVersionsTwoAndOne)
{
	// Without an owner: the bindable part (version 4, no owner, all LODs, "sound", no id), then the sound's
	// version, its name, the slot count, the gain and the pitch as constants, the share and the spawn flag.
	CBytes v2;
	v2.u8(4).u64(0).u32(0).str("sound").u32(0);
	v2.u8(2).str("rain").u32(0).u8(0).f32(0.75f).u8(0).f32(1.5f).f32(0.25f).u8(1);
	CPSSound sound;
	sound.setSoundName("rain");
	sound.setGain(0.75f);
	sound.setPitch(1.5f);
	sound.setEmissionPercent(0.25f);
	sound.setSpawn(true);
	EXPECT_EQ(writtenBytes(sound), v2.Data);

	// Version 1 ends after the pitch: the share and the spawn flag keep their defaults.
	CBytes v1;
	v1.u8(4).u64(0).u32(0).str("sound").u32(0);
	v1.u8(1).str("wind").u32(0).u8(0).f32(0.5f).u8(0).f32(2.f);
	// A fresh object, so the share and the flag checked below are the constructor's values and not
	// ones set here.
	CPSSound old;
	readBytes(old, v1.Data);
	EXPECT_EQ(old.getSoundName(), "wind");
	EXPECT_EQ(old.getGain(), 0.5f);
	EXPECT_EQ(old.getPitch(), 2.f);
	EXPECT_EQ(old.getEmissionPercent(), 1.f);
	EXPECT_FALSE(old.getSpawn());
}
