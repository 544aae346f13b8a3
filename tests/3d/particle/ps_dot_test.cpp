/*
 * Checks how a dot particle turns its elements into point draws and how it is stored. The drawing
 * tests bind a CPSDot to a fixture's system, add a row of elements, draw, then inspect the calls
 * kept by a recording driver. They cover batching, the level-of-detail stride, the two ways of
 * colouring and the render pass picked by the blend mode. The storage test reads a hand-written
 * byte stream, compares the fields and writes it back. Each test builds its own fixture or
 * particle, so recorded draws do not carry over.
 */
#include "kiv/3d/particle/ps_dot.h"

#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_kind_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

TEST(PSDot, DrawsItsElementsInBatchesOf1024Points)
{
	// Room for 4000 but 2500 elements: the batches must follow the live count. Drawing the whole
	// capacity would give four batches, the last of 928 points.
	CKindFixture f(4000);
	auto *dot = f.bind(new CPSDot);
	dot->setColor(CRGBA(10, 20, 30, 40));
	f.addRow(2500);
	dot->draw(false);

	// Stops the test on a wrong count, because the loop below indexes Draws by batch.
	ASSERT_EQ(f.Driver.Draws.size(), 3u);
	const uint32 counts[] = {1024, 1024, 452};
	// Runs on across batches while k restarts, so batch 1 must begin at x = 1024 and batch 2 at x
	// = 2048. A repeated or skipped element at a seam shows up as a wrong position.
	uint32 element = 0;
	for (uint32 b = 0; b < 3; ++b)
	{
		const auto &draw = f.Driver.Draws[b];
		EXPECT_EQ(draw.Kind, CRecordingDriver::DrawPoints);
		EXPECT_EQ(draw.Count, counts[b]);
		EXPECT_EQ(draw.VertexFormat, CVertexBuffer::PositionFlag);
		uint32 wrong = 0;
		for (uint32 k = 0; k < counts[b]; ++k, ++element)
			wrong += draw.position(k) != CVector(float(element), 0, 0);
		EXPECT_EQ(wrong, 0u) << "batch " << b;
		EXPECT_EQ(draw.Material.getColor(), CRGBA(10, 20, 30, 40));
		for (uint8 stage = 0; stage < 4; ++stage)
			EXPECT_EQ(draw.Material.getStageTexture(stage), nullptr) << int(stage);
	}
}

TEST(PSDot, AColourMakerColoursEachDotThatTheLodStepPicks)
{
	CKindFixture f;
	auto *dot = f.bind(new CPSDot);
	dot->setColorScheme(new CElementMaker<CRGBA>(elementColor));
	f.addRow(6);
	// Half of the elements, spread over the array: elements 0, 2 and 4.
	f.setLodDistance(0.75f, 0.5f, 0, true);
	uint32 step = 0, count = 0;
	dot->lodSourceStep(step, count);
	// The step is 16.16 fixed point: 2 * 65536 is a stride of two elements, which leaves 6 / 2 = 3
	// to draw.
	ASSERT_EQ(step, 2u * 65536u);
	ASSERT_EQ(count, 3u);
	dot->draw(false);

	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	const auto &draw = f.Driver.Draws[0];
	EXPECT_EQ(draw.VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	ASSERT_EQ(draw.Count, 3u);
	for (uint32 k = 0; k < 3; ++k)
	{
		// Vertex k comes from element 2 * k, and its colour must be the one made for that element.
		// A maker asked by vertex number would give vertex 1 the colour of element 1 instead of 2.
		EXPECT_EQ(draw.position(k), CVector(float(2 * k), 0, 0)) << k;
		EXPECT_EQ(draw.color(k, CVertexBuffer::PrimaryColor), elementColor(2 * k)) << k;
	}
	// Stage 0 multiplies the vertex colour by the system's global colour.
	EXPECT_NE(draw.Material.getStageTexture(0), nullptr);
	EXPECT_EQ(draw.Material.getStageConstantColor(0), f.System->globalColor());
	CMaterial expected;
	setModulateStage(expected, 0, CMaterial::LitDiffuse, CMaterial::StageConstant);
	EXPECT_EQ(draw.Material.getStageEnvWord(0), expected.getStageEnvWord(0));
}

TEST(PSDot, OnlyTheAlphaTestModeDrawsInTheSolidPass)
{
	const struct
	{
		CPSMaterial::TBlendMode Mode;
		size_t Solid, Blend;
	} cases[] = {
	    {CPSMaterial::BlendAdd, 0, 1},
	    {CPSMaterial::BlendModulate, 0, 1},
	    {CPSMaterial::BlendAlpha, 0, 1},
	    {CPSMaterial::BlendAlphaTest, 1, 0},
	};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *dot = f.bind(new CPSDot);
		dot->setBlendMode(c.Mode);
		f.addRow(3);
		// The recorder is not cleared between the two passes, so the second check expects the sum.
		// For BlendAdd the totals are 0 then 1, for BlendAlphaTest 1 then 1.
		dot->step(PassSolidRender, 0, 0);
		EXPECT_EQ(f.Driver.Draws.size(), c.Solid) << c.Mode;
		dot->step(PassBlendRender, 0, 0);
		EXPECT_EQ(f.Driver.Draws.size(), c.Solid + c.Blend) << c.Mode;
	}
}

TEST(PSDot, ReadsItsStreamAndSetsItsMaterialUp)
{
	registerKindTestClasses();
	CBytes b;
	b.u8(1);                                                // dot
	b.u8(2).u8(4).u64(0).u32(0).str("sparks").u32(0).u8(1); // particle: no owner, automatic LOD off
	b.u8(1).u8(0).u8(10).u8(20).u8(30).u8(40);              // constant colour
	b.u8(1).u32(CPSMaterial::BlendAlphaTest);               // material
	CPSDot dot;
	readFrom(dot, b.Data);
	EXPECT_EQ(dot.getName(), "sparks");
	EXPECT_TRUE(dot.isAutoLodDisabled());
	EXPECT_EQ(dot.getColor(), CRGBA(10, 20, 30, 40));
	EXPECT_EQ(dot.blendMode(), CPSMaterial::BlendAlphaTest);
	// The stream stores just the blend mode for the material, so the settings checked here must
	// come from the particle itself.
	const CMaterial &m = dot.getMaterial();
	EXPECT_EQ(m.getZFunc(), 4);
	EXPECT_EQ(m.getFlags() & IDRV_MAT_LIT, 0u);
	EXPECT_EQ(m.getDiffuse(), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(m.getShininess(), 10.f);
	EXPECT_EQ(streamed(dot), b.Data);
	// Damaged, inside the system that owns the particle.
	auto *kind = new CPSDot;
	// The stream above holds a constant colour; a colour maker here puts the other branch of the
	// colour data under damage too.
	kind->setColorScheme(new CPSColorBlender);
	expectDamagedDataFails(systemBytesAround(kind), readSystemAndDelete);
	// Damaged links may raise the assertions of the teardown on their way out.
	KVMISC::resetFailedAssertionCount();
}

TEST(PSDot, PlainDotsFollowTheLodStepInTheConstantColourTimesTheGlobalColour)
{
	CKindFixture f(20);
	auto *dot = f.bind(new CPSDot);
	dot->setColor(CRGBA(10, 20, 30, 40));
	// Both ends of the blender are equal, so the global colour stays at 128 whatever the system's
	// date. Each channel is then halved: 10 * 128 >> 8 = 5, and 40 gives 20.
	f.System->setGlobalColorMaker(new CPSColorBlender(CRGBA(128, 128, 128, 128), CRGBA(128, 128, 128, 128)));
	f.addRow(6);
	f.setLodDistance(0.75f, 0.5f, 0, true);
	f.System->step(SystemPassBlendRender, 0.f);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	const auto &draw = f.Driver.Draws[0];
	EXPECT_EQ(draw.VertexFormat, CVertexBuffer::PositionFlag);
	ASSERT_EQ(draw.Count, 3u);
	for (uint32 k = 0; k < 3; ++k)
		EXPECT_EQ(draw.position(k), CVector(float(2 * k), 0, 0)) << k;
	// (a * b) >> 8 channel by channel.
	EXPECT_EQ(draw.Material.getColor(), CRGBA(5, 10, 15, 20));
	// The bound follows the capacity of 20, not the 6 live elements or the 3 drawn.
	EXPECT_EQ(dot->maxFaceCount(), 20u);
}
