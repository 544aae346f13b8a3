#include "kiv/3d/particle/ps_dot.h"
#include "kiv/3d/particle/ps_face.h"
#include "kiv/3d/particle/ps_face_look_at.h"
#include "kiv/3d/particle/ps_fan_light.h"
#include "kiv/3d/particle/ps_shockwave.h"
#include "tests/3d/particle/ps_kind_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;
using namespace KVTEST;

TEST(PSParticleKinds, TheRegistryCreatesEveryKindByItsNameWithItsDefaults)
{
	const struct
	{
		const char *Class, *Name;
		uint32 MaxFaces; // for a capacity of 10
	} cases[] = {
	    {"CPSFanLight", "FanLight", 70}, {"CPSShockWave", "ShockWave", 180}, {"CPSFace", "Face", 20},
	    {"CPSDot", "point", 10},         {"CPSFaceLookAt", "LookAt", 20},
	};
	for (const auto &c : cases)
	{
		CKindFixture f(10);
		IClassable *created = CClassRegistry::createObject(c.Class);
		auto *particle = dynamic_cast<CPSParticle *>(created);
		ASSERT_NE(particle, nullptr) << c.Class;
		EXPECT_EQ(particle->getClassName(), c.Class);
		EXPECT_EQ(particle->getName(), c.Name);
		EXPECT_EQ(particle->getKind(), PSParticleKind);
		EXPECT_EQ(particle->getPriority(), 1000u);
		f.Located->bind(particle);
		EXPECT_EQ(particle->maxFaceCount(), c.MaxFaces) << c.Class;
		EXPECT_EQ(f.Located->getMaxFaceCount(), c.MaxFaces) << c.Class;
		// Additive blending, so every kind draws in the blend pass.
		EXPECT_TRUE(particle->drawsTransparent()) << c.Class;
		EXPECT_FALSE(particle->drawsOpaque()) << c.Class;
	}
	std::unique_ptr<IClassable> wave(CClassRegistry::createObject("CPSShockWave"));
	EXPECT_EQ(static_cast<CPSShockWave *>(wave.get())->getRingWidth(), 0.8f);
	std::unique_ptr<IClassable> light(CClassRegistry::createObject("CPSFanLight"));
	EXPECT_EQ(static_cast<CPSFanLight *>(light.get())->getNbFans(), 7u);
}
