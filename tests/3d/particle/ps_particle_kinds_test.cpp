/*
 * Runs the same checks on several particle kinds that the class registry creates by name: their
 * defaults, the elements they draw under a reduced level of detail, and the assertion for too
 * large a capacity. Each test walks a table of cases and creates a new particle per row. Where
 * drawing or face counts matter, the row also gets its own CKindFixture, and the particle must
 * first be bound to its located, which supplies the capacity and the elements. The capacity test
 * leaves its particles unbound and deletes them itself.
 */
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/particle/ps_dot.h"
#include "kiv/3d/particle/ps_face.h"
#include "kiv/3d/particle/ps_face_look_at.h"
#include "kiv/3d/particle/ps_fan_light.h"
#include "kiv/3d/particle/ps_shockwave.h"
#include "kiv/misc/debug.h"
#include "tests/3d/particle/ps_kind_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
		// The face counts are read after the bind because they scale with the located's capacity:
		// 10 shockwaves of 9 segments, two triangles a segment, give 180, and 10 fan lights of 7
		// fans give 70.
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

TEST(PSParticleKinds, EveryKindDrawsTheElementsThatTheLodStepPicksInTheirOwnColours)
{
	// Where the drawn item k starts in the buffer, and how far its first vertex lies from its element along x.
	const struct
	{
		const char *Class;
		uint32 VerticesPerItem;
		float OffsetX;
	} cases[] = {
	    {"CPSDot", 1, 0.f},         {"CPSFaceLookAt", 4, -0.3f}, {"CPSFace", 4, 0.3f},
	    {"CPSShockWave", 20, 0.3f}, {"CPSFanLight", 9, 0.f},
	};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *particle = dynamic_cast<CPSParticle *>(CClassRegistry::createObject(c.Class));
		ASSERT_NE(particle, nullptr);
		f.Located->bind(particle);
		// The colours depend on the element index, so a kind that took the colours of elements 0,
		// 1 and 2 while placing 0, 2 and 4 would fail below.
		dynamic_cast<CPSColoredParticle *>(particle)->setColorScheme(new CElementMaker<CRGBA>(elementColor));
		f.addRow(6);
		// Half of the elements, spread over the array: elements 0, 2 and 4.
		f.setLodDistance(0.75f, 0.5f, 0, true);
		f.Driver.clearRecords();
		particle->step(PassBlendRender, 0.f, 0.f);
		ASSERT_EQ(f.Driver.Draws.size(), 1u) << c.Class;
		const auto &draw = f.Driver.Draws[0];
		for (uint32 k = 0; k < 3; ++k)
		{
			// Items lie packed in draw order, so item 1 of a shockwave starts at vertex 20, after
			// the 2 * (9 + 1) vertices of item 0, yet shows element 2.
			const uint32 first = k * c.VerticesPerItem;
			EXPECT_NEAR(draw.position(first).x, float(2 * k) + c.OffsetX, 1e-5f) << c.Class << " " << k;
			EXPECT_EQ(draw.color(first, CVertexBuffer::PrimaryColor), elementColor(2 * k)) << c.Class << " " << k;
		}
	}
}

TEST(PSParticleKinds, EachKindRefusesACapacityOf65536WithItsOwnText)
{
	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	const struct
	{
		const char *Class, *Text;
	} cases[] = {
	    {"CPSDot", "size < (1 << 16)"},      {"CPSFaceLookAt", "capacity < (1 << 16)"},
	    {"CPSFace", "size < (1 << 16)"},     {"CPSShockWave", "aSize < (1 << 16)"},
	    {"CPSFanLight", "size < (1 << 16)"}, {"CPSTailDot", "size < (1 << 16)"},
	    {"CPSRibbon", "size < (1 << 16)"},   {"CPSRibbonLookAt", "size < (1 << 16)"},
	    {"CPSMesh", "size < (1 << 16)"},     {"CPSConstraintMesh", "size < (1 << 16)"},
	};
	registerKindTestClasses();
	uint32 fired = 0;
	for (const auto &c : cases)
	{
		std::unique_ptr<IClassable> created(CClassRegistry::createObject(c.Class));
		auto *particle = dynamic_cast<CPSParticle *>(created.get());
		ASSERT_NE(particle, nullptr) << c.Class;
		// Lines shown during the creation must not count, since Lines[0] has to be the one from
		// capacityChanged.
		asserts.Lines.clear();
		particle->capacityChanged(1 << 16);
		ASSERT_FALSE(asserts.Lines.empty()) << c.Class;
		EXPECT_EQ(asserts.Lines[0].Text, std::string("\"") + c.Text + "\" \n") << c.Class;
		// Adds up the lines and not the kinds, so a kind that raises several assertions still fits
		// the total checked at the end.
		fired += uint32(asserts.Lines.size());
	}
	expectAssertions(fired);
}
